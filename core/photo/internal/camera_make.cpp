#include "core/photo/internal/camera_make.h"

#include <cstdint>
#include <cstring>

namespace kalendo::photo_internal {
namespace {

constexpr std::uint16_t kMakeTag = 0x010F;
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

}  // namespace

void HideCameraMake(unsigned char* tiff, std::size_t size) noexcept {
  if (size < kHeaderBytes) return;
  bool little_endian;
  if (std::memcmp(tiff, "II", 2) == 0) {
    little_endian = true;
  } else if (std::memcmp(tiff, "MM", 2) == 0) {
    little_endian = false;
  } else {
    return;
  }
  if (Number(tiff + 2, 2, little_endian) != 42) return;
  const std::uint32_t directory = Number(tiff + 4, 4, little_endian);
  if (directory < kHeaderBytes || directory > size - 2) return;
  const std::uint32_t entries = Number(tiff + directory, 2, little_endian);
  // [0, 65535] entries, each ending within the structure.
  for (std::uint32_t i = 0; i < entries; ++i) {
    const std::size_t entry = directory + 2 + std::size_t{i} * kEntryBytes;
    if (entry + kEntryBytes > size) return;
    if (Number(tiff + entry, 2, little_endian) == kMakeTag) {
      // Tag 0, which the first directory does not define: exiv2 reads an entry of no meaning.
      tiff[entry] = 0;
      tiff[entry + 1] = 0;
    }
  }
}

}  // namespace kalendo::photo_internal
