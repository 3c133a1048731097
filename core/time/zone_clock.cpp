// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/time/zone_clock.h"

#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace kalendo {
namespace {

constexpr time_t kSecondsPerDay = 86400;

// The process's TZ set to another zone while it lives, and set back as it was after.
class ZoneSwitch {
 public:
  explicit ZoneSwitch(const std::string& tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    if (setenv("TZ", tz.c_str(), 1) != 0) throw std::bad_alloc();
    tzset();
  }
  ~ZoneSwitch() {
    if ((old_ ? setenv("TZ", old_->c_str(), 1) : unsetenv("TZ")) != 0) std::abort();
    tzset();
  }
  ZoneSwitch(const ZoneSwitch&) = delete;
  ZoneSwitch& operator=(const ZoneSwitch&) = delete;

 private:
  std::optional<std::string> old_;  // nothing where TZ was unset
};

}  // namespace

std::vector<time_t> LocalInstantsOf(const WallTime& time) noexcept {
  const time_t as_utc = SecondsSinceEpoch(time);
  // Every offset in force within a day of the time; each is tried, and kept where the local
  // time it gives is the one wanted.
  std::vector<time_t> instants;
  for (const time_t probe : {as_utc - kSecondsPerDay, as_utc, as_utc + kSecondsPerDay}) {
    tm local;
    if (localtime_r(&probe, &local) == nullptr) continue;
    const time_t instant = as_utc - local.tm_gmtoff;
    const std::optional<LocalReading> check = LocalWallTimeOf({instant, time.nanosecond});
    if (check && check->time == time &&
        std::find(instants.begin(), instants.end(), instant) == instants.end()) {
      instants.push_back(instant);
    }
  }
  std::sort(instants.begin(), instants.end());
  return instants;
}

std::vector<time_t> InstantsInZone(const WallTime& time, const NamedZone& zone) {
  if (zone.minutes_east) return {SecondsSinceEpoch(time) - time_t{*zone.minutes_east} * 60};
  const ZoneSwitch in_zone(zone.name);
  return LocalInstantsOf(time);
}

}  // namespace kalendo
