#include "ui/drive_combo_box.h"

#include <QAbstractItemView>
#include <algorithm>

#include "ui/browsing.h"
#include "ui/directory_list_box.h"
#include "ui/guard.h"
#include "ui/icons.h"
#include "ui/name_codec.h"

namespace kalendo {

DriveComboBox::DriveComboBox(QWidget* parent) : QComboBox(parent), volumes_(SystemVolumes()) {
  setIconSize(kIconSize);
  for (const Volume& volume : volumes_) {
    addItem(VolumeIcon(volume.kind), NameToDisplay(VolumeCaption(volume)));
    directories_.push_back(volume.mount_path);
  }
  connect(this, &QComboBox::activated, this,
          [this](int index) { Guarded([this, index] { Choose(index); }); });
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
  if (current_ >= 0) directories_[static_cast<std::size_t>(current_)] = directory;
  setCurrentIndex(current_);
}

}  // namespace kalendo
