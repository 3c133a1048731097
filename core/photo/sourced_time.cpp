// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/photo/sourced_time.h"

#include "core/photo/sidecar_names.h"

namespace kalendo {

SourcedTime SourcedTimeOf(int dir_fd, const FileLook& look, const CaptureSources& sources,
                          SidecarPlace sidecar) {
  SourcedTime result;
  if (sidecar != SidecarPlace::kNone && IsJsonName(look.entry_name)) {
    result.reason = "it is a JSON file, no photo or video";
    result.no_photo = true;
    return result;
  }
  const bool capture_asked = sources.metadata || sources.name;
  std::optional<SidecarReading> sidecar_reading;
  // Keeps the reading even when it holds no time, since its reason may be reported below; an empty
  // optional means the sidecar was never asked.
  const auto read_sidecar = [&] {
    sidecar_reading = ReadSidecarTime(dir_fd, look.entry_name);
    return sidecar_reading->seconds.has_value();
  };
  CaptureReading capture;
  // The short circuit reads the sidecar here only for kFirst, and a time found there spares
  // reading the capture time.
  if (!(sidecar == SidecarPlace::kFirst && read_sidecar())) {
    if (capture_asked) capture = CaptureTimeOf(dir_fd, look, sources);
    if (!capture.time && sidecar == SidecarPlace::kLast) read_sidecar();
  }
  // Needs no check of `sidecar`: under kLast the sidecar is read only when the capture gave no
  // time, so at most one of the two holds one.
  if (sidecar_reading && sidecar_reading->seconds) {
    result.sidecar = std::move(sidecar_reading);
  } else if (capture.time) {
    result.capture = capture.time;
    result.camera = capture.camera;
  } else if (sidecar_reading &&
             (!capture_asked || sidecar_reading->reason != NoSidecarTime::kNoSidecar)) {
    // With metadata asked and no time in it, a sidecar that does not parse gives "its sidecar is
    // no JSON", while a missing one leaves the capture's reason.
    result.reason = sidecar_reading->Reason();
  } else {
    // A reason of the photo library follows a file's name.
    result.reason = "it " + capture.Reason();
    result.no_photo = capture.reason == NoCaptureTime::kNotAPhoto;
  }
  return result;
}

}  // namespace kalendo
