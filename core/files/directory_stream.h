// SPDX-License-Identifier: GPL-3.0-or-later
// A directory open for one pass over its entries, closed with the object.
//
// A directory that cannot be opened gives no entries; `Error` tells why a pass ended early, so a
// caller can tell an empty directory from one it could not read to the end. The entries are read
// in large batches straight from the system (getdents64), so that a walk over many small
// directories pays for no more than the reads themselves.

#ifndef KALENDO_CORE_FILES_DIRECTORY_STREAM_H_
#define KALENDO_CORE_FILES_DIRECTORY_STREAM_H_

#include <dirent.h>

#include <cstddef>
#include <memory>

#include "core/files/unique_fd.h"

namespace kalendo {

class DirectoryStream {
 public:
  explicit DirectoryStream(const char* path) noexcept;
  // The directory open as `fd`, which is taken; one that is no directory gives its error at the
  // first read.
  explicit DirectoryStream(UniqueFd fd) noexcept;
  // The directory open as `fd`, which stays its owner's and open after the pass, read from where
  // its offset is (a walk reads the directories its chain holds, with no descriptor of its own).
  struct Borrowed {
    int fd;
  };
  explicit DirectoryStream(Borrowed directory) noexcept;
  ~DirectoryStream();
  DirectoryStream(const DirectoryStream&) = delete;
  DirectoryStream& operator=(const DirectoryStream&) = delete;

  bool IsOpen() const noexcept { return fd_.IsOpen(); }
  // The descriptor that names are looked up relative to; only while open.
  int Fd() const noexcept { return fd_.Get(); }
  // The next entry, or null at the end and when opening or reading failed.
  const dirent* Next() noexcept;
  // The system's error number when the directory could not be opened or a read failed, so that
  // the entries seen are not all there are; 0 otherwise.
  int Error() const noexcept { return error_; }

 private:
  UniqueFd fd_;
  bool borrowed_ = false;
  int error_ = 0;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;  // the bytes of the last batch
  std::size_t next_ = 0;  // where its next entry starts
  bool ended_ = false;
};

}  // namespace kalendo

#endif  // KALENDO_CORE_FILES_DIRECTORY_STREAM_H_
