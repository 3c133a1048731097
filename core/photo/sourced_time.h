// SPDX-License-Identifier: GPL-3.0-or-later
// The time that the sources a run asks for give a file: its capture time (capture_sources.h) and
// the time of the Google Takeout JSON beside it (sidecar_time.h), the sidecar asked before the
// capture time or after it, each read only where the one before it gave no time. A JSON file
// itself is no photo. What the time then becomes (a wall time or an instant, moved or placed in a
// zone) is the run's to say; this says only which time it is, or why there is none.

#ifndef KALENDO_CORE_PHOTO_SOURCED_TIME_H_
#define KALENDO_CORE_PHOTO_SOURCED_TIME_H_

#include <optional>
#include <string>

#include "core/files/filestamp.h"
#include "core/photo/camera_identity.h"
#include "core/photo/capture_sources.h"
#include "core/photo/capture_time.h"
#include "core/photo/sidecar_time.h"

namespace kalendo {

// Where a run asks a file's sidecar: not at all, before its capture time, or after it.
enum class SidecarPlace { kNone, kFirst, kLast };

// A file's time from its sources, or why it has none.
struct SourcedTime {
  std::optional<SidecarReading> sidecar;  // the sidecar's reading, where its time is the file's
  std::optional<CaptureTime> capture;     // the capture time, where that is the file's time
  std::optional<CameraIdentity> camera;   // the camera its metadata names, with a capture time
  // Where there is neither, why, as the programs print it after "cannot set the stamp of NAME: ":
  //   "it has no capture time", "its sidecar names no time"
  std::string reason;
  bool no_photo = false;  // there is none as it is no photo or video at all
};

// The time of the file that `look` saw in the directory open as `dir_fd`, from `sources` (none
// where neither of their sources is asked) and from its sidecar where `sidecar` asks: the
// sidecar's own fault says more than a photo without a time, its absence less. Raises only
// std::bad_alloc.
SourcedTime SourcedTimeOf(int dir_fd, const FileLook& look, const CaptureSources& sources,
                          SidecarPlace sidecar);

}  // namespace kalendo

#endif  // KALENDO_CORE_PHOTO_SOURCED_TIME_H_
