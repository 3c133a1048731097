// SPDX-License-Identifier: GPL-3.0-or-later
// The date tags of a photo's metadata, as exiv2 reads them from a buffer: the one unit that
// knows exiv2. Its types and its exceptions stay inside; exiv2's warnings are silenced, since
// a file without a capture time is reported by the caller in words of its own.

#ifndef KALENDO_CORE_PHOTO_INTERNAL_EXIV2_METADATA_H_
#define KALENDO_CORE_PHOTO_INTERNAL_EXIV2_METADATA_H_

#include <cstddef>
#include <optional>
#include <string>

namespace kalendo::photo_internal {

// The texts of the tags a capture time is read from, and of those that name the camera, each as
// exiv2 gives it where present. The camera's are of use only where exiv2 saw the make (not in a
// JPEG, whose make camera_make.h hides and reads itself).
struct MetadataDates {
  std::optional<std::string> original, original_subsec, original_offset;
  std::optional<std::string> digitized, digitized_subsec, digitized_offset;
  std::optional<std::string> xmp_original, xmp_create;
  std::optional<std::string> make, model, body_serial;
};

enum class MetadataStatus {
  kRead,           // the dates were read, if there are any
  kUnknownFormat,  // no format that exiv2 reads
  kCorrupt,        // a format it reads, whose metadata it cannot
};

// Reads the date tags of the image in `data`. HEIF, AVIF and CR3 are read as images (exiv2's
// BMFF support is switched on before the first file), never as QuickTime videos.
MetadataStatus ReadMetadataDates(const unsigned char* data, std::size_t size, MetadataDates& dates);

// Reads the Exif date tags of the Exif block (a TIFF structure, as a JPEG's Exif segment holds
// it) in `data`, as exiv2 reads that block of a JPEG, once the block is cut down to the entries
// of those tags (KeepOnlyExifEntries, in `data` itself: a later reading of the file's buffer sees
// the block so, and so none of the camera's tags); the XMP tags stay unread. An Exif block whose
// header is none gives no tags, as in a JPEG.
MetadataStatus ReadExifDates(unsigned char* data, std::size_t size, MetadataDates& dates);

}  // namespace kalendo::photo_internal

#endif  // KALENDO_CORE_PHOTO_INTERNAL_EXIV2_METADATA_H_
