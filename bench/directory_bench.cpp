// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a directory for the browsing lists against what no listing can do without, for every
// data set of data_sets.h: ListDirectory, and its sort alone on the names in memory, against one
// bare getdents64 pass with a 1 MiB buffer (the floor), and `ls -1 -f` (unsorted, one process)
// against the same floor. Times are wall-clock, since ls runs in a process of its own; of
// repeated runs the fastest counts.
//   directory_bench --benchmark_filter=/1000000/   # the large sets only

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/data_sets.h"
#include "bench/ratio_reporter.h"
#include "core/files/directory.h"

extern char** environ;

namespace kalendo {
namespace {

DataSets* g_data_sets = nullptr;

void BM_Floor(benchmark::State& state, DataSet set) {
  TimeBarePasses(state, g_data_sets->Path(set), set);
}

void BM_LsUnsorted(benchmark::State& state, DataSet set) {
  const std::string& path = g_data_sets->Path(set);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  char* const argv[] = {const_cast<char*>("ls"), const_cast<char*>("-1"), const_cast<char*>("-f"),
                        const_cast<char*>(path.c_str()), nullptr};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    pid_t child;
    int status = -1;
    if (posix_spawnp(&child, "ls", &actions, nullptr, argv, environ) != 0 ||
        waitpid(child, &status, 0) != child || status != 0) {
      state.SkipWithError("ls failed");
    }
    state.SetIterationTime(SecondsSince(start));
  }
  posix_spawn_file_actions_destroy(&actions);
}

void BM_List(benchmark::State& state, DataSet set) {
  const std::string& path = g_data_sets->Path(set);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const DirectoryEntries entries = ListDirectory(path);
    state.SetIterationTime(SecondsSince(start));
    if (entries.subdirectories.size() + entries.ordinary_files.size() !=
        static_cast<std::size_t>(set.count)) {
      state.SkipWithError("not every entry listed");
    }
  }
}

// The names of `set` in the order the directory gives them.
std::vector<std::string> NamesAsRead(DataSet set) {
  const std::string& path = g_data_sets->Path(set);
  std::vector<std::string> names;
  DIR* dir = opendir(path.c_str());
  for (const dirent* entry; dir != nullptr && (entry = readdir(dir)) != nullptr;) {
    if (!IsHiddenName(entry->d_name)) names.emplace_back(entry->d_name);
  }
  if (dir != nullptr) closedir(dir);
  return names;
}

void BM_Sort(benchmark::State& state, DataSet set) {
  NameList as_read;
  for (const std::string& name : NamesAsRead(set)) as_read.Add(name);
  for (auto _ : state) {
    NameList names = as_read;
    const auto start = std::chrono::steady_clock::now();
    names.Sort();
    state.SetIterationTime(SecondsSince(start));
  }
}

}  // namespace
}  // namespace kalendo

int main(int argc, char** argv) {
  using namespace kalendo;
  benchmark::Initialize(&argc, argv);
  DataSets data_sets;
  g_data_sets = &data_sets;
  const struct {
    const char* name;
    void (*function)(benchmark::State&, DataSet);
  } kBenchmarks[] = {
      {"Floor", BM_Floor},
      {"LsUnsorted", BM_LsUnsorted},
      {"List", BM_List},
      {"Sort", BM_Sort},
  };
  for (const DataSet& set : AllDataSets()) {
    for (const auto& benchmark : kBenchmarks) {
      benchmark::RegisterBenchmark((std::string(benchmark.name) + "/" + set.Label()).c_str(),
                                   benchmark.function, set)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond)
          ->MinTime(0.2)
          ->Repetitions(3);
    }
  }
  RatioReporter reporter(RatioReporter::Clock::kWall);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const DataSet& set : AllDataSets()) {
    const std::string label = set.Label();
    const auto ratio = [&](const char* what, const char* subject, const char* baseline) {
      if (reporter.Seconds(std::string(subject) + "/" + label) == 0) return;  // filtered out
      reporter.PrintRatio((label + ": " + what).c_str(), std::string(subject) + "/" + label,
                          std::string(baseline) + "/" + label, 0);
    };
    ratio("ListDirectory / floor", "List", "Floor");
    ratio("sort alone / floor", "Sort", "Floor");
    ratio("ls -1 -f / floor", "LsUnsorted", "Floor");
  }
  benchmark::Shutdown();
  return 0;
}
