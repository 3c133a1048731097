# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package of the program, made by `cpack --preset package`: what `cmake --install`
# installs, under /usr, with the libraries it needs found by dpkg-shlibdeps. There is no public
# mail address yet; the maintainer's is a placeholder under the reserved top-level domain
# .invalid, so that nothing is ever sent to a stranger.
set(KALENDO_MAINTAINER "Kalendo developers <kalendo@kalendo.invalid>")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kalendo)
set(CPACK_PACKAGE_VENDOR "Kalendo developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# In lines that fit the 80 columns of a package description.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Kalendo shows when a file was last modified, as a date and time in the regional"
  "format of the locale and as the packed 32-bit date-time number of MS-DOS and"
  "FAT volumes. Its fields take the stamp of a file or the system clock, convert"
  "between the text and the number, and give the file a new stamp. Every change"
  "is recorded, so that it can be undone, also after a restart. The command"
  "kalendo-cli prints, sets and converts the same stamps for many files at once.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KALENDO_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window is laid out in pixels for this font; dpkg-shlibdeps adds the libraries.
set(CPACK_DEBIAN_PACKAGE_DEPENDS fonts-dejavu-core)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/KalendoPackageTools.cmake)
include(CPack)

if(KALENDO_DEBIAN_PACKAGE)
  include(${CMAKE_CURRENT_LIST_DIR}/KalendoPackageTools.cmake)
  # After everything else is installed: the programs stripped as Debian strips them, also of the
  # compiler's name and the notes, and the man pages compressed as Debian keeps them, without
  # the name and time of the file inside, so that a rebuild gives the same bytes.
  find_program(STRIP strip REQUIRED)
  find_program(GZIP gzip REQUIRED)
  install(CODE "
    set(prefix \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    file(GLOB programs \"\${prefix}/${CMAKE_INSTALL_BINDIR}/*\")
    foreach(program \${programs})
      execute_process(COMMAND ${STRIP} --remove-section=.comment --remove-section=.note
        \${program} COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
    file(GLOB pages \"\${prefix}/${CMAKE_INSTALL_MANDIR}/man*/*.[1-9]\")
    foreach(page \${pages})
      execute_process(COMMAND ${GZIP} -9nf \${page} COMMAND_ERROR_IS_FATAL ANY)
    endforeach()")

  # The package is its own source, so its changelog is changelog.gz.
  execute_process(COMMAND date --utc --rfc-email --date=${KALENDO_RELEASE_DATE}
    OUTPUT_VARIABLE KALENDO_RELEASE_TIME OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  configure_file(${PROJECT_SOURCE_DIR}/data/debian/changelog.in changelog @ONLY)
  add_custom_command(OUTPUT changelog.gz COMMAND ${GZIP} -9nc changelog > changelog.gz
    DEPENDS ${CMAKE_BINARY_DIR}/changelog)
  add_custom_target(kalendo_debian_changelog ALL DEPENDS changelog.gz)
  install(FILES ${CMAKE_BINARY_DIR}/changelog.gz ${PROJECT_SOURCE_DIR}/data/debian/copyright
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/kalendo)
endif()
