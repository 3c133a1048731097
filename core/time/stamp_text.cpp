// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/time/stamp_text.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "core/time/ascii.h"
#include "core/time/exceptions.h"

namespace kalendo {
namespace {

// A date and time as written, not yet checked.
struct Written {
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  long nanosecond = 0;
};

// Why a text did not read.
enum class Refusal { kNone, kNotDateAndTime, kShortYear };

// Reads a text from its first character with a position that only moves forward.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  bool AtEnd() const { return pos_ == text_.size(); }
  std::string_view Rest() const { return text_.substr(pos_); }

  void SkipBlanks() {
    while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
  }

  bool Take(char c) {
    if (pos_ == text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  bool Take(std::string_view s) {
    if (s.empty() || !Rest().starts_with(s)) return false;
    pos_ += s.size();
    return true;
  }

  // The decimal digits here, as many as there are, and how many they were; nothing when there
  // are none or more than nine.
  std::optional<unsigned> Digits(int& count) {
    const std::size_t start = pos_;
    unsigned value = 0;
    while (pos_ < text_.size() && IsAsciiDigit(text_[pos_]) && pos_ - start < 9) {
      value = value * 10 + static_cast<unsigned>(text_[pos_] - '0');  // [0, 999999999]
      ++pos_;
    }
    count = static_cast<int>(pos_ - start);
    if (count == 0 || (pos_ < text_.size() && IsAsciiDigit(text_[pos_]))) return std::nullopt;
    return value;
  }

  // Steps over one or more digits; false when there are none.
  bool SkipDigits() {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && IsAsciiDigit(text_[pos_])) ++pos_;
    return pos_ > start;
  }

  // Exactly `count` digits.
  std::optional<unsigned> Exactly(int count) {
    int taken = 0;
    const auto value = Digits(taken);
    if (!value || taken != count) return std::nullopt;
    return value;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The order of the date's groups: 'd', 'm' and 'y' as the short date pattern first writes them,
// those it leaves out in the order month, day, year.
std::string GroupOrder(std::string_view pattern) {
  std::string order;
  for (const char c : pattern) {
    const char letter = LowerAscii(c);
    if ((letter == 'd' || letter == 'm' || letter == 'y') &&
        order.find(letter) == std::string::npos) {
      order += letter;
    }
  }
  for (const char letter : {'m', 'd', 'y'}) {
    if (order.find(letter) == std::string::npos) order += letter;
  }
  return order;
}

// One or two digits.
std::optional<unsigned> OneOrTwoDigits(Cursor& in) {
  int count = 0;
  const auto value = in.Digits(count);
  if (!value || count > 2) return std::nullopt;
  return value;
}

// One group of a regional date, `group` 'd', 'm' or 'y': a day or a month of one or two digits,
// a year of four, or of one or two, which sets `short_year`; false for anything else.
bool ReadGroup(Cursor& in, char group, Written& out, bool& short_year) {
  if (group != 'y') {
    const auto value = OneOrTwoDigits(in);
    if (!value) return false;
    (group == 'm' ? out.month : out.day) = *value;
    return true;
  }
  int count = 0;
  const auto year = in.Digits(count);
  if (!year || (count > 2 && count != 4)) return false;
  if (count <= 2) short_year = true;
  out.year = *year;
  return true;
}

// A regional date: its groups in the order of the short date pattern, joined by the date
// delimiter with blanks beside it or not; false where the text starts with no such date.
bool ReadRegionalDate(Cursor& in, const RegionalFormats& formats, Written& out, bool& short_year) {
  const std::string order = GroupOrder(formats.ShortDatePattern);
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i > 0) {
      in.SkipBlanks();
      if (!in.Take(formats.DateDelimiter)) return false;
      in.SkipBlanks();
    }
    if (!ReadGroup(in, order[i], out, short_year)) return false;
  }
  return true;
}

// The hour of the day into `hour`, which the marker `rest` follows: only the locale's own
// markers, whole, as an abbreviation or a typo must not move the hour, and only after an hour
// from 1 to 12; false otherwise.
bool TakeMarker(std::string_view rest, const RegionalFormats& formats, unsigned& hour) {
  const std::string_view am = Trimmed(formats.AmText);
  const std::string_view pm = Trimmed(formats.PmText);
  const bool morning = !am.empty() && EqualsIgnoringCase(rest, am);
  const bool afternoon = !morning && !pm.empty() && EqualsIgnoringCase(rest, pm);
  if (!morning && !afternoon) return false;
  if (hour < 1 || hour > 12) return false;
  hour = hour % 12 + (afternoon ? 12 : 0);  // [0, 23]
  return true;
}

// A regional time, the rest of the text: the hour and the minute, and the second where it
// follows, of one or two digits joined by the time delimiter, then a marker where the text goes
// on; false where the rest is no such time.
bool ReadRegionalTime(Cursor& in, const RegionalFormats& formats, Written& out) {
  const auto hour = OneOrTwoDigits(in);
  if (!hour || !in.Take(formats.TimeDelimiter)) return false;
  const auto minute = OneOrTwoDigits(in);
  if (!minute) return false;
  out.hour = *hour;
  out.minute = *minute;
  if (in.Take(formats.TimeDelimiter)) {
    const auto second = OneOrTwoDigits(in);
    if (!second) return false;
    out.second = *second;
  }
  in.SkipBlanks();
  return in.AtEnd() || TakeMarker(in.Rest(), formats, out.hour);
}

// A regional text; kNone with the fields written when it reads.
Refusal ReadRegional(std::string_view text, const RegionalFormats& formats, Written& out) {
  Cursor in(text);
  bool short_year = false;
  if (!ReadRegionalDate(in, formats, out, short_year)) return Refusal::kNotDateAndTime;
  in.SkipBlanks();
  if (!in.AtEnd() && !ReadRegionalTime(in, formats, out)) return Refusal::kNotDateAndTime;
  return short_year ? Refusal::kShortYear : Refusal::kNone;
}

// A fraction of a second: digits, of which those past the nanosecond are cut off.
long NanosecondOf(std::string_view digits) {
  long nanosecond = 0;
  for (std::size_t i = 0; i < 9; ++i) {
    nanosecond = nanosecond * 10 + (i < digits.size() ? digits[i] - '0' : 0);  // [0, 999999999]
  }
  return nanosecond;
}

// A fraction of a second after the seconds, where there is one: a full stop or comma and digits.
bool ReadFraction(Cursor& in, long& nanosecond) {
  if (!in.Take('.') && !in.Take(',')) return true;
  const std::string_view rest = in.Rest();
  if (!in.SkipDigits()) return false;
  nanosecond = NanosecondOf(rest.substr(0, rest.size() - in.Rest().size()));
  return true;
}

// An ISO 8601 date, YYYY-MM-DD.
bool ReadIsoDate(Cursor& in, Written& out) {
  const auto year = in.Exactly(4);
  if (!year || !in.Take('-')) return false;
  const auto month = in.Exactly(2);
  if (!month || !in.Take('-')) return false;
  const auto day = in.Exactly(2);
  if (!day) return false;
  out.year = *year, out.month = *month, out.day = *day;
  return true;
}

// An ISO 8601 time, hh:mm, or hh:mm:ss with a fraction where it has one.
bool ReadIsoTime(Cursor& in, Written& out) {
  const auto hour = in.Exactly(2);
  if (!hour || !in.Take(':')) return false;
  const auto minute = in.Exactly(2);
  if (!minute) return false;
  out.hour = *hour, out.minute = *minute;
  if (in.Take(':')) {
    const auto second = in.Exactly(2);
    if (!second || !ReadFraction(in, out.nanosecond)) return false;
    out.second = *second;
  }
  return true;
}

// An ISO 8601 offset, Z or ±hh:mm, into `offset` in seconds east of UTC, where the text names
// one; false for one that is no such offset.
bool ReadIsoOffset(Cursor& in, std::optional<int>& offset) {
  if (in.Take('Z') || in.Take('z')) {
    offset = 0;
    return true;
  }
  const bool east = in.Take('+');
  if (!east && !in.Take('-')) return true;
  const auto hours = in.Exactly(2);
  if (!hours || !in.Take(':')) return false;
  const auto minutes = in.Exactly(2);
  if (!minutes || *hours > 23 || *minutes > 59) return false;
  offset = (east ? 1 : -1) * static_cast<int>(*hours * 3600 + *minutes * 60);
  return true;
}

// An ISO 8601 text; the fields written, and the offset east of UTC in seconds when it names one.
bool ReadIso(std::string_view text, Written& out, std::optional<int>& offset) {
  Cursor in(text);
  if (!ReadIsoDate(in, out)) return false;
  if (in.AtEnd()) return true;
  if (!in.Take('T') && !in.Take('t') && !in.Take(' ')) return false;
  return ReadIsoTime(in, out) && ReadIsoOffset(in, offset) && in.AtEnd();
}

// @SECONDS[.FRACTION], the instant to the nanosecond, digits past it cut off towards the past.
std::optional<timespec> ReadEpochSeconds(std::string_view text) {
  Cursor in(text);
  if (!in.Take('@')) return std::nullopt;
  const bool negative = in.Take('-');
  if (!negative) in.Take('+');
  std::string_view rest = in.Rest();
  std::int64_t whole = 0;
  std::size_t pos = 0;
  for (; pos < rest.size() && IsAsciiDigit(rest[pos]); ++pos) {
    if (whole > (std::numeric_limits<std::int64_t>::max() - 9) / 10) return std::nullopt;
    whole = whole * 10 + (rest[pos] - '0');
  }
  if (pos == 0) return std::nullopt;
  long nanosecond = 0;
  bool below_nanosecond = false;  // digits past the ninth that are not all zero
  if (pos < rest.size() && (rest[pos] == '.' || rest[pos] == ',')) {
    const std::size_t first = ++pos;
    for (; pos < rest.size() && IsAsciiDigit(rest[pos]); ++pos) {
      below_nanosecond |= pos - first >= 9 && rest[pos] != '0';
    }
    if (pos == first) return std::nullopt;
    nanosecond = NanosecondOf(rest.substr(first, pos - first));
  }
  if (pos != rest.size()) return std::nullopt;
  if (!negative) return timespec{static_cast<time_t>(whole), nanosecond};
  // Towards the past: -1.5 is 0.5 after -2.
  if (nanosecond == 0 && !below_nanosecond) return timespec{static_cast<time_t>(-whole), 0};
  if (below_nanosecond) ++nanosecond;  // [1, 1000000000]
  if (nanosecond == 1'000'000'000) return timespec{static_cast<time_t>(-whole - 1), 0};
  return timespec{static_cast<time_t>(-whole - 1), 1'000'000'000 - nanosecond};
}

[[noreturn]] void Refuse(std::string_view text, std::string_view why) {
  throw EConvertError("'" + std::string(text) + "' " + std::string(why));
}

// The checked fields of a wall-clock text.
DosFields FieldsOf(std::string_view text, const Written& written) {
  const DosFields fields{
      static_cast<std::uint16_t>(written.year),   static_cast<std::uint16_t>(written.month),
      static_cast<std::uint16_t>(written.day),    static_cast<std::uint16_t>(written.hour),
      static_cast<std::uint16_t>(written.minute), static_cast<std::uint16_t>(written.second)};
  if (written.year > 9999 || !fields.IsValid()) Refuse(text, "is not a valid date and time");
  if (written.year < kFirstDosYear || written.year > kLastDosYear) {
    Refuse(text, "has no DOSTIME: it lies outside the years 1980 to 2107");
  }
  return DosFields::Unpack(fields.Pack());
}

// The wall time of fields, where they name a valid one.
std::optional<WallTime> WallTimeOf(const Written& written) {
  if (written.year > 9999 || written.month > 12 || written.day > 31 || written.hour > 23 ||
      written.minute > 59 || written.second > 59) {
    return std::nullopt;
  }
  const WallTime time{
      {static_cast<std::uint16_t>(written.year), static_cast<std::uint16_t>(written.month),
       static_cast<std::uint16_t>(written.day)},
      static_cast<int>(written.hour),
      static_cast<int>(written.minute),
      static_cast<int>(written.second),
      written.nanosecond};
  if (!time.IsValid()) return std::nullopt;
  return time;
}

}  // namespace

NamedTime ReadStampText(std::string_view text, const RegionalFormats& formats) {
  const std::string_view body = Trimmed(text);
  if (const auto instant = ReadEpochSeconds(body)) return *instant;
  // The regional form first: where the locale writes its dates as ISO 8601 does, a text that get
  // prints must read back as the stamp it printed.
  Written written;
  const Refusal regional = ReadRegional(body, formats, written);
  const bool stamp_year = written.year >= kFirstDosYear && written.year <= kLastDosYear;
  if (regional == Refusal::kNone && stamp_year) return FieldsOf(text, written);
  const Written regional_fields = written;
  written = {};
  std::optional<int> offset;
  if (ReadIso(body, written, offset)) {
    const std::optional<WallTime> time = WallTimeOf(written);
    if (!time) Refuse(text, "is not a valid date and time");
    if (!offset) return *time;
    return timespec{static_cast<time_t>(SecondsSinceEpoch(*time) - *offset), time->nanosecond};
  }
  if (regional == Refusal::kNone) FieldsOf(text, regional_fields);
  if (regional == Refusal::kShortYear) {
    // Named only for a date and time that would read with the year in full: 2000 stands in
    // for a year whose century is unknown, a leap year like any it could be.
    written = regional_fields;
    written.year = 2000;
    if (WallTimeOf(written)) {
      Refuse(text, "is not a valid date and time: write the year with four digits");
    }
  }
  Refuse(text, "is not a valid date and time");
}

}  // namespace kalendo
