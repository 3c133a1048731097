// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/history/internal/places.h"

#include <utility>
#include <variant>
#include <vector>

#include "core/files/path.h"
#include "core/time/exceptions.h"

namespace kalendo {

const DirectoryIdentities::Known& DirectoryIdentities::Of(std::uint64_t device,
                                                          std::string_view directory) {
  // The files of a run mostly come a directory at a time.
  if (device == last_device_ && directory == last_directory_) return last_;
  if (!places_) places_.emplace();
  last_ = Known{};
  if (std::optional<VolumePlace> place = places_->Of(static_cast<dev_t>(device), directory)) {
    if (place->volume.empty()) {
      last_.lost_on_remount = true;
    } else {
      last_.place = VolumeIdentity{std::move(place->volume), std::move(place->below_mount)};
    }
  }
  last_device_ = device;
  last_directory_ = directory;
  return last_;
}

void CurrentPaths::Check(const std::string& volume) {
  if (mounts_.contains(volume)) return;
  const std::vector<std::string> paths = MountPathsOf(volume);
  if (paths.size() != 1) {
    throw Exception("The volume " + volume +
                    (paths.empty() ? " is not mounted" : " is mounted twice") +
                    "; the step was left to undo later");
  }
  mounts_.emplace(volume, paths.front());
}

std::string CurrentPaths::Of(const DirectoryIdentity& identity, const std::string& path) {
  const auto* place = std::get_if<VolumeIdentity>(&identity);
  if (place == nullptr) return path;
  Check(place->volume);
  std::string directory(WithoutTrailingSlashes(mounts_.find(place->volume)->second));
  if (place->below_mount != "/") {
    if (directory == "/") directory.clear();
    directory += place->below_mount;
  }
  return directory;
}

}  // namespace kalendo
