// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a part of a file at an offset through its descriptor, the one way the photo library
// reads a file: never by name, never moving the descriptor's own offset.

#ifndef KALENDO_CORE_PHOTO_INTERNAL_READ_AT_H_
#define KALENDO_CORE_PHOTO_INTERNAL_READ_AT_H_

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace kalendo::photo_internal {

// Reads up to `size` bytes at `offset` into `data`; the count read, short only at the end of
// the file, or -1 with errno set.
inline std::int64_t ReadAt(int fd, void* data, std::size_t size, std::uint64_t offset) noexcept {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got =
        pread(fd, static_cast<char*>(data) + done, size - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<std::int64_t>(done);
}

// The big-endian number of `width` bytes at `data`.
inline std::uint64_t BigEndian(const unsigned char* data, int width) noexcept {
  std::uint64_t value = 0;
  for (int i = 0; i < width; ++i) value = value << 8 | data[i];
  return value;
}

}  // namespace kalendo::photo_internal

#endif  // KALENDO_CORE_PHOTO_INTERNAL_READ_AT_H_
