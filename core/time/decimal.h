// SPDX-License-Identifier: GPL-3.0-or-later
// A decimal number that is the whole of a text, as the mount table and the journal write them.
//
// No sign but a leading "-" for a signed type, no blanks, no "+", no base prefix: what
// std::from_chars reads in base 10, and nothing else.

#ifndef KALENDO_CORE_TIME_DECIMAL_H_
#define KALENDO_CORE_TIME_DECIMAL_H_

#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

namespace kalendo {

// The value that `text` spells whole; nothing for an empty text, a stray character or a value
// out of the type's range.
//   WholeDecimal<int>("-420")  // -420
//   WholeDecimal<unsigned>("8:1")  // nothing
template <typename Integer>
std::optional<Integer> WholeDecimal(std::string_view text) noexcept {
  Integer value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace kalendo

#endif  // KALENDO_CORE_TIME_DECIMAL_H_
