// SPDX-License-Identifier: GPL-3.0-or-later
// The window's start-up and the file list's fill, each against a baseline of the same run:
//   the program's start-up, from starting the process to the first painted frame / a process
//   that shows a bare window with as many plain widgets (both children of this program: the
//   program side runs the steps of kalendo's main), and / one whose plain widgets are labels
//   with a word each, which loads the fonts as every window with text must; the same for the
//   window alone, inside this process;
//   filling the file list for 100,000 files (listing, sorting, first paint) / `ls -1 | sort -f`,
//   / one bare readdir pass, / QFileSystemModel loading the directory;
//   the program's peak memory with that directory shown / with an empty one (child processes).
// Times are wall-clock: the baselines run partly in other processes and threads.

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "bench/window_probe.h"
#include "core/files/directory.h"
#include "core/time/datetext.h"
#include "core/time/intl_locale.h"
#include "ui/application.h"
#include "ui/file_list_box.h"
#include "ui/form1.h"

namespace kalendo {
namespace {

constexpr int kManyFiles = 100'000;

std::string g_small_directory;  // a few files: where the program starts
std::string g_many_directory;   // kManyFiles ordinary files
std::string g_empty_directory;

int WidgetCountOfTheWindow() {
  TForm1 form(RegionalFormats{});
  return static_cast<int>(form.findChildren<QWidget*>().size());
}

// The bare window: as many plain widgets as the program's window holds, or as many labels.
std::unique_ptr<QWidget> BareWindow(int widgets, bool labels) {
  auto window = std::make_unique<QWidget>();
  window->setFixedSize(493, 351);
  for (int i = 0; i < widgets; ++i) {
    QWidget* child =
        labels ? new QLabel(QStringLiteral("Kalendo"), window.get()) : new QWidget(window.get());
    child->setGeometry((i * 13) % 440, (i * 7) % 340, 50, 16);
  }
  return window;
}

void BM_ProgramWindowToFirstPaint(benchmark::State& state) {
  if (chdir(g_small_directory.c_str()) != 0) state.SkipWithError("no start directory");
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const RegionalFormats formats = LoadRegionalFormats(SystemIntlSection());
    auto form = std::make_unique<TForm1>(formats);
    PaintWatch watch(form.get());
    form->show();
    watch.Wait();
    state.SetIterationTime(SecondsSince(start));
  }
}

void BM_BareWindowToFirstPaint(benchmark::State& state) {
  const int widgets = WidgetCountOfTheWindow();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const std::unique_ptr<QWidget> window = BareWindow(widgets, false);
    PaintWatch watch(window.get());
    window->show();
    watch.Wait();
    state.SetIterationTime(SecondsSince(start));
  }
  state.counters["widgets"] = widgets;
}

// Starts this program in its --first-frame mode `mode` and times it until it reports its
// first painted frame.
void TimeFirstFrame(benchmark::State& state, const QString& mode) {
  const QStringList arguments = {QStringLiteral("--first-frame"), mode,
                                 QString::fromStdString(g_small_directory),
                                 QString::number(WidgetCountOfTheWindow())};
  for (auto _ : state) {
    QProcess child;
    const auto start = std::chrono::steady_clock::now();
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForReadyRead(30000)) state.SkipWithError("no first frame");
    state.SetIterationTime(SecondsSince(start));
    child.waitForFinished(30000);
  }
}

void BM_ProgramProcessToFirstPaint(benchmark::State& state) {
  TimeFirstFrame(state, QStringLiteral("program"));
}

void BM_BareProcessToFirstPaint(benchmark::State& state) {
  TimeFirstFrame(state, QStringLiteral("bare"));
}

void BM_LabelsProcessToFirstPaint(benchmark::State& state) {
  TimeFirstFrame(state, QStringLiteral("labels"));
}

void BM_FileListFill(benchmark::State& state) {
  QWidget window;
  window.resize(200, 200);
  QLineEdit edit(&window);
  edit.setGeometry(0, 0, 100, 20);
  FileListBox list(&window);
  list.setGeometry(0, 40, 137, 145);
  list.SetFileEdit(&edit);
  window.show();
  QCoreApplication::processEvents();
  for (auto _ : state) {
    DirectoryEntries empty = ListDirectory(g_empty_directory);
    list.SetDirectory(g_empty_directory, std::move(empty.ordinary_files),
                      std::move(empty.file_has_twin));
    QCoreApplication::processEvents();
    PaintWatch watch(list.viewport());
    const auto start = std::chrono::steady_clock::now();
    DirectoryEntries entries = ListDirectory(g_many_directory);
    list.SetDirectory(g_many_directory, std::move(entries.ordinary_files),
                      std::move(entries.file_has_twin));
    watch.Wait();
    state.SetIterationTime(SecondsSince(start));
    if (entries.error != 0 || list.model()->rowCount() != kManyFiles) {
      state.SkipWithError("not every file listed");
    }
  }
}

void BM_LsSortF(benchmark::State& state) {
  const QString command = QStringLiteral("ls -1 '%1' | sort -f > /dev/null")
                              .arg(QString::fromStdString(g_many_directory));
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (QProcess::execute(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command}) != 0) {
      state.SkipWithError("ls | sort failed");
    }
    state.SetIterationTime(SecondsSince(start));
  }
}

void BM_BareReaddirPass(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    DIR* dir = opendir(g_many_directory.c_str());
    int count = 0;
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
    benchmark::DoNotOptimize(count);
    state.SetIterationTime(SecondsSince(start));
  }
}

void BM_QFileSystemModelLoad(benchmark::State& state) {
  const QString directory = QString::fromStdString(g_many_directory);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    QFileSystemModel model;
    bool loaded = false;
    QObject::connect(&model, &QFileSystemModel::directoryLoaded,
                     [&](const QString& path) { loaded = loaded || path == directory; });
    const QModelIndex root = model.setRootPath(directory);
    while (!loaded) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    benchmark::DoNotOptimize(model.rowCount(root));
    state.SetIterationTime(SecondsSince(start));
  }
}

BENCHMARK(BM_ProgramProcessToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareProcessToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabelsProcessToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgramWindowToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareWindowToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileListFill)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_LsSortF)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_BareReaddirPass)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_QFileSystemModelLoad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// In a child process: from the process's start to its first painted frame, either the steps of
// kalendo's main ("program", started in `directory`) or a bare window of `widgets` plain widgets
// ("bare") or labels ("labels");
// reports the frame with one line and ends at once.
int FirstFrame(int argc, char** argv, const std::string& mode, const char* directory, int widgets) {
  std::unique_ptr<QApplication> application;
  std::unique_ptr<QWidget> window;
  if (mode == "program") {
    if (chdir(directory) != 0) return 2;
    std::setlocale(LC_ALL, "");
    const RegionalFormats formats = LoadRegionalFormats(SystemIntlSection());
    application = std::make_unique<TApplication>(argc, argv);
    window = std::make_unique<TForm1>(formats);
  } else {
    application = std::make_unique<QApplication>(argc, argv);
    window = BareWindow(widgets, mode == "labels");
  }
  PaintWatch watch(window.get());
  window->show();
  watch.Wait();
  std::fputs("painted\n", stdout);
  std::fflush(stdout);
  std::_Exit(0);
}

void PrintPeakMemory() {
  const long empty = PeakMemoryKiB(g_empty_directory, 120'000);
  const long many = PeakMemoryKiB(g_many_directory, 120'000);
  if (empty <= 0 || many <= 0) {
    std::printf("peak memory: not measured\n");
    return;
  }
  const double per_file = static_cast<double>(many - empty) * 1024.0 / kManyFiles;
  std::printf("peak memory: empty directory %ld KiB, %d files %ld KiB\n", empty, kManyFiles, many);
  std::printf("ratio peak memory (many / empty): %.2f\n",
              static_cast<double>(many) / static_cast<double>(empty));
  std::printf("memory per listed file: %.0f bytes (goal: at most 400)%s\n", per_file,
              per_file <= 400 ? "" : "  MISSED");
}

// Names of mixed case and length, in no order, as a real directory holds them.
void MakeManyFiles(const std::string& directory) {
  unsigned state = 12345;
  for (int i = 0; i < kManyFiles; ++i) {
    state = state * 1103515245u + 12345u;
    std::string name;
    for (unsigned length = 4 + (state >> 16) % 12, bits = state; length > 0; --length) {
      bits = bits * 69069u + 1u;
      const char letter = static_cast<char>('a' + (bits >> 24) % 26);
      name += (bits >> 20) % 3 == 0 ? static_cast<char>(letter - 'a' + 'A') : letter;
    }
    name += "_" + std::to_string(i) + ".txt";
    const int fd = open((directory + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) close(fd);
  }
}

}  // namespace
}  // namespace kalendo

int main(int argc, char** argv) {
  using namespace kalendo;
  if (const std::optional<int> answered = AnswerPeakMemory(argc, argv)) return *answered;
  if (argc == 5 && std::string(argv[1]) == "--first-frame") {
    return FirstFrame(argc, argv, argv[2], argv[3], std::atoi(argv[4]));
  }
  TApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);

  QTemporaryDir fixture;
  const std::string root = fixture.path().toStdString();
  g_small_directory = root + "/small";
  g_many_directory = root + "/many";
  g_empty_directory = root + "/empty";
  for (const std::string& directory : {g_small_directory, g_many_directory, g_empty_directory}) {
    mkdir(directory.c_str(), 0755);
  }
  for (const char* name : {"readme.txt", "kalendo.cfg", "notes.md", "photo.jpg"}) {
    const int fd = open((g_small_directory + "/" + name).c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd >= 0) close(fd);
  }
  MakeManyFiles(g_many_directory);

  RatioReporter reporter(RatioReporter::Clock::kWall);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (chdir(root.c_str()) != 0) return 1;
  reporter.PrintRatio("start-up / bare window (processes)", "BM_ProgramProcessToFirstPaint",
                      "BM_BareProcessToFirstPaint", 1.3);
  reporter.PrintRatio("start-up / bare window of labels (processes)",
                      "BM_ProgramProcessToFirstPaint", "BM_LabelsProcessToFirstPaint", 1.3);
  reporter.PrintRatio("window / bare window (in this process)", "BM_ProgramWindowToFirstPaint",
                      "BM_BareWindowToFirstPaint", 0);
  reporter.PrintRatio("fill / ls -1 | sort -f", "BM_FileListFill", "BM_LsSortF", 0.75);
  reporter.PrintRatio("fill / bare readdir pass", "BM_FileListFill", "BM_BareReaddirPass", 2.5);
  reporter.PrintRatio("fill / QFileSystemModel", "BM_FileListFill", "BM_QFileSystemModelLoad", 0);
  PrintPeakMemory();
  benchmark::Shutdown();
  return 0;
}
