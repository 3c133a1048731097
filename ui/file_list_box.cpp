// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/file_list_box.h"

#include <QStringDecoder>
#include <QStringView>
#include <algorithm>
#include <cstddef>
#include <utility>

#include "core/time/ascii.h"
#include "ui/browsing.h"
#include "ui/guard.h"
#include "ui/list_line_delegate.h"
#include "ui/name_codec.h"

namespace kalendo {
namespace {

// The characters that the case-insensitive compare of the shown texts (Qt's case folding) takes
// for an ASCII letter besides that letter in either case. Characters beyond U+FFFF take two
// UTF-16 units and fold to none.
struct FoldedToAscii {
  char letter;  // in lower case
  std::string_view bytes;
};
constexpr FoldedToAscii kFoldedToAscii[] = {
    {'k', "\xE2\x84\xAA"},  // U+212A KELVIN SIGN
    {'s', "\xC5\xBF"},      // U+017F LATIN SMALL LETTER LONG S
};

// QString::fromUtf8 drops this from the start of a name's text.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsAscii(const QString& text) noexcept {
  return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// The rows whose shown texts start with `typed`, an ASCII string, ignoring case, in a list sorted
// by CaseInsensitiveLess. Names that agree ignoring case on their first bytes are neighbours in
// that order, so each typed byte narrows a run of rows by two binary searches; a letter that
// another character folds to, and the byte order mark, branch into runs of their own.
class PrefixRuns {
 public:
  // Finds the runs, keeping the first row from `from` on and the first row of all.
  PrefixRuns(const NameList& names, std::string_view typed, std::size_t from)
      : names_(names), typed_(typed), from_(from) {
    const Run all{0, names.size()};
    Descend(all, 0, 0);
    Descend(NarrowBytes(all, 0, kByteOrderMark), kByteOrderMark.size(), 0);
  }

  // The first matching row from `from` on, then with `wrap` from the top; -1 when none matches.
  int First(bool wrap) const noexcept {
    if (first_from_ < names_.size()) return static_cast<int>(first_from_);
    return wrap && first_ < names_.size() ? static_cast<int>(first_) : -1;
  }

 private:
  struct Run {
    std::size_t begin;
    std::size_t end;
  };

  // The part of `run`, whose names agree ignoring case on their bytes before `depth`, whose byte
  // at `depth` is `byte` ignoring case. Those names are ordered by that byte, lowered, after the
  // names that end there.
  Run Narrow(Run run, std::size_t depth, char byte) const noexcept {
    const auto key = [this, depth](std::size_t row) noexcept {
      const std::string_view name = names_[row];
      return name.size() > depth ? OrderByte(name[depth]) + 1u : 0u;  // [0, 256]
    };
    const unsigned wanted = OrderByte(byte) + 1u;
    const auto first_with = [&key, run](auto below) noexcept {
      std::size_t low = run.begin;
      std::size_t high = run.end;
      while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (below(key(middle))) {
          low = middle + 1;
        } else {
          high = middle;
        }
      }
      return low;
    };
    return {first_with([wanted](unsigned k) { return k < wanted; }),
            first_with([wanted](unsigned k) { return k <= wanted; })};
  }

  Run NarrowBytes(Run run, std::size_t depth, std::string_view bytes) const noexcept {
    for (std::size_t i = 0; i < bytes.size() && run.begin < run.end; ++i) {
      run = Narrow(run, depth + i, bytes[i]);
    }
    return run;
  }

  // Follows `run`, whose names' bytes before `depth` show as the typed bytes before `typed_at`.
  void Descend(Run run, std::size_t depth, std::size_t typed_at) {
    if (run.begin == run.end) return;
    if (typed_at == typed_.size()) {
      const std::size_t from_here = std::max(run.begin, from_);
      if (from_here < run.end) first_from_ = std::min(first_from_, from_here);
      first_ = std::min(first_, run.begin);
      return;
    }
    const char typed = typed_[typed_at];
    Descend(Narrow(run, depth, typed), depth + 1, typed_at + 1);
    for (const FoldedToAscii& folded : kFoldedToAscii) {
      if (folded.letter != LowerAscii(typed)) continue;
      Descend(NarrowBytes(run, depth, folded.bytes), depth + folded.bytes.size(), typed_at + 1);
    }
  }

  const NameList& names_;
  std::string_view typed_;
  std::size_t from_;
  std::size_t first_from_ = names_.size();  // size() while none is found
  std::size_t first_ = names_.size();
};

// Whether the text of `name`, as the line shows it, starts with `text` ignoring case: decoded as
// NameToDisplay decodes (QString::fromUtf8, each name on its own, a byte order mark at its start
// dropped) into `buffer`, which grows to the longest name and is kept, and compared as
// QAbstractItemModel::match compares.
bool TextStartsWith(std::string_view name, const QString& text, std::vector<QChar>& buffer) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const auto space =
      static_cast<std::size_t>(decoder.requiredSpace(static_cast<qsizetype>(name.size())));
  if (buffer.size() < space) buffer.resize(space);
  const QChar* end = decoder.appendToBuffer(
      buffer.data(), QByteArrayView(name.data(), static_cast<qsizetype>(name.size())));
  return QStringView(buffer.data(), end).startsWith(text, Qt::CaseInsensitive);
}

}  // namespace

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

// Finds the first name not less than `real_name`, then demands an exact match, since that place
// may hold another name or lie past the end. With a, B, c and "B": middle 1 lowers high to 1,
// middle 0 raises low to 1, and row 1 matches.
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

QModelIndexList FileListModel::match(const QModelIndex& start, int role, const QVariant& value,
                                     int hits, Qt::MatchFlags flags) const {
  Qt::MatchFlags search = flags;
  search.setFlag(Qt::MatchWrap, false);
  const bool type_ahead = role == Qt::DisplayRole && hits == 1 && search == Qt::MatchStartsWith &&
                          start.isValid() && start.model() == this &&
                          value.typeId() == QMetaType::QString && !value.toString().isEmpty();
  if (!type_ahead) return QAbstractListModel::match(start, role, value, hits, flags);
  const int row =
      FirstRowStartingWith(value.toString(), start.row(), flags.testFlag(Qt::MatchWrap));
  return row < 0 ? QModelIndexList() : QModelIndexList{index(row)};
}

int FileListModel::FirstRowStartingWith(const QString& text, int from, bool wrap) const {
  const auto start = static_cast<std::size_t>(from);
  if (IsAscii(text)) return PrefixRuns(names_, text.toStdString(), start).First(wrap);
  // Other characters fold as Qt's tables say, so each name is compared as its text, in the order
  // of the base class. The real name folds as the shown one: they differ only in A to Z.
  std::vector<QChar> buffer;
  for (std::size_t row = start; row < names_.size(); ++row) {
    if (TextStartsWith(names_[row], text, buffer)) return static_cast<int>(row);
  }
  for (std::size_t row = 0; wrap && row < start; ++row) {
    if (TextStartsWith(names_[row], text, buffer)) return static_cast<int>(row);
  }
  return -1;
}

FileListBox::FileListBox(QWidget* parent) : QListView(parent) {
  setItemDelegate(new ListLineDelegate(kLineHeight, this));
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setModel(&model_);
  // Must follow setModel, which gives the view a new selection model.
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
  // The reset drops the selection without a selectionChanged signal, so the field has to be
  // written here.
  model_.Reset(std::move(files), std::move(has_twin));
  WriteFileEdit(kFileMask);
}

FileListBox::Selection FileListBox::SelectRealName(std::string_view real_name) {
  const int row = model_.RowOf(real_name);
  if (row < 0) return Selection::kNotListed;
  const QModelIndex index = model_.index(row);
  scrollTo(index);
  // Selecting it again would signal no change and leave the field unwritten; the result tells the
  // caller so.
  if (selectionModel()->isSelected(index)) return Selection::kAlreadySelected;
  selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  return Selection::kMoved;
}

void FileListBox::Reread(const std::string& directory, NameList files, std::vector<bool> has_twin) {
  const QModelIndexList selected = selectionModel()->selectedIndexes();
  // Copied out of the model, because RealName returns a view into the names that the refill
  // replaces.
  const std::optional<std::string> kept =
      directory == directory_ && !selected.isEmpty()
          ? std::optional<std::string>(model_.RealName(selected.first().row()))
          : std::nullopt;
  // Defeats SetDirectory's early return for a directory already shown.
  directory_.clear();
  SetDirectory(directory, std::move(files), std::move(has_twin));
  if (kept) SelectRealName(*kept);
}

std::optional<std::string> FileListBox::SelectedRealName(const QString& text) const {
  const QModelIndexList selected = selectionModel()->selectedIndexes();
  if (selected.isEmpty()) return std::nullopt;
  const int row = selected.first().row();
  // Text typed over the selected name no longer stands for that line, so the caller gets nothing
  // and must search by the text.
  if (NameToText(model_.ShownName(row)) != text) return std::nullopt;
  return std::string(model_.RealName(row));
}

void FileListBox::WriteFileEdit(const QString& text) {
  if (file_edit_ == nullptr) return;
  // Handlers of textChanged run inside this call; the window's handler empties the field when it
  // receives the mask.
  file_edit_->setText(text);
  file_edit_->selectAll();
}

void FileListBox::SelectionMoved() {
  const QModelIndexList selected = selectionModel()->selectedIndexes();
  // A cleared selection leaves the field as it was, still naming the last file.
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
