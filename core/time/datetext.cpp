// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/time/datetext.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>

#include "core/time/ascii.h"
#include "core/time/exceptions.h"
#include "core/time/utf8.h"

namespace kalendo {
namespace {

constexpr std::size_t kMaxTextLength = 255;  // code points
constexpr std::size_t kMaxShortDatePattern = 15;
constexpr std::size_t kMaxLongDatePattern = 31;
constexpr std::size_t kMaxMarker = 7;

constexpr std::array<std::string_view, 12> kMonthAbbreviations = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<std::string_view, 12> kMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<std::string_view, 7> kWeekdayAbbreviations = {"Sun", "Mon", "Tue", "Wed",
                                                                   "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> kWeekdayNames = {
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

constexpr std::size_t kOutputCapacity = kMaxTextLength * 4;  // a code point has 1 to 4 bytes

// Where a pattern writes: kOutputCapacity bytes and how many of them are used. Writing stops once
// it is full: by then it holds at least 255 code points, all that is kept, so the cut waits until
// the end.
class Sink {
 public:
  bool Full() const { return size_ >= kOutputCapacity; }
  std::size_t Size() const { return size_; }

  void AppendAscii(char c) {
    if (size_ < kOutputCapacity) data_[size_++] = static_cast<char8_t>(c);
  }

  void Append(std::string_view text) {
    const std::size_t length = std::min(text.size(), kOutputCapacity - size_);
    if (length <= 8) {
      for (std::size_t i = 0; i < length; ++i) data_[size_ + i] = static_cast<char8_t>(text[i]);
    } else {
      std::memcpy(data_ + size_, text.data(), length);
    }
    size_ += length;
  }

  // Writes again the bytes from `begin` to `end` that are already written; they end before the
  // copy starts, so the two never overlap.
  void AppendWritten(std::size_t begin, std::size_t end) {
    Append(Written().substr(begin, end - begin));
  }

  // `value` in decimal, with leading zeros up to `min_digits`.
  void AppendNumber(unsigned value, int min_digits) {
    if (value < 100 && min_digits <= 2 && size_ + 2 <= kOutputCapacity) {
      // Both digits are stored and the tens kept or overwritten, without a branch to mispredict.
      const std::size_t tens = value >= 10 || min_digits == 2;
      data_[size_] = static_cast<char8_t>(u8'0' + value / 10);
      data_[size_ + tens] = static_cast<char8_t>(u8'0' + value % 10);
      size_ += 1 + tens;
      return;
    }
    char digits[12];
    char* const end = digits + sizeof digits;
    char* first = end;
    do {
      *--first = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (end - first < min_digits) *--first = '0';
    Append(std::string_view(first, static_cast<std::size_t>(end - first)));
  }

  // What is written, cut after 255 code points.
  std::string Text() const {
    const std::string_view all = Written();
    return std::string(size_ <= kMaxTextLength ? all : Utf8Prefix(all, kMaxTextLength));
  }

 private:
  std::string_view Written() const { return {reinterpret_cast<const char*>(data_), size_}; }

  char8_t data_[kOutputCapacity];  // char8_t, unlike char, aliases nothing else
  std::size_t size_ = 0;
};

// The patterns that a pattern can name. An expansion of a pattern that is already being expanded
// gives nothing, so a pattern that names itself, directly or through others, still ends.
enum Expansion : unsigned {
  kShortDate,  // a run of five d
  kLongDate,   // six or more d
  kShortTime,  // one t
  kLongTime,   // two or more t
  kDateTime,   // c: the short date and the long time
};
constexpr unsigned kExpansionCount = 5;  // also the bits of a set of active expansions

// Writes one value by patterns into one sink, expansions included.
class PatternWriter {
 public:
  PatternWriter(TDateTime t, const RegionalFormats& formats)
      : formats_(formats),
        date_(SplitDate(t)),
        time_(SplitTime(t)),
        weekday_(Weekday(t)),
        has_time_(time_.hour != 0 || time_.minute != 0 || time_.second != 0) {}

  // The short date, then a blank and the long time unless the time is under one second.
  void WriteDateTime(unsigned active) {
    Expand(kShortDate, active);
    if (has_time_) {
      out_.AppendAscii(' ');
      Expand(kLongTime, active);
    }
  }

  void Write(std::string_view pattern, unsigned active);

  std::string Text() const { return out_.Text(); }

 private:
  // Where the text of an expansion lies in the output.
  struct Span {
    std::uint16_t begin, end;
  };
  static_assert(kOutputCapacity <= UINT16_MAX);

  void Expand(Expansion expansion, unsigned active);
  std::size_t WriteLiteral(std::string_view pattern, std::size_t pos);
  std::size_t WriteLetter(std::string_view pattern, std::size_t pos, char& last_letter,
                          unsigned active);
  bool WriteBuiltTime(std::string_view pattern);
  void WriteLetterRun(char letter, int count, std::string_view pattern, std::size_t next,
                      unsigned active);
  void WriteHour(int count, bool twelve_hour);
  std::size_t WriteMarker(std::string_view rest);

  const RegionalFormats& formats_;
  const DateParts date_;
  const TimeParts time_;
  const int weekday_;
  const bool has_time_;
  Sink out_;
  // Where the whole text of each expansion written so far lies, by expansion and the active set,
  // so that a later one copies it. This is not for speed: ordinary settings expand nothing twice,
  // and in datetext_bench it costs DateTimeToText a few hundredths of strftime's time. It is what
  // keeps patterns that name each other many times from taking time exponential in their
  // length: the test's mutual patterns take 1 ms with it and more than a minute without.
  std::array<Span, kExpansionCount << kExpansionCount> written_;
  std::array<std::uint32_t, kExpansionCount> is_written_{};  // a bit for each active set
};

void PatternWriter::Expand(Expansion expansion, unsigned active) {
  const unsigned bit = 1u << expansion;
  if ((active & bit) != 0) return;
  Span& written = written_[expansion << kExpansionCount | active];
  const std::uint32_t active_bit = 1u << active;
  if ((is_written_[expansion] & active_bit) != 0) {
    out_.AppendWritten(written.begin, written.end);
    return;
  }
  const std::size_t begin = out_.Size();
  switch (expansion) {
    case kShortDate:
      Write(formats_.ShortDatePattern, active | bit);
      break;
    case kLongDate:
      Write(formats_.LongDatePattern, active | bit);
      break;
    case kShortTime:
      Write(formats_.ShortTimePattern, active | bit);
      break;
    case kLongTime:
      if (!WriteBuiltTime(formats_.LongTimePattern)) Write(formats_.LongTimePattern, active | bit);
      break;
    case kDateTime:
      WriteDateTime(active | bit);
      break;
  }
  // A text cut by the cap is not whole, but then nothing more is written anyway.
  if (!out_.Full()) {
    written = {static_cast<std::uint16_t>(begin), static_cast<std::uint16_t>(out_.Size())};
    is_written_[expansion] |= active_bit;
  }
}

// The long time patterns that the settings build come with nearly every text, so they are written
// without walking them; gives false for any other pattern. Walking them instead takes
// DateTimeToText from about 0.85 x to about 1.2 x strftime's time in datetext_bench.
bool PatternWriter::WriteBuiltTime(std::string_view pattern) {
  const bool twelve_hour = pattern.ends_with(" AMPM");
  const std::string_view hour = pattern.substr(0, pattern.size() - (twelve_hour ? 5 : 0));
  if (hour != "h:mm:ss" && hour != "hh:mm:ss") return false;
  WriteHour(hour.size() == 7 ? 1 : 2, twelve_hour);
  out_.Append(formats_.TimeDelimiter);
  out_.AppendNumber(time_.minute, 2);
  out_.Append(formats_.TimeDelimiter);
  out_.AppendNumber(time_.second, 2);
  if (twelve_hour) {
    out_.AppendAscii(' ');
    out_.Append(time_.hour < 12 ? formats_.AmText : formats_.PmText);
  }
  return true;
}

void PatternWriter::WriteHour(int count, bool twelve_hour) {
  unsigned hour = time_.hour;
  if (twelve_hour) {
    if (hour == 0) {
      hour = 12;
    } else if (hour > 12) {
      hour -= 12;
    }
  }
  out_.AppendNumber(hour, count == 1 ? 1 : 2);
}

// Writes the marker that starts `rest` (at an A or a) and gives the characters it consumed.
std::size_t PatternWriter::WriteMarker(std::string_view rest) {
  const bool morning = time_.hour < 12;
  if (StartsWithIgnoringCase(rest, "AM/PM")) {
    out_.Append(morning ? rest.substr(0, 2) : rest.substr(3, 2));
    return 5;
  }
  if (StartsWithIgnoringCase(rest, "A/P")) {
    out_.AppendAscii(morning ? rest[0] : rest[2]);
    return 3;
  }
  if (StartsWithIgnoringCase(rest, "AMPM")) {
    out_.Append(morning ? formats_.AmText : formats_.PmText);
    return 4;
  }
  out_.AppendAscii(rest[0]);
  return 1;
}

// True when an A or a follows `pos` before the next H or h, every quote switching between
// inside and outside.
bool HasMarkerAhead(std::string_view pattern, std::size_t pos) {
  bool quoted = false;
  for (; pos < pattern.size(); ++pos) {
    const char c = pattern[pos];
    if (c == '\'' || c == '"') {
      quoted = !quoted;
    } else if (!quoted) {
      if (c == 'H' || c == 'h') return false;
      if (c == 'A' || c == 'a') return true;
    }
  }
  return false;
}

// Writes the field of a run of `count` copies of a pattern letter (upper case, M for minutes
// already N); `next` is the position after the run.
void PatternWriter::WriteLetterRun(char letter, int count, std::string_view pattern,
                                   std::size_t next, unsigned active) {
  switch (letter) {
    case 'Y':
      if (count <= 2) {
        out_.AppendNumber(date_.year % 100, 2);
      } else {
        out_.AppendNumber(date_.year, 4);
      }
      break;
    case 'M':
      // Month 0 only comes with a value before the first day, which has no month name.
      if (count <= 2) {
        out_.AppendNumber(date_.month, count);
      } else if (date_.month >= 1 && date_.month <= 12) {
        out_.Append((count == 3 ? kMonthAbbreviations : kMonthNames)[date_.month - 1]);
      }
      break;
    case 'D':
      if (count <= 2) {
        out_.AppendNumber(date_.day, count);
      } else if (count == 3) {
        out_.Append(kWeekdayAbbreviations[weekday_]);
      } else if (count == 4) {
        out_.Append(kWeekdayNames[weekday_]);
      } else {
        Expand(count == 5 ? kShortDate : kLongDate, active);
      }
      break;
    case 'H':
      WriteHour(count, HasMarkerAhead(pattern, next));
      break;
    case 'N':
      out_.AppendNumber(time_.minute, count == 1 ? 1 : 2);
      break;
    case 'S':
      out_.AppendNumber(time_.second, count == 1 ? 1 : 2);
      break;
    case 'T':
      Expand(count == 1 ? kShortTime : kLongTime, active);
      break;
    default:  // 'C'
      Expand(kDateTime, active);
      break;
  }
}

// Writes the text at `pos` that is no pattern letter, a delimiter, a quoted text or any other
// code point, and gives the position after it.
std::size_t PatternWriter::WriteLiteral(std::string_view pattern, std::size_t pos) {
  const char c = pattern[pos];
  switch (c) {
    case '/':
      out_.Append(formats_.DateDelimiter);
      return pos + 1;
    case ':':
      out_.Append(formats_.TimeDelimiter);
      return pos + 1;
    case '\'':
    case '"': {
      const std::size_t close = pattern.find(c, pos + 1);
      const std::size_t end = close == std::string_view::npos ? pattern.size() : close;
      out_.Append(pattern.substr(pos + 1, end - pos - 1));
      return close == std::string_view::npos ? end : end + 1;
    }
    default:
      break;
  }
  if (static_cast<unsigned char>(c) >= 0x80) {
    const std::size_t length = Utf8SequenceLength(pattern, pos);
    out_.Append(pattern.substr(pos, length));
    return pos + length;
  }
  out_.AppendAscii(c);
  return pos + 1;
}

// Writes what the letter at `pos` names, with the run of its copies where they count, and gives
// the position after it; `last_letter` is the pattern letter before it, as an M after an H
// names minutes, and becomes this one.
std::size_t PatternWriter::WriteLetter(std::string_view pattern, std::size_t pos, char& last_letter,
                                       unsigned active) {
  const char c = pattern[pos];
  char letter = UpperAscii(c);
  if (letter == 'M' && last_letter == 'H') letter = 'N';
  last_letter = letter;
  switch (letter) {
    case 'A':
      return pos + WriteMarker(pattern.substr(pos));
    case 'Y':
    case 'M':
    case 'D':
    case 'H':
    case 'N':
    case 'S':
    case 'T':
    case 'C': {
      std::size_t end = pos + 1;
      while (end < pattern.size() && pattern[end] == c) ++end;
      const int count = static_cast<int>(std::min<std::size_t>(end - pos, 6));  // [1, 6]
      WriteLetterRun(letter, count, pattern, end, active);
      return end;
    }
    default:
      out_.AppendAscii(c);
      return pos + 1;
  }
}

void PatternWriter::Write(std::string_view pattern, unsigned active) {
  char last_letter = 0;  // none met yet
  std::size_t pos = 0;
  while (pos < pattern.size() && !out_.Full()) {
    pos = IsAsciiLetter(pattern[pos]) ? WriteLetter(pattern, pos, last_letter, active)
                                      : WriteLiteral(pattern, pos);
  }
}

// Reads a date and time text; every failing step ends the reading.
class DateTimeReader {
 public:
  DateTimeReader(std::string_view text, const RegionalFormats& formats)
      : text_(text), formats_(formats) {}

  std::optional<TDateTime> Read();

 private:
  std::optional<TDateTime> ReadDate();
  std::optional<TDateTime> ReadTime();
  std::optional<std::uint16_t> HourOfDay(std::uint16_t hour) const;

  void SkipBlanks() {
    while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
  }

  // At most four digits counting from the first that is not 0; [0, 9999].
  std::optional<std::uint16_t> ReadNumber() {
    SkipBlanks();
    const std::size_t start = pos_;
    unsigned value = 0;
    while (pos_ < text_.size() && IsAsciiDigit(text_[pos_]) && value < 1000) {
      value = value * 10 + static_cast<unsigned>(text_[pos_] - '0');
      ++pos_;
    }
    if (pos_ == start) return std::nullopt;
    return static_cast<std::uint16_t>(value);
  }

  bool ReadDelimiter(std::string_view delimiter) {
    SkipBlanks();
    const std::size_t length = delimiter.size();
    if (length == 0 || text_.size() - pos_ < length) return false;
    for (std::size_t i = 0; i < length; ++i) {
      if (text_[pos_ + i] != delimiter[i]) return false;
    }
    pos_ += length;
    return true;
  }

  bool StartsWithMarker(std::string_view marker, std::string_view fixed) const {
    const std::string_view rest = text_.substr(pos_);
    return (!marker.empty() && StartsWithIgnoringCase(rest, marker)) ||
           StartsWithIgnoringCase(rest, fixed);
  }

  std::string_view text_;
  const RegionalFormats& formats_;
  std::size_t pos_ = 0;
};

// The day of three numbers written in `order`.
DateParts DateOfNumbers(DateOrder order, std::uint16_t first, std::uint16_t second,
                        std::uint16_t third) {
  switch (order) {
    case DateOrder::kMonthDayYear:
      return {third, first, second};
    case DateOrder::kDayMonthYear:
      return {third, second, first};
    case DateOrder::kYearMonthDay:
      return {first, second, third};
  }
  return {third, first, second};
}

// The date: three numbers joined by the date delimiter in the order of the short date pattern, a
// year under 100 in the 1900s; or two, the month and the day in that order, in this year.
std::optional<TDateTime> DateTimeReader::ReadDate() {
  const DateOrder order = DateOrderOf(formats_.ShortDatePattern);
  const auto first = ReadNumber();
  if (!first || !ReadDelimiter(formats_.DateDelimiter)) return std::nullopt;
  const auto second = ReadNumber();
  if (!second) return std::nullopt;
  if (!ReadDelimiter(formats_.DateDelimiter)) {
    const std::uint16_t year = SplitDate(CurrentDateTime()).year;
    if (order == DateOrder::kDayMonthYear) return TryMakeDate(year, *second, *first);
    return TryMakeDate(year, *first, *second);
  }
  const auto third = ReadNumber();
  if (!third) return std::nullopt;
  DateParts date = DateOfNumbers(order, *first, *second, *third);
  if (date.year < 100) date.year += 1900;
  return TryMakeDate(date.year, date.month, date.day);
}

// The time: the hour and the minute, and the second where it follows, joined by the time
// delimiter, and a morning or afternoon marker after them.
std::optional<TDateTime> DateTimeReader::ReadTime() {
  const auto hour = ReadNumber();
  if (!hour || !ReadDelimiter(formats_.TimeDelimiter)) return std::nullopt;
  const auto minute = ReadNumber();
  if (!minute) return std::nullopt;
  std::uint16_t second_of_minute = 0;
  if (ReadDelimiter(formats_.TimeDelimiter)) {
    const auto seconds = ReadNumber();
    if (!seconds) return std::nullopt;
    second_of_minute = *seconds;
  }
  SkipBlanks();
  const auto hour_of_day = HourOfDay(*hour);
  if (!hour_of_day) return std::nullopt;
  return TryMakeTime(*hour_of_day, *minute, second_of_minute, 0);
}

// The hour of the day that `hour` names with the morning or afternoon marker that starts the
// rest, if one does: a marked hour is 1 to 12, 12 the first hour of its half of the day.
std::optional<std::uint16_t> DateTimeReader::HourOfDay(std::uint16_t hour) const {
  const bool morning = StartsWithMarker(formats_.AmText, "AM");
  const bool afternoon = !morning && StartsWithMarker(formats_.PmText, "PM");
  if (!morning && !afternoon) return hour;
  if (hour < 1 || hour > 12) return std::nullopt;
  return static_cast<std::uint16_t>(hour % 12 + (afternoon ? 12 : 0));  // [0, 23]
}

std::optional<TDateTime> DateTimeReader::Read() {
  const auto date = ReadDate();
  if (!date) return std::nullopt;
  SkipBlanks();
  if (pos_ >= text_.size()) return *date;
  const auto time = ReadTime();
  if (!time) return std::nullopt;
  return *date + *time;
}

// The first code point of `value`, or `fallback` for an empty one.
std::string FirstCharacter(std::string_view value, std::string_view fallback) {
  return std::string(value.empty() ? fallback : Utf8Prefix(value, 1));
}

// An integer key: true when its leading decimal digits (after blanks and a sign) are not all 0.
// A value without digits reads as 0.
bool IsNonZero(std::string_view value) {
  std::size_t pos = 0;
  while (pos < value.size() && value[pos] == ' ') ++pos;
  if (pos < value.size() && (value[pos] == '-' || value[pos] == '+')) ++pos;
  for (; pos < value.size() && IsAsciiDigit(value[pos]); ++pos) {
    if (value[pos] != '0') return true;
  }
  return false;
}

// The 32-bit pattern of hexadecimal digits, at most eight after leading zeros; nothing for any
// other text, an empty one among them.
std::optional<std::uint32_t> HexBits(std::string_view digits) noexcept {
  if (digits.empty()) return std::nullopt;
  std::uint32_t bits = 0;
  int significant = 0;
  for (const char c : digits) {
    const int value = HexDigitValue(c);
    if (value < 0) return std::nullopt;
    if (significant > 0 || value != 0) ++significant;
    if (significant > 8) return std::nullopt;
    bits = bits << 4 | static_cast<unsigned>(value);
  }
  return bits;
}

// The number of decimal digits up to 2^31, the most that a sign can make an integer of; nothing
// for any other text, an empty one among them.
std::optional<std::uint32_t> DecimalMagnitude(std::string_view digits) noexcept {
  if (digits.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  for (const char c : digits) {
    if (!IsAsciiDigit(c)) return std::nullopt;
    magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');  // [0, 2^31 * 10 + 9]
    if (magnitude > 2147483648u) return std::nullopt;
  }
  return static_cast<std::uint32_t>(magnitude);
}

// The integer of a text as TextToInteger reads it; nothing for any other text.
std::optional<std::int32_t> IntegerOf(std::string_view text) noexcept {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.starts_with('$')) {
    const auto bits = HexBits(text.substr(1));
    if (!bits) return std::nullopt;
    // The digits are a 32-bit pattern; a minus sign negates it modulo 2^32.
    return static_cast<std::int32_t>(negative ? 0u - *bits : *bits);
  }
  const auto magnitude = DecimalMagnitude(text);
  if (!magnitude || (!negative && *magnitude > 2147483647u)) return std::nullopt;
  const std::int64_t value = *magnitude;  // [0, 2^31]
  return static_cast<std::int32_t>(negative ? -value : value);
}

}  // namespace

DateOrder DateOrderOf(std::string_view short_date_pattern) noexcept {
  for (const char c : short_date_pattern) {
    switch (UpperAscii(c)) {
      case 'Y':
        return DateOrder::kYearMonthDay;
      case 'M':
        return DateOrder::kMonthDayYear;
      case 'D':
        return DateOrder::kDayMonthYear;
      default:
        break;
    }
  }
  return DateOrder::kMonthDayYear;
}

RegionalFormats LoadRegionalFormats(const IntlSection& intl) {
  const auto key = [&](const char* name) -> const std::string* {
    const auto found = intl.find(name);
    return found == intl.end() ? nullptr : &found->second;
  };
  const auto text = [&](const char* name, std::string_view fallback, std::size_t limit) {
    const std::string* value = key(name);
    return std::string(value ? Utf8Prefix(*value, limit) : fallback);
  };
  const auto character = [&](const char* name, std::string_view fallback) {
    const std::string* value = key(name);
    return FirstCharacter(value ? std::string_view(*value) : std::string_view(), fallback);
  };
  const auto flag = [&](const char* name) {
    const std::string* value = key(name);
    return value && IsNonZero(*value);
  };

  const RegionalFormats defaults;
  RegionalFormats formats;
  formats.DateDelimiter = character("sDate", defaults.DateDelimiter);
  formats.ShortDatePattern = text("sShortDate", defaults.ShortDatePattern, kMaxShortDatePattern);
  formats.LongDatePattern = text("sLongDate", defaults.LongDatePattern, kMaxLongDatePattern);
  formats.TimeDelimiter = character("sTime", defaults.TimeDelimiter);
  formats.AmText = text("s1159", defaults.AmText, kMaxMarker);
  formats.PmText = text("s2359", defaults.PmText, kMaxMarker);
  const std::string hour = flag("iTLZero") ? "hh" : "h";
  const std::string marker = flag("iTime") ? "" : " AMPM";
  formats.ShortTimePattern = hour + ":mm" + marker;
  formats.LongTimePattern = hour + ":mm:ss" + marker;
  return formats;
}

std::string DateTimeToText(TDateTime t, const RegionalFormats& formats) {
  PatternWriter writer(t, formats);
  // This text is what a c names, so a c in its own patterns gives nothing.
  writer.WriteDateTime(1u << kDateTime);
  return writer.Text();
}

std::string FormatDatePattern(std::string_view pattern, TDateTime t,
                              const RegionalFormats& formats) {
  PatternWriter writer(t, formats);
  writer.Write(pattern, 0);
  return writer.Text();
}

TDateTime TextToDateTime(std::string_view text, const RegionalFormats& formats) {
  if (const auto value = DateTimeReader(text, formats).Read()) return *value;
  throw EConvertError("'" + std::string(text) + "' is not a valid date and time");
}

std::string IntegerToText(std::int32_t value) {
  char digits[12];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, result.ptr);
}

std::int32_t TextToInteger(std::string_view text) {
  if (const auto value = IntegerOf(text)) return *value;
  throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
}

}  // namespace kalendo
