// What the text-form fuzz targets share: taking lines and an intl section out of the input, and
// the check that ends the run on a broken property.

#ifndef KALENDO_FUZZ_FUZZ_INPUT_H_
#define KALENDO_FUZZ_FUZZ_INPUT_H_

#include <cstddef>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/time/datetext.h"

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

inline void Check(bool property) {
  if (!property) std::abort();
}

}  // namespace kalendo::fuzz

#endif  // KALENDO_FUZZ_FUZZ_INPUT_H_
