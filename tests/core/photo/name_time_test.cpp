// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/photo/name_time.h"

#include <gtest/gtest.h>

#include <optional>

namespace kalendo {
namespace {

struct Time {
  int year, month, day, hour, minute, second, millisecond;
};

// A Pixel's names are in UTC; every other pattern's time is a wall-clock time.
constexpr std::optional<int> kUtc = 0;
constexpr std::optional<int> kWallClock = std::nullopt;

// One row per pattern of the table, and beside them the names near them that must not match.
TEST(NameTime, ReadsEachPatternOfTheTableAndNoNameBesideThem) {
  const struct {
    const char* name;
    std::optional<Time> time;                             // nothing where the name gives none
    std::optional<int> minutes_east = kWallClock;         // of a time
    NoCaptureTime reason = NoCaptureTime::kNoTimeInName;  // where it gives none
  } kCases[] = {
      {"IMG_20220605_153332.jpg", Time{2022, 6, 5, 15, 33, 32, 0}},
      {"PXL_20240101_012612027.jpg", Time{2024, 1, 1, 1, 26, 12, 27}, kUtc},
      {"PXL_20220605_153332123.MP.jpg", Time{2022, 6, 5, 15, 33, 32, 123}, kUtc},
      {"PXL_20220605_15333212.jpg", std::nullopt},  // a millisecond digit short
      {"20220605_153332.heic", Time{2022, 6, 5, 15, 33, 32, 0}},
      {"VID_20220605_153332.mp4", Time{2022, 6, 5, 15, 33, 32, 0}},
      {"PANO_20220605_153332.jpg", Time{2022, 6, 5, 15, 33, 32, 0}},
      {"MVIMG_20220605_153332.jpg", Time{2022, 6, 5, 15, 33, 32, 0}},
      {"Screenshot_2022-06-05-15-33-32.png", Time{2022, 6, 5, 15, 33, 32, 0}},
      {"Screenshot_20220605-153332.png", Time{2022, 6, 5, 15, 33, 32, 0}},
      {"signal-2022-06-05-153332.jpg", Time{2022, 6, 5, 15, 33, 32, 0}},
      {"signal-2026-05-23-16-41-08-903.jpg", Time{2026, 5, 23, 16, 41, 8, 903}},
      {"signal-2022-12-17-15-16-04-718-2.jpg", Time{2022, 12, 17, 15, 16, 4, 718}},
      {"signal-2026-05-23-16-41-08-9031.jpg", std::nullopt},  // a fourth millisecond digit
      {"PHOTO-2026-07-02-15-15-31-1.jpg", Time{2026, 7, 2, 15, 15, 31, 0}},
      {"VIDEO-2026-07-02-15-15-31.mp4", Time{2026, 7, 2, 15, 15, 31, 0}},
      {"00000012-PHOTO-2024-03-13-09-07-00.jpg", Time{2024, 3, 13, 9, 7, 0, 0}},
      {"00000014-VIDEO-2025-11-27-21-37-00.mp4", Time{2025, 11, 27, 21, 37, 0, 0}},
      {"0000014-PHOTO-2024-03-13-09-07-00.jpg", std::nullopt},  // a counter of seven digits
      {"PHOTO-2026-13-02-15-15-31.jpg", std::nullopt},          // month 13
      {"WhatsApp Image 2026-08-31 at 15.41.14 (1).jpeg", Time{2026, 8, 31, 15, 41, 14, 0}},
      {"WhatsApp Video 2026-08-31 at 15.41.14.mp4", Time{2026, 8, 31, 15, 41, 14, 0}},
      {"WhatsApp Image 2026-08-31 at 3.41.14 PM.jpeg", Time{2026, 8, 31, 15, 41, 14, 0}},
      {"WhatsApp Image 2026-08-31 at 15.41.jpeg", std::nullopt},  // no seconds
      {"Screenshot 2024-03-05 at 14.03.04.png", Time{2024, 3, 5, 14, 3, 4, 0}},
      {"Screen Shot 2019-03-05 at 14.03.04.png", Time{2019, 3, 5, 14, 3, 4, 0}},
      {"Screen Recording 2024-03-05 at 14.03.04.mov", Time{2024, 3, 5, 14, 3, 4, 0}},
      // A 12-hour clock, with the narrow no-break space that macOS writes before its marker, or
      // a plain space.
      {"Screenshot 2026-04-27 at 2.06.27\u202FPM.png", Time{2026, 4, 27, 14, 6, 27, 0}},
      {"Screenshot 2026-04-27 at 2.06.27 PM.png", Time{2026, 4, 27, 14, 6, 27, 0}},
      {"Screenshot 2026-04-27 at 12.06.27\u202FAM.png", Time{2026, 4, 27, 0, 6, 27, 0}},
      {"Screenshot 2026-04-27 at 12.06.27\u202FPM.png", Time{2026, 4, 27, 12, 6, 27, 0}},
      {"Screen Shot 2018-03-12 at 11.36.34 am (2).png", Time{2018, 3, 12, 11, 36, 34, 0}},
      {"Screen Recording 2026-04-27 at 09.06.27\u202FPM.mov", Time{2026, 4, 27, 21, 6, 27, 0}},
      {"Screenshot 2026-04-27 at 2.06.27.png", std::nullopt},          // 1 to 12, no marker
      {"Screenshot 2026-04-27 at 2.06.27\u00A0PM.png", std::nullopt},  // another blank
      {"Screenshot 2026-04-27 at 13.06.27 PM.png", std::nullopt},      // 13 with a marker
      {"Screenshot 2026-04-27 at 0.06.27 AM.png", std::nullopt},       // 0 with a marker
      {"Screenshot 2026-02-30 at 14.03.04.png", std::nullopt},         // 30 February
      // What follows the pattern is free, and a prefix's letter case does not matter.
      {"IMG_20220605_153332_HDR.jpg", Time{2022, 6, 5, 15, 33, 32, 0}},
      {"IMG_20220605_153332~2.jpg", Time{2022, 6, 5, 15, 33, 32, 0}},
      {"img_20220605_153332(1).JPG", Time{2022, 6, 5, 15, 33, 32, 0}},
      {"20220605_153332", Time{2022, 6, 5, 15, 33, 32, 0}},
      {"IMG_19800101_000000.jpg", Time{1980, 1, 1, 0, 0, 0, 0}},
      {"IMG_21071231_235959.jpg", Time{2107, 12, 31, 23, 59, 59, 0}},
      {"holiday.jpg", std::nullopt},
      {"", std::nullopt},
      {"DSC_0001.JPG", std::nullopt},
      {"IMG_1234.JPG", std::nullopt},
      {"IMG_20220605_1533321.jpg", std::nullopt},  // a seventh digit
      {"IMG_20220605_15333.jpg", std::nullopt},    // cut short
      {"IMG_20220605-153332.jpg", std::nullopt},   // another separator
      {"xIMG_20220605_153332.jpg", std::nullopt},  // not from the start
      {"IMG_20220230_153332.jpg", std::nullopt},   // 30 February
      {"IMG_20220605_246000.jpg", std::nullopt},   // no such time
      {"IMG-20221305-WA0001.jpg", std::nullopt},   // month 13
      {"IMG_19791231_235959.jpg", std::nullopt, kWallClock, NoCaptureTime::kOutOfRange},
      {"IMG_21080101_000000.jpg", std::nullopt, kWallClock, NoCaptureTime::kOutOfRange},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const CaptureReading reading = CaptureTimeOfName(c.name, NameDate::kAccepted);
    if (!c.time) {
      EXPECT_FALSE(reading.time) << DescribeCaptureTime(*reading.time);
      EXPECT_EQ(reading.reason, c.reason);
      continue;
    }
    ASSERT_TRUE(reading.time) << reading.Reason();
    EXPECT_EQ(reading.time->date, (DateParts{static_cast<std::uint16_t>(c.time->year),
                                             static_cast<std::uint16_t>(c.time->month),
                                             static_cast<std::uint16_t>(c.time->day)}));
    EXPECT_EQ(reading.time->time, (TimeParts{static_cast<std::uint16_t>(c.time->hour),
                                             static_cast<std::uint16_t>(c.time->minute),
                                             static_cast<std::uint16_t>(c.time->second),
                                             static_cast<std::uint16_t>(c.time->millisecond)}));
    EXPECT_EQ(reading.time->minutes_east, c.minutes_east);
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

}  // namespace
}  // namespace kalendo
