// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/time/intl_locale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

#include "core/time/datetext.h"
#include "core/time/datetime.h"
#include "tests/test_support.h"

namespace kalendo {
namespace {

using kalendo::test_support::ConvertErrorOf;

// The keys that every mapped locale gives, plus `extra`; an empty value in `extra` removes a key.
IntlSection Section(const char* i_time, const char* i_tlzero, const char* am, const char* pm,
                    const IntlSection& extra) {
  IntlSection intl = {{"iTime", i_time}, {"iTLZero", i_tlzero}, {"s1159", am}, {"s2359", pm}};
  for (const auto& [key, value] : extra) {
    if (value.empty()) {
      intl.erase(key);
    } else {
      intl[key] = value;
    }
  }
  return intl;
}

TEST(IntlSectionFromLanginfo, MapsTheDateFormat) {
  const struct {
    const char* d_fmt;
    IntlSection expected;  // sShortDate and sDate; "" for a key left out
  } kCases[] = {
      // Numbers joined by one delimiter keep their order, padding and joints.
      {"%d.%m.%Y", {{"sShortDate", "dd.MM.yyyy"}, {"sDate", "."}}},
      {"%F", {{"sShortDate", "yyyy-MM-dd"}, {"sDate", "-"}}},
      {"%-d.%-m.%Y", {{"sShortDate", "d.M.yyyy"}, {"sDate", "."}}},
      {"%d. %m. %Y", {{"sShortDate", "dd. MM. yyyy"}, {"sDate", "."}}},
      {"%Y.%d.%m", {{"sShortDate", "yyyy.dd.MM"}, {"sDate", "."}}},
      {"%d:%m:%Y", {{"sShortDate", "dd:MM:yyyy"}, {"sDate", ":"}}},
      // A two-digit year becomes a four-digit one; era and alternative digits count as plain.
      {"%m/%d/%y", {{"sShortDate", "MM/dd/yyyy"}, {"sDate", "/"}}},
      {"%D", {{"sShortDate", "MM/dd/yyyy"}, {"sDate", "/"}}},
      {"%e.%m.%y", {{"sShortDate", "d.MM.yyyy"}, {"sDate", "."}}},
      {"%-d/%-m/%y", {{"sShortDate", "d/M/yyyy"}, {"sDate", "/"}}},
      {"%d. %m. %y", {{"sShortDate", "dd. MM. yyyy"}, {"sDate", "."}}},
      {"%d/%m/%Ey", {{"sShortDate", "dd/MM/yyyy"}, {"sDate", "/"}}},
      {"%EY-%m-%d", {{"sShortDate", "yyyy-MM-dd"}, {"sDate", "-"}}},
      {"%Od-%Om-%Oy", {{"sShortDate", "dd-MM-yyyy"}, {"sDate", "-"}}},
      {"%Oy/%Om/%Od", {{"sShortDate", "yyyy/MM/dd"}, {"sDate", "/"}}},
      {"%Oe.%m.%Y", {{"sShortDate", "d.MM.yyyy"}, {"sDate", "."}}},
      // Names and other text leave the numbers in the locale's order, joined by the punctuation
      // between the first two of them or by "/"; a month name takes the day's padding.
      {"%h %d %Y", {{"sShortDate", "MM/dd/yyyy"}, {"sDate", "/"}}},
      {"%d %b, %Y", {{"sShortDate", "dd/MM/yyyy"}, {"sDate", "/"}}},
      {"%d. %b %Y", {{"sShortDate", "dd.MM.yyyy"}, {"sDate", "."}}},
      {"%A %e %B %Y", {{"sShortDate", "d/M/yyyy"}, {"sDate", "/"}}},
      {"%A, %d %B, %Y", {{"sShortDate", "dd/MM/yyyy"}, {"sDate", "/"}}},
      {"%A, %d ta %b, %Y", {{"sShortDate", "dd/MM/yyyy"}, {"sDate", "/"}}},
      {"%a, %Y.eko %bren %da", {{"sShortDate", "yyyy/MM/dd"}, {"sDate", "/"}}},
      {"%Y年%m月%d日", {{"sShortDate", "yyyy/MM/dd"}, {"sDate", "/"}}},
      {"%Y년 %m월 %d일", {{"sShortDate", "yyyy/MM/dd"}, {"sDate", "/"}}},
      {"%Y-%m-%d %A", {{"sShortDate", "yyyy-MM-dd"}, {"sDate", "-"}}},
      {"%OC%Oy %b %Od %A", {{"sShortDate", "yyyy/MM/dd"}, {"sDate", "/"}}},
      {"%OC%Oy年%B%Od日", {{"sShortDate", "yyyy/MM/dd"}, {"sDate", "/"}}},
      {"%Y.%m.%d.", {{"sShortDate", "yyyy.MM.dd"}, {"sDate", "."}}},
      {"%d/%m-%Y", {{"sShortDate", "dd/MM/yyyy"}, {"sDate", "/"}}},
      {"%d.%m/%Y", {{"sShortDate", "dd.MM.yyyy"}, {"sDate", "."}}},
      {"%d.%m:%Y", {{"sShortDate", "dd.MM.yyyy"}, {"sDate", "."}}},
      {"%d %m %Y", {{"sShortDate", "dd/MM/yyyy"}, {"sDate", "/"}}},
      {"%d%m%Y", {{"sShortDate", "dd/MM/yyyy"}, {"sDate", "/"}}},
      {"%d%e %b%m %y%Y", {{"sShortDate", "dd/MM/yyyy"}, {"sDate", "/"}}},
      {"%%%d", {{"sShortDate", "dd"}, {"sDate", "/"}}},
      // A quote would open quoted text in the pattern, so "/" writes it.
      {"%d'%m\"%y", {{"sShortDate", "dd/MM/yyyy"}, {"sDate", "'"}}},
      // No pattern for a conversion without a pattern letter, or for a date without a field.
      {"%C%y-%j", {{"sShortDate", ""}, {"sDate", "-"}}},
      {"%_d/%m", {{"sShortDate", ""}, {"sDate", "/"}}},
      {"%Ed/%m/%Y", {{"sShortDate", ""}, {"sDate", "/"}}},
      {"%d/%m/%", {{"sShortDate", ""}, {"sDate", "/"}}},
      {"%a", {{"sShortDate", ""}, {"sDate", "/"}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.d_fmt);
    IntlSection expected = c.expected;
    expected["sTime"] = ":";
    EXPECT_EQ(IntlSectionFromLanginfo(c.d_fmt, "%H:%M:%S", "AM", "PM"),
              Section("1", "1", "AM", "PM", expected));
  }
}

TEST(IntlSectionFromLanginfo, MapsTheTimeFormat) {
  const struct {
    const char* t_fmt;
    const char* i_time;
    const char* i_tlzero;
    const char* s_time;
  } kCases[] = {
      {"%H:%M:%S", "1", "1", ":"},
      {"%T", "1", "1", ":"},
      {"%R", "1", "1", ":"},
      {"%r", "0", "1", ":"},
      {"%I:%M:%S %p", "0", "1", ":"},
      {"%H:%M %p", "0", "1", ":"},
      {"%k.%M", "1", "0", "."},
      {"%l:%M %p", "0", "0", ":"},
      {"kl. %H.%M %z", "1", "1", "."},
      {"%p%I.%M.%S %Z", "0", "1", "."},
      {"%H . %M", "1", "1", "."},
      // Text other than one punctuation character between the hours and the minutes gives ":".
      {"%p %I時%M分", "0", "1", ":"},
      {"%H時%M分%S秒", "1", "1", ":"},
      {"%H시 %M분 %S초", "1", "1", ":"},
      {"%H.-%M", "1", "1", ":"},
      {"%Z %H %M", "1", "1", ":"},
      {"%H%M", "1", "1", ":"},
      {"%H.%S", "1", "1", ":"},
      {"%M:%S", "0", "0", ":"},
      // Alternative digits count as plain; an era form of the hour is no hour.
      {"%OH:%OM:%OS", "1", "1", ":"},
      {"%OI:%OM:%OS %p", "0", "1", ":"},
      {"%EH:%M", "0", "0", ":"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.t_fmt);
    EXPECT_EQ(IntlSectionFromLanginfo("%d.%m.%Y", c.t_fmt, "vorm.", "nachm."),
              Section(c.i_time, c.i_tlzero, "vorm.", "nachm.",
                      {{"sShortDate", "dd.MM.yyyy"}, {"sDate", "."}, {"sTime", c.s_time}}));
  }
}

// A 12-hour time without its marker would name two times: an empty marker gives the 24-hour
// clock, which a 24-hour format keeps whatever its markers.
TEST(IntlSectionFromLanginfo, TakesTheTwentyFourHourClockForAnEmptyMarker) {
  const struct {
    const char* t_fmt;
    const char* am;
    const char* pm;
    const char* i_time;
  } kCases[] = {
      {"%r", "", "", "1"},
      {"%I:%M:%S %p %Z", "", "", "1"},
      {"%I:%M:%S %p", "AM", "", "1"},
      {"%I:%M:%S %p", "", "PM", "1"},
      {"%l:%M %p", "", "", "1"},
      {"%I:%M:%S %p", "AM", "PM", "0"},
      {"%T", "", "", "1"},
      {"%T", "am", "pm", "1"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.t_fmt) + " '" + c.am + "' '" + c.pm + "'");
    EXPECT_EQ(IntlSectionFromLanginfo("%d.%m.%Y", c.t_fmt, c.am, c.pm).at("iTime"), c.i_time);
  }
}

// A locale's nl_langinfo texts and what its settings write for 7 June 1985, 13:05:08.
struct ColumnCase {
  const char* locale;
  const char* d_fmt;
  const char* t_fmt;
  const char* am;
  const char* pm;
  const char* text;
};

// Checks the text, and that the settings read it and a few other values back to the second: the
// ends of the range, a year after 1999, a day past 12, the first seconds of a day and noon.
void ExpectColumnText(const ColumnCase& c) {
  SCOPED_TRACE(c.locale);
  const RegionalFormats formats =
      LoadRegionalFormats(IntlSectionFromLanginfo(c.d_fmt, c.t_fmt, c.am, c.pm));
  EXPECT_EQ(DateTimeToText(MakeDate(1985, 6, 7) + MakeTime(13, 5, 8, 0), formats), c.text);
  for (const TDateTime value : {
           MakeDate(1985, 6, 7) + MakeTime(13, 5, 8, 0),
           MakeDate(1980, 1, 1),
           MakeDate(2005, 1, 13) + MakeTime(0, 0, 2, 0),
           MakeDate(2044, 12, 31) + MakeTime(12, 0, 0, 0),
           MakeDate(2099, 12, 31) + MakeTime(23, 59, 59, 0),
       }) {
    const std::string text = DateTimeToText(value, formats);
    SCOPED_TRACE(text);
    TDateTime read = 0;
    EXPECT_EQ(ConvertErrorOf([&] { read = TextToDateTime(text, formats); }), "");
    EXPECT_EQ(std::llround(read * 86400), std::llround(value * 86400));
  }
}

// Locales whose texts read back before the four-digit year and the numeric dates write the same.
TEST(IntlSectionFromLanginfo, KeepsTheTextOfLocalesThatReadBack) {
  const ColumnCase kCases[] = {
      {"en_US", "%m/%d/%Y", "%r", "AM", "PM", "06/07/1985 01:05:08 PM"},
      {"de_DE", "%d.%m.%Y", "%T", "", "", "07.06.1985 13:05:08"},
      {"fr_FR", "%d/%m/%Y", "%T", "", "", "07/06/1985 13:05:08"},
      {"it_IT", "%d/%m/%Y", "%T", "", "", "07/06/1985 13:05:08"},
      {"pt_BR", "%d/%m/%Y", "%T", "", "", "07/06/1985 13:05:08"},
      {"sv_SE", "%Y-%m-%d", "%H:%M:%S", "", "", "1985-06-07 13:05:08"},
      {"fi_FI", "%d.%m.%Y", "%H.%M.%S", "", "", "07.06.1985 13.05.08"},
      {"da_DK", "%d-%m-%Y", "%T", "", "", "07-06-1985 13:05:08"},
      {"pl_PL", "%d.%m.%Y", "%T", "", "", "07.06.1985 13:05:08"},
      {"cs_CZ", "%-d.%-m.%Y", "%H:%M:%S", "", "", "7.6.1985 13:05:08"},
      {"hu_HU", "%Y-%m-%d", "%H:%M:%S", "", "", "1985-06-07 13:05:08"},
      {"ru_RU", "%d.%m.%Y", "%T", "", "", "07.06.1985 13:05:08"},
      {"tr_TR", "%d-%m-%Y", "%T", "ÖÖ", "ÖS", "07-06-1985 13:05:08"},
      {"el_GR", "%d/%m/%Y", "%r", "πμ", "μμ", "07/06/1985 01:05:08 μμ"},
      {"en_CA", "%Y-%m-%d", "%r", "AM", "PM", "1985-06-07 01:05:08 PM"},
      {"fr_CA", "%Y-%m-%d", "%T", "", "", "1985-06-07 13:05:08"},
      {"de_CH", "%d.%m.%Y", "%T", "", "", "07.06.1985 13:05:08"},
      {"bg_BG", "%e.%m.%Y", "%k:%M:%S", "", "", "7.06.1985 13:05:08"},
      {"lt_LT", "%Y-%m-%d", "%T", "", "", "1985-06-07 13:05:08"},
      {"sl_SI", "%d. %m. %Y", "%T", "", "", "07. 06. 1985 13:05:08"},
  };
  for (const auto& c : kCases) ExpectColumnText(c);
}

TEST(IntlSectionFromLanginfo, WritesTextsThatReadBack) {
  const ColumnCase kCases[] = {
      {"en_GB", "%d/%m/%y", "%T", "am", "pm", "07/06/1985 13:05:08"},
      {"en_AU", "%d/%m/%y", "%T", "AM", "PM", "07/06/1985 13:05:08"},
      {"es_ES", "%d/%m/%y", "%T", "", "", "07/06/1985 13:05:08"},
      {"nl_NL", "%d-%m-%y", "%T", "", "", "07-06-1985 13:05:08"},
      {"uk_UA", "%d.%m.%y", "%T", "", "", "07.06.1985 13:05:08"},
      {"he_IL", "%d/%m/%y", "%H:%M:%S", "AM", "PM", "07/06/1985 13:05:08"},
      {"hi_IN", "%-d/%-m/%y", "%I:%M:%S %p %Z", "पूर्वाह्न", "अपराह्न", "7/6/1985 01:05:08 अपराह्न"},
      {"fr_CH", "%d. %m. %y", "%T", "", "", "07. 06. 1985 13:05:08"},
      {"th_TH", "%d/%m/%Ey", "%H:%M:%S", "AM", "PM", "07/06/1985 13:05:08"},
      {"fa_IR", "%Oy/%Om/%Od", "%OH:%OM:%OS", "", "", "1985/06/07 13:05:08"},
      {"ja_JP", "%Y年%m月%d日", "%H時%M分%S秒", "午前", "午後", "1985/06/07 13:05:08"},
      {"zh_CN", "%Y年%m月%d日", "%H时%M分%S秒", "上午", "下午", "1985/06/07 13:05:08"},
      {"ko_KR", "%Y년 %m월 %d일", "%H시 %M분 %S초", "오전", "오후", "1985/06/07 13:05:08"},
      {"lzh_TW", "%OC%Oy年%B%Od日", "%OH時%OM分%OS秒", "朝", "暮", "1985/06/07 13:05:08"},
      {"my_MM", "%OC%Oy %b %Od %A", "%OI:%OM:%OS %p", "နံနက်", "ညနေ", "1985/06/07 01:05:08 ညနေ"},
      {"nb_NO", "%d. %b %Y", "kl. %H.%M %z", "", "", "07.06.1985 13.05.08"},
      {"ar_EG", "%d %b, %Y", "%Z %I:%M:%S %p", "ص", "م", "07/06/1985 01:05:08 م"},
      {"ar_SA", "%A %e %B %Y", "%k:%M:%S", "", "", "7/6/1985 13:05:08"},
      {"mt_MT", "%A, %d ta %b, %Y", "%H:%M:%S %Z", "", "", "07/06/1985 13:05:08"},
      {"eu_ES", "%a, %Y.eko %bren %da", "%T", "", "", "1985/06/07 13:05:08"},
      {"lv_LV", "%Y.%m.%d.", "%T", "", "", "1985.06.07 13:05:08"},
      {"fo_FO", "%d/%m-%Y", "%T", "", "", "07/06/1985 13:05:08"},
      // A 12-hour clock with empty markers, shown on the 24-hour clock.
      {"ms_MY", "%A %d %b %Y", "%I:%M:%S %p %Z", "", "", "07/06/1985 13:05:08"},
      {"hy_AM", "%m/%d/%y", "%r", "", "", "06/07/1985 13:05:08"},
      {"sm_WS", "%d/%m/%Y", "%r", "", "", "07/06/1985 13:05:08"},
      {"dz_BT", "པསྱི་ལོ%yཟལ%mཚེས%d", "ཆུ་ཚོད%Hཀསར་མ%Mཀསར་ཆ%S", "ངས་ཆ", "ཕྱི་ཆ", "1985/06/07 13:05:08"},
      // A date delimiter that the pattern would read as something else.
      {"quote", "%d'%m'%Y", "%T", "", "", "07'06'1985 13:05:08"},
      {"colon", "%d:%m:%Y", "%H.%M.%S", "", "", "07:06:1985 13.05.08"},
  };
  for (const auto& c : kCases) ExpectColumnText(c);
}

// Sets the process's LC_TIME locale for one test and restores it afterwards.
class SystemIntlSectionTest : public testing::Test {
 protected:
  void SetUp() override { saved_ = std::setlocale(LC_TIME, nullptr); }
  void TearDown() override { std::setlocale(LC_TIME, saved_.c_str()); }

 private:
  std::string saved_;
};

TEST_F(SystemIntlSectionTest, IsEmptyForTheLocalesWithoutRegionalSettings) {
  for (const char* name : {"C", "POSIX", "C.UTF-8"}) {
    SCOPED_TRACE(name);
    ASSERT_NE(std::setlocale(LC_TIME, name), nullptr);
    EXPECT_EQ(SystemIntlSection(), IntlSection());
  }
}

TEST_F(SystemIntlSectionTest, ReadsTheGeneratedLocales) {
  const struct {
    const char* name;
    IntlSection expected;
    const char* text;  // 7 June 1995, 13:05:08 under these settings
  } kCases[] = {
      {"de_DE.UTF-8",
       Section("1", "1", "", "", {{"sShortDate", "dd.MM.yyyy"}, {"sDate", "."}, {"sTime", ":"}}),
       "07.06.1995 13:05:08"},
      {"en_US.UTF-8",
       Section("0", "1", "AM", "PM",
               {{"sShortDate", "MM/dd/yyyy"}, {"sDate", "/"}, {"sTime", ":"}}),
       "06/07/1995 01:05:08 PM"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    if (std::setlocale(LC_TIME, c.name) == nullptr) {
      GTEST_SKIP() << c.name << " is not generated";
    }
    const IntlSection intl = SystemIntlSection();
    EXPECT_EQ(intl, c.expected);
    EXPECT_EQ(
        DateTimeToText(MakeDate(1995, 6, 7) + MakeTime(13, 5, 8, 0), LoadRegionalFormats(intl)),
        c.text);
  }
}

}  // namespace
}  // namespace kalendo
