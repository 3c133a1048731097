// The times that the targets of a run give its files on their volumes' clocks.

#ifndef KALENDO_CORE_HISTORY_INTERNAL_NEW_TIMES_H_
#define KALENDO_CORE_HISTORY_INTERNAL_NEW_TIMES_H_

#include <time.h>

#include <optional>

#include "core/files/volume_clock.h"
#include "core/history/apply.h"
#include "core/time/datetime.h"

namespace kalendo {

// The times that the targets of a run give its files: the instants of a DosTime on a volume's
// clock are worked out once for the files that follow one another with the same stamp and clock
// (a run of one stamp over one volume works them out once).
class NewTimes {
 public:
  // The time that `target` gives a file of stamp `stamp` and time `modified` on `clock`; nothing
  // when the file is to be left untouched. Raises EConvertError for a local time in a gap of that
  // clock.
  std::optional<timespec> Of(const StampTarget& target, DosTime stamp, const VolumeClock& clock,
                             const timespec& modified);

 private:
  struct Known {
    VolumeClock clock;
    DosTime stamp;
    StampInstants instants;
  };
  std::optional<Known> last_;
};

}  // namespace kalendo

#endif  // KALENDO_CORE_HISTORY_INTERNAL_NEW_TIMES_H_
