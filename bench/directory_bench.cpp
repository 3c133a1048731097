// Reading a directory for the browsing lists against what no listing can do without, for every
// data set of data_sets.h: one bare getdents64 pass with a 1 MiB buffer (the floor) and
// `ls -1 -f` (unsorted, one process); the listing as it was before it read a directory once
// ("before": two passes, each sorted by packed 16-byte prefixes) and as it is (ListDirectory);
// and the two sorts alone on names in memory. Times are wall-clock, since ls runs in a process of
// its own; of repeated runs the fastest counts.
//   directory_bench --benchmark_filter=/1000000/   # the large sets only

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/data_sets.h"
#include "bench/ratio_reporter.h"
#include "core/directory.h"
#include "core/internal/direntry.h"

extern char** environ;

namespace kalendo {
namespace {

DataSets* g_data_sets = nullptr;

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The listing as it was: one pass per list, each sorted by packed prefixes.
namespace before {

struct SortKey {
  std::uint64_t high, low;
  std::uint32_t index;
};

SortKey SortKeyOf(std::string_view name, std::uint32_t index) noexcept {
  std::uint64_t words[2] = {0, 0};
  const std::size_t n = std::min<std::size_t>(name.size(), 16);
  for (std::size_t i = 0; i < n; ++i) {
    const auto byte = static_cast<unsigned char>(LowerAscii(name[i]));
    words[i / 8] |= static_cast<std::uint64_t>(byte) << (56 - 8 * (i % 8));
  }
  return {words[0], words[1], index};
}

void SortNames(std::vector<std::string>& names) {
  std::vector<SortKey> keys;
  keys.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    keys.push_back(SortKeyOf(names[i], static_cast<std::uint32_t>(i)));
  }
  std::sort(keys.begin(), keys.end(), [&names](const SortKey& a, const SortKey& b) {
    if (a.high != b.high) return a.high < b.high;
    if (a.low != b.low) return a.low < b.low;
    return CaseInsensitiveLess(names[a.index], names[b.index]);
  });
  std::vector<std::string> sorted;
  sorted.reserve(names.size());
  for (const SortKey& key : keys) sorted.push_back(std::move(names[key.index]));
  names = std::move(sorted);
}

DirectoryListing ListEntries(std::string_view directory, EntryKind kind) {
  const std::string path(directory);
  DirectoryStream stream(path.c_str());
  DirectoryListing listing;
  for (const dirent* entry; (entry = stream.Next()) != nullptr;) {
    if (kind == EntryKind::kOrdinaryFile && std::string_view(entry->d_name) == kFileListMask) {
      continue;
    }
    if (KindOfEntry(stream.Fd(), *entry) == kind) listing.names.emplace_back(entry->d_name);
  }
  listing.error = stream.Error();
  SortNames(listing.names);
  return listing;
}

}  // namespace before

void BM_Floor(benchmark::State& state, DataSet set) {
  const std::string& path = g_data_sets->Path(set);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const long entries = BarePass(path);
    state.SetIterationTime(SecondsSince(start));
    if (entries != set.count + 2) state.SkipWithError("not every entry read");
  }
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

void BM_Before(benchmark::State& state, DataSet set) {
  const std::string& path = g_data_sets->Path(set);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const DirectoryListing subdirectories = before::ListEntries(path, EntryKind::kSubdirectory);
    const DirectoryListing files = before::ListEntries(path, EntryKind::kOrdinaryFile);
    state.SetIterationTime(SecondsSince(start));
    if (subdirectories.names.size() + files.names.size() != static_cast<std::size_t>(set.count)) {
      state.SkipWithError("not every entry listed");
    }
  }
}

void BM_After(benchmark::State& state, DataSet set) {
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
  DirectoryStream stream(path.c_str());
  for (const dirent* entry; (entry = stream.Next()) != nullptr;) {
    if (!IsHiddenName(entry->d_name)) names.emplace_back(entry->d_name);
  }
  return names;
}

void BM_SortBefore(benchmark::State& state, DataSet set) {
  const std::vector<std::string> as_read = NamesAsRead(set);
  for (auto _ : state) {
    std::vector<std::string> names = as_read;
    const auto start = std::chrono::steady_clock::now();
    before::SortNames(names);
    state.SetIterationTime(SecondsSince(start));
  }
}

void BM_SortAfter(benchmark::State& state, DataSet set) {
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
      {"Floor", BM_Floor}, {"LsUnsorted", BM_LsUnsorted}, {"Before", BM_Before},
      {"After", BM_After}, {"SortBefore", BM_SortBefore}, {"SortAfter", BM_SortAfter},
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
    ratio("before / floor", "Before", "Floor");
    ratio("after / floor", "After", "Floor");
    ratio("after / before", "After", "Before");
    ratio("ls -1 -f / floor", "LsUnsorted", "Floor");
    ratio("sort after / sort before", "SortAfter", "SortBefore");
  }
  benchmark::Shutdown();
  return 0;
}
