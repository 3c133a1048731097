// SPDX-License-Identifier: GPL-3.0-or-later
// The time a photo was taken or a video was made, as the file itself carries it.
//
// A capture time is the wall-clock time the camera's clock showed, to the millisecond where the
// file gives sub-seconds, with the camera's UTC offset where the file names a usable one; like a
// FAT stamp it carries no zone otherwise. Only the years a stamp holds (1980 to 2107) are
// accepted. A photo's time comes from its Exif (the original time, else the digitized time; never
// the time it was last edited), else from its XMP; a Canon CRW's from its own time record
// (internal/crw_time.h); a video's from the creation time of its movie header, which counts UTC
// seconds since 1904 (or local ones: some phones write those). A file is read only through a
// descriptor, and only as far as its metadata needs, within a fixed bound. Which rules turn a
// capture time into a stamp is capture_stamp.h's; the time in a file's name is name_time.h's.
// The same reading names the camera that took a photo, where its Exif names one
// (camera_identity.h): of a JPEG from its Exif block itself, of other photos as exiv2 reads them;
// a CRW and a video name none.

#ifndef KALENDO_CORE_PHOTO_CAPTURE_TIME_H_
#define KALENDO_CORE_PHOTO_CAPTURE_TIME_H_

#include <optional>
#include <string>
#include <string_view>

#include "core/files/filestamp.h"
#include "core/photo/camera_identity.h"
#include "core/time/datetime.h"

namespace kalendo {

struct CaptureTime {
  DateParts date{};
  TimeParts time{};  // the millisecond from the sub-seconds, 0 without them
  // The UTC offset, in minutes east, where the file names one that is ±hh:mm within ±14:00.
  std::optional<int> minutes_east;
  // The offset's text where the file gives one that is not such an offset (cameras write blanks
  // and bare colons), so that a verbose run can say why the time counts as local; else empty.
  std::string unusable_offset;
  // Only the date is known (a name such as IMG-20220605-WA0001.jpg); the time of day is 00:00:00.
  bool date_only = false;
  // Where the time was read: "Exif.Photo.DateTimeOriginal", "Exif.Photo.DateTimeDigitized",
  // "Xmp.exif.DateTimeOriginal", "Xmp.xmp.CreateDate", "CanonRaw.TimeStamp", "mvhd" or
  // "file name".
  std::string_view source;

  friend bool operator==(const CaptureTime&, const CaptureTime&) = default;
};

// The capture time as a verbose run prints it, where it was read and, for an offset that was
// not one (written as Reason writes a file's text), that the time counts as a wall-clock time:
//   "2022-06-05 15:33:32.123 +02:00 (Exif.Photo.DateTimeOriginal)"
//   "2022-06-05 15:33:32 (Exif.Photo.DateTimeOriginal; its offset \"   :  \" is no +hh:mm or -hh:mm
//   offset, so the time is taken as a wall-clock time)"
std::string DescribeCaptureTime(const CaptureTime& time);

// Why a file gives no capture time.
enum class NoCaptureTime {
  kNoCaptureTime,   // a photo or video that names no time of capture
  kUnusableDate,    // it names one that is no date and time ("0000:00:00 00:00:00")
  kOutOfRange,      // it names one outside 1980 to 2107
  kNotAPhoto,       // neither a photo nor a video that can be read (an empty file, a text)
  kCorrupt,         // a photo or video whose metadata cannot be read
  kTooLarge,        // its metadata lies beyond what is read of a file
  kUnreadable,      // the system refuses to read it
  kNoTimeInName,    // its name has no date and time of a known pattern
  kOnlyDateInName,  // its name has a date but no time
};

// How the creation time of a video's movie header is read: as UTC, as the format defines it, or
// as the wall-clock time some phones write there.
enum class VideoTime { kUtc, kLocal };

// A capture time, or why there is none.
struct CaptureReading {
  std::optional<CaptureTime> time;
  NoCaptureTime reason = NoCaptureTime::kNoCaptureTime;  // when there is no time
  int error_number = 0;  // for kUnreadable: the system's error number
  std::string detail;    // the text of an unusable or out-of-range date, as read; else empty
  // The camera the metadata names, with a time or without one.
  std::optional<CameraIdentity> camera;

  // Why there is no time, as the programs print it after the file's name, a text read from the
  // file with every byte outside printable ASCII written as \xHH:
  //   "has no capture time"
  //   "has a capture time outside 1980 to 2107: 1979:12:31 23:59:59"
  //   "cannot be read: Permission denied"
  std::string Reason() const;
};

// The capture time of the file open for reading as `fd` (its offset is left alone); a video's
// movie header read as `video_time` says. Neither the file's content nor a refusal of the system
// raises; only a lack of memory does (std::bad_alloc).
CaptureReading ReadCaptureTime(int fd, VideoTime video_time);

// The capture time of the held file, opened again for reading through its descriptor.
CaptureReading ReadCaptureTime(const HeldFile& file, VideoTime video_time);

// The capture time of the file that `look` saw as its entry of the directory open as `dir_fd`,
// read from that entry while it is still that very file (OpenForReadingIf), "cannot be read"
// otherwise: for a run that decides on looks before it holds any file.
CaptureReading ReadCaptureTime(int dir_fd, const FileLook& look, VideoTime video_time);

}  // namespace kalendo

#endif  // KALENDO_CORE_PHOTO_CAPTURE_TIME_H_
