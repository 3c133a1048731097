// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/time/wall_time.h"

#include <cstdio>

namespace kalendo {
namespace {

// Converts wall times to and from DOS stamps, seconds since 1970 and local clock readings, and
// writes them as text. Arithmetic goes through one count of seconds: SecondsSinceEpoch flattens a
// time, MovedWallTime adds to that count, and WallTimeOfSeconds splits the sum again, refusing
// what falls outside the calendar. Only LocalWallTimeOf depends on process state, the time zone.
constexpr std::int64_t kSecondsPerDay = 86400;
// The day number (see TryMakeDate) of 1970-01-01.
constexpr std::int64_t kEpochDay = 719163;
// The seconds since the epoch of 0001-01-01 00:00:00 and of 9999-12-31 23:59:59.
constexpr std::int64_t kFirstSecond = (1 - kEpochDay) * kSecondsPerDay;
constexpr std::int64_t kLastSecond = (3652059 - kEpochDay + 1) * kSecondsPerDay - 1;

std::uint16_t Field(int value) noexcept { return static_cast<std::uint16_t>(value); }

}  // namespace

bool WallTime::IsValid() const noexcept {
  // The nanoseconds are tested here because TryMakeTime is only handed 0 for its milliseconds.
  return nanosecond >= 0 && nanosecond <= 999'999'999 && hour >= 0 && minute >= 0 && second >= 0 &&
         TryMakeDate(date.year, date.month, date.day) &&
         TryMakeTime(Field(hour), Field(minute), Field(second), 0);
}

std::optional<WallTime> WallTimeOfStamp(DosTime stamp) noexcept {
  const DosFields fields = DosFields::Unpack(stamp);
  if (!fields.IsValid()) return std::nullopt;
  return WallTime{
      {fields.year, fields.month, fields.day}, fields.hour, fields.minute, fields.second, 0};
}

DosTime StampOfWallTime(const WallTime& time) noexcept {
  if (time.date.year < kFirstDosYear || time.date.year > kLastDosYear) return 0;
  return DosFields{time.date.year,   time.date.month,    time.date.day,
                   Field(time.hour), Field(time.minute), Field(time.second)}
      .Pack();
}

// `time` must hold a valid date, since the result of TryMakeDate is dereferenced untested. Times
// before 1970 count down: 1969-12-31 23:59:59 gives -86400 + 86399 = -1.
std::int64_t SecondsSinceEpoch(const WallTime& time) noexcept {
  // A valid date has a whole day number of [1, 3652059].
  const auto day =
      static_cast<std::int64_t>(*TryMakeDate(time.date.year, time.date.month, time.date.day));
  return (day - kEpochDay) * kSecondsPerDay + time.hour * 3600 + time.minute * 60 + time.second;
}

std::optional<WallTime> WallTimeOfSeconds(std::int64_t seconds, long nanosecond) noexcept {
  if (seconds < kFirstSecond || seconds > kLastSecond) return std::nullopt;
  // Counting from the first second keeps the dividend non-negative, so / and % both round down.
  // For -1 it is 62135596799, which gives day 719162 and second 86399, the last second of 1969.
  const std::int64_t since_first = seconds - kFirstSecond;                    // [0, 315537897599]
  const std::int64_t day = since_first / kSecondsPerDay + 1;                  // [1, 3652059]
  const auto second_of_day = static_cast<int>(since_first % kSecondsPerDay);  // [0, 86399]
  return WallTime{SplitDate(static_cast<TDateTime>(day)), second_of_day / 3600,
                  second_of_day / 60 % 60, second_of_day % 60, nanosecond};
}

std::optional<WallTime> MovedWallTime(const WallTime& time, std::int64_t seconds) noexcept {
  const std::int64_t from = SecondsSinceEpoch(time);
  // A shift beyond the calendar's span moves any time out of it; the check keeps the sum exact.
  if (seconds < kFirstSecond - kLastSecond || seconds > kLastSecond - kFirstSecond) {
    return std::nullopt;
  }
  return WallTimeOfSeconds(from + seconds, time.nanosecond);
}

std::optional<LocalReading> LocalWallTimeOf(const timespec& time) noexcept {
  tm local;
  if (localtime_r(&time.tv_sec, &local) == nullptr) return std::nullopt;
  // The bounds are shifted instead of tm_year, because adding 1900 first could overflow an int,
  // and Field would wrap a year out of range.
  if (local.tm_year < 1 - 1900 || local.tm_year > 9999 - 1900) return std::nullopt;
  return LocalReading{{{Field(local.tm_year + 1900), Field(local.tm_mon + 1), Field(local.tm_mday)},
                       local.tm_hour,
                       local.tm_min,
                       WithoutLeapSecond(local.tm_sec),
                       time.tv_nsec},
                      local.tm_gmtoff};
}

std::string WallTimeText(const WallTime& time, char separator, FractionDigits fraction_digits) {
  char text[48];
  int length =
      std::snprintf(text, sizeof text, "%04d-%02d-%02d%c%02d:%02d:%02d", time.date.year,
                    time.date.month, time.date.day, separator, time.hour, time.minute, time.second);
  long fraction = time.nanosecond;
  int digits = 9;
  if (fraction_digits == FractionDigits::kNeeded) {
    // Each trailing zero dropped takes one digit off the width: 5000000 ends as 5 with 3 digits,
    // which the zero padding below writes as ".005". A fraction of 0 runs down to no digits, so no
    // point is written either.
    for (; digits > 0 && fraction % 10 == 0; --digits) fraction /= 10;
  }
  if (digits > 0) std::snprintf(text + length, sizeof text - length, ".%0*ld", digits, fraction);
  return text;
}

}  // namespace kalendo
