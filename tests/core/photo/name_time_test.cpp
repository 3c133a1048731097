#include "core/photo/name_time.h"

#include <gtest/gtest.h>

namespace kalendo {
namespace {

struct Time {
  int year, month, day, hour, minute, second, millisecond;
};

// One row per pattern of the table, then the names near them that must not match.
TEST(NameTime, ReadsEachPatternOfTheTable) {
  const struct {
    const char* name;
    Time time;
  } kCases[] = {
      {"IMG_20220605_153332.jpg", {2022, 6, 5, 15, 33, 32, 0}},
      {"PXL_20220605_153332123.jpg", {2022, 6, 5, 15, 33, 32, 123}},
      {"PXL_20220605_153332123.MP.jpg", {2022, 6, 5, 15, 33, 32, 123}},
      {"20220605_153332.heic", {2022, 6, 5, 15, 33, 32, 0}},
      {"VID_20220605_153332.mp4", {2022, 6, 5, 15, 33, 32, 0}},
      {"Screenshot_2022-06-05-15-33-32.png", {2022, 6, 5, 15, 33, 32, 0}},
      {"Screenshot_20220605-153332.png", {2022, 6, 5, 15, 33, 32, 0}},
      {"signal-2022-06-05-153332.jpg", {2022, 6, 5, 15, 33, 32, 0}},
      // What follows the pattern is free, and a prefix's letter case does not matter.
      {"IMG_20220605_153332_HDR.jpg", {2022, 6, 5, 15, 33, 32, 0}},
      {"img_20220605_153332(1).JPG", {2022, 6, 5, 15, 33, 32, 0}},
      {"20220605_153332", {2022, 6, 5, 15, 33, 32, 0}},
      {"IMG_19800101_000000.jpg", {1980, 1, 1, 0, 0, 0, 0}},
      {"IMG_21071231_235959.jpg", {2107, 12, 31, 23, 59, 59, 0}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const CaptureReading reading = CaptureTimeOfName(c.name, NameDate::kRefused);
    ASSERT_TRUE(reading.time) << reading.Reason();
    EXPECT_EQ(reading.time->date, (DateParts{static_cast<std::uint16_t>(c.time.year),
                                             static_cast<std::uint16_t>(c.time.month),
                                             static_cast<std::uint16_t>(c.time.day)}));
    EXPECT_EQ(reading.time->time, (TimeParts{static_cast<std::uint16_t>(c.time.hour),
                                             static_cast<std::uint16_t>(c.time.minute),
                                             static_cast<std::uint16_t>(c.time.second),
                                             static_cast<std::uint16_t>(c.time.millisecond)}));
    EXPECT_FALSE(reading.time->minutes_east);
    EXPECT_FALSE(reading.time->date_only);
    EXPECT_EQ(reading.time->source, "file name");
  }
}

TEST(NameTime, RefusesANameWithADateAndNoTimeUnlessTheDateAloneIsAsked) {
  for (const char* name : {"IMG-20220605-WA0001.jpg", "VID-20220605-WA0012.mp4"}) {
    SCOPED_TRACE(name);
    const CaptureReading refused = CaptureTimeOfName(name, NameDate::kRefused);
    EXPECT_FALSE(refused.time);
    EXPECT_EQ(refused.reason, NoCaptureTime::kOnlyDateInName);
    EXPECT_EQ(refused.Reason(), "has a date but no time in its name");
    const CaptureReading accepted = CaptureTimeOfName(name, NameDate::kAccepted);
    ASSERT_TRUE(accepted.time);
    EXPECT_EQ(accepted.time->date, (DateParts{2022, 6, 5}));
    EXPECT_EQ(accepted.time->time, (TimeParts{0, 0, 0, 0}));
    EXPECT_TRUE(accepted.time->date_only);
  }
}

TEST(NameTime, FindsNoTimeInNamesBesideThePatterns) {
  const struct {
    const char* name;
    NoCaptureTime reason;
  } kCases[] = {
      {"holiday.jpg", NoCaptureTime::kNoTimeInName},
      {"", NoCaptureTime::kNoTimeInName},
      {"IMG_20220605_1533321.jpg", NoCaptureTime::kNoTimeInName},  // a seventh digit
      {"IMG_20220605_15333.jpg", NoCaptureTime::kNoTimeInName},    // cut short
      {"IMG_20220605-153332.jpg", NoCaptureTime::kNoTimeInName},   // another separator
      {"xIMG_20220605_153332.jpg", NoCaptureTime::kNoTimeInName},  // not from the start
      {"IMG_20220230_153332.jpg", NoCaptureTime::kNoTimeInName},   // 30 February
      {"IMG_20220605_246000.jpg", NoCaptureTime::kNoTimeInName},   // no such time
      {"PXL_20220605_15333212.jpg", NoCaptureTime::kNoTimeInName},
      {"IMG-20221305-WA0001.jpg", NoCaptureTime::kNoTimeInName},  // month 13
      {"IMG_19791231_235959.jpg", NoCaptureTime::kOutOfRange},
      {"IMG_21080101_000000.jpg", NoCaptureTime::kOutOfRange},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const CaptureReading reading = CaptureTimeOfName(c.name, NameDate::kAccepted);
    EXPECT_FALSE(reading.time);
    EXPECT_EQ(reading.reason, c.reason);
  }
}

}  // namespace
}  // namespace kalendo
