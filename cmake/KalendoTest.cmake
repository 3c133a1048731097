# SPDX-License-Identifier: GPL-3.0-or-later
# kalendo_add_gtest(NAME SOURCES... [LIBS libs...]): one GoogleTest executable per unit,
# registered with CTest test by test.
# kalendo_test_state(TEST...): gives each test a journal folder of its own in the build.
include(GoogleTest)
find_package(GTest REQUIRED)

# A test never writes into the user's own journal, also when run under `env -i`, where the
# journal's folder would fall back to the home of the password entry. The tests of one
# executable share a folder; a test that records changes makes a folder of its own as well.
function(kalendo_state_home out name)
  set(${out} "XDG_STATE_HOME=${CMAKE_BINARY_DIR}/test-state/${name}" PARENT_SCOPE)
endfunction()

function(kalendo_test_state)
  foreach(test ${ARGN})
    kalendo_state_home(state ${test})
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "${state}")
  endforeach()
endfunction()

function(kalendo_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main
                                        kalendo_warnings)
  kalendo_state_home(state ${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 PROPERTIES ENVIRONMENT "${state}")
endfunction()
