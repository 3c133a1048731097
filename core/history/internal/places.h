// SPDX-License-Identifier: GPL-3.0-or-later
// Where the directories of a step lie: how a record names a directory when a run looks at it,
// and where the directory that a record names is when an undo or redo comes.

#ifndef KALENDO_CORE_HISTORY_INTERNAL_PLACES_H_
#define KALENDO_CORE_HISTORY_INTERNAL_PLACES_H_

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/files/volumes.h"
#include "core/history/step.h"

namespace kalendo {

// The identity of the directory of files of `device` at `directory` (absolute, without links)
// that a record names: by volume and path below its mount point where the volume's inode numbers
// do not last (and it has a name), else by the directory's own device and inode. The mount table
// is read once a run, at its first directory.
class DirectoryIdentities {
 public:
  struct Known {
    std::optional<VolumeIdentity> place;
    bool lost_on_remount = false;  // on a volume whose inode numbers do not last, without a name
  };

  const Known& Of(std::uint64_t device, std::string_view directory);

 private:
  std::string last_directory_;
  std::uint64_t last_device_ = ~std::uint64_t{0};
  Known last_;
  std::optional<RemountablePlaces> places_;
};

// Where the files of a step are now. A directory on a volume whose inode numbers do not last
// (see volumes.h) is known by the volume and the path below its mount point, so its file is
// looked for only there, wherever the volume is mounted now; any other is at its recorded path.
// Each volume is looked up once.
class CurrentPaths {
 public:
  // Raises Exception "The volume <name> is not mounted; ..." (or "is mounted twice") unless the
  // volume `volume` is mounted once, so that a step on it is left for a later undo.
  void Check(const std::string& volume);
  // The path now of the directory recorded at `path` as `identity`; raises as Check.
  std::string Of(const DirectoryIdentity& identity, const std::string& path);

 private:
  std::map<std::string, std::string, std::less<>> mounts_;
};

}  // namespace kalendo

#endif  // KALENDO_CORE_HISTORY_INTERNAL_PLACES_H_
