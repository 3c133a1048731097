// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/history/internal/record_text.h"

#include <algorithm>

#include "core/time/ascii.h"
#include "core/time/decimal.h"
#include "core/time/utf8.h"

namespace kalendo::record {

static_assert(sizeof(time_t) == 8, "times are written and read as 64-bit seconds");

bool IsId(std::string_view text) noexcept {
  constexpr std::size_t kIdLength = 16;
  return text.size() == kIdLength &&
         std::all_of(text.begin(), text.end(), [](char c) { return IsLowerHexDigit(c); });
}

void AppendTime(std::string& out, const timespec& time, bool short_form) {
  std::uint64_t whole;
  long fraction = time.tv_nsec;  // [0, 1e9)
  if (time.tv_sec >= 0) {
    whole = static_cast<std::uint64_t>(time.tv_sec);
  } else {
    out += '-';
    // -(tv_sec + 1) is in [0, 2^63 - 1]; the nanoseconds count towards zero from tv_sec + 1.
    whole = static_cast<std::uint64_t>(-(time.tv_sec + 1));
    if (fraction == 0) {
      ++whole;
    } else {
      fraction = kNanosecondsPerSecond - fraction;
    }
  }
  out += std::to_string(whole);
  if (short_form && fraction == 0) return;
  const std::string digits = std::to_string(fraction);
  out += '.';
  out.append(9 - digits.size(), '0');
  out += digits;
}

std::optional<timespec> ParseTime(std::string_view text, bool short_form) noexcept {
  const bool negative = text.starts_with('-');
  if (negative) text.remove_prefix(1);
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos ? !short_form : text.size() - dot - 1 != 9) {
    return std::nullopt;
  }
  const std::optional<std::uint64_t> whole = WholeDecimal<std::uint64_t>(text.substr(0, dot));
  const std::optional<std::uint64_t> fraction =
      dot == std::string_view::npos ? std::optional<std::uint64_t>(0)
                                    : WholeDecimal<std::uint64_t>(text.substr(dot + 1));
  if (!whole || !fraction) return std::nullopt;
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;  // |INT64_MIN|
  timespec time{};
  if (!negative) {
    if (*whole >= kLimit) return std::nullopt;
    time.tv_sec = static_cast<time_t>(*whole);
    time.tv_nsec = static_cast<long>(*fraction);
  } else if (*fraction == 0) {
    if (*whole > kLimit) return std::nullopt;
    time.tv_sec = static_cast<time_t>(0 - *whole);  // [INT64_MIN, 0], by two's complement
  } else {
    if (*whole >= kLimit) return std::nullopt;
    time.tv_sec = static_cast<time_t>(0 - (*whole + 1));  // [INT64_MIN, -1]
    time.tv_nsec = kNanosecondsPerSecond - static_cast<long>(*fraction);
  }
  return time;
}

std::optional<timespec> Difference(const timespec& a, const timespec& b) noexcept {
  timespec d{};
  if (__builtin_sub_overflow(a.tv_sec, b.tv_sec, &d.tv_sec)) return std::nullopt;
  d.tv_nsec = a.tv_nsec - b.tv_nsec;  // (-1e9, 1e9)
  if (d.tv_nsec < 0) {
    if (__builtin_sub_overflow(d.tv_sec, 1, &d.tv_sec)) return std::nullopt;
    d.tv_nsec += kNanosecondsPerSecond;
  }
  return d;
}

std::optional<timespec> Sum(const timespec& a, const timespec& b) noexcept {
  timespec s{};
  if (__builtin_add_overflow(a.tv_sec, b.tv_sec, &s.tv_sec)) return std::nullopt;
  s.tv_nsec = a.tv_nsec + b.tv_nsec;  // [0, 2e9)
  if (s.tv_nsec >= kNanosecondsPerSecond) {
    if (__builtin_add_overflow(s.tv_sec, 1, &s.tv_sec)) return std::nullopt;
    s.tv_nsec -= kNanosecondsPerSecond;
  }
  return s;
}

void AppendEscaped(std::string& out, std::string_view bytes) {
  constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < bytes.size();) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    const std::size_t length = Utf8SequenceLength(bytes, i);
    if (byte == '\\') {
      out += "\\\\";
    } else if (byte < 0x20 || byte == 0x7f || (byte >= 0x80 && length == 1)) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    } else {
      out.append(bytes.substr(i, length));
    }
    i += length;
  }
}

namespace {

// The byte that the escape at `field[i]` (a backslash) stands for, and the bytes it takes;
// nothing for an escape that is none of ours.
std::optional<std::pair<char, std::size_t>> Escape(std::string_view field, std::size_t i) {
  if (i + 1 < field.size() && field[i + 1] == '\\') return std::pair{'\\', std::size_t{2}};
  if (i + 3 >= field.size() || field[i + 1] != 'x') return std::nullopt;
  const int high = HexDigitValue(field[i + 2]);
  const int low = HexDigitValue(field[i + 3]);
  if (high < 0 || low < 0 || high + low == 0) return std::nullopt;       // nor a NUL
  return std::pair{static_cast<char>(high * 16 + low), std::size_t{4}};  // [1, 255]
}

}  // namespace

bool ParseEscaped(std::string_view field, std::string& bytes) {
  bytes.clear();
  for (std::size_t i = 0; i < field.size();) {
    const std::size_t plain = field.find('\\', i);
    const std::string_view run = field.substr(i, plain - i);
    if (std::any_of(run.begin(), run.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; })) {
      return false;
    }
    bytes += run;
    if (plain == std::string_view::npos) return true;
    const std::optional<std::pair<char, std::size_t>> escape = Escape(field, plain);
    if (!escape) return false;
    bytes += escape->first;
    i = plain + escape->second;
  }
  return true;
}

std::size_t Split(std::string_view line, std::span<std::string_view> fields) noexcept {
  std::size_t count = 0;
  while (count + 1 < fields.size()) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) break;
    fields[count++] = line.substr(0, tab);
    line.remove_prefix(tab + 1);
  }
  fields[count++] = line;
  return count;
}

std::optional<std::uint64_t> Number(std::string_view text) noexcept {
  return WholeDecimal<std::uint64_t>(text);
}

std::optional<std::string_view> Labelled(std::string_view field, std::string_view name) noexcept {
  if (field.size() <= name.size() || !field.starts_with(name) || field[name.size()] != '=') {
    return std::nullopt;
  }
  return field.substr(name.size() + 1);
}

std::optional<std::uint64_t> LabelledNumber(std::string_view field,
                                            std::string_view name) noexcept {
  const auto value = Labelled(field, name);
  return value ? Number(*value) : std::nullopt;
}

std::optional<timespec> LabelledTime(std::string_view field, std::string_view name,
                                     bool short_form) noexcept {
  const auto value = Labelled(field, name);
  return value ? ParseTime(*value, short_form) : std::nullopt;
}

bool ValidName(std::string_view name) noexcept {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

bool ValidDirectoryPath(std::string_view path) noexcept {
  return path.starts_with('/') && path.find('\0') == std::string_view::npos;
}

}  // namespace kalendo::record
