// SPDX-License-Identifier: GPL-3.0-or-later
// How finely, and over which times, a volume keeps a file's modification time, by the type of
// its file system, so that a run can tell in advance what a volume will store of the time it asks
// for, refuse a time the volume cannot hold, and after the change tell what the volume did.
//
// FAT (vfat, msdos) keeps its fields in two-second steps from 1980-01-01 00:00:00 to 2107-12-31
// 23:59:58 on the volume's clock; exFAT keeps hundredths of a second from 1980-01-01 00:00:00 UTC
// to 2107-12-31 23:59:59.99 UTC, whatever the offset it is mounted with. Both drivers move a time
// outside that range to the nearer end without a word. ext2, ext3 and ext4 keep nanoseconds from
// 1901-12-13 20:45:52 UTC to 2446-05-10 22:38:55 UTC where their inodes have room beyond the
// first 128 bytes, and whole seconds from 1901-12-13 20:45:52 to 2038-01-19 03:14:07 UTC where
// they have not; the room also holds the file's birth time, so a file whose status has no birth
// time tells the small kind. Every other type counts as keeping any time to the nanosecond, as
// tmpfs does. A volume that keeps less than its type says (a network or FUSE volume) shows only
// in what it stores.

#ifndef KALENDO_CORE_FILES_TIME_KEEPING_H_
#define KALENDO_CORE_FILES_TIME_KEEPING_H_

#include <sys/types.h>
#include <time.h>

#include <optional>

#include "core/files/volume_clock.h"

namespace kalendo {

enum class TimeKeeping { kExact, kExt, kSmallExt, kFat, kExfat };

// The keeping of the volume that the descriptor `fd` lies on (fstatfs); kExact when it cannot be
// told.
TimeKeeping TimeKeepingOf(int fd) noexcept;

// The keepings told so far, by device, as the volumes' clocks are (a run looks at and holds many
// files of few volumes), until ForgetTimeKeepings: the keeping of `device`, nothing when it is
// not known yet; and the keeping of `device` told from `fd`, a file on it, once.
std::optional<TimeKeeping> KnownTimeKeeping(dev_t device) noexcept;
TimeKeeping TimeKeepingOfDevice(dev_t device, int fd);
// Forgets every device's keeping: for a mount notifier, with ForgetVolumeClocks.
void ForgetTimeKeepings() noexcept;
// Takes `keeping` as the keeping of `device` until the keepings are forgotten: the seam through
// which a test makes a volume's type tell less than the volume keeps, as a FUSE volume's does.
void AssumeTimeKeeping(dev_t device, TimeKeeping keeping);

// The step of a keeping's grid in nanoseconds: 1, exFAT's 10,000,000, FAT's 2,000,000,000.
long GridOf(TimeKeeping keeping) noexcept;

// `time` cut to a grid of `grid` nanoseconds (1 to 2,000,000,000, a divisor of a second or a
// whole number of seconds), towards the past, as the drivers cut.
//   CutToGrid({-3, 500}, 2'000'000'000)  // {-4, 0}
timespec CutToGrid(const timespec& time, long grid) noexcept;

// `time` on the volume's grid. A difference within the grid is no finding.
timespec OnGrid(TimeKeeping keeping, const timespec& time) noexcept;

// The earliest and the latest time a volume holds.
struct TimeRange {
  timespec first{}, last{};
};

// The times a volume of `keeping` on `clock` holds (FAT's on its fixed offset); nothing for one
// that holds any. Whether `time` lies within it.
std::optional<TimeRange> RangeOf(TimeKeeping keeping, const VolumeClock& clock) noexcept;
bool Holds(const std::optional<TimeRange>& range, const timespec& time) noexcept;

// What a volume of `keeping` did with a time asked: stored it; kept it on a grid of its own (the
// keeping's, or a coarser one of the usual steps that the volume shows only in what it stores:
// whole seconds, say), with the step of that grid; or stored another time.
enum class StoredAs { kAsked, kOnGrid, kOtherwise };
struct Storing {
  StoredAs as = StoredAs::kAsked;
  long grid = 1;  // for kOnGrid
};
Storing HowStored(TimeKeeping keeping, const timespec& asked, const timespec& stored) noexcept;

}  // namespace kalendo

#endif  // KALENDO_CORE_FILES_TIME_KEEPING_H_
