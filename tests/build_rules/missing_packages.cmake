# SPDX-License-Identifier: GPL-3.0-or-later
# Configures the tree once for each library the build finds without Qt's help, as if that library
# were not installed, and refuses a configure that does not stop or whose message does not name
# the Debian package to install. Usage: cmake -DSOURCE_DIR=... -DWORK_DIR=... -P missing_packages.cmake
cmake_minimum_required(VERSION 3.25)
# Each row: the CMake package, then the Debian package that brings it.
set(cases "exiv2|libexiv2-dev" "nlohmann_json|nlohmann-json3-dev")
set(findings "")
foreach(row IN LISTS cases)
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 cmake_package)
  list(GET row 1 debian_package)
  set(build ${WORK_DIR}/${cmake_package})
  file(REMOVE_RECURSE ${build})
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build}
      -DCMAKE_DISABLE_FIND_PACKAGE_${cmake_package}=ON -DKALENDO_BUILD_TESTS=OFF
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  file(REMOVE_RECURSE ${build})
  if(status EQUAL 0)
    string(APPEND findings "without ${cmake_package}, configure passed\n")
  elseif(NOT output MATCHES "install ${debian_package}")
    string(APPEND findings "without ${cmake_package}, configure names no ${debian_package}:\n${output}\n")
  endif()
endforeach()
if(findings)
  message(FATAL_ERROR "${findings}")
endif()
