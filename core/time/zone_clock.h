// SPDX-License-Identifier: GPL-3.0-or-later
// The instants at which a wall time falls in a time zone: the process's own (TZ), or one that the
// user names for times that carry no zone, such as a camera's, which was set to the time of the
// place it was taken in, not of the machine that reads it.
//
// A named zone is a fixed offset east of UTC, all year round, or a zone that the C library loads
// by name (an IANA name such as Asia/Tokyo, as TZ would name it), daylight saving and all, so that
// a wall time may fall twice there (an overlap) or never (a gap):
//   2024-03-31 02:30:00 in Europe/Berlin   // none: clocks went from 02:00 to 03:00
//   2024-10-27 02:30:00 in Europe/Berlin   // 00:30 UTC (CEST) and 01:30 UTC (CET)
//   2022-06-05 15:33:32 in Asia/Kathmandu  // 09:48:32 UTC (+05:45)
// A wall time's nanoseconds are the instants' own; only the seconds are worked out here.

#ifndef KALENDO_CORE_TIME_ZONE_CLOCK_H_
#define KALENDO_CORE_TIME_ZONE_CLOCK_H_

#include <time.h>

#include <optional>
#include <string>
#include <vector>

#include "core/time/wall_time.h"

namespace kalendo {

// A zone as the user named it: its name for messages ("Asia/Tokyo", "+05:30"), and the fixed
// offset where it is one; else the name is what TZ would be set to.
struct NamedZone {
  std::string name;
  std::optional<int> minutes_east;  // [-840, 840] for a fixed offset

  friend bool operator==(const NamedZone&, const NamedZone&) = default;
};

// The instants at which the valid wall time `time` falls in the process's time zone (TZ
// honoured; call tzset() after changing it), earliest first: none in a gap, two in an overlap.
//   under TZ=Europe/Berlin, 2024-10-27 02:30:00  // {00:30 UTC, 01:30 UTC}
std::vector<time_t> LocalInstantsOf(const WallTime& time) noexcept;

// The instants at which the valid wall time `time` falls in `zone`, earliest first, as
// LocalInstantsOf gives them for the process's zone.
//   InstantsInZone({{2022, 6, 5}, 15, 33, 32, 0}, {"+05:30", 330})  // {10:03:32 UTC}
//
// For a zone by name the process's TZ is set to it for the length of the call and then set back
// as it was (unset where it was unset), tzset() called each time, so that nothing outside the
// call sees the other zone. That makes the call unsafe beside any other thread that reads the
// environment or the local time; the programs call it from their one thread only. Raises
// std::bad_alloc where the environment cannot take the setting; aborts where it cannot take the
// old one back, as every local time the process printed after that would be wrong.
std::vector<time_t> InstantsInZone(const WallTime& time, const NamedZone& zone);

}  // namespace kalendo

#endif  // KALENDO_CORE_TIME_ZONE_CLOCK_H_
