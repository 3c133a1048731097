// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/camera_clock.h"

#include <cstdio>
#include <string>
#include <variant>

#include "cli/capture.h"
#include "cli/file_lines.h"
#include "cli/output.h"
#include "core/files/filestamp.h"
#include "core/photo/capture_sources.h"
#include "core/time/exceptions.h"
#include "core/time/stamp_text.h"
#include "core/time/wall_time.h"
#include "core/time/zone_clock.h"

namespace kalendo::cli {
namespace {

// A time to its second, as a difference takes it: a wall time, or an instant.
struct Second {
  WallTime wall;                        // where it is one
  std::optional<std::int64_t> instant;  // seconds since 1970 UTC, where it is one
};

Second SecondOf(const NamedTime& time) {
  if (const auto* fields = std::get_if<DosFields>(&time)) {
    return {{{fields->year, fields->month, fields->day},
             fields->hour,
             fields->minute,
             fields->second,
             0},
            std::nullopt};
  }
  if (const auto* wall = std::get_if<WallTime>(&time)) {
    WallTime second = *wall;
    second.nanosecond = 0;
    return {second, std::nullopt};
  }
  return {{}, std::get<timespec>(time).tv_sec};
}

// Follows the same rule for a capture time: without an offset it stays a wall time, with one it
// becomes an instant. The milliseconds are left out here, not rounded.
Second SecondOf(const CaptureTime& time) {
  const WallTime wall{time.date, time.time.hour, time.time.minute, time.time.second, 0};
  if (!time.minutes_east) return {wall, std::nullopt};
  // Clocks east of UTC run ahead of it, so the offset is subtracted: 15:33:32 at +02:00 has
  // minutes_east 120, and less 7200 seconds is 13:33:32 UTC.
  return {{}, SecondsSinceEpoch(wall) - *time.minutes_east * 60L};
}

// The instant of `time`, a wall time placed in `zone`; raises Exception where it falls in a gap.
std::int64_t InstantIn(const Second& time, const NamedZone& zone, const ClockFrom& clock) {
  if (time.instant) return *time.instant;
  const std::vector<time_t> instants = InstantsInZone(time.wall, zone);
  // A wall time can name no instant, one or two in a zone. The empty case must be refused before
  // front() is called; of two, the first is the earlier, the same choice that PlaceInZone makes
  // for the run's files.
  if (instants.empty()) {
    throw Exception("--clock-from: " + clock.file + "=" + clock.time + ": " +
                    WallTimeText(time.wall) + " falls in a daylight-saving gap of " + zone.name);
  }
  return instants.front();
}

// The seconds from `taken` to `told`, as the header of this unit says.
std::int64_t Difference(const Second& taken, const Second& told,
                        const std::optional<NamedZone>& zone, const ClockFrom& clock) {
  // Both wall times are counted as if they were UTC, so no daylight-saving change enters the
  // difference: 293 days 03:04:05 is 293 * 86400 + 11045 = 25326245 seconds.
  if (!taken.instant && !told.instant) {
    return SecondsSinceEpoch(told.wall) - SecondsSinceEpoch(taken.wall);
  }
  if (taken.instant && told.instant) return *told.instant - *taken.instant;
  // From here on exactly one of the two is an instant, which is why the message can describe each
  // side by its own test.
  if (!zone) {
    throw Exception("--clock-from: " + clock.time + (told.instant ? " has a" : " has no") +
                    " UTC offset and the capture time of " + clock.file +
                    (taken.instant ? " has one" : " has none") +
                    ": give both alike, or --capture-zone for the one without");
  }
  // InstantIn hands the side that is an instant back unchanged and places only the other. Told
  // 16:33:32 in +02:00 is 14:33:32 UTC; less a taken instant of 13:33:32 UTC, that gives 3600.
  return InstantIn(told, *zone, clock) - InstantIn(taken, *zone, clock);
}

// The capture time of the file of `clock`, read from `sources`; raises Exception where it cannot
// be read or has none.
CaptureReading ReadTaken(const ClockFrom& clock, const CaptureSources& sources) {
  CaptureReading reading;
  try {
    reading = CaptureTimeOf(HeldFile::Find(clock.file, NameMatch::kExactAlsoHidden), sources);
  } catch (const EInOutError& error) {
    throw Exception("--clock-from: cannot read " + clock.file + ": " + ReasonOf(error, clock.file));
  }
  // These two checks let Learn dereference `time` and `camera` of the returned reading without
  // testing them again.
  if (!reading.time) throw Exception("--clock-from: " + clock.file + " " + reading.Reason());
  if (!reading.camera) {
    throw Exception("--clock-from: " + clock.file + " names no camera (no Exif Make or Model)");
  }
  return reading;
}

// "+293 days 03:04:05", "-00:00:07", "+1 day 00:00:00".
std::string DifferenceText(std::int64_t seconds) {
  // [0, 2^63]: the magnitude of any difference of two times of years 1 to 9999, and far more.
  std::uint64_t left =
      seconds < 0 ? 0 - static_cast<std::uint64_t>(seconds) : static_cast<std::uint64_t>(seconds);
  // 25326245 seconds give 293 days and leave 11045, which prints as 03:04:05.
  const std::uint64_t days = left / 86400;
  left %= 86400;  // [0, 86399]
  char clock[16];
  std::snprintf(clock, sizeof clock, "%02u:%02u:%02u", static_cast<unsigned>(left / 3600),
                static_cast<unsigned>(left / 60 % 60), static_cast<unsigned>(left % 60));
  // The sign comes from `seconds`, as `left` holds only the magnitude; a difference of zero gets a
  // plus.
  std::string text(1, seconds < 0 ? '-' : '+');
  if (days > 0) text += std::to_string(days) + (days == 1 ? " day " : " days ");
  return text + clock;
}

}  // namespace

CameraClocks CameraClocks::Learn(const Arguments& arguments, const RegionalFormats& formats) {
  CameraClocks clocks;
  const CaptureSources sources = CaptureSourcesOf(arguments);
  for (const ClockFrom& clock : arguments.clock_from) {
    Second told;
    try {
      // TIME is read before FILE is opened, so where both are bad the message is about TIME.
      told = SecondOf(ReadStampText(clock.time, formats));
    } catch (const EConvertError& error) {
      throw Exception("--clock-from: " + error.Message());
    }
    const CaptureReading taken = ReadTaken(clock, sources);
    // Each pass that does not raise appends one clock, so clocks_[i] always belongs to
    // clock_from[i] and the message can name the earlier file by that index.
    for (std::size_t i = 0; i < clocks.clocks_.size(); ++i) {
      if (SameCamera(clocks.clocks_[i].camera, *taken.camera)) {
        throw Exception("--clock-from: " + clock.file + " and " + arguments.clock_from[i].file +
                        " are of one camera, " + DescribeCamera(*taken.camera));
      }
    }
    clocks.clocks_.push_back(
        {*taken.camera, Difference(SecondOf(*taken.time), told, arguments.capture_zone, clock), 0});
  }
  return clocks;
}

// The pointer leads into `clocks_`, so that CaptureTargetOf can count a moved file on the clock
// itself. It holds only as long as the vector does not grow, which happens in Learn alone.
CameraClocks::Clock* CameraClocks::Of(const std::optional<CameraIdentity>& camera) {
  if (!camera) return nullptr;
  Clock* found = nullptr;
  for (Clock& clock : clocks_) {
    if (!SameCamera(clock.camera, *camera)) continue;
    // The search goes on after a first match, since a second one makes the choice ambiguous;
    // taking the first would move the file by a difference that may be another camera's.
    if (found != nullptr) {
      throw Exception("its camera, " + DescribeCamera(*camera) + ", names no serial number, " +
                      "so it may be " + DescribeCamera(found->camera) + " or " +
                      DescribeCamera(clock.camera));
    }
    found = &clock;
  }
  return found;
}

void CameraClocks::Report() const {
  // A clock that moved nothing is named too, with "0 files".
  for (const Clock& clock : clocks_) {
    Complain("the clock of " + DescribeCamera(clock.camera) + " is moved by " +
                 DifferenceText(clock.shift),
             std::to_string(clock.files) + (clock.files == 1 ? " file" : " files"));
  }
}

}  // namespace kalendo::cli
