// SPDX-License-Identifier: GPL-3.0-or-later
// The bytes of a file that its metadata needs, read through its descriptor into one bounded
// buffer for exiv2: of a JPEG its segments up to the image data, or first only as far as its
// Exif segment; of a PNG every chunk but the image data; of any other photo its first
// kPrefixBytes, where the metadata of most lies, or the file itself, up to kMaxMetadataBytes.
// Videos are told apart here, by their first box, so that their movie header is read instead
// (movie_header.h). Each step reads on from what the buffer already holds, never again.

#ifndef KALENDO_CORE_PHOTO_INTERNAL_METADATA_BUFFER_H_
#define KALENDO_CORE_PHOTO_INTERNAL_METADATA_BUFFER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kalendo::photo_internal {

// The most that is read of one file for its metadata.
inline constexpr std::size_t kMaxMetadataBytes = std::size_t{64} << 20;
// The start of a file of another format that is read first (see FileFormat::kOther).
inline constexpr std::size_t kPrefixBytes = std::size_t{1} << 20;

enum class FileFormat {
  kJpeg,
  kPng,
  kVideo,  // an MP4 or QuickTime movie, a HEIF image sequence included: read from its header
  kOther,  // TIFF and the raws built on it, WebP, HEIF, AVIF, CR3 and whatever exiv2 reads
};

// The format of a file that begins with `head` (its first 32 bytes or more, fewer in a short
// file). A file of the box format (ISO base media) is a video unless its brand names a still
// image.
FileFormat FormatOf(std::string_view head) noexcept;

struct MetadataBuffer {
  std::string bytes;     // the file from its start
  bool cut = false;      // the metadata goes on beyond kMaxMetadataBytes
  int error_number = 0;  // a read failed: the system's error number; the bytes are then empty
  // Where in `bytes` ReadJpegExif found the Exif block (the TIFF structure) of a JPEG's first
  // Exif segment; empty where it found none.
  std::size_t exif_offset = 0;
  std::size_t exif_size = 0;
};

// The start of the file open as `fd`, `file_size` bytes long: enough to tell its format, and of
// most JPEGs the start of the segments before the Exif block.
MetadataBuffer ReadFileStart(int fd, std::uint64_t file_size);

// Reads a JPEG on from what `out` holds of it, through its first Exif segment and no further,
// and says where the segment's Exif block lies; finds none where a segment before it is not one
// (its image data, a length that runs past the file) or the Exif segment is too short for one.
void ReadJpegExif(int fd, std::uint64_t file_size, MetadataBuffer& out);

// How much of a file of FileFormat::kOther is read.
enum class Extent { kPrefix, kWhole };

// Reads the file open as `fd`, `file_size` bytes long, of format `format` (not kVideo), on from
// what `out` holds of its start, as far as its metadata needs. For kPrefix, `cut` says only
// that there is more of the file.
void ReadMetadataBuffer(int fd, std::uint64_t file_size, FileFormat format, Extent extent,
                        MetadataBuffer& out);

}  // namespace kalendo::photo_internal

#endif  // KALENDO_CORE_PHOTO_INTERNAL_METADATA_BUFFER_H_
