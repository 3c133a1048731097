// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/form1.h"

#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QKeyCombination>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QUrl>
#include <optional>
#include <string>
#include <utility>

#include "core/files/directory.h"
#include "core/files/entry_kind.h"
#include "core/files/filestamp.h"
#include "core/files/path.h"
#include "core/history/apply.h"
#include "core/history/revisit.h"
#include "core/photo/capture_sources.h"
#include "core/photo/capture_stamp.h"
#include "core/time/datetime.h"
#include "core/time/exceptions.h"
#include "core/time/field_form.h"
#include "ui/browsing.h"
#include "ui/error_box.h"
#include "ui/guard.h"
#include "ui/mask_edit.h"
#include "ui/name_codec.h"
#include "ui/revisit_progress.h"
#include "ui_form1.h"

namespace kalendo {

namespace {

// The window is laid out in pixels for a 13-pixel system font; DejaVu Sans at 12 pixels is the
// size at which every caption fits its control.
constexpr int kFontPixelSize = 12;
const QString kFontFamily = QStringLiteral("DejaVu Sans");

// The date-and-time fields' mask for a date held year first: its four digits lead, so that no
// year is fitted into a day's two. form1.ui gives the mask of the other orders.
const QString kYearFirstMask = QStringLiteral("!0000/00/00 00:00:00;1;_");

// The directory that OpenPath enters for `path`: the path itself for a directory, an ordinary
// file's own directory; nothing for anything else, which it refuses.
std::optional<std::string> DirectoryToOpen(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return std::nullopt;
  switch (KindOfMode(status.st_mode)) {
    case EntryKind::kSubdirectory:
      return path;
    case EntryKind::kOrdinaryFile:
      return std::string(DirectoryOf(path));
    case EntryKind::kOther:
      return std::nullopt;
  }
  return std::nullopt;
}

// The controls of form1.ui in the window's font and frame, the date-and-time fields under the
// regional settings and, for a date held year first, its mask.
void BuildControls(TForm1& window, Ui::TForm1& ui, const RegionalFormats& formats,
                   DateOrder order) {
  QFont font(kFontFamily);
  font.setPixelSize(kFontPixelSize);
  window.setFont(font);
  ui.setupUi(&window);
  window.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                        Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                        Qt::WindowCloseButtonHint);
  // A caption lies on its bevel, so it is drawn over it: a style sheet that gives every widget a
  // background would otherwise fill the bevel over the caption and hide it.
  for (QLabel* caption : {ui.label1, ui.Label2, ui.Label3}) caption->raise();
  for (TMaskEdit* edit : window.findChildren<TMaskEdit*>()) edit->SetRegionalFormats(formats);
  if (order == DateOrder::kYearMonthDay) {
    for (TMaskEdit* edit : {ui.MaskEdit1, ui.MaskEdit3, ui.MaskEdit5}) {
      edit->SetEditMask(kYearFirstMask);
    }
  }
}

// The dispatch of a signal to `handler`, behind the guard.
auto GuardedHandler(TForm1& window, void (TForm1::*handler)()) {
  return [&window, handler] { Guarded([&window, handler] { (window.*handler)(); }); };
}

// Edit1's change and each button's click, each to its handler.
void ConnectHandlers(TForm1& window, Ui::TForm1& ui) {
  QObject::connect(ui.Edit1, &QLineEdit::textChanged, &window,
                   GuardedHandler(window, &TForm1::Edit1Change));
  const auto on_click = [&window](QPushButton* button, void (TForm1::*handler)()) {
    QObject::connect(button, &QPushButton::clicked, &window, GuardedHandler(window, handler));
  };
  on_click(ui.Borrow, &TForm1::BorrowClick);
  on_click(ui.ToEdit, &TForm1::ToEditClick);
  on_click(ui.Gettime, &TForm1::GettimeClick);
  on_click(ui.ToEdit2, &TForm1::ToEdit2Click);
  on_click(ui.Button1, &TForm1::Button1Click);
  on_click(ui.Button3, &TForm1::Button3Click);
  on_click(ui.Button2, &TForm1::Button2Click);
}

// The window's own keys: a masked field keeps Ctrl+Z and Ctrl+Shift+Z (the line edit claims
// them before a shortcut sees them), so a user who is typing never undoes a stamp by reflex.
void AddWindowKeys(TForm1& window) {
  const auto on_key = [&window](QKeySequence::StandardKey key, void (TForm1::*handler)()) {
    QObject::connect(new QShortcut(key, &window), &QShortcut::activated, &window,
                     GuardedHandler(window, handler));
  };
  on_key(QKeySequence::Undo, &TForm1::UndoClick);
  on_key(QKeySequence::Redo, &TForm1::RedoClick);
  on_key(QKeySequence::Refresh, &TForm1::RefreshClick);
  on_key(QKeySequence::HelpContents, &TForm1::HelpClick);
  // The keys that close a window under KDE and GNOME, named outright: the toolkit's own Quit and
  // Close keys follow the platform theme, which leaves them unbound or on other keys elsewhere.
  for (const QKeyCombination key : {Qt::CTRL | Qt::Key_Q, Qt::CTRL | Qt::Key_W}) {
    QObject::connect(new QShortcut(key, &window), &QShortcut::activated, &window, &QWidget::close);
  }
}

// The file list's own commands, in its context menu; an action's shortcut reaches it from
// anywhere in the window.
void AddFileListCommands(TForm1& window, QWidget& file_list) {
  auto* borrow_capture = new QAction(QStringLiteral("Borrow the capture time"), &file_list);
  borrow_capture->setObjectName(QStringLiteral("BorrowCapture"));
  borrow_capture->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
  borrow_capture->setShortcutContext(Qt::WindowShortcut);
  QObject::connect(borrow_capture, &QAction::triggered, &window,
                   GuardedHandler(window, &TForm1::BorrowCaptureClick));
  auto* local_video_time = new QAction(QStringLiteral("Video times are local time"), &file_list);
  local_video_time->setObjectName(QStringLiteral("LocalVideoTime"));
  local_video_time->setCheckable(true);
  QObject::connect(local_video_time, &QAction::toggled, &window, [&window](bool local) {
    window.SetVideoTime(local ? VideoTime::kLocal : VideoTime::kUtc);
  });
  file_list.addAction(borrow_capture);
  file_list.addAction(local_video_time);
  file_list.setContextMenuPolicy(Qt::ActionsContextMenu);
}

}  // namespace

TForm1::TForm1(const RegionalFormats& formats, Journal* journal,
               const std::optional<std::string>& path, QWidget* parent)
    : QWidget(parent),
      formats_(formats),
      field_form_(FieldFormOf(formats)),
      journal_(journal),
      ui_(std::make_unique<Ui::TForm1>()) {
  // Read first, so that a start directory that is gone is reported before anything else.
  const std::string start_directory = CurrentDirectory();
  BuildControls(*this, *ui_, formats_, field_form_.order);
  ConnectHandlers(*this, *ui_);
  AddWindowKeys(*this);
  AddFileListCommands(*this, *ui_->FileListBox1);
  setAcceptDrops(true);
  ui_->Button2->setToolTip(
      journal_ != nullptr ? QStringLiteral("Ctrl+Z undoes an Apply")
                          : QStringLiteral("Started without a journal: Apply cannot be undone"));

  ui_->FileListBox1->SetFileEdit(ui_->Edit1);
  ui_->DriveComboBox1->SetDirList(ui_->DirectoryListBox1);
  ui_->DirectoryListBox1->SetFileList(ui_->FileListBox1);
  // Started on a path, the window starts where OpenPath will take it, so that the directory is
  // read once and no other before it.
  ui_->DirectoryListBox1->Start(start_directory, path ? DirectoryToOpen(*path) : std::nullopt);
  ui_->FileListBox1->setFocus(Qt::OtherFocusReason);
}

TForm1::~TForm1() = default;

void TForm1::Edit1Change() {
  if (ui_->Edit1->text() == kFileMask) {
    ui_->Edit1->setText(QString());
    ui_->Edit2->setText(QString());
    ui_->Edit3->setText(QString());
  }
  if (ui_->Edit1->text().isEmpty()) return;
  ShowCurrentFile();
}

TForm1::FileName TForm1::NamedFile() const {
  const QString text = ui_->Edit1->text();
  if (std::optional<std::string> real_name = ui_->FileListBox1->SelectedRealName(text)) {
    return {std::move(*real_name), NameMatch::kExact};
  }
  return {TextToName(text), NameMatch::kSearch};
}

void TForm1::ShowCurrentFile() {
  const FileName file = NamedFile();
  const DosTime stamp = GetFileDosTime(file.name, file.match);
  const TDateTime value = DosTimeToDateTime(stamp);
  ui_->Edit2->setText(QString::fromStdString(DateTimeToText(value, formats_)));
  ui_->Edit3->setText(QString::fromStdString(IntegerToText(stamp)));
}

void TForm1::BorrowClick() {
  if (ui_->Edit1->text().isEmpty()) return;
  // The column's DosTime, not its text, which is in the locale's own form: `Edit3` is empty or
  // holds a stamp that ShowCurrentFile has converted already, so this never fails.
  const std::string stamp = ui_->Edit3->text().toStdString();
  ui_->MaskEdit1->WriteText(
      stamp.empty() ? "" : FieldText(DosTimeToDateTime(TextToInteger(stamp)), field_form_));
  ui_->MaskEdit2->WriteText(stamp);
}

void TForm1::BorrowCaptureClick() {
  // Reached by a key from any control: a masked field that may not be left refuses it, as it
  // refuses a click elsewhere.
  if (auto* field = qobject_cast<TMaskEdit*>(QApplication::focusWidget())) field->CheckExit();
  if (ui_->Edit1->text().isEmpty()) return;
  const FileName name = NamedFile();
  const HeldFile file = HeldFile::Find(name.name, name.match);
  const CaptureReading reading = CaptureTimeOf(file, {.name = true, .video_time = video_time_});
  const std::string shown = ui_->Edit1->text().toStdString();
  if (!reading.time) throw Exception(shown + " " + reading.Reason());
  const CaptureStampOrRefusal stamp =
      StampOfCapture(*reading.time, file.Clock(), file.Modified().tv_sec);
  if (!stamp.stamp) throw Exception(shown + " " + std::string(RefusalText(stamp.refusal)));
  const DosTime value = stamp.stamp->stamp;
  ui_->MaskEdit1->WriteText(FieldText(DosTimeToDateTime(value), field_form_));
  ui_->MaskEdit2->WriteText(IntegerToText(value));
}

void TForm1::ToEditClick() {
  ui_->MaskEdit5->WriteText(ui_->MaskEdit1->ReadText());
  ui_->MaskEdit6->WriteText(ui_->MaskEdit2->ReadText());
}

void TForm1::GettimeClick() {
  // Each field takes its own reading of the clock, so the DosTime may be a step later than the
  // text when the clock moves on between the two; the pair is kept as read, not made to agree.
  ui_->MaskEdit3->WriteText(FieldText(CurrentDateTime(), field_form_));
  ui_->MaskEdit4->WriteText(IntegerToText(DateTimeToDosTime(CurrentDateTime())));
}

void TForm1::ToEdit2Click() {
  ui_->MaskEdit5->WriteText(ui_->MaskEdit3->ReadText());
  ui_->MaskEdit6->WriteText(ui_->MaskEdit4->ReadText());
}

void TForm1::Button1Click() {
  const TDateTime value = FieldDateTime(ui_->MaskEdit5->ReadText(), field_form_);
  ui_->MaskEdit6->WriteText(IntegerToText(DateTimeToDosTime(value)));
}

void TForm1::Button3Click() {
  const DosTime stamp = TextToInteger(ui_->MaskEdit6->ReadText());
  ui_->MaskEdit5->WriteText(FieldText(DosTimeToDateTime(stamp), field_form_));
}

void TForm1::Button2Click() {
  // A press on Apply while a masked field changed by the user holds the focus with a digit
  // unfilled never becomes a click: the field's press filter (TMaskEdit::eventFilter in
  // mask_edit.cpp) discards it before the button sees it, so no file is touched.
  if (ui_->Edit1->text().isEmpty()) return;
  const DosTime stamp = TextToInteger(ui_->MaskEdit6->ReadText());
  const FileName file = NamedFile();
  // A refusal leaves the stamp as it was, so there is nothing new to show.
  std::optional<DosTime> stored;
  ApplyStamp(file.name, file.match, stamp, journal_, &stored);
  ShowCurrentFile();
  if (stored) {
    // A volume that wraps a time can store one that has no stamp.
    const std::string text = *stored != 0 ? DateTimeToText(DosTimeToDateTime(*stored), formats_)
                                          : "a time outside 1980 to 2107";
    throw Exception("The volume stored " + text + " for " + std::string(BaseName(file.name)));
  }
}

void TForm1::UndoClick() { Revisit(&UndoLastChange, QStringLiteral("Undoing")); }

void TForm1::RedoClick() { Revisit(&RedoLastChange, QStringLiteral("Redoing")); }

void TForm1::Revisit(std::optional<std::string> (*step)(Journal&, const RevisitReport&),
                     const QString& doing) {
  std::optional<std::string> path;
  if (journal_ != nullptr) {
    RevisitProgress progress(*this, doing);
    path = step(*journal_, [&progress](const RevisitOutcome&) { progress.Count(); });
  }
  if (!path) {
    Beep();
    return;
  }
  SelectFile(*path);
}

void TForm1::HelpClick() {
  if (!QDesktopServices::openUrl(QUrl(QStringLiteral("man:kalendo(1)")))) {
    throw Exception("The manual cannot be opened here; in a terminal, run man kalendo");
  }
}

void TForm1::RefreshClick() {
  if (auto* field = qobject_cast<TMaskEdit*>(QApplication::focusWidget())) field->CheckExit();
  ui_->DriveComboBox1->Refresh();
  ui_->DirectoryListBox1->Reread();
}

bool TForm1::SelectFile(const std::string& path) {
  const std::string directory(DirectoryOf(path));
  if (!ui_->DirectoryListBox1->Shows(directory)) ui_->DirectoryListBox1->SetDirectory(directory);
  const QString named = ui_->Edit1->text();
  switch (ui_->FileListBox1->SelectRealName(BaseName(path))) {
    case FileListBox::Selection::kMoved:
      // The name field's change has shown the file, unless the field named it already (a click
      // on the list's empty part leaves its file unselected, still named).
      if (ui_->Edit1->text() == named) ShowCurrentFile();
      return true;
    case FileListBox::Selection::kAlreadySelected:
      ShowCurrentFile();
      return true;
    case FileListBox::Selection::kNotListed:
      return false;
  }
  return false;
}

void TForm1::OpenPath(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) throw EInOutError::FromErrno(errno, kFileNotFound);
  const EntryKind kind = KindOfMode(status.st_mode);
  if (kind == EntryKind::kSubdirectory) {
    if (!ui_->DirectoryListBox1->Shows(path)) ui_->DirectoryListBox1->SetDirectory(path);
    return;
  }
  // Only what the file list can show is opened; a FIFO or a device is never even looked into.
  // A file that the list leaves out (a hidden one, one named as the mask) is not shown either.
  if (kind != EntryKind::kOrdinaryFile || !SelectFile(path)) throw EInOutError(kFileNotFound);
}

namespace {

// The local path of the first thing a drag carries, as its bytes; nothing for anything else.
std::optional<std::string> DroppedPath(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls() || data->urls().isEmpty()) return std::nullopt;
  const QUrl url = data->urls().first();
  if (!url.isLocalFile()) return std::nullopt;
  return QFile::encodeName(url.toLocalFile()).toStdString();
}

// Takes a drag that carries a local path with the action the window answers, and gives the path:
// Copy where the source offers it, else Link. Never Move, which a source may take as leave to
// delete the file; Qt falls back to Move when it is set an action the source does not offer, so
// a drag that offers neither is refused, as is one that carries no local path.
std::optional<std::string> TakeDrag(QDropEvent* event) {
  std::optional<std::string> path = DroppedPath(event->mimeData());
  const Qt::DropActions offered = event->possibleActions();
  if (path && offered.testFlag(Qt::CopyAction)) {
    event->setDropAction(Qt::CopyAction);
  } else if (path && offered.testFlag(Qt::LinkAction)) {
    event->setDropAction(Qt::LinkAction);
  } else {
    event->ignore();
    return std::nullopt;
  }
  event->accept();
  return path;
}

}  // namespace

void TForm1::dragEnterEvent(QDragEnterEvent* event) { TakeDrag(event); }

void TForm1::dragMoveEvent(QDragMoveEvent* event) { TakeDrag(event); }

void TForm1::dropEvent(QDropEvent* event) {
  const std::optional<std::string> path = TakeDrag(event);
  if (!path) return;
  Guarded([this, &path] {
    // A masked field that may not be left refuses the drop as it refuses a click elsewhere.
    if (auto* field = qobject_cast<TMaskEdit*>(QApplication::focusWidget())) field->CheckExit();
    OpenPath(*path);
  });
}

void TForm1::showEvent(QShowEvent* event) {
  const bool first = !placed_;
  if (first) {
    placed_ = true;
    const QRect screen = this->screen()->geometry();
    const QSize frame = frameGeometry().size();
    move(screen.left() + std::max(0, (screen.width() - frame.width()) / 2),
         screen.top() + std::max(0, (screen.height() - frame.height()) / 2));
  }
  QWidget::showEvent(event);
  // A start directory that could not be read whole is no start-up failure: the window shows what
  // was read, then the box says why the rest is missing, over the window.
  if (first) {
    QTimer::singleShot(0, this,
                       [this] { Guarded([this] { ui_->DirectoryListBox1->ReportReadError(); }); });
  }
}

}  // namespace kalendo
