// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/time_keeping.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <string>

#include "core/files/unique_fd.h"
#include "tests/core/file_fixture.h"
#include "tests/test_support.h"

namespace kalendo {
namespace {

using test_support::Utc;

bool Same(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

TEST(TimeKeeping, KeepsEachTypeOfVolumesGridAndRange) {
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
    bool holds;
  } kCases[] = {
      {"exact", TimeKeeping::kExact, utc, {odd, 123456789}, {odd, 123456789}, true},
      {"exact at any time",
       TimeKeeping::kExact,
       utc,
       {-(time_t{1} << 60), 1},
       {-(time_t{1} << 60), 1},
       true},
      {"ext keeps nanoseconds", TimeKeeping::kExt, utc, {odd, 123456789}, {odd, 123456789}, true},
      {"ext from 1901", TimeKeeping::kExt, utc, {-2147483648, 0}, {-2147483648, 0}, true},
      {"ext not before",
       TimeKeeping::kExt,
       utc,
       {-2147483649, 999999999},
       {-2147483649, 999999999},
       false},
      {"ext to 2446",
       TimeKeeping::kExt,
       utc,
       {15032385535, 999999999},
       {15032385535, 999999999},
       true},
      {"ext not after", TimeKeeping::kExt, utc, {15032385536, 0}, {15032385536, 0}, false},
      {"small ext keeps whole seconds",
       TimeKeeping::kSmallExt,
       utc,
       {odd, 123456789},
       {odd, 0},
       true},
      {"small ext to 2038",
       TimeKeeping::kSmallExt,
       utc,
       {2147483647, 999999999},
       {2147483647, 0},
       true},
      {"small ext not after", TimeKeeping::kSmallExt, utc, {2147483648, 0}, {2147483648, 0}, false},
      {"FAT drops the odd second", TimeKeeping::kFat, utc, {odd, 370000000}, {odd - 1, 0}, true},
      {"FAT from 1980 on its clock",
       TimeKeeping::kFat,
       east,
       {first - 7200, 0},
       {first - 7200, 0},
       true},
      {"FAT not before",
       TimeKeeping::kFat,
       east,
       {first - 7200 - 2, 0},
       {first - 7200 - 2, 0},
       false},
      {"FAT to 2107 on its clock",
       TimeKeeping::kFat,
       east,
       {last - 7200, 0},
       {last - 7200 - 1, 0},
       true},
      {"FAT not after", TimeKeeping::kFat, east, {last - 7200 + 1, 0}, {last - 7200 + 1, 0}, false},
      {"FAT before the epoch rounds down", TimeKeeping::kFat, utc, {-3, 0}, {-4, 0}, false},
      {"exFAT keeps hundredths",
       TimeKeeping::kExfat,
       east,
       {odd, 379999999},
       {odd, 370000000},
       true},
      {"exFAT from 1980 in UTC, whatever its offset",
       TimeKeeping::kExfat,
       east,
       {first - 1, 0},
       {first - 1, 0},
       false},
      {"exFAT to 2107 in UTC",
       TimeKeeping::kExfat,
       east,
       {last, 990000000},
       {last, 990000000},
       true},
      {"exFAT not after", TimeKeeping::kExfat, utc, {last + 1, 0}, {last + 1, 0}, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(Same(OnGrid(c.keeping, c.asked), c.on_grid));
    EXPECT_EQ(Holds(RangeOf(c.keeping, c.clock), c.on_grid), c.holds);
  }
}

// A volume shows a grid coarser than its type's only in what it stores; what lies off every grid
// is another time.
TEST(TimeKeeping, TellsTheGridAVolumeKeptFromWhatItStored) {
  const time_t odd = Utc(2024, 6, 15, 13, 17, 59);
  const struct {
    const char* what;
    TimeKeeping keeping;
    timespec asked, stored;
    StoredAs as;
    long grid;
  } kCases[] = {
      {"as asked", TimeKeeping::kExt, {odd, 5}, {odd, 5}, StoredAs::kAsked, 1},
      {"whole seconds",
       TimeKeeping::kExt,
       {odd, 750000000},
       {odd, 0},
       StoredAs::kOnGrid,
       1000000000},
      {"microseconds",
       TimeKeeping::kExact,
       {odd, 123456789},
       {odd, 123456000},
       StoredAs::kOnGrid,
       1000},
      {"FAT's own two seconds",
       TimeKeeping::kFat,
       {odd, 750000000},
       {odd - 1, 0},
       StoredAs::kOnGrid,
       2000000000},
      {"exFAT's hundredths",
       TimeKeeping::kExfat,
       {odd, 759},
       {odd, 0},
       StoredAs::kOnGrid,
       10000000},
      {"two seconds before the epoch",
       TimeKeeping::kExact,
       {-3, 0},
       {-4, 0},
       StoredAs::kOnGrid,
       2000000000},
      {"the end of a range",
       TimeKeeping::kExt,
       {Utc(2150, 1, 1, 0, 0, 0), 0},
       {2147483647, 0},
       StoredAs::kOtherwise,
       1},
      {"wrapped", TimeKeeping::kExact, {4294967296 + 5, 0}, {5, 0}, StoredAs::kOtherwise, 1},
      {"rounded up", TimeKeeping::kExact, {odd, 999999999}, {odd + 1, 0}, StoredAs::kOtherwise, 1},
      {"nothing stored", TimeKeeping::kExact, {odd, 0}, {odd - 3600, 0}, StoredAs::kOtherwise, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const Storing storing = HowStored(c.keeping, c.asked, c.stored);
    EXPECT_EQ(storing.as, c.as);
    if (c.as == StoredAs::kOnGrid) {
      EXPECT_EQ(storing.grid, c.grid);
    }
  }
}

TEST(TimeKeeping, TellsTheTypeOfAVolume) {
  EXPECT_EQ(TimeKeepingOf(-1), TimeKeeping::kExact);
  if (!RunningAsRoot()) GTEST_SKIP() << "only root can mount";
  if (const auto& refusal = test_support::MountNamespaceRefusal()) GTEST_SKIP() << *refusal;
  struct Kinds {
    bool mounted;
    TimeKeeping tmpfs, ext, small_ext;
  };
  const Kinds kinds = InChildProcess(ChildSetup::kOwnMounts, [] {
    Kinds result{};
    ScratchDir dir;
    const std::string tmp = dir.Path() + "/tmp";
    mkdir(tmp.c_str(), 0755);
    const std::string small_ext = test_support::MountCoarseVolume(dir.Path());
    const std::string ext = test_support::MountExt4Volume(dir.Path());
    result.mounted = !small_ext.empty() && !ext.empty() &&
                     mount("tmpfs", tmp.c_str(), "tmpfs", 0, "size=64k") == 0;
    if (!result.mounted) return result;
    const auto keeping = [](const std::string& path) {
      return TimeKeepingOf(UniqueFd(open(path.c_str(), O_PATH | O_CLOEXEC)).Get());
    };
    result.tmpfs = keeping(tmp);
    result.ext = keeping(ext);
    result.small_ext = keeping(small_ext);
    for (const std::string& volume : {tmp, ext, small_ext}) umount2(volume.c_str(), MNT_DETACH);
    return result;
  });
  ASSERT_TRUE(kinds.mounted) << "mkfs.ext3, mkfs.ext4 or a loop device is missing; "
                                "scripts/setup.sh installs e2fsprogs";
  EXPECT_EQ(kinds.tmpfs, TimeKeeping::kExact);
  EXPECT_EQ(kinds.ext, TimeKeeping::kExt);
  EXPECT_EQ(kinds.small_ext, TimeKeeping::kSmallExt);
}

}  // namespace
}  // namespace kalendo
