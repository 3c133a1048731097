// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/files/directory.h"
#include "core/files/directory_chain.h"
#include "core/files/directory_stream.h"
#include "core/files/entry_kind.h"
#include "core/files/path.h"

namespace kalendo {
namespace {

// What an entry below a walked directory is to the walk.
enum class Role { kFile, kDirectory, kSkipped };

struct Entry {
  std::string name;
  Role role;
  std::string why;  // for a skipped entry
  bool link = false;
  timespec link_time{};  // a link's own, where directories are taken
};

// An entry's role: subdirectories are walked, links to them not followed; a link to anything
// that is not a directory is the stamp functions' to judge, as a name given is.
Entry EntryFor(std::string_view name, const EntryLook& look) {
  if (look.kind == EntryKind::kSubdirectory) {
    if (look.link)
      return {std::string(name), Role::kSkipped, "a link to a directory, not followed"};
    return {std::string(name), Role::kDirectory, {}};
  }
  if (look.kind == EntryKind::kOrdinaryFile || (look.link && !look.dangling)) {
    return {std::string(name), Role::kFile, {}};
  }
  return {std::string(name), Role::kSkipped, std::string(look.what) + ", skipped"};
}

// The entries of the directory open as `fd`, which stays open, that the walk looks at; with
// `link_times`, a link's own time beside it.
std::vector<Entry> EntriesOf(int fd, const WalkOptions& options, bool link_times, int& error) {
  std::vector<Entry> entries;
  DirectoryStream stream(DirectoryStream::Borrowed{fd});
  for (const dirent* entry; (entry = stream.Next()) != nullptr;) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == ".." || (!options.all && IsHiddenName(name))) continue;
    const EntryLook look = LookAtEntry(stream.Fd(), *entry);
    Entry& added = entries.emplace_back(EntryFor(name, look));
    added.link = look.link;
    struct stat status;
    if (link_times && look.link &&
        fstatat(stream.Fd(), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
      added.link_time = status.st_mtim;
    }
  }
  error = stream.Error();
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return entries;
}

// Whether `a` is later than `b`.
bool Later(const timespec& a, const timespec& b) noexcept {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// A walk of one name given, through one chain of directories.
class Walker {
 public:
  // `operand` names the directory given as the entry it is, where it is one.
  Walker(const WalkOptions& options, int& failures, const TakeFile& take,
         const TakeDirectory& take_directory, std::optional<std::string> operand)
      : options_(options),
        failures_(failures),
        take_(take),
        take_directory_(take_directory),
        operand_(std::move(operand)) {}

  // Walks the directory `path`, one descriptor held a level; links are followed in the first
  // `given` bytes, the name given, alone. `path` is the one text of every level's path, each
  // level adding its component and taking it away again, so that a tree thousands of levels deep
  // does not hold a path of each of its levels. Gives the time the directory has once walked,
  // where directories are taken.
  std::optional<timespec> Walk(std::string& path, std::size_t given, bool named) {
    int error = 0;
    // The chain's own descriptor is read: the walk lists each directory once, before it reaches
    // any below it.
    const int fd = chain_.Reach(path, given);
    if (fd < 0) error = errno;
    const std::optional<timespec> own =
        fd >= 0 ? std::optional(chain_.Status().st_mtim) : std::nullopt;
    const std::vector<Entry> entries =
        fd >= 0 ? EntriesOf(fd, options_, TakesDirectories(), error) : std::vector<Entry>();
    if (error != 0) {
      options_.complain(path, std::strerror(error));
      ++failures_;
    }
    std::optional<timespec> newest;
    const auto count = [&newest](const std::optional<timespec>& time) {
      if (time && (!newest || Later(*time, *newest))) newest = time;
    };
    const std::size_t size = path.size();
    for (const Entry& entry : entries) {
      if (!path.ends_with('/')) path += '/';
      path += entry.name;
      switch (entry.role) {
        case Role::kFile: {
          const std::optional<timespec> after = take_(path, false);
          count(entry.link ? entry.link_time : after);
          break;
        }
        case Role::kSkipped:
          if (options_.verbose) options_.complain(path, entry.why);
          break;
        case Role::kDirectory:
          count(Walk(path, given, false));
          break;
      }
      path.resize(size);
    }
    // A directory that could not be read whole has no newest time to be given.
    if (!TakesDirectories() || !own || error != 0 || (named && !operand_)) return own;
    const std::optional<timespec> after = take_directory_(named ? *operand_ : path, named, newest);
    return after ? after : own;
  }

 private:
  bool TakesDirectories() const noexcept { return static_cast<bool>(take_directory_); }

  const WalkOptions& options_;
  int& failures_;
  const TakeFile& take_;
  const TakeDirectory& take_directory_;
  std::optional<std::string> operand_;
  DirectoryChain chain_;
};

// The name of the directory `name` as an entry of the directory above it: without the slashes
// that end it, and its absolute path where its last component is "." or "..", which name no
// entry of their own; nothing for the root, which is the entry of no directory.
std::optional<std::string> DirectoryEntryName(const std::string& name) {
  std::string entry(WithoutTrailingSlashes(name));
  const std::string_view last = BaseName(entry);
  if (last == "." || last == "..") {
    char* resolved = realpath(entry.c_str(), nullptr);
    if (resolved == nullptr) return entry;  // the look that follows says why
    entry = resolved;
    std::free(resolved);
  }
  if (entry == "/") return std::nullopt;
  return entry;
}

}  // namespace

void ForEachFileOf(const std::string& name, const WalkOptions& options, int& failures,
                   const TakeFile& take, const TakeDirectory& take_directory) {
  struct stat status;
  if (stat(name.c_str(), &status) != 0 || KindOfMode(status.st_mode) != EntryKind::kSubdirectory) {
    take(name, true);
    return;
  }
  const std::optional<std::string> entry = DirectoryEntryName(name);
  if (!options.recursive) {
    if (entry) {
      take(*entry, true);
    } else {
      options.complain(name, "the root directory has no stamp that Kalendo takes");
      ++failures;
    }
    return;
  }
  // Links in the name given are followed, as the system follows them; below it, the chain
  // refuses a link that took a subdirectory's place between its listing and its descent. The
  // directory itself is taken by its name as an entry; the root, which is none, is left.
  Walker walker(options, failures, take, take_directory, entry);
  std::string path = name;
  walker.Walk(path, name.size(), true);
}

}  // namespace kalendo
