// SPDX-License-Identifier: GPL-3.0-or-later
// The run window of the real program (kalendo --from-photo), closed while it reads its files:
// each read of a file's contents is slowed by strace's fault injection, so that the close lands
// while the files are being looked at, as a user's Cancel does on a slow card.

#include <sys/stat.h>

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <ctime>
#include <fstream>
#include <string>

#include "core/history/journal.h"
#include "core/history/revisit.h"
#include "tests/core/photo/photo_fixtures.h"
#include "tests/test_support.h"
#include "virtual_display.h"

namespace kalendo {
namespace {

const QString kProgram = QStringLiteral(KALENDO_BINARY);
constexpr int kFiles = 40;
// How long each read of a file waits: the looks take kFiles times as long, about two seconds.
constexpr int kReadDelayMicroseconds = 50'000;

const std::time_t kTaken = test_support::Utc(2021, 7, 14, 8, 20, 31);
const std::time_t kBefore = test_support::Utc(2020, 1, 2, 3, 4, 5);

std::time_t TimeOf(const std::string& name) {
  struct stat status;
  return stat(name.c_str(), &status) == 0 ? status.st_mtim.tv_sec : -1;
}

class RunWindowProgramTest : public QObject {
  Q_OBJECT

 private slots:
  // Closing the window while it looks at the files is its Cancel: the files looked at are
  // changed, as one step that one undo takes back, the others are not touched; the window then
  // shows the result, and closes with the exit code 0.
  void ClosedWhileReadingChangesWhatItPlannedAsOneStep() {
    if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty()) {
      QSKIP("strace is not installed");
    }
    VirtualDisplay display;
    if (display.Name().isEmpty()) QSKIP("Xvfb is not installed");
    QVERIFY(display.Connect());
    QTemporaryDir directory;
    const std::string folder = QDir(directory.path()).filePath(u"photos"_qs).toStdString();
    QVERIFY(mkdir(folder.c_str(), 0755) == 0);
    photo_fixtures::Tags tags;
    tags.original = "2021:07:14 10:20:31";
    tags.offset = "+02:00";
    const std::string photo = photo_fixtures::Jpeg(tags);
    const auto name = [&](int i) { return folder + "/" + std::to_string(i) + ".jpg"; };
    for (int i = 0; i < kFiles; ++i) {
      std::ofstream(name(i), std::ios::binary) << photo;
      const timespec times[2] = {{kBefore, 0}, {kBefore, 0}};
      QVERIFY(utimensat(AT_FDCWD, name(i).c_str(), times, 0) == 0);
    }

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(u"WAYLAND_DISPLAY"_qs);
    environment.insert(u"QT_QPA_PLATFORM"_qs, u"xcb"_qs);
    environment.insert(u"DISPLAY"_qs, QString::fromLatin1(display.Name()));
    environment.insert(u"XDG_STATE_HOME"_qs, directory.path() + u"/state"_qs);
    // The leak check of the sanitizers cannot work under strace, which traces the program.
    environment.insert(u"ASAN_OPTIONS"_qs,
                       environment.value(u"ASAN_OPTIONS"_qs) + u":detect_leaks=0"_qs);
    program.setProcessEnvironment(environment);
    program.start(u"strace"_qs,
                  {u"-f"_qs, u"-o"_qs, u"/dev/null"_qs, u"-e"_qs, u"trace=pread64"_qs, u"-e"_qs,
                   u"inject=pread64:delay_exit=%1"_qs.arg(kReadDelayMicroseconds), kProgram,
                   u"--from-photo"_qs, QString::fromStdString(folder)});
    QVERIFY(program.waitForStarted());
    const VirtualDisplay::Window window =
        display.WaitForWindow(u"Dates from the capture time - Kalendo"_qs);
    QVERIFY2(window != 0, program.readAllStandardError().constData());
    // A fifth of the looks.
    QTest::qWait(kFiles * kReadDelayMicroseconds / 1000 / 5);
    display.Close(window);
    // The first close cancels; once the result shows, a close closes.
    for (int tries = 0; tries < 60 && !program.waitForFinished(500); ++tries) display.Close(window);
    QCOMPARE(program.state(), QProcess::NotRunning);
    QVERIFY2(program.exitCode() == 0, program.readAllStandardError().constData());

    int changed = 0;
    for (int i = 0; i < kFiles; ++i) {
      const std::time_t time = TimeOf(name(i));
      QVERIFY(time == kTaken || time == kBefore);
      changed += time == kTaken ? 1 : 0;
    }
    QVERIFY2(changed > 0 && changed < kFiles, qPrintable(QString::number(changed)));
    Journal journal(directory.path().toStdString() + "/state/kalendo/journal");
    QCOMPARE(UndoLastSteps(journal, 2, [](const RevisitOutcome&) {}), std::size_t{1});
    for (int i = 0; i < kFiles; ++i) QCOMPARE(TimeOf(name(i)), kBefore);
  }
};

}  // namespace
}  // namespace kalendo

QTEST_GUILESS_MAIN(kalendo::RunWindowProgramTest)
#include "run_window_program_test.moc"
