// SPDX-License-Identifier: GPL-3.0-or-later
// The lines of a /proc/<pid>/mountinfo, as the volume list and the volume clocks read them.
//
// Private to the files library. A line is: id, parent id, major:minor, root, mount point, per-mount
// options, optional fields, "-", type, source, super options; fields are split at every single
// blank and the kernel's octal escapes (\040) are undone. Only what the core uses is kept.

#ifndef KALENDO_CORE_FILES_INTERNAL_MOUNTINFO_H_
#define KALENDO_CORE_FILES_INTERNAL_MOUNTINFO_H_

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kalendo {

struct MountLine {
  std::optional<dev_t> device;  // from major:minor; nothing when that field is malformed
  std::string mount_path;       // "/media/card"
  std::string fs_type;          // "vfat"
  std::string source;           // "/dev/sdb1", "" when none
  std::string super_options;    // "rw,fmask=0022,tz=UTC", "" when the field is missing
};

// The mount of one line, or nothing for a line that is none (too few fields, no separator, a
// mount point that is not absolute, an empty type).
//   "28 1 8:1 / / rw - ext4 /dev/sda1 rw"  // {makedev(8, 1), "/", "ext4", "/dev/sda1", "rw"}
std::optional<MountLine> ParseMountLine(std::string_view line);

// The mounts of the lines of `text` that are mount lines, in their order.
std::vector<MountLine> ParseMountLines(std::string_view text);

// Reads the process's own mount table into `text`; 0, or the system's error number.
int ReadMountTable(std::string& text);

}  // namespace kalendo

#endif  // KALENDO_CORE_FILES_INTERNAL_MOUNTINFO_H_
