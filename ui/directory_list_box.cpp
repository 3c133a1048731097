// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/directory_list_box.h"

#include <sys/stat.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <utility>

#include "core/files/directory.h"
#include "core/files/path.h"
#include "ui/browsing.h"
#include "ui/file_list_box.h"
#include "ui/guard.h"
#include "ui/list_line_delegate.h"
#include "ui/name_codec.h"

namespace kalendo {

namespace {

constexpr int kIndentPerLevel = 4;

std::string JoinPath(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

// The mount path that the list starts with: that of the volume holding `directory`, or "/".
std::string_view RootOf(const std::vector<Volume>& volumes, std::string_view directory) {
  const int index = VolumeOf(volumes, directory);
  if (index < 0) return "/";
  const std::string_view root = volumes[static_cast<std::size_t>(index)].mount_path;
  return directory.starts_with(root) ? root : "/";
}

// The open folders from `root` down to `directory`, the last of them the current one.
std::vector<DirectoryListModel::Entry> PathEntries(std::string_view root,
                                                   const std::string& directory) {
  using Entry = DirectoryListModel::Entry;
  std::vector<Entry> entries;
  entries.push_back({std::string(root), std::string(root), 0, FolderKind::kOpen});
  std::string_view rest = std::string_view(directory).substr(root.size());
  while (!rest.empty()) {
    if (rest.front() == '/') {
      rest.remove_prefix(1);
      continue;
    }
    const std::string_view name = rest.substr(0, rest.find('/'));
    rest.remove_prefix(name.size());
    entries.push_back({JoinPath(entries.back().path, name), std::string(name),
                       entries.back().level + 1, FolderKind::kOpen});
  }
  entries.back().kind = FolderKind::kCurrent;
  return entries;
}

// Whether the process's current directory is still the directory that `path` names: a volume
// unmounted lazily under it leaves the process in a directory that no path reaches.
bool IsWhereItsPathLeads(const std::string& path) {
  struct stat by_path;
  struct stat here;
  return stat(path.c_str(), &by_path) == 0 && stat(".", &here) == 0 &&
         by_path.st_dev == here.st_dev && by_path.st_ino == here.st_ino;
}

// `path` itself or the nearest directory above it that exists; "/" at the last.
std::string NearestExistingDirectory(std::string path) {
  for (;;) {
    struct stat status;
    if (path.size() <= 1 || (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))) {
      return path.empty() ? "/" : path;
    }
    path.resize(DirectoryOf(path).size());
  }
}

}  // namespace

void DirectoryListModel::Reset(std::vector<Entry> path, std::string directory,
                               NameList subdirectories) {
  beginResetModel();
  path_ = std::move(path);
  directory_ = std::move(directory);
  subdirectories_ = std::move(subdirectories);
  endResetModel();
}

void DirectoryListModel::ResetPath(std::vector<Entry> path) {
  beginResetModel();
  path_ = std::move(path);
  endResetModel();
}

DirectoryListModel::Entry DirectoryListModel::At(int row) const {
  const auto index = static_cast<std::size_t>(row);
  if (index < path_.size()) return path_[index];
  const std::string_view name = subdirectories_[index - path_.size()];
  return {JoinPath(directory_, name), std::string(name), path_.back().level + 1,
          FolderKind::kClosed};
}

int DirectoryListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(path_.size() + subdirectories_.size());
}

QVariant DirectoryListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const auto row = static_cast<std::size_t>(index.row());
  const bool on_path = row < path_.size();
  switch (role) {
    case Qt::DisplayRole:
      return NameToDisplay(
          ToLowerAscii(on_path ? path_[row].name : subdirectories_[row - path_.size()]));
    case Qt::DecorationRole:
      return FolderIcon(on_path ? path_[row].kind : FolderKind::kClosed);
    case kIndentRole:
      return (on_path ? path_[row].level : path_.back().level + 1) * kIndentPerLevel;
    default:
      return {};
  }
}

DirectoryListBox::DirectoryListBox(QWidget* parent) : QListView(parent) {
  setItemDelegate(new ListLineDelegate(kLineHeight, this));
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setIconSize(kIconSize);
  setModel(&model_);
}

void DirectoryListBox::SetVolumes(std::vector<Volume> volumes) { volumes_ = std::move(volumes); }

void DirectoryListBox::SetFileList(FileListBox* file_list) { file_list_ = file_list; }

void DirectoryListBox::Start(const std::string& directory,
                             const std::optional<std::string>& wanted) {
  if (wanted && EnterDirectory(*wanted) == 0) {
    // Read back: the path entered may name the directory through a link or with "..".
    Show(CurrentDirectory());
    return;
  }
  ChangeDirectory(directory);
  Show(directory);
}

void DirectoryListBox::SetDirectory(const std::string& path) {
  ChangeDirectory(path);
  // Read back: the path entered may name the directory through a link or with "..".
  Show(CurrentDirectory());
  ReportReadError();
}

bool DirectoryListBox::Shows(const std::string& path) const {
  if (directory_.empty()) return false;
  const std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr),
                                                         &std::free);
  return real != nullptr && directory_ == real.get() && IsWhereItsPathLeads(path);
}

void DirectoryListBox::ReportReadError() { RaiseListingError(std::exchange(read_error_, 0)); }

void DirectoryListBox::FollowMounts(std::vector<Volume> volumes) {
  volumes_ = std::move(volumes);
  if (directory_.empty()) return;
  if (!IsWhereItsPathLeads(directory_)) {
    SetDirectory(NearestExistingDirectory(directory_));
    return;
  }
  // A volume mounted or gone above the directory changes where its path starts, not what it
  // holds.
  const std::string_view root = RootOf(volumes_, directory_);
  if (root != model_.At(0).path) {
    model_.ResetPath(PathEntries(root, directory_));
    setCurrentIndex(model_.index(model_.CurrentRow()));
  }
}

void DirectoryListBox::Reread() {
  ChangeDirectory(directory_);
  Show(CurrentDirectory(), /*reread_files=*/true);
  ReportReadError();
}

void DirectoryListBox::Show(const std::string& directory, bool reread_files) {
  // One pass gives both lists; when it stopped short, both show what it read.
  DirectoryEntries entries = ListDirectory(directory);
  model_.Reset(PathEntries(RootOf(volumes_, directory), directory), directory,
               std::move(entries.subdirectories));
  setCurrentIndex(model_.index(model_.CurrentRow()));
  directory_ = directory;
  if (file_list_ != nullptr) {
    if (reread_files) {
      file_list_->Reread(directory, std::move(entries.ordinary_files),
                         std::move(entries.file_has_twin));
    } else {
      file_list_->SetDirectory(directory, std::move(entries.ordinary_files),
                               std::move(entries.file_has_twin));
    }
  }
  emit DirectoryChanged(directory);
  read_error_ = entries.error;
}

void DirectoryListBox::Enter(const QModelIndex& index) {
  if (!index.isValid()) return;
  // A copy: showing the new directory replaces the entries.
  const std::string path = model_.At(index.row()).path;
  SetDirectory(path);
}

void DirectoryListBox::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    Guarded([&] { Enter(currentIndex()); });
    return;
  }
  QListView::keyPressEvent(event);
}

void DirectoryListBox::mouseDoubleClickEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  QListView::mouseDoubleClickEvent(event);
  Guarded([&] { Enter(index); });
}

}  // namespace kalendo
