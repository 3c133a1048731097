// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/directory_chain.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <utility>

#include "core/files/path.h"

namespace kalendo {
namespace {

// The descriptors the rest of a run may need beside a chain's: the files it holds one at a time,
// the journal and its locks, a listing, the standard streams.
constexpr std::size_t kReserved = 128;

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

bool SameDirectory(const struct stat& a, const struct stat& b) noexcept {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The components of `path` from byte `from` on, each with the offset just past it.
std::vector<std::pair<std::string_view, std::size_t>> ComponentsOf(std::string_view path,
                                                                   std::size_t from) {
  std::vector<std::pair<std::string_view, std::size_t>> components;
  for (std::size_t start = from; start < path.size();) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    const std::string_view component = path.substr(start, slash - start);
    if (!component.empty() && component != ".") components.emplace_back(component, slash);
    start = slash + 1;
  }
  return components;
}

// The absolute path without links of `path`, which the system resolves itself; "" when it
// cannot (beyond the path limit, say).
std::string Resolved(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return "";
  std::string result = resolved;
  free(resolved);
  return result;
}

// The levels that all the chains of the process hold a descriptor for, which the budget bounds:
// a walk and the run it feeds each hold a chain.
std::atomic<std::size_t> held_by_all{0};

}  // namespace

DirectoryChain::~DirectoryChain() { held_by_all -= held_; }

void DirectoryChain::Hold(std::size_t levels) noexcept {
  held_ += levels;
  held_by_all += levels;
}

void DirectoryChain::LetGo(std::size_t levels) noexcept {
  held_ -= levels;
  held_by_all -= levels;
}

std::size_t DirectoryChain::DescriptorBudget() noexcept {
  static const std::size_t budget = [] {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::size_t{16};
    if (limit.rlim_cur < limit.rlim_max) {
      rlimit raised = limit;
      raised.rlim_cur = limit.rlim_max;
      if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    const rlim_t usable = limit.rlim_cur == RLIM_INFINITY ? rlim_t{1} << 20 : limit.rlim_cur;
    return std::max<std::size_t>(16, usable > kReserved ? usable - kReserved : 0);
  }();
  return budget;
}

int DirectoryChain::FdOf(std::size_t index, UniqueFd& temporary) {
  if (levels_[index].fd.IsOpen()) return levels_[index].fd.Get();
  std::size_t held = index;
  while (!levels_[held].fd.IsOpen()) --held;  // the base is always held
  int fd = levels_[held].fd.Get();
  for (std::size_t level = held + 1; level <= index; ++level) {
    const int flags = kDirectoryFlags | (levels_[level].through_link ? 0 : O_NOFOLLOW);
    UniqueFd next(openat(fd, levels_[level].name.c_str(), flags));
    if (!next.IsOpen()) return -1;
    struct stat status;
    if (fstat(next.Get(), &status) != 0) return -1;
    if (!SameDirectory(status, levels_[level].status)) {
      errno = ENOENT;  // another directory took its name since
      return -1;
    }
    temporary = std::move(next);
    fd = temporary.Get();
  }
  return fd;
}

bool DirectoryChain::Descend(std::size_t parent, std::string_view name, bool follow) {
  UniqueFd temporary;
  const int parent_fd = FdOf(parent, temporary);
  if (parent_fd < 0) return false;
  Level level;
  level.name = name;
  level.fd.Reset(openat(parent_fd, level.name.c_str(), kDirectoryFlags | O_NOFOLLOW));
  if (!level.fd.IsOpen() && (errno == ELOOP || errno == ENOTDIR) && follow) {
    level.fd.Reset(openat(parent_fd, level.name.c_str(), kDirectoryFlags));
    level.through_link = true;
  }
  if (!level.fd.IsOpen() || fstat(level.fd.Get(), &level.status) != 0) return false;
  if (absolute_.empty()) {
    // Not known above, not known here.
  } else if (name == ".." || level.through_link) {
    level.parent_absolute = absolute_;
    absolute_ =
        name == ".." ? std::string(DirectoryOf(absolute_)) : Resolved(Join(absolute_, name));
  } else {
    if (absolute_ != "/") absolute_ += '/';
    absolute_ += name;
  }
  level.absolute_size = absolute_.size();
  if (held_by_all < DescriptorBudget()) {
    Hold(1);
  } else {
    level.fd.Reset();
  }
  levels_.push_back(std::move(level));
  return true;
}

int DirectoryChain::Reach(std::string_view path, std::size_t follow_links) {
  const std::string_view base = path.starts_with('/') ? "/" : ".";
  if (levels_.empty() || levels_.front().name != base) {
    levels_.clear();
    reached_.clear();
    LetGo(held_);
    Level level;
    level.name = base;
    level.fd.Reset(open(level.name.c_str(), kDirectoryFlags));
    if (!level.fd.IsOpen() || fstat(level.fd.Get(), &level.status) != 0) return -1;
    absolute_ = base == "/" ? std::string("/") : Resolved(".");
    level.absolute_size = absolute_.size();
    levels_.push_back(std::move(level));
    Hold(1);
  }
  // The levels whose part of the path is the same text as in the path they were reached by stay;
  // in the order of a walk that is all but the last few, found without splitting the path again.
  const std::size_t common = SharedPrefix(reached_, path);
  std::size_t shared = levels_.size() - 1;
  while (shared > 0) {
    const Level& level = levels_[shared];
    const bool same_text =
        level.end <= common && (level.end == path.size() || path[level.end] == '/');
    const bool link_allowed = !level.through_link || level.end <= follow_links;
    if (same_text && link_allowed && level.name != "..") break;
    --shared;
  }
  while (levels_.size() > shared + 1) {
    Level& last = levels_.back();
    if (last.fd.IsOpen()) LetGo(1);
    if (last.parent_absolute) absolute_ = std::move(*last.parent_absolute);
    levels_.pop_back();
  }
  absolute_.resize(levels_.back().absolute_size);
  reached_ = path;
  for (const auto& [component, end] : ComponentsOf(path, levels_.back().end)) {
    if (!Descend(levels_.size() - 1, component, end <= follow_links)) {
      // The levels reached stay; the one that failed is not among them.
      return -1;
    }
    levels_.back().end = end;
  }
  return FdOf(levels_.size() - 1, last_);
}

}  // namespace kalendo
