// SPDX-License-Identifier: GPL-3.0-or-later
// What the text-form fuzz targets share: taking lines and an intl section out of the input, the
// measures of a text that their properties speak of, and the check that ends the run on a broken
// property.

#ifndef KALENDO_FUZZ_FUZZ_INPUT_H_
#define KALENDO_FUZZ_FUZZ_INPUT_H_

#include <cstddef>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/time/datetext.h"
#include "core/time/utf8.h"

namespace kalendo::fuzz {

// The keys that TakeSection reads, in the order of the input's lines.
inline constexpr const char* kIntlKeys[] = {"sDate", "sShortDate", "sLongDate", "sTime",
                                            "s1159", "s2359",      "iTLZero",   "iTime"};

// The first line of `input`, which is removed from it.
inline std::string_view TakeLine(std::string_view& input) {
  const std::size_t end = input.find('\n');
  const std::string_view line = input.substr(0, end);
  input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
  return line;
}

// An intl section from the next lines, one value a key of kIntlKeys; a missing line or a line
// "~" leaves its key out.
inline IntlSection TakeSection(std::string_view& input) {
  IntlSection intl;
  for (const char* key : kIntlKeys) {
    if (input.empty()) break;
    const std::string_view value = TakeLine(input);
    if (value != "~") intl[key] = std::string(value);
  }
  return intl;
}

// The number of code points in `text`, as the system counts them: a byte that starts no
// well-formed sequence is one of its own.
inline std::size_t CodePointCount(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); pos += Utf8SequenceLength(text, pos)) ++count;
  return count;
}

// Whether `text` is well-formed UTF-8: no byte of 0x80 and above stands alone.
inline bool IsWellFormed(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t length = Utf8SequenceLength(text, pos);
    if (length == 1 && static_cast<unsigned char>(text[pos]) >= 0x80) return false;
    pos += length;
  }
  return true;
}

inline void Check(bool property) {
  if (!property) std::abort();
}

}  // namespace kalendo::fuzz

#endif  // KALENDO_FUZZ_FUZZ_INPUT_H_
