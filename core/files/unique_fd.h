// SPDX-License-Identifier: GPL-3.0-or-later
// A file descriptor with one owner, closed when the owner goes: the one way the files and history
// libraries hold a descriptor. A close's own error is not reported; where the data's durability
// matters, the caller syncs before it lets go.

#ifndef KALENDO_CORE_FILES_UNIQUE_FD_H_
#define KALENDO_CORE_FILES_UNIQUE_FD_H_

#include <unistd.h>

#include <utility>

namespace kalendo {

class UniqueFd {
 public:
  UniqueFd() noexcept = default;
  // Takes `fd`, which may be -1 (as a failed open returns) for none.
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  // The descriptor, -1 for none; still owned.
  int Get() const noexcept { return fd_; }
  bool IsOpen() const noexcept { return fd_ >= 0; }
  // The descriptor, no longer owned.
  int Release() noexcept { return std::exchange(fd_, -1); }
  // Closes the descriptor held and takes `fd`.
  void Reset(int fd = -1) noexcept {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

}  // namespace kalendo

#endif  // KALENDO_CORE_FILES_UNIQUE_FD_H_
