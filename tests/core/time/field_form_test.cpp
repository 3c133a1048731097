// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/time/field_form.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "core/time/datetext.h"
#include "core/time/datetime.h"
#include "core/time/intl_locale.h"
#include "tests/test_support.h"

namespace kalendo {
namespace {

using kalendo::test_support::ConvertErrorOf;

// An afternoon on a day past 12, so that a swapped day and month, a 12-hour hour or a year cut
// into a day all show.
const TDateTime kAfternoon = MakeDate(1996, 3, 25) + MakeTime(14, 3, 4, 0);

const struct {
  const char* name;
  IntlSection intl;
  FieldForm form;
  const char* text;  // of kAfternoon
} kLocales[] = {
    // The settings' own texts already have the fields' shape.
    {"de_DE",
     IntlSectionFromLanginfo("%d.%m.%Y", "%T", "", ""),
     {DateOrder::kDayMonthYear, "."},
     "25.03.1996 14:03:04"},
    {"fr_FR",
     IntlSectionFromLanginfo("%d/%m/%Y", "%T", "", ""),
     {DateOrder::kDayMonthYear},
     "25/03/1996 14:03:04"},
    {"en_GB",
     IntlSectionFromLanginfo("%d/%m/%y", "%T", "am", "pm"),
     {DateOrder::kDayMonthYear},
     "25/03/1996 14:03:04"},
    // Other shapes: a 12-hour clock, a two-digit year, unpadded numbers, blanks, names.
    {"en_US",
     IntlSectionFromLanginfo("%m/%d/%Y", "%r", "AM", "PM"),
     {DateOrder::kMonthDayYear},
     "03/25/1996 14:03:04"},
    {"no settings (C)", {}, {DateOrder::kMonthDayYear}, "03/25/1996 14:03:04"},
    {"hi_IN",
     IntlSectionFromLanginfo("%-d/%-m/%y", "%I:%M:%S %p %Z", "पूर्वाह्न", "अपराह्न"),
     {DateOrder::kDayMonthYear},
     "25/03/1996 14:03:04"},
    {"ar_EG",
     IntlSectionFromLanginfo("%d %b, %Y", "%Z %I:%M:%S %p", "ص", "م"),
     {DateOrder::kDayMonthYear},
     "25/03/1996 14:03:04"},
    {"sl_SI",
     IntlSectionFromLanginfo("%d. %m. %Y", "%T", "", ""),
     {DateOrder::kDayMonthYear, "."},
     "25.03.1996 14:03:04"},
    {"fi_FI",
     IntlSectionFromLanginfo("%d.%m.%Y", "%H.%M.%S", "", ""),
     {DateOrder::kDayMonthYear, ".", "."},
     "25.03.1996 14.03.04"},
    // A year first is year, month, day, whatever follows it.
    {"ja_JP",
     IntlSectionFromLanginfo("%Y年%m月%d日", "%H時%M分%S秒", "午前", "午後"),
     {DateOrder::kYearMonthDay},
     "1996/03/25 14:03:04"},
    {"hu_HU",
     IntlSectionFromLanginfo("%Y-%m-%d", "%H:%M:%S", "", ""),
     {DateOrder::kYearMonthDay, "-"},
     "1996-03-25 14:03:04"},
    {"ce_RU",
     IntlSectionFromLanginfo("%Y.%d.%m", "%T", "", ""),
     {DateOrder::kYearMonthDay, "."},
     "1996.03.25 14:03:04"},
    // Delimiters of a profile that are no punctuation give "/" and ":".
    {"blank and letter",
     {{"sShortDate", "d m yy"}, {"sDate", " "}, {"sTime", "h"}},
     {DateOrder::kDayMonthYear},
     "25/03/1996 14:03:04"},
    {"digit and wide",
     {{"sShortDate", "yy0m0d"}, {"sDate", "0"}, {"sTime", "時"}},
     {DateOrder::kYearMonthDay},
     "1996/03/25 14:03:04"},
};

TEST(FieldForm, TakesTheDelimitersAndTheOrderOfTheSettings) {
  for (const auto& c : kLocales) {
    SCOPED_TRACE(c.name);
    const FieldForm form = FieldFormOf(LoadRegionalFormats(c.intl));
    EXPECT_EQ(form, c.form);
    EXPECT_EQ(FieldText(kAfternoon, form), c.text);
  }
}

TEST(FieldForm, ReadsBackWhatItWrites) {
  const TDateTime kValues[] = {
      kAfternoon,
      MakeDate(1980, 1, 1) + MakeTime(0, 0, 2, 0),
      MakeDate(1999, 12, 31) + MakeTime(23, 59, 58, 0),
      MakeDate(2044, 1, 1) + MakeTime(12, 0, 0, 0),
      MakeDate(2099, 12, 31) + MakeTime(23, 59, 59, 0),
      MakeDate(2005, 1, 13),  // midnight: the date alone
  };
  for (const auto& c : kLocales) {
    const FieldForm form = FieldFormOf(LoadRegionalFormats(c.intl));
    for (const TDateTime value : kValues) {
      const std::string text = FieldText(value, form);
      SCOPED_TRACE(std::string(c.name) + ": " + text);
      TDateTime read = 0;
      EXPECT_EQ(ConvertErrorOf([&] { read = FieldDateTime(text, form); }), "");
      EXPECT_EQ(read, value);
    }
  }
}

TEST(FieldForm, WritesTheColumnsTextWhereThatHasTheFieldsShape) {
  for (const char* name : {"de_DE", "fr_FR", "en_GB"}) {
    SCOPED_TRACE(name);
    const auto& c = *std::find_if(std::begin(kLocales), std::end(kLocales),
                                  [&](const auto& row) { return std::string(row.name) == name; });
    const RegionalFormats formats = LoadRegionalFormats(c.intl);
    for (const TDateTime value :
         {kAfternoon, MakeDate(1980, 1, 1), MakeDate(2107, 12, 31) + MakeTime(0, 0, 0, 999)}) {
      EXPECT_EQ(FieldText(value, FieldFormOf(formats)), DateTimeToText(value, formats));
    }
  }
}

TEST(FieldForm, ReadsAFieldAsTheTimeCommandDid) {
  const FieldForm german{DateOrder::kDayMonthYear, ".", ":"};
  const struct {
    const char* text;
    const char* error;  // "" when it reads as kAfternoon
  } kCases[] = {
      {"25.03.1996 14:03:04", ""},
      {"25. 3.1996 14: 3: 4", ""},
      {"  .  .       :  :  ", "'  .  .       :  :  ' is not a valid date and time"},
      {"25.03.1996   :  :  ", "'25.03.1996   :  :  ' is not a valid date and time"},
      {"25/03/1996 14:03:04", "'25/03/1996 14:03:04' is not a valid date and time"},
      {"32.03.1996 14:03:04", "'32.03.1996 14:03:04' is not a valid date and time"},
      {"25.03.1996 24:03:04", "'25.03.1996 24:03:04' is not a valid date and time"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    TDateTime read = 0;
    EXPECT_EQ(ConvertErrorOf([&] { read = FieldDateTime(c.text, german); }), c.error);
    if (*c.error == '\0') {
      EXPECT_EQ(read, kAfternoon);
    }
  }
}

}  // namespace
}  // namespace kalendo
