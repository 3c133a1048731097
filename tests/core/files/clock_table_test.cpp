// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/clock_table.h"

#include <gtest/gtest.h>
#include <sys/sysmacros.h>

#include <optional>
#include <string>

#include "core/files/volume_clock.h"

namespace kalendo {
namespace {

TEST(ClockOfMount, ReadsTheFatDriversOffsetFromTheSuperOptions) {
  const struct {
    const char* fs_type;
    const char* super_options;
    int kernel_minutes_west;
    VolumeClock clock;
  } kCases[] = {
      {"vfat", "rw,fmask=0022,dmask=0022,tz=UTC,errors=remount-ro", -60,
       VolumeClock::FixedOffset(0)},
      {"vfat", "rw,time_offset=-420", 0, VolumeClock::FixedOffset(-420)},
      {"vfat", "time_offset=120", 0, VolumeClock::FixedOffset(120)},
      {"msdos", "rw,fmask=0022,time_offset=765,errors=remount-ro", 0,
       VolumeClock::FixedOffset(765)},
      // Neither: sys_tz, whose minutes count west.
      {"vfat", "rw,fmask=0022,dmask=0022,codepage=437", 0, VolumeClock::FixedOffset(0)},
      {"vfat", "rw,fmask=0022,dmask=0022,codepage=437", -60, VolumeClock::FixedOffset(60)},
      {"msdos", "rw", 300, VolumeClock::FixedOffset(-300)},
      {"vfat", "", 0, VolumeClock::FixedOffset(0)},
      // Options that only look like the offset's.
      {"vfat", "rw,tz=Europe/Berlin,my_time_offset=60", -60, VolumeClock::FixedOffset(60)},
      {"vfat", "rw,time_offset=2h", -60, VolumeClock::FixedOffset(60)},
      // exFAT entries carry their own offsets: its mount options do not tell them.
      {"exfat", "rw,fmask=0022,time_offset=120,errors=remount-ro", 0, VolumeClock::LocalTime()},
      {"ext4", "rw,tz=UTC", 0, VolumeClock::LocalTime()},
      {"fuseblk", "rw,user_id=0,group_id=0,time_offset=60", 0, VolumeClock::LocalTime()},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.fs_type << " " << c.super_options);
    EXPECT_EQ(ClockOfMount(c.fs_type, c.super_options, c.kernel_minutes_west), c.clock);
  }
}

// Sources that answer from a text and a number, and count how often each is read.
struct FakeSources {
  std::optional<std::string> mount_table;
  int kernel_minutes_west = 0;
  int table_reads = 0;
  int zone_reads = 0;

  ClockSources Sources() {
    return {[this] {
              ++table_reads;
              return mount_table;
            },
            [this] {
              ++zone_reads;
              return kernel_minutes_west;
            }};
  }
};

// Lines as kernels write them for a card, a stick, an image and an exFAT drive.
constexpr const char* kMountTable =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n"
    "40 22 8:17 / /media/alice/CARD rw,nosuid,nodev,relatime shared:190 - vfat /dev/sdb1 "
    "rw,fmask=0022,dmask=0022,codepage=437,iocharset=utf8,shortname=mixed,tz=UTC,"
    "errors=remount-ro\n"
    "41 22 8:33 / /media/alice/STICK\\040A rw,nosuid,nodev,relatime shared:191 - vfat "
    "/dev/sdc1 rw,fmask=0077,dmask=0077,codepage=437,iocharset=ascii,shortname=mixed,"
    "time_offset=-420,errors=remount-ro\n"
    "42 22 7:0 / /mnt/image rw,relatime shared:192 - msdos /dev/loop0 "
    "rw,fmask=0022,dmask=0022,codepage=437,time_offset=120,errors=remount-ro\n"
    "43 22 8:49 / /mnt/old rw,relatime shared:193 - vfat /dev/sdd1 "
    "rw,fmask=0022,dmask=0022,codepage=437,iocharset=ascii,shortname=mixed,errors=remount-ro\n"
    "44 22 8:65 / /media/alice/EXT rw,nosuid,nodev,relatime shared:194 - exfat /dev/sde1 "
    "rw,uid=1000,gid=1000,fmask=0022,dmask=0022,iocharset=utf8,errors=remount-ro\n";

TEST(ClockTable, GivesEachVolumeOfTheMountTableItsClock) {
  FakeSources fake{kMountTable, -60};
  ClockTable table(fake.Sources());
  const struct {
    dev_t device;
    VolumeClock clock;
  } kCases[] = {
      {makedev(8, 1), VolumeClock::LocalTime()},
      {makedev(8, 17), VolumeClock::FixedOffset(0)},
      {makedev(8, 33), VolumeClock::FixedOffset(-420)},
      {makedev(7, 0), VolumeClock::FixedOffset(120)},
      {makedev(8, 49), VolumeClock::FixedOffset(60)},
      {makedev(8, 65), VolumeClock::LocalTime()},
      {makedev(0, 99), VolumeClock::LocalTime()},  // in no line: a btrfs subvolume
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << major(c.device) << ":" << minor(c.device));
    EXPECT_EQ(table.ClockOf(c.device), c.clock);
  }
  // One read of the table for all the volumes it lists, one more for the device it does not.
  EXPECT_EQ(fake.table_reads, 2);
}

TEST(ClockTable, ReadsTheTableAgainForADeviceItDoesNotKnowAndOnceForgotten) {
  FakeSources fake{kMountTable, 0};
  ClockTable table(fake.Sources());
  EXPECT_EQ(table.ClockOf(makedev(8, 17)), VolumeClock::FixedOffset(0));
  EXPECT_EQ(fake.table_reads, 1);
  EXPECT_EQ(table.ClockOf(makedev(8, 33)), VolumeClock::FixedOffset(-420));
  EXPECT_EQ(fake.table_reads, 1);

  // A card mounted since: unknown, so the table is read again.
  *fake.mount_table += "45 22 8:81 / /media/alice/NEW rw - vfat /dev/sdf1 rw,time_offset=60\n";
  EXPECT_EQ(table.ClockOf(makedev(8, 81)), VolumeClock::FixedOffset(60));
  EXPECT_EQ(fake.table_reads, 2);

  // A device that the table does not show is remembered, not looked for at every lookup.
  EXPECT_EQ(table.ClockOf(makedev(0, 99)), VolumeClock::LocalTime());
  EXPECT_EQ(table.ClockOf(makedev(0, 99)), VolumeClock::LocalTime());
  EXPECT_EQ(fake.table_reads, 3);

  // Remounted with another offset: seen only once the table is forgotten.
  fake.mount_table = "40 22 8:17 / /media/alice/CARD rw - vfat /dev/sdb1 rw,time_offset=330\n";
  fake.kernel_minutes_west = 300;
  EXPECT_EQ(table.ClockOf(makedev(8, 17)), VolumeClock::FixedOffset(0));
  table.Forget();
  EXPECT_EQ(table.ClockOf(makedev(8, 17)), VolumeClock::FixedOffset(330));
  EXPECT_EQ(fake.table_reads, 4);
  EXPECT_EQ(fake.zone_reads, fake.table_reads);
}

TEST(ClockTable, TableThatCannotBeReadGivesLocalTime) {
  FakeSources fake{std::nullopt, 0};
  ClockTable table(fake.Sources());
  EXPECT_EQ(table.ClockOf(makedev(8, 17)), VolumeClock::LocalTime());
  EXPECT_EQ(table.ClockOf(makedev(8, 17)), VolumeClock::LocalTime());
  EXPECT_EQ(fake.table_reads, 1);
}

TEST(ClockTable, ProcessTableReadsTheSourcesItIsGiven) {
  FakeSources fake{"40 22 8:17 / /media/card rw - vfat /dev/sdb1 rw,time_offset=120\n", 0};
  const ClockSources before = ReplaceClockSources(fake.Sources());
  const VolumeClock card = ClockOfDevice(makedev(8, 17));
  *fake.mount_table = "40 22 8:17 / /media/card rw - vfat /dev/sdb1 rw,tz=UTC\n";
  const VolumeClock known = ClockOfDevice(makedev(8, 17));
  ForgetVolumeClocks();
  const VolumeClock reread = ClockOfDevice(makedev(8, 17));
  ReplaceClockSources(before);
  EXPECT_EQ(card, VolumeClock::FixedOffset(120));
  EXPECT_EQ(known, VolumeClock::FixedOffset(120));
  EXPECT_EQ(reread, VolumeClock::FixedOffset(0));
}

// The machine's own table lists the volume of the root; its clock is that of its type.
TEST(ClockTable, SystemSourcesReadTheMountTableAndTheKernelsZone) {
  const ClockSources system = SystemClockSources();
  const std::optional<std::string> text = system.mount_table();
  ASSERT_TRUE(text);
  EXPECT_NE(text->find(" / "), std::string::npos);
  const int minutes_west = system.kernel_minutes_west();
  EXPECT_GE(minutes_west, -24 * 60);
  EXPECT_LE(minutes_west, 24 * 60);
}

}  // namespace
}  // namespace kalendo
