// SPDX-License-Identifier: GPL-3.0-or-later
// The file list: the ordinary files of one directory, and the name field it writes.
//
// The list shows the files it is handed, those of the directory the directory list has entered
// and read; it never reads a directory, nor reads or changes the process's current directory.
//
// The list shows exactly the files that the stamp lookup finds (the core's rule), in the core's
// order, one line of kLineHeight each, single selection, none selected after a fill. A name is
// shown in lower case unless another entry of the directory, of any kind, has the same lower-case
// form: then the name is shown as it is, so that a line never reads as the exact name of another
// entry and every line stands for its own file. Moving the
// selection to another entry writes the line's text into the linked field; every fill writes the
// mask "*.*" there. The list keeps each line's real name, which the window asks for to look the
// file up exactly. Names keep their bytes: the field receives them losslessly (see
// name_codec.h), the list shows undecodable bytes as replacement marks.
//
// Type-ahead finds the next line whose shown text starts with the letters typed, ignoring case,
// as QAbstractItemModel::match would, but from the names' bytes in their sorted order: a letter
// costs a few binary searches, however many files the directory holds.

#ifndef KALENDO_UI_FILE_LIST_BOX_H_
#define KALENDO_UI_FILE_LIST_BOX_H_

#include <QAbstractListModel>
#include <QLineEdit>
#include <QListView>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/files/name_list.h"

namespace kalendo {

class FileListModel : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;

  // Replaces the entries by `names`, real names sorted by CaseInsensitiveLess, and `has_twin`,
  // for each whether another entry of the directory has its lower-case form.
  void Reset(NameList names, std::vector<bool> has_twin);
  std::string_view RealName(int row) const { return names_[static_cast<std::size_t>(row)]; }
  // The row of the file named `real_name`, -1 when none is.
  int RowOf(std::string_view real_name) const noexcept;
  // The name as the line shows it.
  std::string ShownName(int row) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  // As the base class's, which it leaves to for any search but the view's type-ahead: the shown
  // text starting with a non-empty string, case ignored, one hit, with or without wrapping.
  QModelIndexList match(const QModelIndex& start, int role, const QVariant& value, int hits,
                        Qt::MatchFlags flags) const override;

 private:
  // The first row from `from` on, then with `wrap` from the top, whose shown text starts with
  // `text` ignoring case; -1 when none does.
  int FirstRowStartingWith(const QString& text, int from, bool wrap) const;

  NameList names_;
  std::vector<bool> has_twin_;
};

class FileListBox : public QListView {
  Q_OBJECT

 public:
  // Empty until handed a directory.
  explicit FileListBox(QWidget* parent = nullptr);

  // Links the name field and writes "*.*" into it.
  void SetFileEdit(QLineEdit* edit);

  // Shows `files`, the ordinary files of `directory` (absolute) with their `has_twin` flags as
  // ListDirectory read them, unless the list already shows that directory, and writes "*.*" into
  // the name field. The caller reads the directory and reports a read that stopped short.
  void SetDirectory(const std::string& directory, NameList files, std::vector<bool> has_twin);
  // As SetDirectory, also when the list shows `directory` already: the files given replace the
  // ones shown, and the line that was selected is selected again when its file is still listed.
  void Reread(const std::string& directory, NameList files, std::vector<bool> has_twin);

  // Selects the line of the file named `real_name`. Moving the selection writes the name field,
  // as a click does; a line selected already writes nothing.
  enum class Selection { kMoved, kAlreadySelected, kNotListed };
  Selection SelectRealName(std::string_view real_name);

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
