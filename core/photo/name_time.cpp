// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/photo/name_time.h"

#include <cstdint>
#include <optional>
#include <string>

#include "core/time/ascii.h"

namespace kalendo {
namespace {

// How the time in a name reads: the wall-clock time of the phone that named the file, as most
// write it, or UTC, where the maker says so.
enum class NameClock { kLocal, kUtc };

// A pattern is a prefix and a shape. The prefix's letter case is ignored, and a '#' in it stands
// for any digit: a counter's, no part of the time. In a shape, Y, M, D, h, m, s and f stand for
// one digit each of the year, month, day, hour, minute, second and millisecond; H for an hour as
// a clock of either kind shows it, two digits (00 to 23), or one or two (1 to 12) where the
// marker that p stands for is there; p for that marker, which may be missing: a blank (a space,
// or the narrow no-break space U+202F that macOS writes) and AM or PM in either letter case.
// Every other byte stands for itself.
struct NamePattern {
  std::string_view prefix;
  std::string_view shape;
  NameClock clock = NameClock::kLocal;
};

// Longer patterns first where one begins another, so that the millisecond digits of a Pixel's
// names are not taken for the digit that forbids the shorter pattern.
constexpr NamePattern kNamePatterns[] = {
    {"PXL_", "YYYYMMDD_hhmmssfff", NameClock::kUtc},  // Google Pixel, in UTC
    {"IMG_", "YYYYMMDD_hhmmss"},                      // Android cameras ("_HDR", "~2" may follow)
    {"VID_", "YYYYMMDD_hhmmss"},                      // Android cameras, videos
    {"PANO_", "YYYYMMDD_hhmmss"},                     // Google Camera's panoramas
    {"MVIMG_", "YYYYMMDD_hhmmss"},                    // Google Camera's motion photos
    {"", "YYYYMMDD_hhmmss"},                          // Samsung
    {"Screenshot_", "YYYY-MM-DD-hh-mm-ss"},           // Android screenshots
    {"Screenshot_", "YYYYMMDD-hhmmss"},               // Android 10 and later
    {"Screenshot ", "YYYY-MM-DD at H.mm.ssp"},        // macOS 13 and later
    {"Screen Shot ", "YYYY-MM-DD at H.mm.ssp"},       // macOS before 13
    {"Screen Recording ", "YYYY-MM-DD at H.mm.ssp"},  // macOS screen recordings
    {"WhatsApp Image ", "YYYY-MM-DD at H.mm.ssp"},    // WhatsApp's desktop and web apps
    {"WhatsApp Video ", "YYYY-MM-DD at H.mm.ssp"},
    {"signal-", "YYYY-MM-DD-hh-mm-ss-fff"},  // Signal's phone app ("-2" after a batch's second)
    {"signal-", "YYYY-MM-DD-hhmmss"},        // Signal Desktop
    {"PHOTO-", "YYYY-MM-DD-hh-mm-ss"},       // WhatsApp for iPhone's exported media
    {"VIDEO-", "YYYY-MM-DD-hh-mm-ss"},
    {"########-PHOTO-", "YYYY-MM-DD-hh-mm-ss"},  // the same inside an exported chat
    {"########-VIDEO-", "YYYY-MM-DD-hh-mm-ss"},
    {"IMG-", "YYYYMMDD-WA"},  // WhatsApp: a date and a counter, no time
    {"VID-", "YYYYMMDD-WA"},
};

enum class Marker { kNone, kAm, kPm };

struct Fields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
  int hour_digits = 0;  // of an H: 1 or 2
  Marker marker = Marker::kNone;
  bool has_time = false;
};

// Whether `name` begins with `prefix`, letter case ignored and a '#' any digit.
constexpr bool HasPrefix(std::string_view name, std::string_view prefix) noexcept {
  if (name.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const bool same =
        prefix[i] == '#' ? IsAsciiDigit(name[i]) : LowerAscii(name[i]) == LowerAscii(prefix[i]);
    if (!same) return false;
  }
  return true;
}

// The field that a shape's digit letter `c` adds a digit to; null for any other byte.
int* DigitField(Fields& fields, char c) noexcept {
  switch (c) {
    case 'Y':
      return &fields.year;
    case 'M':
      return &fields.month;
    case 'D':
      return &fields.day;
    case 'h':
      return &fields.hour;
    case 'm':
      return &fields.minute;
    case 's':
      return &fields.second;
    case 'f':
      return &fields.millisecond;
    default:
      return nullptr;
  }
}

// The length of the marker of a 12-hour clock at the start of `rest`, 0 where there is none.
std::size_t MarkerLength(std::string_view rest, Marker& marker) noexcept {
  constexpr std::string_view kNarrowNoBreakSpace = "\xE2\x80\xAF";
  std::size_t blank = 0;
  if (rest.substr(0, 1) == " ") blank = 1;
  if (rest.substr(0, kNarrowNoBreakSpace.size()) == kNarrowNoBreakSpace) {
    blank = kNarrowNoBreakSpace.size();
  }
  if (blank == 0 || rest.size() < blank + 2) return 0;
  const std::string_view word = rest.substr(blank, 2);
  if (EqualsIgnoringCase(word, "AM")) {
    marker = Marker::kAm;
  } else if (EqualsIgnoringCase(word, "PM")) {
    marker = Marker::kPm;
  } else {
    return 0;
  }
  return blank + 2;
}

// The fields of `name` when it begins with `shape`; a shape that ends in a number there must not
// be followed by another digit.
std::optional<Fields> Match(std::string_view name, std::string_view shape) noexcept {
  Fields fields;
  std::size_t at = 0;
  bool ends_in_digit = false;
  for (const char c : shape) {
    if (c == 'p') {
      const std::size_t length = MarkerLength(name.substr(at), fields.marker);
      at += length;
      ends_in_digit = ends_in_digit && length == 0;
      continue;
    }
    const bool hour = c == 'H';
    int* field = hour ? &fields.hour : DigitField(fields, c);
    if (field == nullptr) {
      if (at == name.size() || name[at] != c) return std::nullopt;
      ++at;
      ends_in_digit = false;
      continue;
    }
    // An H takes a second digit where there is one.
    int digits = 0;
    while (digits < (hour ? 2 : 1) && at < name.size() && IsAsciiDigit(name[at])) {
      *field = *field * 10 + (name[at++] - '0');
      ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (hour) fields.hour_digits = digits;
    ends_in_digit = true;
  }
  if (ends_in_digit && at < name.size() && IsAsciiDigit(name[at])) return std::nullopt;
  fields.has_time = shape.find_first_of("hH") != std::string_view::npos;
  return fields;
}

// Whether the hour of `fields` is one its clock shows, made the hour of a 24-hour clock: with a
// marker 1 to 12 (12 AM is 0, 12 PM is 12), without one as two digits.
bool TakeHour(Fields& fields) noexcept {
  if (fields.marker == Marker::kNone) return fields.hour_digits != 1;
  if (fields.hour < 1 || fields.hour > 12) return false;
  fields.hour = fields.hour % 12 + (fields.marker == Marker::kPm ? 12 : 0);  // [0, 23]
  return true;
}

std::uint16_t Field(int value) noexcept { return static_cast<std::uint16_t>(value); }

}  // namespace

CaptureReading CaptureTimeOfName(std::string_view name, NameDate date_only) {
  CaptureReading reading;
  reading.reason = NoCaptureTime::kNoTimeInName;
  for (const NamePattern& pattern : kNamePatterns) {
    if (!HasPrefix(name, pattern.prefix)) continue;
    auto fields = Match(name.substr(pattern.prefix.size()), pattern.shape);
    if (!fields || !TakeHour(*fields)) continue;
    const bool valid =
        TryMakeDate(Field(fields->year), Field(fields->month), Field(fields->day)) &&
        TryMakeTime(Field(fields->hour), Field(fields->minute), Field(fields->second), 0);
    if (!valid) continue;
    if (!fields->has_time && date_only == NameDate::kRefused) {
      reading.reason = NoCaptureTime::kOnlyDateInName;
      continue;
    }
    if (fields->year < kFirstDosYear || fields->year > kLastDosYear) {
      reading.reason = NoCaptureTime::kOutOfRange;
      reading.detail = std::string(name);
      return reading;
    }
    CaptureTime time;
    time.date = {Field(fields->year), Field(fields->month), Field(fields->day)};
    time.time = {Field(fields->hour), Field(fields->minute), Field(fields->second),
                 Field(fields->millisecond)};
    if (pattern.clock == NameClock::kUtc) time.minutes_east = 0;
    time.date_only = !fields->has_time;
    time.source = "file name";
    reading.time = time;
    return reading;
  }
  return reading;
}

}  // namespace kalendo
