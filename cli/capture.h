// SPDX-License-Identifier: GPL-3.0-or-later
// The time that set --from-photo, --from-name and --from-sidecar give a file, and the column of
// get --photo.
//
// A file's capture time comes from the sources the command line names (capture_sources.h) and is
// given to the millisecond it carries: a wall time without an offset, which the clock of the
// file's own volume places as any wall time, and an exact instant with one. A --shift moves it:
// a wall time by its fields, as any shift moves a time, an instant by the seconds themselves.
// With --capture-zone a wall time is instead read in that zone once moved, so that a shift is
// calendar arithmetic there, and becomes the instant it names: the earlier where it falls twice,
// none where it falls in a gap; a time with an offset (a movie's UTC, a Pixel's name) keeps it.
// The time of a Google Takeout sidecar (sidecar_time.h) is an instant of any year, which no zone
// moves, asked before the file's own capture time or after it as the command line gives the
// options; a JSON file itself is no photo. With --clock-from the shift is the clock of the file's
// camera (camera_clock.h), and a file of another camera, or of none, is left as it is.

#ifndef KALENDO_CLI_CAPTURE_H_
#define KALENDO_CLI_CAPTURE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/arguments.h"
#include "cli/camera_clock.h"
#include "core/files/filestamp.h"
#include "core/history/apply.h"
#include "core/photo/capture_sources.h"
#include "core/photo/sourced_time.h"
#include "core/time/zone_clock.h"

namespace kalendo::cli {

// Why a file whose moved time left the calendar is refused.
inline constexpr std::string_view kMovedOutOfRange =
    "the moved time lies outside the years 1 to 9999";

// The sources of a command line's capture times.
CaptureSources CaptureSourcesOf(const Arguments& arguments);

// Where a command line asks a file's sidecar.
SidecarPlace SidecarPlaceOf(const Arguments& arguments);

// A file's new time, or why it has none, and its capture time as a verbose run names it.
struct CaptureTarget {
  std::optional<StampTarget> target;
  std::string reason;       // when there is no target: "has no capture time"
  bool no_photo = false;    // when there is none as it is no photo or video at all
  std::string description;  // DescribeCaptureTime of the capture time, where there is one
  // When there is none as the file is not of a camera whose clock the run moves: the reason is
  // then "taken by another camera (NIKON D750), left as it is".
  bool other_camera = false;
};

// The new time of the file that a run found as `found`, read from it while it is still the file
// the run looked at, and from its sidecar where `sidecar` asks; moved by `shift`, or by the clock
// of its camera where `clocks` holds any (and that clock's files counted); a time without an
// offset placed in `zone` where there is one; the capture time described only when `describe`
// asks for it, with the zone that placed it:
//   "2024-10-27 02:30:00 (Exif.Photo.DateTimeOriginal) (in Europe/Berlin, the earlier of two)"
// Raises Exception where two of `clocks` could move the file (CameraClocks::Of).
CaptureTarget CaptureTargetOf(const FoundFile& found, const CaptureSources& sources,
                              SidecarPlace sidecar, std::optional<std::int64_t> shift,
                              CameraClocks& clocks, const std::optional<NamedZone>& zone,
                              bool describe);

// The capture time of the file that `look` saw in the directory open as `dir_fd`, as get --photo
// prints it, in ISO 8601 with the milliseconds and offset the file gives (a movie's UTC time as
// +00:00), "-" where it has none.
//   "2022-06-05T15:33:32.123+02:00", "2022-06-05T15:33:32", "-"
std::string CaptureColumnOf(int dir_fd, const FileLook& look, const CaptureSources& sources);

}  // namespace kalendo::cli

#endif  // KALENDO_CLI_CAPTURE_H_
