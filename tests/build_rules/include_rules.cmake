# SPDX-License-Identifier: GPL-3.0-or-later
# Refuses an #include that reaches past a library's boundary: a header under another library's
# internal/ folder, a path with "..", or a core library's header from a library below it
# (history -> files -> time and photo -> files -> time, never back; history and photo know
# nothing of each other). Usage: cmake -DSOURCE_DIR=... -P include_rules.cmake
cmake_minimum_required(VERSION 3.25)
file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
  ${SOURCE_DIR}/core/*.h ${SOURCE_DIR}/core/*.cpp ${SOURCE_DIR}/mask/*.h ${SOURCE_DIR}/mask/*.cpp
  ${SOURCE_DIR}/cli/*.h ${SOURCE_DIR}/cli/*.cpp ${SOURCE_DIR}/ui/*.h ${SOURCE_DIR}/ui/*.cpp
  ${SOURCE_DIR}/tests/*.h ${SOURCE_DIR}/tests/*.cpp ${SOURCE_DIR}/bench/*.h
  ${SOURCE_DIR}/bench/*.cpp ${SOURCE_DIR}/fuzz/*.h ${SOURCE_DIR}/fuzz/*.cpp)
# The libraries each core library may not include.
set(below_time files history photo)
set(below_files history photo)
set(below_history photo)
set(below_photo history)
set(findings "")
foreach(source IN LISTS sources)
  file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  string(REGEX MATCH "^core/([a-z]+)/" own ${source})
  set(own_room ${CMAKE_MATCH_1})
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">].*" "\\1" header "${line}")
    if(header MATCHES "(^|/)\\.\\.(/|$)")
      string(APPEND findings "${source}: includes \"${header}\": a path with \"..\"\n")
    endif()
    if(header MATCHES "^core/([a-z]+)/internal/" AND NOT CMAKE_MATCH_1 STREQUAL own_room)
      string(APPEND findings
        "${source}: includes \"${header}\", private to core/${CMAKE_MATCH_1}/\n")
    endif()
    if(own_room AND header MATCHES "^core/([a-z]+)/")
      if(CMAKE_MATCH_1 IN_LIST below_${own_room})
        string(APPEND findings
          "${source}: includes \"${header}\": core/${own_room}/ may not depend on core/${CMAKE_MATCH_1}/\n")
      endif()
    endif()
  endforeach()
endforeach()
if(findings)
  message(FATAL_ERROR "Includes across a library's boundary:\n${findings}")
endif()
