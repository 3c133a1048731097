#include "ui/file_list_box.h"

#include <utility>

#include "core/directory.h"
#include "ui/browsing.h"
#include "ui/guard.h"
#include "ui/list_line_delegate.h"
#include "ui/name_codec.h"

namespace kalendo {

void FileListModel::Reset(std::vector<std::string> names) {
  beginResetModel();
  names_ = std::move(names);
  // The sort puts names that are equal ignoring case next to each other.
  has_twin_.assign(names_.size(), false);
  for (std::size_t row = 1; row < names_.size(); ++row) {
    if (EqualsIgnoringCase(names_[row - 1], names_[row])) {
      has_twin_[row - 1] = true;
      has_twin_[row] = true;
    }
  }
  endResetModel();
}

std::string FileListModel::ShownName(int row) const {
  const std::string& name = RealName(row);
  return has_twin_[static_cast<std::size_t>(row)] ? name : ToLowerAscii(name);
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

int FileListBox::SetDirectory(const std::string& directory) {
  if (directory == directory_) return 0;
  DirectoryListing listing = ListOrdinaryFiles(directory);
  directory_ = directory;
  model_.Reset(std::move(listing.names));
  WriteFileEdit(kFileMask);
  return listing.error;
}

FileListBox::Selection FileListBox::SelectRealName(const std::string& real_name) {
  for (int row = 0; row < model_.rowCount(); ++row) {
    if (model_.RealName(row) != real_name) continue;
    const QModelIndex index = model_.index(row);
    scrollTo(index);
    if (selectionModel()->isSelected(index)) return Selection::kAlreadySelected;
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    return Selection::kMoved;
  }
  return Selection::kNotListed;
}

int FileListBox::Reread(const std::string& directory) {
  const QModelIndexList selected = selectionModel()->selectedIndexes();
  const std::optional<std::string> kept =
      directory == directory_ && !selected.isEmpty()
          ? std::optional<std::string>(model_.RealName(selected.first().row()))
          : std::nullopt;
  directory_.clear();
  const int error = SetDirectory(directory);
  if (kept) SelectRealName(*kept);
  return error;
}

std::optional<std::string> FileListBox::SelectedRealName(const QString& text) const {
  const QModelIndexList selected = selectionModel()->selectedIndexes();
  if (selected.isEmpty()) return std::nullopt;
  const int row = selected.first().row();
  if (NameToText(model_.ShownName(row)) != text) return std::nullopt;
  return model_.RealName(row);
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
