// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/file_list_box.h"

#include <utility>

#include "core/time/ascii.h"
#include "ui/browsing.h"
#include "ui/guard.h"
#include "ui/list_line_delegate.h"
#include "ui/name_codec.h"

namespace kalendo {

void FileListModel::Reset(NameList names, std::vector<bool> has_twin) {
  beginResetModel();
  names_ = std::move(names);
  has_twin_ = std::move(has_twin);
  endResetModel();
}

std::string FileListModel::ShownName(int row) const {
  const std::string_view name = RealName(row);
  return has_twin_[static_cast<std::size_t>(row)] ? std::string(name) : ToLowerAscii(name);
}

int FileListModel::RowOf(std::string_view real_name) const noexcept {
  // The names are sorted by CaseInsensitiveLess, which orders even names equal but for case.
  std::size_t low = 0;
  std::size_t high = names_.size();
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (CaseInsensitiveLess(names_[middle], real_name)) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low < names_.size() && names_[low] == real_name ? static_cast<int>(low) : -1;
}

int FileListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(names_.size());
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid()) return {};
  return NameToDisplay(ShownName(index.row()));
}

FileListBox::FileListBox(QWidget* parent) : QListView(parent) {
  setItemDelegate(new ListLineDelegate(kLineHeight, this));
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setModel(&model_);
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { Guarded([this] { SelectionMoved(); }); });
}

void FileListBox::SetFileEdit(QLineEdit* edit) {
  file_edit_ = edit;
  WriteFileEdit(kFileMask);
}

void FileListBox::SetDirectory(const std::string& directory, NameList files,
                               std::vector<bool> has_twin) {
  if (directory == directory_) return;
  directory_ = directory;
  model_.Reset(std::move(files), std::move(has_twin));
  WriteFileEdit(kFileMask);
}

FileListBox::Selection FileListBox::SelectRealName(std::string_view real_name) {
  const int row = model_.RowOf(real_name);
  if (row < 0) return Selection::kNotListed;
  const QModelIndex index = model_.index(row);
  scrollTo(index);
  if (selectionModel()->isSelected(index)) return Selection::kAlreadySelected;
  selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  return Selection::kMoved;
}

void FileListBox::Reread(const std::string& directory, NameList files, std::vector<bool> has_twin) {
  const QModelIndexList selected = selectionModel()->selectedIndexes();
  const std::optional<std::string> kept =
      directory == directory_ && !selected.isEmpty()
          ? std::optional<std::string>(model_.RealName(selected.first().row()))
          : std::nullopt;
  directory_.clear();
  SetDirectory(directory, std::move(files), std::move(has_twin));
  if (kept) SelectRealName(*kept);
}

std::optional<std::string> FileListBox::SelectedRealName(const QString& text) const {
  const QModelIndexList selected = selectionModel()->selectedIndexes();
  if (selected.isEmpty()) return std::nullopt;
  const int row = selected.first().row();
  if (NameToText(model_.ShownName(row)) != text) return std::nullopt;
  return std::string(model_.RealName(row));
}

void FileListBox::WriteFileEdit(const QString& text) {
  if (file_edit_ == nullptr) return;
  file_edit_->setText(text);
  file_edit_->selectAll();
}

void FileListBox::SelectionMoved() {
  const QModelIndexList selected = selectionModel()->selectedIndexes();
  if (selected.isEmpty()) return;
  WriteFileEdit(NameToText(model_.ShownName(selected.first().row())));
}

void FileListBox::focusInEvent(QFocusEvent* event) {
  QListView::focusInEvent(event);
  // The view makes its first entry current on focus without selecting it; a list with nothing
  // selected keeps no current entry, so the first arrow key selects the first file.
  if (!selectionModel()->hasSelection()) {
    selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
  }
}

}  // namespace kalendo
