/*
 * Checks that the UTF-8 helpers measure, cut and validate text by code point, and that malformed
 * bytes count as one each.
 */
#include "core/time/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace kalendo {
namespace {

TEST(Utf8, MeasuresAndCutsByCodePoint) {
  const struct {
    std::string text;
    std::size_t length;
    bool valid;
  } kCases[] = {
      {"", 0, true},
      {"abc", 3, true},
      {"Gr\xC3\xBC\xC3\x9F"
       "e",
       5, true},                       // Grüße
      {"\xE5\xB9\xB4", 1, true},       // 年
      {"\xF0\x9F\x98\x80", 1, true},   // U+1F600
      {"\xC3", 1, false},              // truncated sequence
      {"\xC0\xAF", 2, false},          // overlong "/"
      {"\xED\xA0\x80", 3, false},      // a surrogate
      {"\xF4\x90\x80\x80", 4, false},  // above U+10FFFF
      {"a\xFF"
       "b",
       3, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Utf8Length(c.text), c.length);
    EXPECT_EQ(IsValidUtf8(c.text), c.valid);
    // A cut at the full length must return the text unchanged, malformed bytes included, so both
    // functions have to count alike.
    EXPECT_EQ(Utf8Prefix(c.text, c.length), c.text);
  }
  // Three code points here are four bytes; a cut after three bytes would split the ü.
  EXPECT_EQ(Utf8Prefix("Gr\xC3\xBC\xC3\x9F"
                       "e",
                       3),
            "Gr\xC3\xBC");
  EXPECT_EQ(Utf8Prefix("\xE5\xB9\xB4\xE5\xB9\xB4", 1), "\xE5\xB9\xB4");
}

}  // namespace
}  // namespace kalendo
