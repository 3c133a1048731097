// SPDX-License-Identifier: GPL-3.0-or-later
// The directory list: the path from the volume's mount path down to the current directory, then
// that directory's subdirectories.
//
// The list owns the process's current directory: nothing else in the window changes it, and the
// other browsing controls learn it from the list. The window reads the start directory once and
// hands it to `Start`; every directory the list enters after that, by a double click or Enter on
// an entry or at the drive box's request, is read once, its subdirectories shown here and its
// files handed to the linked file list, and goes out with `DirectoryChanged`, which the drive box
// follows. A directory that cannot be entered changes nothing.
//
// One line of kLineHeight per entry, each level indented 4 pixels more than the one above; open
// folders above, the current folder selected, closed folders below. Names are shown in lower
// case and entered by their real names; hidden directories are not listed.

#ifndef KALENDO_UI_DIRECTORY_LIST_BOX_H_
#define KALENDO_UI_DIRECTORY_LIST_BOX_H_

#include <QAbstractListModel>
#include <QListView>
#include <optional>
#include <string>
#include <vector>

#include "core/files/name_list.h"
#include "core/files/volumes.h"
#include "ui/icons.h"

namespace kalendo {

class FileListBox;

class DirectoryListModel : public QAbstractListModel {
 public:
  struct Entry {
    std::string path;  // the directory the entry enters
    std::string name;  // as on disk
    int level;         // 0 for the mount path
    FolderKind kind;
  };

  using QAbstractListModel::QAbstractListModel;

  // Shows `path`, the open folders from the mount path down to the current directory
  // `directory`, and below it `subdirectories`, the current directory's, sorted.
  void Reset(std::vector<Entry> path, std::string directory, NameList subdirectories);
  // Shows the same directory and subdirectories below `path`, the open folders laid out anew.
  void ResetPath(std::vector<Entry> path);
  Entry At(int row) const;
  // The row of the current directory.
  int CurrentRow() const noexcept { return static_cast<int>(path_.size()) - 1; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  std::vector<Entry> path_;
  std::string directory_;  // the current directory, as the subdirectories' paths begin
  // Kept as read and made into entries only when asked, so that a fill costs nothing per name.
  NameList subdirectories_;
};

class DirectoryListBox : public QListView {
  Q_OBJECT

 public:
  // Empty until `Start`.
  explicit DirectoryListBox(QWidget* parent = nullptr);

  // The volumes whose mount paths start the path, for every directory shown from now on; without
  // them the path starts at "/".
  void SetVolumes(std::vector<Volume> volumes);
  // Links the file list, which from now on lists every directory the list enters.
  void SetFileList(FileListBox* file_list);

  // Takes the start directory at start-up: `wanted` when it is given and can be entered, else
  // `directory`, the process's current directory as CurrentDirectory() gave it, which it enters
  // once more, so that one the process could not enter now is refused; then shows it and hands
  // it on. Only the directory taken is read. Raises EInOutError when it must take `directory` and
  // cannot enter it. A directory that can be entered but not read whole is shown as far as it was
  // read; ReportReadError then tells why, once the window can show a box.
  void Start(const std::string& directory, const std::optional<std::string>& wanted = {});

  // Makes `path` the process's current directory, reads it back, shows it and hands it on.
  // Raises EInOutError when it cannot be entered; the list then keeps what it showed. When it
  // could not be read whole, both lists show what was read and then the read's error is raised.
  void SetDirectory(const std::string& path);

  // Raises the error of the last directory shown when it could not be read whole, once; does
  // nothing otherwise.
  void ReportReadError();

  // After a change of the mount table, with the volumes as they are now: when the directory shown
  // is no longer where its path leads (its volume went away under it, as a lazy unmount does),
  // enters the nearest directory above it that still exists; otherwise lays out its path anew,
  // without reading it again, when the path now starts at another mount path. Raises as
  // SetDirectory.
  void FollowMounts(std::vector<Volume> volumes);

  // Reads the directory shown and its files again, as if it were entered anew; raises as
  // SetDirectory.
  void Reread();

  // The directory shown, an absolute path; empty before `Start`.
  const std::string& Directory() const noexcept { return directory_; }
  // Whether `path` leads to the directory shown, which the process is still in: entering it
  // would show the same again.
  bool Shows(const std::string& path) const;

 signals:
  // The list has entered `directory`, an absolute path, at start-up or since.
  void DirectoryChanged(const std::string& directory);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  // Reads the directory just entered, shows its subdirectories and hands its files to the file
  // list (which takes them even when it shows that directory already when `reread_files`), and
  // the directory to the signal.
  void Show(const std::string& directory, bool reread_files = false);
  void Enter(const QModelIndex& index);

  std::vector<Volume> volumes_;
  FileListBox* file_list_ = nullptr;
  int read_error_ = 0;     // of the last directory shown, until reported
  std::string directory_;  // the directory shown
  DirectoryListModel model_;
};

}  // namespace kalendo

#endif  // KALENDO_UI_DIRECTORY_LIST_BOX_H_
