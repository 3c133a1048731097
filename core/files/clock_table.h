// SPDX-License-Identifier: GPL-3.0-or-later
// Which clock (see volume_clock.h) each volume of the machine keeps, by device number.
//
// A volume of type vfat or msdos keeps the fixed offset its mount gives the FAT driver: in the
// super options, "time_offset=N" means N minutes east of UTC (the driver subtracts N minutes from
// each stored time to get UTC), "tz=UTC" means 0, and without either the driver takes the
// kernel's own zone, sys_tz, which is set at boot and is usually UTC. Every other volume,
// exFAT included, keeps the local-time clock.
//
// The table is read from the mount table's major:minor field, which is the st_dev of the files of
// that mount. It is read again when a lookup meets a device it does not know; a device that is
// still not there (a btrfs subvolume, whose st_dev the table does not show) and every device of a
// table that cannot be read keep the local-time clock until the table is forgotten.

#ifndef KALENDO_CORE_FILES_CLOCK_TABLE_H_
#define KALENDO_CORE_FILES_CLOCK_TABLE_H_

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/files/volume_clock.h"

namespace kalendo {

// The clock of a mount of type `fs_type` with `super_options` (the mount line's last field),
// sys_tz being `kernel_minutes_west` minutes west of UTC; looks at nothing else.
//   ClockOfMount("vfat", "rw,fmask=0022,time_offset=-420", 0)  // FixedOffset(-420)
//   ClockOfMount("vfat", "rw,fmask=0022", -60)                 // FixedOffset(60)
//   ClockOfMount("exfat", "rw,time_offset=120", 0)             // LocalTime()
VolumeClock ClockOfMount(std::string_view fs_type, std::string_view super_options,
                         int kernel_minutes_west) noexcept;

// Where a table reads from: the text of a mount table, nothing when it cannot be read; and
// sys_tz's minutes west of UTC.
struct ClockSources {
  std::function<std::optional<std::string>()> mount_table;
  std::function<int()> kernel_minutes_west;
};

// The process's own sources: /proc/self/mountinfo, and sys_tz as the raw gettimeofday system
// call gives it (the C library's gettimeofday has not passed the zone on since glibc 2.31).
ClockSources SystemClockSources();

class ClockTable {
 public:
  explicit ClockTable(ClockSources sources) : sources_(std::move(sources)) {}

  // The clock of the volume with device number `device`, reading the sources again first when
  // the device is not known.
  VolumeClock ClockOf(dev_t device);

  // Forgets every device, so that the next lookup reads the sources again.
  void Forget() noexcept { clocks_.clear(); }

  // Reads from `sources` from now on, every device forgotten; gives the sources before.
  ClockSources ReplaceSources(ClockSources sources) {
    clocks_.clear();
    return std::exchange(sources_, std::move(sources));
  }

 private:
  ClockSources sources_;
  std::unordered_map<dev_t, VolumeClock> clocks_;
};

// The clock of the volume with device number `device`, from the process's table, which reads
// SystemClockSources() unless a test replaced them.
VolumeClock ClockOfDevice(dev_t device) noexcept;

// Has the process's table read the mount table again at its next lookup, and every volume's
// keeping told again (see time_keeping.h): for a mount notifier.
void ForgetVolumeClocks() noexcept;

// Makes the process's table read from `sources`, forgetting every device; gives the sources it
// read from before. A seam for tests.
ClockSources ReplaceClockSources(ClockSources sources);

}  // namespace kalendo

#endif  // KALENDO_CORE_FILES_CLOCK_TABLE_H_
