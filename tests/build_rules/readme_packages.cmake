# SPDX-License-Identifier: GPL-3.0-or-later
# Refuses a README whose list of build dependencies to install by hand differs from the one
# `scripts/setup.sh --build-only` installs, which owns the list: a package missing by hand stops
# the build of whoever follows the README. Each package the lists do not share is named.
# Usage: cmake -DSOURCE_DIR=... -P readme_packages.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND bash ${SOURCE_DIR}/scripts/setup.sh --print-build-packages
  OUTPUT_VARIABLE setup_output RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "scripts/setup.sh --print-build-packages failed: ${status}")
endif()
string(REGEX MATCHALL "[^\n]+" setup_packages "${setup_output}")

file(READ ${SOURCE_DIR}/README.md readme)
# The command in backticks after "by hand:", which may run over several lines.
if(NOT readme MATCHES "by hand:[ \n]*`apt-get install ([^`]*)`")
  message(FATAL_ERROR "README.md has no `apt-get install ...` after \"by hand:\"")
endif()
string(REGEX MATCHALL "[^ \n]+" readme_packages "${CMAKE_MATCH_1}")

set(findings "")
foreach(package IN LISTS setup_packages)
  if(NOT package IN_LIST readme_packages)
    string(APPEND findings "README.md lacks ${package}, which setup.sh --build-only installs\n")
  endif()
endforeach()
foreach(package IN LISTS readme_packages)
  if(NOT package IN_LIST setup_packages)
    string(APPEND findings "README.md lists ${package}, which setup.sh --build-only does not install\n")
  endif()
endforeach()
if(findings)
  message(FATAL_ERROR "The build dependencies to install by hand:\n${findings}")
endif()
