#include "core/photo/capture_sources.h"

#include "core/files/path.h"

namespace kalendo {

namespace {

// The capture time of `file` from `sources`, its metadata read through `read_metadata`.
template <typename ReadMetadata>
CaptureReading FromSources(const HeldFile& file, const CaptureSources& sources,
                           ReadMetadata read_metadata) {
  CaptureReading metadata;
  if (sources.metadata) {
    metadata = read_metadata();
    if (metadata.time || !sources.name) return metadata;
  }
  CaptureReading name = CaptureTimeOfName(BaseName(file.Path()), sources.name_date);
  if (name.time || !sources.metadata) return name;
  const bool name_has_a_date =
      name.reason == NoCaptureTime::kOnlyDateInName || name.reason == NoCaptureTime::kOutOfRange;
  return name_has_a_date ? name : metadata;
}

}  // namespace

CaptureReading CaptureTimeOf(const HeldFile& file, const CaptureSources& sources) {
  return FromSources(file, sources, [&] { return ReadCaptureTime(file, sources.video_time); });
}

CaptureReading CaptureTimeOf(const HeldFile& file, std::string_view name,
                             const CaptureSources& sources) {
  return FromSources(file, sources,
                     [&] { return ReadCaptureTime(file, name, sources.video_time); });
}

}  // namespace kalendo
