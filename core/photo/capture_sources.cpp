// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/photo/capture_sources.h"

#include "core/files/path.h"

namespace kalendo {

namespace {

// The capture time of `file` from `sources`, its metadata read through `read_metadata`.
template <typename ReadMetadata>
CaptureReading FromSources(std::string_view entry_name, const CaptureSources& sources,
                           ReadMetadata read_metadata) {
  CaptureReading metadata;
  if (sources.metadata) {
    metadata = read_metadata();
    if (metadata.time || !sources.name) return metadata;
  }
  CaptureReading name = CaptureTimeOfName(BaseName(entry_name), sources.name_date);
  // The camera is the metadata's whichever source gives the time.
  name.camera = metadata.camera;
  if (name.time || !sources.metadata) return name;
  const bool name_has_a_date =
      name.reason == NoCaptureTime::kOnlyDateInName || name.reason == NoCaptureTime::kOutOfRange;
  return name_has_a_date ? name : metadata;
}

}  // namespace

CaptureReading CaptureTimeOf(const HeldFile& file, const CaptureSources& sources) {
  return FromSources(file.EntryName(), sources,
                     [&] { return ReadCaptureTime(file, sources.video_time); });
}

CaptureReading CaptureTimeOf(int dir_fd, const FileLook& look, const CaptureSources& sources) {
  return FromSources(look.entry_name, sources,
                     [&] { return ReadCaptureTime(dir_fd, look, sources.video_time); });
}

}  // namespace kalendo
