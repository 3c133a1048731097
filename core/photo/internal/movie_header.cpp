// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/photo/internal/movie_header.h"

#include <cerrno>
#include <cstring>

#include "core/photo/internal/read_at.h"

namespace kalendo::photo_internal {
namespace {

// Beyond any real movie's count of boxes at one level; bounds the walk of a file of tiny boxes.
constexpr int kMaxBoxesPerLevel = 4096;

struct Box {
  std::uint64_t content = 0;  // where its content starts
  std::uint64_t end = 0;      // where the box ends
  char type[4] = {};
};

enum class Step { kBox, kEnd, kCorrupt, kError };

// The box at `position` of a level that ends at `limit`.
Step ReadBox(int fd, std::uint64_t position, std::uint64_t limit, Box& box) noexcept {
  if (limit - position < 8) return limit == position ? Step::kEnd : Step::kCorrupt;
  unsigned char header[16];
  const std::int64_t got = ReadAt(fd, header, limit - position < 16 ? 8 : 16, position);
  if (got < 0) return Step::kError;
  if (got < 8) return Step::kCorrupt;  // the file is shorter than its size said
  std::memcpy(box.type, header + 4, 4);
  std::uint64_t size = BigEndian(header, 4);
  std::uint64_t header_size = 8;
  if (size == 1) {
    if (got < 16) return Step::kCorrupt;
    size = BigEndian(header + 8, 8);
    header_size = 16;
  } else if (size == 0) {
    size = limit - position;  // the box runs to the end of its level
  }
  if (size < header_size || size > limit - position) return Step::kCorrupt;
  box.content = position + header_size;
  box.end = position + size;
  return Step::kBox;
}

// The first box of type `type` in [begin, limit); kEnd when there is none.
Step FindBox(int fd, std::uint64_t begin, std::uint64_t limit, const char* type,
             Box& box) noexcept {
  std::uint64_t position = begin;
  for (int count = 0; count < kMaxBoxesPerLevel; ++count) {
    const Step step = ReadBox(fd, position, limit, box);
    if (step != Step::kBox) return step;
    if (std::memcmp(box.type, type, 4) == 0) return Step::kBox;
    position = box.end;
  }
  return Step::kCorrupt;
}

MovieHeader Failed(Step step) noexcept {
  MovieHeader header;
  if (step == Step::kError) {
    header.status = MovieHeaderStatus::kError;
    header.error_number = errno;
  } else {
    header.status = step == Step::kEnd ? MovieHeaderStatus::kNone : MovieHeaderStatus::kCorrupt;
  }
  return header;
}

}  // namespace

MovieHeader ReadMovieHeader(int fd, std::uint64_t file_size) noexcept {
  Box movie;
  Step step = FindBox(fd, 0, file_size, "moov", movie);
  if (step != Step::kBox) return Failed(step);
  Box header_box;
  step = FindBox(fd, movie.content, movie.end, "mvhd", header_box);
  if (step != Step::kBox) return Failed(step);
  // A full box: version (1 byte) and flags (3), then the creation time in 4 bytes (version 0)
  // or 8 (version 1).
  unsigned char fields[12];
  const std::uint64_t length = header_box.end - header_box.content;
  const std::int64_t got =
      ReadAt(fd, fields, length < sizeof fields ? length : sizeof fields, header_box.content);
  if (got < 0) return Failed(Step::kError);
  const int width = got > 0 && fields[0] == 1 ? 8 : 4;
  if (got < 4 + width || fields[0] > 1) return Failed(Step::kCorrupt);
  MovieHeader header;
  header.creation = BigEndian(fields + 4, width);
  header.status = header.creation == 0 ? MovieHeaderStatus::kNone : MovieHeaderStatus::kFound;
  return header;
}

}  // namespace kalendo::photo_internal
