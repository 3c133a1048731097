// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/time/datetext.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/time/datetime.h"
#include "core/time/exceptions.h"
#include "tests/test_support.h"

namespace kalendo {
namespace {

using kalendo::test_support::ConvertErrorOf;

TDateTime At(std::uint16_t year, std::uint16_t month, std::uint16_t day, std::uint16_t hour = 0,
             std::uint16_t minute = 0, std::uint16_t second = 0, std::uint16_t ms = 0) {
  return MakeDate(year, month, day) + MakeTime(hour, minute, second, ms);
}

std::string Repeat(std::string_view text, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += text;
  return result;
}

const IntlSection kGerman = {
    {"sShortDate", "dd.MM.yyyy"}, {"sDate", "."}, {"iTime", "1"}, {"iTLZero", "1"}};
const IntlSection kIso = {{"sShortDate", "yyyy-MM-dd"}, {"sDate", "-"}, {"iTime", "1"}};

TEST(LoadRegionalFormats, GivesTheDefaultsForAnEmptySection) {
  const RegionalFormats formats = LoadRegionalFormats({});
  EXPECT_EQ(formats.DateDelimiter, "/");
  EXPECT_EQ(formats.ShortDatePattern, "m/d/yy");
  EXPECT_EQ(formats.LongDatePattern, "mmmm d, yyyy");
  EXPECT_EQ(formats.TimeDelimiter, ":");
  EXPECT_EQ(formats.AmText, "am");
  EXPECT_EQ(formats.PmText, "pm");
  EXPECT_EQ(formats.ShortTimePattern, "h:mm AMPM");
  EXPECT_EQ(formats.LongTimePattern, "h:mm:ss AMPM");
}

TEST(LoadRegionalFormats, TakesTheFirstCharacterAndCutsTexts) {
  const struct {
    const char* key;
    std::string value;
    std::string RegionalFormats::*field;
    std::string expected;
  } kCases[] = {
      {"sDate", ".", &RegionalFormats::DateDelimiter, "."},
      {"sDate", "-/", &RegionalFormats::DateDelimiter, "-"},
      {"sDate", "", &RegionalFormats::DateDelimiter, "/"},
      {"sDate", "年月", &RegionalFormats::DateDelimiter, "年"},
      {"sTime", "h.", &RegionalFormats::TimeDelimiter, "h"},
      {"sTime", "", &RegionalFormats::TimeDelimiter, ":"},
      {"sShortDate", "", &RegionalFormats::ShortDatePattern, ""},
      {"sShortDate", "dd.MM.yyyy hh:mm", &RegionalFormats::ShortDatePattern, "dd.MM.yyyy hh:m"},
      {"sShortDate", Repeat("年", 16), &RegionalFormats::ShortDatePattern, Repeat("年", 15)},
      {"sLongDate", Repeat("d", 40), &RegionalFormats::LongDatePattern, Repeat("d", 31)},
      {"sLongDate", "", &RegionalFormats::LongDatePattern, ""},
      {"s1159", "vormittags", &RegionalFormats::AmText, "vormitt"},
      {"s1159", "", &RegionalFormats::AmText, ""},
      {"s2359", Repeat("午後", 4), &RegionalFormats::PmText, "午後午後午後午"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.key << "=" << c.value);
    EXPECT_EQ(LoadRegionalFormats({{c.key, c.value}}).*c.field, c.expected);
  }
}

TEST(LoadRegionalFormats, BuildsTheTimePatternsFromTheTwoIntegerKeys) {
  const struct {
    IntlSection intl;
    const char* short_time;
    const char* long_time;
  } kCases[] = {
      {{}, "h:mm AMPM", "h:mm:ss AMPM"},
      {{{"iTime", "0"}, {"iTLZero", "0"}}, "h:mm AMPM", "h:mm:ss AMPM"},
      {{{"iTLZero", "1"}}, "hh:mm AMPM", "hh:mm:ss AMPM"},
      {{{"iTime", "1"}}, "h:mm", "h:mm:ss"},
      {{{"iTime", "2"}, {"iTLZero", "01"}}, "hh:mm", "hh:mm:ss"},
      {{{"iTime", "-1"}, {"iTLZero", "00"}}, "h:mm", "h:mm:ss"},
      {{{"iTime", "yes"}, {"iTLZero", ""}}, "h:mm AMPM", "h:mm:ss AMPM"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.intl));
    const RegionalFormats formats = LoadRegionalFormats(c.intl);
    EXPECT_EQ(formats.ShortTimePattern, c.short_time);
    EXPECT_EQ(formats.LongTimePattern, c.long_time);
  }
}

TEST(DateTimeToText, WritesTheShortDateAndTheLongTime) {
  const struct {
    const char* name;
    IntlSection intl;
    TDateTime t;
    const char* expected;
  } kCases[] = {
      {"defaults", {}, At(1995, 6, 7, 13, 5, 8), "6/7/95 1:05:08 pm"},
      {"defaults", {}, At(1980, 1, 1), "1/1/80"},
      {"defaults", {}, At(1980, 1, 1, 0, 0, 2), "1/1/80 12:00:02 am"},
      {"defaults", {}, At(1980, 1, 1, 0, 0, 0, 999), "1/1/80"},
      {"defaults", {}, At(1980, 1, 1, 0, 0, 0, 999) + 0.6 / 86400000, "1/1/80 12:00:01 am"},
      {"defaults", {}, At(1995, 6, 7, 23, 59, 59, 999) + 0.6 / 86400000, "6/8/95"},
      {"german", kGerman, At(1995, 6, 7, 13, 5, 8), "07.06.1995 13:05:08"},
      {"german", kGerman, At(1980, 1, 1), "01.01.1980"},
      {"iso", kIso, At(1995, 6, 7, 13, 5, 8), "1995-06-07 13:05:08"},
      {"iso", kIso, At(1980, 1, 1), "1980-01-01"},
      {"iso", kIso, At(1995, 6, 7, 9, 5, 8), "1995-06-07 9:05:08"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DateTimeToText(c.t, LoadRegionalFormats(c.intl)), c.expected);
  }
}

TEST(FormatDatePattern, WritesEveryPatternLetter) {
  const RegionalFormats formats = LoadRegionalFormats({{"sDate", "-"},
                                                       {"sTime", "."},
                                                       {"s1159", "vorm"},
                                                       {"s2359", "nachm"},
                                                       {"sShortDate", "m/d/yyyy"},
                                                       {"sLongDate", "dddd d mmmm yyyy"},
                                                       {"iTime", "1"},
                                                       {"iTLZero", "1"}});
  const TDateTime afternoon = At(1995, 6, 7, 13, 5, 8);  // a Wednesday
  const TDateTime morning = At(2005, 1, 3, 0, 7, 9);     // a Monday
  const struct {
    const char* pattern;
    const char* afternoon;
    const char* morning;
  } kCases[] = {
      {"y", "95", "05"},
      {"yy", "95", "05"},
      {"yyy", "1995", "2005"},
      {"YYYYY", "1995", "2005"},
      {"m", "6", "1"},
      {"mm", "06", "01"},
      {"mmm", "Jun", "Jan"},
      {"mmmm", "June", "January"},
      {"MMMMMM", "June", "January"},
      {"d", "7", "3"},
      {"dd", "07", "03"},
      {"ddd", "Wed", "Mon"},
      {"DDDD", "Wednesday", "Monday"},
      {"ddddd", "6-7-1995", "1-3-2005"},
      {"dddddd", "Wednesday 7 June 1995", "Monday 3 January 2005"},
      {"ddddddddd", "Wednesday 7 June 1995", "Monday 3 January 2005"},
      {"h", "13", "0"},
      {"hh", "13", "00"},
      {"HHH", "13", "00"},
      {"n", "5", "7"},
      {"nn", "05", "07"},
      {"nnn", "05", "07"},
      {"s", "8", "9"},
      {"ss", "08", "09"},
      {"sss", "08", "09"},
      {"t", "13.05", "00.07"},
      {"tt", "13.05.08", "00.07.09"},
      {"c", "6-7-1995 13.05.08", "1-3-2005 00.07.09"},
      {"ccC", "6-7-1995 13.05.086-7-1995 13.05.08", "1-3-2005 00.07.091-3-2005 00.07.09"},
      {"m/d/yy h:mm:ss", "6-7-95 13.05.08", "1-3-05 0.07.09"},
      {"h m", "13 5", "0 7"},
      {"h'x'm", "13x5", "0x7"},
      {"s m", "8 6", "9 1"},
      {"xbx", "xbx", "xbx"},
      {"dd.mm", "07.06", "03.01"},
      {"'unclosed mm", "unclosed mm", "unclosed mm"},
      {"\"h\"'h'", "hh", "hh"},
      {"'it''s'", "its", "its"},
      {"h AM/PM", "1 PM", "12 AM"},
      {"h am/pm", "1 pm", "12 am"},
      {"h aM/Pm", "1 Pm", "12 aM"},
      {"h A/P", "1 P", "12 A"},
      {"h a/p", "1 p", "12 a"},
      {"h AMPM", "1 nachm", "12 vorm"},
      {"h ampm", "1 nachm", "12 vorm"},
      {"h a", "1 a", "12 a"},
      {"h:mm am", "1.05 a6", "12.07 a1"},
      {"hAM/PMm", "1PM6", "12AM1"},
      {"hh 'a'", "13 a", "00 a"},
      {"h\"x' a", "1x' a", "12x' a"},
      {"h h a", "13 1 a", "0 12 a"},
      {"h t a", "1 13.05 a", "12 00.07 a"},
      {"h ddddd", "13 6-7-1995", "0 1-3-2005"},
      {"hh:nn", "13.05", "00.07"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(FormatDatePattern(c.pattern, afternoon, formats), c.afternoon);
    EXPECT_EQ(FormatDatePattern(c.pattern, morning, formats), c.morning);
  }
}

TEST(FormatDatePattern, WritesWeekdaysAndYearsOfAnyDay) {
  const struct {
    TDateTime t;
    const char* pattern;
    const char* expected;
  } kCases[] = {
      {At(1, 1, 1), "dddd yyyy yy", "Monday 0001 01"},
      {At(5, 3, 1), "ddd yyyy yy", "Tue 0005 05"},
      {At(1995, 6, 4), "dddd", "Sunday"},
      {At(1995, 6, 10), "dddd", "Saturday"},
      {At(1995, 6, 10, 23, 59, 59, 999) + 0.6 / 86400000, "dddd d h:nn:ss", "Sunday 11 0:00:00"},
      {At(9999, 12, 31), "ddd d/m/yyyy", "Fri 31/12/9999"},
      {At(9999, 12, 31) + 1, "ddd d/m/yyyy", "Sat 1/1/10000"},
      {0, "yyyy-mm-dd ddd [mmm]", "0000-00-00 Sun []"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(FormatDatePattern(c.pattern, c.t, {}), c.expected);
  }
}

TEST(FormatDatePattern, DropsOutputBeyond255Characters) {
  const TDateTime t = At(1995, 6, 7, 13, 5, 8);
  RegionalFormats wide;
  wide.DateDelimiter = "年";
  const struct {
    std::string pattern;
    RegionalFormats formats;
    std::string expected;
  } kCases[] = {
      {Repeat("x", 300), {}, Repeat("x", 255)},
      {Repeat("é", 300), {}, Repeat("é", 255)},
      {"x" + Repeat("/", 300), wide, "x" + Repeat("年", 254)},
      {Repeat("mmmm-", 60), {}, Repeat("June-", 51)},
      {"'" + Repeat("ab", 200) + "'", {}, Repeat("ab", 127) + "a"},
      {Repeat("cC", 20), {}, Repeat("6/7/95 1:05:08 pm", 15)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pattern.substr(0, 8));
    const std::string text = FormatDatePattern(c.pattern, t, c.formats);
    EXPECT_EQ(text, c.expected);
  }
}

TEST(FormatDatePattern, EndsForPatternsThatNameThemselves) {
  const TDateTime t = At(1995, 6, 7, 13, 5, 8);
  RegionalFormats mutual;  // every pattern names every other one, many times
  mutual.ShortDatePattern = mutual.LongDatePattern = mutual.ShortTimePattern =
      mutual.LongTimePattern = Repeat("cCtTdddddDDDDDddddddDDDDDD", 1000);
  RegionalFormats twice;
  twice.ShortDatePattern = "d/m";
  twice.LongDatePattern = "ddddd ddddd";
  const struct {
    const char* name;
    IntlSection intl;
    const char* pattern;
    const char* expected;
  } kCases[] = {
      {"short date holding five d", {{"sShortDate", "d/ddddd"}}, "ddddd", "7/"},
      {"short date holding c", {{"sShortDate", "c"}}, "ddddd", " 1:05:08 pm"},
      {"long date holding six d", {{"sLongDate", "dddddd x"}}, "dddddd", " x"},
      {"dates naming each other",
       {{"sShortDate", "d dddddd"}, {"sLongDate", "ddddd."}},
       "ddddd",
       "7 ."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatDatePattern(c.pattern, t, LoadRegionalFormats(c.intl)), c.expected);
  }
  EXPECT_EQ(DateTimeToText(t, LoadRegionalFormats({{"sShortDate", "c"}})), " 1:05:08 pm");
  EXPECT_EQ(FormatDatePattern("cdddddd", At(1995, 6, 7), mutual), "");
  EXPECT_EQ(FormatDatePattern("dddddd dddddd", t, twice), "7/6 7/6 7/6 7/6");
}

TEST(TextToDateTime, ReadsDatesAndTimes) {
  const IntlSection markers = {{"s1159", "vorm."}, {"s2359", "nachm."}};
  const struct {
    const char* name;
    IntlSection intl;
    const char* text;
    TDateTime expected;
  } kCases[] = {
      {"defaults", {}, "6/7/95 13:05:08", At(1995, 6, 7, 13, 5, 8)},
      {"defaults", {}, "6/7/95 1:05:08 pm", At(1995, 6, 7, 13, 5, 8)},
      {"defaults", {}, "6/7/95 12:05 am", At(1995, 6, 7, 0, 5)},
      {"defaults", {}, "6/7/95 12:05 PM", At(1995, 6, 7, 12, 5)},
      {"defaults", {}, "6/7/95 11:05AMx", At(1995, 6, 7, 11, 5)},
      {"defaults", {}, "6/7/95 1:05:08 p", At(1995, 6, 7, 1, 5, 8)},
      {"defaults", {}, "6/7/95 13:05:08abc", At(1995, 6, 7, 13, 5, 8)},
      {"defaults", {}, "6/7/95 13:05:08 14:00", At(1995, 6, 7, 13, 5, 8)},
      {"defaults", {}, "  6 / 7 /95  13 :05 : 08  ", At(1995, 6, 7, 13, 5, 8)},
      {"defaults", {}, "6/7/95   ", At(1995, 6, 7)},
      {"defaults", {}, "06/07/1995", At(1995, 6, 7)},
      {"defaults", {}, "6/7/0", At(1900, 6, 7)},
      {"defaults", {}, "6/7/99", At(1999, 6, 7)},
      {"defaults", {}, "6/7/100", At(100, 6, 7)},
      {"defaults", {}, "2/29/2000", At(2000, 2, 29)},
      {"defaults", {}, "0001/0002/000019951:05", At(1995, 1, 2, 1, 5)},
      {"defaults", {}, "6/7/9999 23:59:59", At(9999, 6, 7, 23, 59, 59)},
      {"markers", markers, "6/7/95 1:05 nachm.", At(1995, 6, 7, 13, 5)},
      {"markers", markers, "6/7/95 1:05 NACHM", At(1995, 6, 7, 1, 5)},
      {"markers", markers, "6/7/95 1:05 Nachm.", At(1995, 6, 7, 13, 5)},
      {"markers", markers, "6/7/95 12:05 vorm.", At(1995, 6, 7, 0, 5)},
      {"markers", markers, "6/7/95 1:05 pm", At(1995, 6, 7, 13, 5)},
      {"empty markers", {{"s1159", ""}, {"s2359", ""}}, "6/7/95 13:05", At(1995, 6, 7, 13, 5)},
      {"morning first", {{"s1159", "p"}}, "6/7/95 1:05 pm", At(1995, 6, 7, 1, 5)},
      {"german", kGerman, "07.06.1995 13:05:08", At(1995, 6, 7, 13, 5, 8)},
      {"german", kGerman, " 7. 6.1995 13: 5: 8", At(1995, 6, 7, 13, 5, 8)},
      {"iso", kIso, "1995-06-07 13:05", At(1995, 6, 7, 13, 5)},
      {"wide",
       {{"sShortDate", "yyyy/MM/dd"}, {"sDate", "年"}, {"sTime", "時"}},
       "1995年6年7 13時05時08",
       At(1995, 6, 7, 13, 5, 8)},
      {"no field letters", {{"sShortDate", "xx"}}, "6/7/95", At(1995, 6, 7)},
      {"quoted letter counts", {{"sShortDate", "'d'm/d/yy"}}, "7/6/95", At(1995, 6, 7)},
      {"upper case", {{"sShortDate", "Y/M/D"}}, "95/6/7", At(1995, 6, 7)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.name << ": " << c.text);
    EXPECT_EQ(TextToDateTime(c.text, LoadRegionalFormats(c.intl)), c.expected);
  }
}

TEST(TextToDateTime, ReadsTwoNumbersAsADateOfTheCurrentYear) {
  const struct {
    IntlSection intl;
    const char* text;
    std::uint16_t month, day, hour, minute;
  } kCases[] = {
      {{}, "6/7", 6, 7, 0, 0},
      {{}, "6/7 13:05", 6, 7, 13, 5},
      {kGerman, "7.6", 6, 7, 0, 0},
      {kIso, "6-7", 6, 7, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const std::uint16_t year_before = SplitDate(CurrentDateTime()).year;
    const TDateTime t = TextToDateTime(c.text, LoadRegionalFormats(c.intl));
    const std::uint16_t year_after = SplitDate(CurrentDateTime()).year;
    const DateParts date = SplitDate(t);
    EXPECT_TRUE(date.year == year_before || date.year == year_after);
    EXPECT_EQ(date.month, c.month);
    EXPECT_EQ(date.day, c.day);
    EXPECT_EQ(SplitTime(t), (TimeParts{c.hour, c.minute, 0, 0}));
  }
}

TEST(TextToDateTime, RejectsTextThatIsNoDateAndTime) {
  const struct {
    IntlSection intl;
    const char* text;
  } kCases[] = {
      {{}, ""},
      {{}, "  /  /     :  "},
      {{}, "6/7/95   :  :  "},
      {{}, "6/7/95 13:05:"},
      {{}, "6/7/95 13:05 pm"},
      {{}, "6/7/95 0:05 am"},
      {{}, "6/7/95 13"},
      {{}, "6/7/95 13:"},
      {{}, "6/7/95 13.05"},
      {{}, "6/7/95 24:00"},
      {{}, "6/7/95 13:60"},
      {{}, "6/7/95 13:05:60"},
      {{}, "6/7/95x"},
      {{}, "6/7/12345"},
      {{}, "12:30"},
      {{}, "6/31/95"},
      {{}, "2/29/1900"},
      {{}, "0/7/95"},
      {{}, "6/7/"},
      {{}, "6/ 7 /"},
      {{}, "6"},
      {{}, "-6/7/95"},
      {{}, "6\t/7/95"},
      {kGerman, "31.06.1995"},
      {kGerman, "6/7/95"},
      {{{"sDate", " "}}, "6 7 95"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ConvertErrorOf([&] { TextToDateTime(c.text, LoadRegionalFormats(c.intl)); }),
              "'" + std::string(c.text) + "' is not a valid date and time");
  }
}

// Whole seconds from 1980 to 2099, a little over eleven days apart, so that every field varies.
template <typename F>
void ForManyStamps(F check) {
  const TDateTime first = At(1980, 1, 1);
  const std::int64_t last = (static_cast<std::int64_t>(At(2099, 12, 31) - first) + 1) * 86400;
  for (std::int64_t second = 0; second < last; second += 999983) {
    const auto time = static_cast<std::int32_t>(second % 86400);
    check(first + static_cast<double>(second / 86400) +
          MakeTime(time / 3600, time / 60 % 60, time % 60, 0));
  }
}

TEST(DateTimeToText, WritesWhatItsPatternsWrite) {
  const struct {
    const char* name;
    IntlSection intl;
  } kCases[] = {
      {"defaults", {}},
      {"leading zero", {{"iTLZero", "1"}, {"s1159", "vorm."}, {"s2359", ""}}},
      {"24-hour", {{"iTime", "1"}, {"sTime", "時"}}},
      {"24-hour, leading zero", {{"iTime", "1"}, {"iTLZero", "1"}, {"sShortDate", "dd.MM.yyyy"}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const RegionalFormats formats = LoadRegionalFormats(c.intl);
    int failures = 0;
    ForManyStamps([&](TDateTime t) {
      const std::string date = FormatDatePattern(formats.ShortDatePattern, t, formats);
      const std::string time = FormatDatePattern(formats.LongTimePattern, t, formats);
      const bool midnight = SplitTime(t) == TimeParts{0, 0, 0, 0};
      const std::string expected = midnight ? date : date + " " + time;
      if (failures < 5 && DateTimeToText(t, formats) != expected) {
        ADD_FAILURE() << DateTimeToText(t, formats) << " is not " << expected;
        ++failures;
      }
    });
  }
}

TEST(TextToDateTime, ReadsBackWhatDateTimeToTextWrites) {
  const struct {
    const char* name;
    IntlSection intl;
  } kCases[] = {
      {"german", kGerman},
      {"iso", kIso},
      {"12-hour", {{"sShortDate", "M/d/yyyy"}}},
      {"12-hour, leading zero", {{"sShortDate", "dd/MM/yyyy"}, {"sDate", "."}, {"iTLZero", "1"}}},
      {"wide",
       {{"sShortDate", "yyyy/M/d"},
        {"sDate", "年"},
        {"sTime", "時"},
        {"s1159", "午前"},
        {"s2359", "午後"}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const RegionalFormats formats = LoadRegionalFormats(c.intl);
    int failures = 0;
    ForManyStamps([&](TDateTime t) {
      const std::string text = DateTimeToText(t, formats);
      if (failures < 5 && TextToDateTime(text, formats) != t) {
        ADD_FAILURE() << text;
        ++failures;
      }
    });
  }
}

TEST(TextToDateTime, DoesNotReadBackUnderOtherSettings) {
  const struct {
    const char* name;
    IntlSection intl;
    TDateTime t;
    const char* text;
    TDateTime read;  // 0: the text does not read
  } kCases[] = {
      {"two-digit year", {}, At(2005, 1, 1), "1/1/05", At(1905, 1, 1)},
      {"month name", {{"sShortDate", "mmm d yyyy"}}, At(1995, 6, 7), "Jun 7 1995", 0},
      {"empty PmText",
       {{"s2359", ""}},
       At(1995, 6, 7, 13, 5, 8),
       "6/7/95 1:05:08 ",
       At(1995, 6, 7, 1, 5, 8)},
      {"empty AmText",
       {{"s1159", ""}},
       At(1995, 6, 7, 0, 5, 8),
       "6/7/95 12:05:08 ",
       At(1995, 6, 7, 12, 5, 8)},
      {"blank delimiter", {{"sDate", " "}}, At(1995, 6, 7), "6 7 95", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const RegionalFormats formats = LoadRegionalFormats(c.intl);
    const std::string text = DateTimeToText(c.t, formats);
    EXPECT_EQ(text, c.text);
    if (c.read == 0) {
      EXPECT_NE(ConvertErrorOf([&] { TextToDateTime(text, formats); }), "");
    } else {
      EXPECT_EQ(TextToDateTime(text, formats), c.read);
    }
  }
}

TEST(IntegerToText, WritesSignedDecimal) {
  const struct {
    std::int32_t value;
    const char* expected;
  } kCases[] = {
      {0, "0"},
      {7, "7"},
      {-1, "-1"},
      {516384932, "516384932"},
      {2147483647, "2147483647"},
      {-2145320960, "-2145320960"},
      {-2147483647 - 1, "-2147483648"},
  };
  for (const auto& c : kCases) EXPECT_EQ(IntegerToText(c.value), c.expected);
}

TEST(TextToInteger, ReadsDecimalAndHexadecimal) {
  const struct {
    const char* text;
    std::int32_t expected;
  } kCases[] = {
      {"516384932", 516384932},
      {"   516384932", 516384932},
      {"+516384932", 516384932},
      {"000000042", 42},
      {"0000000000000000000000042", 42},
      {"-0", 0},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"$FFFFFFFF", -1},
      {"$80000000", -2147483647 - 1},
      {"$7fffffff", 2147483647},
      {"$0000000001F", 31},
      {"-$1", -1},
      {"-$80000000", -2147483647 - 1},
      {"+$aBc", 0xABC},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TextToInteger(c.text), c.expected);
  }
}

TEST(TextToInteger, RejectsTextThatIsNoInteger) {
  const char* const kCases[] = {
      "",     "   ", "516384932 ", "- 5",         "-",          "+",
      "$",    "-$",  "2147483648", "-2147483649", "$100000000", "99999999999999999999",
      "12a",  "$G",  "1 2",        "+-1",         "$-1",        "0x10",
      " $ 1", "\t1", "１",
  };
  for (const char* text : kCases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ConvertErrorOf([&] { TextToInteger(text); }),
              "'" + std::string(text) + "' is not a valid integer value");
  }
}

TEST(TextToInteger, ReadsBackWhatIntegerToTextWrites) {
  for (std::int64_t v = -2147483648LL; v <= 2147483647LL; v += 65537 * 7) {
    for (const std::int64_t value : {v, v + 1, -v - 1}) {
      const auto i = static_cast<std::int32_t>(value);
      ASSERT_EQ(TextToInteger(IntegerToText(i)), i);
    }
  }
}

}  // namespace
}  // namespace kalendo
