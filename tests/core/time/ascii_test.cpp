// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/time/ascii.h"

#include <gtest/gtest.h>

#include <locale>
#include <string>
#include <string_view>

namespace kalendo {
namespace {

using namespace std::string_view_literals;

// The C locale knows letters, digits and punctuation of ASCII only, so it is the check for every
// byte, those above 127 included (negative as a plain char here).
TEST(Ascii, AgreesWithTheCLocaleOnEveryByte) {
  const std::locale& c_locale = std::locale::classic();
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    const char c = static_cast<char>(byte);
    EXPECT_EQ(IsAsciiDigit(c), std::isdigit(c, c_locale));
    EXPECT_EQ(IsAsciiLetter(c), std::isalpha(c, c_locale));
    EXPECT_EQ(IsAsciiPunctuation(c), std::ispunct(c, c_locale));
    EXPECT_EQ(LowerAscii(c), std::tolower(c, c_locale));
    EXPECT_EQ(UpperAscii(c), std::toupper(c, c_locale));
    const int hex =
        std::isxdigit(c, c_locale)
            ? static_cast<int>(std::string_view("0123456789abcdef").find(std::tolower(c, c_locale)))
            : -1;
    EXPECT_EQ(HexDigitValue(c), hex);
  }
}

TEST(CaseInsensitiveLess, OrdersIgnoringCaseThenByBytes) {
  const struct {
    const char* a;
    const char* b;
    bool less;
  } kCases[] = {
      {"a", "B", true},         {"B", "a", false},    {"A", "a", true},     {"a", "A", false},
      {"a", "a", false},        {"ab", "abc", true},  {"abc", "ab", false}, {"_", "a", true},
      {"_", "A", true},  // a to z, not A to Z, is what "_" is compared with
      {"z", "\xE9", true},      {"\xE9", "Z", false},  // bytes above 127 come after the letters
      {"a.txt", "a_txt", true}, {"", "a", true},      {"", "", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "\"" << c.a << "\" < \"" << c.b << "\"");
    EXPECT_EQ(CaseInsensitiveLess(c.a, c.b), c.less);
  }
}

TEST(ToLowerAscii, LowersAToZOnly) {
  EXPECT_EQ(ToLowerAscii("ReadMe.TXT"), "readme.txt");
  EXPECT_EQ(ToLowerAscii("@[`{AZ"), "@[`{az");
  EXPECT_EQ(ToLowerAscii("\xC3\x89t\xC3\xA9 \xC9"), "\xC3\x89t\xC3\xA9 \xC9");
  EXPECT_EQ(ToLowerAscii(std::string("A\0B", 3)), std::string("a\0b", 3));
}

TEST(EqualsIgnoringCase, FoldsAToZOnlyAndComparesEveryByte) {
  const struct {
    std::string_view a;
    std::string_view b;
    bool equal;
  } kCases[] = {
      {"ReadMe.TXT", "readme.txt", true},
      {"", "", true},
      {"abc", "abcd", false},
      {"abcd", "abc", false},
      {"@[", "`{", false},              // one bit apart, as A and a are, but no letters
      {"\xC9", "\xE9", false},          // E acute in Latin-1, upper and lower
      {"\xC3\x89", "\xC3\xA9", false},  // the same in UTF-8
      {"a\0B"sv, "A\0b"sv, true},       // a NUL is a byte like any other
      {"a\0b"sv, "a\0c"sv, false},
      {"a"sv, "a\0"sv, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "\"" << c.a << "\" = \"" << c.b << "\"");
    EXPECT_EQ(EqualsIgnoringCase(c.a, c.b), c.equal);
    EXPECT_EQ(EqualsIgnoringCase(c.b, c.a), c.equal);
  }
}

TEST(StartsWithIgnoringCase, MatchesAPrefixNoLongerThanTheText) {
  const struct {
    std::string_view text;
    std::string_view prefix;
    bool starts;
  } kCases[] = {
      {"ReadMe.txt", "README", true},
      {"ReadMe.txt", "readme.txt", true},
      {"Read", "ReadMe", false},
      {"abc", "", true},
      {"", "", true},
      {"", "a", false},
      {"\xC3\x89t\xC3\xA9", "\xC3\xA9", false},
      {"A\0B"sv, "a\0"sv, true},
      {"a"sv, "a\0"sv, false},  // the prefix goes on past the text's end
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "\"" << c.text << "\" starts with \"" << c.prefix << "\"");
    EXPECT_EQ(StartsWithIgnoringCase(c.text, c.prefix), c.starts);
  }
}

}  // namespace
}  // namespace kalendo
