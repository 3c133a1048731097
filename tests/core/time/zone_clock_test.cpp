// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/time/zone_clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace kalendo {
namespace {

using test_support::Utc;

// The TZ of the process, or nothing where it is unset.
std::optional<std::string> CurrentTz() {
  const char* tz = std::getenv("TZ");
  return tz != nullptr ? std::optional<std::string>(tz) : std::nullopt;
}

// The UTC offset that the process's zone gives `instant`, in seconds east.
long OffsetAt(time_t instant) {
  const std::optional<LocalReading> reading = LocalWallTimeOf({instant, 0});
  return reading ? reading->seconds_east : -1;
}

TEST(InstantsInZone, PlacesAWallTimeInTheZoneAndLeavesTheProcessItsOwn) {
  const struct {
    NamedZone zone;
    WallTime time;
    std::vector<time_t> instants;
  } kCases[] = {
      {{"Asia/Tokyo", std::nullopt}, {{2022, 6, 5}, 15, 33, 32, 0}, {Utc(2022, 6, 5, 6, 33, 32)}},
      {{"Asia/Kathmandu", std::nullopt},
       {{2022, 6, 5}, 15, 33, 32, 0},
       {Utc(2022, 6, 5, 9, 48, 32)}},
      // Summer and winter time of one zone.
      {{"Europe/Berlin", std::nullopt},
       {{2022, 6, 5}, 15, 33, 32, 0},
       {Utc(2022, 6, 5, 13, 33, 32)}},
      {{"Europe/Berlin", std::nullopt},
       {{2022, 1, 5}, 15, 33, 32, 0},
       {Utc(2022, 1, 5, 14, 33, 32)}},
      // Clocks went from 02:00 to 03:00, and from 03:00 back to 02:00; the edges of both.
      {{"Europe/Berlin", std::nullopt}, {{2024, 3, 31}, 2, 30, 0, 0}, {}},
      {{"Europe/Berlin", std::nullopt}, {{2024, 3, 31}, 2, 0, 0, 0}, {}},
      {{"Europe/Berlin", std::nullopt}, {{2024, 3, 31}, 3, 0, 0, 0}, {Utc(2024, 3, 31, 1, 0, 0)}},
      {{"Europe/Berlin", std::nullopt},
       {{2024, 10, 27}, 2, 30, 0, 0},
       {Utc(2024, 10, 27, 0, 30, 0), Utc(2024, 10, 27, 1, 30, 0)}},
      {{"Europe/Berlin", std::nullopt},
       {{2024, 10, 27}, 2, 59, 59, 999999999},
       {Utc(2024, 10, 27, 0, 59, 59), Utc(2024, 10, 27, 1, 59, 59)}},
      {{"Europe/Berlin", std::nullopt}, {{2024, 10, 27}, 3, 0, 0, 0}, {Utc(2024, 10, 27, 2, 0, 0)}},
      // The process's own zone named: the same answer, TZ untouched after.
      {{"America/New_York", std::nullopt},
       {{2024, 11, 3}, 1, 30, 0, 0},
       {Utc(2024, 11, 3, 5, 30, 0), Utc(2024, 11, 3, 6, 30, 0)}},
      // Fixed offsets: one instant for every time, a gap of Berlin's included.
      {{"+05:30", 330}, {{2022, 6, 5}, 15, 33, 32, 0}, {Utc(2022, 6, 5, 10, 3, 32)}},
      {{"-03:00", -180}, {{2024, 3, 31}, 2, 30, 0, 0}, {Utc(2024, 3, 31, 5, 30, 0)}},
      {{"+14:00", 840}, {{1, 1, 1}, 0, 0, 0, 0}, {-62135596800 - 14 * 3600}},
      {{"-14:00", -840}, {{9999, 12, 31}, 23, 59, 59, 0}, {253402300799 + 14 * 3600}},
  };
  // What TZ is before: unset, a zone of its own, UTC by rule, and empty (UTC, but set).
  const std::optional<std::string> kBefore[] = {std::nullopt, "America/New_York", "UTC0", ""};
  for (const std::optional<std::string>& before : kBefore) {
    SCOPED_TRACE("TZ before: " + before.value_or("(unset)"));
    // Gives the test's own TZ back afterwards.
    const test_support::ScopedTimeZone restore("UTC0");
    if (before) {
      setenv("TZ", before->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
    const long own_summer = OffsetAt(Utc(2022, 7, 1, 0, 0, 0));
    const long own_winter = OffsetAt(Utc(2022, 1, 1, 0, 0, 0));
    for (const auto& c : kCases) {
      SCOPED_TRACE(c.zone.name + " " + WallTimeText(c.time));
      EXPECT_EQ(InstantsInZone(c.time, c.zone), c.instants);
      EXPECT_EQ(CurrentTz(), before);
      // tzset() was called after TZ came back: the process reads its own zone again.
      EXPECT_EQ(OffsetAt(Utc(2022, 7, 1, 0, 0, 0)), own_summer);
      EXPECT_EQ(OffsetAt(Utc(2022, 1, 1, 0, 0, 0)), own_winter);
    }
  }
}

TEST(LocalInstantsOf, FindsNoneOneOrTwoInstantsInTheProcesssZone) {
  test_support::ScopedTimeZone berlin("Europe/Berlin");
  const struct {
    WallTime time;
    std::vector<time_t> instants;
  } kCases[] = {
      {{{2022, 6, 5}, 15, 33, 32, 0}, {Utc(2022, 6, 5, 13, 33, 32)}},
      {{{2024, 3, 31}, 2, 30, 0, 0}, {}},
      {{{2024, 10, 27}, 2, 30, 0, 0}, {Utc(2024, 10, 27, 0, 30, 0), Utc(2024, 10, 27, 1, 30, 0)}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(WallTimeText(c.time));
    EXPECT_EQ(LocalInstantsOf(c.time), c.instants);
  }
}

}  // namespace
}  // namespace kalendo
