// SPDX-License-Identifier: GPL-3.0-or-later
// The stamp lookup and the file list against the system calls they cannot do without: an exact
// name against one stat and localtime_r, on a volume of local time and on one that the clock
// table takes for a FAT volume, a name in the wrong case against one readdir pass over
// its directory of 10,000 files, and the list of 100,000 files against one readdir pass.

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "bench/ratio_reporter.h"
#include "core/files/clock_table.h"
#include "core/files/directory.h"
#include "core/files/filestamp.h"

namespace kalendo {
namespace {

// Makes `count` empty files named file00000.dat and on in `directory`.
bool Fill(const std::string& directory, int count) {
  // mkdir also fails when the directory already exists, so a true result means it holds just the
  // files made here.
  if (mkdir(directory.c_str(), 0755) != 0) return false;
  for (int i = 0; i < count; ++i) {
    char name[32];
    // Five padded digits keep the names the same length: i = 5000 gives "/file05000.dat", the file
    // that main later asks for as FILE05000.DAT.
    std::snprintf(name, sizeof name, "/file%05d.dat", i);
    const int fd = open((directory + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    // Files made before the failure stay behind; main removes the whole tree when it gets false.
    if (fd < 0) return false;
    close(fd);
  }
  return true;
}

// Reads the directory to its end and counts what readdir gives, "." and ".." included, so a
// directory of 10,000 files counts 10,002. One that can't be opened counts 0. Returning the count
// gives the caller a result to pass to DoNotOptimize.
std::size_t ReaddirPass(const char* directory) {
  std::size_t entries = 0;
  DIR* dir = opendir(directory);
  if (dir == nullptr) return 0;
  while (readdir(dir) != nullptr) ++entries;
  closedir(dir);
  return entries;
}

void BM_GetFileDosTimeExact(benchmark::State& state, const std::string& path) {
  for (auto _ : state) benchmark::DoNotOptimize(GetFileDosTime(path));
}

// The lookup of a file whose volume the clock table takes for a vfat volume at time_offset=120.
void BM_GetFileDosTimeExactFat(benchmark::State& state, const std::string& path) {
  struct stat status {};
  stat(path.c_str(), &status);
  // Written in the format of /proc/self/mountinfo, whose third field is the device as major:minor.
  // Taking it from the file's own st_dev makes the made-up vfat mount the one that matches this
  // file, whatever volume it really lies on.
  const std::string line = "40 1 " + std::to_string(major(status.st_dev)) + ":" +
                           std::to_string(minor(status.st_dev)) +
                           " / /media/card rw - vfat /dev/sdz1 rw,time_offset=120\n";
  // The sources are replaced for the whole process, so the earlier ones are kept and put back
  // after the loop; otherwise benchmarks that run later would still see the vfat line. The lambda
  // holds its own copy of the line.
  const ClockSources before =
      ReplaceClockSources({[line] { return std::optional<std::string>(line); }, [] { return 0; }});
  for (auto _ : state) benchmark::DoNotOptimize(GetFileDosTime(path));
  ReplaceClockSources(before);
}

// The baseline for both exact lookups: the file's status, then its modification time broken down
// into local time.
void BM_StatAndLocaltime(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    struct stat status;
    tm local;
    benchmark::DoNotOptimize(stat(path.c_str(), &status));
    benchmark::DoNotOptimize(localtime_r(&status.st_mtim.tv_sec, &local));
  }
}

// The loop is that of the exact lookup; only the path differs, its last part being in the wrong
// case.
void BM_GetFileDosTimeWrongCase(benchmark::State& state, const std::string& path) {
  for (auto _ : state) benchmark::DoNotOptimize(GetFileDosTime(path));
}

void BM_ReaddirPass(benchmark::State& state, const std::string& directory) {
  for (auto _ : state) benchmark::DoNotOptimize(ReaddirPass(directory.c_str()));
}

void BM_ListDirectory(benchmark::State& state, const std::string& directory) {
  for (auto _ : state) benchmark::DoNotOptimize(ListDirectory(directory));
}

}  // namespace
}  // namespace kalendo

int main(int argc, char** argv) {
  using namespace kalendo;
  benchmark::Initialize(&argc, argv);
  // Initialize has taken out the flags it knows, so whatever is left is an error. Returning here,
  // before the temporary directory is made, leaves nothing to clean up.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  std::string root = std::filesystem::temp_directory_path() / "kalendo-bench-XXXXXX";
  // mkdtemp writes the final name over the X's in place, so root holds the real path from here on.
  if (mkdtemp(root.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string exact = root + "/exact.txt";
  const std::string ten_thousand = root + "/10000";
  const std::string hundred_thousand = root + "/100000";
  // A failed open gives -1, which close refuses with -1 in turn, so the one comparison covers both
  // calls.
  const bool made = Fill(ten_thousand, 10000) && Fill(hundred_thousand, 100000) &&
                    close(open(exact.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644)) == 0;
  const std::string wrong_case = ten_thousand + "/FILE05000.DAT";
  // Each kind of lookup is tried once before anything is timed, so that the benchmarks don't
  // measure a quick failure in place of the work.
  if (!made || GetFileDosTime(exact) <= 0 || GetFileDosTime(wrong_case) <= 0 ||
      ListDirectory(hundred_thousand).ordinary_files.size() != 100000) {
    std::fprintf(stderr, "could not make the directories under %s\n", root.c_str());
    std::filesystem::remove_all(root);
    return 1;
  }

  // The ratios below find their runs by these names, so a name changed here must change there too.
  benchmark::RegisterBenchmark("GetFileDosTime/exact", BM_GetFileDosTimeExact, exact);
  benchmark::RegisterBenchmark("GetFileDosTime/exact/fat", BM_GetFileDosTimeExactFat, exact);
  benchmark::RegisterBenchmark("stat+localtime_r", BM_StatAndLocaltime, exact);
  benchmark::RegisterBenchmark("GetFileDosTime/wrong_case/10000", BM_GetFileDosTimeWrongCase,
                               wrong_case);
  benchmark::RegisterBenchmark("readdir/10000", BM_ReaddirPass, ten_thousand);
  benchmark::RegisterBenchmark("ListDirectory/100000", BM_ListDirectory, hundred_thousand)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("readdir/100000", BM_ReaddirPass, hundred_thousand)
      ->Unit(benchmark::kMillisecond);

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The ratios come from the runs the reporter has received, so they can only be printed after
  // RunSpecifiedBenchmarks.
  reporter.PrintRatio("GetFileDosTime exact / stat + localtime_r", "GetFileDosTime/exact",
                      "stat+localtime_r", 1.3);
  reporter.PrintRatio("GetFileDosTime exact on a FAT volume / stat + localtime_r",
                      "GetFileDosTime/exact/fat", "stat+localtime_r", 1.3);
  reporter.PrintRatio("GetFileDosTime wrong case / readdir pass, 10,000 files",
                      "GetFileDosTime/wrong_case/10000", "readdir/10000", 1.5);
  reporter.PrintRatio("ListDirectory / readdir pass, 100,000 files", "ListDirectory/100000",
                      "readdir/100000", 2.5);
  benchmark::Shutdown();
  // The benchmarks read these files while they run, so the tree must stay until they are done.
  std::filesystem::remove_all(root);
  return 0;
}
