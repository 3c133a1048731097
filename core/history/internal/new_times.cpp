#include "core/history/internal/new_times.h"

#include <variant>

#include "core/time/exceptions.h"

namespace kalendo {

std::optional<timespec> NewTimes::Of(const StampTarget& target, DosTime stamp,
                                     const VolumeClock& clock, const timespec& modified) {
  if (const auto* new_stamp = std::get_if<DosTime>(&target)) {
    if (stamp == *new_stamp) return std::nullopt;
    if (!last_ || last_->stamp != *new_stamp || !(last_->clock == clock)) {
      last_.emplace(Known{clock, *new_stamp, StampInstants(clock, *new_stamp)});
    }
    const std::optional<time_t> instant = last_->instants.ForFileAt(modified.tv_sec);
    if (!instant) throw EConvertError("Invalid argument to time encode");
    return timespec{*instant, 0};
  }
  const timespec& to = std::get<ExactTime>(target).time;
  if (SameTime(modified, to)) return std::nullopt;
  return to;
}

}  // namespace kalendo
