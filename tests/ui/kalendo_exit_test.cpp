// SPDX-License-Identifier: GPL-3.0-or-later
// The exit codes of the real program: 0 after the main window is closed, 1 after the start-up
// error box, 255 without a display, with the reason the toolkit gives for it.

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "virtual_display.h"

namespace {

// Runs the built program as a child process and compares its exit code, standard output and
// standard error with fixed expectations. Tests without a display take their cases from rows,
// start the child and wait for it to end by itself. Tests with a window open a virtual display
// first, start the child on it, wait for a window by its title, close that window through the
// display and only then wait for the exit. In those tests the display is declared before the
// process, so on an early return the child is ended before its display goes away.
const QString kProgram = QStringLiteral(KALENDO_BINARY);

// Starts from the test's own environment, so what is not changed here is inherited by the child.
// Dropping WAYLAND_DISPLAY and fixing the platform to xcb keep a developer's desktop session from
// deciding where the window opens.
QProcessEnvironment DisplayEnvironment(const QByteArray& display) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  // An empty name removes DISPLAY instead of leaving it alone; otherwise an inherited value would
  // send the child to the real desktop, where it would open a window and not exit.
  if (display.isEmpty()) {
    environment.remove(QStringLiteral("DISPLAY"));
  } else {
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
  }
  return environment;
}

// Qt Test runs a slot once per row of the slot with the same name plus _data. The class has no
// fields: each test builds its own process, directories and display, so the tests do not depend on
// their order.
class KalendoExitTest : public QObject {
  Q_OBJECT

 private slots:
  void noDisplay_data();
  void noDisplay();
  void missingSettings_data();
  void missingSettings();
  void commandLine_data();
  void commandLine();
  void normalClose();
  void startupErrorBox();
  void toolkitOptionsGoToTheToolkit();
  void windowClassIsTheDesktopEntrys();
};

void KalendoExitTest::noDisplay_data() {
  QTest::addColumn<QString>("platform");
  QTest::addColumn<QByteArray>("display");  // "" for none
  QTest::addColumn<QByteArray>("errors");
  // The null array counts as empty, so DISPLAY is removed. The message then ends right after
  // "display", while the next row has the name :4711 behind it.
  QTest::newRow("no DISPLAY") << u"xcb"_qs << QByteArray()
                              << QByteArray(
                                     "kalendo: cannot open a display: could not connect to "
                                     "display\n");
  // No server listens on display 4711.
  QTest::newRow("display gone") << u"xcb"_qs << QByteArray(":4711")
                                << QByteArray(
                                       "kalendo: cannot open a display: could not connect to "
                                       "display :4711\n");
  // Fails while looking for the platform plugin, before a display matters, so the reason differs
  // although DISPLAY is missing here too.
  QTest::newRow("unknown platform") << u"bogus"_qs << QByteArray()
                                    << QByteArray(
                                           "kalendo: cannot open a display: Could not find the "
                                           "Qt platform plugin \"bogus\" in \"\"\n");
}

// Without a display the program says in one line why, in the toolkit's words, and stops.
void KalendoExitTest::noDisplay() {
  QFETCH(QString, platform);
  QFETCH(QByteArray, display);
  QFETCH(QByteArray, errors);
  QProcessEnvironment environment = DisplayEnvironment(display);
  // Replaces the xcb that DisplayEnvironment has just put in, so it has to come after that call.
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
  QProcess program;
  program.setProcessEnvironment(environment);
  program.start(kProgram, {});
  // Gives the child 30 seconds. The exit code below means something only once the process has
  // ended.
  QVERIFY(program.waitForFinished(30000));
  QCOMPARE(program.exitCode(), 255);
  // Compares the whole of standard error, so one additional line, such as a toolkit warning, fails
  // the test.
  QCOMPARE(program.readAllStandardError(), errors);
  QCOMPARE(program.readAllStandardOutput(), QByteArray());
}

void KalendoExitTest::missingSettings_data() {
  QTest::addColumn<QString>("variable");
  QTest::addColumn<QString>("value");
  QTest::addColumn<QByteArray>("warning");  // "" for none
  // The warning names the variable that was set as well as its value: LC_ALL in this row, LANG in
  // the next.
  QTest::newRow("locale") << u"LC_ALL"_qs << u"xx_YY.UTF-8"_qs
                          << QByteArray(
                                 "kalendo: locale LC_ALL=xx_YY.UTF-8 not found; using the "
                                 "built-in date and time formats\n");
  QTest::newRow("locale by LANG") << u"LANG"_qs << u"zz_ZZ"_qs
                                  << QByteArray(
                                         "kalendo: locale LANG=zz_ZZ not found; using the "
                                         "built-in date and time formats\n");
  QTest::newRow("time zone") << u"TZ"_qs << u"Mars/Olympus"_qs
                             << QByteArray(
                                    "kalendo: time zone TZ=Mars/Olympus not found; using "
                                    "UTC\n");
  // A zone that must be found, so no warning is expected. The row needs this zone to be known on
  // the test machine.
  QTest::newRow("zone file") << u"TZ"_qs << u"Europe/Berlin"_qs << QByteArray();
  // A POSIX rule names no zone file: one hour east of UTC, with summer time from the last Sunday
  // in March to the last Sunday in October, ending at 3 o'clock. It must pass without a warning as
  // well.
  QTest::newRow("zone rule") << u"TZ"_qs << u"CET-1CEST,M3.5.0,M10.5.0/3"_qs << QByteArray();
}

// Settings that name nothing installed do not stop the program; each is named on standard error,
// before anything else the program says.
void KalendoExitTest::missingSettings() {
  QFETCH(QString, variable);
  QFETCH(QString, value);
  QFETCH(QByteArray, warning);
  // Without a display the program stops by itself after its warnings, so there is no window to
  // close.
  QProcessEnvironment environment = DisplayEnvironment(QByteArray());
  // All three are cleared before one is set. An inherited LC_ALL outranks LANG and would hide the
  // LANG row, and an inherited TZ could add a warning of its own.
  for (const QString& name : {u"LC_ALL"_qs, u"LANG"_qs, u"TZ"_qs}) environment.remove(name);
  environment.insert(variable, value);
  QProcess program;
  program.setProcessEnvironment(environment);
  program.start(kProgram, {});
  QVERIFY(program.waitForFinished(30000));
  QCOMPARE(program.exitCode(), 255);
  // One exact comparison checks both the text and the order. For a row with an empty warning only
  // the display error remains.
  QCOMPARE(program.readAllStandardError(),
           warning + "kalendo: cannot open a display: could not connect to display\n");
}

// The codes tell how far the program got: 0 when it answered, 2 when it refused the command line,
// 255 when it went on and found no display.
void KalendoExitTest::commandLine_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<int>("exit_code");
  QTest::addColumn<QByteArray>("output");  // a part of standard output
  QTest::addColumn<QByteArray>("errors");  // a part of standard error
  QTest::newRow("help") << QStringList{u"--help"_qs} << 0
                        << QByteArray(
                               "--no-journal     Record nothing: Apply then cannot be undone.")
                        << QByteArray();
  QTest::newRow("unknown option") << QStringList{u"--frobnicate"_qs} << 2 << QByteArray()
                                  << QByteArray(
                                         "kalendo: Unknown option 'frobnicate'.\n"
                                         "Try 'kalendo --help' for more information.\n");
  // KALENDO_VERSION has to be a string literal, since it is joined with its neighbours at compile
  // time.
  QTest::newRow("version")
      << QStringList{u"--version"_qs} << 0
      << QByteArray(
             "kalendo " KALENDO_VERSION
             "\n"
             "Copyright (C) 2026-2027 The Kalendo developers.\n"
             "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
             "This is free software: you are free to change and redistribute it.\n"
             "There is NO WARRANTY, to the extent permitted by law.\n")
      << QByteArray();
  // The toolkit's options are the toolkit's; the program's own still answer without a display.
  QTest::newRow("toolkit options")
      << QStringList{u"-style"_qs, u"Fusion"_qs, u"--platform=xcb"_qs, u"-reverse"_qs,
                     u"--version"_qs}
      << 0 << QByteArray("kalendo " KALENDO_VERSION "\n") << QByteArray();
  // The option stands last, so nothing follows that could be its value. The exit code is 2, as for
  // an unknown option.
  QTest::newRow("toolkit option without its value")
      << QStringList{u"-style"_qs} << 2 << QByteArray()
      << QByteArray(
             "kalendo: option '-style' needs a value\n"
             "Try 'kalendo --help' for more information.\n");
  // Past the command line the program needs a display, which this test gives it not.
  QTest::newRow("two names") << QStringList{u"a.txt"_qs, u"b.txt"_qs} << 255 << QByteArray()
                             << QByteArray(
                                    "kalendo: ignoring the argument b.txt: one file is "
                                    "shown at a time\n");
}

// The command line is answered before any display is opened.
void KalendoExitTest::commandLine() {
  QFETCH(QStringList, arguments);
  QFETCH(int, exit_code);
  QFETCH(QByteArray, output);
  QFETCH(QByteArray, errors);
  QProcess program;
  program.setProcessEnvironment(DisplayEnvironment(QByteArray()));
  program.start(kProgram, arguments);
  QVERIFY(program.waitForFinished(30000));
  // Reading empties the process's buffers, so both texts are kept for the check and for the
  // failure message.
  const QByteArray out = program.readAllStandardOutput();
  const QByteArray err = program.readAllStandardError();
  QCOMPARE(program.exitCode(), exit_code);
  QVERIFY2(out.contains(output), out.constData());
  // An empty expectation is strict here: standard error must be empty. For standard output above
  // it checks nothing, because each text contains the empty one.
  QVERIFY2(errors.isEmpty() ? err.isEmpty() : err.contains(errors), err.constData());
}

void KalendoExitTest::normalClose() {
  kalendo::VirtualDisplay display;
  // Has to come before Connect, so that a machine without the server skips the test instead of
  // failing it.
  if (display.Name().isEmpty()) QSKIP("Xvfb is not installed");
  QVERIFY(display.Connect());
  QTemporaryDir directory;
  QProcess program;
  program.setProcessEnvironment(DisplayEnvironment(display.Name()));
  program.setWorkingDirectory(directory.path());
  program.start(kProgram, {});
  QVERIFY(program.waitForStarted());

  // A result of 0 means that no such window came. The child's standard error is then shown as the
  // likely reason.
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
  // The path is made ready in the parent, because the modifier below runs in the forked child,
  // where allocating memory is not reliable.
  const QByteArray gone = QDir(parent.path()).filePath(QStringLiteral("gone")).toLocal8Bit();
  QVERIFY(QDir(parent.path()).mkdir(QStringLiteral("gone")));
  QProcess program;
  program.setProcessEnvironment(DisplayEnvironment(display.Name()));
  // Runs in the child between fork and exec. The directory must be entered before it is removed,
  // which setWorkingDirectory alone cannot do. _exit leaves the parent's exit handlers and buffers
  // alone, and 125 is none of the codes expected in these tests.
  program.setChildProcessModifier([gone] {
    if (chdir(gone.constData()) != 0 || rmdir(gone.constData()) != 0) _exit(125);
  });
  program.start(kProgram, {});
  QVERIFY(program.waitForStarted());

  const kalendo::VirtualDisplay::Window box =
      display.WaitForWindow(QStringLiteral("Application Error"));
  QVERIFY2(box != 0, program.readAllStandardError().constData());
  // While the box is up, the main window must not be there as well.
  QCOMPARE(display.FindWindow(QStringLiteral("Kalendo")), kalendo::VirtualDisplay::Window{0});
  display.Close(box);

  QVERIFY(program.waitForFinished(30000));
  QVERIFY2(program.exitCode() == 1, program.readAllStandardError().constData());
}

// `kalendo -style Fusion DIR` enters DIR, the style's name left to the toolkit: the directory list
// makes the directory it shows the process's current one.
void KalendoExitTest::toolkitOptionsGoToTheToolkit() {
  kalendo::VirtualDisplay display;
  if (display.Name().isEmpty()) QSKIP("Xvfb is not installed");
  QVERIFY(display.Connect());
  QTemporaryDir start;
  QTemporaryDir wanted;
  // A decoy: were "Fusion" taken for the directory argument, it would name an existing directory,
  // and the program would end up there instead of in the wanted one.
  QVERIFY(QDir(start.path()).mkdir(QStringLiteral("Fusion")));
  QProcess program;
  program.setProcessEnvironment(DisplayEnvironment(display.Name()));
  program.setWorkingDirectory(start.path());
  program.start(kProgram, {u"-style"_qs, u"Fusion"_qs, wanted.path()});
  QVERIFY(program.waitForStarted());

  const kalendo::VirtualDisplay::Window window = display.WaitForWindow(QStringLiteral("Kalendo"));
  QVERIFY2(window != 0, program.readAllStandardError().constData());
  const QString working = u"/proc/%1/cwd"_qs.arg(program.processId());
  // On Linux this link leads to the process's current directory. It is polled for up to 15
  // seconds, as the window can show before the directory changes. Both sides are made canonical
  // because the temporary path may itself contain links.
  QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(working).canonicalFilePath(),
                            QFileInfo(wanted.path()).canonicalFilePath(), 15000);
  display.Close(window);
  QVERIFY(program.waitForFinished(30000));
  QVERIFY2(program.exitCode() == 0, program.readAllStandardError().constData());
}

// A dock matches the window to its menu entry by the class the window gives itself on X11, as
// the X tools read it.
void KalendoExitTest::windowClassIsTheDesktopEntrys() {
  const QString xprop = QStandardPaths::findExecutable(QStringLiteral("xprop"));
  if (xprop.isEmpty()) QSKIP("xprop is not installed");
  QFile entry(QStringLiteral(KALENDO_DESKTOP_FILE));
  QVERIFY(entry.open(QIODevice::ReadOnly));
  QByteArray startup_class;
  for (const QByteArray& line : entry.readAll().split('\n')) {
    // For "StartupWMClass=Kalendo" the sign is at index 14, so the value starts at 15. If the key
    // occurs more than once, the last line counts.
    if (line.startsWith("StartupWMClass=")) startup_class = line.mid(line.indexOf('=') + 1);
  }
  QVERIFY(!startup_class.isEmpty());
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

  QProcess query;
  // With -id xprop asks about this window; without it, it would wait for a mouse click on one.
  query.start(xprop, {u"-display"_qs, QString::fromLatin1(display.Name()), u"-id"_qs,
                      QString::number(window), u"WM_CLASS"_qs});
  QVERIFY(query.waitForFinished(30000));
  const QByteArray answer = query.readAllStandardOutput();
  // The window must live until xprop has answered. Closing before the comparison lets the program
  // exit normally even if the classes differ.
  display.Close(window);
  QVERIFY(program.waitForFinished(30000));

  // WM_CLASS(STRING) = "kalendo", "Kalendo": the instance's name, then the class.
  QCOMPARE(answer, "WM_CLASS(STRING) = \"kalendo\", \"" + startup_class + "\"\n");
}

}  // namespace

// The test itself gets only a QCoreApplication, so it runs without a display of its own.
QTEST_GUILESS_MAIN(KalendoExitTest)
#include "kalendo_exit_test.moc"
