// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/time/time_zone.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "tests/core/file_fixture.h"

namespace kalendo {
namespace {

TEST(IsKnownTimeZone, KnowsFilesAndRulesOnly) {
  ScratchDir zones;
  ASSERT_EQ(mkdir((zones / "Europe").c_str(), 0755), 0);
  std::ofstream(zones / "Europe/Berlin") << "TZif";
  std::ofstream(zones / "passwd") << "root:x:0:0:root:/root:/bin/bash\n";
  std::ofstream(zones / "Tiny") << "TZ";
  const std::string absolute = zones / "Europe/Berlin";
  const std::string absolute_directory = zones / "Europe";
  const struct {
    std::string tz;
    bool known;
  } kCases[] = {
      {"", true},
      {":", true},
      {"Europe/Berlin", true},
      {":Europe/Berlin", true},
      {absolute, true},
      {":" + absolute, true},
      {"UTC0", true},
      {"EST5EDT", true},
      {"CET-1CEST,M3.5.0,M10.5.0/3", true},
      {":CET-1", true},
      {"<+0330>-3:30", true},
      {"Mars/Olympus", false},
      {"Europe/Bonn", false},
      {"Europe", false},  // a directory, not a zone
      {absolute_directory, false},
      {"UTC", false},  // no such file here, and a rule needs an offset
      {"AB1", false},  // a zone name has at least three letters
      {"<AB>1", false},
      {"<+0330", false},
      {"CET+", false},
      // The C library takes these for UTC without a word.
      {"passwd", false},  // an ordinary file that is no zone file
      {"Europe/../passwd", false},
      {"Tiny", false},
      {"UTC+99999", false},
      {"UTC+25", false},
      {"UTC-24", true},
      {"UTC+5:60", false},
      {"UTC+5:30:59", true},
      {"UTC+5:30:60", false},
      {"EST5EDT4,M3.2.0,M11.1.0", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.tz);
    EXPECT_EQ(IsKnownTimeZone(c.tz, zones.Path()), c.known);
  }
}

TEST(ZoneDirectory, FollowsTzdir) {
  const char* saved = std::getenv("TZDIR");
  const std::string restore = saved ? saved : "";
  setenv("TZDIR", "/opt/zones", 1);
  EXPECT_EQ(ZoneDirectory(), "/opt/zones");
  setenv("TZDIR", "", 1);
  EXPECT_EQ(ZoneDirectory(), "/usr/share/zoneinfo");
  unsetenv("TZDIR");
  EXPECT_EQ(ZoneDirectory(), "/usr/share/zoneinfo");
  if (saved) setenv("TZDIR", restore.c_str(), 1);
}

}  // namespace
}  // namespace kalendo
