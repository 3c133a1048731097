#include "core/files/time_keeping.h"

#include <sys/statfs.h>

#include <algorithm>
#include <map>

namespace kalendo {
namespace {

// The magic numbers statfs gives these file systems (linux/magic.h).
constexpr long kMsdosMagic = 0x4d44;  // vfat and msdos alike
constexpr long kExfatMagic = 0x2011BAB0;

constexpr time_t k1980Utc = 315532800;      // 1980-01-01 00:00:00 UTC
constexpr time_t kEnd2107Utc = 4354819199;  // 2107-12-31 23:59:59 UTC

bool Before(const timespec& a, const timespec& b) noexcept {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

timespec Clamped(const timespec& time, const timespec& low, const timespec& high) noexcept {
  if (Before(time, low)) return low;
  if (Before(high, time)) return high;
  return time;
}

time_t FloorEven(time_t seconds) noexcept { return seconds - (((seconds % 2) + 2) % 2); }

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

TimeKeeping TimeKeepingOf(int fd) noexcept {
  struct statfs volume {};
  if (fstatfs(fd, &volume) != 0) return TimeKeeping::kExact;
  if (volume.f_type == kMsdosMagic) return TimeKeeping::kFat;
  if (volume.f_type == kExfatMagic) return TimeKeeping::kExfat;
  return TimeKeeping::kExact;
}

timespec OnGrid(TimeKeeping keeping, const timespec& time) noexcept {
  switch (keeping) {
    case TimeKeeping::kFat:
      return {FloorEven(time.tv_sec), 0};
    case TimeKeeping::kExfat:
      return {time.tv_sec, time.tv_nsec - time.tv_nsec % 10'000'000};
    case TimeKeeping::kExact:
      break;
  }
  return time;
}

timespec StoredTime(TimeKeeping keeping, const VolumeClock& clock, const timespec& time) noexcept {
  const timespec on_grid = OnGrid(keeping, time);
  switch (keeping) {
    case TimeKeeping::kFat: {
      // The range of the fields, on the volume's fixed offset (a local-time clock is not FAT's).
      const time_t offset = static_cast<time_t>(clock.MinutesEast()) * 60;
      return Clamped(on_grid, {k1980Utc - offset, 0}, {kEnd2107Utc - 1 - offset, 0});
    }
    case TimeKeeping::kExfat:
      return Clamped(on_grid, {k1980Utc, 0}, {kEnd2107Utc, 990'000'000});
    case TimeKeeping::kExact:
      break;
  }
  return on_grid;
}

bool StoredOtherwise(TimeKeeping keeping, const timespec& asked, const timespec& stored) noexcept {
  const timespec a = OnGrid(keeping, asked);
  const timespec s = OnGrid(keeping, stored);
  return Before(a, s) || Before(s, a);
}

}  // namespace kalendo
