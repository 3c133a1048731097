// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/time_keeping.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <map>

namespace kalendo {
namespace {

// The magic numbers statfs gives these file systems (linux/magic.h).
constexpr long kMsdosMagic = 0x4d44;  // vfat and msdos alike
constexpr long kExfatMagic = 0x2011BAB0;
constexpr long kExtMagic = 0xEF53;  // ext2, ext3 and ext4 alike

constexpr time_t k1980Utc = 315532800;      // 1980-01-01 00:00:00 UTC
constexpr time_t kEnd2107Utc = 4354819199;  // 2107-12-31 23:59:59 UTC
// ext4's 34-bit seconds, from the signed 32-bit ones' first.
constexpr time_t kFirstExtSecond = -2147483648;     // 1901-12-13 20:45:52 UTC
constexpr time_t kLastExtSecond = 15032385535;      // 2446-05-10 22:38:55 UTC
constexpr time_t kLastSmallExtSecond = 2147483647;  // 2038-01-19 03:14:07 UTC

constexpr long kNanosecondsPerSecond = 1'000'000'000;

// The steps of the grids that volumes keep, finest first: a volume that shows one in what it
// stores kept the time it was asked for, as finely as it can.
constexpr long kUsualGrids[] = {1'000, 1'000'000, 10'000'000, kNanosecondsPerSecond,
                                2 * kNanosecondsPerSecond};

bool Before(const timespec& a, const timespec& b) noexcept {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

bool Same(const timespec& a, const timespec& b) noexcept {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

std::map<dev_t, TimeKeeping>& KnownTimeKeepings() {
  static std::map<dev_t, TimeKeeping> known;
  return known;
}

}  // namespace

std::optional<TimeKeeping> KnownTimeKeeping(dev_t device) noexcept {
  const std::map<dev_t, TimeKeeping>& known = KnownTimeKeepings();
  if (const auto it = known.find(device); it != known.end()) return it->second;
  return std::nullopt;
}

TimeKeeping TimeKeepingOfDevice(dev_t device, int fd) {
  if (const std::optional<TimeKeeping> known = KnownTimeKeeping(device)) return *known;
  const TimeKeeping keeping = TimeKeepingOf(fd);
  KnownTimeKeepings().emplace(device, keeping);
  return keeping;
}

void ForgetTimeKeepings() noexcept { KnownTimeKeepings().clear(); }

void AssumeTimeKeeping(dev_t device, TimeKeeping keeping) {
  KnownTimeKeepings().insert_or_assign(device, keeping);
}

TimeKeeping TimeKeepingOf(int fd) noexcept {
  struct statfs volume {};
  if (fstatfs(fd, &volume) != 0) return TimeKeeping::kExact;
  switch (volume.f_type) {
    case kMsdosMagic:
      return TimeKeeping::kFat;
    case kExfatMagic:
      return TimeKeeping::kExfat;
    case kExtMagic: {
      struct statx status {};
      const bool birth = statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &status) == 0 &&
                         (status.stx_mask & STATX_BTIME) != 0;
      return birth ? TimeKeeping::kExt : TimeKeeping::kSmallExt;
    }
    default:
      return TimeKeeping::kExact;
  }
}

long GridOf(TimeKeeping keeping) noexcept {
  switch (keeping) {
    case TimeKeeping::kFat:
      return 2 * kNanosecondsPerSecond;
    case TimeKeeping::kExfat:
      return 10'000'000;
    case TimeKeeping::kSmallExt:
      return kNanosecondsPerSecond;
    case TimeKeeping::kExact:
    case TimeKeeping::kExt:
      break;
  }
  return 1;
}

timespec CutToGrid(const timespec& time, long grid) noexcept {
  if (grid < kNanosecondsPerSecond) return {time.tv_sec, time.tv_nsec - time.tv_nsec % grid};
  const time_t seconds = grid / kNanosecondsPerSecond;
  return {time.tv_sec - (((time.tv_sec % seconds) + seconds) % seconds), 0};
}

timespec OnGrid(TimeKeeping keeping, const timespec& time) noexcept {
  return CutToGrid(time, GridOf(keeping));
}

std::optional<TimeRange> RangeOf(TimeKeeping keeping, const VolumeClock& clock) noexcept {
  switch (keeping) {
    case TimeKeeping::kFat: {
      // The range of the fields, on the volume's fixed offset (a local-time clock is not FAT's).
      const time_t offset = static_cast<time_t>(clock.MinutesEast()) * 60;
      return TimeRange{{k1980Utc - offset, 0}, {kEnd2107Utc - 1 - offset, 0}};
    }
    case TimeKeeping::kExfat:
      return TimeRange{{k1980Utc, 0}, {kEnd2107Utc, 990'000'000}};
    case TimeKeeping::kExt:
      return TimeRange{{kFirstExtSecond, 0}, {kLastExtSecond, kNanosecondsPerSecond - 1}};
    case TimeKeeping::kSmallExt:
      return TimeRange{{kFirstExtSecond, 0}, {kLastSmallExtSecond, kNanosecondsPerSecond - 1}};
    case TimeKeeping::kExact:
      break;
  }
  return std::nullopt;
}

bool Holds(const std::optional<TimeRange>& range, const timespec& time) noexcept {
  return !range || (!Before(time, range->first) && !Before(range->last, time));
}

Storing HowStored(TimeKeeping keeping, const timespec& asked, const timespec& stored) noexcept {
  if (Same(asked, stored)) return {};
  const long own = GridOf(keeping);
  if (Same(CutToGrid(asked, own), stored)) return {StoredAs::kOnGrid, own};
  for (const long grid : kUsualGrids) {
    if (grid > own && Same(CutToGrid(asked, grid), stored)) return {StoredAs::kOnGrid, grid};
  }
  return {StoredAs::kOtherwise, 1};
}

}  // namespace kalendo
