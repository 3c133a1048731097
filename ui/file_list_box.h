// The file list: the ordinary files of one directory, and the name field it writes.
//
// The list shows the directory it is handed, the one the directory list has entered; it never
// reads or changes the process's current directory.
//
// The list shows exactly the files that the stamp lookup finds (the core's rule), in the core's
// order, one line of kLineHeight each, single selection, none selected after a fill. A name is
// shown in lower case unless another file of the directory has the same lower-case form: then
// each of those names is shown as it is, so that every line stands for its own file. Moving the
// selection to another entry writes the line's text into the linked field; every fill writes the
// mask "*.*" there. The list keeps each line's real name, which the window asks for to look the
// file up exactly. Names keep their bytes: the field receives them losslessly (see
// name_codec.h), the list shows undecodable bytes as replacement marks.

#ifndef KALENDO_UI_FILE_LIST_BOX_H_
#define KALENDO_UI_FILE_LIST_BOX_H_

#include <QAbstractListModel>
#include <QLineEdit>
#include <QListView>
#include <optional>
#include <string>
#include <vector>

namespace kalendo {

class FileListModel : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;

  // Replaces the entries by `names`, real names sorted by CaseInsensitiveLess.
  void Reset(std::vector<std::string> names);
  const std::string& RealName(int row) const { return names_[static_cast<std::size_t>(row)]; }
  // The name as the line shows it.
  std::string ShownName(int row) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  std::vector<std::string> names_;
  // For each row: whether another row has the same lower-case form, so that both show as they are.
  std::vector<bool> has_twin_;
};

class FileListBox : public QListView {
  Q_OBJECT

 public:
  // Empty until handed a directory.
  explicit FileListBox(QWidget* parent = nullptr);

  // Links the name field and writes "*.*" into it.
  void SetFileEdit(QLineEdit* edit);

  // Fills the list from `directory` (absolute), unless the list already shows it, and writes
  // "*.*" into the name field. Gives the listing's error number when the directory could not be
  // read whole (the list then shows what was read), 0 otherwise; the caller reports it.
  [[nodiscard]] int SetDirectory(const std::string& directory);
  // As SetDirectory, also when the list shows `directory` already: its files are read anew, and
  // the line that was selected is selected again when its file is still listed.
  [[nodiscard]] int Reread(const std::string& directory);

  // Selects the line of the file named `real_name`. Moving the selection writes the name field,
  // as a click does; a line selected already writes nothing.
  enum class Selection { kMoved, kAlreadySelected, kNotListed };
  Selection SelectRealName(const std::string& real_name);

  // The real name of the selected line when `text` is what that line shows; nothing otherwise.
  std::optional<std::string> SelectedRealName(const QString& text) const;

 protected:
  void focusInEvent(QFocusEvent* event) override;

 private:
  void WriteFileEdit(const QString& text);
  void SelectionMoved();

  std::string directory_;  // empty until the first fill
  QLineEdit* file_edit_ = nullptr;
  FileListModel model_;
};

}  // namespace kalendo

#endif  // KALENDO_UI_FILE_LIST_BOX_H_
