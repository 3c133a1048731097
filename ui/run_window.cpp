// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/run_window.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

#include "core/files/path.h"
#include "core/history/revisit.h"
#include "ui/guard.h"
#include "ui/name_codec.h"

namespace kalendo {
namespace {

// How often the window looks at the run's progress: often enough to read as live, seldom enough
// that the run's thread is not held up by the window.
constexpr int kPollMilliseconds = 100;

// Only exactly 1 takes the singular, so zero reads "0 files changed".
QString Count(std::size_t count, const char* one, const char* many) {
  return QStringLiteral("%1 %2").arg(count).arg(QString::fromUtf8(count == 1 ? one : many));
}

// The window's title, after the source it dates files from.
QString TitleOf(const RunSources& sources) {
  // Tested first, so this title wins even when capture.metadata is set as well.
  if (sources.sidecar == SidecarPlace::kFirst) {
    return QStringLiteral("Dates from Google Takeout's files - Kalendo");
  }
  if (!sources.capture.metadata) return QStringLiteral("Dates from the file names - Kalendo");
  return QStringLiteral("Dates from the capture time - Kalendo");
}

QPushButton* Button(const QString& caption, const char* name, QWidget* parent) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QString::fromLatin1(name));
  return button;
}

}  // namespace

// Only builds the window; no run begins before Start or a choice of files. `journal` may be null,
// which leaves Undo disabled; otherwise the run and UndoClick use it through this pointer, so it
// must outlive both.
RunWindow::RunWindow(std::vector<std::string> names, const RunSources& sources, Journal* journal,
                     QWidget* parent)
    : QWidget(parent),
      names_(std::move(names)),
      sources_(sources),
      journal_(journal),
      status_(new QLabel(this)),
      bar_(new QProgressBar(this)),
      results_(new QListWidget(this)),
      choose_files_(Button(QStringLiteral("Choose &Files..."), "ChooseFiles", this)),
      choose_folder_(Button(QStringLiteral("Choose a F&older..."), "ChooseFolder", this)),
      copy_(Button(QStringLiteral("&Copy"), "Copy", this)),
      undo_(Button(QStringLiteral("&Undo"), "Undo", this)),
      cancel_(Button(QStringLiteral("C&ancel"), "Cancel", this)),
      close_(Button(QStringLiteral("C&lose"), "Close", this)) {
  setWindowTitle(TitleOf(sources_));
  LayOut();
  ConnectControls();
}

void RunWindow::LayOut() {
  status_->setObjectName(QStringLiteral("Status"));
  status_->setWordWrap(true);
  status_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  bar_->setObjectName(QStringLiteral("Progress"));
  bar_->setAccessibleName(QStringLiteral("Progress"));
  bar_->setFormat(QStringLiteral("%v of %m"));
  // An empty range shows a busy bar, which stays until ShowProgress or ShowResult sets a real
  // total.
  bar_->setRange(0, 0);
  results_->setObjectName(QStringLiteral("Results"));
  results_->setAccessibleName(QStringLiteral("Files left as they were, and why"));
  results_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  results_->hide();

  auto* buttons = new QHBoxLayout;
  for (QPushButton* button : {choose_files_, choose_folder_, copy_, undo_}) {
    buttons->addWidget(button);
  }
  buttons->addStretch();
  buttons->addWidget(cancel_);
  buttons->addWidget(close_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(status_);
  layout->addWidget(bar_);
  layout->addWidget(results_, 1);
  layout->addStretch();  // takes the room of the list while there is none
  layout->addLayout(buttons);
  // Hidden explicitly, so that showing the window does not show them too. Start, StartRun and
  // ShowResult bring each back when it has a use.
  for (QPushButton* button : {choose_files_, choose_folder_, copy_, undo_, close_}) {
    button->hide();
  }
  undo_->setToolTip(journal_ != nullptr
                        ? QStringLiteral("Ctrl+Z: gives the files back the times they had")
                        : QStringLiteral("Started without a journal: the run cannot be undone"));
  resize(520, 180);
}

void RunWindow::ConnectControls() {
  // Handlers run under Guarded so that an exception they raise is dealt with there and does not
  // pass into the toolkit's event loop.
  const auto on_click = [this](QPushButton* button, void (RunWindow::*handler)()) {
    connect(button, &QPushButton::clicked, this,
            [this, handler] { Guarded([&] { (this->*handler)(); }); });
  };
  on_click(cancel_, &RunWindow::CancelClick);
  on_click(undo_, &RunWindow::UndoClick);
  on_click(copy_, &RunWindow::CopyClick);
  connect(close_, &QPushButton::clicked, this, &QWidget::close);
  connect(new QShortcut(QKeySequence::Undo, this), &QShortcut::activated, this, [this] {
    // click() would work on a hidden button, so visibility is checked here: Ctrl+Z does nothing
    // before a run has changed files.
    if (undo_->isVisible() && undo_->isEnabled()) undo_->click();
  });
  connect(new QShortcut(QKeySequence::Copy, results_), &QShortcut::activated, copy_,
          &QPushButton::click);
  connect(choose_files_, &QPushButton::clicked, this, [this] { Choose(/*folder=*/false); });
  connect(choose_folder_, &QPushButton::clicked, this, [this] { Choose(/*folder=*/true); });
}

void RunWindow::Choose(bool folder) {
  QStringList chosen;
  if (folder) {
    const QString directory =
        QFileDialog::getExistingDirectory(this, QStringLiteral("Choose a folder"));
    if (!directory.isEmpty()) chosen.append(directory);
  } else {
    chosen = QFileDialog::getOpenFileNames(this, QStringLiteral("Choose files"));
  }
  std::vector<std::string> bytes;
  for (const QString& name : chosen) bytes.push_back(QFile::encodeName(name).toStdString());
  // A dismissed dialog leaves the list empty, and the window goes on offering the choice.
  if (!bytes.empty()) StartRun(std::move(bytes));
}

// The thread's function uses run_ and run_error_ through `this`, so it must have ended before the
// members go. Cancel comes before the wait, to keep the wait short. A null thread_ means
// ShowResult has already arranged the thread's deletion.
RunWindow::~RunWindow() {
  if (thread_ != nullptr) {
    run_->Cancel();
    thread_->wait();
    delete thread_;
  }
}

// Names given at construction are moved into the run, which starts at once. Without them the
// window offers the choosers, and Choose calls StartRun later.
void RunWindow::Start() {
  if (!names_.empty()) {
    StartRun(std::move(names_));
    return;
  }
  SetStatus(QStringLiteral("Choose the files to date, or a folder: each file below it is dated."));
  bar_->hide();
  cancel_->hide();
  for (QPushButton* button : {choose_files_, choose_folder_, close_}) button->show();
  choose_files_->setFocus(Qt::OtherFocusReason);
}

void RunWindow::StartRun(std::vector<std::string> names) {
  for (QPushButton* button : {choose_files_, choose_folder_, close_}) button->hide();
  bar_->show();
  cancel_->show();
  // The run must exist before the timer and the thread, as both work through run_.
  run_ = std::make_unique<SelectionRun>(std::move(names), sources_, journal_);
  thread_ = QThread::create([this] {
    // An exception leaving a thread's function would end the program, so it is kept here for
    // ShowResult to raise in the window's thread.
    try {
      run_->Run();
    } catch (...) {
      run_error_ = std::current_exception();
    }
  });
  // The signal comes from the new thread but this window lives in its own, so the toolkit queues
  // the call and ShowResult runs in the window's thread.
  connect(thread_, &QThread::finished, this, &RunWindow::ShowResult);
  poll_ = new QTimer(this);
  connect(poll_, &QTimer::timeout, this, &RunWindow::ShowProgress);
  poll_->start(kPollMilliseconds);
  // Called once by hand, so that the status is not blank until the timer's first tick.
  ShowProgress();
  thread_->start();
}

void RunWindow::SetStatus(const QString& text) {
  status_->setText(text);
  bar_->setAccessibleDescription(text);
}

void RunWindow::ShowProgress() {
  const SelectionRun::Progress progress = run_->CurrentProgress();
  const QString current = NameToDisplay(BaseName(progress.current));
  switch (progress.phase) {
    case SelectionRun::Phase::kFinding:
      SetStatus(QStringLiteral("Finding the files: %1 so far").arg(progress.done));
      // Returns before the bar is touched: while files are still being found there is no total to
      // show.
      return;
    case SelectionRun::Phase::kLooking:
      SetStatus(QStringLiteral("Reading %1").arg(current));
      break;
    case SelectionRun::Phase::kChanging:
    // A poll can still meet kDone, between the end of the run's work and ShowResult. It is shown
    // like kChanging, with Cancel off.
    case SelectionRun::Phase::kDone:
      SetStatus(QStringLiteral("Changing the files' times"));
      cancel_->setEnabled(false);
      break;
  }
  bar_->setRange(0, static_cast<int>(progress.total));
  bar_->setValue(static_cast<int>(progress.done));
}

void RunWindow::ShowResult() {
  // Stopped first, so that no later tick writes a progress text over the result.
  poll_->stop();
  thread_->deleteLater();
  // Null from here on tells closeEvent, CancelClick and the destructor that no run is under way.
  thread_ = nullptr;
  const SelectionRun::Progress progress = run_->CurrentProgress();
  bar_->setRange(0, static_cast<int>(progress.total));
  bar_->setValue(static_cast<int>(progress.done));
  cancel_->hide();
  close_->show();
  close_->setDefault(true);
  // Built up in parts: 3 changed and 1 left give "3 files changed; 1 left as it was, listed
  // below."
  QString text = Count(run_->Changed(), "file changed", "files changed");
  if (!run_->Left().empty()) {
    text += QStringLiteral("; ") +
            Count(run_->Left().size(), "left as it was", "left as they were") +
            QStringLiteral(", listed below");
  }
  text += QLatin1Char('.');
  if (run_->NotReached() != 0) {
    text +=
        QStringLiteral(" Cancelled: ") +
        Count(run_->NotReached(), "file found was not reached.", "files found were not reached.");
  } else if (run_->Stopped()) {
    text += QStringLiteral(" Cancelled while the files were being found.");
  }
  // What the run reported before its error stands: a journal that fails once the files are
  // changed leaves them changed.
  if (run_error_) text = QStringLiteral("The run stopped on an error. ") + text;
  SetStatus(text);
  for (const LeftFile& left : run_->Left()) {
    results_->addItem(NameToDisplay(left.name) + QStringLiteral(": ") +
                      QString::fromStdString(left.reason));
  }
  results_->setVisible(results_->count() != 0);
  copy_->setVisible(results_->count() != 0);
  // Shown only if there is something to give back. Without a journal it is visible but disabled,
  // and its tooltip says why.
  undo_->setVisible(run_->Changed() != 0);
  undo_->setEnabled(journal_ != nullptr);
  // Makes room for the list but never shrinks the window: a height of 180 becomes 360, while 500
  // stays.
  if (results_->isVisible()) resize(width(), std::max(height(), 360));
  QWidget* focus = results_->isVisible() ? static_cast<QWidget*>(results_) : close_;
  focus->setFocus(Qt::OtherFocusReason);
  // The focus goes to the list or to Close, not to the status, so assistive tools are told
  // separately that its text has changed.
  QAccessibleEvent done(status_, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&done);
  if (run_error_) {
    exit_code_ = 1;
    // Raised last, when the window already shows what the run did before the error.
    Guarded([this] { std::rethrow_exception(run_error_); });
  }
}

// Only asks the run to stop. The thread ends in its own time, and ShowResult then reports how far
// it got.
void RunWindow::CancelClick() {
  if (thread_ == nullptr) return;
  run_->Cancel();
  cancel_->setEnabled(false);
  SetStatus(QStringLiteral("Stopping..."));
}

// Undoes one journal step, hearing of its files one by one. A file with an error adds a line to
// the list, one given its time back is counted, and one left for another reason is neither.
void RunWindow::UndoClick() {
  if (journal_ == nullptr) return;
  std::size_t undone = 0;
  std::vector<std::string> failed;
  const std::size_t steps = UndoLastSteps(*journal_, 1, [&](const RevisitOutcome& outcome) {
    if (outcome.error) {
      try {
        std::rethrow_exception(outcome.error);
      } catch (const Exception& error) {
        failed.push_back(error.Message());
      }
    } else if (outcome.left == RevisitOutcome::Left::kNo) {
      ++undone;
    }
  });
  // Turned off even when there was nothing to undo, so that a second click cannot go on to a
  // further step of the journal.
  undo_->setEnabled(false);
  // The list and the status keep the run's result, as nothing was undone.
  if (steps == 0) {
    Beep();
    return;
  }
  results_->clear();
  for (const std::string& line : failed) results_->addItem(QString::fromStdString(line));
  results_->setVisible(!failed.empty());
  copy_->setVisible(!failed.empty());
  SetStatus(QStringLiteral("Undone: ") +
            Count(undone, "file has its time back", "files have their times back") +
            (failed.empty() ? QStringLiteral(".")
                            : QStringLiteral("; ") + Count(failed.size(), "was", "were") +
                                  QStringLiteral(" left as it is:")));
}

// With nothing selected every line is copied. Going by row keeps the list's order whatever order
// the lines were selected in, and the last line ends in a newline too.
void RunWindow::CopyClick() {
  const bool all = results_->selectedItems().isEmpty();
  QStringList lines;
  for (int row = 0; row < results_->count(); ++row) {
    if (all || results_->item(row)->isSelected()) lines.append(results_->item(row)->text());
  }
  QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

// During a run, closing only cancels and the window stays, so that the result can still be shown.
// It does not close by itself afterwards: the user closes it again once thread_ is null.
void RunWindow::closeEvent(QCloseEvent* event) {
  if (thread_ == nullptr) {
    QWidget::closeEvent(event);
    return;
  }
  CancelClick();
  event->ignore();
}

}  // namespace kalendo
