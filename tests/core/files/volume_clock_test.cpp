// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/volume_clock.h"

#include <gtest/gtest.h>

#include <ctime>

#include "tests/test_support.h"

namespace kalendo {
namespace {

using test_support::Pack;
using test_support::ScopedTimeZone;
using test_support::Utc;

// Each row: a stamp as the volume stores it, and the instant (as UTC) that the FAT driver of a
// volume at `minutes_east` turns it into: the stored time less the offset. Run under a zone
// with daylight saving, which must make no difference.
TEST(VolumeClock, FixedOffsetTurnsStoredFieldsIntoOneInstantAndBack) {
  const ScopedTimeZone berlin("Europe/Berlin");
  const struct {
    int minutes_east;
    int year, month, day, hour, minute, second;  // the stored fields
    time_t instant;
  } kCases[] = {
      {0, 1980, 1, 1, 0, 0, 0, Utc(1980, 1, 1, 0, 0, 0)},
      {0, 2107, 12, 31, 23, 59, 58, Utc(2107, 12, 31, 23, 59, 58)},
      {60, 1980, 1, 1, 0, 0, 0, Utc(1979, 12, 31, 23, 0, 0)},
      {-720, 2107, 12, 31, 23, 59, 58, Utc(2108, 1, 1, 11, 59, 58)},
      // Berlin's spring gap and autumn overlap: one instant each, no hour lost or doubled.
      {60, 2024, 3, 31, 2, 30, 0, Utc(2024, 3, 31, 1, 30, 0)},
      {60, 2024, 10, 27, 2, 30, 0, Utc(2024, 10, 27, 1, 30, 0)},
      {0, 2024, 3, 31, 2, 30, 0, Utc(2024, 3, 31, 2, 30, 0)},
      {-300, 2024, 11, 3, 1, 30, 0, Utc(2024, 11, 3, 6, 30, 0)},
      {330, 2024, 2, 29, 3, 0, 0, Utc(2024, 2, 28, 21, 30, 0)},      // a leap day, India
      {765, 2000, 2, 29, 23, 59, 58, Utc(2000, 2, 29, 11, 14, 58)},  // Chatham's +12:45
      {765, 2100, 3, 1, 0, 0, 0, Utc(2100, 2, 28, 11, 15, 0)},       // 2100 is no leap year
      {-720, 2096, 2, 29, 12, 0, 0, Utc(2096, 3, 1, 0, 0, 0)},
      {120, 2038, 1, 19, 5, 14, 8, Utc(2038, 1, 19, 3, 14, 8)},  // past 32-bit time_t
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.minutes_east << " " << c.year << "-" << c.month << "-"
                                    << c.day << " " << c.hour << ":" << c.minute);
    const VolumeClock clock = VolumeClock::FixedOffset(c.minutes_east);
    const DosTime stamp = Pack(c.year, c.month, c.day, c.hour, c.minute, c.second);
    EXPECT_EQ(clock.InstantToApply(stamp, 0), c.instant);
    EXPECT_EQ(clock.InstantToApply(stamp, Utc(2024, 7, 1, 0, 0, 0)), c.instant);
    EXPECT_EQ(clock.StampOf(c.instant), stamp);
    EXPECT_EQ(clock.StampOf(c.instant + 1), stamp);  // an odd second goes down
  }
}

TEST(VolumeClock, FixedOffsetGivesZeroOutsideTheStampsYearsAndNoInstantForBadFields) {
  const VolumeClock east = VolumeClock::FixedOffset(60);
  EXPECT_EQ(east.StampOf(Utc(1979, 12, 31, 22, 59, 59)), 0);
  EXPECT_EQ(east.StampOf(Utc(1979, 12, 31, 23, 0, 0)), Pack(1980, 1, 1, 0, 0, 0));
  EXPECT_EQ(east.StampOf(Utc(2107, 12, 31, 22, 59, 59)), Pack(2107, 12, 31, 23, 59, 58));
  EXPECT_EQ(east.StampOf(Utc(2107, 12, 31, 23, 0, 0)), 0);
  EXPECT_EQ(east.StampOf(0), 0);
  EXPECT_EQ(east.StampOf(-1), 0);
  EXPECT_EQ(east.StampOf(std::numeric_limits<time_t>::max()), 0);
  EXPECT_EQ(east.StampOf(std::numeric_limits<time_t>::min()), 0);
  const DosTime kBad[] = {0,
                          -1,
                          Pack(2001, 2, 29, 0, 0, 0),
                          Pack(2001, 13, 1, 0, 0, 0),
                          Pack(2001, 1, 1, 24, 0, 0),
                          (Pack(2001, 1, 1, 0, 0, 0) & ~0x1F) | 30};
  for (const DosTime stamp : kBad) {
    SCOPED_TRACE(stamp);
    EXPECT_FALSE(east.InstantToApply(stamp, 0));
  }
}

// The kernel counts no leap seconds; a "right/" zone, whose C library clock does, must not move
// the fields of a fixed-offset volume.
TEST(VolumeClock, FixedOffsetCountsNoLeapSeconds) {
  const time_t new_year = Utc(2020, 1, 1, 0, 0, 0);  // counted before the zone is set
  const ScopedTimeZone right("right/UTC");
  const VolumeClock clock = VolumeClock::FixedOffset(0);
  EXPECT_EQ(clock.StampOf(new_year), Pack(2020, 1, 1, 0, 0, 0));
  EXPECT_EQ(clock.InstantToApply(Pack(2020, 1, 1, 0, 0, 0), new_year), new_year);
}

// Every day of the stamps' range at its first, a middle and its last second, and every stamp of
// a leap day, at an offset with a day boundary of its own, comes back as it was.
TEST(VolumeClock, FixedOffsetRoundTripsEveryDayOfTheRange) {
  const ScopedTimeZone berlin("Europe/Berlin");
  const VolumeClock clock = VolumeClock::FixedOffset(-570);
  const auto round_trips = [&clock](DosTime stamp) {
    const std::optional<time_t> instant = clock.InstantToApply(stamp, 0);
    return instant && clock.StampOf(*instant) == stamp;
  };
  for (int year = 1980; year <= 2107; ++year) {
    for (int month = 1; month <= 12; ++month) {
      for (int day = 1; day <= 31; ++day) {
        if (!TryMakeDate(year, month, day)) continue;
        for (const DosTime stamp :
             {Pack(year, month, day, 0, 0, 0), Pack(year, month, day, 14, 31, 18),
              Pack(year, month, day, 23, 59, 58)}) {
          ASSERT_TRUE(round_trips(stamp)) << stamp;
        }
      }
    }
  }
  for (int second = 0; second < 86400; second += 2) {
    const DosTime stamp = Pack(2024, 2, 29, second / 3600, second / 60 % 60, second % 60);
    ASSERT_TRUE(round_trips(stamp)) << stamp;
  }
}

TEST(VolumeClock, LocalTimeFollowsTheTimeZoneWithItsGapAndOverlap) {
  const ScopedTimeZone berlin("Europe/Berlin");
  const VolumeClock local = VolumeClock::LocalTime();
  EXPECT_TRUE(local.IsLocalTime());
  EXPECT_FALSE(VolumeClock::FixedOffset(0).IsLocalTime());
  EXPECT_EQ(local.StampOf(Utc(2024, 7, 1, 10, 0, 0)), Pack(2024, 7, 1, 12, 0, 0));
  EXPECT_EQ(local.InstantToApply(Pack(2024, 1, 1, 12, 0, 0), Utc(2024, 7, 1, 10, 0, 0)),
            Utc(2024, 1, 1, 11, 0, 0));  // one offset valid there, whatever the file's
  EXPECT_FALSE(local.InstantToApply(Pack(2024, 3, 31, 2, 30, 0), 0));  // in the gap
  EXPECT_EQ(local.InstantToApply(Pack(2024, 10, 27, 2, 30, 0), Utc(2024, 10, 27, 0, 10, 0)),
            Utc(2024, 10, 27, 0, 30, 0));  // the file's CEST
  EXPECT_EQ(local.InstantToApply(Pack(2024, 10, 27, 2, 30, 0), Utc(2024, 12, 1, 0, 0, 0)),
            Utc(2024, 10, 27, 1, 30, 0));  // the file's CET
}

}  // namespace
}  // namespace kalendo
