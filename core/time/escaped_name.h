// SPDX-License-Identifier: GPL-3.0-or-later
// A text of the user's written where a terminal shows it: a file's name, a value of the
// environment (TZ, LANG), a reason that quotes what was typed.
//
// It is written so that no byte of it acts on a terminal or breaks a line of output, and so that
// it reads back exactly: a tab as \t, a newline as \n, a backslash as \\, and as \xhh each byte
// of a control character, DEL, a C1 control (U+0080 to U+009F), a line or paragraph separator
// (U+2028, U+2029), a bidirectional embedding, override or isolate (U+202A to U+202E, U+2066 to
// U+2069) and every byte that starts no well-formed UTF-8 sequence. Everything else, valid UTF-8
// of any script, is written as it is. Both programs write every such text to a terminal through
// this one rule.

#ifndef KALENDO_CORE_TIME_ESCAPED_NAME_H_
#define KALENDO_CORE_TIME_ESCAPED_NAME_H_

#include <string>
#include <string_view>

namespace kalendo {

// `name` escaped as above.
//   EscapedName("a\tb\\c\x1b[31m")  // "a\\tb\\\\c\\x1b[31m"
std::string EscapedName(std::string_view name);

}  // namespace kalendo

#endif  // KALENDO_CORE_TIME_ESCAPED_NAME_H_
