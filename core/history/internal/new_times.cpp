// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/history/internal/new_times.h"

#include <string>
#include <variant>

#include "core/files/time_keeping.h"
#include "core/history/internal/make_step.h"
#include "core/time/exact_text.h"
#include "core/time/exceptions.h"

namespace kalendo {
namespace {

// `to` for the file `look` saw, unless its volume cannot hold it on its grid: refused before
// anything is set, as the drivers would move it to the nearer end of their range without a word.
timespec Held(const FileLook& look, const timespec& to) {
  const std::optional<TimeRange> range = RangeOf(look.keeping, look.clock);
  if (Holds(range, OnGrid(look.keeping, to))) return to;
  throw LeftAsItIs(look.entry_name,
                   "cannot be " + ExactText(to, FractionDigits::kNeeded) +
                       ": its volume holds times from " +
                       ExactText(range->first, FractionDigits::kNeeded) + " to " +
                       ExactText(OnGrid(look.keeping, range->last), FractionDigits::kNeeded));
}

}  // namespace

const WallInstants& NewTimes::InstantsOf(const VolumeClock& clock, const WallTime& time) {
  if (!last_ || !(last_->time == time) || !(last_->clock == clock)) {
    last_.emplace(Known{clock, time, WallInstants(clock, time)});
  }
  return last_->instants;
}

std::optional<timespec> NewTimes::Of(const StampTarget& target, const FileLook& look) {
  const timespec& modified = look.status.st_mtim;
  if (const auto* stamp = std::get_if<DosTime>(&target)) {
    if (look.Stamp() == *stamp) return std::nullopt;
    const std::optional<WallTime> time = WallTimeOfStamp(*stamp);
    const std::optional<timespec> instant =
        time ? InstantsOf(look.clock, *time).ForFileAt(modified.tv_sec) : std::nullopt;
    if (!instant) throw EConvertError("Invalid argument to time encode");
    return Held(look, *instant);
  }
  timespec to{};
  if (const auto* time = std::get_if<WallTime>(&target)) {
    const std::optional<timespec> instant =
        InstantsOf(look.clock, *time).ForFileAt(modified.tv_sec);
    if (!instant) {
      throw Exception("its new time " + WallTimeText(*time) +
                      " does not exist in the time zone (a daylight-saving gap)");
    }
    to = *instant;
  } else {
    to = std::get<ExactTime>(target).time;
  }
  if (SameTime(OnGrid(look.keeping, modified), OnGrid(look.keeping, to))) return std::nullopt;
  return Held(look, to);
}

}  // namespace kalendo
