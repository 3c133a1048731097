// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/capture.h"

#include <cstdio>
#include <variant>
#include <vector>

#include "core/files/filestamp.h"
#include "core/photo/sidecar_time.h"
#include "core/time/exact_text.h"
#include "core/time/wall_time.h"

namespace kalendo::cli {
namespace {

// The target of a capture time, moved by `shift` where there is one: a wall time, to the
// millisecond, by its fields; an instant by the seconds themselves.
std::optional<StampTarget> MovedTarget(const CaptureTime& time, std::optional<std::int64_t> shift) {
  const WallTime wall{time.date, time.time.hour, time.time.minute, time.time.second,
                      time.time.millisecond * 1'000'000L};
  if (time.minutes_east) {
    return ExactTime{{static_cast<time_t>(SecondsSinceEpoch(wall) - *time.minutes_east * 60L +
                                          shift.value_or(0)),
                      wall.nanosecond}};
  }
  if (!shift) return wall;
  if (const auto moved = MovedWallTime(wall, *shift)) return *moved;
  return std::nullopt;
}

// The target of a sidecar's time, moved by `shift` where there is one, and the time as a verbose
// run names it: "1965-07-04T00:00:00+00:00 (photoTakenTime of IMG.JPG.json)".
CaptureTarget SidecarTarget(const SidecarReading& reading, std::optional<std::int64_t> shift,
                            bool describe) {
  const timespec time{static_cast<time_t>(*reading.seconds + shift.value_or(0)), 0};
  std::string description;
  if (describe) {
    description = ExactText({static_cast<time_t>(*reading.seconds), 0}, FractionDigits::kNeeded) +
                  " (" + std::string(reading.field) + " of " + reading.json + ")";
  }
  return {ExactTime{time}, "", false, std::move(description), false};
}

// The target of a file that a run with --clock-from leaves as it is, as no clock is its camera's.
CaptureTarget OtherCameraTarget(const std::optional<CameraIdentity>& camera) {
  return {std::nullopt,
          camera ? "taken by another camera (" + DescribeCamera(*camera) + "), left as it is"
                 : "names no camera, left as it is",
          false, "", true};
}

// Places the wall time that `result` targets in `zone`: the instant it names there, the earlier
// of two (described where `describe` asks), or none, with the reason, in a gap.
void PlaceInZone(const NamedZone& zone, bool describe, CaptureTarget& result) {
  const WallTime wall = std::get<WallTime>(*result.target);
  const std::vector<time_t> instants = InstantsInZone(wall, zone);
  if (instants.empty()) {
    result.reason =
        "the time " + WallTimeText(wall) + " falls in a daylight-saving gap of " + zone.name;
    result.target.reset();
    return;
  }
  if (describe) {
    result.description +=
        " (in " + zone.name + (instants.size() > 1 ? ", the earlier of two)" : ")");
  }
  result.target = ExactTime{{instants.front(), wall.nanosecond}};
}

}  // namespace

SidecarPlace SidecarPlaceOf(const Arguments& arguments) {
  if (!arguments.from_sidecar) return SidecarPlace::kNone;
  return arguments.sidecar_first ? SidecarPlace::kFirst : SidecarPlace::kLast;
}

CaptureSources CaptureSourcesOf(const Arguments& arguments) {
  return {arguments.from_photo || arguments.photo, arguments.from_name,
          arguments.local_video_time.value_or(false) ? VideoTime::kLocal : VideoTime::kUtc,
          arguments.name_date ? NameDate::kAccepted : NameDate::kRefused};
}

CaptureTarget CaptureTargetOf(const FoundFile& found, const CaptureSources& sources,
                              SidecarPlace sidecar, std::optional<std::int64_t> shift,
                              CameraClocks& clocks, const std::optional<NamedZone>& zone,
                              bool describe) {
  const SourcedTime sourced = SourcedTimeOf(found.directory_fd, found.look, sources, sidecar);
  if (sourced.sidecar) return SidecarTarget(*sourced.sidecar, shift, describe);
  if (!sourced.capture) return {std::nullopt, sourced.reason, sourced.no_photo, "", false};
  CameraClocks::Clock* clock = nullptr;
  if (!clocks.Empty()) {
    if ((clock = clocks.Of(sourced.camera)) == nullptr) return OtherCameraTarget(sourced.camera);
    shift = clock->shift;
  }
  const CaptureTime& time = *sourced.capture;
  CaptureTarget result{std::nullopt, "", false, describe ? DescribeCaptureTime(time) : "", false};
  if (!(result.target = MovedTarget(time, shift))) {
    result.reason = std::string(kMovedOutOfRange);
  } else if (zone && std::holds_alternative<WallTime>(*result.target)) {
    PlaceInZone(*zone, describe, result);
  }
  if (clock != nullptr && result.target) ++clock->files;
  return result;
}

std::string CaptureColumnOf(int dir_fd, const FileLook& look, const CaptureSources& sources) {
  const CaptureReading reading = CaptureTimeOf(dir_fd, look, sources);
  if (!reading.time) return "-";
  const CaptureTime& time = *reading.time;
  char text[40];
  int length = std::snprintf(text, sizeof text, "%04d-%02d-%02d", time.date.year, time.date.month,
                             time.date.day);
  if (!time.date_only) {
    length += std::snprintf(text + length, sizeof text - length, "T%02d:%02d:%02d", time.time.hour,
                            time.time.minute, time.time.second);
    if (time.time.millisecond != 0) {
      length += std::snprintf(text + length, sizeof text - length, ".%03d", time.time.millisecond);
    }
  }
  if (time.minutes_east) {
    const int minutes = *time.minutes_east < 0 ? -*time.minutes_east : *time.minutes_east;
    std::snprintf(text + length, sizeof text - length, "%c%02d:%02d",
                  *time.minutes_east < 0 ? '-' : '+', minutes / 60, minutes % 60);
  }
  return text;
}

}  // namespace kalendo::cli
