// SPDX-License-Identifier: GPL-3.0-or-later
// Letter case and digits of the ASCII range, the only ones the system knows.
//
// Names, patterns and texts are byte strings, often UTF-8 and sometimes not; case is ignored for
// a to z only, so every other byte, each byte of a multi-byte sequence included, compares and
// lowers as itself. Nothing here decodes, and nothing depends on the C library's locale.

#ifndef KALENDO_CORE_TIME_ASCII_H_
#define KALENDO_CORE_TIME_ASCII_H_

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace kalendo {

constexpr bool IsAsciiDigit(char c) noexcept { return c >= '0' && c <= '9'; }

constexpr bool IsAsciiLetter(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The punctuation of ASCII: neither a letter, a digit nor a blank in any character set, so that a
// delimiter of it reads back and a pattern writes it as itself.
constexpr bool IsAsciiPunctuation(char c) noexcept {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
         (c >= '{' && c <= '~');
}

constexpr char LowerAscii(char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char UpperAscii(char c) noexcept {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The value of a hexadecimal digit, 0 to 9 and a to f in either case; -1 for any other byte.
//   HexDigitValue('B')  // 11
constexpr int HexDigitValue(char c) noexcept {
  if (IsAsciiDigit(c)) return c - '0';
  const char lower = LowerAscii(c);
  return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

// Whether `c` is a hexadecimal digit as the programs write them: 0 to 9 and a to f.
constexpr bool IsLowerHexDigit(char c) noexcept {
  return HexDigitValue(c) >= 0 && LowerAscii(c) == c;
}

// `text` with A to Z turned into a to z; every other byte unchanged.
//   ToLowerAscii("ReadMe.TXT")  // "readme.txt"
inline std::string ToLowerAscii(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), LowerAscii);
  return lower;
}

// True when `a` and `b` are equal ignoring the case of a to z.
constexpr bool EqualsIgnoringCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// True when `text` begins with `prefix`, ignoring the case of a to z.
constexpr bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) noexcept {
  return text.size() >= prefix.size() && EqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// The order of the browsing lists and of the case-insensitive lookup: a to z compared ignoring
// case, a shorter name before a longer one it begins, ties broken by byte order, so names that
// differ only in case still have a fixed order.
//   CaseInsensitiveLess("B", "a")  // false
//   CaseInsensitiveLess("A", "a")  // true
constexpr bool CaseInsensitiveLess(std::string_view a, std::string_view b) noexcept;

// The byte that stands for `c` in that order: A to Z as a to z, every byte as unsigned.
constexpr unsigned char OrderByte(char c) noexcept {
  return static_cast<unsigned char>(LowerAscii(c));
}

// CaseInsensitiveLess for names known to agree, ignoring case, on their bytes before `depth`,
// so that a sort that has split names by those bytes compares only the rest.
constexpr bool CaseInsensitiveLessFrom(std::string_view a, std::string_view b,
                                       std::size_t depth) noexcept {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = depth; i < common; ++i) {
    if (OrderByte(a[i]) != OrderByte(b[i])) return OrderByte(a[i]) < OrderByte(b[i]);
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;  // byte order: char_traits<char> compares as unsigned char
}

constexpr bool CaseInsensitiveLess(std::string_view a, std::string_view b) noexcept {
  return CaseInsensitiveLessFrom(a, b, 0);
}

}  // namespace kalendo

#endif  // KALENDO_CORE_TIME_ASCII_H_
