// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/photo/exif_date.h"

#include <cstddef>
#include <cstdint>

#include "core/time/ascii.h"

namespace kalendo {
namespace {

// Reads texts left to right, each step consuming what it matched.
class Cursor {
 public:
  explicit Cursor(std::string_view text) noexcept : text_(text) {}

  // The value of exactly `width` digits; nothing (and nothing consumed) otherwise.
  std::optional<int> Digits(std::size_t width) noexcept {
    if (text_.size() < width) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < width; ++i) {
      if (!IsAsciiDigit(text_[i])) return std::nullopt;
      value = value * 10 + (text_[i] - '0');
    }
    text_.remove_prefix(width);
    return value;
  }

  // Whether the next byte is one of `bytes`, consuming it if so.
  bool Take(std::string_view bytes) noexcept {
    if (text_.empty() || bytes.find(text_.front()) == std::string_view::npos) return false;
    text_.remove_prefix(1);
    return true;
  }

  std::size_t SkipDigits() noexcept {
    std::size_t count = 0;
    while (count < text_.size() && IsAsciiDigit(text_[count])) ++count;
    text_.remove_prefix(count);
    return count;
  }

  // Whether nothing but NUL and space padding is left.
  bool AtPaddedEnd() const noexcept {
    return text_.find_first_not_of(std::string_view("\0 ", 2)) == std::string_view::npos;
  }

  std::string_view Rest() const noexcept { return text_; }

 private:
  std::string_view text_;
};

std::uint16_t Field(int value) noexcept { return static_cast<std::uint16_t>(value); }

// The date and the hours and minutes shared by both forms; the separators are the form's.
std::optional<DateTimeText> ParseUpToMinute(Cursor& cursor, std::string_view date_separators,
                                            std::string_view middle) noexcept {
  const auto year = cursor.Digits(4);
  if (!year || !cursor.Take(date_separators)) return std::nullopt;
  const auto month = cursor.Digits(2);
  if (!month || !cursor.Take(date_separators)) return std::nullopt;
  const auto day = cursor.Digits(2);
  if (!day || !cursor.Take(middle)) return std::nullopt;
  const auto hour = cursor.Digits(2);
  if (!hour || !cursor.Take(":")) return std::nullopt;
  const auto minute = cursor.Digits(2);
  if (!minute) return std::nullopt;
  if (!TryMakeDate(Field(*year), Field(*month), Field(*day))) return std::nullopt;
  DateTimeText parsed;
  parsed.date = {Field(*year), Field(*month), Field(*day)};
  parsed.time = {Field(*hour), Field(*minute), 0, 0};
  return parsed;
}

bool ValidTime(const TimeParts& time) noexcept {
  return TryMakeTime(time.hour, time.minute, time.second, time.millisecond).has_value();
}

}  // namespace

std::optional<DateTimeText> ParseExifDateTime(std::string_view text) noexcept {
  Cursor cursor(text);
  auto parsed = ParseUpToMinute(cursor, ":-", " T");
  if (!parsed || !cursor.Take(":")) return std::nullopt;
  const auto second = cursor.Digits(2);
  if (!second || !cursor.AtPaddedEnd()) return std::nullopt;
  parsed->time.second = Field(*second);
  if (!ValidTime(parsed->time)) return std::nullopt;
  return parsed;
}

std::optional<DateTimeText> ParseXmpDateTime(std::string_view text) noexcept {
  Cursor cursor(text);
  // The Exif form, which some writers put in XMP, is told by the separator after its year.
  const bool exif_form = text.size() > 4 && text[4] == ':';
  auto parsed = exif_form ? ParseUpToMinute(cursor, ":", " T") : ParseUpToMinute(cursor, "-", "T");
  if (!parsed) return std::nullopt;
  if (cursor.Take(":")) {
    const auto second = cursor.Digits(2);
    if (!second) return std::nullopt;
    parsed->time.second = Field(*second);
    if (cursor.Take(".")) {
      const std::string_view fraction = cursor.Rest();
      if (cursor.SkipDigits() == 0) return std::nullopt;
      parsed->time.millisecond = Field(*MillisecondOfSubSeconds(fraction));
    }
  }
  const std::string_view zone = cursor.Rest();
  if (!cursor.AtPaddedEnd()) {
    if (!MinutesEastOfOffset(zone, true)) return std::nullopt;
    parsed->zone = zone.substr(0, zone.find_first_of(std::string_view("\0 ", 2)));
  }
  if (!ValidTime(parsed->time)) return std::nullopt;
  return parsed;
}

std::optional<int> MillisecondOfSubSeconds(std::string_view text) noexcept {
  Cursor cursor(text.substr(text.find_first_not_of(' ') == std::string_view::npos
                                ? text.size()
                                : text.find_first_not_of(' ')));
  int millisecond = 0;
  for (int place = 0; place < 3; ++place) {
    const auto digit = cursor.Digits(1);
    if (!digit) {
      if (place == 0) return std::nullopt;
      for (; place < 3; ++place) millisecond *= 10;
      break;
    }
    millisecond = millisecond * 10 + *digit;
  }
  return millisecond;
}

std::optional<int> MinutesEastOfOffset(std::string_view text, bool allow_z) noexcept {
  Cursor cursor(text);
  if (allow_z && cursor.Take("Z")) {
    return cursor.AtPaddedEnd() ? std::optional<int>(0) : std::nullopt;
  }
  const bool west = cursor.Take("-");
  if (!west && !cursor.Take("+")) return std::nullopt;
  const auto hours = cursor.Digits(2);
  if (!hours || !cursor.Take(":")) return std::nullopt;
  const auto minutes = cursor.Digits(2);
  if (!minutes || !cursor.AtPaddedEnd() || *minutes > 59) return std::nullopt;
  const int total = *hours * 60 + *minutes;  // [0, 6059]
  if (total > 14 * 60) return std::nullopt;
  return west ? -total : total;
}

}  // namespace kalendo
