// The directory list: the path from the volume's mount path down to the current directory, then
// that directory's subdirectories.
//
// One line of kLineHeight per entry, each level indented 4 pixels more than the one above; open
// folders above, the current folder selected, closed folders below. Names are shown in lower
// case and entered by their real names; hidden directories are not listed. A double click or
// Enter on an entry makes it the current directory and hands it to the linked file list.

#ifndef KALENDO_UI_DIRECTORY_LIST_BOX_H_
#define KALENDO_UI_DIRECTORY_LIST_BOX_H_

#include <QAbstractListModel>
#include <QListView>
#include <string>
#include <vector>

#include "core/volumes.h"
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

  void Reset(std::vector<Entry> entries);
  const Entry& At(int row) const { return entries_[static_cast<std::size_t>(row)]; }
  // The row of the current directory.
  int CurrentRow() const noexcept;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  std::vector<Entry> entries_;
};

class DirectoryListBox : public QListView {
  Q_OBJECT

 public:
  // Takes and shows the process's current directory.
  explicit DirectoryListBox(QWidget* parent = nullptr);

  // The volumes whose mount paths start the path; without them the path starts at "/".
  void SetVolumes(std::vector<Volume> volumes);
  // Links the file list and hands it the current directory.
  void SetFileList(FileListBox* file_list);

  // Makes `path` the process's current directory, reads it back, shows it and hands it to the
  // file list. Raises EInOutError when it cannot be entered; the list then keeps what it showed.
  void SetDirectory(const std::string& path);

  const std::string& Directory() const noexcept { return directory_; }

 signals:
  // The current directory has changed through this list.
  void DirectoryChanged();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void Show(const std::string& directory);
  void Enter(const QModelIndex& index);

  std::string directory_;
  std::vector<Volume> volumes_;
  FileListBox* file_list_ = nullptr;
  DirectoryListModel model_;
};

}  // namespace kalendo

#endif  // KALENDO_UI_DIRECTORY_LIST_BOX_H_
