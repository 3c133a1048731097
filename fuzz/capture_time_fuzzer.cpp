// SPDX-License-Identifier: GPL-3.0-or-later
// Reads the input as a file's capture time and camera (through a descriptor, as the programs do,
// both ways of reading a video's time) and as a file's name. Aborts when anything but a lack of
// memory escapes the reading, when two readings of the same bytes differ (one in UTC, one in a
// zone of daylight saving time: a file's capture time is the file's, whatever the reader's zone),
// when a time read is no valid date and time of 1980 to 2107 or has an offset beyond ±14:00, when
// the stamp made of it names no valid date and time, or when a camera read keeps padding or names
// neither make nor model.

#include <stdlib.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/files/volume_clock.h"
#include "core/photo/capture_stamp.h"
#include "core/photo/capture_time.h"
#include "core/photo/name_time.h"
#include "fuzz/fuzz_input.h"

namespace {

using kalendo::CaptureReading;
using kalendo::fuzz::Check;

// A text of a camera as CameraIdentityOf leaves it: no NUL, no blank at its end.
void CheckTrimmed(const std::string& text) {
  Check(text.find('\0') == std::string::npos);
  Check(text.empty() || text.back() != ' ');
}

void CheckReading(const CaptureReading& reading) {
  if (reading.camera) {
    Check(!reading.camera->make.empty() || !reading.camera->model.empty());
    for (const std::string* text :
         {&reading.camera->make, &reading.camera->model, &reading.camera->serial}) {
      CheckTrimmed(*text);
    }
  }
  if (!reading.time) return;
  const kalendo::CaptureTime& time = *reading.time;
  Check(time.date.year >= kalendo::kFirstDosYear && time.date.year <= kalendo::kLastDosYear);
  Check(kalendo::TryMakeDate(time.date.year, time.date.month, time.date.day).has_value());
  Check(kalendo::TryMakeTime(time.time.hour, time.time.minute, time.time.second,
                             time.time.millisecond)
            .has_value());
  Check(!time.minutes_east || (*time.minutes_east >= -840 && *time.minutes_east <= 840));
  Check(!time.minutes_east || time.unusable_offset.empty());
  for (const kalendo::VolumeClock clock :
       {kalendo::VolumeClock::LocalTime(), kalendo::VolumeClock::FixedOffset(-420)}) {
    const auto stamp = kalendo::StampOfCapture(time, clock, 0);
    Check(!stamp.stamp || kalendo::DosFields::Unpack(stamp.stamp->stamp).IsValid());
  }
}

bool Same(const CaptureReading& a, const CaptureReading& b) {
  return a.time == b.time && a.reason == b.reason && a.detail == b.detail && a.camera == b.camera;
}

// The capture time of the file open as `fd`, read in the time zone `zone`.
CaptureReading ReadIn(const char* zone, int fd) {
  Check(setenv("TZ", zone, 1) == 0);
  tzset();
  return kalendo::ReadCaptureTime(fd, kalendo::VideoTime::kUtc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int fd = memfd_create("capture-time-fuzzer", MFD_CLOEXEC);
  Check(fd >= 0);
  Check(ftruncate(fd, 0) == 0);
  Check(pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));
  const CaptureReading berlin = ReadIn("Europe/Berlin", fd);
  const CaptureReading utc = ReadIn("UTC", fd);
  CheckReading(utc);
  Check(Same(utc, berlin));
  CheckReading(kalendo::ReadCaptureTime(fd, kalendo::VideoTime::kLocal));
  const std::string_view name(reinterpret_cast<const char*>(data), size < 64 ? size : 64);
  CheckReading(kalendo::CaptureTimeOfName(name, kalendo::NameDate::kAccepted));
  CheckReading(kalendo::CaptureTimeOfName(name, kalendo::NameDate::kRefused));
  return 0;
}
