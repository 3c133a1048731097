// SPDX-License-Identifier: GPL-3.0-or-later
// Every locale installed on the machine, taken as the user's regional settings, must read back
// the date-time texts it writes, in the column and in the workbench's fields. The machine's list
// comes from `locale -a`; the setup installs all of Debian's locales precompiled, so the sweep
// covers each language and character set.

#include <gtest/gtest.h>
#include <stdio.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/time/datetext.h"
#include "core/time/datetime.h"
#include "core/time/field_form.h"
#include "core/time/intl_locale.h"
#include "tests/test_support.h"

namespace kalendo {
namespace {

using kalendo::test_support::ConvertErrorOf;
using kalendo::test_support::InstalledLocales;

// Whole-second values from 1980 to 2099: the ends of the range and of a day, the hours around
// noon and midnight where a 12-hour clock turns, days past 12 that show a swapped day and month,
// and a spread over the rest whose days and seconds step by numbers prime to the range.
std::vector<TDateTime> SampledValues() {
  constexpr std::int64_t kFirstDay = 722815;  // 1 January 1980
  constexpr std::int64_t kDays = 43830;       // to 31 December 2099
  std::vector<TDateTime> values = {
      MakeDate(1980, 1, 1),
      MakeDate(1980, 1, 1) + MakeTime(0, 0, 1, 0),
      MakeDate(1999, 12, 31) + MakeTime(23, 59, 59, 0),
      MakeDate(2000, 1, 1) + MakeTime(12, 0, 0, 0),
      MakeDate(2005, 1, 13) + MakeTime(11, 59, 59, 0),
      MakeDate(2043, 12, 31) + MakeTime(12, 59, 59, 0),
      MakeDate(2044, 1, 1) + MakeTime(13, 0, 0, 0),
      MakeDate(2099, 12, 31) + MakeTime(23, 59, 59, 0),
  };
  for (std::int64_t i = 0; values.size() < 200; ++i) {
    const std::int64_t day = kFirstDay + i * 7919 % kDays;  // [722815, 766644]
    const std::int64_t second = i * 3617 % 86400;           // [0, 86399]
    values.push_back(static_cast<TDateTime>(day) + static_cast<TDateTime>(second) / 86400);
  }
  return values;
}

std::int64_t Seconds(TDateTime t) { return std::llround(t * 86400); }

// The locales whose texts cannot read back under the rules of the settings themselves, by name
// without the character set.
const struct {
  const char* name;
  const char* reason;
} kLeftOut[] = {
    {"C", "no regional settings: the defaults write a two-digit year, read as one of the 1900s"},
    {"POSIX",
     "no regional settings: the defaults write a two-digit year, read as one of the 1900s"},
    {"ce_RU",
     "writes year, day, month, and a text reads in the order of the pattern's first y, m or d, "
     "which for a year first is year, month, day"},
};

// "ms_MY.utf8" is "ms_MY", "uz_UZ.utf8@cyrillic" is "uz_UZ@cyrillic".
std::string WithoutCharacterSet(std::string_view name) {
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return std::string(name);
  const std::size_t at = name.find('@', dot);
  return std::string(name.substr(0, dot)) +
         std::string(at == std::string_view::npos ? "" : name.substr(at));
}

const char* LeftOutReason(std::string_view name) {
  const std::string base = WithoutCharacterSet(name);
  for (const auto& left_out : kLeftOut) {
    if (base == left_out.name) return left_out.reason;
  }
  return nullptr;
}

// Sets the process's LC_TIME locale for one test and restores it afterwards.
class LocaleSweep : public testing::Test {
 protected:
  void SetUp() override { saved_ = std::setlocale(LC_TIME, nullptr); }
  void TearDown() override { std::setlocale(LC_TIME, saved_.c_str()); }

 private:
  std::string saved_;
};

TEST_F(LocaleSweep, EveryLocaleReadsBackWhatItWrites) {
  const std::vector<std::string> locales = InstalledLocales();
  ASSERT_FALSE(locales.empty()) << "locale -a lists no locale";
  const std::vector<TDateTime> values = SampledValues();
  int swept = 0;
  int round_trip = 0;
  int left_out = 0;
  for (const std::string& name : locales) {
    SCOPED_TRACE(name);
    if (std::setlocale(LC_TIME, name.c_str()) == nullptr) continue;
    ++swept;
    RegionalFormats formats;
    EXPECT_NO_THROW(formats = LoadRegionalFormats(SystemIntlSection()));
    int read_back = 0;
    std::string first_fault;
    for (const TDateTime value : values) {
      const std::string text = DateTimeToText(value, formats);
      TDateTime read = 0;
      std::string fault = ConvertErrorOf([&] { read = TextToDateTime(text, formats); });
      if (fault.empty() && Seconds(read) != Seconds(value)) {
        fault = "'" + text + "' reads as another value";
      }
      if (fault.empty()) {
        ++read_back;
      } else if (first_fault.empty()) {
        first_fault = fault;
      }
    }
    const bool reads_back = read_back == static_cast<int>(values.size());
    round_trip += reads_back ? 1 : 0;
    if (const char* reason = LeftOutReason(name)) {
      ++left_out;
      EXPECT_FALSE(reads_back) << name << " reads back but is left out: " << reason;
    } else if (!reads_back) {
      ADD_FAILURE() << name << ": " << read_back << " of " << values.size()
                    << " read back; first fault: " << first_fault;
    }
  }
  std::printf("[ sweep    ] %d locales swept, %d round-trip, %d left out\n", swept, round_trip,
              left_out);
}

// The fields' shape under `form`, every digit as "0": "00.00.0000 00:00:00", "0000-00-00 00:00:00".
std::string FieldShape(const FieldForm& form) {
  const std::string& d = form.date_delimiter;
  const std::string date = form.order == DateOrder::kYearMonthDay ? "0000" + d + "00" + d + "00"
                                                                  : "00" + d + "00" + d + "0000";
  return date + " 00" + form.time_delimiter + "00" + form.time_delimiter + "00";
}

std::string WithDigitsAsZero(std::string text) {
  for (char& c : text) {
    if (c >= '0' && c <= '9') c = '0';
  }
  return text;
}

// No locale is left out here: every one reads back its fields' texts, which keep the fields'
// shape, with the year in the group of four digits.
TEST_F(LocaleSweep, EveryLocaleFieldsReadBackWhatTheyHold) {
  const std::vector<std::string> locales = InstalledLocales();
  ASSERT_FALSE(locales.empty()) << "locale -a lists no locale";
  const std::vector<TDateTime> values = SampledValues();
  int swept = 0;
  for (const std::string& name : locales) {
    SCOPED_TRACE(name);
    if (std::setlocale(LC_TIME, name.c_str()) == nullptr) continue;
    ++swept;
    const FieldForm form = FieldFormOf(LoadRegionalFormats(SystemIntlSection()));
    const std::string shape = FieldShape(form);
    int faults = 0;
    for (const TDateTime value : values) {
      const std::string text = FieldText(value, form);
      TDateTime read = 0;
      std::string fault = ConvertErrorOf([&] { read = FieldDateTime(text, form); });
      if (fault.empty() && Seconds(read) != Seconds(value)) fault = "reads as another value";
      // A time under one second is left out, as in the column.
      const bool has_time = Seconds(value) % 86400 != 0;
      if (WithDigitsAsZero(text) != (has_time ? shape : shape.substr(0, 10))) {
        fault += " not of the shape " + shape;
      }
      if (!fault.empty() && faults++ < 3) ADD_FAILURE() << "'" << text << "': " << fault;
    }
    const std::string year = FieldText(MakeDate(1996, 3, 25), form);
    EXPECT_EQ(year.substr(form.order == DateOrder::kYearMonthDay ? 0 : 6, 4), "1996") << year;
  }
  std::printf("[ sweep    ] %d locales' fields swept\n", swept);
}

}  // namespace
}  // namespace kalendo
