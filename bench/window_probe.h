// SPDX-License-Identifier: GPL-3.0-or-later
// What the window benchmarks measure a window by: its next paint, and the peak memory of a child
// process that shows the program's window in a directory.
//
// A benchmark program that uses PeakMemoryKiB answers "--peak-memory DIRECTORY" on its command
// line with AnswerPeakMemory, before it starts its benchmarks.

#ifndef KALENDO_BENCH_WINDOW_PROBE_H_
#define KALENDO_BENCH_WINDOW_PROBE_H_

#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QProcess>
#include <QWidget>
#include <cstdio>
#include <optional>
#include <string>

#include "core/time/datetext.h"
#include "core/time/intl_locale.h"
#include "ui/application.h"
#include "ui/form1.h"

namespace kalendo {

// Catches the next paint of a widget.
class PaintWatch : public QObject {
 public:
  explicit PaintWatch(QWidget* widget) { widget->installEventFilter(this); }
  // Returns once the widget was painted since the watch began or the last Wait.
  void Wait() {
    while (!painted_) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    painted_ = false;
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted_ = true;
    return false;
  }

 private:
  bool painted_ = false;
};

// In a child process: the program's window started in `directory`, shown and painted; prints the
// peak resident memory in KiB.
inline int ProbePeakMemory(int argc, char** argv, const char* directory) {
  TApplication application(argc, argv);
  if (chdir(directory) != 0) return 2;
  TForm1 form(LoadRegionalFormats(SystemIntlSection()));
  PaintWatch watch(&form);
  form.show();
  watch.Wait();
  // The high-water mark of this process image only; getrusage would count the parent's memory
  // from before the exec as well.
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 3;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmHWM:")) {
      std::printf("%s\n", line.mid(6).trimmed().split(' ')[0].constData());
    }
  }
  return 0;
}

// The peak memory of this program's window shown in `directory`, in a child process of this
// program run with --peak-memory; -1 when it could not be measured within `timeout_ms`.
inline long PeakMemoryKiB(const std::string& directory, int timeout_ms) {
  QProcess child;
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--peak-memory"), QString::fromStdString(directory)});
  if (!child.waitForFinished(timeout_ms) || child.exitCode() != 0) return -1;
  return child.readAllStandardOutput().trimmed().toLong();
}

// Shows the windows off screen unless the environment names a platform, and answers
// "--peak-memory DIRECTORY" with ProbePeakMemory; nothing for any other command line.
inline std::optional<int> AnswerPeakMemory(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (argc == 3 && std::string(argv[1]) == "--peak-memory") {
    return ProbePeakMemory(argc, argv, argv[2]);
  }
  return std::nullopt;
}

}  // namespace kalendo

#endif  // KALENDO_BENCH_WINDOW_PROBE_H_
