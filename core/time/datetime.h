// SPDX-License-Identifier: GPL-3.0-or-later
// Points in time as day numbers and as packed file-system stamps.
//
// A `TDateTime` is a day number in the proleptic Gregorian calendar, 1 January of year 1 being
// day 1, with the time of day as its fraction (0.5 is noon). Only values of 0 and above arise.
// A `DosTime` is the FAT directory-entry stamp: the date word (year - 1980, month, day) in the
// high 16 bits and the time word (hour, minute, second / 2) in the low 16 bits, local time in
// two-second steps from 1980 to 2107; it carries no zone. Stamps from 2044 on are negative.
// -1 (no file matched) and 0 (year out of range) are in use but name no stamp.
// Both splits round to the nearest millisecond, so a value within half a millisecond before
// midnight belongs to the next day. `DosFields` is the one place that knows the stamp's bits.

#ifndef KALENDO_CORE_TIME_DATETIME_H_
#define KALENDO_CORE_TIME_DATETIME_H_

#include <cstdint>
#include <optional>

namespace kalendo {

using TDateTime = double;
using DosTime = std::int32_t;

struct DateParts {
  std::uint16_t year, month, day;
  friend bool operator==(const DateParts&, const DateParts&) = default;
};

struct TimeParts {
  std::uint16_t hour, minute, second, millisecond;
  friend bool operator==(const TimeParts&, const TimeParts&) = default;
};

// The day number of a date of years 1 to 9999, or nothing for an impossible date.
//   TryMakeDate(1980, 1, 1)  // 722815
std::optional<TDateTime> TryMakeDate(std::uint16_t year, std::uint16_t month,
                                     std::uint16_t day) noexcept;
// As `TryMakeDate`; raises EConvertError "Invalid argument to date encode".
TDateTime MakeDate(std::uint16_t year, std::uint16_t month, std::uint16_t day);

// The fraction of the day, in [0, 1), or nothing for an impossible time.
//   TryMakeTime(12, 0, 0, 0)  // 0.5
std::optional<TDateTime> TryMakeTime(std::uint16_t hour, std::uint16_t minute, std::uint16_t second,
                                     std::uint16_t millisecond) noexcept;
// As `TryMakeTime`; raises EConvertError "Invalid argument to time encode".
TDateTime MakeTime(std::uint16_t hour, std::uint16_t minute, std::uint16_t second,
                   std::uint16_t millisecond);

// Year, month and day of `t`; all 0 for a value below day 1 (after rounding).
DateParts SplitDate(TDateTime t) noexcept;
// Hour, minute, second and millisecond of the time of day of `t`.
TimeParts SplitTime(TDateTime t) noexcept;
// The day of the week of `t` after the same rounding, 0 for Sunday to 6 for Saturday; 0 also for
// a value whose day number has no 32 bits (NaN, the infinities, beyond 2^31).
//   Weekday(MakeDate(1980, 1, 1))  // 2, a Tuesday
int Weekday(TDateTime t) noexcept;

// The years a stamp's 7-bit year field holds, and the last one that DateTimeToDosTime writes.
// The conversion keeps to 1980 to 2099, the years the DOS date services accept, and gives 0 for
// any other; a stamp read from a file system, which can hold all of them, reads up to 2107.
inline constexpr int kFirstDosYear = 1980;
inline constexpr int kLastDosYear = kFirstDosYear + 127;  // 2107
inline constexpr int kLastConvertedDosYear = 2099;

// The fields of a `DosTime`, each in the range its bits hold, whether or not they name a date and
// time: year [1980, 2107], month [0, 15], day [0, 31], hour [0, 31], minute [0, 63] and second
// [0, 62], which the bits hold halved. IsValid tells which name a date and time.
struct DosFields {
  std::uint16_t year, month, day, hour, minute, second;

  // The fields of any stamp; the second is even.
  //   DosFields::Unpack(516384932)  // {1995, 6, 7, 13, 5, 8}
  static constexpr DosFields Unpack(DosTime stamp) noexcept {
    const auto bits = static_cast<std::uint32_t>(stamp);
    return {static_cast<std::uint16_t>(kFirstDosYear + (bits >> 25)),
            static_cast<std::uint16_t>(bits >> 21 & 15),
            static_cast<std::uint16_t>(bits >> 16 & 31),
            static_cast<std::uint16_t>(bits >> 11 & 31),
            static_cast<std::uint16_t>(bits >> 5 & 63),
            static_cast<std::uint16_t>((bits & 31) * 2)};
  }

  // The stamp of fields within their ranges; an odd second (up to 63) goes down to the even one.
  //   DosFields{1995, 6, 7, 13, 5, 9}.Pack()  // 516384932
  constexpr DosTime Pack() const noexcept {
    const std::uint32_t date_word = static_cast<std::uint32_t>(year - kFirstDosYear) << 9 |
                                    static_cast<std::uint32_t>(month) << 5 | day;
    const std::uint32_t time_word = static_cast<std::uint32_t>(hour) << 11 |
                                    static_cast<std::uint32_t>(minute) << 5 |
                                    static_cast<std::uint32_t>(second) >> 1;
    return static_cast<DosTime>(date_word << 16 | time_word);
  }

  // Whether the fields name a valid date and time, as TryMakeDate and TryMakeTime judge them:
  // not month 0, 30 February or a seconds field of 60.
  bool IsValid() const noexcept;

  friend bool operator==(const DosFields&, const DosFields&) = default;
};

// The value of a stamp; raises EConvertError with the date error when the date fields are
// invalid (checked first, so -1 and 0 give it), else with the time error for bad time fields.
//   DosTimeToDateTime(2162688)  // 722815.0, 1 January 1980 00:00:00
TDateTime DosTimeToDateTime(DosTime stamp);

// The stamp of `t`, odd seconds going down to even ones; 0 for a year outside 1980 to 2099
// (kFirstDosYear to kLastConvertedDosYear).
//   DateTimeToDosTime(MakeDate(1995, 6, 7) + MakeTime(13, 5, 9, 0))  // 516384932
DosTime DateTimeToDosTime(TDateTime t) noexcept;

// A second of a broken-down time (tm_sec) as the system counts it: a leap second, 60 under the
// "right/" zones, is the second before it, so that every reading names a valid time.
//   WithoutLeapSecond(60)  // 59
constexpr int WithoutLeapSecond(int tm_sec) noexcept { return tm_sec < 59 ? tm_sec : 59; }

// The local date and time of the system clock (the process's time zone, TZ honoured), in whole
// hundredths of a second.
TDateTime CurrentDateTime() noexcept;

}  // namespace kalendo

#endif  // KALENDO_CORE_TIME_DATETIME_H_
