// SPDX-License-Identifier: GPL-3.0-or-later
// Photos and videos made by the tests themselves, so that no photo is checked in.
//
// JPEG, PNG, TIFF and WebP get their tags written through exiv2 (a blank image of exiv2's own
// for JPEG and PNG, exiv2's Exif encoding as the TIFF itself, a 1x1 lossless WebP written here);
// HEIC, AVIF, CR3 and MP4, which exiv2 cannot write into, and CRW, whose time record exiv2 writes
// without its offset and flags, are built here from their parts: a HEIF/AVIF file as ftyp, meta
// (hdlr, iinf with one Exif item, iloc) and the item's data in mdat; a CR3 as ftyp and moov
// holding Canon's uuid box with CMT1 (IFD0) and CMT2 (the Exif IFD); a CRW as its header and its
// CIFF heaps; a movie as ftyp, moov with its mvhd of version 0 or 1, and mdat.

#ifndef KALENDO_TESTS_CORE_PHOTO_PHOTO_FIXTURES_H_
#define KALENDO_TESTS_CORE_PHOTO_PHOTO_FIXTURES_H_

#include <cstdint>
#include <exiv2/exiv2.hpp>
#include <exiv2/webpimage.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kalendo::photo_fixtures {

// The tags a fixture carries, each written where given.
struct Tags {
  std::optional<std::string> original, subsec, offset;
  std::optional<std::string> digitized, digitized_subsec, digitized_offset;
  std::optional<std::string> image_date;  // Exif.Image.DateTime, the time of the last edit
  std::optional<std::string> xmp_original, xmp_create;
  // Bytes of maker notes (Exif.Photo.MakerNote), for a realistic size of the Exif block.
  std::size_t maker_note_bytes = 0;
  // The camera: Kalendo's test camera unless named, none with `no_camera`; a BodySerialNumber in
  // the Exif directory where given.
  std::optional<std::string> make, model, serial;
  bool no_camera = false;
  // Maker notes as a Canon camera writes them (Exif.Canon.*), with the make that exiv2 decodes
  // them by: about 17 KB, most of it the colour data.
  bool canon_maker_note = false;
};

inline Exiv2::UShortValue Shorts(int count) {
  Exiv2::UShortValue value;
  for (int i = 0; i < count; ++i) value.value_.push_back(static_cast<std::uint16_t>(i));
  return value;
}

inline Exiv2::ExifData ExifOf(const Tags& tags) {
  Exiv2::ExifData exif;
  if (!tags.no_camera) {
    exif["Exif.Image.Make"] = tags.make.value_or("Kalendo");
    exif["Exif.Image.Model"] = tags.model.value_or("Test camera");
  }
  if (tags.serial) exif["Exif.Photo.BodySerialNumber"] = *tags.serial;
  if (tags.image_date) exif["Exif.Image.DateTime"] = *tags.image_date;
  if (tags.original) exif["Exif.Photo.DateTimeOriginal"] = *tags.original;
  if (tags.subsec) exif["Exif.Photo.SubSecTimeOriginal"] = *tags.subsec;
  if (tags.offset) exif["Exif.Photo.OffsetTimeOriginal"] = *tags.offset;
  if (tags.digitized) exif["Exif.Photo.DateTimeDigitized"] = *tags.digitized;
  if (tags.digitized_subsec) exif["Exif.Photo.SubSecTimeDigitized"] = *tags.digitized_subsec;
  if (tags.digitized_offset) exif["Exif.Photo.OffsetTimeDigitized"] = *tags.digitized_offset;
  if (tags.maker_note_bytes > 0) {
    Exiv2::DataValue note(Exiv2::undefined);
    std::string bytes(tags.maker_note_bytes, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
    note.read(reinterpret_cast<const Exiv2::byte*>(bytes.data()), static_cast<long>(bytes.size()),
              Exiv2::invalidByteOrder);
    exif["Exif.Photo.MakerNote"] = note;
  }
  if (tags.canon_maker_note) {
    exif["Exif.Image.Make"] = "Canon";
    exif["Exif.Image.Model"] = "Canon EOS 5D";
    exif["Exif.Canon.CameraSettings"] = Shorts(49);
    exif["Exif.Canon.ShotInfo"] = Shorts(34);
    exif["Exif.Canon.ImageType"] = "Canon EOS 5D";
    exif["Exif.Canon.FirmwareVersion"] = "Firmware 1.1.1";
    exif["Exif.Canon.0x4001"] = Shorts(8000);  // the colour data
  }
  return exif;
}

inline void SetXmp(Exiv2::Image& image, const Tags& tags) {
  if (tags.xmp_original) image.xmpData()["Xmp.exif.DateTimeOriginal"] = *tags.xmp_original;
  if (tags.xmp_create) image.xmpData()["Xmp.xmp.CreateDate"] = *tags.xmp_create;
}

inline std::string BytesOf(Exiv2::BasicIo& io) {
  io.open();
  std::string bytes(static_cast<std::size_t>(io.size()), '\0');
  io.read(reinterpret_cast<Exiv2::byte*>(bytes.data()), io.size());
  io.close();
  return bytes;
}

// `base` (an image exiv2 reads) with `tags` written into it by exiv2.
inline std::string WriteTags(const std::string& base, const Tags& tags) {
  auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(base.data()),
                                         static_cast<long>(base.size()));
  image->readMetadata();
  image->setExifData(ExifOf(tags));
  SetXmp(*image, tags);
  image->writeMetadata();
  return BytesOf(image->io());
}

inline std::string Blank(int type) {
  auto image = Exiv2::ImageFactory::create(type);
  image->writeMetadata();
  return BytesOf(image->io());
}

inline std::string Jpeg(const Tags& tags) { return WriteTags(Blank(Exiv2::ImageType::jpeg), tags); }
inline std::string Png(const Tags& tags) { return WriteTags(Blank(Exiv2::ImageType::png), tags); }

// Exiv2's TIFF encoding of the tags, which is a TIFF file of its own (no pixels).
inline std::string TiffOf(const Exiv2::ExifData& exif) {
  Exiv2::Blob blob;
  Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
  return std::string(blob.begin(), blob.end());
}

inline std::string Tiff(const Tags& tags) {
  Exiv2::ExifData exif = ExifOf(tags);
  exif["Exif.Image.ImageWidth"] = uint32_t{1};
  exif["Exif.Image.ImageLength"] = uint32_t{1};
  return WriteTags(TiffOf(exif), tags);
}

inline std::string Le32(std::uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
  return bytes;
}

inline std::string Be(std::uint64_t value, int width) {
  std::string bytes(static_cast<std::size_t>(width), '\0');
  for (int i = 0; i < width && i < 8; ++i) {
    bytes[width - 1 - i] = static_cast<char>(value >> (8 * i));
  }
  return bytes;
}

inline std::string RiffChunk(std::string_view type, std::string_view data) {
  std::string chunk = std::string(type) + Le32(static_cast<std::uint32_t>(data.size()));
  chunk += data;
  if (data.size() % 2 == 1) chunk += '\0';
  return chunk;
}

inline std::string WebP(const Tags& tags) {
  // A 1x1 lossless image: the signature byte, then width - 1 and height - 1 in 14 bits each.
  const std::string image = RiffChunk("VP8L", std::string("\x2f\0\0\0\0\x88\x88\x08\0", 9));
  const std::string body = "WEBP" + image;
  return WriteTags("RIFF" + Le32(static_cast<std::uint32_t>(body.size())) + body, tags);
}

inline std::string Box(std::string_view type, std::string_view content) {
  return Be(8 + content.size(), 4) + std::string(type) + std::string(content);
}

inline std::string FullBox(std::string_view type, int version, std::string_view content) {
  return Box(type, Be(static_cast<std::uint64_t>(version) << 24, 4) + std::string(content));
}

inline std::string FileType(std::string_view brand, std::string_view compatible) {
  return Box("ftyp", std::string(brand) + Be(0, 4) + std::string(compatible));
}

// A HEIF file of `brand` ("heic", "avif") whose one item is the Exif of `tags`, after
// `media_before` bytes of other media in mdat.
inline std::string Heif(std::string_view brand, const Tags& tags, std::size_t media_before = 0) {
  const std::string exif = Be(6, 4) + std::string("Exif\0\0", 6) + TiffOf(ExifOf(tags));
  const std::string ftyp = FileType(brand, "mif1" + std::string(brand));
  const std::string hdlr = FullBox("hdlr", 0, Be(0, 4) + "pict" + Be(0, 12) + '\0');
  const std::string infe = FullBox("infe", 2, Be(1, 2) + Be(0, 2) + "Exif" + '\0');
  const std::string iinf = FullBox("iinf", 0, Be(1, 2) + infe);
  // iloc version 0: 4-byte offsets and lengths, no base offset; one item of one extent.
  const auto iloc_with = [](std::uint64_t offset, std::uint64_t length) {
    return FullBox("iloc", 0,
                   std::string("\x44\x00", 2) + Be(1, 2) + Be(1, 2) + Be(0, 2) + Be(1, 2) +
                       Be(offset, 4) + Be(length, 4));
  };
  const std::size_t meta_size = Box("meta", Be(0, 4) + hdlr + iinf + iloc_with(0, 0)).size();
  const std::uint64_t data_offset = ftyp.size() + meta_size + 8 + media_before;
  const std::string meta = FullBox("meta", 0, hdlr + iinf + iloc_with(data_offset, exif.size()));
  return ftyp + meta + Box("mdat", std::string(media_before, '\x33') + exif);
}

// A CR3 file whose CMT1 holds the camera's IFD0 and CMT2 the Exif IFD of `tags`.
inline std::string Cr3(const Tags& tags) {
  Exiv2::ExifData ifd0;
  ifd0["Exif.Image.Make"] = "Canon";
  Exiv2::ExifData exif_ifd;
  // CMT2 is a TIFF whose first directory is the Exif IFD: its tags are written as IFD0's.
  const auto add_text = [&exif_ifd](std::uint16_t tag, const std::optional<std::string>& text) {
    if (!text) return;
    Exiv2::AsciiValue value(*text);
    exif_ifd.add(Exiv2::ExifKey(tag, "Image"), &value);
  };
  add_text(0x9003, tags.original);
  add_text(0x9291, tags.subsec);
  add_text(0x9011, tags.offset);
  exif_ifd["Exif.Image.ExposureTime"] = Exiv2::URational(1, 100);
  const std::string canon_uuid("\x85\xc0\xb6\x87\x82\x0f\x11\xe0\x81\x11\xf4\xce\x46\x2b\x6a\x48",
                               16);
  const std::string uuid =
      Box("uuid", canon_uuid + Box("CMT1", TiffOf(ifd0)) + Box("CMT2", TiffOf(exif_ifd)));
  return FileType("crx ", "crx isom") + Box("moov", uuid) + Box("mdat", std::string(64, '\0'));
}

// A number of `width` bytes in either byte order, as a CRW writes its numbers.
inline std::string Number(std::uint64_t value, int width, bool little_endian) {
  if (!little_endian) return Be(value, width);
  std::string bytes(static_cast<std::size_t>(width), '\0');
  for (int i = 0; i < width && i < 8; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
  return bytes;
}

// A record of a CRW's heap: its tag, and its value, which the heap keeps, or the entry itself
// where the tag says so (0x4000; then 8 bytes).
struct CiffRecord {
  std::uint16_t tag;
  std::string value;
};

// A CIFF heap: the values it keeps, then its directory of `records`, then where that begins.
inline std::string CiffHeap(const std::vector<CiffRecord>& records, bool little_endian = true) {
  std::string values;
  std::string entries;
  for (const CiffRecord& record : records) {
    entries += Number(record.tag, 2, little_endian);
    if ((record.tag & 0xC000) == 0x4000) {
      entries += record.value;
    } else {
      entries +=
          Number(record.value.size(), 4, little_endian) + Number(values.size(), 4, little_endian);
      values += record.value;
    }
  }
  return values + Number(records.size(), 2, little_endian) + entries +
         Number(values.size(), 4, little_endian);
}

// A CRW whose root heap is `root`, after the 26-byte header of a camera's.
inline std::string Crw(const std::string& root, bool little_endian = true) {
  return std::string(little_endian ? "II" : "MM") + Number(26, 4, little_endian) + "HEAPCCDR" +
         Number(0x00010002, 4, little_endian) + std::string(8, '\0') + root;
}

// The time record of a CRW: the seconds its camera's clock showed, counted as UTC, its UTC
// offset in seconds and flags (0x80000000: the offset is valid).
struct CrwTime {
  std::uint32_t seconds = 0;
  std::int32_t offset = 0;
  std::uint32_t flags = 0;
  bool little_endian = true;
};

inline std::string CrwTimeRecord(const CrwTime& time) {
  return Number(time.seconds, 4, time.little_endian) +
         Number(static_cast<std::uint32_t>(time.offset), 4, time.little_endian) +
         Number(time.flags, 4, time.little_endian);
}

// A CRW laid out as a camera lays it out: the root heap holds the raw image (a stand-in) and the
// heap of the image's properties (0x300a), which holds the time record (0x180e, or `properties`
// in its place) beside another record.
inline std::string Crw(const CrwTime& time,
                       std::optional<std::vector<CiffRecord>> properties = {}) {
  if (!properties) properties = {{0x1810, std::string(28, '\x11')}, {0x180e, CrwTimeRecord(time)}};
  const std::string image_properties = CiffHeap(*properties, time.little_endian);
  return Crw(
      CiffHeap({{0x2005, std::string(64, '\x55')}, {0x300a, image_properties}}, time.little_endian),
      time.little_endian);
}

// The seconds since 1904-01-01 of an instant of the system.
constexpr std::uint64_t Since1904(std::int64_t unix_seconds) {
  return static_cast<std::uint64_t>(unix_seconds + 2082844800);
}

struct MovieShape {
  int version = 0;  // of mvhd: 0 (32-bit times) or 1 (64-bit)
  bool header_after_media = false;
  std::string brand = "isom";
  std::size_t media_bytes = 1024;
  bool large_media_size = false;  // mdat with a 64-bit size
};

inline std::string Movie(std::uint64_t creation, const MovieShape& shape = {}) {
  const std::string times =
      shape.version == 1 ? Be(creation, 8) + Be(creation, 8) : Be(creation, 4) + Be(creation, 4);
  const std::string duration = shape.version == 1 ? Be(0, 8) : Be(0, 4);
  const std::string mvhd =
      FullBox("mvhd", shape.version, times + Be(1000, 4) + duration + std::string(80, '\0'));
  const std::string moov = Box("moov", mvhd + Box("trak", std::string(16, '\0')));
  const std::string media(shape.media_bytes, '\x55');
  const std::string mdat = shape.large_media_size
                               ? Be(1, 4) + "mdat" + Be(16 + media.size(), 8) + media
                               : Box("mdat", media);
  const std::string ftyp = FileType(shape.brand, "isommp41");
  return shape.header_after_media ? ftyp + mdat + moov : ftyp + moov + mdat;
}

}  // namespace kalendo::photo_fixtures

#endif  // KALENDO_TESTS_CORE_PHOTO_PHOTO_FIXTURES_H_
