#include "core/files/time_keeping.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include "core/files/unique_fd.h"
#include "tests/core/file_fixture.h"
#include "tests/test_support.h"

namespace kalendo {
namespace {

using test_support::Utc;

bool Same(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

TEST(TimeKeeping, KeepsWhatEachTypeOfVolumeStores) {
  const time_t odd = Utc(2024, 6, 15, 13, 17, 59);
  const time_t first = Utc(1980, 1, 1, 0, 0, 0);
  const time_t last = Utc(2107, 12, 31, 23, 59, 59);
  const VolumeClock utc = VolumeClock::FixedOffset(0);
  const VolumeClock east = VolumeClock::FixedOffset(120);
  const struct {
    const char* what;
    TimeKeeping keeping;
    VolumeClock clock;
    timespec asked;
    timespec on_grid;
    timespec stored;
    bool otherwise;  // the time stored is another than the one asked, beyond the grid
  } kCases[] = {
      {"exact",
       TimeKeeping::kExact,
       utc,
       {odd, 123456789},
       {odd, 123456789},
       {odd, 123456789},
       false},
      {"exact before 1980",
       TimeKeeping::kExact,
       utc,
       {first - 1, 0},
       {first - 1, 0},
       {first - 1, 0},
       false},
      {"FAT drops the odd second",
       TimeKeeping::kFat,
       utc,
       {odd, 370000000},
       {odd - 1, 0},
       {odd - 1, 0},
       false},
      {"FAT before 1980 on its clock",
       TimeKeeping::kFat,
       east,
       {first - 7200 - 2, 0},
       {first - 7200 - 2, 0},
       {first - 7200, 0},
       true},
      {"FAT after 2107 on its clock",
       TimeKeeping::kFat,
       east,
       {last - 7200 + 2, 0},
       {last - 7200 + 1, 0},
       {last - 7200 - 1, 0},
       true},
      {"FAT before the epoch rounds down",
       TimeKeeping::kFat,
       utc,
       {-3, 0},
       {-4, 0},
       {first, 0},
       true},
      {"exFAT keeps hundredths",
       TimeKeeping::kExfat,
       east,
       {odd, 379999999},
       {odd, 370000000},
       {odd, 370000000},
       false},
      {"exFAT clamps in UTC, whatever its offset",
       TimeKeeping::kExfat,
       east,
       {first - 3600, 0},
       {first - 3600, 0},
       {first, 0},
       true},
      {"exFAT after 2107",
       TimeKeeping::kExfat,
       utc,
       {last + 1, 0},
       {last + 1, 0},
       {last, 990000000},
       true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(Same(OnGrid(c.keeping, c.asked), c.on_grid));
    EXPECT_TRUE(Same(StoredTime(c.keeping, c.clock, c.asked), c.stored));
    EXPECT_EQ(StoredOtherwise(c.keeping, c.asked, c.stored), c.otherwise);
  }
}

TEST(TimeKeeping, TellsAVolumeOfNeitherTypeAsExact) {
  ScratchDir dir;
  const UniqueFd fd(open(dir.Path().c_str(), O_PATH | O_CLOEXEC));
  ASSERT_TRUE(fd.IsOpen());
  EXPECT_EQ(TimeKeepingOf(fd.Get()), TimeKeeping::kExact);
  EXPECT_EQ(TimeKeepingOf(-1), TimeKeeping::kExact);
}

}  // namespace
}  // namespace kalendo
