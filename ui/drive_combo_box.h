// The drive box: the volumes of the machine, the one holding the current directory shown.
//
// Each volume remembers its own current directory, its mount path until the user has been
// elsewhere on it. Choosing another volume enters the directory it remembers through the linked
// directory list; choosing the volume already shown does nothing. The box follows the
// directory list, also when entering a directory crosses onto another volume.

#ifndef KALENDO_UI_DRIVE_COMBO_BOX_H_
#define KALENDO_UI_DRIVE_COMBO_BOX_H_

#include <QComboBox>
#include <string>
#include <vector>

#include "core/volumes.h"

namespace kalendo {

class DirectoryListBox;

class DriveComboBox : public QComboBox {
  Q_OBJECT

 public:
  // Lists the volumes and shows the one holding the process's current directory. Raises
  // EInOutError when the mount table cannot be read.
  explicit DriveComboBox(QWidget* parent = nullptr);

  // Links the directory list, which from then on starts its path at the volume's mount path.
  void SetDirList(DirectoryListBox* dir_list);

  void showPopup() override;

 private:
  void Choose(int index);
  void Follow(const std::string& directory);

  std::vector<Volume> volumes_;
  std::vector<std::string> directories_;  // each volume's own current directory
  int current_ = -1;
  DirectoryListBox* dir_list_ = nullptr;
};

}  // namespace kalendo

#endif  // KALENDO_UI_DRIVE_COMBO_BOX_H_
