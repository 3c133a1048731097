// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/photo/internal/metadata_buffer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>

#include "core/photo/internal/camera_make.h"
#include "core/photo/internal/read_at.h"

namespace kalendo::photo_internal {
namespace {

// The least that a read takes after the file's start, so that the small header segments after a
// large one come in one.
constexpr std::size_t kLeastRead = 16 << 10;
// What is read of a file first: its format, and of a JPEG the segments before its Exif (a JFIF
// segment, the Exif segment's own header), which most photos hold in their first few hundred
// bytes; the Exif segment itself, often tens of kilobytes long, comes in one more read of just
// its length, so that no image data is copied.
constexpr std::size_t kFileStart = 4 << 10;
// Beyond any real PNG's count of chunks; bounds the walk of a file of empty ones.
constexpr int kMaxPngChunks = 1 << 16;
// The signature of an Exif segment's content, before its Exif block.
constexpr std::string_view kExifSignature("Exif\0\0", 6);

// The major brands of still images: HEIF and its sequences' still brand, AVIF, Canon's CR3.
constexpr std::array<std::string_view, 7> kImageBrands = {"heic", "heix", "heim", "heis",
                                                          "mif1", "avif", "crx "};
// The boxes an old QuickTime movie may begin with, before it had a file-type box.
constexpr std::array<std::string_view, 6> kQuickTimeFirstBoxes = {"moov", "mdat", "wide",
                                                                  "free", "skip", "pnot"};

template <std::size_t N>
bool OneOf(std::string_view word, const std::array<std::string_view, N>& words) noexcept {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// Reads the file into `out.bytes` from its present end to `wanted` (at most the file's size and
// kMaxMetadataBytes), and on to `least` bytes past the present end where the file has them;
// whether the bytes now reach `wanted`.
bool ReadUpTo(int fd, std::uint64_t file_size, std::uint64_t wanted, MetadataBuffer& out,
              std::size_t least = kLeastRead) {
  std::uint64_t end = std::min(wanted, file_size);
  if (end > kMaxMetadataBytes) {
    out.cut = true;
    end = kMaxMetadataBytes;
  }
  if (end > out.bytes.size()) {
    const std::size_t start = out.bytes.size();
    const std::uint64_t rounded = std::min<std::uint64_t>(
        {std::max<std::uint64_t>(end, start + least), file_size, kMaxMetadataBytes});
    out.bytes.resize(rounded);
    const std::int64_t got = ReadAt(fd, out.bytes.data() + start, rounded - start, start);
    if (got < 0) {
      out.error_number = errno;
      out.bytes.clear();
      return false;
    }
    out.bytes.resize(start + static_cast<std::size_t>(got));
  }
  return out.bytes.size() >= wanted;
}

const unsigned char* Bytes(const std::string& text, std::size_t at) noexcept {
  return reinterpret_cast<const unsigned char*>(text.data()) + at;
}

// Reads on to `end`, the end of the Exif block that starts at `exif`; where what is read of the
// block tells where its maker notes lie, and they run on into what is still to read, the rest of
// them is left unread (zeros in its place) and their entry made empty. Whether the bytes now
// reach `end`.
bool ReadExifBlock(int fd, std::uint64_t file_size, std::size_t exif, std::uint64_t end,
                   MetadataBuffer& out) {
  if (out.bytes.size() > exif && end <= kMaxMetadataBytes) {
    auto* block = reinterpret_cast<unsigned char*>(out.bytes.data()) + exif;
    const std::optional<MakerNotes> notes = FindMakerNotes(block, out.bytes.size() - exif);
    const std::uint64_t notes_end = notes ? exif + std::uint64_t{notes->start} + notes->size : 0;
    if (notes && notes_end > out.bytes.size() && notes_end <= end) {
      if (!ReadUpTo(fd, file_size, exif + notes->start, out, 0)) return false;
      EmptyMakerNotes(reinterpret_cast<unsigned char*>(out.bytes.data()) + exif, *notes);
      out.bytes.resize(notes_end);
    }
  }
  return ReadUpTo(fd, file_size, end, out, 0);
}

// Walks a JPEG's segments from after its start of image, reading on as needed, to the start of
// its image data (SOS) or its end (EOI), which exiv2 reads no further than; the bytes then end
// there. A segment that runs past the file ends the walk: exiv2 judges what there is. With
// `to_exif`, the walk ends instead at the first Exif segment, read to its end and no further.
void WalkJpeg(int fd, std::uint64_t file_size, MetadataBuffer& out, bool to_exif) {
  std::uint64_t position = 2;  // after SOI
  while (ReadUpTo(fd, file_size, position + 4, out)) {
    const unsigned char* marker = Bytes(out.bytes, position);
    if (marker[0] != 0xFF) return;
    if (marker[1] == 0xFF) {  // fill byte
      ++position;
      continue;
    }
    if (marker[1] == 0xDA || marker[1] == 0xD9) {
      out.bytes.resize(position + 2);
      return;
    }
    // Markers without a length: TEM and the restart markers.
    const bool standalone = marker[1] == 0x01 || (marker[1] >= 0xD0 && marker[1] <= 0xD7);
    const std::uint64_t length = standalone ? 0 : BigEndian(marker + 2, 2);
    if (to_exif && marker[1] == 0xE1 &&
        ReadUpTo(fd, file_size, position + 4 + kExifSignature.size(), out) &&
        std::string_view(out.bytes).substr(position + 4, kExifSignature.size()) == kExifSignature) {
      // exiv2 takes a segment too short for its signature as the end of the metadata.
      if (length < 2 + kExifSignature.size()) return;
      const std::size_t exif = position + 4 + kExifSignature.size();
      if (!ReadExifBlock(fd, file_size, exif, position + 2 + length, out)) return;
      out.exif_offset = exif;
      out.exif_size = length - 2 - kExifSignature.size();
      return;
    }
    position += 2 + length;
  }
}

// A PNG's signature and chunks, each image data chunk (IDAT) left out unread: exiv2 reads the
// chunks of text, Exif and XMP wherever they lie, and needs no pixels.
void ReadPngChunks(int fd, std::uint64_t file_size, MetadataBuffer& out) {
  if (!ReadUpTo(fd, file_size, 8, out)) return;
  std::string kept = out.bytes.substr(0, 8);
  std::uint64_t position = 8;
  for (int count = 0; position + 12 <= file_size; ++count) {
    if (count == kMaxPngChunks) {
      out.cut = true;
      break;
    }
    unsigned char header[8];
    if (ReadAt(fd, header, sizeof header, position) != sizeof header) {
      out.error_number = errno;
      break;
    }
    const std::uint64_t length = BigEndian(header, 4);
    const std::uint64_t end = position + 12 + length;  // length, type, data and CRC
    if (std::string_view(reinterpret_cast<const char*>(header + 4), 4) != "IDAT") {
      if (kept.size() + 12 + length > kMaxMetadataBytes) {
        out.cut = true;
        break;
      }
      const std::size_t start = kept.size();
      kept.resize(start + 12 + length);
      const std::int64_t got = ReadAt(fd, kept.data() + start, 12 + length, position);
      if (got < 0) {
        out.error_number = errno;
        break;
      }
      kept.resize(start + static_cast<std::size_t>(got));
      if (std::string_view(reinterpret_cast<const char*>(header + 4), 4) == "IEND") break;
    }
    position = end;
  }
  out.bytes = out.error_number != 0 ? std::string() : std::move(kept);
}

}  // namespace

FileFormat FormatOf(std::string_view head) noexcept {
  if (head.size() >= 3 && head.substr(0, 3) == "\xFF\xD8\xFF") return FileFormat::kJpeg;
  if (head.size() >= 8 && head.substr(0, 8) == "\x89PNG\r\n\x1A\n") return FileFormat::kPng;
  if (head.size() >= 12 && head.substr(4, 4) == "ftyp") {
    return OneOf(head.substr(8, 4), kImageBrands) ? FileFormat::kOther : FileFormat::kVideo;
  }
  if (head.size() >= 8 && OneOf(head.substr(4, 4), kQuickTimeFirstBoxes)) {
    return FileFormat::kVideo;
  }
  return FileFormat::kOther;
}

MetadataBuffer ReadFileStart(int fd, std::uint64_t file_size) {
  MetadataBuffer out;
  ReadUpTo(fd, file_size, kFileStart, out, 0);
  return out;
}

void ReadJpegExif(int fd, std::uint64_t file_size, MetadataBuffer& out) {
  WalkJpeg(fd, file_size, out, /*to_exif=*/true);
}

void ReadMetadataBuffer(int fd, std::uint64_t file_size, FileFormat format, Extent extent,
                        MetadataBuffer& out) {
  out.cut = false;
  switch (format) {
    case FileFormat::kJpeg:
      WalkJpeg(fd, file_size, out, /*to_exif=*/false);
      break;
    case FileFormat::kPng:
      ReadPngChunks(fd, file_size, out);
      break;
    case FileFormat::kVideo:
    case FileFormat::kOther:
      if (extent == Extent::kPrefix && file_size > kPrefixBytes) {
        ReadUpTo(fd, file_size, kPrefixBytes, out);
        out.cut = true;
      } else {
        ReadUpTo(fd, file_size, file_size, out);
      }
      break;
  }
}

}  // namespace kalendo::photo_internal
