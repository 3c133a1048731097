// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/volume_clock.h"

#include <time.h>

#include <cstdint>
#include <vector>

#include "core/time/zone_clock.h"

namespace kalendo {
namespace {

static_assert(sizeof(time_t) == 8, "stamps of 2038 to 2107 need a 64-bit time_t");

// The wall time of `time` read as UTC and moved by the offset, counted without leap seconds as
// the kernel counts: the calendar of wall_time.h, not the C library's, which under a "right/"
// zone would count them.
std::optional<WallTime> FixedWallTimeOf(const timespec& time, int minutes_east) noexcept {
  // Beyond the calendar either way, so that adding the offset cannot overflow.
  constexpr time_t kFar = time_t{1} << 40;
  if (time.tv_sec < -kFar || time.tv_sec > kFar) return std::nullopt;
  return WallTimeOfSeconds(time.tv_sec + time_t{minutes_east} * 60, time.tv_nsec);
}

long UtcOffsetAt(time_t instant) noexcept {
  tm local;
  return localtime_r(&instant, &local) != nullptr ? local.tm_gmtoff : 0;
}

}  // namespace

std::optional<WallTime> VolumeClock::WallTimeOf(const timespec& time) const noexcept {
  if (!local_time_) return FixedWallTimeOf(time, minutes_east_);
  const std::optional<LocalReading> local = LocalWallTimeOf(time);
  if (!local) return std::nullopt;
  return local->time;
}

DosTime VolumeClock::StampOf(time_t instant) const noexcept {
  const std::optional<WallTime> time = WallTimeOf({instant, 0});
  return time ? StampOfWallTime(*time) : 0;
}

std::optional<time_t> VolumeClock::InstantToApply(DosTime stamp, time_t current) const noexcept {
  const std::optional<timespec> instant =
      WallInstants(*this, WallTimeOfStamp(stamp)).ForFileAt(current);
  if (!instant) return std::nullopt;
  return instant->tv_sec;
}

WallInstants::WallInstants(const VolumeClock& clock, const std::optional<WallTime>& time) noexcept {
  if (!time || !time->IsValid()) return;
  nanosecond_ = time->nanosecond;
  if (!clock.IsLocalTime()) {
    seconds_.push_back(SecondsSinceEpoch(*time) - time_t{clock.MinutesEast()} * 60);
  } else {
    seconds_ = LocalInstantsOf(*time);
  }
}

std::optional<timespec> WallInstants::ForFileAt(time_t current) const noexcept {
  if (seconds_.empty()) return std::nullopt;
  if (seconds_.size() == 1) return timespec{seconds_.front(), nanosecond_};
  const long offset = UtcOffsetAt(current);
  for (const time_t instant : seconds_) {
    if (UtcOffsetAt(instant) == offset) return timespec{instant, nanosecond_};
  }
  return timespec{seconds_.front(), nanosecond_};
}

}  // namespace kalendo
