// SPDX-License-Identifier: GPL-3.0-or-later
// The clocks of cameras that set --clock-from puts right. "FILE was taken at TIME" gives the
// difference between TIME and FILE's capture time, read from the run's sources, which then moves
// the capture time of every file of the run that comes from FILE's camera (camera_identity.h) as a
// --shift of that many seconds moves it: a wall time by its fields, an instant by the seconds. The
// files of other cameras, and those that name none, are left as they are.
//
// The difference is whole seconds, each time taken to its second, as a clock shows them. Both
// times wall times, it is their fields' difference; both instants, theirs. A wall time (a regional
// TEXT, ISO 8601 without an offset, a capture time without one) and an instant differ only once
// the wall time is placed in --capture-zone, which also places the run's wall times; without one
// the mix is refused, as nothing else says where the camera's clock was:
//   taken 2022-06-05 15:33:32 (no offset), TIME 2023-03-25T18:37:37  // +293 days 03:04:05
//   taken 2022-06-05 15:33:32 +02:00, TIME 2022-06-05T14:33:32Z     // +01:00:00
//   taken 2022-06-05 15:33:32 +02:00, TIME 2022-06-05T16:33:32      // refused; placed in
//                                                                   // --capture-zone=+02:00,
//                                                                   // +01:00:00

#ifndef KALENDO_CLI_CAMERA_CLOCK_H_
#define KALENDO_CLI_CAMERA_CLOCK_H_

#include <cstdint>
#include <optional>
#include <vector>

#include "cli/arguments.h"
#include "core/photo/camera_identity.h"
#include "core/time/datetext.h"

namespace kalendo::cli {

class CameraClocks {
 public:
  struct Clock {
    CameraIdentity camera;
    std::int64_t shift = 0;  // seconds
    std::int64_t files = 0;  // of the run, given a moved time
  };

  // The clocks of the command line's --clock-from, TIME read under `formats`, none without one.
  // Raises Exception for a TIME that names no time, a FILE that cannot be read, has no capture
  // time or names no camera, a mix of a wall time and an instant without --capture-zone, and two
  // FILEs of one camera.
  static CameraClocks Learn(const Arguments& arguments, const RegionalFormats& formats);

  bool Empty() const noexcept { return clocks_.empty(); }

  // The clock of a file's camera; nothing for another camera or a file that names none. Raises
  // Exception for a camera that is two clocks' (one without a serial, of a model whose bodies
  // the clocks tell apart by theirs).
  Clock* Of(const std::optional<CameraIdentity>& camera);

  // Names each clock's difference and the files it moved on standard error:
  //   "kalendo-cli: the clock of Canon EOS 5D (serial 123) is moved by +293 days 03:04:05: 12
  //   files"
  void Report() const;

 private:
  std::vector<Clock> clocks_;
};

}  // namespace kalendo::cli

#endif  // KALENDO_CLI_CAMERA_CLOCK_H_
