// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/directory_stream.h"

#include <fcntl.h>

#include <cerrno>
#include <new>
#include <type_traits>
#include <utility>

namespace kalendo {
namespace {

// As large as the C library's own batch: one read holds a directory of some hundred entries.
constexpr std::size_t kBatchBytes = 32 * 1024;

// The system's batch holds dirent64 records, which are the C library's dirent on a system whose
// offsets and inode numbers are 64 bits wide.
static_assert(sizeof(dirent) == sizeof(dirent64) && sizeof(ino_t) == 8 && sizeof(off_t) == 8,
              "dirent must be dirent64");

}  // namespace

DirectoryStream::DirectoryStream(const char* path) noexcept
    : DirectoryStream(UniqueFd(open(path, O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC))) {}

DirectoryStream::DirectoryStream(UniqueFd fd) noexcept
    : fd_(std::move(fd)), error_(fd_.IsOpen() ? 0 : errno) {}

DirectoryStream::DirectoryStream(Borrowed directory) noexcept
    : DirectoryStream(UniqueFd(directory.fd)) {
  borrowed_ = true;
}

DirectoryStream::~DirectoryStream() {
  if (borrowed_) fd_.Release();
}

const dirent* DirectoryStream::Next() noexcept {
  if (!fd_.IsOpen() || ended_) return nullptr;
  if (next_ >= used_) {
    if (buffer_ == nullptr) {
      buffer_.reset(new (std::nothrow) char[kBatchBytes]);
      if (buffer_ == nullptr) {
        error_ = ENOMEM;
        ended_ = true;
        return nullptr;
      }
    }
    const ssize_t read = getdents64(fd_.Get(), buffer_.get(), kBatchBytes);
    if (read <= 0) {
      if (read < 0) error_ = errno;
      ended_ = true;
      return nullptr;
    }
    used_ = static_cast<std::size_t>(read);
    next_ = 0;
  }
  const auto* entry = reinterpret_cast<const dirent*>(buffer_.get() + next_);
  next_ += entry->d_reclen;
  return entry;
}

}  // namespace kalendo
