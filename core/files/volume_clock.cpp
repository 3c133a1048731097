#include "core/files/volume_clock.h"

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kalendo {
namespace {

constexpr time_t kSecondsPerDay = 86400;
// The day number (see TryMakeDate) of 1970-01-01, where the system's instants count from.
constexpr std::int64_t kUnixEpochDay = 719163;
// The instants, read as UTC, of 1980-01-01 00:00:00 and 2108-01-01 00:00:00: the stamps' range.
constexpr time_t kFirstDosSecond = 315532800;
constexpr time_t kEndDosSecond = 4354819200;
// Beyond any offset the kernel accepts (a day either way), so that adding one cannot overflow.
constexpr time_t kSlack = 2 * kSecondsPerDay;

static_assert(sizeof(time_t) == 8, "stamps of 2038 to 2107 need a 64-bit time_t");

std::uint16_t Field(int value) noexcept { return static_cast<std::uint16_t>(value); }

// The fields as the C library's broken-down time holds them.
tm BrokenDownOf(const DosFields& fields) noexcept {
  tm broken_down{};
  broken_down.tm_year = fields.year - 1900;
  broken_down.tm_mon = fields.month - 1;
  broken_down.tm_mday = fields.day;
  broken_down.tm_hour = fields.hour;
  broken_down.tm_min = fields.minute;
  broken_down.tm_sec = fields.second;
  return broken_down;
}

DosTime LocalStampOf(time_t instant) noexcept {
  tm local;
  if (localtime_r(&instant, &local) == nullptr) return 0;
  const int year = local.tm_year + 1900;
  if (year < kFirstDosYear || year > kLastDosYear) return 0;
  // Past the year check, every field of localtime_r lies within the range of its bits.
  return DosFields{Field(year),          Field(local.tm_mon + 1),
                   Field(local.tm_mday), Field(local.tm_hour),
                   Field(local.tm_min),  Field(WithoutLeapSecond(local.tm_sec))}
      .Pack();
}

// The fields read as UTC, counted without leap seconds as the kernel counts: the calendar of
// datetime.h, not the C library's, which under a "right/" zone would count them.
DosTime FixedStampOf(time_t instant, int minutes_east) noexcept {
  if (instant < kFirstDosSecond - kSlack || instant >= kEndDosSecond + kSlack) return 0;
  const time_t shifted = instant + time_t{minutes_east} * 60;
  if (shifted < kFirstDosSecond || shifted >= kEndDosSecond) return 0;
  const time_t days = shifted / kSecondsPerDay;                     // [3652, 50403]
  const auto seconds = static_cast<int>(shifted % kSecondsPerDay);  // [0, 86399]
  const DateParts date = SplitDate(static_cast<TDateTime>(days + kUnixEpochDay));
  return DosFields{
      date.year,          date.month, date.day, Field(seconds / 3600), Field(seconds / 60 % 60),
      Field(seconds % 60)}
      .Pack();
}

time_t FixedInstantOf(const DosFields& fields, int minutes_east) noexcept {
  // The date is valid, so its day number is a whole number of [722815, 769563].
  const auto day = static_cast<std::int64_t>(*TryMakeDate(fields.year, fields.month, fields.day));
  return (day - kUnixEpochDay) * kSecondsPerDay + fields.hour * 3600 + fields.minute * 60 +
         fields.second - time_t{minutes_east} * 60;
}

// The instants at which the local date and time of `fields` fall in the process's time zone,
// earliest first: none in a daylight-saving gap, two in an overlap.
std::vector<time_t> LocalInstantsOf(const DosFields& fields) noexcept {
  tm wanted = BrokenDownOf(fields);
  const time_t as_utc = timegm(&wanted);
  // Every offset in force within a day of the fields; each is tried, and kept where the local
  // time it gives is the one wanted.
  std::vector<time_t> instants;
  for (const time_t probe : {as_utc - kSecondsPerDay, as_utc, as_utc + kSecondsPerDay}) {
    tm local;
    if (localtime_r(&probe, &local) == nullptr) continue;
    const time_t instant = as_utc - local.tm_gmtoff;
    tm check;
    if (localtime_r(&instant, &check) == nullptr) continue;
    if (check.tm_year == wanted.tm_year && check.tm_mon == wanted.tm_mon &&
        check.tm_mday == wanted.tm_mday && check.tm_hour == wanted.tm_hour &&
        check.tm_min == wanted.tm_min && check.tm_sec == wanted.tm_sec &&
        std::find(instants.begin(), instants.end(), instant) == instants.end()) {
      instants.push_back(instant);
    }
  }
  std::sort(instants.begin(), instants.end());
  return instants;
}

long UtcOffsetAt(time_t instant) noexcept {
  tm local;
  return localtime_r(&instant, &local) != nullptr ? local.tm_gmtoff : 0;
}

}  // namespace

DosTime VolumeClock::StampOf(time_t instant) const noexcept {
  return local_time_ ? LocalStampOf(instant) : FixedStampOf(instant, minutes_east_);
}

std::optional<time_t> VolumeClock::InstantToApply(DosTime stamp, time_t current) const noexcept {
  return StampInstants(*this, stamp).ForFileAt(current);
}

StampInstants::StampInstants(const VolumeClock& clock, DosTime stamp) noexcept {
  const DosFields fields = DosFields::Unpack(stamp);
  if (!fields.IsValid()) return;
  if (!clock.IsLocalTime()) {
    instants_.push_back(FixedInstantOf(fields, clock.MinutesEast()));
  } else {
    instants_ = LocalInstantsOf(fields);
  }
}

std::optional<time_t> StampInstants::ForFileAt(time_t current) const noexcept {
  if (instants_.empty()) return std::nullopt;
  if (instants_.size() == 1) return instants_.front();
  const long offset = UtcOffsetAt(current);
  for (const time_t instant : instants_) {
    if (UtcOffsetAt(instant) == offset) return instant;
  }
  return instants_.front();
}

}  // namespace kalendo
