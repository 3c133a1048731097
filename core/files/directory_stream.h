// A directory open for one pass over its entries, closed with the object.
//
// A directory that cannot be opened gives no entries; `Error` tells why a pass ended early, so a
// caller can tell an empty directory from one it could not read to the end.

#ifndef KALENDO_CORE_FILES_DIRECTORY_STREAM_H_
#define KALENDO_CORE_FILES_DIRECTORY_STREAM_H_

#include <dirent.h>

#include <cerrno>

#include "core/files/unique_fd.h"

namespace kalendo {

class DirectoryStream {
 public:
  explicit DirectoryStream(const char* path) noexcept
      : dir_(opendir(path)), error_(dir_ != nullptr ? 0 : errno) {}
  // The directory open as `fd`, which is taken.
  explicit DirectoryStream(UniqueFd fd) noexcept
      : dir_(fdopendir(fd.Get())), error_(dir_ != nullptr ? 0 : errno) {
    if (dir_ != nullptr) fd.Release();
  }
  ~DirectoryStream() {
    if (dir_ != nullptr) closedir(dir_);
  }
  DirectoryStream(const DirectoryStream&) = delete;
  DirectoryStream& operator=(const DirectoryStream&) = delete;

  bool IsOpen() const noexcept { return dir_ != nullptr; }
  // The descriptor that names are looked up relative to; only while open.
  int Fd() const noexcept { return dirfd(dir_); }
  // The next entry, or null at the end and when opening or reading failed.
  const dirent* Next() noexcept {
    if (dir_ == nullptr) return nullptr;
    // readdir gives null both at the end and on failure; only errno tells them apart.
    errno = 0;
    const dirent* entry = readdir(dir_);
    if (entry == nullptr) error_ = errno;
    return entry;
  }
  // The system's error number when the directory could not be opened or a read failed, so that
  // the entries seen are not all there are; 0 otherwise.
  int Error() const noexcept { return error_; }

 private:
  DIR* dir_;
  int error_;
};

}  // namespace kalendo

#endif  // KALENDO_CORE_FILES_DIRECTORY_STREAM_H_
