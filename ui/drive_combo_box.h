// SPDX-License-Identifier: GPL-3.0-or-later
// The drive box: the volumes of the machine, the one holding the current directory shown.
//
// The box never reads or changes the process's current directory: the directory list owns it.
// The list of volumes follows the machine: a volume mounted or unmounted while the window is open
// comes or goes within a moment.
// Choosing another volume asks the linked directory list to enter the directory that volume
// remembers, its mount path until the user has been elsewhere on it; choosing the volume
// already shown does nothing. The box shows and remembers whatever the list announces with
// `DirectoryChanged`, the start directory included, also when entering a directory crosses
// onto another volume.

#ifndef KALENDO_UI_DRIVE_COMBO_BOX_H_
#define KALENDO_UI_DRIVE_COMBO_BOX_H_

#include <QComboBox>
#include <string>
#include <vector>

#include "core/files/volumes.h"

namespace kalendo {

class DirectoryListBox;

class DriveComboBox : public QComboBox {
  Q_OBJECT

 public:
  // Lists the volumes a user means, as SystemVolumes picks them (the root, media, /mnt, the
  // home's, network shares and the current directory's); none counts as shown until the
  // directory list announces a directory.
  // Raises EInOutError when the mount table cannot be read.
  explicit DriveComboBox(QWidget* parent = nullptr);

  // Links the directory list, which from then on starts its path at the volume's mount path,
  // and follows it. Link it before the list takes its start directory.
  void SetDirList(DirectoryListBox* dir_list);

  // Reads the volumes again: those that came are added, those that went are removed, the others
  // keep the directory they remember (matched by mount path); then the directory list follows the
  // new table (see DirectoryListBox::FollowMounts), and the stamps of files follow the clocks of
  // the new table (see ForgetVolumeClocks). An open drop-down list closes first. Runs by
  // itself on every change of the mount table. Raises EInOutError when the mount table cannot be
  // read, or as the directory list does.
  void Refresh();

  void showPopup() override;

 private:
  void Choose(int index);
  void Follow(const std::string& directory);
  void Fill();

  std::vector<Volume> volumes_;
  std::vector<std::string> directories_;  // each volume's own current directory
  bool refreshing_ = false;
  int current_ = -1;
  DirectoryListBox* dir_list_ = nullptr;
};

}  // namespace kalendo

#endif  // KALENDO_UI_DRIVE_COMBO_BOX_H_
