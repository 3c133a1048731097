# SPDX-License-Identifier: GPL-3.0-or-later
# Fails, naming the Debian package to install, when a tool that the Debian package's build needs
# is missing. Without dpkg-shlibdeps, or without `file`, by which CPack finds the programs to
# give it, CPack only warns and makes a package with no Depends: it installs on a clean system,
# and then the program cannot start for want of Qt. Included by the configuration of a package
# build, and run by CPack before it makes a package (CPACK_PRE_BUILD_SCRIPTS).
set(kalendo_package_tools "dpkg-shlibdeps:dpkg-dev" "file:file")
foreach(entry ${kalendo_package_tools})
  string(REPLACE ":" ";" entry "${entry}")
  list(GET entry 0 tool)
  list(GET entry 1 debian_package)
  find_program(KALENDO_TOOL_${tool} ${tool})
  if(NOT KALENDO_TOOL_${tool})
    message(FATAL_ERROR
      "${tool} is missing, and without it the Debian package would list no dependencies. "
      "Install the Debian package ${debian_package}, or every build dependency with "
      "scripts/setup.sh --build-only.")
  endif()
endforeach()
