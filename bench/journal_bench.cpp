// SPDX-License-Identifier: GPL-3.0-or-later
// The journal against the system calls it cannot do without: a durable append of a change
// record against one write and one fsync of a record of the same size, on the disk under the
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
#include <optional>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/history/journal.h"
#include "core/history/step_draft.h"
#include "core/time/exceptions.h"

namespace kalendo {
namespace {

std::string SampleId(unsigned n) {
  char id[17];
  std::snprintf(id, sizeof id, "%016x", n);
  return id;
}

// The record of a change of one file, numbered `n`, as the window's Apply drafts it.
StepDraft SampleChange(unsigned n) {
  StepDraft draft(
      {SampleId(n), StepKind::kApply, "", false, {1700000100, 1}, {1699999998, 0}, {}, {}}, "");
  draft.AddDirectory({"/home/ann/Documents/reports/2023", InodeIdentity{2049, 1835000}, 2049});
  draft.AddMember({0, "quarterly summary.txt", 1835041 + n, {1700000000, 123456789}, {}});
  return draft;
}

// The text of that record, as the journal holds it.
std::string SampleText(unsigned n) {
  const StepDraft draft = SampleChange(n);
  std::string text;
  Spool::Reader pieces = draft.Text();
  for (std::string_view piece; pieces.Next(piece);) text += piece;
  return text + *record::StepLineText(draft.Header(), draft.Files(), draft.Directories(),
                                      draft.BodyBytes());
}

void BM_RecordChange(benchmark::State& state, const std::string& directory) {
  Journal journal(directory + "/appended");
  unsigned n = 0;
  for (auto _ : state) journal.RecordStep(SampleChange(++n));
}

void BM_WriteAndFsync(benchmark::State& state, const std::string& directory) {
  const std::string line = SampleText(0);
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

// The first file of the step that undo reaches, read as undo reads it.
std::optional<Member> FirstToUndo(const Journal& journal) {
  const std::vector<FoundStep> steps = journal.NextUndoSteps(1);
  if (steps.empty()) return std::nullopt;
  FoundStep::Reader reader(steps.front());
  const Directory* directory = nullptr;
  Member member;
  if (!reader.Next(directory, member)) return std::nullopt;
  return member;
}

void BM_NextUndo(benchmark::State& state, const std::string& path) {
  const Journal journal(path);
  for (auto _ : state) benchmark::DoNotOptimize(FirstToUndo(journal));
}

// A journal of `records` lines at `path`: Applies, each followed by its outcome.
bool WriteJournal(const std::string& path, unsigned records) {
  std::string text;
  for (unsigned n = 0; n < records / 2; ++n) {
    text += SampleText(n) + "K2\tapplied\t" + SampleId(n) + "\n";
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && written && FirstToUndo(Journal(path)).has_value();
}

// The record of a run of `files` files in one directory, numbered `n`.
StepDraft SampleRun(unsigned n, unsigned files) {
  StepDraft draft(
      {SampleId(n), StepKind::kApply, "", true, {1700000100, 1}, {1699999998, 0}, {}, {}}, "");
  draft.AddDirectory({"/home/ann/Pictures/2023/holiday", InodeIdentity{2049, 1835000}, 2049});
  for (unsigned i = 0; i < files; ++i) {
    draft.AddMember({0,
                     "IMG_" + std::to_string(10000 + i) + ".JPG",
                     1835041 + n * files + i,
                     {1700000000, 123456789},
                     {}});
  }
  return draft;
}

// A journal at `path` of `runs` runs of 100 files, each with its outcome; false on failure.
bool WriteRuns(const std::string& path, unsigned runs) {
  Journal journal(path);
  try {
    for (unsigned n = 0; n < runs; ++n) {
      journal.RecordStep(SampleRun(n, 100));
      journal.RecordOutcomes({{record::Outcome::Kind::kApplied, SampleId(n), 0, 0, {}}});
    }
  } catch (const Exception&) {
    return false;
  }
  return !journal.NextUndoSteps(1).empty();
}

// The step that undo reaches, read whole as undo reads it.
std::size_t StepToUndo(const Journal& journal) {
  const std::vector<FoundStep> steps = journal.NextUndoSteps(1);
  if (steps.empty()) return 0;
  FoundStep::Reader reader(steps.front());
  const Directory* directory = nullptr;
  Member member;
  std::size_t files = 0;
  while (reader.Next(directory, member)) ++files;
  return files;
}

void BM_NextUndoStep(benchmark::State& state, const std::string& path) {
  const Journal journal(path);
  for (auto _ : state) benchmark::DoNotOptimize(StepToUndo(journal));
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
