// SPDX-License-Identifier: GPL-3.0-or-later
// Reads the input as an integer text. Aborts when anything but EConvertError escapes, when the
// error text is not the fixed text around the whole input, when the result differs from what the
// C++ library reads for a plain decimal or "$" hexadecimal text, or when the first four bytes,
// taken as an integer and written, do not read back unchanged.

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "core/time/datetext.h"
#include "core/time/exceptions.h"
#include "core/time/utf8.h"
#include "fuzz/fuzz_input.h"

namespace {

using kalendo::EConvertError;
using kalendo::Exception;
using kalendo::IntegerToText;
using kalendo::TextToInteger;
using kalendo::Utf8Prefix;
using kalendo::fuzz::Check;

// What the text names by an independent reading: blanks, a sign, then decimal digits in range or
// "$" and at most eight significant hexadecimal digits, and nothing else.
std::optional<std::int32_t> Reference(std::string_view text) {
  text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
  const bool hex = !text.empty() && text[0] == '$';
  if (hex) text.remove_prefix(1);
  if (text.empty() || text[0] == '+' || text[0] == '-') return std::nullopt;
  text.remove_prefix(std::min(text.find_first_not_of('0'), text.size() - 1));
  std::uint64_t magnitude = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), magnitude, hex ? 16 : 10);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (hex) {
    if (text.size() > 8) return std::nullopt;
    const auto bits = static_cast<std::uint32_t>(magnitude);
    return static_cast<std::int32_t>(negative ? 0u - bits : bits);
  }
  if (magnitude > (negative ? 2147483648u : 2147483647u)) return std::nullopt;
  const auto value = static_cast<std::int64_t>(magnitude);
  return static_cast<std::int32_t>(negative ? -value : value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<std::int32_t> expected = Reference(text);
  try {
    const std::int32_t value = TextToInteger(text);
    Check(expected && *expected == value);
    Check(TextToInteger(IntegerToText(value)) == value);
  } catch (const EConvertError& error) {
    Check(!expected);
    const std::string message = "'" + std::string(text) + "' is not a valid integer value";
    Check(error.Message() == Utf8Prefix(message, Exception::kMaxMessageLength));
  } catch (...) {
    std::abort();
  }
  if (size >= 4) {
    std::int32_t value;
    std::memcpy(&value, data, sizeof value);
    Check(TextToInteger(IntegerToText(value)) == value);
  }
  return 0;
}
