// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/photo/capture_stamp.h"

#include <cstdint>

namespace kalendo {
namespace {

CaptureStampOrRefusal Refused(StampRefusal refusal) noexcept {
  CaptureStampOrRefusal result;
  result.refusal = refusal;
  return result;
}

}  // namespace

CaptureStampOrRefusal StampOfCapture(const CaptureTime& time, const VolumeClock& clock,
                                     time_t current) noexcept {
  if (time.date.year < kFirstDosYear || time.date.year > kLastDosYear) {
    return Refused(StampRefusal::kOutOfRange);
  }
  // Past the year check, every field of a valid capture time lies within the range of its bits.
  const DosFields fields{time.date.year, time.date.month,  time.date.day,
                         time.time.hour, time.time.minute, time.time.second};
  if (!fields.IsValid()) return Refused(StampRefusal::kOutOfRange);
  const DosTime wall_stamp = fields.Pack();  // the second goes down to even
  CaptureStamp stamp;
  if (!time.minutes_east) {
    const std::optional<time_t> instant = clock.InstantToApply(wall_stamp, current);
    if (!instant) return Refused(StampRefusal::kInGap);
    stamp.stamp = wall_stamp;
    stamp.instant = *instant;
  } else {
    // The instant at which a clock of that offset reads the fields: valid fields have exactly
    // one there, since a fixed offset has no gap or overlap.
    stamp.instant =
        *VolumeClock::FixedOffset(*time.minutes_east).InstantToApply(wall_stamp, /*current=*/0);
    stamp.stamp = clock.StampOf(stamp.instant);
    stamp.exact = true;
    if (stamp.stamp == 0) return Refused(StampRefusal::kOutOfRange);
  }
  CaptureStampOrRefusal result;
  result.stamp = stamp;
  return result;
}

std::string_view RefusalText(StampRefusal refusal) noexcept {
  switch (refusal) {
    case StampRefusal::kOutOfRange:
      return "has a capture time whose stamp lies outside 1980 to 2107";
    case StampRefusal::kInGap:
      return "has a capture time that falls in a daylight-saving gap";
  }
  return {};
}

}  // namespace kalendo
