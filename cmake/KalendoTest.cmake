# kalendo_add_gtest(NAME SOURCES... [LIBS libs...]): one GoogleTest executable per unit,
# registered with CTest test by test.
include(GoogleTest)
find_package(GTest REQUIRED)

function(kalendo_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main
                                        kalendo_warnings)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30)
endfunction()
