// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/time/datetime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <string>

#include "core/time/exceptions.h"
#include "tests/test_support.h"

namespace kalendo {
namespace {

using kalendo::test_support::ConvertErrorOf;
using kalendo::test_support::Pack;

constexpr double kMs = 1.0 / 86400000;

TEST(MakeDate, GivesTheDayNumber) {
  const struct {
    std::uint16_t year, month, day;
    double day_number;
  } kCases[] = {
      {1, 1, 1, 1},           {1, 12, 31, 365},        {4, 12, 31, 1461},
      {100, 12, 31, 36524},   {400, 12, 31, 146097},   {1980, 1, 1, 722815},
      {2000, 2, 29, 730179},  {2099, 12, 31, 766644},  {2100, 1, 1, 766645},
      {2107, 12, 31, 769565}, {9999, 12, 31, 3652059},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
    EXPECT_EQ(MakeDate(c.year, c.month, c.day), c.day_number);
    EXPECT_EQ(TryMakeDate(c.year, c.month, c.day), c.day_number);
  }
}

TEST(MakeDate, RejectsImpossibleDates) {
  const struct {
    std::uint16_t year, month, day;
  } kCases[] = {
      {0, 1, 1},     {10000, 1, 1}, {1980, 0, 1},  {1980, 13, 1}, {1980, 1, 0},
      {1980, 1, 32}, {1980, 4, 31}, {1981, 2, 29}, {2100, 2, 29}, {1900, 2, 29},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
    EXPECT_FALSE(TryMakeDate(c.year, c.month, c.day));
    EXPECT_EQ(ConvertErrorOf([&] { MakeDate(c.year, c.month, c.day); }),
              "Invalid argument to date encode");
  }
  EXPECT_TRUE(TryMakeDate(2000, 2, 29));
  EXPECT_TRUE(TryMakeDate(1600, 2, 29));
}

TEST(MakeTime, GivesTheFractionOfTheDay) {
  EXPECT_EQ(MakeTime(0, 0, 0, 0), 0.0);
  EXPECT_EQ(MakeTime(12, 0, 0, 0), 0.5);
  EXPECT_EQ(MakeTime(23, 59, 59, 999), 86399999.0 / 86400000);
  EXPECT_EQ(TryMakeTime(6, 0, 0, 0), 0.25);
}

TEST(MakeTime, RejectsImpossibleTimes) {
  const struct {
    std::uint16_t hour, minute, second, millisecond;
  } kCases[] = {{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}, {65535, 0, 0, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << c.hour << ":" << c.minute << ":" << c.second << "." << c.millisecond);
    EXPECT_FALSE(TryMakeTime(c.hour, c.minute, c.second, c.millisecond));
    EXPECT_EQ(ConvertErrorOf([&] { MakeTime(c.hour, c.minute, c.second, c.millisecond); }),
              "Invalid argument to time encode");
  }
}

// Every day of years 1 to 9999 has the number after the day before and splits back into itself.
TEST(SplitDate, RoundTripsEveryDay) {
  double expected = 1;
  for (std::uint16_t year = 1; year <= 9999; ++year) {
    for (std::uint16_t month = 1; month <= 12; ++month) {
      for (std::uint16_t day = 1; day <= 31; ++day) {
        const std::optional<TDateTime> date = TryMakeDate(year, month, day);
        if (!date) continue;
        ASSERT_EQ(*date, expected) << year << "-" << month << "-" << day;
        ASSERT_EQ(SplitDate(*date), (DateParts{year, month, day})) << *date;
        ASSERT_EQ(SplitDate(*date + MakeTime(23, 59, 59, 999)), (DateParts{year, month, day}));
        ++expected;
      }
    }
  }
  EXPECT_EQ(expected, 3652060);
}

TEST(SplitDate, RoundsToTheNearestMillisecond) {
  const double next_day = MakeDate(1980, 1, 2);
  const struct {
    double t;
    DateParts date;
    TimeParts time;
  } kCases[] = {
      {0, {0, 0, 0}, {0, 0, 0, 0}},
      {-5, {0, 0, 0}, {0, 0, 0, 0}},
      {1 - 0.6 * kMs, {0, 0, 0}, {23, 59, 59, 999}},
      {1 - 0.4 * kMs, {1, 1, 1}, {0, 0, 0, 0}},
      {next_day - 0.4 * kMs, {1980, 1, 2}, {0, 0, 0, 0}},
      {next_day - 0.6 * kMs, {1980, 1, 1}, {23, 59, 59, 999}},
      {next_day + 0.5, {1980, 1, 2}, {12, 0, 0, 0}},
      {MakeDate(1995, 6, 7) + MakeTime(13, 5, 9, 999) + 0.6 * kMs, {1995, 6, 7}, {13, 5, 10, 0}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << std::hexfloat << c.t);
    EXPECT_EQ(SplitDate(c.t), c.date);
    if (c.t >= 0) {
      EXPECT_EQ(SplitTime(c.t), c.time);
    }
  }
}

TEST(SplitTime, SplitsEveryMillisecondBack) {
  const double day = MakeDate(2044, 1, 1);
  for (std::int32_t ms = 0; ms < 86400000; ms += 997) {
    const auto hour = static_cast<std::uint16_t>(ms / 3600000);
    const auto minute = static_cast<std::uint16_t>(ms / 60000 % 60);
    const auto second = static_cast<std::uint16_t>(ms / 1000 % 60);
    const auto millisecond = static_cast<std::uint16_t>(ms % 1000);
    ASSERT_EQ(SplitTime(day + MakeTime(hour, minute, second, millisecond)),
              (TimeParts{hour, minute, second, millisecond}))
        << ms;
  }
}

TEST(SplitDate, NeverFailsOnValuesThatNoConversionMakes) {
  for (const double t :
       {double{NAN}, double{INFINITY}, -double{INFINITY}, 1e300, -1e300, 4294967296.0}) {
    SCOPED_TRACE(t);
    EXPECT_EQ(SplitDate(t), (DateParts{0, 0, 0}));
    EXPECT_EQ(DateTimeToDosTime(t), 0);
    EXPECT_EQ(Weekday(t), 0);
  }
}

TEST(Weekday, GivesTheDayOfTheWeekAfterRounding) {
  const double last_ms_of_saturday = MakeDate(1995, 6, 10) + MakeTime(23, 59, 59, 999);
  const struct {
    const char* what;
    double t;
    int weekday;
  } kCases[] = {
      {"day 1", MakeDate(1, 1, 1), 1},
      {"1 January 1980", MakeDate(1980, 1, 1), 2},
      {"29 February 2000", MakeDate(2000, 2, 29) + 0.75, 2},
      {"a Sunday", MakeDate(1995, 6, 4), 0},
      {"a Wednesday", MakeDate(1995, 6, 7) + MakeTime(13, 5, 8, 0), 3},
      {"a Saturday", MakeDate(1995, 6, 10), 6},
      {"its last millisecond", last_ms_of_saturday, 6},
      {"rounding into Sunday", last_ms_of_saturday + 0.6 * kMs, 0},
      {"the last day", MakeDate(9999, 12, 31), 5},
      {"no day", 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Weekday(c.t), c.weekday);
  }
}

TEST(DosTime, ConvertsTheKnownStamps) {
  const struct {
    DosTime stamp;
    DateParts date;
    TimeParts time;
  } kCases[] = {
      {2162688, {1980, 1, 1}, {0, 0, 0, 0}},         {2211709, {1980, 1, 1}, {23, 59, 58, 0}},
      {516384932, {1995, 6, 7}, {13, 5, 8, 0}},      {543518818, {1996, 3, 5}, {14, 3, 4, 0}},
      {677232509, {2000, 2, 29}, {23, 59, 58, 0}},   {999997309, {2009, 12, 26}, {23, 59, 58, 0}},
      {1000013824, {2009, 12, 27}, {0, 0, 0, 0}},    {-2145320960, {2044, 1, 1}, {0, 0, 0, 0}},
      {-274743427, {2099, 12, 31}, {23, 59, 58, 0}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.stamp);
    const TDateTime t = DosTimeToDateTime(c.stamp);
    EXPECT_EQ(SplitDate(t), c.date);
    EXPECT_EQ(SplitTime(t), c.time);
    EXPECT_EQ(DateTimeToDosTime(t), c.stamp);
  }
  EXPECT_EQ(DosTimeToDateTime(2162688), 722815.0);
}

TEST(DosTime, ReadsButNeverProducesTheStampsOf2100To2107) {
  const struct {
    DosTime stamp;
    DateParts date;
  } kCases[] = {{-266272768, {2100, 1, 1}}, {-6307971, {2107, 12, 31}}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.stamp);
    const TDateTime t = DosTimeToDateTime(c.stamp);
    EXPECT_EQ(SplitDate(t), c.date);
    EXPECT_EQ(DateTimeToDosTime(t), 0);
  }
}

TEST(DosTime, ReportsTheFirstInvalidField) {
  const struct {
    DosTime stamp;
    const char* error;
  } kCases[] = {
      {-1, "Invalid argument to date encode"},          // month 15
      {0, "Invalid argument to date encode"},           // month 0
      {129024, "Invalid argument to date encode"},      // month 0 and hour 31: date first
      {27328512, "Invalid argument to date encode"},    // month 13
      {2097152, "Invalid argument to date encode"},     // day 0
      {39714816, "Invalid argument to date encode"},    // 30 February
      {-262340608, "Invalid argument to date encode"},  // 29 February 2100
      {10444800, "Invalid argument to date encode"},    // 31 April
      {2211840, "Invalid argument to time encode"},     // hour 24
      {2164608, "Invalid argument to time encode"},     // minute 60
      {2162718, "Invalid argument to time encode"},     // a seconds field of 30
      {2162719, "Invalid argument to time encode"},     // a seconds field of 31
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.stamp);
    EXPECT_EQ(ConvertErrorOf([&] { DosTimeToDateTime(c.stamp); }), c.error);
  }
}

TEST(DateTimeToDosTime, KeepsEvenSecondsAndTheYearsOf1980To2099) {
  const struct {
    DateParts date;
    TimeParts time;
    DosTime stamp;
  } kCases[] = {
      {{1995, 6, 7}, {13, 5, 9, 0}, 516384932},
      {{1995, 6, 7}, {13, 5, 8, 999}, 516384932},
      {{2044, 1, 1}, {0, 0, 0, 0}, -2145320960},
      {{2099, 12, 31}, {23, 59, 59, 999}, -274743427},
      {{2100, 1, 1}, {0, 0, 0, 0}, 0},
      {{1979, 12, 31}, {23, 59, 59, 0}, 0},
      {{1, 1, 1}, {12, 0, 0, 0}, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.stamp);
    const TDateTime t = MakeDate(c.date.year, c.date.month, c.date.day) +
                        MakeTime(c.time.hour, c.time.minute, c.time.second, c.time.millisecond);
    EXPECT_EQ(DateTimeToDosTime(t), c.stamp);
  }
  // A time of day without a date, and a value rounding up across a second.
  EXPECT_EQ(DateTimeToDosTime(0.5), 0);
  EXPECT_EQ(DateTimeToDosTime(MakeDate(1995, 6, 7) + MakeTime(13, 5, 9, 999) + 0.6 * kMs),
            516384933);
}

TEST(DosTime, RoundTripsEveryDayOf1980To2099) {
  for (double day = MakeDate(1980, 1, 1); day <= MakeDate(2099, 12, 31); ++day) {
    for (const double time : {0.0, MakeTime(12, 34, 56, 0), MakeTime(23, 59, 58, 0)}) {
      const DosTime stamp = DateTimeToDosTime(day + time);
      ASSERT_NE(stamp, 0) << day;
      ASSERT_EQ(DosTimeToDateTime(stamp), day + time) << day;
    }
  }
}

TEST(DosTime, RoundTripsEveryStampOfSomeWholeDays) {
  const DateParts kDays[] = {
      {1980, 1, 1}, {2000, 2, 29}, {2043, 12, 31}, {2044, 1, 1}, {2099, 12, 31}};
  for (const DateParts& day : kDays) {
    const auto date_word =
        static_cast<std::uint32_t>((day.year - 1980) << 9 | day.month << 5 | day.day);
    for (std::uint32_t hour = 0; hour < 24; ++hour) {
      for (std::uint32_t minute = 0; minute < 60; ++minute) {
        for (std::uint32_t half_second = 0; half_second < 30; ++half_second) {
          const auto stamp =
              static_cast<DosTime>(date_word << 16 | hour << 11 | minute << 5 | half_second);
          ASSERT_EQ(DateTimeToDosTime(DosTimeToDateTime(stamp)), stamp);
        }
      }
    }
  }
}

static_assert(DosFields::Unpack(516384932) == DosFields{1995, 6, 7, 13, 5, 8});
static_assert(DosFields{1995, 6, 7, 13, 5, 9}.Pack() == 516384932);

TEST(DosFields, UnpacksAndPacksTheKnownStamps) {
  const struct {
    DosTime stamp;
    DosFields fields;
  } kCases[] = {
      {0, {1980, 0, 0, 0, 0, 0}},
      {2162688, {1980, 1, 1, 0, 0, 0}},
      {129024, {1980, 0, 1, 31, 0, 0}},
      {516384932, {1995, 6, 7, 13, 5, 8}},
      {2147483647, {2043, 15, 31, 31, 63, 62}},
      {-2145320960, {2044, 1, 1, 0, 0, 0}},
      {-274743427, {2099, 12, 31, 23, 59, 58}},
      {-6307971, {2107, 12, 31, 23, 59, 58}},
      {-1, {2107, 15, 31, 31, 63, 62}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.stamp);
    EXPECT_EQ(DosFields::Unpack(c.stamp), c.fields);
    EXPECT_EQ(c.fields.Pack(), c.stamp);
  }
}

// Every date of the year, month and day bits with a few times, and every time of the hour, minute
// and second bits (odd seconds too) with a few dates.
TEST(DosFields, RoundTripsEveryDateAndEveryTime) {
  const auto check = [](std::uint16_t year, std::uint16_t month, std::uint16_t day,
                        std::uint16_t hour, std::uint16_t minute, std::uint16_t second) {
    const DosTime stamp = Pack(year, month, day, hour, minute, second);
    const DosFields fields{year, month, day, hour, minute, second};
    const DosFields even{year, month, day, hour, minute, static_cast<std::uint16_t>(second & ~1)};
    if (fields.Pack() == stamp && DosFields::Unpack(stamp) == even) return true;
    ADD_FAILURE() << year << "-" << month << "-" << day << " " << hour << ":" << minute << ":"
                  << second;
    return false;
  };
  const TimeParts kTimes[] = {{0, 0, 0, 0}, {12, 34, 56, 0}, {23, 59, 58, 0}, {31, 63, 62, 0}};
  for (std::uint16_t year = 1980; year <= 2107; ++year) {
    for (std::uint16_t month = 0; month < 16; ++month) {
      for (std::uint16_t day = 0; day < 32; ++day) {
        for (const TimeParts& t : kTimes) {
          ASSERT_TRUE(check(year, month, day, t.hour, t.minute, t.second));
        }
      }
    }
  }
  const DateParts kDates[] = {{1980, 0, 0}, {2043, 12, 31}, {2044, 1, 1}, {2107, 15, 31}};
  for (std::uint16_t hour = 0; hour < 32; ++hour) {
    for (std::uint16_t minute = 0; minute < 64; ++minute) {
      for (std::uint16_t second = 0; second < 64; ++second) {
        for (const DateParts& d : kDates) {
          ASSERT_TRUE(check(d.year, d.month, d.day, hour, minute, second));
        }
      }
    }
  }
}

TEST(WithoutLeapSecond, TakesALeapSecondToTheSecondBeforeIt) {
  const struct {
    int tm_sec, second;
  } kCases[] = {{0, 0}, {1, 1}, {58, 58}, {59, 59}, {60, 59}, {61, 59}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.tm_sec);
    EXPECT_EQ(WithoutLeapSecond(c.tm_sec), c.second);
  }
}

TEST(CurrentDateTime, ReadsTheLocalClockInHundredths) {
  const std::time_t before = std::time(nullptr);
  const TDateTime now = CurrentDateTime();
  const std::time_t after = std::time(nullptr);
  std::tm local{};
  localtime_r(&before, &local);
  std::tm local_after{};
  localtime_r(&after, &local_after);
  const DateParts date = SplitDate(now);
  const DateParts first{static_cast<std::uint16_t>(local.tm_year + 1900),
                        static_cast<std::uint16_t>(local.tm_mon + 1),
                        static_cast<std::uint16_t>(local.tm_mday)};
  const DateParts last{static_cast<std::uint16_t>(local_after.tm_year + 1900),
                       static_cast<std::uint16_t>(local_after.tm_mon + 1),
                       static_cast<std::uint16_t>(local_after.tm_mday)};
  EXPECT_TRUE(date == first || date == last);
  EXPECT_EQ(SplitTime(now).millisecond % 10, 0);
}

}  // namespace
}  // namespace kalendo
