# SPDX-License-Identifier: GPL-3.0-or-later
# Fails on a function of core/, mask/, cli/ or ui/ that no installed program uses: a function that
# only tests call is the program's (then the program calls it) or it goes.
#
# The build links each installed program once more from the very same objects, every object of
# its libraries given whole, with -Wl,--gc-sections, and keeps the linker's map (MAPS). The normal
# build compiles every function into a section of its own, so the map lists, object by object,
# which functions the linker kept and which it dropped as unreachable from main. A function is
# unused when every program that holds it dropped it, with three corrections:
#   - only functions of namespace kalendo count (every function of ours lives there); the library
#     templates instantiated for us, closures, thunks and static initializers do not, and neither
#     does Qt's generated code (moc_*, qrc_*);
#   - a function defined in a header, inline or a template, is made in every object that uses it
#     and is left out: the rule names its caller instead, when the caller is unused;
#   - a function that the compiler copied into each of its callers in the same file keeps no
#     call, so the debug information of its object (readelf) is asked where it was copied into:
#     into a function that a program keeps, it is used.
# Usage: cmake -DMAPS=a.map|b.map -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DNM=nm
#          -DREADELF=readelf -DADDR2LINE=addr2line -DCXXFILT=c++filt -P unused_functions.cmake
cmake_minimum_required(VERSION 3.25)
# The tools' words, which the parsing below reads, untranslated.
set(ENV{LC_ALL} C)

# The functions that no program calls on purpose, each with its reason. A name alone allows every
# overload; a name with its parameters, as c++filt writes them, allows that one.
set(allowed
  kalendo::FormatDatePattern
    "the regional format's own formatter, kept as a function of its own for the window's documented behaviour"
  kalendo::ReplaceClockSources
    "the seam through which tests and benchmarks give the clock table mount tables of their own"
  kalendo::AssumeTimeKeeping
    "the seam through which tests make a volume's type tell less than the volume keeps"
  kalendo::SetMessageBoxFunction "the seam through which the window's tests see its message boxes"
  kalendo::SetBeepFunction "the seam through which the window's tests count its beeps"
)
set(allowed_names)
set(allowed_reasons)
list(LENGTH allowed allowed_length)
math(EXPR last_allowed "${allowed_length} - 1")
foreach(i RANGE 0 ${last_allowed} 2)
  math(EXPR j "${i} + 1")
  list(GET allowed ${i} name)
  list(GET allowed ${j} reason)
  list(APPEND allowed_names "${name}")
  list(APPEND allowed_reasons "${reason}")
endforeach()

# The function a section holds: its mangled name without the compiler's suffixes for a clone
# (.isra.0, .constprop.0, .part.0) or for its cold part's section (.text.unlikely.NAME).
function(function_of section out)
  string(REGEX REPLACE "^\\.text\\.((unlikely|startup|exit|hot)\\.)?" "" name "${section}")
  string(REGEX REPLACE "\\..*$" "" name "${name}")
  set(${out} "${name}" PARENT_SCOPE)
endfunction()

# An object's path as the build directory names it ("core/files/CMakeFiles/...").
function(object_of path out)
  cmake_path(IS_PREFIX BUILD_DIR "${path}" NORMALIZE inside)
  if(inside)
    cmake_path(RELATIVE_PATH path BASE_DIRECTORY "${BUILD_DIR}")
  endif()
  string(REGEX REPLACE "^(\\.\\./)+" "" path "${path}")
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

# Reads the maps: every .text section that a program kept, as object:function in kept, and each
# function of ours that one dropped, in dropped_<object>. The same function may fill a section in
# several objects: one of internal linkage is another function in each, and an inline one is made
# in each object that uses it, and kept in one.
set(kept)
set(objects)
string(REPLACE "|" ";" maps "${MAPS}")
foreach(map IN LISTS maps)
  file(STRINGS "${map}" lines REGEX
    "^(Discarded input sections|Linker script and memory map)|^ \\.text\\.|^ +0x[0-9a-f]+ +0x[0-9a-f]+ ")
  set(part "")
  set(pending "")
  foreach(line IN LISTS lines)
    set(section "")
    if(line MATCHES "^Discarded input sections")
      set(part dropped)
    elseif(line MATCHES "^Linker script and memory map")
      set(part kept)
    elseif(line MATCHES "^ (\\.text\\.[^ ]+) +0x[0-9a-f]+ +0x[0-9a-f]+ +(.+)$")
      set(section "${CMAKE_MATCH_1}")
      set(path "${CMAKE_MATCH_2}")
    elseif(line MATCHES "^ (\\.text\\.[^ ]+)$")
      set(pending "${CMAKE_MATCH_1}")
      continue()
    elseif(pending AND line MATCHES "^ +0x[0-9a-f]+ +0x[0-9a-f]+ +(.+)$")
      set(section "${pending}")
      set(path "${CMAKE_MATCH_1}")
    endif()
    set(pending "")
    if(section STREQUAL "" OR part STREQUAL "")
      continue()
    endif()
    function_of("${section}" name)
    object_of("${path}" object)
    if(part STREQUAL "kept")
      list(APPEND kept "${object}:${name}")
    elseif(name MATCHES "^_ZN[rVKRO]*7kalendo" AND object MATCHES "^(core|mask|cli|ui)/"
           AND NOT object MATCHES "/(mocs_compilation|moc_[^/]*|qrc_[^/]*)\\.cpp\\.o$")
      list(APPEND objects "${object}")
      list(APPEND "dropped_${object}" "${name}")
      set("section_${name}" "${section}")
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES kept)
list(REMOVE_DUPLICATES objects)

# Of the functions an object's copy of which was dropped, those that no program kept from that
# object, and that the object does not hold as a weak symbol (an inline function or a template,
# made wherever it is used): its own functions that no program uses.
set(unused_objects)
foreach(object IN LISTS objects)
  set(unused)
  list(REMOVE_DUPLICATES "dropped_${object}")
  foreach(name IN LISTS "dropped_${object}")
    if(NOT "${object}:${name}" IN_LIST kept)
      list(APPEND unused "${name}")
    endif()
  endforeach()
  if(unused)
    execute_process(COMMAND ${NM} --defined-only "${BUILD_DIR}/${object}"
      OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
    set("unused_${object}")
    foreach(name IN LISTS unused)
      if(symbols MATCHES "[0-9a-f]+ ([TtWw]) ${name}\n")
        if(CMAKE_MATCH_1 MATCHES "^[Tt]$")
          list(APPEND "unused_${object}" "${name}")
        endif()
      endif()
    endforeach()
    list(LENGTH "unused_${object}" count)
    if(count GREATER 0)
      list(APPEND unused_objects "${object}")
    endif()
  endif()
endforeach()

# The functions into which the compiler copied another one in this object: inlined_<die> holds
# the abstract origins copied into the concrete function <die>.
file(MAKE_DIRECTORY "${WORK_DIR}")
# The value of <prefix><die>, taken from the function that `die` copies where it has none.
function(through_origin prefix die out)
  foreach(step RANGE 4)
    if(DEFINED "${prefix}${die}")
      set(${out} "${${prefix}${die}}" PARENT_SCOPE)
      return()
    endif()
    if(NOT DEFINED "origin_${die}")
      break()
    endif()
    set(die "${origin_${die}}")
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

# The two attributes by which a function's entry names another: the declaration it defines, or
# the function it copies; both lead to the names.
set(origin_attribute "DW_AT_(abstract_origin|s[p]ecification)")
set(findings)
foreach(object IN LISTS unused_objects)
  set(unused "${unused_${object}}")
  execute_process(COMMAND ${READELF} --debug-dump=info "${BUILD_DIR}/${object}"
    OUTPUT_FILE "${WORK_DIR}/debug_info.txt" COMMAND_ERROR_IS_FATAL ANY)
  file(STRINGS "${WORK_DIR}/debug_info.txt" lines REGEX
    "^ <[0-9]+><[0-9a-f]+>: Abbrev Number: [0-9]+ \\(|DW_AT_(linkage_name|name|low_pc|ranges) *:|${origin_attribute} *:")
  set(tag "")
  set(containers)
  foreach(line IN LISTS lines)
    if(line MATCHES "^ <([0-9]+)><([0-9a-f]+)>: Abbrev Number: [0-9]+ \\(DW_TAG_([a-z_]+)\\)")
      set(die "${CMAKE_MATCH_2}")
      set(tag "${CMAKE_MATCH_3}")
      if(tag STREQUAL "subprogram" AND CMAKE_MATCH_1 EQUAL 1)
        set(container "${die}")
      endif()
    elseif(tag STREQUAL "subprogram")
      if(line MATCHES "DW_AT_linkage_name *: .*: ([^ ]+)$")
        set("linkage_${die}" "${CMAKE_MATCH_1}")
      elseif(line MATCHES "DW_AT_name *: (.*: )?([^ ]+)$")
        set("name_${die}" "${CMAKE_MATCH_2}")
      elseif(line MATCHES "${origin_attribute} *: <0x([0-9a-f]+)>")
        set("origin_${die}" "${CMAKE_MATCH_2}")
        list(APPEND "copies_${CMAKE_MATCH_2}" "${die}")
      elseif(line MATCHES "DW_AT_(low_pc|ranges) *:" AND die STREQUAL container)
        list(APPEND containers "${die}")
      endif()
    elseif(tag STREQUAL "inlined_subroutine" AND line MATCHES "DW_AT_abstract_origin *: <0x([0-9a-f]+)>")
      list(APPEND "inlined_${container}" "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES containers)
  # A function copied into one that a program kept from this object is used. A function whose
  # mangled name the debug information leaves out (one of internal linkage) counts as kept
  # unless a function of this object that no program uses has its name.
  foreach(container IN LISTS containers)
    through_origin(linkage_ "${container}" name)
    if(name STREQUAL "")
      through_origin(name_ "${container}" plain)
      string(LENGTH "${plain}" length)
      string(FIND "${unused}" "${length}${plain}" at)
      if(NOT plain STREQUAL "" AND at GREATER_EQUAL 0)
        continue()
      endif()
    elseif(NOT "${object}:${name}" IN_LIST kept)
      continue()
    endif()
    foreach(origin IN LISTS "inlined_${container}")
      through_origin(linkage_ "${origin}" copied)
      set(names "${copied}")
      foreach(copy IN LISTS "copies_${origin}")
        if(DEFINED "linkage_${copy}")
          list(APPEND names "${linkage_${copy}}")
        endif()
      endforeach()
      foreach(copied IN LISTS names)
        list(REMOVE_ITEM unused "${copied}")
      endforeach()
    endforeach()
  endforeach()
  # The object's variables go with it.
  get_cmake_property(variables VARIABLES)
  foreach(variable IN LISTS variables)
    if(variable MATCHES "^(linkage|name|origin|copies|inlined)_[0-9a-f]+$")
      unset(${variable})
    endif()
  endforeach()

  foreach(name IN LISTS unused)
    list(APPEND findings "${object}:${name}")
  endforeach()
endforeach()

# Each finding by its name as c++filt writes it, against the list of allowed ones.
set(unexplained)
set(allowed_used)
foreach(finding IN LISTS findings)
  string(REGEX REPLACE "^(.*):([^:]+)$" "\\1" object "${finding}")
  string(REGEX REPLACE "^(.*):([^:]+)$" "\\2" name "${finding}")
  execute_process(COMMAND ${CXXFILT} "${name}" OUTPUT_VARIABLE signature
    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX REPLACE "\\[abi:[a-z0-9]+\\]" "" signature "${signature}")
  string(REGEX REPLACE "\\(.*$" "" qualified "${signature}")
  set(allowed_as "")
  if(signature IN_LIST allowed_names)
    set(allowed_as "${signature}")
  elseif(qualified IN_LIST allowed_names)
    set(allowed_as "${qualified}")
  endif()
  if(allowed_as)
    list(APPEND allowed_used "${allowed_as}")
    continue()
  endif()
  # The place of its first instruction, in the function itself rather than in one it inlined.
  execute_process(COMMAND ${ADDR2LINE} -i -e "${BUILD_DIR}/${object}" -j "${section_${name}}" 0
    OUTPUT_VARIABLE place OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REGEX REPLACE "^.*\n" "" place "${place}")
  string(REGEX REPLACE " \\(discriminator [0-9]+\\)$" "" place "${place}")
  cmake_path(IS_PREFIX SOURCE_DIR "${place}" NORMALIZE in_source)
  if(in_source)
    cmake_path(RELATIVE_PATH place BASE_DIRECTORY "${SOURCE_DIR}")
  else()
    string(REGEX REPLACE "/CMakeFiles/[^/]+\\.dir/(.*)\\.o$" "/\\1" place "${object}")
  endif()
  list(APPEND unexplained "${signature}\n    in ${place}")
endforeach()

set(stale)
foreach(name reason IN ZIP_LISTS allowed_names allowed_reasons)
  if(NOT name IN_LIST allowed_used)
    list(APPEND stale "${name} (${reason})")
  endif()
endforeach()

set(message "")
if(unexplained)
  list(SORT unexplained)
  list(JOIN unexplained "\n  " lines)
  string(APPEND message "functions that no installed program uses (call them from the program, "
    "or remove them with their tests):\n  ${lines}\n")
endif()
if(stale)
  list(JOIN stale "\n  " lines)
  string(APPEND message "allowed as unused in ${CMAKE_CURRENT_LIST_FILE}, but used by a program or "
    "gone (remove them from the list):\n  ${lines}\n")
endif()
if(message)
  message(FATAL_ERROR "${message}")
endif()
list(LENGTH allowed_used count)
message(STATUS "every function is used by an installed program, but for ${count} allowed ones")
