// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/history/internal/journal_io.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/files/unique_fd.h"

namespace kalendo::journal_io {

EInOutError Failure(std::string_view failure, int error, std::string_view reason) {
  std::string message(failure);
  message += reason.empty() ? std::string_view(std::strerror(error)) : reason;
  if (failure == kWriteFailure && (error == ENOSPC || error == EFBIG || error == EDQUOT)) {
    message += "; --no-journal changes the files without a record";
  }
  return EInOutError::WithMessage(error, message);
}

void Raise(std::string_view failure, int error, std::string_view reason) {
  throw Failure(failure, error, reason);
}

void RaiseOpenFailure(std::string_view failure, const std::string& path, int error) {
  struct stat status;
  if (error == ELOOP && lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
    Raise(failure, error, "Is a symbolic link");
  }
  Raise(failure, error);
}

struct stat RegularFileStatus(int fd, std::string_view failure) {
  struct stat status;
  if (fstat(fd, &status) != 0) Raise(failure, errno);
  if (S_ISDIR(status.st_mode)) Raise(failure, EISDIR);
  if (!S_ISREG(status.st_mode)) Raise(failure, EINVAL, "Not a regular file");
  return status;
}

bool Lock(int fd, int operation) noexcept {
  int result;
  do {
    result = flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

bool WriteAll(int fd, std::string_view text) noexcept {
  while (!text.empty()) {
    const ssize_t written = write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = EIO;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

int ReadAt(int fd, off_t offset, std::size_t size, char* out) noexcept {
  for (std::size_t done = 0; done < size;) {
    const ssize_t got = pread(fd, out + done, size - done, offset + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got < 0 ? errno : EIO;
    done += static_cast<std::size_t>(got);
  }
  return 0;
}

bool SyncDirectory(const std::string& directory) noexcept {
  UniqueFd fd(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.IsOpen()) return false;
  const bool synced = fsync(fd.Get()) == 0;
  const int error = errno;
  fd.Reset();
  errno = error;
  return synced;
}

std::vector<std::string> MakeDirectories(const std::string& directory) {
  std::vector<std::string> made;
  for (std::size_t slash = directory.find('/', 1);; slash = directory.find('/', slash + 1)) {
    const bool last = slash == std::string::npos;
    const std::string prefix = directory.substr(0, slash);
    if (mkdir(prefix.c_str(), last ? 0700 : 0777) == 0) {
      made.push_back(prefix);
    } else if (errno != EEXIST) {
      Raise(kWriteFailure, errno);
    }
    if (last) return made;
  }
}

void CheckRoom(int fd, off_t size, std::uint64_t bytes) {
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      static_cast<std::uint64_t>(size) + bytes > limit.rlim_cur) {
    Raise(kWriteFailure, EFBIG);
  }
  struct statvfs volume {};
  if (fstatvfs(fd, &volume) == 0 &&
      static_cast<unsigned __int128>(volume.f_bavail) * volume.f_frsize < bytes) {
    Raise(kWriteFailure, ENOSPC);
  }
}

}  // namespace kalendo::journal_io
