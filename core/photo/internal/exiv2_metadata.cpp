#include "core/photo/internal/exiv2_metadata.h"

#include <climits>
#include <exception>
#include <exiv2/exiv2.hpp>
#include <new>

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

template <typename Data, typename Key>
std::optional<std::string> Text(const Data& data, const char* key) {
  const auto it = data.findKey(Key(key));
  if (it == data.end()) return std::nullopt;
  return it->toString();
}

std::optional<std::string> ExifText(const Exiv2::ExifData& exif, const char* key) {
  return Text<Exiv2::ExifData, Exiv2::ExifKey>(exif, key);
}

std::optional<std::string> XmpText(const Exiv2::XmpData& xmp, const char* key) {
  return Text<Exiv2::XmpData, Exiv2::XmpKey>(xmp, key);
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
  try {
    const auto image = Exiv2::ImageFactory::open(data, length);
    image->readMetadata();
    const Exiv2::ExifData& exif = image->exifData();
    dates.original = ExifText(exif, "Exif.Photo.DateTimeOriginal");
    dates.original_subsec = ExifText(exif, "Exif.Photo.SubSecTimeOriginal");
    dates.original_offset = ExifText(exif, "Exif.Photo.OffsetTimeOriginal");
    dates.digitized = ExifText(exif, "Exif.Photo.DateTimeDigitized");
    dates.digitized_subsec = ExifText(exif, "Exif.Photo.SubSecTimeDigitized");
    dates.digitized_offset = ExifText(exif, "Exif.Photo.OffsetTimeDigitized");
    const Exiv2::XmpData& xmp = image->xmpData();
    dates.xmp_original = XmpText(xmp, "Xmp.exif.DateTimeOriginal");
    dates.xmp_create = XmpText(xmp, "Xmp.xmp.CreateDate");
    return MetadataStatus::kRead;
  } catch (const std::bad_alloc&) {
    // A size field that asks for more than there is: the file is corrupt, not the machine full.
    return MetadataStatus::kCorrupt;
  } catch (const std::exception&) {
    // Exiv2::AnyError and the standard errors its readers let out on malformed data end here.
    return MetadataStatus::kCorrupt;
  }
}

}  // namespace kalendo::photo_internal
