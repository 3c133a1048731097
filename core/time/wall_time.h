// SPDX-License-Identifier: GPL-3.0-or-later
// A date and time of day to the nanosecond, as a clock on the wall shows it: no zone, years 1 to
// 9999 of the proleptic Gregorian calendar, no leap second. A time that a user writes without an
// offset, or that a camera writes, is one; which instant it names is the business of the clock
// that reads it (see core/files/volume_clock.h). Arithmetic on it is calendar arithmetic: a day
// later is the same time on the next date, whatever a zone's daylight saving does in between.

#ifndef KALENDO_CORE_TIME_WALL_TIME_H_
#define KALENDO_CORE_TIME_WALL_TIME_H_

#include <time.h>

#include <cstdint>
#include <optional>
#include <string>

#include "core/time/datetime.h"

namespace kalendo {

struct WallTime {
  DateParts date{};
  int hour = 0, minute = 0, second = 0;
  long nanosecond = 0;  // [0, 999999999]

  // Whether the fields name a date and time of years 1 to 9999.
  bool IsValid() const noexcept;

  friend bool operator==(const WallTime&, const WallTime&) = default;
};

// The wall time of a stamp's fields; nothing for fields that name no valid date and time.
//   WallTimeOfStamp(516384932)  // 1995-06-07 13:05:08.000000000
std::optional<WallTime> WallTimeOfStamp(DosTime stamp) noexcept;

// The stamp of a wall time of 1980 to 2107, the second going down to even; 0 for another year.
DosTime StampOfWallTime(const WallTime& time) noexcept;

// The seconds from 1970-01-01 00:00:00 to the whole second of a valid `time`, both read on one
// clock. [-62135596800, 253402300799]
std::int64_t SecondsSinceEpoch(const WallTime& time) noexcept;

// The wall time `seconds` (as SecondsSinceEpoch counts) and `nanosecond` after 1970-01-01
// 00:00:00; nothing outside years 1 to 9999.
//   WallTimeOfSeconds(0, 5)  // 1970-01-01 00:00:00.000000005
std::optional<WallTime> WallTimeOfSeconds(std::int64_t seconds, long nanosecond) noexcept;

// `time` moved by `seconds`, its nanoseconds kept; nothing outside years 1 to 9999.
//   MovedWallTime({{2024, 3, 30}, 2, 30, 0, 250}, 86400)  // 2024-03-31 02:30:00.000000250
std::optional<WallTime> MovedWallTime(const WallTime& time, std::int64_t seconds) noexcept;

// The wall time of `time` in the process's time zone (TZ honoured; call tzset() after changing
// it), a leap second counted as the second before it, and the zone's offset east of UTC there in
// seconds; nothing outside years 1 to 9999.
struct LocalReading {
  WallTime time;
  long seconds_east = 0;
};
std::optional<LocalReading> LocalWallTimeOf(const timespec& time) noexcept;

// How many digits of a second's fraction a text writes: all nine, or as many as it needs (none
// for a whole second), as a message does.
enum class FractionDigits { kNine, kNeeded };

// `time` as YYYY-MM-DD, `separator`, hh:mm:ss and its fraction.
//   WallTimeText({{2024, 3, 31}, 2, 30, 0, 250000000}, ' ', FractionDigits::kNeeded)
//   // "2024-03-31 02:30:00.25"
std::string WallTimeText(const WallTime& time, char separator = ' ',
                         FractionDigits digits = FractionDigits::kNeeded);

}  // namespace kalendo

#endif  // KALENDO_CORE_TIME_WALL_TIME_H_
