// SPDX-License-Identifier: GPL-3.0-or-later
// The creation time of an MP4 or QuickTime movie, read from its movie header box ('mvhd' inside
// 'moov') by walking the file's boxes with small reads, the media data skipped unread: a movie's
// header may come after gigabytes of media. Both versions of the box are read: version 0 holds
// the time in 32 bits, version 1 in 64.

#ifndef KALENDO_CORE_PHOTO_INTERNAL_MOVIE_HEADER_H_
#define KALENDO_CORE_PHOTO_INTERNAL_MOVIE_HEADER_H_

#include <cstdint>

namespace kalendo::photo_internal {

enum class MovieHeaderStatus {
  kFound,    // creation holds the header's creation time, which is not 0
  kNone,     // no movie header, or one whose creation time is 0 (unknown)
  kCorrupt,  // a box that runs past its parent or the file, or too many boxes to walk
  kError,    // a read failed; error_number says why
};

struct MovieHeader {
  MovieHeaderStatus status = MovieHeaderStatus::kNone;
  std::uint64_t creation = 0;  // seconds since 1904-01-01 00:00:00
  int error_number = 0;
};

// The movie header of the file open as `fd`, `file_size` bytes long.
MovieHeader ReadMovieHeader(int fd, std::uint64_t file_size) noexcept;

}  // namespace kalendo::photo_internal

#endif  // KALENDO_CORE_PHOTO_INTERNAL_MOVIE_HEADER_H_
