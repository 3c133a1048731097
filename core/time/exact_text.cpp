// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/time/exact_text.h"

#include <cstdint>
#include <cstdio>
#include <optional>

namespace kalendo {

std::string ExactText(const timespec& time, FractionDigits digits) {
  std::optional<LocalReading> local = LocalWallTimeOf(time);
  // An offset of the zone's that is no whole minute (a local mean time of before 1900) has no
  // ISO form: such a time is written in UTC, so that it reads back as it is.
  if (local && local->seconds_east % 60 != 0) {
    const std::optional<WallTime> utc = WallTimeOfSeconds(time.tv_sec, time.tv_nsec);
    local = utc ? std::optional<LocalReading>({*utc, 0}) : std::nullopt;
  }
  char text[40];
  if (!local) {
    // The seconds and the fraction as one signed number: {-2, 500000000} is -1.5.
    const bool negative = time.tv_sec < 0;
    const bool fraction = time.tv_nsec > 0;
    const unsigned long long whole =
        negative ? 0ULL - static_cast<unsigned long long>(time.tv_sec) - (fraction ? 1 : 0)
                 : static_cast<unsigned long long>(time.tv_sec);
    std::snprintf(text, sizeof text, "@%s%llu.%09ld", negative ? "-" : "", whole,
                  negative && fraction ? 1'000'000'000 - time.tv_nsec : time.tv_nsec);
    return text;
  }
  const long offset = local->seconds_east < 0 ? -local->seconds_east : local->seconds_east;
  std::snprintf(text, sizeof text, "%c%02ld:%02ld", local->seconds_east < 0 ? '-' : '+',
                offset / 3600, offset / 60 % 60);
  return WallTimeText(local->time, 'T', digits) + text;
}

}  // namespace kalendo
