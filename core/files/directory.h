// SPDX-License-Identifier: GPL-3.0-or-later
// The entries of a directory as the browsing controls and the file stamp lookup see them.
//
// An ordinary file is a regular file, or a symbolic link to one, whose name does not begin with
// "."; directories, hidden entries, FIFOs, sockets, devices and dangling links are not. Names are
// byte strings, never decoded; a path ends at an embedded NUL, as a zero-terminated buffer would.
// A listing holds what could be read and says when that is not everything, so that the caller can
// show what was read and then report why the rest is missing. Changing and reading the current
// directory are the steps here that raise.

#ifndef KALENDO_CORE_FILES_DIRECTORY_H_
#define KALENDO_CORE_FILES_DIRECTORY_H_

#include <string>
#include <string_view>

#include "core/files/name_list.h"
#include "core/time/ascii.h"  // CaseInsensitiveLess, the order of the lists

namespace kalendo {

// True for a name that begins with ".".
bool IsHiddenName(std::string_view name) noexcept;

// What one pass over a directory found: its subdirectories (directories and links to them, not
// hidden) and its ordinary files, each sorted by CaseInsensitiveLess, which of the files has a
// case twin, and whether the pass saw every entry.
struct DirectoryEntries {
  NameList subdirectories;
  NameList ordinary_files;
  // For each of `ordinary_files`, in its order: whether another entry that the pass saw has the
  // same name ignoring case, whatever its kind (a file, a directory, a link, dangling or not, a
  // FIFO, a socket, a device). A hidden entry never has, as no ordinary file's name begins with
  // ".".
  //   Photo.JPG beside a dangling link photo.jpg: true
  std::vector<bool> file_has_twin;
  // The system's error number when the directory could not be opened or a read failed midway
  // (the names are then those read before), 0 when every entry was read.
  int error = 0;
};

// The mask of the file list: the text its name field holds when no file is chosen.
inline constexpr std::string_view kFileListMask = "*.*";

// The entries of `directory` (relative to the current directory unless absolute), read once. An
// ordinary file named as the mask is left out like the hidden ones: the file list's name field
// takes that text for "no file chosen", though the stamp lookup still finds such a file by its
// name.
DirectoryEntries ListDirectory(std::string_view directory);

// Raises the EInOutError of a listing's `error` ("Invalid filename" for a directory that is gone,
// "File access denied" for one that may not be read, "I/O error %d" for a failed read); does
// nothing for 0, a complete listing.
void RaiseListingError(int error);

// Makes `path` the process's current directory; raises EInOutError "Invalid filename" when it
// does not exist (or is no directory), "File access denied" when it may not be entered or read,
// "Too many open files" when no descriptor is left, "I/O error %d" with the system's error number
// otherwise.
void ChangeDirectory(std::string_view path);
// As ChangeDirectory, but gives the system's error number instead of raising; 0 once the process
// is in `path`.
int EnterDirectory(const std::string& path) noexcept;

// The process's current directory as an absolute path; raises EInOutError "Invalid filename" when
// it was removed, "File access denied" when a directory above it may not be read.
std::string CurrentDirectory();

}  // namespace kalendo

#endif  // KALENDO_CORE_FILES_DIRECTORY_H_
