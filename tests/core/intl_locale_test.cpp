#include "core/intl_locale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "core/datetext.h"
#include "core/datetime.h"

namespace kalendo {
namespace {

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
      {"%d.%m.%Y", {{"sShortDate", "dd.MM.yyyy"}, {"sDate", "."}}},
      {"%m/%d/%y", {{"sShortDate", "MM/dd/yy"}, {"sDate", "/"}}},
      {"%D", {{"sShortDate", "MM/dd/yy"}, {"sDate", "/"}}},
      {"%F", {{"sShortDate", "yyyy-MM-dd"}, {"sDate", "-"}}},
      {"%e.%m.%y", {{"sShortDate", "d.MM.yy"}, {"sDate", "."}}},
      {"%-d/%-m/%y", {{"sShortDate", "d/M/yy"}, {"sDate", "/"}}},
      {"%h %d %Y", {{"sShortDate", "MMM dd yyyy"}, {"sDate", ""}}},
      {"%A, %d %B, %Y", {{"sShortDate", "dddd, dd MMMM, yyyy"}, {"sDate", ","}}},
      {"%a, %Y.eko %bren %da", {{"sShortDate", "ddd, yyyy'.eko 'MMM'ren 'dd'a'"}, {"sDate", ","}}},
      {"%Y年%m月%d日", {{"sShortDate", "yyyy年MM月dd日"}, {"sDate", "年"}}},
      {"%d%m%Y", {{"sShortDate", "ddMMyyyy"}, {"sDate", ""}}},
      {"%d%e %b%m %y%Y", {{"sShortDate", "ddD MMMmm yyYYYY"}, {"sDate", ""}}},
      {"%d'%m\"%y", {{"sShortDate", "dd\"'\"MM'\"'yy"}, {"sDate", "'"}}},
      {"%d.%m/%Y", {{"sShortDate", "dd.MM'/'yyyy"}, {"sDate", "."}}},
      {"%d.%m:%Y", {{"sShortDate", "dd.MM:yyyy"}, {"sDate", "."}}},
      {"%%%d", {{"sShortDate", "%dd"}, {"sDate", ""}}},
      {"%d/%m/%Ey", {{"sShortDate", ""}, {"sDate", "/"}}},
      {"%Od-%Om-%Oy", {{"sShortDate", ""}, {"sDate", "-"}}},
      {"%C%y-%j", {{"sShortDate", ""}, {"sDate", "-"}}},
      {"%_d/%m", {{"sShortDate", ""}, {"sDate", "/"}}},
      {"%d/%m/%", {{"sShortDate", ""}, {"sDate", "/"}}},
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
    const char* s_time;  // "" when left out
  } kCases[] = {
      {"%H:%M:%S", "1", "1", ":"},     {"%T", "1", "1", ":"},
      {"%R", "1", "1", ":"},           {"%r", "0", "1", ":"},
      {"%I:%M:%S %p", "0", "1", ":"},  {"%H:%M %p", "0", "1", ":"},
      {"%k.%M", "1", "0", "."},        {"%l:%M %p", "0", "0", ":"},
      {"%p %I時%M分", "0", "1", "時"}, {"kl. %H.%M %z", "1", "1", "."},
      {"%Z %H %M", "1", "1", ""},      {"%M:%S", "0", "0", ""},
      {"%OH:%OM:%OS", "0", "0", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.t_fmt);
    EXPECT_EQ(IntlSectionFromLanginfo("%d.%m.%Y", c.t_fmt, "vorm.", ""),
              Section(c.i_time, c.i_tlzero, "vorm.", "",
                      {{"sShortDate", "dd.MM.yyyy"}, {"sDate", "."}, {"sTime", c.s_time}}));
  }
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
