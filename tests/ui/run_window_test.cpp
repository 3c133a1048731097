// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/run_window.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/history/journal.h"
#include "core/history/revisit.h"
#include "tests/core/photo/photo_fixtures.h"
#include "tests/test_support.h"
#include "tests/ui/scratch_directory.h"
#include "ui/application.h"
#include "ui/error_box.h"

namespace kalendo {
namespace {

using test_support::Utc;

// The time the photos of these tests were taken: 2021-07-14 10:20:31 at +02:00.
const std::time_t kTaken = Utc(2021, 7, 14, 8, 20, 31);
// The time every file has before a run.
const std::time_t kBefore = Utc(2020, 1, 2, 3, 4, 5);

// The tags give local time and offset apart: 10:20:31 at +02:00 is 08:20:31 UTC, the value of
// kTaken. Tests that need a photo without a capture time pass empty tags to Jpeg instead.
std::string Photo() {
  photo_fixtures::Tags tags;
  tags.original = "2021:07:14 10:20:31";
  tags.offset = "+02:00";
  return photo_fixtures::Jpeg(tags);
}

// The stream is a temporary that closes at the end of its statement, so the bytes are on file
// before utimensat sets the time. Dated first, the file would get the time of the write instead.
// Names are relative to the scratch directory, and a folder in a name must exist already.
void Write(const std::string& name, const std::string& bytes, std::time_t time = kBefore) {
  std::ofstream(name, std::ios::binary) << bytes;
  const timespec times[2] = {{time, 0}, {time, 0}};
  if (utimensat(AT_FDCWD, name.c_str(), times, 0) != 0) qFatal("cannot date %s", name.c_str());
}

// Whole seconds only, which is as fine as Write sets them. A file that cannot be read gives -1,
// which equals neither kTaken nor kBefore, so a comparison with either fails.
std::time_t TimeOf(const std::string& name) {
  struct stat status;
  if (stat(name.c_str(), &status) != 0) return -1;
  return status.st_mtim.tv_sec;
}

// For UndoLastSteps where a test cares only about the number of steps it returns.
const RevisitReport kIgnore = [](const RevisitOutcome&) {};

QStringList Lines(const QListWidget& list) {
  QStringList lines;
  for (int row = 0; row < list.count(); ++row) lines.append(list.item(row)->text());
  return lines;
}

// QtTest calls init and cleanup around each test and each data row, so every one has its own
// directory, journal and window. Most tests go through Start, which returns once the run is over;
// those that need to step in earlier or use another journal build the window themselves.
class RunWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    scratch_ = std::make_unique<ScratchDirectory>();
    journal_ = std::make_unique<Journal>(scratch_->Path() + "/state/journal");
    boxes_.clear();
    // Boxes are gathered as texts to compare. The lambda holds `this`, so cleanup takes it out
    // again.
    SetMessageBoxFunction(
        [this](const QString&, const QString& text, QMessageBox::Icon) { boxes_.append(text); });
  }
  void cleanup() {
    // The window was given a bare pointer to the journal, so it goes first. The scratch directory
    // goes last, because the journal's path lies in it.
    window_.reset();
    journal_.reset();
    scratch_.reset();
    SetMessageBoxFunction(nullptr);
  }

  void ShowsEachFileLeftWithItsReasonAndWalksAFolder() {
    Write("a.jpg", Photo());
    Write("plain.jpg", photo_fixtures::Jpeg({}));
    Write("already.jpg", Photo(), kTaken);
    Write("notes.txt", "a note");
    mkdir("folder", 0755);
    mkdir("folder/inner", 0755);
    Write("folder/b.jpg", Photo());
    Write("folder/inner/c.jpg", Photo());
    Write("folder/notes.txt", "a note");
    Write("folder/.hidden.jpg", Photo());
    Start({"a.jpg", "plain.jpg", "already.jpg", "notes.txt", "gone.jpg", "folder"});

    // Six files given or found are looked at (a hidden one below a folder is not); gone.jpg is
    // named, so it is looked for.
    QCOMPARE(Find<QProgressBar>("Progress")->maximum(), 8);
    // The eight are a.jpg, plain.jpg, already.jpg, notes.txt and gone.jpg by name, and b.jpg,
    // inner/c.jpg and notes.txt from the folder.
    QCOMPARE(Find<QProgressBar>("Progress")->value(), 8);
    QCOMPARE(Find<QLabel>("Status")->text(),
             u"3 files changed; 5 left as they were, listed below."_qs);
    // The rows follow the order of the names given. The two notes.txt get different reasons: one
    // was asked for by name, the other only met in the walk.
    QCOMPARE(Lines(*Find<QListWidget>("Results")),
             QStringList({
                 u"plain.jpg: it has no capture time"_qs,
                 u"already.jpg: it has that time already"_qs,
                 u"notes.txt: it is no photo or video whose metadata Kalendo reads"_qs,
                 u"gone.jpg: File not found"_qs,
                 u"folder/notes.txt: no photo or video, passed over"_qs,
             }));
    for (const char* changed : {"a.jpg", "folder/b.jpg", "folder/inner/c.jpg"}) {
      QCOMPARE(TimeOf(changed), kTaken);
    }
    // already.jpg is not among these, since it had kTaken from the start.
    for (const char* left : {"plain.jpg", "notes.txt", "folder/notes.txt", "folder/.hidden.jpg"}) {
      QCOMPARE(TimeOf(left), kBefore);
    }
    QVERIFY(boxes_.isEmpty());
    // Files left as they were, even a missing one, do not make the run a failure.
    QCOMPARE(window_->ExitCode(), 0);

    // The list copies as text, each line as shown: all of it, or the lines selected.
    auto* results = Find<QListWidget>("Results");
    Find<QPushButton>("Copy")->click();
    QCOMPARE(QApplication::clipboard()->text(), Lines(*results).join(u'\n') + u'\n');
    // Selected last row first, yet the copy below has them in the order of the list.
    results->item(3)->setSelected(true);
    results->item(0)->setSelected(true);
    QTest::keyClick(results, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(),
             u"plain.jpg: it has no capture time\ngone.jpg: File not found\n"_qs);
  }

  void UndoTakesTheRunBack_data() {
    QTest::addColumn<QKeyCombination>("key");  // none for a click on the button
    QTest::newRow("the Undo button") << QKeyCombination();
    QTest::newRow("Ctrl+Z") << QKeyCombination(Qt::ControlModifier, Qt::Key_Z);
    QTest::newRow("its mnemonic") << QKeyCombination(Qt::AltModifier, Qt::Key_U);
  }
  void UndoTakesTheRunBack() {
    QFETCH(QKeyCombination, key);
    mkdir("folder", 0755);
    for (const char* name : {"a.jpg", "b.jpg", "folder/c.jpg"}) Write(name, Photo());
    Start({"a.jpg", "b.jpg", "folder"});
    // Shows that the run did change the times; without this the checks for kBefore below would
    // also pass for a run that did nothing.
    QCOMPARE(TimeOf("folder/c.jpg"), kTaken);

    // A default QKeyCombination holds Qt::Key_unknown, which marks the row for the click.
    if (key.key() != Qt::Key_unknown) {
      // While no window of the program is active there is no focus widget to send the key to.
      window_->activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(window_.get()));
      QTest::keyClick(QApplication::focusWidget(), key.key(), key.keyboardModifiers());
    } else {
      Find<QPushButton>("Undo")->click();
    }

    // A mnemonic clicks its button as a press shows, a moment later.
    QTRY_VERIFY(!Find<QPushButton>("Undo")->isEnabled());
    for (const char* name : {"a.jpg", "b.jpg", "folder/c.jpg"}) QCOMPARE(TimeOf(name), kBefore);
    QCOMPARE(Find<QLabel>("Status")->text(), u"Undone: 3 files have their times back."_qs);
    // The run was one step: nothing is left to undo.
    QCOMPARE(UndoLastSteps(*journal_, 1, kIgnore), std::size_t{0});
  }

  // A Cancel before the files are all found changes nothing and records no step (the program
  // test closes the window while files are read).
  void CancelWhileFindingChangesNothing() {
    // Enough files that the search is still going when Cancel is clicked right after Start; a
    // search already over would give another status text.
    constexpr int kFiles = 4000;
    mkdir("folder", 0755);
    const std::string photo = Photo();
    for (int i = 0; i < kFiles; ++i) Write("folder/" + std::to_string(i) + ".jpg", photo);
    // Not built through Start() of this class, which would wait for the result before Cancel could
    // be clicked.
    window_ = std::make_unique<RunWindow>(std::vector<std::string>{"folder"},
                                          RunSources{{.metadata = true}}, journal_.get());
    window_->show();
    window_->Start();
    Find<QPushButton>("Cancel")->click();
    WaitForResult();

    QCOMPARE(Find<QLabel>("Status")->text(),
             u"0 files changed. Cancelled while the files were being found."_qs);
    for (int i = 0; i < kFiles; ++i) {
      QCOMPARE(TimeOf("folder/" + std::to_string(i) + ".jpg"), kBefore);
    }
    QCOMPARE(UndoLastSteps(*journal_, 1, kIgnore), std::size_t{0});
  }

  // A journal that cannot keep the plan stops the run before it changes anything; the box says
  // why, and the program's exit code is 1.
  void AJournalThatCannotBeWrittenStopsTheRun() {
    Write("a.jpg", Photo());
    // A plain file where the journal's folder should be makes the path fail with "Not a
    // directory", for root too, whom folder permissions would not stop.
    Write("not-a-folder", "");
    Journal journal(scratch_->Path() + "/not-a-folder/journal");
    window_ = std::make_unique<RunWindow>(std::vector<std::string>{"a.jpg"},
                                          RunSources{{.metadata = true}}, &journal);
    window_->show();
    window_->Start();
    WaitForResult();

    QCOMPARE(TimeOf("a.jpg"), kBefore);
    QCOMPARE(boxes_, QStringList({u"Cannot record the stamp for undo: Not a directory."_qs}));
    QCOMPARE(Find<QLabel>("Status")->text(), u"The run stopped on an error. 0 files changed."_qs);
    QCOMPARE(window_->ExitCode(), 1);
  }

  void NamesItsProgressAndResultForAScreenReader() {
    Write("a.jpg", photo_fixtures::Jpeg({}));
    Start({"a.jpg"});
    QCOMPARE(Find<QProgressBar>("Progress")->accessibleName(), u"Progress"_qs);
    // Compared with the label itself, so the description has to hold the final status and not an
    // earlier one.
    QCOMPARE(Find<QProgressBar>("Progress")->accessibleDescription(),
             Find<QLabel>("Status")->text());
    QAccessibleInterface* list =
        QAccessible::queryAccessibleInterface(Find<QListWidget>("Results"));
    QVERIFY(list != nullptr);
    QCOMPARE(list->text(QAccessible::Name), u"Files left as they were, and why"_qs);
  }

 private:
  // Looks through all descendants for a control of this type and object name. A wrong name ends
  // the program, since QVERIFY cannot return from a function that has a result.
  template <typename Widget>
  Widget* Find(const char* name) {
    auto* widget = window_->findChild<Widget*>(QString::fromLatin1(name));
    if (widget == nullptr) qFatal("no control %s", name);
    return widget;
  }

  void Start(std::vector<std::string> names) {
    window_ = std::make_unique<RunWindow>(std::move(names), RunSources{{.metadata = true}},
                                          journal_.get());
    window_->show();
    window_->Start();
    WaitForResult();
  }

  // The Close button showing is the sign that the run is over, whether finished, cancelled or
  // failed. The wait keeps the event loop running, up to 60 seconds.
  void WaitForResult() { QTRY_VERIFY_WITH_TIMEOUT(Find<QPushButton>("Close")->isVisible(), 60000); }

  std::unique_ptr<ScratchDirectory> scratch_;
  std::unique_ptr<Journal> journal_;
  std::unique_ptr<RunWindow> window_;
  QStringList boxes_;
};

}  // namespace
}  // namespace kalendo

int main(int argc, char** argv) {
  kalendo::TApplication application(argc, argv);
  kalendo::RunWindowTest test;
  // The result is the number of failed tests, so the exit code is 0 only when all passed.
  return QTest::qExec(&test, argc, argv);
}
#include "run_window_test.moc"
