// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/history/internal/step_locks.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "core/time/ascii.h"

namespace kalendo::step_locks {
namespace {

// The byte that undo and redo lock; a step in flight locks a byte past it.
constexpr off_t kRevisitByte = 0;

// The byte of step `id`: past kRevisitByte, the id's 62 low bits, so that two steps lock the same
// byte only by a chance of one in 2^62.
off_t ByteOf(std::string_view id) noexcept {
  std::uint64_t value = 0;
  for (const char c : id) {
    value = value * 16 + static_cast<std::uint64_t>(std::max(0, HexDigitValue(c)));
  }
  return static_cast<off_t>(value & ((std::uint64_t{1} << 62) - 1)) + 1;
}

// Takes (F_OFD_SETLKW, waiting for it) or tests (F_OFD_GETLK) the lock of `byte`: 0 or, for a
// test, 1 when it is held; -1 with errno set.
int LockByte(int fd, off_t byte, int command) noexcept {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  int result;
  do {
    result = fcntl(fd, command, &lock);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return -1;
  return command == F_OFD_GETLK ? lock.l_type != F_UNLCK : 0;
}

}  // namespace

bool LockStep(int fd, std::string_view id) noexcept {
  return LockByte(fd, ByteOf(id), F_OFD_SETLKW) == 0;
}

bool LockRevisits(int fd) noexcept { return LockByte(fd, kRevisitByte, F_OFD_SETLKW) == 0; }

bool StepLocked(int fd, std::string_view id) noexcept {
  return LockByte(fd, ByteOf(id), F_OFD_GETLK) == 1;
}

}  // namespace kalendo::step_locks
