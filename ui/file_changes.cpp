// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/file_changes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string_view>
#include <utility>

#include "core/time/escaped_name.h"
#include "core/time/exceptions.h"

namespace kalendo {

namespace {

// The error number arrives as an argument, so calls made while the message is built cannot change
// it. A given reason replaces the system's text, but the number is still carried in the exception.
[[noreturn]] void RaiseSystemError(std::string_view verb, const std::string& path, int error,
                                   std::string_view reason = {}) {
  throw EInOutError::WithMessage(
      error, "cannot " + std::string(verb) + " '" + EscapedName(path) +
                 "': " + std::string(reason.empty() ? std::strerror(error) : reason));
}

// The error of a step that failed on the entry `name` of `folder_fd`: a symbolic link, which is
// never followed, says so.
[[noreturn]] void RaiseEntryError(std::string_view verb, const std::string& path, int folder_fd,
                                  const char* name, int error) {
  struct stat status {};
  // The entry is looked at again because the failed call's own error may not tell: opening a link
  // with O_DIRECTORY and O_NOFOLLOW can report ENOTDIR.
  if (fstatat(folder_fd, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode)) {
    RaiseSystemError(verb, path, ELOOP, "it is a symbolic link");
  }
  RaiseSystemError(verb, path, error);
}

}  // namespace

FileChanges::~FileChanges() {
  if (committed_) return;
  // Where Commit stopped halfway, the temporary names already renamed are gone; unlinkat fails on
  // those and the failure is ignored.
  for (const Write& write : writes_) unlinkat(write.folder->fd.Get(), write.temp.c_str(), 0);
  // Parents were recorded before their children, so going backwards empties "/a/b" out of "/a"
  // first. rmdir leaves a folder that has gained other contents.
  for (auto made = made_folders_.rbegin(); made != made_folders_.rend(); ++made) {
    rmdir(made->c_str());
  }
}

Folder* FileChanges::Base(const std::string& path, bool create) {
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.IsOpen() && errno == ENOENT && create) {
    MakeParents(path);
    fd.Reset(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  if (!fd.IsOpen()) {
    if (errno == ENOENT && !create) return nullptr;
    RaiseSystemError("open", path, errno);
  }
  // The pointer belongs to this object and is good until it is destroyed.
  return &folders_.emplace_back(Folder{path, std::move(fd)});
}

Folder* FileChanges::Child(Folder& parent, const char* name, bool create) {
  const std::string path = parent.path + '/' + name;
  // O_NOFOLLOW guards only the last part of a path, so `name` must be a single entry name without
  // a slash.
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  UniqueFd fd(openat(parent.fd.Get(), name, kFlags));
  if (!fd.IsOpen() && errno == ENOENT) {
    if (!create) return nullptr;
    // Another run may make it meanwhile: its folder is then opened as one found, never followed
    // where it is a link.
    if (mkdirat(parent.fd.Get(), name, 0755) == 0) {
      // Only a folder made here is recorded; one that another run made first is not this object's
      // to remove.
      made_folders_.push_back(path);
    } else if (errno != EEXIST) {
      RaiseSystemError("make", path, errno);
    }
    fd.Reset(openat(parent.fd.Get(), name, kFlags));
  }
  if (!fd.IsOpen()) RaiseEntryError("open", path, parent.fd.Get(), name, errno);
  return &folders_.emplace_back(Folder{path, std::move(fd)});
}

std::optional<std::string> FileChanges::Read(const Folder& folder, const char* name) const {
  const std::string path = folder.path + '/' + name;
  // Non-blocking, so that a FIFO in the file's place cannot hold the run.
  UniqueFd fd(openat(folder.fd.Get(), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.IsOpen()) {
    if (errno == ENOENT) return std::nullopt;
    RaiseEntryError("read", path, folder.fd.Get(), name, errno);
  }
  struct stat status {};
  // The check asks the open descriptor, not the name, so the file examined is the one that is
  // read.
  if (fstat(fd.Get(), &status) != 0) RaiseSystemError("read", path, errno);
  if (!S_ISREG(status.st_mode)) RaiseSystemError("read", path, EINVAL, "it is not a file");
  std::string bytes;
  char buffer[8192];
  for (;;) {
    const ssize_t got = read(fd.Get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) RaiseSystemError("read", path, errno);
    if (got == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

mode_t FileChanges::ModeOf(const Folder& folder, const char* name, mode_t fallback) const {
  struct stat status {};
  if (fstatat(folder.fd.Get(), name, &status, AT_SYMLINK_NOFOLLOW) != 0) return fallback;
  // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100644 becomes
  // 0644.
  return status.st_mode & 07777;
}

void FileChanges::Stage(Folder& folder, const char* name, const std::string& bytes, mode_t mode) {
  // A missing file reads as std::nullopt, which equals no string, so even an empty file gets
  // staged. Where the bytes match, `mode` is not applied either.
  if (Read(folder, name) == bytes) return;
  const std::string path = folder.path + '/' + name;
  std::random_device random;
  UniqueFd fd;
  std::string temp;
  // O_EXCL refuses a name that exists, so a clash draws another number and never overwrites a
  // file.
  do {
    temp = std::string(".") + name + '.' + std::to_string(random());
    fd.Reset(openat(folder.fd.Get(), temp.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  } while (!fd.IsOpen() && errno == EEXIST);
  if (!fd.IsOpen()) RaiseSystemError("write", path, errno);
  // Recorded before the first byte is written, so that a throw from the steps below lets the
  // destructor delete the temporary file.
  writes_.push_back({&folder, temp, name, path});
  // write may take only part: of 10000 bytes, 4096 taken leaves 5904 for the next turn.
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t put = write(fd.Get(), bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) RaiseSystemError("write", path, errno);
    done += static_cast<std::size_t>(put);
  }
  // The file was created with 0600, so its final permissions come only once it is complete. The
  // fsync puts the bytes on disk before Commit renames the file over the old one.
  if (fchmod(fd.Get(), mode) != 0 || fsync(fd.Get()) != 0) RaiseSystemError("write", path, errno);
}

void FileChanges::StageRemoval(Folder& folder, const char* name) {
  // Read also throws for a link or anything but a regular file, so such an entry stops the run
  // here, before Commit changes anything.
  if (Read(folder, name)) removals_.push_back({&folder, name, folder.path + '/' + name, 0});
}

void FileChanges::StageFolderRemoval(Folder& parent, const char* name) {
  // Removals run in the order staged, so the files inside a folder must be staged before the
  // folder itself.
  removals_.push_back({&parent, name, parent.path + '/' + name, AT_REMOVEDIR});
}

void FileChanges::Commit() {
  for (const Write& write : writes_) {
    const int folder = write.folder->fd.Get();
    if (renameat(folder, write.temp.c_str(), folder, write.name.c_str()) != 0) {
      RaiseSystemError("write", write.path, errno);
    }
  }
  // Set after the last rename and before the removals: if a removal throws, the destructor must
  // not try to take back folders that now belong to the finished writes.
  committed_ = true;
  for (const Removal& removal : removals_) {
    if (unlinkat(removal.folder->fd.Get(), removal.name.c_str(), removal.flags) == 0) continue;
    // A folder that holds the user's own scripts stays.
    if (removal.flags == AT_REMOVEDIR && (errno == ENOTEMPTY || errno == EEXIST)) continue;
    RaiseSystemError("remove", removal.path, errno);
  }
}

void FileChanges::MakeParents(const std::string& path) {
  // The search starts at 1 to skip the root's slash: "/a/b" makes "/a", then "/a/b", where no
  // slash is left and substr takes the whole path.
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    if (mkdir(prefix.c_str(), 0755) == 0) {
      made_folders_.push_back(prefix);
    } else if (errno != EEXIST) {
      RaiseSystemError("make", prefix, errno);
    }
    if (slash == std::string::npos) return;
  }
}

}  // namespace kalendo
