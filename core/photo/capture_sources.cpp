#include "core/photo/capture_sources.h"

#include "core/files/path.h"

namespace kalendo {

CaptureReading CaptureTimeOf(const HeldFile& file, const CaptureSources& sources) {
  CaptureReading metadata;
  if (sources.metadata) {
    metadata = ReadCaptureTime(file, sources.video_time);
    if (metadata.time || !sources.name) return metadata;
  }
  CaptureReading name = CaptureTimeOfName(BaseName(file.Path()), sources.name_date);
  if (name.time || !sources.metadata) return name;
  const bool name_has_a_date =
      name.reason == NoCaptureTime::kOnlyDateInName || name.reason == NoCaptureTime::kOutOfRange;
  return name_has_a_date ? name : metadata;
}

}  // namespace kalendo
