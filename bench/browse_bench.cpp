// SPDX-License-Identifier: GPL-3.0-or-later
// The window on large directories, for every data set of data_sets.h, against the cost of Qt
// itself and the floor of one bare getdents64 pass:
//   start-up: from starting a process to the first painted frame of the file list filled (a child
//   of this program running the steps of kalendo's main in the set's directory, or elsewhere on
//   the set's directory as `kalendo DIR`) / a bare Qt window with a QListView of as many of the
//   same names, made on demand in memory (a child too), plus one bare pass;
//   fill: entering the set's directory in a directory list linked to a file list until both are
//   painted / one bare pass plus filling a QListView with the names in memory;
//   key press: one Down key in the file list until the name field shows the next file, in the
//   100,000 and 1,000,000 sets / the same in the lower-case 100,000 set;
//   type-ahead: one key typed in a file list of the 100,000 or 1,000,000 names of a set, made in
//   memory, from its middle line, until the key's event returns: after the letters that line
//   shares with the first, the key that makes the search go on past the end to the first line,
//   and a key that starts no name / the same in a QListWidget of the same lines, and the file
//   list of 1,000,000 names against that of 100,000;
//   peak memory of the window showing a 1,000,000 set, above the same window on an empty one.
// Times are wall-clock; of repeated runs the fastest counts.
//   browse_bench --benchmark_filter=/100000/   # one size only

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QAbstractListModel>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QProcess>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/data_sets.h"
#include "bench/ratio_reporter.h"
#include "bench/window_probe.h"
#include "core/time/datetext.h"
#include "core/time/environment.h"
#include "core/time/intl_locale.h"
#include "ui/application.h"
#include "ui/directory_list_box.h"
#include "ui/file_list_box.h"
#include "ui/form1.h"
#include "ui/guard.h"

namespace kalendo {
namespace {

DataSets* g_data_sets = nullptr;

// The names of a data set, made when a line asks for one: the least a list of them can cost.
class NamesModel : public QAbstractListModel {
 public:
  explicit NamesModel(Shape shape) : shape_(shape) {}
  void SetCount(int count) {
    beginResetModel();
    count_ = count;
    endResetModel();
  }
  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : count_;
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    return QString::fromStdString(NameOf(shape_, index.row()));
  }

 private:
  Shape shape_;
  int count_ = 0;
};

// A plain list view as wide and high as the window's file list.
void SizeAsTheFileList(QListView& view) {
  view.setUniformItemSizes(true);
  view.resize(137, 145);
}

void BM_Floor(benchmark::State& state, DataSet set) {
  TimeBarePasses(state, g_data_sets->Path(set), set);
}

// Starts this program with `arguments` and times it until it reports its first painted frame.
void TimeFirstFrame(benchmark::State& state, const QStringList& arguments) {
  for (auto _ : state) {
    QProcess child;
    const auto start = std::chrono::steady_clock::now();
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForReadyRead(120000)) state.SkipWithError("no first frame");
    state.SetIterationTime(SecondsSince(start));
    child.waitForFinished(30000);
  }
}

void BM_StartProgram(benchmark::State& state, DataSet set) {
  TimeFirstFrame(state, {QStringLiteral("--first-frame"), QStringLiteral("program"),
                         QString::fromStdString(g_data_sets->Path(set))});
}

void BM_StartOnArgument(benchmark::State& state, DataSet set) {
  TimeFirstFrame(state, {QStringLiteral("--first-frame"), QStringLiteral("argument"),
                         QString::fromStdString(g_data_sets->Path(set))});
}

void BM_StartBare(benchmark::State& state, DataSet set) {
  TimeFirstFrame(state, {QStringLiteral("--first-frame"), QStringLiteral("bare"),
                         QString::number(static_cast<int>(set.shape)), QString::number(set.count)});
}

void BM_Fill(benchmark::State& state, DataSet set) {
  const std::string& path = g_data_sets->Path(set);
  QWidget window;
  window.resize(300, 200);
  auto* directories = new DirectoryListBox(&window);
  directories->setGeometry(0, 0, 145, 145);
  auto* files = new FileListBox(&window);
  files->setGeometry(150, 0, 137, 145);
  directories->SetFileList(files);
  directories->Start(g_data_sets->Empty());
  window.show();
  for (auto _ : state) {
    directories->SetDirectory(g_data_sets->Empty());
    QCoreApplication::processEvents();
    // Watched from here: the paints of the emptied lists are not the fill's.
    PaintWatch files_painted(files->viewport());
    PaintWatch directories_painted(directories->viewport());
    const auto start = std::chrono::steady_clock::now();
    directories->SetDirectory(path);
    files_painted.Wait();
    directories_painted.Wait();
    state.SetIterationTime(SecondsSince(start));
    if (files->model()->rowCount() + directories->model()->rowCount() < set.count) {
      state.SkipWithError("not every entry listed");
    }
  }
}

void BM_QtFill(benchmark::State& state, DataSet set) {
  QListView view;
  SizeAsTheFileList(view);
  NamesModel model(set.shape);
  view.setModel(&model);
  view.show();
  for (auto _ : state) {
    model.SetCount(0);
    QCoreApplication::processEvents();
    PaintWatch painted(view.viewport());
    const auto start = std::chrono::steady_clock::now();
    model.SetCount(set.count);
    painted.Wait();
    state.SetIterationTime(SecondsSince(start));
  }
}

void BM_KeyDown(benchmark::State& state, DataSet set) {
  if (chdir(g_data_sets->Path(set).c_str()) != 0) state.SkipWithError("no directory");
  TForm1 form(RegionalFormats{});
  form.show();
  auto* files = form.findChild<QListView*>(QStringLiteral("FileListBox1"));
  auto* name = form.findChild<QLineEdit*>(QStringLiteral("Edit1"));
  files->setFocus();
  QCoreApplication::processEvents();
  PaintWatch painted(name);
  const auto press = [files] {
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(files, &down);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(files, &up);
  };
  press();  // the first press selects the first file
  painted.Wait();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    press();
    painted.Wait();
    state.SetIterationTime(SecondsSince(start));
  }
}

// The file list showing the names of `set`, sorted as a directory's listing hands them over.
void FillWithNames(FileListBox& files, DataSet set) {
  NameList names;
  for (int i = 0; i < set.count; ++i) names.Add(NameOf(set.shape, i));
  names.Sort();
  files.SetDirectory("/" + set.Label(), std::move(names),
                     std::vector<bool>(static_cast<std::size_t>(set.count)));
}

// What is typed from the middle line: the letters that it shares with the first line, untimed,
// then the key timed, the first line's next letter, with which the search goes past the end to the
// top; or, when `matching` is false, a key that starts no name of any set.
struct Typing {
  QString before;
  QString key;
};
Typing TypingFor(const QAbstractItemModel& model, bool matching) {
  if (!matching) return {QString(), QStringLiteral("9")};
  const QString first = model.index(0, 0).data().toString();
  const QString middle = model.index(model.rowCount() / 2, 0).data().toString();
  qsizetype shared = 0;
  while (shared < first.size() && shared < middle.size() && first[shared] == middle[shared]) {
    ++shared;
  }
  return {first.left(shared), first.mid(shared, 1)};
}

// Times the key of `typing` typed into `view` from its middle line, each time in a search of its
// own (the empty search ends the one before, as a pause in typing does), and checks that it lands
// where the base class's match says.
void TimeTypeAhead(benchmark::State& state, QListView& view, const Typing& typing) {
  SizeAsTheFileList(view);
  view.show();
  QCoreApplication::processEvents();
  const QAbstractItemModel& model = *view.model();
  const QModelIndex middle = model.index(model.rowCount() / 2, 0);
  const QModelIndexList found = model.QAbstractItemModel::match(
      middle, Qt::DisplayRole, typing.before + typing.key, 1, Qt::MatchStartsWith | Qt::MatchWrap);
  const int landing = found.isEmpty() ? middle.row() : found.first().row();
  const auto code = static_cast<int>(typing.key.at(0).toUpper().unicode());  // Qt::Key_A is 'A'
  for (auto _ : state) {
    view.keyboardSearch(QString());
    view.setCurrentIndex(middle);
    if (!typing.before.isEmpty()) view.keyboardSearch(typing.before);  // stays on the middle line
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, typing.key);
    const auto start = std::chrono::steady_clock::now();
    QApplication::sendEvent(&view, &press);
    state.SetIterationTime(SecondsSince(start));
    if (view.currentIndex().row() != landing) state.SkipWithError("landed on another line");
    QCoreApplication::processEvents();
  }
}

void TypeAheadInFileList(benchmark::State& state, DataSet set, bool matching) {
  FileListBox files;
  FillWithNames(files, set);
  TimeTypeAhead(state, files, TypingFor(*files.model(), matching));
}

// The same lines as the file list's, in a QListWidget.
void TypeAheadInListWidget(benchmark::State& state, DataSet set, bool matching) {
  QStringList lines;
  {
    FileListBox files;
    FillWithNames(files, set);
    const QAbstractItemModel& model = *files.model();
    lines.reserve(model.rowCount());
    for (int row = 0; row < model.rowCount(); ++row) lines << model.index(row, 0).data().toString();
  }
  QListWidget widget;
  widget.addItems(lines);
  TimeTypeAhead(state, widget, TypingFor(*widget.model(), matching));
}

void BM_TypeAhead(benchmark::State& state, DataSet set) { TypeAheadInFileList(state, set, true); }
void BM_TypeAheadNone(benchmark::State& state, DataSet set) {
  TypeAheadInFileList(state, set, false);
}
void BM_WidgetTypeAhead(benchmark::State& state, DataSet set) {
  TypeAheadInListWidget(state, set, true);
}
void BM_WidgetTypeAheadNone(benchmark::State& state, DataSet set) {
  TypeAheadInListWidget(state, set, false);
}

// In a child process: from the process's start to the first painted frame of the file list,
// either the steps of kalendo's main started in `argument` ("program") or started elsewhere on
// `argument` ("argument", as `kalendo DIR`), or a bare window with a list of the names of data
// set `argument` ("bare", shape and count); reports the frame with one line and ends at once.
int FirstFrame(int argc, char** argv, const std::string& mode, const char* argument,
               const char* count) {
  std::unique_ptr<QApplication> application;
  std::unique_ptr<QWidget> window;
  std::unique_ptr<NamesModel> model;
  QWidget* list = nullptr;
  if (mode == "program" || mode == "argument") {
    const bool on_argument = mode == "argument";
    if (chdir(on_argument ? "/" : argument) != 0) return 2;
    TakeLocaleFromEnvironment("kalendo");
    const RegionalFormats formats = LoadRegionalFormats(SystemIntlSection());
    application = std::make_unique<TApplication>(argc, argv);
    std::optional<std::string> path;
    if (on_argument) path = argument;
    auto form = std::make_unique<TForm1>(formats, nullptr, path);
    // As the program does: the argument is opened once the window is shown.
    if (on_argument) {
      QTimer::singleShot(0, form.get(), [form = form.get(), path = *path] {
        Guarded([form, &path] { form->OpenPath(path); });
      });
    }
    list = form->findChild<QListView*>(QStringLiteral("FileListBox1"))->viewport();
    window = std::move(form);
  } else {
    application = std::make_unique<QApplication>(argc, argv);
    model = std::make_unique<NamesModel>(static_cast<Shape>(std::atoi(argument)));
    model->SetCount(std::atoi(count));
    auto view = std::make_unique<QListView>();
    SizeAsTheFileList(*view);
    view->setModel(model.get());
    list = view->viewport();
    window = std::move(view);
  }
  PaintWatch watch(list);
  window->show();
  watch.Wait();
  std::fputs("painted\n", stdout);
  std::fflush(stdout);
  std::_Exit(0);
}

// Each benchmark for each data set it measures.
void RegisterBenchmarks() {
  const struct {
    const char* name;
    void (*function)(benchmark::State&, DataSet);
    bool files_only;  // only for the sets of files
  } kBenchmarks[] = {
      {"Floor", BM_Floor, false},
      {"StartProgram", BM_StartProgram, false},
      {"StartOnArgument", BM_StartOnArgument, false},
      {"StartBare", BM_StartBare, false},
      {"Fill", BM_Fill, false},
      {"QtFill", BM_QtFill, false},
      {"KeyDown", BM_KeyDown, true},
      {"TypeAhead", BM_TypeAhead, true},
      {"TypeAheadNone", BM_TypeAheadNone, true},
      {"WidgetTypeAhead", BM_WidgetTypeAhead, true},
      {"WidgetTypeAheadNone", BM_WidgetTypeAheadNone, true},
  };
  for (const DataSet& set : AllDataSets()) {
    for (const auto& benchmark : kBenchmarks) {
      const bool files = set.shape != Shape::kSubdirectories;
      if (benchmark.files_only && (!files || set.count < 100'000)) continue;
      auto* registered =
          benchmark::RegisterBenchmark((std::string(benchmark.name) + "/" + set.Label()).c_str(),
                                       benchmark.function, set)
              ->UseManualTime();
      if (std::string_view(benchmark.name).find("TypeAhead") != std::string_view::npos) {
        // A key takes microseconds in the file list and milliseconds in QListWidget: the same
        // keys for both, where a time to fill would repaint the list between thousands of keys.
        registered->Unit(benchmark::kMicrosecond)->Iterations(20)->Repetitions(5);
      } else {
        registered->Unit(benchmark::kMillisecond)
            ->MinTime(benchmark.function == BM_KeyDown ? 0.5 : 0.2)
            ->Repetitions(3);
      }
    }
  }
}

// The type-ahead ratios of `set`, with and without a match: against QListWidget, and the
// 1,000,000 names against the 100,000 of the same shape.
void PrintTypeAheadRatios(const RatioReporter& reporter, DataSet set) {
  const std::string label = set.Label();
  const std::string shape = label.substr(0, label.find('/'));
  const bool million = set.count == 1'000'000;
  const struct {
    const char* benchmark;
    const char* what;
  } kKeys[] = {{"TypeAhead", "type-ahead (match)"}, {"TypeAheadNone", "type-ahead (no match)"}};
  for (const auto& key : kKeys) {
    const std::string name = key.benchmark + ("/" + label);
    if (reporter.Seconds(name) == 0) continue;
    reporter.PrintRatio((label + ": " + key.what + " against QListWidget").c_str(), name,
                        "Widget" + name, million ? 1.0 : 0);
    if (million) {
      reporter.PrintRatio((shape + ": " + key.what + " 1M / 100k").c_str(), name,
                          key.benchmark + ("/" + shape + "/100000"), 2.0);
    }
  }
}

// The ratios of each data set that the run measured.
void PrintRatios(const RatioReporter& reporter) {
  for (const DataSet& set : AllDataSets()) {
    const std::string label = set.Label();
    const auto name = [&label](const char* benchmark) { return benchmark + ("/" + label); };
    if (reporter.Seconds(name("StartProgram")) > 0) {
      reporter.PrintRatio((label + ": start-up / (bare Qt window + one pass)").c_str(),
                          name("StartProgram"), {name("StartBare"), name("Floor")},
                          set.count == 1'000'000 ? 2.0 : 0);
    }
    if (reporter.Seconds(name("StartOnArgument")) > 0) {
      reporter.PrintRatio((label + ": start-up on it / (bare Qt window + one pass)").c_str(),
                          name("StartOnArgument"), {name("StartBare"), name("Floor")},
                          set.count == 1'000'000 ? 2.0 : 0);
    }
    if (reporter.Seconds(name("Fill")) > 0) {
      reporter.PrintRatio((label + ": fill / (one pass + Qt's fill)").c_str(), name("Fill"),
                          {name("Floor"), name("QtFill")}, 1.5);
    }
    PrintTypeAheadRatios(reporter, set);
    if (reporter.Seconds(name("KeyDown")) > 0) {
      reporter.PrintRatio((label + ": key press / key press in lower/100000").c_str(),
                          name("KeyDown"), "KeyDown/lower/100000",
                          set.count == 1'000'000 ? 2.0 : 0);
    }
  }
}

// For the sets of 1,000,000 files that the run measured.
void PrintPeakMemory(const RatioReporter& reporter) {
  const long empty = PeakMemoryKiB(g_data_sets->Empty(), 300'000);
  for (const DataSet& set : AllDataSets()) {
    if (set.count != 1'000'000 || reporter.Seconds("StartProgram/" + set.Label()) == 0) continue;
    const long many = PeakMemoryKiB(g_data_sets->Path(set), 300'000);
    if (empty <= 0 || many <= 0) {
      std::printf("peak memory %s: not measured\n", set.Label().c_str());
      continue;
    }
    const double per_file = static_cast<double>(many - empty) * 1024.0 / set.count;
    std::printf(
        "peak memory %s: %ld KiB, empty directory %ld KiB: %.0f bytes per listed file "
        "(goal: at most 100)%s\n",
        set.Label().c_str(), many, empty, per_file, per_file <= 100 ? "" : "  MISSED");
  }
}

}  // namespace
}  // namespace kalendo

int main(int argc, char** argv) {
  using namespace kalendo;
  if (const std::optional<int> answered = AnswerPeakMemory(argc, argv)) return *answered;
  if (argc >= 4 && std::string(argv[1]) == "--first-frame") {
    return FirstFrame(argc, argv, argv[2], argv[3], argc > 4 ? argv[4] : "0");
  }
  TApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  DataSets data_sets;
  g_data_sets = &data_sets;
  RegisterBenchmarks();
  RatioReporter reporter(RatioReporter::Clock::kWall);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatios(reporter);
  PrintPeakMemory(reporter);
  benchmark::Shutdown();
  return 0;
}
