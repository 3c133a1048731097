// SPDX-License-Identifier: GPL-3.0-or-later
// Apply with its durable record against Apply without one, on the same file in the same run, on
// a disk and on a RAM disk: the record costs one append and its fsync. Each iteration gives the
// file a stamp other than the one it has, so that every Apply changes it; wall-clock time, since
// an fsync waits for the device rather than the processor. And Apply without a record, with the
// window's refresh after it, against the bare race-free sequence done by hand: open O_PATH,
// fstat, utimensat on the descriptor, close, then a stat.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/ratio_reporter.h"
#include "core/history/apply.h"
#include "core/history/journal.h"
#include "core/time/datetime.h"

namespace kalendo {
namespace {

constexpr DosTime kStamps[2] = {DosFields{1999, 12, 31, 23, 59, 58}.Pack(),
                                DosFields{2001, 1, 1, 0, 0, 0}.Pack()};

void BM_Apply(benchmark::State& state, const std::string& file, const std::string& journal_path) {
  std::optional<Journal> journal;
  if (!journal_path.empty()) journal.emplace(journal_path);
  int next = 0;
  for (auto _ : state) {
    ApplyStamp(file, NameMatch::kExact, kStamps[next], journal ? &*journal : nullptr);
    next ^= 1;
  }
}

void BM_ApplyAndRefresh(benchmark::State& state, const std::string& file) {
  int next = 0;
  for (auto _ : state) {
    ApplyStamp(file, NameMatch::kExact, kStamps[next], nullptr);
    benchmark::DoNotOptimize(GetFileDosTime(file, NameMatch::kExact));
    next ^= 1;
  }
}

void BM_BareSequence(benchmark::State& state, const std::string& file) {
  const timespec kTimes[2] = {{946684798, 0}, {978307200, 0}};
  int next = 0;
  for (auto _ : state) {
    const int fd = open(file.c_str(), O_PATH | O_CLOEXEC);
    struct stat status;
    benchmark::DoNotOptimize(fstat(fd, &status));
    const timespec times[2] = {{0, UTIME_OMIT}, kTimes[next]};
    benchmark::DoNotOptimize(utimensat(fd, "", times, AT_EMPTY_PATH));
    close(fd);
    benchmark::DoNotOptimize(stat(file.c_str(), &status));
    next ^= 1;
  }
}

// A scratch directory under `parent` with one file; empty when it cannot be made.
std::string MakeScratch(const std::string& parent) {
  std::string pattern = parent + "/kalendo-apply-bench-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return "";
  std::ofstream(pattern + "/photo.jpg") << "data";
  return pattern;
}

}  // namespace
}  // namespace kalendo

int main(int argc, char** argv) {
  using kalendo::BM_Apply;
  using kalendo::BM_ApplyAndRefresh;
  using kalendo::BM_BareSequence;
  setenv("TZ", "UTC0", 1);
  benchmark::Initialize(&argc, argv);
  // The build tree lies on a disk; /dev/shm is a RAM disk on every usual Linux.
  const std::string disk = kalendo::MakeScratch(std::filesystem::current_path().string());
  const std::string ram = kalendo::MakeScratch("/dev/shm");
  if (disk.empty() || ram.empty()) {
    std::fprintf(stderr, "apply_bench: cannot make scratch directories\n");
    return 1;
  }
  for (const auto& [where, directory] : {std::pair{"disk", disk}, std::pair{"tmpfs", ram}}) {
    const std::string file = directory + "/photo.jpg";
    benchmark::RegisterBenchmark((std::string("Apply/journal/") + where).c_str(), BM_Apply, file,
                                 directory + "/state/journal")
        ->UseRealTime()
        ->MinTime(0.5);
    benchmark::RegisterBenchmark((std::string("Apply/none/") + where).c_str(), BM_Apply, file, "")
        ->UseRealTime()
        ->MinTime(0.5);
    benchmark::RegisterBenchmark((std::string("Apply+refresh/") + where).c_str(),
                                 BM_ApplyAndRefresh, file)
        ->UseRealTime()
        ->MinTime(0.5);
    benchmark::RegisterBenchmark((std::string("bare/") + where).c_str(), BM_BareSequence, file)
        ->UseRealTime()
        ->MinTime(0.5);
  }
  kalendo::RatioReporter reporter(kalendo::RatioReporter::Clock::kWall);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("Apply with the journal / without it, disk", "Apply/journal/disk",
                      "Apply/none/disk", 0);
  reporter.PrintRatio("Apply with the journal / without it, tmpfs", "Apply/journal/tmpfs",
                      "Apply/none/tmpfs", 0);
  reporter.PrintRatio("Apply without the journal and its refresh / bare sequence, disk",
                      "Apply+refresh/disk", "bare/disk", 1.3);
  reporter.PrintRatio("Apply without the journal and its refresh / bare sequence, tmpfs",
                      "Apply+refresh/tmpfs", "bare/tmpfs", 1.3);
  benchmark::Shutdown();
  std::filesystem::remove_all(disk);
  std::filesystem::remove_all(ram);
  return 0;
}
