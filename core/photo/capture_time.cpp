// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/photo/capture_time.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/files/unique_fd.h"
#include "core/files/volume_clock.h"
#include "core/photo/exif_date.h"
#include "core/photo/internal/camera_make.h"
#include "core/photo/internal/crw_time.h"
#include "core/photo/internal/exiv2_metadata.h"
#include "core/photo/internal/metadata_buffer.h"
#include "core/photo/internal/movie_header.h"
#include "core/time/exceptions.h"

namespace kalendo {
namespace {

using photo_internal::MetadataDates;

// Seconds from 1904-01-01, where a movie header counts from, to 1970-01-01.
constexpr std::uint64_t kSecondsFrom1904To1970 = 2082844800;
// Beyond the stamps' last year by far, and well within what a time_t holds.
constexpr std::uint64_t kSecondsBeyondStamps = std::uint64_t{1} << 40;

constexpr std::string_view kOriginalSource = "Exif.Photo.DateTimeOriginal";

CaptureReading None(NoCaptureTime reason, std::string detail = {}) {
  CaptureReading reading;
  reading.reason = reason;
  reading.detail = std::move(detail);
  return reading;
}

CaptureReading Unreadable(int error_number) {
  CaptureReading reading = None(NoCaptureTime::kUnreadable);
  reading.error_number = error_number;
  return reading;
}

CaptureReading Found(CaptureTime time) {
  CaptureReading reading;
  reading.time = std::move(time);
  return reading;
}

bool InStampYears(const DateParts& date) noexcept {
  return date.year >= kFirstDosYear && date.year <= kLastDosYear;
}

// Whether a tag's text is only padding, as a writer leaves a tag it had nothing for.
bool Blank(const std::string& text) noexcept {
  return text.find_first_not_of(std::string_view("\0 ", 2)) == std::string::npos;
}

// The tags of one Exif time, in the order they are tried.
struct ExifTime {
  const std::optional<std::string>& date;
  const std::optional<std::string>& subsec;
  const std::optional<std::string>& offset;
  std::string_view source;
};

// The time of a tag's text, as `parse` reads it; nothing where the tag is missing or blank, or
// its text names no time, which is then kept in `unusable` unless a tag before it gave one.
std::optional<DateTimeText> ParseTag(
    const std::optional<std::string>& text,
    std::optional<DateTimeText> (*parse)(std::string_view) noexcept, std::string& unusable) {
  if (!text || Blank(*text)) return std::nullopt;
  std::optional<DateTimeText> parsed = parse(*text);
  if (!parsed && unusable.empty()) unusable = *text;
  return parsed;
}

// The capture time of an Exif time whose date tag reads as `parsed`, to the millisecond of its
// sub-seconds and with its offset, where it has them.
CaptureTime ExifCaptureTime(const ExifTime& tags, const DateTimeText& parsed) {
  CaptureTime time;
  time.date = parsed.date;
  time.time = parsed.time;
  time.source = tags.source;
  if (tags.subsec) {
    time.time.millisecond =
        static_cast<std::uint16_t>(MillisecondOfSubSeconds(*tags.subsec).value_or(0));
  }
  if (tags.offset && !tags.offset->empty()) {
    time.minutes_east = MinutesEastOfOffset(*tags.offset, false);
    if (!time.minutes_east) time.unusable_offset = *tags.offset;
  }
  return time;
}

// The capture time of an XMP text that reads as `parsed`, with the offset its zone names.
CaptureTime XmpCaptureTime(const DateTimeText& parsed, std::string_view source) {
  CaptureTime time;
  time.date = parsed.date;
  time.time = parsed.time;
  time.source = source;
  if (!parsed.zone.empty()) time.minutes_east = MinutesEastOfOffset(parsed.zone, true);
  return time;
}

// What the first tag that names a time decides, `text` being what it says: that time, or none
// where it lies outside the stamps' years.
CaptureReading Decided(const std::string& text, CaptureTime time) {
  if (!InStampYears(time.date)) return None(NoCaptureTime::kOutOfRange, text);
  return Found(std::move(time));
}

CaptureReading FromDates(const MetadataDates& dates) {
  // A tag with a text that names no time passes to the next, and is the reason where none has one.
  std::string unusable;
  const ExifTime exif_times[] = {
      {dates.original, dates.original_subsec, dates.original_offset, kOriginalSource},
      {dates.digitized, dates.digitized_subsec, dates.digitized_offset,
       "Exif.Photo.DateTimeDigitized"},
  };
  for (const ExifTime& tags : exif_times) {
    if (const auto parsed = ParseTag(tags.date, ParseExifDateTime, unusable)) {
      return Decided(*tags.date, ExifCaptureTime(tags, *parsed));
    }
  }
  const std::pair<const std::optional<std::string>&, std::string_view> xmp_times[] = {
      {dates.xmp_original, "Xmp.exif.DateTimeOriginal"},
      {dates.xmp_create, "Xmp.xmp.CreateDate"},
  };
  for (const auto& [text, source] : xmp_times) {
    if (const auto parsed = ParseTag(text, ParseXmpDateTime, unusable)) {
      return Decided(*text, XmpCaptureTime(*parsed, source));
    }
  }
  return unusable.empty() ? None(NoCaptureTime::kNoCaptureTime)
                          : None(NoCaptureTime::kUnusableDate, std::move(unusable));
}

CaptureReading FromMovieHeader(const photo_internal::MovieHeader& header, VideoTime video_time) {
  using photo_internal::MovieHeaderStatus;
  switch (header.status) {
    case MovieHeaderStatus::kNone:
      return None(NoCaptureTime::kNoCaptureTime);
    case MovieHeaderStatus::kCorrupt:
      return None(NoCaptureTime::kCorrupt);
    case MovieHeaderStatus::kError:
      return Unreadable(header.error_number);
    case MovieHeaderStatus::kFound:
      break;
  }
  const std::string detail = std::to_string(header.creation) + " seconds since 1904";
  if (header.creation < kSecondsFrom1904To1970 ||
      header.creation - kSecondsFrom1904To1970 > kSecondsBeyondStamps) {
    return None(NoCaptureTime::kOutOfRange, detail);
  }
  const auto instant = static_cast<time_t>(header.creation - kSecondsFrom1904To1970);
  // The fields of UTC as the stamps count them (no leap seconds, whatever the zone), the odd
  // second that a stamp leaves out put back.
  const DosTime utc = VolumeClock::FixedOffset(0).StampOf(instant);
  if (utc == 0) return None(NoCaptureTime::kOutOfRange, detail);
  const DosFields fields = DosFields::Unpack(utc);
  CaptureTime time;
  time.date = {fields.year, fields.month, fields.day};
  time.time = {fields.hour, fields.minute, static_cast<std::uint16_t>(fields.second + instant % 2),
               0};
  if (video_time == VideoTime::kUtc) time.minutes_east = 0;
  time.source = "mvhd";
  return Found(std::move(time));
}

// A text read from a file, as a message may show it: every byte outside printable ASCII (control
// bytes, NULs, any byte of a UTF-8 sequence) as \xHH, so that a file cannot reach a terminal raw.
std::string Printable(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string printable;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f && c != '\\') {
      printable += c;
    } else {
      printable += {'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
    }
  }
  return printable;
}

std::string Padded(int value, int width) {
  std::string digits = std::to_string(value);
  return std::string(digits.size() < static_cast<std::size_t>(width) ? width - digits.size() : 0,
                     '0') +
         digits;
}

// The capture time in a buffer of a photo's metadata.
CaptureReading FromBuffer(const photo_internal::MetadataBuffer& buffer) {
  if (buffer.error_number != 0) return Unreadable(buffer.error_number);
  MetadataDates dates;
  switch (photo_internal::ReadMetadataDates(
      reinterpret_cast<const unsigned char*>(buffer.bytes.data()), buffer.bytes.size(), dates)) {
    case photo_internal::MetadataStatus::kUnknownFormat:
      return None(buffer.cut ? NoCaptureTime::kTooLarge : NoCaptureTime::kNotAPhoto);
    case photo_internal::MetadataStatus::kCorrupt:
      return None(buffer.cut ? NoCaptureTime::kTooLarge : NoCaptureTime::kCorrupt);
    case photo_internal::MetadataStatus::kRead:
      break;
  }
  CaptureReading reading = FromDates(dates);
  if (!reading.time && reading.reason == NoCaptureTime::kNoCaptureTime && buffer.cut) {
    reading.reason = NoCaptureTime::kTooLarge;
  }
  reading.camera = CameraIdentityOf(dates.make.value_or(""), dates.model.value_or(""),
                                    dates.body_serial.value_or(""));
  return reading;
}

// The capture time of a JPEG's Exif block, as ReadJpegExif found it in the buffer, where that
// block decides it alone: with a time of its own, or one outside the stamps' years, it needs no
// other part of the file. Without one, the XMP after it may have a time, so nothing is decided.
// The camera the block names is read into `camera` either way, before the block is cut down.
std::optional<CaptureReading> FromJpegExif(photo_internal::MetadataBuffer& buffer,
                                           std::optional<CameraIdentity>& camera) {
  if (buffer.exif_size == 0) return std::nullopt;
  auto* exif = reinterpret_cast<unsigned char*>(buffer.bytes.data()) + buffer.exif_offset;
  // Before ReadExifDates cuts the block down, in the buffer itself, so that where exiv2 reads
  // the rest of the metadata it finds no make either.
  camera = photo_internal::ReadCameraIdentity(exif, buffer.exif_size);
  MetadataDates dates;
  if (photo_internal::ReadExifDates(exif, buffer.exif_size, dates) !=
      photo_internal::MetadataStatus::kRead) {
    return std::nullopt;
  }
  CaptureReading reading = FromDates(dates);
  reading.camera = camera;
  if (reading.time || reading.reason == NoCaptureTime::kOutOfRange) return reading;
  return std::nullopt;
}

// The capture time of a JPEG, read on from its Exif block as any other photo where that block
// does not decide it alone; its camera is the Exif block's, which exiv2 no longer sees whole.
CaptureReading ReadJpeg(int fd, std::uint64_t size, photo_internal::MetadataBuffer& buffer) {
  photo_internal::ReadJpegExif(fd, size, buffer);
  if (buffer.error_number != 0) return Unreadable(buffer.error_number);
  std::optional<CameraIdentity> camera;
  if (std::optional<CaptureReading> exif = FromJpegExif(buffer, camera)) return *std::move(exif);
  photo_internal::ReadMetadataBuffer(fd, size, photo_internal::FileFormat::kJpeg,
                                     photo_internal::Extent::kWhole, buffer);
  CaptureReading reading = FromBuffer(buffer);
  if (buffer.exif_size != 0) reading.camera = std::move(camera);
  return reading;
}

// The capture time of the file open for reading as `fd`, whose status is `status`.
CaptureReading ReadOpenFile(int fd, const struct stat& status, VideoTime video_time) {
  if (!S_ISREG(status.st_mode) || status.st_size == 0) return None(NoCaptureTime::kNotAPhoto);
  const auto size = static_cast<std::uint64_t>(status.st_size);
  photo_internal::MetadataBuffer buffer = photo_internal::ReadFileStart(fd, size);
  if (buffer.error_number != 0) return Unreadable(buffer.error_number);
  if (photo_internal::IsCanonRaw(buffer.bytes)) return photo_internal::ReadCanonRawTime(fd, size);
  const photo_internal::FileFormat format = photo_internal::FormatOf(buffer.bytes);
  if (format == photo_internal::FileFormat::kVideo) {
    return FromMovieHeader(photo_internal::ReadMovieHeader(fd, size), video_time);
  }
  if (format == photo_internal::FileFormat::kJpeg) return ReadJpeg(fd, size, buffer);
  if (format == photo_internal::FileFormat::kOther && size > photo_internal::kPrefixBytes) {
    // The original time found in the start of the file is the one the whole file gives: no tag
    // comes before it. Any other outcome may change with the rest of the file.
    photo_internal::ReadMetadataBuffer(fd, size, format, photo_internal::Extent::kPrefix, buffer);
    CaptureReading prefix = FromBuffer(buffer);
    if (prefix.reason == NoCaptureTime::kUnreadable ||
        (prefix.time && prefix.time->source == kOriginalSource)) {
      return prefix;
    }
  }
  photo_internal::ReadMetadataBuffer(fd, size, format, photo_internal::Extent::kWhole, buffer);
  return FromBuffer(buffer);
}

// The capture time of the file at `path` (relative to `dir_fd`) while it is still the file of
// `expected` (OpenForReadingIf); nothing, with errno set, where it cannot be opened as that one.
std::optional<CaptureReading> ReadWhileStill(int dir_fd, std::string_view path,
                                             const struct stat& expected, VideoTime video_time) {
  struct stat status;
  const UniqueFd fd = OpenForReadingIf(dir_fd, path, expected, &status);
  if (!fd.IsOpen()) return std::nullopt;
  return ReadOpenFile(fd.Get(), status, video_time);
}

}  // namespace

std::string DescribeCaptureTime(const CaptureTime& time) {
  std::string text =
      Padded(time.date.year, 4) + "-" + Padded(time.date.month, 2) + "-" + Padded(time.date.day, 2);
  if (!time.date_only) {
    text += " " + Padded(time.time.hour, 2) + ":" + Padded(time.time.minute, 2) + ":" +
            Padded(time.time.second, 2);
    if (time.time.millisecond != 0) text += "." + Padded(time.time.millisecond, 3);
  }
  if (time.minutes_east) {
    const int minutes = *time.minutes_east < 0 ? -*time.minutes_east : *time.minutes_east;
    text += std::string(" ") + (*time.minutes_east < 0 ? "-" : "+") + Padded(minutes / 60, 2) +
            ":" + Padded(minutes % 60, 2);
  }
  text += " (" + std::string(time.source);
  if (!time.unusable_offset.empty()) {
    text += "; its offset \"" + Printable(time.unusable_offset) +
            "\" is no +hh:mm or -hh:mm offset, so the time is taken as a wall-clock time";
  }
  return text + ")";
}

std::string CaptureReading::Reason() const {
  switch (reason) {
    case NoCaptureTime::kNoCaptureTime:
      return "has no capture time";
    case NoCaptureTime::kUnusableDate:
      return "has a capture time that is no date and time: " + Printable(detail);
    case NoCaptureTime::kOutOfRange:
      return "has a capture time outside 1980 to 2107: " + Printable(detail);
    case NoCaptureTime::kNotAPhoto:
      return "is no photo or video whose metadata Kalendo reads";
    case NoCaptureTime::kCorrupt:
      return "has metadata that cannot be read: the file is damaged";
    case NoCaptureTime::kTooLarge:
      return "has its metadata beyond the first 64 MiB, which is all that is read of a file";
    case NoCaptureTime::kUnreadable:
      return "cannot be read: " + EInOutError::FromErrno(error_number, kFileNotFound).Message();
    case NoCaptureTime::kNoTimeInName:
      return "has no date and time in its name";
    case NoCaptureTime::kOnlyDateInName:
      return "has a date but no time in its name";
  }
  return {};
}

CaptureReading ReadCaptureTime(int fd, VideoTime video_time) {
  struct stat status;
  if (fstat(fd, &status) != 0) return Unreadable(errno);
  return ReadOpenFile(fd, status, video_time);
}

CaptureReading ReadCaptureTime(const HeldFile& file, VideoTime video_time) {
  const UniqueFd fd = file.OpenForReading();
  if (!fd.IsOpen()) return Unreadable(errno);
  return ReadCaptureTime(fd.Get(), video_time);
}

CaptureReading ReadCaptureTime(int dir_fd, const FileLook& look, VideoTime video_time) {
  if (std::optional<CaptureReading> reading =
          ReadWhileStill(dir_fd, look.entry_name, look.status, video_time)) {
    return *std::move(reading);
  }
  return Unreadable(errno);
}

}  // namespace kalendo
