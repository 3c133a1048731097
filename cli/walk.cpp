#include "cli/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "cli/output.h"
#include "core/files/directory.h"

namespace kalendo::cli {
namespace {

// What an entry below a walked directory is to the walk.
enum class Role { kFile, kDirectory, kSkipped };

struct Entry {
  std::string name;
  Role role;
  const char* why;  // for a skipped entry
};

Role RoleOfMode(mode_t mode) {
  if (S_ISREG(mode)) return Role::kFile;
  if (S_ISDIR(mode)) return Role::kDirectory;
  return Role::kSkipped;
}

const char* SkippedKind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO, skipped";
  if (S_ISSOCK(mode)) return "a socket, skipped";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device, skipped";
  return "not a regular file, skipped";
}

// The entries of the directory open as `fd` that the walk looks at; the descriptor is taken.
std::vector<Entry> EntriesOf(int fd, const WalkOptions& options, int& error) {
  std::vector<Entry> entries;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    error = errno;
    close(fd);
    return entries;
  }
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == ".." || (!options.all && IsHiddenName(name))) continue;
    Entry found{std::string(name), Role::kSkipped, nullptr};
    struct stat status;
    switch (entry->d_type) {
      case DT_REG:
        found.role = Role::kFile;
        break;
      case DT_DIR:
        found.role = Role::kDirectory;
        break;
      case DT_LNK:
        if (fstatat(dirfd(dir), entry->d_name, &status, 0) != 0) {
          found.why = "a dangling link, skipped";
        } else if (S_ISDIR(status.st_mode)) {
          found.why = "a link to a directory, not followed";
        } else {
          // A link to anything else is the stamp functions' to judge, as a name given is.
          found.role = Role::kFile;
        }
        break;
      default:
        if (fstatat(dirfd(dir), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
          found.why = "cannot be looked at, skipped";
        } else if (S_ISLNK(status.st_mode)) {
          found.role = Role::kFile;
        } else {
          found.role = RoleOfMode(status.st_mode);
          if (found.role == Role::kSkipped) found.why = SkippedKind(status.st_mode);
        }
    }
    if (found.role == Role::kSkipped && found.why == nullptr) {
      found.why = entry->d_type == DT_FIFO   ? "a FIFO, skipped"
                  : entry->d_type == DT_SOCK ? "a socket, skipped"
                                             : "a device, skipped";
    }
    entries.push_back(std::move(found));
  }
  closedir(dir);
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return entries;
}

// Walks the directory open as `fd`, which is taken, and named `path`.
void Walk(int fd, const std::string& path, const WalkOptions& options,
          std::vector<std::string>& files, int& failures) {
  int error = 0;
  const int listing = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  const std::vector<Entry> entries =
      listing >= 0 ? EntriesOf(listing, options, error) : std::vector<Entry>();
  if (listing < 0) error = errno;
  if (error != 0) {
    Complain(path, std::strerror(error));
    ++failures;
  }
  const std::string prefix = path.ends_with('/') ? path : path + '/';
  for (const Entry& entry : entries) {
    const std::string entry_path = prefix + entry.name;
    switch (entry.role) {
      case Role::kFile:
        files.push_back(entry_path);
        break;
      case Role::kSkipped:
        if (options.verbose) Complain(entry_path, entry.why);
        break;
      case Role::kDirectory: {
        // Relative to the directory walked, refusing a link that took the subdirectory's place.
        const int sub =
            openat(fd, entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) {
          Complain(entry_path, std::strerror(errno));
          ++failures;
          break;
        }
        Walk(sub, entry_path, options, files, failures);
        break;
      }
    }
  }
  close(fd);
}

}  // namespace

std::vector<std::string> FilesOf(const std::vector<std::string>& names, const WalkOptions& options,
                                 int& failures) {
  std::vector<std::string> files;
  for (const std::string& name : names) {
    struct stat status;
    if (stat(name.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
      files.push_back(name);
      continue;
    }
    if (!options.recursive) {
      Complain(name, "Is a directory");
      ++failures;
      continue;
    }
    const int fd = open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      Complain(name, std::strerror(errno));
      ++failures;
      continue;
    }
    Walk(fd, name, options, files, failures);
  }
  return files;
}

}  // namespace kalendo::cli
