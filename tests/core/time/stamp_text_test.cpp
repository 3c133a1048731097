// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/time/stamp_text.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "core/time/exceptions.h"
#include "tests/test_support.h"

namespace kalendo {
namespace {

using kalendo::test_support::ConvertErrorOf;
using kalendo::test_support::Utc;

// Feeds date and time texts to ReadStampText under several regional formats and checks what comes
// back. Shown turns the NamedTime result into a string whose form differs between DOS fields, a
// wall time and an instant, so one string comparison checks the value and also which kind was
// chosen. Texts that must be refused go through the same table, with the expected message in place
// of a reading. The formats are constants at namespace level because the table's rows point to
// them.
const RegionalFormats kEnglish = LoadRegionalFormats({{"sShortDate", "M/d/yyyy"}});
// Under these formats "05.03.1996 14:03:04" is 5 March, while the same date with "2:03:04 pm" must
// be refused, although the English formats accept a "pm".
const RegionalFormats kGerman = LoadRegionalFormats({{"sShortDate", "dd.MM.yyyy"},
                                                     {"sDate", "."},
                                                     {"iTime", "1"},
                                                     {"iTLZero", "1"},
                                                     {"s1159", ""},
                                                     {"s2359", ""}});
// Year, day, month, as ce_RU writes its dates.
const RegionalFormats kYearDayMonth =
    LoadRegionalFormats({{"sShortDate", "yyyy.dd.MM"}, {"sDate", "."}});
// Year, month, day, as ISO 8601 and de_AT write them.
const RegionalFormats kIsoDate =
    LoadRegionalFormats({{"sShortDate", "yyyy-MM-dd"}, {"sDate", "-"}});

// A stamp's fields as "YYYY-MM-DD hh:mm:ss", a wall time as "wall YYYY-MM-DD hh:mm:ss.fff", an
// instant as "@SECONDS.NNNNNNNNN".
std::string Shown(const NamedTime& time) {
  // get_if returns null when the variant holds another alternative, so control falls through to
  // the next kind. The last kind is taken with std::get, which throws if it is not the one held.
  if (const auto* instant = std::get_if<timespec>(&time)) {
    char text[48];
    // Nanoseconds count forward from the second, also before 1970: "@-1.5" is second -2 plus
    // 500000000 ns and prints "@-2.500000000". The cast makes the argument match %lld whatever the
    // width of time_t is.
    std::snprintf(text, sizeof text, "@%lld.%09ld", static_cast<long long>(instant->tv_sec),
                  instant->tv_nsec);
    return text;
  }
  // The prefix is needed because both kinds print a date and a time alike. Without it,
  // "2024-03-05" read under kIsoDate as DOS fields would look the same as a wall time.
  if (const auto* wall = std::get_if<WallTime>(&time)) return "wall " + WallTimeText(*wall);
  const DosFields& f = std::get<DosFields>(time);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", f.year, f.month, f.day, f.hour,
                f.minute, f.second);
  return text;
}

// Each row expects either one complete reading or one message that quotes the whole input;
// trailing text such as "garbage" must not leave a partly read date. Digits finer than a
// nanosecond are rounded down, not towards zero: "@1.1234567899" ends in .123456789, while
// "@-0.0000000001" becomes second -1 plus 999999999 ns.
TEST(StampText, ReadsTheWholeTextOrNothing) {
  const std::string invalid = " is not a valid date and time";
  const std::string no_dostime = " has no DOSTIME: it lies outside the years 1980 to 2107";
  // The hint about four digits is expected only where a longer year could make the date valid:
  // "2/29/96" gets it, "13/45/99" does not.
  const struct {
    const char* text;
    const RegionalFormats* formats;
    std::string read;  // what it names, or the message
  } kCases[] = {
      {"3/5/1996", &kEnglish, "1996-03-05 00:00:00"},
      {"3/5/1996 2:03 pm", &kEnglish, "1996-03-05 14:03:00"},
      {"3/5/1996 2:03:04pm", &kEnglish, "1996-03-05 14:03:04"},
      {"  3/5/1996 2:03:04 PM  ", &kEnglish, "1996-03-05 14:03:04"},
      {"3/5/1996 12:00:00 am", &kEnglish, "1996-03-05 00:00:00"},
      {"3/5/1996 14:03:05", &kEnglish, "1996-03-05 14:03:04"},  // down to the two-second grid
      {"3/5/1996 2:03:04 p", &kEnglish, "'3/5/1996 2:03:04 p'" + invalid},
      {"3/5/1996 2:03:04 xm", &kEnglish, "'3/5/1996 2:03:04 xm'" + invalid},
      {"3/5/1996 2:03:04 om", &kEnglish, "'3/5/1996 2:03:04 om'" + invalid},
      {"3/5/1996 12:00:00 am pm", &kEnglish, "'3/5/1996 12:00:00 am pm'" + invalid},
      {"1/1/2021 1:00:00 garbage", &kEnglish, "'1/1/2021 1:00:00 garbage'" + invalid},
      {"3/5/1996 13:03:04 pm", &kEnglish, "'3/5/1996 13:03:04 pm'" + invalid},
      {"3/5/1996 0:03:04 am", &kEnglish, "'3/5/1996 0:03:04 am'" + invalid},
      {"3/5/1996 2:03:", &kEnglish, "'3/5/1996 2:03:'" + invalid},
      {"3/5", &kEnglish, "'3/5'" + invalid},
      {"2/30/1996", &kEnglish, "'2/30/1996'" + invalid},
      {"3/5/96 2:03:04 pm", &kEnglish,
       "'3/5/96 2:03:04 pm'" + invalid + ": write the year with four digits"},
      {"3/5/01996", &kEnglish, "'3/5/01996'" + invalid},
      {"3/5/199", &kEnglish, "'3/5/199'" + invalid},
      {"3/005/1996", &kEnglish, "'3/005/1996'" + invalid},
      {"13/45/99", &kEnglish, "'13/45/99'" + invalid},  // no year would make it a date
      {"2/29/96", &kEnglish, "'2/29/96'" + invalid + ": write the year with four digits"},
      {"1/1/1979", &kEnglish, "'1/1/1979'" + no_dostime},
      {"1/1/2108", &kEnglish, "'1/1/2108'" + no_dostime},
      {"12/31/2107 11:59:59 pm", &kEnglish, "2107-12-31 23:59:58"},
      {"1/1/2100", &kEnglish, "2100-01-01 00:00:00"},
      {"05.03.1996 14:03:04", &kGerman, "1996-03-05 14:03:04"},
      {"05.03.1996 2:03:04 pm", &kGerman, "'05.03.1996 2:03:04 pm'" + invalid},
      {"05.03.1996", &kGerman, "1996-03-05 00:00:00"},
      {"1996.05.03 14:03:04", &kYearDayMonth, "1996-03-05 14:03:04"},
      // A locale's own form that is also ISO 8601 reads as the stamp get prints, within its years.
      {"2024-03-05 14:03:05", &kIsoDate, "2024-03-05 14:03:04"},
      {"2024-03-05", &kIsoDate, "2024-03-05 00:00:00"},
      {"2024-03-05T14:03:05", &kIsoDate, "wall 2024-03-05 14:03:05"},
      {"2024-03-05 14:03:05.5", &kIsoDate, "wall 2024-03-05 14:03:05.5"},
      {"2150-01-01", &kIsoDate, "wall 2150-01-01 00:00:00"},
      // ISO 8601 in every locale, to the nanosecond: a wall time, or with a zone an instant.
      {"1996-03-05", &kGerman, "wall 1996-03-05 00:00:00"},
      {"1996-03-05T14:03", &kEnglish, "wall 1996-03-05 14:03:00"},
      {"2107-12-31 23:59:59.999", &kEnglish, "wall 2107-12-31 23:59:59.999"},
      {"1975-01-01T00:00:01.123456789123", &kEnglish, "wall 1975-01-01 00:00:01.123456789"},
      {"0001-01-01T00:00:00", &kEnglish, "wall 0001-01-01 00:00:00"},
      {"9999-12-31T23:59:59", &kEnglish, "wall 9999-12-31 23:59:59"},
      {"0000-12-31T00:00:00", &kEnglish, "'0000-12-31T00:00:00'" + invalid},
      {"1996-03-05T14:03:04Z", &kGerman, "@826034584.000000000"},
      {"1996-03-05T16:03:05,5+02:00", &kGerman, "@826034585.500000000"},
      {"1996-03-05T09:03:04-05:00", &kGerman, "@826034584.000000000"},
      {"1996-03-05t14:03:04z", &kGerman, "@826034584.000000000"},
      {"2024-03-05T14:03:05.750000000+01:00", &kGerman, "@1709643785.750000000"},
      {"1901-12-13T20:45:52Z", &kGerman, "@-2147483648.000000000"},
      {"2446-05-10T22:38:55.999999999Z", &kGerman, "@15032385535.999999999"},
      {"1996-03-05T14:03:04+24:00", &kGerman, "'1996-03-05T14:03:04+24:00'" + invalid},
      {"1996-03-05T14:03:04+02:60", &kGerman, "'1996-03-05T14:03:04+02:60'" + invalid},
      {"1996-03-05T14:03:04 Z", &kGerman, "'1996-03-05T14:03:04 Z'" + invalid},
      {"1996-3-5", &kGerman, "'1996-3-5'" + invalid},
      {"@826034585.9", &kEnglish, "@826034585.900000000"},
      {"@1700000001", &kEnglish, "@1700000001.000000000"},
      {"@-1.5", &kEnglish, "@-2.500000000"},
      {"@-1.0000000001", &kEnglish, "@-2.999999999"},
      {"@-0.0000000001", &kEnglish, "@-1.999999999"},
      {"@-2.0000000000", &kEnglish, "@-2.000000000"},
      {"@1.1234567899", &kEnglish, "@1.123456789"},
      {"@0", &kEnglish, "@0.000000000"},
      {"@-99999999999", &kEnglish, "@-99999999999.000000000"},
      {"@", &kEnglish, "'@'" + invalid},
      {"@1e9", &kEnglish, "'@1e9'" + invalid},
      {"@99999999999999999999", &kEnglish, "'@99999999999999999999'" + invalid},
      {"", &kEnglish, "''" + invalid},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    std::string read;
    // The lambda assigns read only if ReadStampText returns; otherwise read stays empty and error
    // carries the message.
    const std::string error =
        ConvertErrorOf([&] { read = Shown(ReadStampText(c.text, *c.formats)); });
    // One column serves both outcomes. A text that is wrongly accepted puts its reading against
    // the expected message, so the failure shows what was read.
    EXPECT_EQ(error.empty() ? read : error, c.read);
  }
  // Ties the bare number in the rows above to a calendar time. The zone rows build on it:
  // 16:03:05,5 at +02:00 is 14:03:05.5 UTC, hence 826034585.5.
  EXPECT_EQ(Utc(1996, 3, 5, 14, 3, 4), 826034584);
}

}  // namespace
}  // namespace kalendo
