// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/photo/internal/exiv2_metadata.h"

#include <array>
#include <climits>
#include <cstdint>
#include <exception>
#include <exiv2/exiv2.hpp>
#include <iterator>
#include <limits>
#include <new>
#include <span>
#include <utility>

#include "core/photo/internal/camera_make.h"

namespace kalendo::photo_internal {
namespace {

// Set up once, before the first file: exiv2 reads HEIF, AVIF and CR3 only with its BMFF support
// switched on (without it a HEIC opens as a QuickTime video), and prints warnings unless muted.
// The XMP toolkit's set-up is not thread-safe, so it is done here too, not by the first parse.
void SetUpOnce() {
  static const bool set_up = [] {
    Exiv2::enableBMFF(true);
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::XmpParser::initialize();
    return true;
  }();
  (void)set_up;
}

// The Exif tags of the dates and the camera, each found by its directory and number in one pass
// over what exiv2 read (a search by key builds and compares a key's text for every tag of the
// photo).
struct ExifTag {
  const char* key;
  std::optional<std::string> MetadataDates::*text;
};
constexpr ExifTag kExifTags[] = {
    {"Exif.Photo.DateTimeOriginal", &MetadataDates::original},
    {"Exif.Photo.SubSecTimeOriginal", &MetadataDates::original_subsec},
    {"Exif.Photo.OffsetTimeOriginal", &MetadataDates::original_offset},
    {"Exif.Photo.DateTimeDigitized", &MetadataDates::digitized},
    {"Exif.Photo.SubSecTimeDigitized", &MetadataDates::digitized_subsec},
    {"Exif.Photo.OffsetTimeDigitized", &MetadataDates::digitized_offset},
    {"Exif.Image.Make", &MetadataDates::make},
    {"Exif.Image.Model", &MetadataDates::model},
    {"Exif.Photo.BodySerialNumber", &MetadataDates::body_serial},
};

struct TagNumber {
  int directory = 0;
  std::uint16_t tag = 0;
};

// The numbers of kExifTags, in its order.
const std::array<TagNumber, std::size(kExifTags)>& TagNumbers() {
  static const auto numbers = [] {
    std::array<TagNumber, std::size(kExifTags)> resolved;
    for (std::size_t i = 0; i < resolved.size(); ++i) {
      const Exiv2::ExifKey key(kExifTags[i].key);
      resolved[i] = {key.ifdId(), key.tag()};
    }
    return resolved;
  }();
  return numbers;
}

// The tags of kExifTags that the Exif directory holds (the make and the model are the first
// directory's).
std::span<const std::uint16_t> ExifDirectoryTags() {
  static const auto tags = [] {
    // exiv2 names its directories in a header it does not install: known here by a tag of it.
    const int exif_directory = Exiv2::ExifKey("Exif.Photo.ExifVersion").ifdId();
    std::array<std::uint16_t, std::size(kExifTags)> found{};
    std::size_t count = 0;
    for (const TagNumber& number : TagNumbers()) {
      if (number.directory == exif_directory) found[count++] = number.tag;
    }
    return std::pair(found, count);
  }();
  return std::span(tags.first).first(tags.second);
}

void ReadExifTags(const Exiv2::ExifData& exif, MetadataDates& dates) {
  const auto& numbers = TagNumbers();
  for (const Exiv2::Exifdatum& datum : exif) {
    // Each a call through the datum's key: asked once a datum, not once a tag of the table.
    const std::uint16_t tag = datum.tag();
    const int directory = datum.ifdId();
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      std::optional<std::string>& text = dates.*kExifTags[i].text;
      // Of two tags of one key the first counts, as a search finds it.
      if (tag == numbers[i].tag && directory == numbers[i].directory && !text) {
        text = datum.toString();
      }
    }
  }
}

std::optional<std::string> XmpText(const Exiv2::XmpData& xmp, const char* key) {
  const auto it = xmp.findKey(Exiv2::XmpKey(key));
  if (it == xmp.end()) return std::nullopt;
  return it->toString();
}

// Runs `read`, turning what exiv2 raises on malformed data into kCorrupt.
template <typename Read>
MetadataStatus Guarded(Read read) {
  try {
    read();
    return MetadataStatus::kRead;
  } catch (const std::bad_alloc&) {
    // A size field that asks for more than there is: the file is corrupt, not the machine full.
    return MetadataStatus::kCorrupt;
  } catch (const std::exception&) {
    // Exiv2::AnyError and the standard errors its readers let out on malformed data end here.
    return MetadataStatus::kCorrupt;
  }
}

}  // namespace

MetadataStatus ReadMetadataDates(const unsigned char* data, std::size_t size,
                                 MetadataDates& dates) {
  SetUpOnce();
  if (size == 0 || size > static_cast<std::size_t>(LONG_MAX)) return MetadataStatus::kUnknownFormat;
  const long length = static_cast<long>(size);
  try {
    // Telling the format apart reads a few bytes, which may fall short of what a format needs.
    if (Exiv2::ImageFactory::getType(data, length) == Exiv2::ImageType::none) {
      return MetadataStatus::kUnknownFormat;
    }
  } catch (const std::exception&) {
    return MetadataStatus::kUnknownFormat;
  }
  return Guarded([&] {
    const auto image = Exiv2::ImageFactory::open(data, length);
    image->readMetadata();
    ReadExifTags(image->exifData(), dates);
    const Exiv2::XmpData& xmp = image->xmpData();
    if (xmp.empty()) return;
    dates.xmp_original = XmpText(xmp, "Xmp.exif.DateTimeOriginal");
    dates.xmp_create = XmpText(xmp, "Xmp.xmp.CreateDate");
  });
}

MetadataStatus ReadExifDates(unsigned char* data, std::size_t size, MetadataDates& dates) {
  SetUpOnce();
  // A JPEG segment holds less than 64 KiB.
  if (size > std::numeric_limits<std::uint32_t>::max()) return MetadataStatus::kCorrupt;
  KeepOnlyExifEntries(data, size, ExifDirectoryTags());
  return Guarded([&] {
    Exiv2::ExifData exif;
    if (Exiv2::ExifParser::decode(exif, data, static_cast<std::uint32_t>(size)) ==
        Exiv2::invalidByteOrder) {
      return;
    }
    ReadExifTags(exif, dates);
  });
}

}  // namespace kalendo::photo_internal
