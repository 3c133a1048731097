#include "core/time/time_zone.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "core/time/ascii.h"

namespace kalendo {
namespace {

bool IsOrdinaryFile(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// A POSIX rule begins with its standard zone's name and offset: "CET-1...", "<+0330>-3:30".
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
  return pos < tz.size() && IsAsciiDigit(tz[pos]);
}

}  // namespace

bool IsKnownTimeZone(std::string_view tz, std::string_view zone_directory) {
  if (tz.starts_with(':')) tz.remove_prefix(1);
  if (tz.empty()) return true;
  const std::string path =
      tz.starts_with('/') ? std::string(tz) : std::string(zone_directory) + "/" + std::string(tz);
  return IsOrdinaryFile(path) || IsPosixRule(tz);
}

std::string_view ZoneDirectory() noexcept {
  const char* tzdir = std::getenv("TZDIR");
  return tzdir != nullptr && *tzdir != '\0' ? tzdir : "/usr/share/zoneinfo";
}

}  // namespace kalendo
