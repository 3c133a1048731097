// SPDX-License-Identifier: GPL-3.0-or-later
// Every locale installed on the machine, taken as the user's, must read back with set --text
// every text that get prints: the command line's settings and its strict reader, over stamps of
// 1980 to 2107. The machine's list comes from `locale -a`; the setup installs all of Debian's
// locales, so the sweep covers each language and character set, and C and POSIX with them.

#include <gtest/gtest.h>
#include <stdio.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "cli/formats.h"
#include "core/time/datetext.h"
#include "core/time/datetime.h"
#include "core/time/intl_locale.h"
#include "core/time/stamp_text.h"
#include "tests/test_support.h"

namespace kalendo {
namespace {

using kalendo::test_support::ConvertErrorOf;
using kalendo::test_support::InstalledLocales;
using kalendo::test_support::Pack;

// Stamps from 1980 to 2107: the ends of the range and of a day, the hours where a 12-hour clock
// turns, days past 12 that show a swapped day and month, the negative stamps from 2044 and the
// years past 2099, and a spread over the rest whose days and seconds step by numbers prime to it.
std::vector<DosTime> SampledStamps() {
  std::vector<DosTime> stamps = {
      Pack(1980, 1, 1, 0, 0, 0),      Pack(1980, 1, 1, 0, 0, 2),     Pack(1999, 12, 31, 23, 59, 58),
      Pack(2000, 1, 1, 12, 0, 0),     Pack(2005, 1, 13, 11, 59, 58), Pack(2043, 12, 31, 12, 59, 58),
      Pack(2044, 1, 1, 13, 0, 0),     Pack(2090, 7, 14, 15, 26, 52), Pack(2100, 2, 28, 0, 0, 2),
      Pack(2107, 12, 31, 23, 59, 58),
  };
  constexpr std::int64_t kFirstDay = 722815;  // 1 January 1980
  constexpr std::int64_t kDays = 46751;       // to 31 December 2107
  for (std::int64_t i = 0; stamps.size() < 200; ++i) {
    const std::int64_t day = kFirstDay + i * 7919 % kDays;  // [722815, 769565]
    const std::int64_t second = i * 3617 % 43200 * 2;       // even, [0, 86398]
    const DateParts date = SplitDate(static_cast<TDateTime>(day));
    stamps.push_back(Pack(date.year, date.month, date.day, static_cast<int>(second / 3600),
                          static_cast<int>(second / 60 % 60), static_cast<int>(second % 60)));
  }
  return stamps;
}

class CommandLineLocaleSweep : public testing::Test {
 protected:
  void SetUp() override { saved_ = std::setlocale(LC_TIME, nullptr); }
  void TearDown() override { std::setlocale(LC_TIME, saved_.c_str()); }

 private:
  std::string saved_;
};

TEST_F(CommandLineLocaleSweep, EveryTextThatGetPrintsSetsTheSameStamp) {
  const std::vector<std::string> locales = InstalledLocales();
  ASSERT_FALSE(locales.empty()) << "locale -a lists no locale";
  const std::vector<DosTime> stamps = SampledStamps();
  int swept = 0;
  for (const std::string& name : locales) {
    SCOPED_TRACE(name);
    if (std::setlocale(LC_TIME, name.c_str()) == nullptr) continue;
    ++swept;
    const RegionalFormats formats = cli::CommandLineFormats(SystemIntlSection());
    std::size_t read_back = 0;
    std::string first_fault;
    for (const DosTime stamp : stamps) {
      const std::string text = DateTimeToText(DosTimeToDateTime(stamp), formats);
      NamedTime read;
      std::string fault = ConvertErrorOf([&] { read = ReadStampText(text, formats); });
      if (fault.empty() &&
          (!std::holds_alternative<DosFields>(read) || std::get<DosFields>(read).Pack() != stamp)) {
        fault = "'" + text + "' reads as another stamp";
      }
      if (fault.empty()) {
        ++read_back;
      } else if (first_fault.empty()) {
        first_fault = fault;
      }
    }
    EXPECT_EQ(read_back, stamps.size()) << "first fault: " << first_fault;
  }
  std::printf("[ sweep    ] %d locales swept\n", swept);
}

}  // namespace
}  // namespace kalendo
