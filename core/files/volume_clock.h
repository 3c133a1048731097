// SPDX-License-Identifier: GPL-3.0-or-later
// The clock of a volume: how the stamps of its files and the instants the system keeps turn into
// each other.
//
// Most file systems keep an instant, and a stamp is its date and time in the process's time zone
// (TZ honoured; call tzset() after changing it), daylight saving and all, so that a local time
// may fall twice (an overlap) or never (a gap). Linux's FAT driver (vfat, msdos) instead keeps
// the directory entry's own fields and turns them into an instant with one fixed offset for the
// whole volume: no gap or overlap, and every valid stamp of 1980 to 2107 has exactly one instant.
// The fixed-offset clock counts as the kernel does, without leap seconds, whatever the zone.
// exFAT entries carry an offset of their own, which the system's status of a file does not show,
// so their fields cannot be recovered exactly; an exFAT volume keeps the local-time clock.

#ifndef KALENDO_CORE_FILES_VOLUME_CLOCK_H_
#define KALENDO_CORE_FILES_VOLUME_CLOCK_H_

#include <time.h>

#include <optional>
#include <vector>

#include "core/time/datetime.h"
#include "core/time/wall_time.h"

namespace kalendo {

class VolumeClock {
 public:
  // The clock of the process's time zone.
  static constexpr VolumeClock LocalTime() noexcept { return VolumeClock(true, 0); }
  // A clock `minutes_east` minutes ahead of UTC all year round.
  //   FixedOffset(120).StampOf(Utc(2024, 3, 31, 0, 30, 0))  // 2024-03-31 02:30:00
  static constexpr VolumeClock FixedOffset(int minutes_east) noexcept {
    return VolumeClock(false, minutes_east);
  }

  bool IsLocalTime() const noexcept { return local_time_; }
  // The offset of a fixed-offset clock; 0 for the local-time clock.
  int MinutesEast() const noexcept { return minutes_east_; }

  // The wall time that `time` reads as; nothing outside years 1 to 9999.
  //   FixedOffset(60).WallTimeOf({Utc(2024, 1, 1, 0, 0, 1), 5})  // 2024-01-01 01:00:01.000000005
  std::optional<WallTime> WallTimeOf(const timespec& time) const noexcept;

  // The stamp of `instant`, the seconds rounded down to even; 0 when its year lies outside 1980
  // to 2107.
  DosTime StampOf(time_t instant) const noexcept;

  // The instant that Apply gives a file whose modification time is now `current` for `stamp`:
  // where the local date and time of the stamp fall twice, the one at the UTC offset that
  // `current` has when that offset is valid there, else the earlier; nothing for fields that name
  // no valid date and time, or for a local time in a gap. On a fixed-offset clock every valid
  // stamp has one instant, whatever `current` is.
  //   under TZ=Europe/Berlin, LocalTime(), 2024-10-27 02:30:00 and a file at 02:10 CEST:
  //   02:30 CEST
  std::optional<time_t> InstantToApply(DosTime stamp, time_t current) const noexcept;

  friend bool operator==(const VolumeClock&, const VolumeClock&) = default;

 private:
  constexpr VolumeClock(bool local_time, int minutes_east) noexcept
      : local_time_(local_time), minutes_east_(minutes_east) {}

  bool local_time_;
  int minutes_east_;
};

// The instants that one wall time stands for on one clock, worked out once, for a run that gives
// the time to many files: which of them a file gets then costs nothing, or one look at the UTC
// offset of its own time where the wall time falls twice.
class WallInstants {
 public:
  // The instants of `time`; none for nothing or a time that is not valid.
  WallInstants(const VolumeClock& clock, const std::optional<WallTime>& time) noexcept;

  // The instant of the wall time for a file whose modification time is now `current`, as
  // VolumeClock::InstantToApply chooses it; nothing in a gap or for no valid time.
  std::optional<timespec> ForFileAt(time_t current) const noexcept;

 private:
  std::vector<time_t> seconds_;  // earliest first: none for no valid time or in a gap
  long nanosecond_ = 0;
};

}  // namespace kalendo

#endif  // KALENDO_CORE_FILES_VOLUME_CLOCK_H_
