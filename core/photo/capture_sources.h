// SPDX-License-Identifier: GPL-3.0-or-later
// The capture time of a held file from the sources a run asks for: its metadata, its name, or
// both, the metadata first and the name only where the metadata gives none, as the programs'
// "from the photo" and "from the name" do.

#ifndef KALENDO_CORE_PHOTO_CAPTURE_SOURCES_H_
#define KALENDO_CORE_PHOTO_CAPTURE_SOURCES_H_

#include <string_view>

#include "core/files/filestamp.h"
#include "core/photo/capture_time.h"
#include "core/photo/name_time.h"

namespace kalendo {

struct CaptureSources {
  bool metadata = true;  // the time the photo or video carries (capture_time.h)
  bool name = false;     // the time in the file's own name (name_time.h)
  VideoTime video_time = VideoTime::kUtc;
  NameDate name_date = NameDate::kRefused;
};

// The capture time of `file` from `sources`. Where none gives one, the reason is the metadata's,
// unless the name has a date that it could not give (a date alone, or one outside 1980 to 2107):
// that says more than a photo without metadata. The camera is the metadata's, where it is read.
//   a held "IMG_20220605_153332.jpg" without Exif, {true, true}:
//   2022-06-05 15:33:32 (file name)
CaptureReading CaptureTimeOf(const HeldFile& file, const CaptureSources& sources);
// As above, for the file that `look` saw in the directory open as `dir_fd`, read as
// ReadCaptureTime(dir_fd, look, ...) reads it.
CaptureReading CaptureTimeOf(int dir_fd, const FileLook& look, const CaptureSources& sources);

}  // namespace kalendo

#endif  // KALENDO_CORE_PHOTO_CAPTURE_SOURCES_H_
