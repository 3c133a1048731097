// SPDX-License-Identifier: GPL-3.0-or-later
// The capture time of a Canon CRW raw, read from its CIFF heaps here rather than by exiv2, which
// reads the time as local seconds of the machine's own zone and so moves it by that zone's offset
// (and gives two times of an autumn's repeated hour the same reading).
//
// A CRW begins with its byte order ("II" little-endian, "MM" big-endian), the length of its
// header in 32 bits, "HEAPCCDR" and a version; its root heap runs from the end of the header to
// the end of the file. The last 4 bytes of a heap give where in it its directory lies: a 16-bit
// count, then entries of 10 bytes (a 16-bit tag, a 32-bit size and a 32-bit offset within the
// heap). A tag's bits 0xC000 say where its value is kept (0x0000 in the heap, 0x4000 in the
// entry's own 8 bytes), and its bits 0x3800 its type (0x2800 and 0x3000 a heap of its own). The
// time is the record 0x180e inside the heap 0x300a (the image's properties) of the root heap,
// where Canon's cameras write it; nothing else is walked, so the walk is two heaps deep. The
// record holds three 32-bit numbers: the seconds since 1970 that the camera's own clock showed,
// counted as if that clock ran on UTC; the camera's UTC offset in seconds east (exiftool's
// TimeZoneCode, which it gives in hours); and flags, whose top bit (0x80000000) says the offset
// is valid.
//
// So the capture time's fields are those of the seconds read as UTC: the camera's wall-clock
// time, whatever the zone of the machine that reads it. Where the flags say the offset is valid
// it makes the time an exact instant (minutes_east), as an Exif offset does; an offset that is
// no whole minute or lies beyond ±14:00 leaves a wall-clock time with the offset's text, as an
// Exif offset that is none does. Without the flags (a record of fewer than 12 bytes, or one kept
// in its entry) or with their top bit clear, it is a wall-clock time. A count of 0 seconds is a
// clock never set: no capture time.
//
// Every number of the file is checked before it is used: each heap lies within its parent, each
// directory within its heap, no more entries to a directory than a bound far beyond a camera's
// few dozen, read a few at a time.

#ifndef KALENDO_CORE_PHOTO_INTERNAL_CRW_TIME_H_
#define KALENDO_CORE_PHOTO_INTERNAL_CRW_TIME_H_

#include <cstdint>
#include <string_view>

#include "core/photo/capture_time.h"

namespace kalendo::photo_internal {

// Whether a file that begins with `head` (its first 14 bytes or more) is a CRW: a byte order
// and "HEAPCCDR" after the header's length.
bool IsCanonRaw(std::string_view head) noexcept;

// The capture time of the CRW open as `fd`, `file_size` bytes long: kCorrupt where a number of
// its heaps points past what holds it, kNoCaptureTime where it has no time record.
CaptureReading ReadCanonRawTime(int fd, std::uint64_t file_size);

}  // namespace kalendo::photo_internal

#endif  // KALENDO_CORE_PHOTO_INTERNAL_CRW_TIME_H_
