// The entries of a directory as the browsing controls and the file stamp lookup see them.
//
// An ordinary file is a regular file, or a symbolic link to one, whose name does not begin with
// "."; directories, hidden entries, FIFOs, sockets, devices and dangling links are not. Names are
// byte strings, never decoded; a path ends at an embedded NUL, as a zero-terminated buffer would.
// Listing reports no failure: a list holds what could be read. Changing and reading the current
// directory are the steps here that raise.

#ifndef KALENDO_CORE_DIRECTORY_H_
#define KALENDO_CORE_DIRECTORY_H_

#include <string>
#include <string_view>
#include <vector>

#include "core/ascii.h"  // CaseInsensitiveLess, the order of the lists

namespace kalendo {

// True for a name that begins with ".".
bool IsHiddenName(std::string_view name) noexcept;

// The ordinary files of `directory` (relative to the current directory unless absolute), sorted
// by CaseInsensitiveLess; empty when it cannot be read.
std::vector<std::string> ListOrdinaryFiles(std::string_view directory);

// The subdirectories of `directory` (directories and links to them, not hidden), sorted by
// CaseInsensitiveLess.
std::vector<std::string> ListSubdirectories(std::string_view directory);

// Makes `path` the process's current directory; raises EInOutError "Invalid filename" when it
// does not exist (or is no directory), "File access denied" when it may not be entered or read,
// "Too many open files" when no descriptor is left, "I/O error %d" with the system's error number
// otherwise.
void ChangeDirectory(std::string_view path);

// The process's current directory as an absolute path; raises EInOutError "Invalid filename" when
// it was removed, "File access denied" when a directory above it may not be read.
std::string CurrentDirectory();

}  // namespace kalendo

#endif  // KALENDO_CORE_DIRECTORY_H_
