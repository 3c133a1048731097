# SPDX-License-Identifier: GPL-3.0-or-later
# Runs each test that takes mounts of its own under REFUSE (refuse_mount_namespace, so as an
# unprivileged container runs it) and refuses a run that fails, or a test in it that does not
# skip with the line that names the refusal; in a plain chroot the same tests skip with the line
# that names its root. Only as root: another user's runs skip before they try to mount.
# Usage: cmake -DROWS="EXECUTABLE|FILTER;..." -DREFUSE=... -P refused_tests_skip.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT uid STREQUAL "0")
  message("only root's tests mount: nothing to refuse")
  cmake_language(EXIT 77)
endif()
set(reason "needs a mount namespace: unshare\\(CLONE_NEWNS\\) is refused")
set(findings "")
foreach(row IN LISTS ROWS)
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 program)
  list(GET row 1 filter)
  get_filename_component(name ${program} NAME)
  if(filter MATCHES "\\.")  # GoogleTest: a filter of Suite.Test names
    execute_process(COMMAND ${REFUSE} ${program} --gtest_filter=${filter}
      RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    string(REGEX MATCHALL "\\[ RUN      \\] [^\n]+" ran "${output}")
    string(REGEX MATCHALL "\n${reason}[^\n]*\n\\[  SKIPPED \\] [^\n]+" skipped "${output}")
    list(LENGTH ran ran_count)
    list(LENGTH skipped skipped_count)
    if(ran_count EQUAL 0 OR NOT ran_count EQUAL skipped_count)
      string(APPEND findings
        "${name} ${filter}: ${skipped_count} of ${ran_count} tests skipped as refused:\n${output}\n")
    endif()
  else()  # Qt Test: the test functions, separated by ","
    string(REPLACE "," ";" functions "${filter}")
    execute_process(COMMAND ${REFUSE} ${program} ${functions}
      RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    foreach(function IN LISTS functions)
      if(NOT output MATCHES "SKIP   : [A-Za-z0-9:]+::${function}\\([^)]*\\) ${reason}")
        string(APPEND findings "${name} ${function}: not skipped as refused:\n${output}\n")
      endif()
    endforeach()
  endif()
  if(NOT status EQUAL 0)
    string(APPEND findings "${name} ${filter}: failed (${status}) where it should skip:\n${output}\n")
  endif()
endforeach()
if(findings)
  message(FATAL_ERROR "${findings}")
endif()
