// SPDX-License-Identifier: GPL-3.0-or-later
// How a run and an undo or redo reach the files of their steps: through the directories, one
// chain for all, and how they tell a file or a directory as the one they looked at.

#ifndef KALENDO_CORE_HISTORY_INTERNAL_REACHER_H_
#define KALENDO_CORE_HISTORY_INTERNAL_REACHER_H_

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/files/directory_chain.h"
#include "core/files/filestamp.h"
#include "core/history/step.h"

namespace kalendo {

// The directory part of `name`, "" for the current directory.
std::string_view DirectoryPart(std::string_view name) noexcept;

// Reaches the files of a run or a step through their directories, one directory chain for all,
// so that each directory is opened once in the order of a walk and a file of any depth is
// reached; a search (NameMatch::kSearch) looks for the name as it is given. A reacher `by_name`
// finds a file by its whole name, as the window's Apply of one file does: its directory is told
// by its absolute path (realpath), which takes a look at each part of the path and no
// descriptor, and a hold does not tell it at all.
class Reacher {
 public:
  // Links are followed in the first `follow_links` bytes of each name (see DirectoryChain).
  Reacher(std::size_t follow_links, NameMatch match, bool by_name = false)
      : follow_links_(follow_links), match_(match), by_name_(by_name) {}

  // Reaches the directory of `name`; raises EInOutError as LookAtFile does when it cannot be.
  void Directory(std::string_view name);
  // Of the directory reached last: its descriptor, open until the next is reached (-1 by name),
  // its absolute path without links ("" where it could not be worked out, beyond the path limit
  // through a link) and its status.
  int LastDirectory() const noexcept { return directory_; }
  const std::string& AbsolutePath() const noexcept;
  const struct stat& Status() const noexcept;
  // Whether a hold reaches the file's directory, to be checked.
  bool HoldReachesDirectory() const noexcept { return !by_name_; }

  FileLook Look(std::string_view name, Takes takes = Takes::kFiles);
  HeldFile Hold(std::string_view name, Takes takes = Takes::kFiles);

 private:
  DirectoryChain chain_;
  std::size_t follow_links_;
  NameMatch match_;
  bool by_name_;
  int directory_ = -1;
  std::string by_name_path_;  // of the directory reached by name
  struct stat by_name_status_ {};
};

// A file by device and inode, as a run tells the files it groups apart.
struct FileKey {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileKey&, const FileKey&) = default;
};

// What a member of `kind` is found as again: only what it was.
constexpr Takes TakesOf(MemberKind kind) noexcept {
  return kind == MemberKind::kDirectory ? Takes::kDirectories : Takes::kFiles;
}

// Whether the directory of `status` is the one `identity` names (any, for a record of the
// earlier format, which names none; a volume's identity is the volume's to check).
bool IsDirectory(const struct stat& status, const DirectoryIdentity& identity) noexcept;

}  // namespace kalendo

#endif  // KALENDO_CORE_HISTORY_INTERNAL_REACHER_H_
