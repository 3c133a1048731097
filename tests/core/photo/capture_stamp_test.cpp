// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/photo/capture_stamp.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/core/file_fixture.h"
#include "tests/test_support.h"

namespace kalendo {
namespace {

using test_support::ScopedTimeZone;
using test_support::Utc;

CaptureTime Wall(int year, int month, int day, int hour, int minute, int second,
                 int millisecond = 0, std::optional<int> minutes_east = std::nullopt) {
  CaptureTime time;
  time.date = {static_cast<std::uint16_t>(year), static_cast<std::uint16_t>(month),
               static_cast<std::uint16_t>(day)};
  time.time = {static_cast<std::uint16_t>(hour), static_cast<std::uint16_t>(minute),
               static_cast<std::uint16_t>(second), static_cast<std::uint16_t>(millisecond)};
  time.minutes_east = minutes_east;
  return time;
}

DosTime Pack(int year, int month, int day, int hour, int minute, int second) {
  return DosFields{static_cast<std::uint16_t>(year),   static_cast<std::uint16_t>(month),
                   static_cast<std::uint16_t>(day),    static_cast<std::uint16_t>(hour),
                   static_cast<std::uint16_t>(minute), static_cast<std::uint16_t>(second)}
      .Pack();
}

TEST(CaptureStamp, TurnsACaptureTimeIntoTheStampOfEachClock) {
  const ScopedTimeZone berlin("Europe/Berlin");
  const VolumeClock local = VolumeClock::LocalTime();
  const time_t july = Utc(2024, 7, 1, 0, 0, 0);
  const time_t january = Utc(2024, 1, 1, 0, 0, 0);
  const struct {
    const char* name;
    CaptureTime time;
    VolumeClock clock;
    time_t current;
    DosTime stamp;
    time_t instant;
    bool exact;
  } kCases[] = {
      {"local time, sub-seconds and the odd second dropped", Wall(2022, 6, 5, 15, 33, 33, 400),
       local, july, Pack(2022, 6, 5, 15, 33, 32), Utc(2022, 6, 5, 13, 33, 32), false},
      {"in the overlap, a file in summer time", Wall(2024, 10, 27, 2, 30, 0), local, july,
       Pack(2024, 10, 27, 2, 30, 0), Utc(2024, 10, 27, 0, 30, 0), false},
      {"in the overlap, a file in winter time", Wall(2024, 10, 27, 2, 30, 0), local, january,
       Pack(2024, 10, 27, 2, 30, 0), Utc(2024, 10, 27, 1, 30, 0), false},
      {"a FAT volume's own fields, though local time skips them", Wall(2024, 3, 31, 2, 30, 1),
       VolumeClock::FixedOffset(0), july, Pack(2024, 3, 31, 2, 30, 0), Utc(2024, 3, 31, 2, 30, 0),
       false},
      {"a FAT volume two hours east", Wall(2022, 6, 5, 15, 33, 32), VolumeClock::FixedOffset(120),
       july, Pack(2022, 6, 5, 15, 33, 32), Utc(2022, 6, 5, 13, 33, 32), false},
      {"an offset on local time", Wall(2022, 6, 5, 15, 33, 33, 900, 540), local, july,
       Pack(2022, 6, 5, 8, 33, 32), Utc(2022, 6, 5, 6, 33, 32), true},
      {"an offset on a FAT volume", Wall(2022, 6, 5, 15, 33, 32, 0, -330),
       VolumeClock::FixedOffset(0), july, Pack(2022, 6, 5, 21, 3, 32), Utc(2022, 6, 5, 21, 3, 32),
       true},
      {"an offset in the overlap: the instant decides, not the file",
       Wall(2024, 10, 27, 1, 30, 0, 0, 0), local, january, Pack(2024, 10, 27, 2, 30, 0),
       Utc(2024, 10, 27, 1, 30, 0), true},
      {"an offset before 1980 in UTC, 1980 on local time", Wall(1980, 1, 1, 0, 30, 0, 0, 60), local,
       july, Pack(1980, 1, 1, 0, 30, 0), Utc(1979, 12, 31, 23, 30, 0), true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const CaptureStampOrRefusal result = StampOfCapture(c.time, c.clock, c.current);
    ASSERT_TRUE(result.stamp) << RefusalText(result.refusal);
    EXPECT_EQ(result.stamp->stamp, c.stamp);
    EXPECT_EQ(result.stamp->instant, c.instant);
    EXPECT_EQ(result.stamp->exact, c.exact);
  }
}

TEST(CaptureStamp, RefusesATimeInAGapOrOutsideTheStampYears) {
  const ScopedTimeZone berlin("Europe/Berlin");
  const VolumeClock local = VolumeClock::LocalTime();
  const struct {
    const char* name;
    CaptureTime time;
    VolumeClock clock;
    StampRefusal refusal;
  } kCases[] = {
      {"in the gap", Wall(2024, 3, 31, 2, 30, 0), local, StampRefusal::kInGap},
      {"1979", Wall(1979, 12, 31, 23, 59, 59), local, StampRefusal::kOutOfRange},
      {"2108", Wall(2108, 1, 1, 0, 0, 0), VolumeClock::FixedOffset(0), StampRefusal::kOutOfRange},
      {"an offset that reads as 1979 on the volume", Wall(1980, 1, 1, 0, 30, 0, 0, 60),
       VolumeClock::FixedOffset(0), StampRefusal::kOutOfRange},
      {"an offset that reads as 2108 on the volume", Wall(2107, 12, 31, 23, 0, 0, 0, -120),
       VolumeClock::FixedOffset(0), StampRefusal::kOutOfRange},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const CaptureStampOrRefusal result = StampOfCapture(c.time, c.clock, Utc(2024, 7, 1, 0, 0, 0));
    EXPECT_FALSE(result.stamp);
    EXPECT_EQ(result.refusal, c.refusal);
  }
  EXPECT_EQ(RefusalText(StampRefusal::kInGap),
            "has a capture time that falls in a daylight-saving gap");
}

// The clock comes from the file's volume as the clock table names it: a card mounted seven hours
// west keeps the capture time's own fields.
TEST(CaptureStamp, KeepsTheFieldsOfAFatVolumeFromTheClockTable) {
  const ScopedTimeZone berlin("Europe/Berlin");
  ScratchDir dir;
  std::ofstream(dir / "IMG_0001.JPG") << "x";
  const ScopedVolumeType card(dir.Path(), "vfat", "rw,time_offset=-420");
  const HeldFile file = HeldFile::Find(dir / "IMG_0001.JPG", NameMatch::kExact);
  ASSERT_EQ(file.Clock(), VolumeClock::FixedOffset(-420));
  const CaptureStampOrRefusal result =
      StampOfCapture(Wall(2024, 3, 31, 2, 30, 0), file.Clock(), file.Modified().tv_sec);
  ASSERT_TRUE(result.stamp);
  EXPECT_EQ(result.stamp->stamp, Pack(2024, 3, 31, 2, 30, 0));
  EXPECT_EQ(result.stamp->instant, Utc(2024, 3, 31, 9, 30, 0));
}

}  // namespace
}  // namespace kalendo
