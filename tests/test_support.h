// Small helpers that the core and window tests share.

#ifndef KALENDO_TESTS_TEST_SUPPORT_H_
#define KALENDO_TESTS_TEST_SUPPORT_H_

#include <stdio.h>
#include <stdlib.h>
#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/time/exceptions.h"

namespace kalendo::test_support {

// The unprivileged user, and its group, that a test run as root takes on where permissions
// matter.
inline constexpr uid_t kNobody = 65534;

// The instant of a date and time in UTC.
inline std::time_t Utc(int year, int month, int day, int hour, int minute, int second) {
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  return timegm(&fields);
}

// Sets TZ for the life of the object, and what it was before afterwards.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> old_;
};

// The message of the error of class `Error` that `action` raises, or "" when it raises nothing.
template <typename Error = Exception, typename F>
std::string MessageOf(F action) {
  try {
    action();
  } catch (const Error& error) {
    return error.Message();
  }
  return "";
}

// The message of the EConvertError that `action` raises, or "" when it raises nothing.
template <typename F>
std::string ConvertErrorOf(F action) {
  return MessageOf<EConvertError>(action);
}

// The stamp of a local date and time, packed field by field: the tests' own packing, kept apart
// from the one they check.
constexpr std::int32_t Pack(int year, int month, int day, int hour, int minute, int second) {
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(year - 1980) << 25 | static_cast<std::uint32_t>(month) << 21 |
      static_cast<std::uint32_t>(day) << 16 | static_cast<std::uint32_t>(hour) << 11 |
      static_cast<std::uint32_t>(minute) << 5 | static_cast<std::uint32_t>(second / 2));
}
static_assert(Pack(1995, 6, 7, 13, 5, 9) == 516384932);
static_assert(Pack(2107, 12, 31, 23, 59, 58) == -6307971);

// The names of the locales the machine has, as `locale -a` lists them; none where it cannot run.
inline std::vector<std::string> InstalledLocales() {
  std::vector<std::string> names;
  const std::unique_ptr<FILE, decltype(&pclose)> list(popen("locale -a 2>/dev/null", "r"), &pclose);
  if (!list) return names;
  char line[256];
  while (std::fgets(line, sizeof line, list.get()) != nullptr) {
    std::string name(line);
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    if (!name.empty()) names.push_back(std::move(name));
  }
  return names;
}

}  // namespace kalendo::test_support

#endif  // KALENDO_TESTS_TEST_SUPPORT_H_
