# SPDX-License-Identifier: GPL-3.0-or-later
# The time library touches the system only to read the locale, the zone and its file, and the
# clock, and to write its one warning line: every C function it calls is on this list (trunc, a
# pure math function, is called where the sanitizer build does not inline it; snprintf formats
# integers, which no locale changes; setenv and unsetenv switch TZ to a zone the user names for
# the length of one call of InstantsInZone and back, as the C library knows no other zone).
# Usage: cmake -DNM=nm -DLIBRARY=libkalendo_time.a -P time_symbols.cmake
cmake_minimum_required(VERSION 3.25)
set(allowed
  clock_gettime fclose fopen fopen64 fread fprintf fputs fwrite freelocale getenv gmtime_r
  localtime_r mktime newlocale nl_langinfo nl_langinfo_l setlocale stat strftime_l strlen memchr
  memcmp memcpy memmove memset snprintf
  strcmp strncmp stderr timegm tzset uselocale abort trunc setenv unsetenv
)
execute_process(COMMAND ${NM} -u --no-demangle ${LIBRARY} OUTPUT_VARIABLE listing
  COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "U [A-Za-z][A-Za-z0-9_]*" undefined "${listing}")
set(findings "")
foreach(entry IN LISTS undefined)
  string(SUBSTRING "${entry}" 2 -1 symbol)
  if(NOT symbol IN_LIST allowed AND NOT symbol IN_LIST findings)
    list(APPEND findings ${symbol})
  endif()
endforeach()
if(findings)
  message(FATAL_ERROR "core/time/ calls system functions beyond its list: ${findings}")
endif()
