// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/time/time_zone.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/time/ascii.h"

namespace kalendo {
namespace {

// An ordinary file that opens with the zone-file magic "TZif"; the C library takes any other file
// (a typo such as TZ=../../../etc/passwd reaches one) silently for UTC.
bool IsZoneFile(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  const std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "rbe"),
                                                           &std::fclose);
  char magic[4];
  return file && std::fread(magic, 1, sizeof magic, file.get()) == sizeof magic &&
         std::string_view(magic, sizeof magic) == "TZif";
}

// Digits from `pos` up to `limit`, as many as the C library reads for an offset's part; moves
// `pos` past them.
bool TakeUpTo(std::string_view tz, std::size_t& pos, unsigned limit) {
  const std::size_t start = pos;
  unsigned value = 0;
  while (pos < tz.size() && IsAsciiDigit(tz[pos]) && pos - start < 6) {
    value = value * 10 + static_cast<unsigned>(tz[pos++] - '0');  // [0, 999999]
  }
  return pos > start && value <= limit;
}

// A POSIX rule begins with its standard zone's name and offset, hh[:mm[:ss]] with hours up to 24:
// "CET-1...", "<+0330>-3:30". An offset out of range (UTC+99999) the C library takes for UTC.
bool IsPosixRule(std::string_view tz) {
  std::size_t pos = 0;
  if (tz.starts_with('<')) {
    const std::size_t close = tz.find('>');
    if (close == std::string_view::npos || close < 4) return false;  // at least three inside
    pos = close + 1;
  } else {
    while (pos < tz.size() && IsAsciiLetter(tz[pos])) ++pos;
    if (pos < 3) return false;
  }
  if (pos < tz.size() && (tz[pos] == '+' || tz[pos] == '-')) ++pos;
  if (!TakeUpTo(tz, pos, 24)) return false;
  for (int part = 0; part < 2 && pos < tz.size() && tz[pos] == ':'; ++part) {
    if (!TakeUpTo(tz, ++pos, 59)) return false;
  }
  // What follows the offset (a daylight-saving zone and its rule) is the C library's to judge.
  return pos == tz.size() || !IsAsciiDigit(tz[pos]);
}

}  // namespace

bool IsKnownTimeZone(std::string_view tz, std::string_view zone_directory) {
  if (tz.starts_with(':')) tz.remove_prefix(1);
  if (tz.empty()) return true;
  const std::string path =
      tz.starts_with('/') ? std::string(tz) : std::string(zone_directory) + "/" + std::string(tz);
  return IsZoneFile(path) || IsPosixRule(tz);
}

std::string_view ZoneDirectory() noexcept {
  const char* tzdir = std::getenv("TZDIR");
  return tzdir != nullptr && *tzdir != '\0' ? tzdir : "/usr/share/zoneinfo";
}

}  // namespace kalendo
