// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/photo/exif_date.h"

#include <gtest/gtest.h>

namespace kalendo {
namespace {

TEST(ExifDate, ReadsTheExifFormAndItsVariantsOnly) {
  const struct {
    const char* text;
    bool valid;
    TimeParts time;
  } kCases[] = {
      {"2022:06:05 15:33:32", true, {15, 33, 32, 0}},
      {"2022-06-05 15:33:32", true, {15, 33, 32, 0}},
      {"2022:06:05T15:33:32", true, {15, 33, 32, 0}},
      {"2022:06:05 15:33:32  ", true, {15, 33, 32, 0}},
      {"    :  :     :  :  ", false, {}},
      {"0000:00:00 00:00:00", false, {}},
      {"2022:06:05 15:33", false, {}},
      {"2022:06:05 15:33:32Z", false, {}},
      {"2022:06:05 24:00:00", false, {}},
      {"2022:06:05 15:33:60", false, {}},
      {"2022:02:29 00:00:00", false, {}},
      {"2022/06/05 15:33:32", false, {}},
      {"", false, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const auto parsed = ParseExifDateTime(c.text);
    ASSERT_EQ(parsed.has_value(), c.valid);
    if (!c.valid) continue;
    EXPECT_EQ(parsed->date, (DateParts{2022, 6, 5}));
    EXPECT_EQ(parsed->time, c.time);
  }
  // The NUL that ends an Exif text in the file may come along.
  EXPECT_TRUE(ParseExifDateTime(std::string_view("2022:06:05 15:33:32\0", 20)));
}

TEST(ExifDate, ReadsXmpDatesWithFractionAndZone) {
  const struct {
    const char* text;
    bool valid;
    TimeParts time;
    std::string_view zone;
  } kCases[] = {
      {"2022-06-05T15:33:32", true, {15, 33, 32, 0}, ""},
      {"2022-06-05T15:33", true, {15, 33, 0, 0}, ""},
      {"2022-06-05T15:33:32.5", true, {15, 33, 32, 500}, ""},
      {"2022-06-05T15:33:32.123456+02:00", true, {15, 33, 32, 123}, "+02:00"},
      {"2022-06-05T15:33:32Z", true, {15, 33, 32, 0}, "Z"},
      {"2022-06-05T15:33-05:30", true, {15, 33, 0, 0}, "-05:30"},
      {"2022-06-05", false, {}, ""},
      {"2022-06-05T15:33:32.", false, {}, ""},
      {"2022-06-05T15:33:32+2", false, {}, ""},
      {"2022-06-05 15:33:32", false, {}, ""},
      // The Exif form, as some writers put it in XMP.
      {"2022:06:05 15:33:32", true, {15, 33, 32, 0}, ""},
      {"2022:06:05 15:33:32.25+02:00", true, {15, 33, 32, 250}, "+02:00"},
      {"2022:06:05T15:33:32Z", true, {15, 33, 32, 0}, "Z"},
      {"2022:06:05 15:33", true, {15, 33, 0, 0}, ""},
      {"2022:06-05 15:33:32", false, {}, ""},
      {"2022:06:05", false, {}, ""},
      {"2022:06:05 15:33:32 +02:00", false, {}, ""},
      {"2022:06:05 15:33:32.", false, {}, ""},
      {"2022:06:05 24:00:00", false, {}, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const auto parsed = ParseXmpDateTime(c.text);
    ASSERT_EQ(parsed.has_value(), c.valid);
    if (!c.valid) continue;
    EXPECT_EQ(parsed->date, (DateParts{2022, 6, 5}));
    EXPECT_EQ(parsed->time, c.time);
    EXPECT_EQ(parsed->zone, c.zone);
  }
}

TEST(ExifDate, ReadsSubSecondsAsMilliseconds) {
  const struct {
    const char* text;
    std::optional<int> millisecond;
  } kCases[] = {
      {"5", 500},   {"05", 50}, {"123", 123},       {"1234", 123},        {"999999", 999},
      {" 42", 420}, {"000", 0}, {"", std::nullopt}, {"  ", std::nullopt}, {"x1", std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(MillisecondOfSubSeconds(c.text), c.millisecond);
  }
}

TEST(ExifDate, ReadsOffsetsOfPlusOrMinusHoursAndMinutesWithinFourteenHours) {
  const struct {
    const char* text;
    bool allow_z;
    std::optional<int> minutes;
  } kCases[] = {
      {"+00:00", false, 0},
      {"-00:00", false, 0},
      {"+02:00", false, 120},
      {"-05:30", false, -330},
      {"+14:00", false, 840},
      {"-14:00", false, -840},
      {"+14:01", false, std::nullopt},
      {"+02:60", false, std::nullopt},
      {"+2:00", false, std::nullopt},
      {"02:00", false, std::nullopt},
      {"+02:00:00", false, std::nullopt},
      {"   :  ", false, std::nullopt},
      {"", false, std::nullopt},
      {"Z", false, std::nullopt},
      {"Z", true, 0},
      {"Zulu", true, std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(MinutesEastOfOffset(c.text, c.allow_z), c.minutes);
  }
}

}  // namespace
}  // namespace kalendo
