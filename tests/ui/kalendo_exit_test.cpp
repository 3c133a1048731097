// The exit codes of the real program: 0 after the main window is closed, 1 after the start-up
// error box, 255 without a display.

#include <unistd.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "virtual_display.h"

namespace {

const QString kProgram = QStringLiteral(KALENDO_BINARY);

QProcessEnvironment DisplayEnvironment(const QByteArray& display) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  if (display.isEmpty()) {
    environment.remove(QStringLiteral("DISPLAY"));
  } else {
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
  }
  return environment;
}

class KalendoExitTest : public QObject {
  Q_OBJECT

 private slots:
  void noDisplay();
  void normalClose();
  void startupErrorBox();
};

void KalendoExitTest::noDisplay() {
  QProcess program;
  program.setProcessEnvironment(DisplayEnvironment(QByteArray()));
  program.start(kProgram, {});
  QVERIFY(program.waitForFinished(30000));
  const QByteArray errors = program.readAllStandardError();
  QCOMPARE(program.exitCode(), 255);
  QCOMPARE(errors.count('\n'), 1);
  QVERIFY2(errors.startsWith("kalendo: "), errors.constData());
  QCOMPARE(program.readAllStandardOutput(), QByteArray());
}

void KalendoExitTest::normalClose() {
  kalendo::VirtualDisplay display;
  if (display.Name().isEmpty()) QSKIP("Xvfb is not installed");
  QVERIFY(display.Connect());
  QTemporaryDir directory;
  QProcess program;
  program.setProcessEnvironment(DisplayEnvironment(display.Name()));
  program.setWorkingDirectory(directory.path());
  program.start(kProgram, {});
  QVERIFY(program.waitForStarted());

  const kalendo::VirtualDisplay::Window window = display.WaitForWindow(QStringLiteral("Kalendo"));
  QVERIFY2(window != 0, program.readAllStandardError().constData());
  display.Close(window);

  QVERIFY(program.waitForFinished(30000));
  QVERIFY2(program.exitCode() == 0, program.readAllStandardError().constData());
}

void KalendoExitTest::startupErrorBox() {
  // Started in a directory that is already gone, the browsing controls cannot take it.
  kalendo::VirtualDisplay display;
  if (display.Name().isEmpty()) QSKIP("Xvfb is not installed");
  QVERIFY(display.Connect());
  QTemporaryDir parent;
  const QByteArray gone = QDir(parent.path()).filePath(QStringLiteral("gone")).toLocal8Bit();
  QVERIFY(QDir(parent.path()).mkdir(QStringLiteral("gone")));
  QProcess program;
  program.setProcessEnvironment(DisplayEnvironment(display.Name()));
  program.setChildProcessModifier([gone] {
    if (chdir(gone.constData()) != 0 || rmdir(gone.constData()) != 0) _exit(125);
  });
  program.start(kProgram, {});
  QVERIFY(program.waitForStarted());

  const kalendo::VirtualDisplay::Window box =
      display.WaitForWindow(QStringLiteral("Application Error"));
  QVERIFY2(box != 0, program.readAllStandardError().constData());
  QCOMPARE(display.FindWindow(QStringLiteral("Kalendo")), kalendo::VirtualDisplay::Window{0});
  display.Close(box);

  QVERIFY(program.waitForFinished(30000));
  QVERIFY2(program.exitCode() == 1, program.readAllStandardError().constData());
}

}  // namespace

QTEST_GUILESS_MAIN(KalendoExitTest)
#include "kalendo_exit_test.moc"
