// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/time/utf8.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace kalendo {
namespace {

TEST(Utf8, MeasuresAndCutsByCodePoint) {
  // Each text with the byte lengths of its code points, in order; a byte that starts no
  // well-formed sequence is a code point of one byte.
  const struct {
    std::string text;
    std::vector<std::size_t> sequences;
  } kCases[] = {
      {"", {}},
      {"abc", {1, 1, 1}},
      {"Gr\xC3\xBC\xC3\x9F"
       "e",
       {1, 1, 2, 2, 1}},                   // Grüße
      {"\xE5\xB9\xB4", {3}},               // 年
      {"\xF0\x9F\x98\x80", {4}},           // U+1F600
      {"\xC3", {1}},                       // truncated sequence
      {"\xC0\xAF", {1, 1}},                // overlong "/"
      {"\xED\xA0\x80", {1, 1, 1}},         // a surrogate
      {"\xF4\x90\x80\x80", {1, 1, 1, 1}},  // above U+10FFFF
      {"\xE5\xB9"
       "a",
       {1, 1, 1}},  // cut short before an ASCII byte
      {"a\xFF"
       "b",
       {1, 1, 1}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    std::vector<std::size_t> sequences;
    for (std::size_t pos = 0; pos < c.text.size() && sequences.size() <= c.text.size();) {
      sequences.push_back(Utf8SequenceLength(c.text, pos));
      pos += sequences.back();
    }
    EXPECT_EQ(sequences, c.sequences);
    EXPECT_EQ(Utf8SequenceLength(c.text, c.text.size()), 0u);
    EXPECT_EQ(Utf8Prefix(c.text, c.sequences.size()), c.text);
  }
  EXPECT_EQ(Utf8Prefix("Gr\xC3\xBC\xC3\x9F"
                       "e",
                       3),
            "Gr\xC3\xBC");
  EXPECT_EQ(Utf8Prefix("\xE5\xB9\xB4\xE5\xB9\xB4", 1), "\xE5\xB9\xB4");
}

}  // namespace
}  // namespace kalendo
