// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/filestamp.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "core/files/clock_table.h"
#include "core/files/directory.h"
#include "core/files/directory_stream.h"
#include "core/files/entry_kind.h"
#include "core/files/path.h"
#include "core/time/ascii.h"
#include "core/time/exceptions.h"
#include "core/time/utf8.h"

namespace kalendo {
namespace {

// The directory part of `name`, its last slash kept: "." for a name without one.
std::string_view DirectoryPart(std::string_view name) noexcept {
  const std::string_view part = name.substr(0, name.size() - BaseName(name).size());
  return part.empty() ? std::string_view(".") : part;
}

// The outcome of an entry that exists but is no ordinary file, beside the system's error numbers
// (which are all positive) and 0 for a file found and acted on.
constexpr int kNoOrdinaryFile = -1;

// The outcome of a look at an entry that failed with `error`: ENOENT only when there is no entry
// of that name at all, so that the search may go on; a dangling link is an entry.
int AbsentOrNoFile(int dir_fd, const char* path, int error) noexcept {
  if (error != ENOENT) return error;
  struct stat status;
  if (fstatat(dir_fd, path, &status, AT_SYMLINK_NOFOLLOW) == 0) return kNoOrdinaryFile;
  return errno;
}

// The wildcard match of the directory search, ignoring the case of a to z: "*" stands for any
// run and "?" for one character (a UTF-8 sequence, or a byte that starts none).
bool MatchesPattern(std::string_view pattern, std::string_view name) noexcept {
  constexpr std::size_t kNone = std::string_view::npos;
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star = kNone;  // the pattern position just after the last "*"
  std::size_t star_n = 0;    // where the name stood when that "*" was met
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = ++p;
      star_n = n;
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      n += Utf8SequenceLength(name, n);
    } else if (p < pattern.size() && LowerAscii(pattern[p]) == LowerAscii(name[n])) {
      ++p;
      ++n;
    } else if (star != kNone) {
      star_n += Utf8SequenceLength(name, star_n);
      p = star;
      n = star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// A trailing ".*" also matches a name without a dot, so "*.*" matches every name.
bool MatchesWildcard(std::string_view pattern, std::string_view name) noexcept {
  if (MatchesPattern(pattern, name)) return true;
  return pattern.ends_with(".*") && name.find('.') == std::string_view::npos &&
         MatchesPattern(pattern.substr(0, pattern.size() - 2), name);
}

// Calls `action(dir_fd, path, entry_name)` for the entry that `name` stands for and gives its
// outcome: 0 when the action found an ordinary file there and acted on it, kNoOrdinaryFile or a
// system error number otherwise. An entry of exactly that name alone decides, whatever it is;
// only when there is none, and the lookup is a search, comes the first entry (by
// CaseInsensitiveLess) equal to it ignoring case that is an ordinary file, else, when `wildcards`
// is set and the name holds "*" or "?", the first ordinary file it matches as a wildcard. A
// directory that cannot be read whole gives its error, never a match among the entries read.
// `path` is relative to `dir_fd`. The action looks at the entry itself, so that the kind it
// checks is that of the file it acts on, and gives ENOENT only when there is no such entry.
// `name` is relative to `base_fd`; a search looks only relative to the current directory.
template <typename Action>
int VisitOrdinaryFile(int base_fd, std::string_view name, NameMatch match, bool wildcards,
                      Action&& action) {
  // A name that a zero-terminated buffer of the system's path limit cannot hold names no file;
  // any shorter form of it would name another.
  if (name.find('\0') != std::string_view::npos) return ENOENT;
  if (name.size() >= PATH_MAX) return ENAMETOOLONG;
  const std::string path(name);
  const std::string_view last = BaseName(path);
  if (last.empty() || (IsHiddenName(last) && match != NameMatch::kExactAlsoHidden)) return ENOENT;

  const int exact = action(base_fd, path.c_str(), last);
  if (exact != ENOENT || match != NameMatch::kSearch || base_fd != AT_FDCWD) return exact;

  const std::string directory(DirectoryPart(path));
  DirectoryStream stream(directory.c_str());
  const bool wild = wildcards && last.find_first_of("*?") != std::string_view::npos;
  std::string same_but_case;
  std::string wildcard_match;
  for (const dirent* entry; (entry = stream.Next()) != nullptr;) {
    const std::string_view entry_name = entry->d_name;
    std::string* best;
    if (EqualsIgnoringCase(entry_name, last)) {
      best = &same_but_case;
    } else if (wild && same_but_case.empty() && MatchesWildcard(last, entry_name)) {
      best = &wildcard_match;
    } else {
      continue;
    }
    if (!best->empty() && !CaseInsensitiveLess(entry_name, *best)) continue;
    if (KindOfEntry(stream.Fd(), *entry) != EntryKind::kOrdinaryFile) continue;
    *best = entry_name;
  }
  if (stream.Error() != 0) return stream.Error();
  const std::string& found = same_but_case.empty() ? wildcard_match : same_but_case;
  if (found.empty()) return ENOENT;
  return action(stream.Fd(), found.c_str(), found);
}

// Whether the entry `name` found under `match`, whose status has `mode`, is of a kind `takes`
// takes.
bool Taken(NameMatch match, Takes takes, std::string_view name, mode_t mode) noexcept {
  const EntryKind kind =
      match == NameMatch::kExactAlsoHidden ? KindOfMode(mode) : KindOfEntry(name, mode);
  switch (takes) {
    case Takes::kFiles:
      return kind == EntryKind::kOrdinaryFile;
    case Takes::kFilesAndDirectories:
      return kind == EntryKind::kOrdinaryFile || kind == EntryKind::kSubdirectory;
    case Takes::kDirectories:
      return kind == EntryKind::kSubdirectory;
  }
  return false;
}

}  // namespace

namespace {

// The status of the ordinary file that `name` names, looked at without being held, and the
// outcome of the look: 0, or the system's error number (ENOENT when no ordinary file matches).
int LookAtOrdinaryFile(int base_fd, std::string_view name, NameMatch match, Takes takes,
                       bool wildcards, struct stat& status, std::string* entry_name) {
  const int outcome = VisitOrdinaryFile(base_fd, name, match, wildcards,
                                        [&](int dir_fd, const char* path, std::string_view found) {
                                          if (fstatat(dir_fd, path, &status, 0) != 0) {
                                            return AbsentOrNoFile(dir_fd, path, errno);
                                          }
                                          if (!Taken(match, takes, found, status.st_mode)) {
                                            return kNoOrdinaryFile;
                                          }
                                          if (entry_name != nullptr) *entry_name = found;
                                          return 0;
                                        });
  return outcome == kNoOrdinaryFile ? ENOENT : outcome;
}

}  // namespace

DosTime GetFileDosTime(std::string_view name, NameMatch match) noexcept {
  struct stat status;
  if (LookAtOrdinaryFile(AT_FDCWD, name, match, Takes::kFiles, /*wildcards=*/true, status,
                         nullptr) != 0) {
    return -1;
  }
  return ClockOfDevice(status.st_dev).StampOf(status.st_mtim.tv_sec);
}

namespace {

// The ordinary file that `name` names, held as an O_PATH descriptor with its status; without a
// descriptor and with the system's error number (ENOENT when no ordinary file matches) otherwise.
struct Hold {
  UniqueFd fd;
  struct stat status {};
  std::string entry_name;
  int error = 0;
};

Hold HoldOrdinaryFile(int base_fd, std::string_view name, NameMatch match, Takes takes) {
  Hold hold;
  const int outcome =
      VisitOrdinaryFile(base_fd, name, match, /*wildcards=*/false,
                        [&](int dir_fd, const char* path, std::string_view entry_name) {
                          // O_PATH takes hold of the file without opening it for reading or
                          // writing, so a FIFO never blocks; the kind is checked and the time set
                          // on that one file, whatever is renamed or swapped in under its name
                          // meanwhile.
                          UniqueFd fd(openat(dir_fd, path, O_PATH | O_CLOEXEC));
                          if (!fd.IsOpen()) return AbsentOrNoFile(dir_fd, path, errno);
                          if (fstat(fd.Get(), &hold.status) != 0) return errno;
                          if (!Taken(match, takes, entry_name, hold.status.st_mode)) {
                            return kNoOrdinaryFile;
                          }
                          hold.fd = std::move(fd);
                          hold.entry_name = entry_name;
                          return 0;
                        });
  hold.error = outcome == kNoOrdinaryFile ? ENOENT : outcome;
  return hold;
}

// The keeping of the volume of device `device`, from the file `name` in the directory `dir_fd`,
// held only when the device's keeping is not known yet.
TimeKeeping KeepingOfDevice(dev_t device, int dir_fd, std::string_view name) {
  if (const std::optional<TimeKeeping> known = KnownTimeKeeping(device)) return *known;
  const UniqueFd fd(openat(dir_fd, std::string(name).c_str(), O_PATH | O_CLOEXEC));
  if (!fd.IsOpen()) return TimeKeeping::kExact;
  return TimeKeepingOfDevice(device, fd.Get());
}

int SetModificationTime(int fd, const timespec& time) noexcept {
  const timespec times[2] = {{0, UTIME_OMIT}, time};
  return utimensat(fd, "", times, AT_EMPTY_PATH) == 0 ? 0 : errno;
}

}  // namespace

HeldFile HeldFile::Find(std::string_view name, NameMatch match, Takes takes) {
  return FindIn(AT_FDCWD, name, match, takes);
}

HeldFile HeldFile::FindIn(int dir_fd, std::string_view name, NameMatch match, Takes takes) {
  Hold hold = HoldOrdinaryFile(dir_fd, name, match, takes);
  if (hold.error != 0) throw EInOutError::FromErrno(hold.error, kFileNotFound);
  HeldFile file;
  file.fd_ = std::move(hold.fd);
  file.status_ = hold.status;
  file.clock_ = ClockOfDevice(hold.status.st_dev);
  file.keeping_ = TimeKeepingOfDevice(hold.status.st_dev, file.fd_.Get());
  file.entry_name_ = std::move(hold.entry_name);
  return file;
}

FileLook LookAtFile(std::string_view name, NameMatch match, Takes takes) {
  return LookAtFileIn(AT_FDCWD, name, match, takes);
}

FileLook LookAtFileIn(int dir_fd, std::string_view name, NameMatch match, Takes takes) {
  FileLook look;
  if (const int error = LookAtOrdinaryFile(dir_fd, name, match, takes, /*wildcards=*/false,
                                           look.status, &look.entry_name)) {
    throw EInOutError::FromErrno(error, kFileNotFound);
  }
  look.clock = ClockOfDevice(look.status.st_dev);
  look.keeping = KeepingOfDevice(look.status.st_dev, dir_fd, name);
  return look;
}

int HeldFile::SetModified(const timespec& time, bool read_back) noexcept {
  const int result = SetModificationTime(fd_.Get(), time);
  if (result != 0) return result;
  // What the volume kept, which may be coarser than asked or clamped into its range.
  struct stat stored;
  status_.st_mtim = read_back && fstat(fd_.Get(), &stored) == 0 ? stored.st_mtim : time;
  return 0;
}

namespace {

// The file at `path` (relative to `dir_fd`) opened for reading alone: no terminal taken, no wait
// for a writer should it be a FIFO by now.
UniqueFd OpenKeepingAccessTime(int dir_fd, const char* path) noexcept {
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  // Reading would move the access time, which nothing here is to change; only the file's owner
  // may ask the system not to.
  UniqueFd fd(openat(dir_fd, path, kFlags | O_NOATIME));
  if (!fd.IsOpen() && errno == EPERM) fd.Reset(openat(dir_fd, path, kFlags));
  return fd;
}

}  // namespace

UniqueFd HeldFile::OpenForReading() const noexcept {
  // The descriptor's entry under /proc is a link to the very file held, whatever its name is now.
  char self[32];
  snprintf(self, sizeof self, "/proc/self/fd/%d", fd_.Get());
  return OpenKeepingAccessTime(AT_FDCWD, self);
}

UniqueFd OpenForReadingIf(int dir_fd, std::string_view path, const struct stat& expected,
                          struct stat* status) noexcept {
  if (path.find('\0') != std::string_view::npos || path.size() >= PATH_MAX) {
    errno = ENOENT;
    return UniqueFd();
  }
  char name[PATH_MAX];
  path.copy(name, path.size());
  name[path.size()] = '\0';
  UniqueFd fd = OpenKeepingAccessTime(dir_fd, name);
  struct stat opened;
  if (fd.IsOpen() && fstat(fd.Get(), &opened) != 0) return UniqueFd();
  if (fd.IsOpen() && (opened.st_dev != expected.st_dev || opened.st_ino != expected.st_ino)) {
    errno = ESTALE;
    return UniqueFd();
  }
  if (status != nullptr) *status = opened;
  return fd;
}

}  // namespace kalendo
