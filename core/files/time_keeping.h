// How finely, and over which years, a volume keeps a file's modification time, by the type of its
// file system, so that a run can tell in advance what a volume will store of the time it asks
// for, and after the change whether the volume stored something else.
//
// FAT (vfat, msdos) keeps its fields in two-second steps from 1980-01-01 00:00:00 to 2107-12-31
// 23:59:58 on the volume's clock; exFAT keeps hundredths of a second from 1980-01-01 00:00:00 UTC
// to 2107-12-31 23:59:59.99 UTC, whatever the offset it is mounted with, and its driver moves a
// time outside that range to the nearer end without a word. Every other type counts as keeping
// the time as asked: a network or FUSE volume that rounds shows only in what it stores.

#ifndef KALENDO_CORE_FILES_TIME_KEEPING_H_
#define KALENDO_CORE_FILES_TIME_KEEPING_H_

#include <sys/types.h>
#include <time.h>

#include <optional>

#include "core/files/volume_clock.h"

namespace kalendo {

enum class TimeKeeping { kExact, kFat, kExfat };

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

// `time` on the volume's grid: FAT's even seconds, exFAT's hundredths, cut towards the past (as
// the drivers cut). A difference within the grid is no finding.
timespec OnGrid(TimeKeeping keeping, const timespec& time) noexcept;

// What a volume of `keeping`, on `clock`, stores when asked for `time`: OnGrid, then moved into
// its range.
timespec StoredTime(TimeKeeping keeping, const VolumeClock& clock, const timespec& time) noexcept;

// Whether a volume of `keeping` that stored `stored` when asked for `asked` stored another time,
// beyond its grid.
bool StoredOtherwise(TimeKeeping keeping, const timespec& asked, const timespec& stored) noexcept;

}  // namespace kalendo

#endif  // KALENDO_CORE_FILES_TIME_KEEPING_H_
