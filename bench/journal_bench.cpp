// The journal against the system calls it cannot do without: a durable append of a change
// record against one write and one fsync of a line of the same size, on the disk under the
// temporary directory and on tmpfs (/dev/shm), where fsync costs next to nothing and the
// journal's own work shows; and the search for the Apply an undo reaches in a journal of 10,000
// records against one of 10, which reads backwards from the end and so should cost the same.
// Times are wall-clock: an fsync waits for the disk, which CPU time does not see. The appends'
// journal grows past kMaxSteps as the benchmark runs, so their time includes its rewrites.
// And the step an undo reaches, a run of 100 files, after 10,000 such runs against alone in its
// journal: a scan reads each step's own line and skips its body, so they should cost the same.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/history/journal.h"
#include "core/time/exceptions.h"

namespace kalendo {
namespace {

StampChange SampleChange(unsigned n) {
  char id[17];
  std::snprintf(id, sizeof id, "%016x", n);
  StampChange change;
  change.id = id;
  change.path = "/home/ann/Documents/reports/2023/quarterly summary.txt";
  change.device = 2049;
  change.inode = 1835041 + n;
  change.from = {1700000000, 123456789};
  change.to = {1699999998, 0};
  change.when = {1700000100, 1};
  return change;
}

void BM_RecordChange(benchmark::State& state, const std::string& directory) {
  Journal journal(directory + "/appended");
  unsigned n = 0;
  for (auto _ : state) journal.RecordChange(SampleChange(++n));
}

void BM_WriteAndFsync(benchmark::State& state, const std::string& directory) {
  const std::string line = ChangeRecordLine(SampleChange(0));
  const int fd = open((directory + "/bare").c_str(),
                      O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) {
    state.SkipWithError("cannot open the bare file");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(write(fd, line.data(), line.size()));
    benchmark::DoNotOptimize(fsync(fd));
  }
  close(fd);
}

void BM_NextUndo(benchmark::State& state, const std::string& path) {
  const Journal journal(path);
  for (auto _ : state) benchmark::DoNotOptimize(journal.NextUndo());
}

// A journal of `records` lines at `path`: Applies, each followed by its outcome.
bool WriteJournal(const std::string& path, unsigned records) {
  std::string text;
  for (unsigned n = 0; n < records / 2; ++n) {
    const StampChange change = SampleChange(n);
    text += ChangeRecordLine(change) + "K1\tapplied\t" + change.id + "\n";
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && written && Journal(path).NextUndo().has_value();
}

// The changes of a run of `files` files in one directory, numbered `n`.
std::vector<StampChange> SampleRun(unsigned n, unsigned files) {
  std::vector<StampChange> changes;
  for (unsigned i = 0; i < files; ++i) {
    StampChange change = SampleChange(n * files + i);
    change.id = SampleChange(n).id;
    change.path = "/home/ann/Pictures/2023/holiday/IMG_" + std::to_string(10000 + i) + ".JPG";
    change.directory = record::InodeIdentity{2049, 1835000};
    changes.push_back(change);
  }
  return changes;
}

// A journal at `path` of `runs` runs of 100 files, each with its outcome; false on failure.
bool WriteRuns(const std::string& path, unsigned runs) {
  Journal journal(path);
  try {
    for (unsigned n = 0; n < runs; ++n) {
      journal.RecordGroup(SampleRun(n, 100));
      journal.RecordGroupRefusals(SampleChange(n).id, {});
    }
  } catch (const Exception&) {
    return false;
  }
  return journal.NextUndoStep().has_value();
}

void BM_NextUndoStep(benchmark::State& state, const std::string& path) {
  const Journal journal(path);
  for (auto _ : state) benchmark::DoNotOptimize(journal.NextUndoStep());
}

}  // namespace
}  // namespace kalendo

int main(int argc, char** argv) {
  using namespace kalendo;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  std::string disk = std::filesystem::temp_directory_path() / "kalendo-bench-XXXXXX";
  std::string shm = "/dev/shm/kalendo-bench-XXXXXX";
  if (mkdtemp(disk.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const bool has_tmpfs = mkdtemp(shm.data()) != nullptr;
  const std::string long_journal = disk + "/10000";
  const std::string short_journal = disk + "/10";
  if (!WriteJournal(long_journal, Journal::kMaxSteps) || !WriteJournal(short_journal, 10)) {
    std::fprintf(stderr, "could not write the journals under %s\n", disk.c_str());
    std::filesystem::remove_all(disk);
    return 1;
  }

  benchmark::RegisterBenchmark("RecordChange/disk", BM_RecordChange, disk)->UseRealTime();
  benchmark::RegisterBenchmark("write+fsync/disk", BM_WriteAndFsync, disk)->UseRealTime();
  if (has_tmpfs) {
    benchmark::RegisterBenchmark("RecordChange/tmpfs", BM_RecordChange, shm)->UseRealTime();
    benchmark::RegisterBenchmark("write+fsync/tmpfs", BM_WriteAndFsync, shm)->UseRealTime();
  }
  const std::string runs_dir = has_tmpfs ? shm : disk;
  const std::string many_runs = runs_dir + "/runs-10001";
  const std::string one_run = runs_dir + "/runs-1";
  if (!WriteRuns(many_runs, Journal::kMaxSteps + 1) || !WriteRuns(one_run, 1)) {
    std::fprintf(stderr, "could not write the journals of runs under %s\n", runs_dir.c_str());
    return 1;
  }
  benchmark::RegisterBenchmark("NextUndoStep/10000 runs before", BM_NextUndoStep, many_runs)
      ->UseRealTime();
  benchmark::RegisterBenchmark("NextUndoStep/alone", BM_NextUndoStep, one_run)->UseRealTime();
  benchmark::RegisterBenchmark("NextUndo/10000", BM_NextUndo, long_journal)->UseRealTime();
  benchmark::RegisterBenchmark("NextUndo/10", BM_NextUndo, short_journal)->UseRealTime();

  RatioReporter reporter(RatioReporter::Clock::kWall);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("RecordChange / write + fsync of a line, disk", "RecordChange/disk",
                      "write+fsync/disk", 0);
  reporter.PrintRatio("RecordChange / write + fsync of a line, tmpfs", "RecordChange/tmpfs",
                      "write+fsync/tmpfs", 0);
  reporter.PrintRatio("NextUndo, 10,000 records / 10 records", "NextUndo/10000", "NextUndo/10",
                      1.5);
  reporter.PrintRatio("undo's step of 100 files, after 10,000 such / alone",
                      "NextUndoStep/10000 runs before", "NextUndoStep/alone", 1.1);
  benchmark::Shutdown();
  std::filesystem::remove_all(disk);
  if (has_tmpfs) std::filesystem::remove_all(shm);
  return 0;
}
