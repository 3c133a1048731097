// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/photo/internal/camera_make.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

namespace kalendo::photo_internal {
namespace {

constexpr std::uint16_t kMakeTag = 0x010F;
constexpr std::uint16_t kModelTag = 0x0110;
constexpr std::uint16_t kBodySerialTag = 0xA431;
constexpr std::uint16_t kAsciiType = 2;
constexpr std::uint16_t kExifDirectoryTag = 0x8769;
constexpr std::uint16_t kMakerNoteTag = 0x927C;
constexpr std::uint16_t kLongType = 4;
constexpr std::uint16_t kUndefinedType = 7;
constexpr std::size_t kHeaderBytes = 8;  // byte order, 42 and the first directory's offset
constexpr std::size_t kEntryBytes = 12;  // tag, type, count and the value or its offset

// The number of `width` bytes (2 or 4) at `data` in the structure's byte order.
std::uint32_t Number(const unsigned char* data, int width, bool little_endian) noexcept {
  std::uint32_t value = 0;
  for (int i = 0; i < width; ++i) {
    value = value << 8 | data[little_endian ? width - 1 - i : i];
  }
  return value;
}

// The byte order of the TIFF structure `tiff`, `size` bytes long, and its first directory's
// offset, which lies within it; nothing for a structure that is not one.
struct Header {
  bool little_endian = true;
  std::uint32_t first_directory = 0;
};
std::optional<Header> HeaderOf(const unsigned char* tiff, std::size_t size) noexcept {
  if (size < kHeaderBytes) return std::nullopt;
  Header header;
  if (std::memcmp(tiff, "II", 2) == 0) {
    header.little_endian = true;
  } else if (std::memcmp(tiff, "MM", 2) == 0) {
    header.little_endian = false;
  } else {
    return std::nullopt;
  }
  if (Number(tiff + 2, 2, header.little_endian) != 42) return std::nullopt;
  header.first_directory = Number(tiff + 4, 4, header.little_endian);
  if (header.first_directory < kHeaderBytes || header.first_directory > size - 2) {
    return std::nullopt;
  }
  return header;
}

// Calls `visit(entry)` with the offset of each entry of the directory at `directory` (which lies
// within `size`) that ends within `size`, in order, until it gives true.
template <typename Visit>
void ForEachEntry(const unsigned char* tiff, std::size_t size, std::uint32_t directory,
                  bool little_endian, Visit visit) noexcept {
  const std::uint32_t entries = Number(tiff + directory, 2, little_endian);
  // [0, 65535] entries, each ending within the structure.
  for (std::uint32_t i = 0; i < entries; ++i) {
    const std::size_t entry = directory + 2 + std::size_t{i} * kEntryBytes;
    if (entry + kEntryBytes > size || visit(entry)) return;
  }
}

// The offset of the first entry of tag `tag` in the directory at `directory`, as ForEachEntry
// finds them; 0 for none.
std::size_t EntryOf(const unsigned char* tiff, std::size_t size, std::uint32_t directory,
                    std::uint16_t tag, bool little_endian) noexcept {
  std::size_t found = 0;
  ForEachEntry(tiff, size, directory, little_endian, [&](std::size_t entry) {
    if (Number(tiff + entry, 2, little_endian) != tag) return false;
    found = entry;
    return true;
  });
  return found;
}

// The offset of the Exif directory that the first directory's pointer names, which lies within
// `size`; nothing where there is no such pointer.
std::optional<std::uint32_t> ExifDirectoryOf(const unsigned char* tiff, std::size_t size,
                                             const Header& header) noexcept {
  const bool little = header.little_endian;
  const std::size_t pointer =
      EntryOf(tiff, size, header.first_directory, kExifDirectoryTag, little);
  if (pointer == 0 || Number(tiff + pointer + 2, 2, little) != kLongType ||
      Number(tiff + pointer + 4, 4, little) != 1) {
    return std::nullopt;
  }
  const std::uint32_t exif = Number(tiff + pointer + 8, 4, little);
  if (exif < kHeaderBytes || exif > size - 2) return std::nullopt;
  return exif;
}

// The text of the first ASCII entry of tag `tag` in the directory at `directory` (0 for none),
// as its count of bytes gives it: within the entry itself for four bytes or fewer, else at the
// offset it names; empty where there is none or its bytes run past `size`.
std::string_view TextOf(const unsigned char* tiff, std::size_t size, std::uint32_t directory,
                        std::uint16_t tag, bool little_endian) noexcept {
  if (directory == 0) return {};
  const std::size_t entry = EntryOf(tiff, size, directory, tag, little_endian);
  if (entry == 0 || Number(tiff + entry + 2, 2, little_endian) != kAsciiType) return {};
  const std::uint32_t count = Number(tiff + entry + 4, 4, little_endian);
  const std::size_t start = count <= 4 ? entry + 8 : Number(tiff + entry + 8, 4, little_endian);
  // Both within the structure, each compared apart so that no sum of them can wrap.
  if (start > size || count > size - start) return {};
  return {reinterpret_cast<const char*>(tiff) + start, count};
}

// Writes `value` as the number of `width` bytes (2 or 4) at `data` in the structure's byte order.
void SetNumber(unsigned char* data, int width, std::uint32_t value, bool little_endian) noexcept {
  for (int i = 0; i < width; ++i) {
    data[little_endian ? i : width - 1 - i] = static_cast<unsigned char>(value >> (8 * i));
  }
}

// The end of the directory at `directory` (which lies within `size`), its pointer to the next
// one included, as its count of entries gives it; it may lie past `size`.
std::uint64_t EndOf(const unsigned char* tiff, std::uint32_t directory,
                    bool little_endian) noexcept {
  return std::uint64_t{directory} + 2 +
         std::uint64_t{Number(tiff + directory, 2, little_endian)} * kEntryBytes + 4;
}

// Whether the directories at `a` and `b` share any byte.
bool SharesBytes(const unsigned char* tiff, std::uint32_t a, std::uint32_t b,
                 bool little_endian) noexcept {
  return a < EndOf(tiff, b, little_endian) && b < EndOf(tiff, a, little_endian);
}

// Moves the entries of the directory at `directory` (which lies within `size`) whose tag `keep`
// accepts, of those ForEachEntry visits, to the directory's start in their order, and makes the
// directory hold them alone with no directory after it.
template <typename Keep>
void KeepEntries(unsigned char* tiff, std::size_t size, std::uint32_t directory, bool little_endian,
                 Keep keep) noexcept {
  std::uint32_t kept = 0;  // [0, 65535], never more than the entries visited so far
  ForEachEntry(tiff, size, directory, little_endian, [&](std::size_t entry) {
    if (keep(static_cast<std::uint16_t>(Number(tiff + entry, 2, little_endian)))) {
      std::memmove(tiff + directory + 2 + std::size_t{kept} * kEntryBytes, tiff + entry,
                   kEntryBytes);
      ++kept;
    }
    return false;
  });
  SetNumber(tiff + directory, 2, kept, little_endian);
  const std::size_t next = directory + 2 + std::size_t{kept} * kEntryBytes;
  if (next + 4 <= size) std::memset(tiff + next, 0, 4);
}

}  // namespace

std::optional<CameraIdentity> ReadCameraIdentity(const unsigned char* tiff, std::size_t size) {
  const std::optional<Header> header = HeaderOf(tiff, size);
  if (!header) return std::nullopt;
  const bool little = header->little_endian;
  const std::uint32_t first = header->first_directory;
  return CameraIdentityOf(
      TextOf(tiff, size, first, kMakeTag, little), TextOf(tiff, size, first, kModelTag, little),
      TextOf(tiff, size, ExifDirectoryOf(tiff, size, *header).value_or(0), kBodySerialTag, little));
}

void KeepOnlyExifEntries(unsigned char* tiff, std::size_t size,
                         std::span<const std::uint16_t> exif_tags) noexcept {
  const std::optional<Header> header = HeaderOf(tiff, size);
  if (!header) return;
  const bool little = header->little_endian;
  const std::uint32_t first = header->first_directory;
  // Found before the first directory is cut down, which keeps the pointer itself.
  const std::optional<std::uint32_t> exif = ExifDirectoryOf(tiff, size, *header);
  if (exif && !SharesBytes(tiff, first, *exif, little)) {
    KeepEntries(tiff, size, *exif, little, [&](std::uint16_t tag) {
      return std::find(exif_tags.begin(), exif_tags.end(), tag) != exif_tags.end();
    });
  }
  KeepEntries(tiff, size, first, little,
              [](std::uint16_t tag) { return tag == kExifDirectoryTag; });
}

std::optional<MakerNotes> FindMakerNotes(const unsigned char* tiff, std::size_t size) noexcept {
  const std::optional<Header> header = HeaderOf(tiff, size);
  if (!header) return std::nullopt;
  const bool little = header->little_endian;
  const std::optional<std::uint32_t> exif = ExifDirectoryOf(tiff, size, *header);
  if (!exif) return std::nullopt;
  const std::size_t entry = EntryOf(tiff, size, *exif, kMakerNoteTag, little);
  // Of more than four bytes, so that the entry gives their offset and not the bytes themselves.
  if (entry == 0 || Number(tiff + entry + 2, 2, little) != kUndefinedType ||
      Number(tiff + entry + 4, 4, little) <= 4) {
    return std::nullopt;
  }
  return MakerNotes{entry, Number(tiff + entry + 8, 4, little),
                    Number(tiff + entry + 4, 4, little)};
}

void EmptyMakerNotes(unsigned char* tiff, const MakerNotes& notes) noexcept {
  std::memset(tiff + notes.entry + 4, 0, 4);
}

}  // namespace kalendo::photo_internal
