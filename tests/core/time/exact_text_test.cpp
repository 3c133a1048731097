// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/time/exact_text.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "core/time/stamp_text.h"
#include "tests/test_support.h"

namespace kalendo {
namespace {

const RegionalFormats kEnglish = LoadRegionalFormats({{"sShortDate", "M/d/yyyy"}});

// The exact text names every instant to the nanosecond in the process's zone and reads back as
// that instant, also where the zone's offset is no whole minute or the year has no four digits.
TEST(StampText, ExactTextReadsBackToTheNanosecond) {
  const struct {
    const char* zone;
    timespec time;
    const char* text;
  } kCases[] = {
      {"Europe/Berlin", {1709643785, 750000000}, "2024-03-05T14:03:05.750000000+01:00"},
      {"Europe/Berlin", {1719842401, 1}, "2024-07-01T16:00:01.000000001+02:00"},
      {"America/New_York", {-1, 999999999}, "1969-12-31T18:59:59.999999999-05:00"},
      {"Asia/Kolkata", {15032385535, 0}, "2446-05-11T04:08:55.000000000+05:30"},
      // Berlin's local mean time, +00:53:28, has no ISO offset.
      {"Europe/Berlin", {-2524521600, 5}, "1890-01-01T00:00:00.000000005+00:00"},
      {"UTC", {-62135596800, 0}, "0001-01-01T00:00:00.000000000+00:00"},
      {"UTC", {253402300800, 0}, "@253402300800.000000000"},
      {"UTC", {-62135596801, 0}, "@-62135596801.000000000"},
      {"UTC", {-100000000009, 900000000}, "@-100000000008.100000000"},
      {"UTC", {253402300800, 5}, "@253402300800.000000005"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const test_support::ScopedTimeZone zone(c.zone);
    const std::string text = ExactText(c.time, FractionDigits::kNine);
    EXPECT_EQ(text, c.text);
    const NamedTime read = ReadStampText(text, kEnglish);
    ASSERT_TRUE(std::holds_alternative<timespec>(read));
    EXPECT_EQ(std::get<timespec>(read).tv_sec, c.time.tv_sec);
    EXPECT_EQ(std::get<timespec>(read).tv_nsec, c.time.tv_nsec);
  }
  const test_support::ScopedTimeZone zone("UTC");
  EXPECT_EQ(ExactText({1709643785, 750000000}, FractionDigits::kNeeded),
            "2024-03-05T13:03:05.75+00:00");
  EXPECT_EQ(ExactText({1709643785, 0}, FractionDigits::kNeeded), "2024-03-05T13:03:05+00:00");
}

}  // namespace
}  // namespace kalendo
