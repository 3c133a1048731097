#include "cli/shift.h"

namespace kalendo::cli {

std::optional<DosTime> ShiftedStamp(DosTime stamp, std::int64_t seconds) noexcept {
  constexpr std::int64_t kSecondsPerDay = 86400;
  const DosFields fields = DosFields::Unpack(stamp);
  const auto day = TryMakeDate(fields.year, fields.month, fields.day);
  if (stamp == 0 || !fields.IsValid() || !day) return std::nullopt;
  // Seconds since the start of day 0; a stamp's lie in [62451532800, 66498307199], and a shift
  // that the parser takes is below 2^49, so nothing overflows.
  const std::int64_t moved = static_cast<std::int64_t>(*day) * kSecondsPerDay + fields.hour * 3600 +
                             fields.minute * 60 + fields.second + seconds;
  if (moved < 0) return std::nullopt;
  const std::int64_t new_day = moved / kSecondsPerDay;
  const std::int64_t second_of_day = moved % kSecondsPerDay;  // [0, 86399]
  const DateParts date = SplitDate(static_cast<TDateTime>(new_day));
  if (date.year < kFirstDosYear || date.year > kLastDosYear) return std::nullopt;
  return DosFields{date.year,
                   date.month,
                   date.day,
                   static_cast<std::uint16_t>(second_of_day / 3600),
                   static_cast<std::uint16_t>(second_of_day / 60 % 60),
                   static_cast<std::uint16_t>(second_of_day % 60)}
      .Pack();
}

}  // namespace kalendo::cli
