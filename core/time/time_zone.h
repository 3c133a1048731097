// SPDX-License-Identifier: GPL-3.0-or-later
// Whether the TZ setting names a time zone that the C library can load.
//
// The C library reads TZ as a file of the zone directory (TZDIR, else /usr/share/zoneinfo), as a
// file by absolute path, or as a POSIX rule ("UTC0", "CET-1CEST,M3.5.0,M10.5.0/3"), after
// dropping a leading ":"; an empty setting means UTC. Anything else it takes silently for UTC, so a
// misspelt zone would shift every stamp by the zone's offset without a word. This answers only
// whether the setting is usable: a file must begin as a zone file does, and a rule's offset must
// lie in range; the rest of the file and of the rule is not checked.

#ifndef KALENDO_CORE_TIME_TIME_ZONE_H_
#define KALENDO_CORE_TIME_TIME_ZONE_H_

#include <string_view>

namespace kalendo {

// True when `tz` (after a leading ":") is empty, names a zone file under `zone_directory` (or by
// absolute path), or is a POSIX rule: a zone name of at least three letters (or one in <>) and
// an offset of at most 24 hours.
//   IsKnownTimeZone("Europe/Berlin", "/usr/share/zoneinfo")  // true
//   IsKnownTimeZone("Mars/Olympus", "/usr/share/zoneinfo")   // false
//   IsKnownTimeZone("UTC0", "/nowhere")                      // true
//   IsKnownTimeZone("UTC+99999", "/nowhere")                 // false
bool IsKnownTimeZone(std::string_view tz, std::string_view zone_directory);

// The zone directory that the C library reads: TZDIR when set and not empty, else
// /usr/share/zoneinfo.
std::string_view ZoneDirectory() noexcept;

}  // namespace kalendo

#endif  // KALENDO_CORE_TIME_TIME_ZONE_H_
