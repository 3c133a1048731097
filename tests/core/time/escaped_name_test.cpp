// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/time/escaped_name.h"

#include <gtest/gtest.h>

#include <string>

namespace kalendo {
namespace {

// Feeds byte strings to EscapedName and compares each result with the text expected for it.
// Control bytes, the backslash, bytes that form no valid UTF-8 and code points such as U+0085 or
// U+202E come back as visible escapes, while other UTF-8 passes unchanged. A rejected multi-byte
// character gives one group per byte, so the three bytes of U+202E become three \x groups.
TEST(EscapedName, EscapesEveryByteThatActsOnATerminalAndNoOther) {
  const struct {
    // A hex escape in a literal takes in every hex digit that follows it, so text right behind one
    // must not start with a digit or a letter from a to f.
    std::string name;
    std::string escaped;
  } kCases[] = {
      {"plain name.txt", "plain name.txt"},
      {"tab\tnew\nline\\", "tab\\tnew\\nline\\\\"},
      {"ctl\x01\x1b[31m", "ctl\\x01\\x1b[31m"},
      {"del\x7f", "del\\x7f"},
      {"caf\xe9", "caf\\xe9"},                                   // no UTF-8
      {"caf\xc3\xa9 \xe6\x97\xa5", "caf\xc3\xa9 \xe6\x97\xa5"},  // UTF-8 of any script stays
      {"c1\xc2\x85\xc2\x9f", "c1\\xc2\\x85\\xc2\\x9f"},          // U+0085, U+009F
      {"nbsp\xc2\xa0", "nbsp\xc2\xa0"},                          // U+00A0 is no control
      {"ls\xe2\x80\xa8ps\xe2\x80\xa9", "ls\\xe2\\x80\\xa8ps\\xe2\\x80\\xa9"},
      {"rlo\xe2\x80\xae", "rlo\\xe2\\x80\\xae"},                             // U+202E
      {"lre\xe2\x80\xaa", "lre\\xe2\\x80\\xaa"},                             // U+202A
      {"pdi\xe2\x81\xa9", "pdi\\xe2\\x81\\xa9"},                             // U+2069
      {"lri\xe2\x81\xa6", "lri\\xe2\\x81\\xa6"},                             // U+2066
      {"zwj\xe2\x80\x8d en\xe2\x80\x93", "zwj\xe2\x80\x8d en\xe2\x80\x93"},  // U+200D, U+2013
      {"cut\xe2\x80", "cut\\xe2\\x80"},                                      // a sequence cut short
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EscapedName(c.name), c.escaped);
  }
}

}  // namespace
}  // namespace kalendo
