// SPDX-License-Identifier: GPL-3.0-or-later
// The directories along one path held open, so that a pass over many directories in the order
// of a walk opens each directory once and reaches a directory of any depth, past the system's
// path limit, one component at a time (openat).
//
// The chain holds a descriptor for each level of the directory reached last; reaching another
// keeps the levels the two paths share and opens only the rest. All the chains of a process
// together hold no more descriptors than it may open (its soft RLIMIT_NOFILE, raised to the hard
// limit once): past that a level is opened from the deepest level held each time it is needed. Each
// level knows its absolute path without links, built from its parent's as the chain descends; only
// a level reached through a link, "." or ".." (in a name as a user gives it) takes a look at the
// whole path (realpath). Nothing is read or changed but the directories themselves.

#ifndef KALENDO_CORE_FILES_DIRECTORY_CHAIN_H_
#define KALENDO_CORE_FILES_DIRECTORY_CHAIN_H_

#include <sys/stat.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/files/unique_fd.h"

namespace kalendo {

class DirectoryChain {
 public:
  DirectoryChain() = default;
  ~DirectoryChain();
  DirectoryChain(const DirectoryChain&) = delete;
  DirectoryChain& operator=(const DirectoryChain&) = delete;

  // All of a path: links are followed all along it.
  static constexpr std::size_t kWholePath = std::string_view::npos;

  // The directory at `path` (absolute, or relative to the current directory; "" for that one),
  // open until the next Reach: its descriptor, or -1 with errno set when it cannot be reached
  // (ELOOP for a link refused). Links are followed in the components within the first
  // `follow_links` bytes of the path, as in a name a user gives, and refused past them, as
  // below a directory walked or in a path from a record (which holds none), so that a link put
  // in a directory's place is never followed there.
  int Reach(std::string_view path, std::size_t follow_links = kWholePath);

  // Of the directory reached last: its absolute path without links ("" where it could not be
  // worked out, beyond the path limit through a link), and its status.
  const std::string& AbsolutePath() const noexcept { return absolute_; }
  const struct stat& Status() const noexcept { return levels_.back().status; }

  // The most descriptors the chains hold together: a little under the process's soft limit on
  // open files, which the first call raises to the hard limit.
  static std::size_t DescriptorBudget() noexcept;

 private:
  struct Level {
    std::string name;  // the component; for the base, "/" or "."
    UniqueFd fd;       // none past the budget
    bool through_link = false;
    std::size_t end = 0;  // the offset just past its component in the path reached last
    // Its absolute path is the first `absolute_size` bytes of the deepest level's, unless it was
    // reached through a link or "..": its parent's is then kept here, to go back to.
    std::size_t absolute_size = 0;
    std::optional<std::string> parent_absolute;
    struct stat status {};
  };

  // The descriptor of level `index`, opened from the deepest level held above it when it holds
  // none (`temporary` keeps it open); -1 with errno set when it cannot be opened.
  int FdOf(std::size_t index, UniqueFd& temporary);
  // Opens `name` below the level `parent` as level `parent` + 1, following a link there when
  // `follow`; false with errno set.
  bool Descend(std::size_t parent, std::string_view name, bool follow);
  // Counts `levels` more (or fewer) levels that hold a descriptor, in the chain and in all.
  void Hold(std::size_t levels) noexcept;
  void LetGo(std::size_t levels) noexcept;

  std::vector<Level> levels_;  // [0] is the base: "/" or the current directory
  std::size_t held_ = 0;       // the levels that hold a descriptor
  UniqueFd last_;              // the level reached last, when it holds none of its own
  std::string reached_;        // the path reached last
  // The absolute path of the deepest level, which holds those of the levels above it; one string
  // for the chain, so that a chain thousands of levels deep does not hold its path at each level.
  std::string absolute_;
};

}  // namespace kalendo

#endif  // KALENDO_CORE_FILES_DIRECTORY_CHAIN_H_
