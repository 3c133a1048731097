// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/time/datetime.h"

#include <time.h>

#include <cmath>
#include <limits>

#include "core/time/exceptions.h"

namespace kalendo {
namespace {

constexpr std::uint32_t kDaysPer400Years = 146097;
constexpr std::int32_t kMsPerDay = 86400000;
constexpr double kHalfMillisecond = 0.5 / kMsPerDay;

static_assert(sizeof(DosTime) == 4);
static_assert(std::numeric_limits<double>::is_iec559);

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int MonthLength(int year, int month) {
  static constexpr int kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kLengths[month - 1];
}

// Days of the months before `month` in a year that is not a leap year.
constexpr int kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// `x` truncated toward zero to 32 bits, or nothing when that cannot be represented.
std::optional<std::int32_t> TruncateTo32(double x) {
  if (!(x > -2147483649.0 && x < 2147483648.0)) return std::nullopt;  // also NaN
  return static_cast<std::int32_t>(x);
}

// The day number of `t` rounded to the nearest millisecond, or nothing when it has no 32 bits.
std::optional<std::int32_t> RoundedDayNumber(TDateTime t) {
  return TruncateTo32(t + kHalfMillisecond);
}

}  // namespace

std::optional<TDateTime> TryMakeDate(std::uint16_t year, std::uint16_t month,
                                     std::uint16_t day) noexcept {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > MonthLength(year, month)) {
    return std::nullopt;
  }
  const int day_of_year = day + kDaysBeforeMonth[month - 1] + (month > 2 && IsLeapYear(year));
  const std::int32_t y = year - 1;                                              // [0, 9998]
  const std::int32_t days = y * 365 + y / 4 - y / 100 + y / 400 + day_of_year;  // [1, 3652059]
  return static_cast<TDateTime>(days);
}

TDateTime MakeDate(std::uint16_t year, std::uint16_t month, std::uint16_t day) {
  if (const auto date = TryMakeDate(year, month, day)) return *date;
  throw EConvertError("Invalid argument to date encode");
}

std::optional<TDateTime> TryMakeTime(std::uint16_t hour, std::uint16_t minute, std::uint16_t second,
                                     std::uint16_t millisecond) noexcept {
  if (hour >= 24 || minute >= 60 || second >= 60 || millisecond >= 1000) return std::nullopt;
  const std::int32_t ms =
      (hour * 60 + minute) * 60000 + second * 1000 + millisecond;  // [0, 86399999]
  return static_cast<double>(ms) / kMsPerDay;
}

TDateTime MakeTime(std::uint16_t hour, std::uint16_t minute, std::uint16_t second,
                   std::uint16_t millisecond) {
  if (const auto time = TryMakeTime(hour, minute, second, millisecond)) return *time;
  throw EConvertError("Invalid argument to time encode");
}

DateParts SplitDate(TDateTime t) noexcept {
  const std::optional<std::int32_t> day_number = RoundedDayNumber(t);
  if (!day_number || *day_number <= 0) return {0, 0, 0};
  // Counted from 1 March of year 0, so that the leap day ends its year and the month follows
  // from the day of the year without a table.
  const auto z = static_cast<std::uint32_t>(*day_number) + 305;  // [306, 2^31 + 304]
  const std::uint32_t era = z / kDaysPer400Years;
  const std::uint32_t doe = z - era * kDaysPer400Years;                             // [0, 146096]
  const std::uint32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
  const std::uint32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                // [0, 365]
  const std::uint32_t mp = (5 * doy + 2) / 153;            // [0, 11], 0 is March
  const std::uint32_t day = doy - (153 * mp + 2) / 5 + 1;  // [1, 31]
  const std::uint32_t month = mp < 10 ? mp + 3 : mp - 9;   // [1, 12]
  const std::uint32_t year = era * 400 + yoe + (month <= 2);
  // Years are 16-bit: a day past the year 65535, which no conversion makes, wraps its year.
  return {static_cast<std::uint16_t>(year), static_cast<std::uint16_t>(month),
          static_cast<std::uint16_t>(day)};
}

TimeParts SplitTime(TDateTime t) noexcept {
  const double biased = t + kHalfMillisecond;
  if (!std::isfinite(biased)) return {0, 0, 0, 0};
  const double fraction = biased - std::trunc(biased);  // (-1, 1); [0, 1) for t >= 0
  const std::int32_t ms = static_cast<std::int32_t>(fraction * kMsPerDay);
  const std::int32_t minutes = ms / 60000;
  const std::int32_t rest = ms % 60000;
  return {static_cast<std::uint16_t>(minutes / 60), static_cast<std::uint16_t>(minutes % 60),
          static_cast<std::uint16_t>(rest / 1000), static_cast<std::uint16_t>(rest % 1000)};
}

int Weekday(TDateTime t) noexcept {
  const std::int32_t day_number = RoundedDayNumber(t).value_or(0);
  return (day_number % 7 + 7) % 7;  // day 1, 1 January of year 1, was a Monday
}

bool DosFields::IsValid() const noexcept {
  return TryMakeDate(year, month, day) && TryMakeTime(hour, minute, second, 0);
}

TDateTime DosTimeToDateTime(DosTime stamp) {
  const DosFields fields = DosFields::Unpack(stamp);
  const TDateTime date = MakeDate(fields.year, fields.month, fields.day);
  const TDateTime time = MakeTime(fields.hour, fields.minute, fields.second, 0);
  return date + time;
}

DosTime DateTimeToDosTime(TDateTime t) noexcept {
  const DateParts date = SplitDate(t);
  if (date.year < kFirstDosYear || date.year > kLastConvertedDosYear) return 0;
  const TimeParts time = SplitTime(t);
  return DosFields{date.year, date.month, date.day, time.hour, time.minute, time.second}.Pack();
}

TDateTime CurrentDateTime() noexcept {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  tzset();
  localtime_r(&now.tv_sec, &local);
  const int second = WithoutLeapSecond(local.tm_sec);
  const auto hundredths = static_cast<std::uint16_t>(now.tv_nsec / 10'000'000);
  const TDateTime date = TryMakeDate(static_cast<std::uint16_t>(local.tm_year + 1900),
                                     static_cast<std::uint16_t>(local.tm_mon + 1),
                                     static_cast<std::uint16_t>(local.tm_mday))
                             .value_or(0);
  const TDateTime time = TryMakeTime(static_cast<std::uint16_t>(local.tm_hour),
                                     static_cast<std::uint16_t>(local.tm_min),
                                     static_cast<std::uint16_t>(second), hundredths * 10)
                             .value_or(0);
  return date + time;
}

}  // namespace kalendo
