// SPDX-License-Identifier: GPL-3.0-or-later
// What an entry of a directory is to Kalendo: an ordinary file, a directory, or neither, and what
// a thing that is neither is, in the words the programs print.
//
// Every program and list classifies entries here and nowhere else, so every listed file is a
// file that the stamp lookup finds, and a walk skips what the window would not show. The kind
// comes from d_type wherever that answers; only links and entries of unknown type cost a status
// lookup. Links are followed for the kind and reported as links, so that a walk can decide not to
// follow one.

#ifndef KALENDO_CORE_FILES_ENTRY_KIND_H_
#define KALENDO_CORE_FILES_ENTRY_KIND_H_

#include <dirent.h>
#include <sys/stat.h>

#include <optional>
#include <string_view>

namespace kalendo {

enum class EntryKind { kOrdinaryFile, kSubdirectory, kOther };

// The kind of an entry named `name` whose status, links followed, has `mode`: a hidden name is
// never a file or directory of the lists.
EntryKind KindOfEntry(std::string_view name, mode_t mode) noexcept;

// The kind of an entry whose status, links followed, has `mode`, whatever its name.
EntryKind KindOfMode(mode_t mode) noexcept;

// The kind of `entry`, read from the directory open as `dir_fd`, a hidden name never a file or a
// directory.
EntryKind KindOfEntry(int dir_fd, const dirent& entry) noexcept;

// An entry as a walk sees it, whatever its name.
struct EntryLook {
  EntryKind kind;  // links followed
  bool link;       // the entry itself is a symbolic link
  bool dangling;   // a link whose target is not there
  // For kOther: what the entry is ("a FIFO", "a socket", "a device", "a dangling link",
  // "not a regular file") or that it "cannot be looked at".
  std::string_view what;
};

// `entry` of the directory open as `dir_fd`.
EntryLook LookAtEntry(int dir_fd, const dirent& entry) noexcept;

// The entry that `path` names, looked up from the working directory; nothing when no entry has
// that name (a dangling link is an entry).
std::optional<EntryLook> LookAtPath(const char* path) noexcept;

}  // namespace kalendo

#endif  // KALENDO_CORE_FILES_ENTRY_KIND_H_
