// SPDX-License-Identifier: GPL-3.0-or-later
// UTF-8 text measured in code points.
//
// Every text of the system is UTF-8, and its limits (a message of 255 characters, a one-character
// delimiter) count code points. A byte that does not start a well-formed sequence counts as one
// code point of its own, so any byte string can be measured and cut without losing a byte.
// Nothing here decodes to UTF-32 or changes case beyond a to z.

#ifndef KALENDO_CORE_TIME_UTF8_H_
#define KALENDO_CORE_TIME_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace kalendo {

// Byte length of the code point that starts at `pos`: 1 for a byte that starts no well-formed
// sequence (a stray byte, a sequence cut short, an overlong form, a surrogate, anything above
// U+10FFFF), 0 at the end of the text.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t pos) noexcept;

// The first `max_code_points` code points of `text` (all of it when shorter).
//   Utf8Prefix("Grüße", 3)  // "Grü"
std::string_view Utf8Prefix(std::string_view text, std::size_t max_code_points) noexcept;

// Appends the UTF-8 form of `code_point` (at most U+10FFFF) to `out`.
void AppendUtf8(std::string& out, char32_t code_point);

}  // namespace kalendo

#endif  // KALENDO_CORE_TIME_UTF8_H_
