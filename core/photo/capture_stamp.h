// SPDX-License-Identifier: GPL-3.0-or-later
// How a capture time becomes the stamp of a file, on the clock of the file's volume.
//
// A capture time without an offset is a wall-clock time, as a stamp is: its fields are the
// stamp's fields as they stand, the seconds going down to even (sub-seconds dropped, like an odd
// second). On a FAT volume they are the fields the volume stores; elsewhere they are local time,
// placed as any Apply places a stamp (VolumeClock::InstantToApply): refused inside a
// daylight-saving gap, and in an overlap at the file's own UTC offset where that is valid there,
// else the earlier. With an offset the capture time names one exact instant, the seconds again
// going down to even, and the stamp is what that instant reads as on the volume's clock.
//   a capture time 2022-06-05 15:33:33.400, no offset, local time (TZ=Europe/Berlin):
//     stamp 2022-06-05 15:33:32, 13:33:32 UTC, not exact
//   the same at +09:00: 06:33:32 UTC, exact, stamp 2022-06-05 08:33:32

#ifndef KALENDO_CORE_PHOTO_CAPTURE_STAMP_H_
#define KALENDO_CORE_PHOTO_CAPTURE_STAMP_H_

#include <time.h>

#include <optional>
#include <string_view>

#include "core/files/volume_clock.h"
#include "core/photo/capture_time.h"
#include "core/time/datetime.h"

namespace kalendo {

struct CaptureStamp {
  DosTime stamp = 0;   // the stamp the file reads as, once given `instant`
  time_t instant = 0;  // the modification time to give it, in whole seconds
  // From an offset: the instant is the time itself, to be given as it is (as an exact time of
  // Apply). Without: the stamp is, and Apply of the stamp gives the file this very instant, and
  // leaves a file that already reads as the stamp untouched.
  bool exact = false;
};

enum class StampRefusal {
  kOutOfRange,  // the time, or what it reads as on the volume's clock, lies outside 1980 to 2107
  kInGap,       // a local time that the volume's clock skips (a daylight-saving gap)
};

struct CaptureStampOrRefusal {
  std::optional<CaptureStamp> stamp;
  StampRefusal refusal = StampRefusal::kOutOfRange;  // when there is no stamp
};

// The stamp that `time` gives a file on a volume of `clock` whose modification time is now
// `current` (which decides only in an overlap). Pure but for the process's time zone, which the
// local-time clock reads.
CaptureStampOrRefusal StampOfCapture(const CaptureTime& time, const VolumeClock& clock,
                                     time_t current) noexcept;

// Why a stamp was refused, as the programs print it after the file's name:
//   "has a capture time that falls in a daylight-saving gap"
std::string_view RefusalText(StampRefusal refusal) noexcept;

}  // namespace kalendo

#endif  // KALENDO_CORE_PHOTO_CAPTURE_STAMP_H_
