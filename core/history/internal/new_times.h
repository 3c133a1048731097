// SPDX-License-Identifier: GPL-3.0-or-later
// The times that the targets of a run give its files on their volumes' clocks and grids.

#ifndef KALENDO_CORE_HISTORY_INTERNAL_NEW_TIMES_H_
#define KALENDO_CORE_HISTORY_INTERNAL_NEW_TIMES_H_

#include <time.h>

#include <optional>

#include "core/files/filestamp.h"
#include "core/files/volume_clock.h"
#include "core/history/apply.h"
#include "core/time/wall_time.h"

namespace kalendo {

// The times that the targets of a run give its files: the instants of a stamp or a wall time on
// a volume's clock are worked out once for the files that follow one another with the same
// target and clock (a run of one time over one volume works them out once).
class NewTimes {
 public:
  // The time, as asked (not yet on the volume's grid), that `target` gives the file `look` saw;
  // nothing when the file is to be left untouched. Raises EConvertError "Invalid argument to time
  // encode" for a stamp whose local time falls in a gap of the file's clock, and Exception for a
  // wall time there, or a time that the file's volume does not hold ("The stamp of NAME cannot be
  // TIME: its volume holds times from FIRST to LAST; it was left as it is").
  std::optional<timespec> Of(const StampTarget& target, const FileLook& look);

 private:
  struct Known {
    VolumeClock clock;
    WallTime time;
    WallInstants instants;
  };
  // The instants of `time` on `clock`, from the last ones where they are the same.
  const WallInstants& InstantsOf(const VolumeClock& clock, const WallTime& time);

  std::optional<Known> last_;
};

}  // namespace kalendo

#endif  // KALENDO_CORE_HISTORY_INTERNAL_NEW_TIMES_H_
