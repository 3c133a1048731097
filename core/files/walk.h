// SPDX-License-Identifier: GPL-3.0-or-later
// The files that a name given to a run stands for (an operand of kalendo-cli, a name that
// --files0-from reads, a file of the run window's selection), directories walked when asked (-r).
//
// A name that is no directory stands for itself, whatever it is: the stamp functions decide
// whether it is an ordinary file. A directory stands, with -r, for the entries below it, walked
// relative to the open directory (openat, fstatat), so that no path grows past a limit while it
// is walked and no entry is swapped for another between its look and its descent. Below a
// directory, subdirectories are walked (links to them are not followed), files and links to files
// are taken, and FIFOs, sockets, devices and dangling links are skipped (named when asked, as
// --verbose does); hidden entries are taken only when asked (--all). Entries come in byte order
// within a directory. Without -r a directory stands for itself, as its own stamp. Where a run sets
// the directories' own stamps too, each directory walked is taken after everything below it,
// deepest first, with the newest time among the entries taken in it, each as the run leaves it; a
// link counts by its own time, which a run that sets its target leaves as it is.

#ifndef KALENDO_CORE_FILES_WALK_H_
#define KALENDO_CORE_FILES_WALK_H_

#include <time.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kalendo {

// What a walk says of a path it cannot walk, or skips when `verbose`: the path and the reason
// ("Permission denied", "a FIFO, skipped").
using WalkComplaint = std::function<void(const std::string& path, std::string_view reason)>;

struct WalkOptions {
  bool recursive = false;
  bool all = false;
  bool verbose = false;
  WalkComplaint complain;
};

// What `take` is given for each file: its path from the name given, and whether it is the name
// given itself (true) or a file that a walk found below it (false). It gives back the time the
// file has once taken, where it knows it, for the newest time of its directory.
using TakeFile = std::function<std::optional<timespec>(const std::string& path, bool named)>;

// What a walk that takes directories too gives for each directory walked, after everything
// below it: its path, whether it is the name given, and the newest time among the entries taken
// in it (nothing where it has none). It gives back the time the directory has once taken;
// nothing where it leaves it as it is.
using TakeDirectory = std::function<std::optional<timespec>(const std::string& path, bool named,
                                                            const std::optional<timespec>& newest)>;

// Gives `take` each file that `name` stands for, as a path from the name given, as soon as the
// walk finds it, so that a walk of any size holds only the directories it is in, and with
// `take_directory` each directory walked; what cannot be walked is complained of through the
// options' `complain`, and counted in `failures`.
void ForEachFileOf(const std::string& name, const WalkOptions& options, int& failures,
                   const TakeFile& take, const TakeDirectory& take_directory = nullptr);

}  // namespace kalendo

#endif  // KALENDO_CORE_FILES_WALK_H_
