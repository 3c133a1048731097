// Moving a stamp by a fixed amount, as a camera's clock that was off is mended.
//
// The amount moves the stamp's own fields in calendar arithmetic: a day is the same wall time on
// the next date, whatever daylight saving does in between, and the instant that the moved fields
// get is decided afterwards by the volume's clock, as for any stamp that is set.

#ifndef KALENDO_CLI_SHIFT_H_
#define KALENDO_CLI_SHIFT_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/time/datetime.h"

namespace kalendo::cli {

// The stamp `seconds` (even) after `stamp`; nothing when `stamp` names no valid date and time or
// the result lies outside 1980 to 2107.
//   ShiftedStamp(516384932, 3600)     // 516386980: 1995-06-07 14:05:08
//   ShiftedStamp(DosFields{2024, 3, 30, 2, 30, 0}.Pack(), 86400)  // 2024-03-31 02:30:00
std::optional<DosTime> ShiftedStamp(DosTime stamp, std::int64_t seconds) noexcept;

// Why a file whose shifted stamp left the range is refused.
inline constexpr std::string_view kMovedOutOfRange =
    "the moved stamp lies outside the years 1980 to 2107";

}  // namespace kalendo::cli

#endif  // KALENDO_CLI_SHIFT_H_
