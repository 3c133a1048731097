// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/drive_combo_box.h"

#include <sys/stat.h>

#include <QAbstractItemView>
#include <QScopedValueRollback>
#include <algorithm>
#include <map>
#include <utility>

#include "core/files/clock_table.h"
#include "ui/browsing.h"
#include "ui/directory_list_box.h"
#include "ui/guard.h"
#include "ui/icons.h"
#include "ui/mount_watcher.h"
#include "ui/name_codec.h"

namespace kalendo {
namespace {

bool OnOneDevice(const std::string& a, const std::string& b) {
  struct stat status_a;
  struct stat status_b;
  return stat(a.c_str(), &status_a) == 0 && stat(b.c_str(), &status_b) == 0 &&
         status_a.st_dev == status_b.st_dev;
}

}  // namespace

DriveComboBox::DriveComboBox(QWidget* parent) : QComboBox(parent), volumes_(SystemVolumes()) {
  setIconSize(kIconSize);
  for (const Volume& volume : volumes_) directories_.push_back(volume.mount_path);
  Fill();
  connect(this, &QComboBox::activated, this,
          [this](int index) { Guarded([this, index] { Choose(index); }); });
  connect(new MountWatcher(this), &MountWatcher::MountsChanged, this,
          [this] { Guarded([this] { Refresh(); }); });
}

void DriveComboBox::Fill() {
  clear();
  for (const Volume& volume : volumes_) {
    addItem(VolumeIcon(volume.kind), NameToDisplay(VolumeCaption(volume)));
  }
}

void DriveComboBox::Refresh() {
  const QScopedValueRollback<bool> refreshing(refreshing_, true);
  // The clocks of the volumes come from the same table: a card mounted with other options, or a
  // device number given to another volume, reads through its new clock from now on.
  ForgetVolumeClocks();
  std::vector<Volume> volumes = SystemVolumes();
  std::map<std::string, std::string> remembered;
  for (std::size_t i = 0; i < volumes_.size(); ++i) {
    remembered[volumes_[i].mount_path] = directories_[i];
  }
  directories_.clear();
  for (const Volume& volume : volumes) {
    const auto found = remembered.find(volume.mount_path);
    directories_.push_back(found != remembered.end() ? found->second : volume.mount_path);
  }
  volumes_ = std::move(volumes);
  if (view()->isVisible()) hidePopup();
  Fill();
  current_ = dir_list_ != nullptr ? VolumeOf(volumes_, dir_list_->Directory()) : -1;
  setCurrentIndex(current_);
  if (dir_list_ != nullptr) dir_list_->FollowMounts(volumes_);
}

void DriveComboBox::SetDirList(DirectoryListBox* dir_list) {
  dir_list_ = dir_list;
  dir_list_->SetVolumes(volumes_);
  connect(dir_list_, &DirectoryListBox::DirectoryChanged, this, &DriveComboBox::Follow);
}

void DriveComboBox::showPopup() {
  // The captions are wider than the box; the list that drops down shows them whole.
  constexpr int kMargins = 32;
  int width = 0;
  for (int index = 0; index < count(); ++index) {
    width = std::max(width, fontMetrics().horizontalAdvance(itemText(index)));
  }
  view()->setMinimumWidth(width + iconSize().width() + kMargins);
  QComboBox::showPopup();
}

void DriveComboBox::Choose(int index) {
  if (index == current_ || index < 0) return;
  // The box shows the volume it came from until the directory list has entered the new one.
  setCurrentIndex(current_);
  if (dir_list_ != nullptr) dir_list_->SetDirectory(directories_[static_cast<std::size_t>(index)]);
}

void DriveComboBox::Follow(const std::string& directory) {
  current_ = VolumeOf(volumes_, directory);
  // A directory on a volume that the box leaves out (one the user entered by browsing): the box
  // lists the volumes anew, which then hold the one of the current directory.
  if (!refreshing_ && current_ >= 0 &&
      !OnOneDevice(directory, volumes_[static_cast<std::size_t>(current_)].mount_path)) {
    Refresh();
    return;
  }
  if (current_ >= 0) directories_[static_cast<std::size_t>(current_)] = directory;
  setCurrentIndex(current_);
}

}  // namespace kalendo
