#include "core/photo/name_time.h"

#include <cstdint>
#include <string>

#include "core/time/ascii.h"

namespace kalendo {
namespace {

// A pattern is a literal prefix (its letter case ignored) and a shape, in which Y, M, D, h, m,
// s and f stand for one digit each of the year, month, day, hour, minute, second and
// millisecond, and every other byte for itself.
struct NamePattern {
  std::string_view prefix;
  std::string_view shape;
};

// Longer patterns first where one begins another, so that the millisecond digits of a Pixel's
// names are not taken for the digit that forbids the shorter pattern.
constexpr NamePattern kNamePatterns[] = {
    {"PXL_", "YYYYMMDD_hhmmssfff"},          // Google Pixel
    {"IMG_", "YYYYMMDD_hhmmss"},             // Android cameras
    {"VID_", "YYYYMMDD_hhmmss"},             // Android cameras, videos
    {"", "YYYYMMDD_hhmmss"},                 // Samsung
    {"Screenshot_", "YYYY-MM-DD-hh-mm-ss"},  // Android screenshots
    {"Screenshot_", "YYYYMMDD-hhmmss"},      // Android 10 and later
    {"signal-", "YYYY-MM-DD-hhmmss"},        // Signal's saved attachments
    {"IMG-", "YYYYMMDD-WA"},                 // WhatsApp: a date and a counter, no time
    {"VID-", "YYYYMMDD-WA"},
};

struct Fields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
  bool has_time = false;
};

constexpr bool IsField(char c) noexcept {
  return std::string_view("YMDhmsf").find(c) != std::string_view::npos;
}

// The fields of `name` when it begins with `shape`; a shape that ends in a number must not be
// followed by another digit.
std::optional<Fields> Match(std::string_view name, std::string_view shape) noexcept {
  if (name.size() < shape.size()) return std::nullopt;
  if (name.size() > shape.size() && IsField(shape.back()) && IsAsciiDigit(name[shape.size()])) {
    return std::nullopt;
  }
  Fields fields;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    int* field = nullptr;
    switch (shape[i]) {
      case 'Y':
        field = &fields.year;
        break;
      case 'M':
        field = &fields.month;
        break;
      case 'D':
        field = &fields.day;
        break;
      case 'h':
        field = &fields.hour;
        break;
      case 'm':
        field = &fields.minute;
        break;
      case 's':
        field = &fields.second;
        break;
      case 'f':
        field = &fields.millisecond;
        break;
      default:
        if (name[i] != shape[i]) return std::nullopt;
        continue;
    }
    if (!IsAsciiDigit(name[i])) return std::nullopt;
    *field = *field * 10 + (name[i] - '0');
  }
  fields.has_time = shape.find('h') != std::string_view::npos;
  return fields;
}

std::uint16_t Field(int value) noexcept { return static_cast<std::uint16_t>(value); }

}  // namespace

CaptureReading CaptureTimeOfName(std::string_view name, NameDate date_only) {
  CaptureReading reading;
  reading.reason = NoCaptureTime::kNoTimeInName;
  for (const NamePattern& pattern : kNamePatterns) {
    if (!StartsWithIgnoringCase(name, pattern.prefix)) continue;
    const auto fields = Match(name.substr(pattern.prefix.size()), pattern.shape);
    if (!fields) continue;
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
    time.date_only = !fields->has_time;
    time.source = "file name";
    reading.time = time;
    return reading;
  }
  return reading;
}

}  // namespace kalendo
