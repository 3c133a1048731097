// SPDX-License-Identifier: GPL-3.0-or-later
// Setting the stamps of 10,000 JPEGs from their capture times: kalendo-cli set --from-photo over
// all of them, with its journal and without, and without it with --capture-zone (which sets TZ to
// the zone and back for each photo, so that the C library loads a zone file twice); the photo
// library's whole path for each file (held
// by name, read through its descriptor, its stamp worked out and set; no journal, in this
// process), and the reading alone, against jhead -ft and
// exiftool "-FileModifyDate<DateTimeOriginal" over the same files in the same run, where those
// are installed; wall-clock time. Before each run every file gets back the time of its copy, so
// that each run changes every file. Each photo carries an Exif block of about 24 KB, most of it
// maker notes, as cameras write them, and some image data after it. The reading alone and jhead
// are measured again over 10,000 photos whose maker notes are Canon's (with the make "Canon", by
// which exiv2 would decode them). The files are made under $TMPDIR (/tmp when unset).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/files/filestamp.h"
#include "core/photo/capture_stamp.h"
#include "core/photo/capture_time.h"
#include "tests/core/photo/photo_fixtures.h"

extern char** environ;

namespace kalendo {
namespace {

constexpr int kFiles = 10'000;
constexpr std::size_t kMakerNoteBytes = 24 << 10;
constexpr std::size_t kImageDataBytes = 16 << 10;

constexpr time_t kCopied = 1705309200;  // 2024-01-15 09:00:00 UTC

std::string g_directory;
std::string g_canon_directory;
std::string g_state;  // the journal's XDG_STATE_HOME
std::vector<std::string> g_paths;
std::vector<std::string> g_canon_paths;

// Gives every photo of `paths` back the time of its copy, outside the timed part.
void ResetTimes(benchmark::State& state, const std::vector<std::string>& paths = g_paths) {
  state.PauseTiming();
  const timespec times[2] = {{0, UTIME_OMIT}, {kCopied, 0}};
  for (const std::string& path : paths) utimensat(AT_FDCWD, path.c_str(), times, 0);
  std::filesystem::remove_all(g_state);
  state.ResumeTiming();
}

bool Installed(const char* program) {
  const std::string command = std::string("command -v ") + program + " > /dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// Runs `args` with its output to /dev/null; false on failure.
bool Spawn(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_Cli(benchmark::State& state, bool journal, const char* zone) {
  std::vector<std::string> args = {KALENDO_CLI_BINARY, "set", "--from-photo"};
  if (!journal) args.push_back("--no-journal");
  if (zone != nullptr) args.push_back(std::string("--capture-zone=") + zone);
  args.push_back("--");
  args.insert(args.end(), g_paths.begin(), g_paths.end());
  for (auto _ : state) {
    ResetTimes(state);
    if (!Spawn(args)) state.SkipWithError("kalendo-cli failed");
  }
}

void BM_Kalendo(benchmark::State& state) {
  for (auto _ : state) {
    ResetTimes(state);
    int set = 0;
    for (const std::string& path : g_paths) {
      HeldFile file = HeldFile::Find(path, NameMatch::kExact);
      const CaptureReading reading = ReadCaptureTime(file, VideoTime::kUtc);
      if (!reading.time) continue;
      const CaptureStampOrRefusal stamp =
          StampOfCapture(*reading.time, file.Clock(), file.Modified().tv_sec);
      if (stamp.stamp && file.SetModified({stamp.stamp->instant, 0}) == 0) ++set;
    }
    if (set != kFiles) state.SkipWithError("a photo's stamp was not set");
  }
}

void BM_ReadOnly(benchmark::State& state, const std::vector<std::string>* paths) {
  for (auto _ : state) {
    for (const std::string& path : *paths) {
      const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
      benchmark::DoNotOptimize(ReadCaptureTime(fd.Get(), VideoTime::kUtc));
    }
  }
}

void BM_Jhead(benchmark::State& state, const std::vector<std::string>* paths) {
  std::vector<std::string> args = {"jhead", "-q", "-ft"};
  args.insert(args.end(), paths->begin(), paths->end());
  for (auto _ : state) {
    ResetTimes(state, *paths);
    if (!Spawn(args)) state.SkipWithError("jhead failed");
  }
}

void BM_Exiftool(benchmark::State& state) {
  for (auto _ : state) {
    ResetTimes(state);
    if (!Spawn({"exiftool", "-q", "-m", "-FileModifyDate<DateTimeOriginal", g_directory})) {
      state.SkipWithError("exiftool failed");
    }
  }
}

// One photo written through exiv2, with maker notes of `maker_note_bytes` or else Canon's,
// then copied into `directory` with a date of its own for each file.
void MakePhotos(std::size_t maker_note_bytes, const std::string& directory,
                std::vector<std::string>& paths) {
  photo_fixtures::Tags tags;
  tags.original = "2022:06:05 15:33:32";
  tags.subsec = "123";
  tags.digitized = "2022:06:05 15:33:32";
  tags.image_date = "2023:01:01 10:00:00";
  tags.maker_note_bytes = maker_note_bytes;
  tags.canon_maker_note = maker_note_bytes == 0;
  std::string photo = photo_fixtures::Jpeg(tags);
  // Image data after the start of scan, as a real photo has: exiv2's blank image ends in EOI.
  photo.insert(photo.size() - 2, std::string(kImageDataBytes, '\x5a'));
  std::printf("each photo in %s: %zu bytes\n", directory.c_str(), photo.size());
  const std::size_t date = photo.find("2022:06:05 15:33:32");
  for (int i = 0; i < kFiles; ++i) {
    std::string copy = photo;
    const std::string day = std::to_string(10 + i % 18);
    copy.replace(date + 8, 2, day);
    paths.push_back(directory + "/IMG_" + std::to_string(i) + ".jpg");
    std::ofstream(paths.back(), std::ios::binary) << copy;
  }
}

}  // namespace
}  // namespace kalendo

int main(int argc, char** argv) {
  using namespace kalendo;
  const char* tmpdir = std::getenv("TMPDIR");
  std::string pattern = std::string(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp") +
                        "/kalendo-photo-bench-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  g_directory = pattern;
  std::printf("photos in %s\n", g_directory.c_str());
  setenv("TZ", "UTC0", 1);
  g_canon_directory = g_directory + "-canon";
  std::filesystem::create_directory(g_canon_directory);
  g_state = g_directory + "-state";
  setenv("XDG_STATE_HOME", g_state.c_str(), 1);
  MakePhotos(kMakerNoteBytes, g_directory, g_paths);
  MakePhotos(0, g_canon_directory, g_canon_paths);
  // Written out before the first run, so that no run shares the machine with their writeback.
  sync();
  benchmark::Initialize(&argc, argv);
  // Repeated, the fastest run kept: the ratio to jhead is close to its goal, and a busy machine
  // slows one run or another.
  benchmark::RegisterBenchmark("kalendo-cli set --from-photo", BM_Cli, true, nullptr)
      ->UseRealTime()
      ->Iterations(3)
      ->Repetitions(3);
  benchmark::RegisterBenchmark("kalendo-cli set --from-photo --no-journal", BM_Cli, false, nullptr)
      ->UseRealTime()
      ->Iterations(3)
      ->Repetitions(3);
  benchmark::RegisterBenchmark("kalendo-cli set --from-photo --no-journal --capture-zone", BM_Cli,
                               false, "Europe/Berlin")
      ->UseRealTime()
      ->Iterations(3)
      ->Repetitions(3);
  benchmark::RegisterBenchmark("kalendo: capture time to stamp", BM_Kalendo)
      ->UseRealTime()
      ->Iterations(3)
      ->Repetitions(3);
  benchmark::RegisterBenchmark("kalendo: capture time read", BM_ReadOnly, &g_paths)
      ->UseRealTime()
      ->Iterations(3)
      ->Repetitions(3);
  benchmark::RegisterBenchmark("kalendo: capture time read, Canon maker notes", BM_ReadOnly,
                               &g_canon_paths)
      ->UseRealTime()
      ->Iterations(3)
      ->Repetitions(3);
  if (Installed("jhead")) {
    benchmark::RegisterBenchmark("jhead -ft", BM_Jhead, &g_paths)
        ->UseRealTime()
        ->Iterations(3)
        ->Repetitions(3);
    benchmark::RegisterBenchmark("jhead -ft, Canon maker notes", BM_Jhead, &g_canon_paths)
        ->UseRealTime()
        ->Iterations(3)
        ->Repetitions(3);
  } else {
    std::printf("jhead is not installed: not measured\n");
  }
  if (Installed("exiftool")) {
    benchmark::RegisterBenchmark("exiftool -FileModifyDate<DateTimeOriginal", BM_Exiftool)
        ->UseRealTime()
        ->Iterations(1);
  } else {
    std::printf("exiftool is not installed: not measured\n");
  }
  RatioReporter reporter(RatioReporter::Clock::kWall);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("set --from-photo / jhead -ft", "kalendo-cli set --from-photo", "jhead -ft",
                      1.2);
  reporter.PrintRatio("set --from-photo --no-journal / jhead -ft",
                      "kalendo-cli set --from-photo --no-journal", "jhead -ft", 0);
  reporter.PrintRatio("--capture-zone=Europe/Berlin / without (no journal)",
                      "kalendo-cli set --from-photo --no-journal --capture-zone",
                      "kalendo-cli set --from-photo --no-journal", 0);
  reporter.PrintRatio("set --from-photo / exiftool", "kalendo-cli set --from-photo",
                      "exiftool -FileModifyDate<DateTimeOriginal", 0.1);
  reporter.PrintRatio("capture time to stamp (no journal) / jhead -ft",
                      "kalendo: capture time to stamp", "jhead -ft", 1.2);
  reporter.PrintRatio("capture time to stamp (no journal) / exiftool",
                      "kalendo: capture time to stamp", "exiftool -FileModifyDate<DateTimeOriginal",
                      0.1);
  reporter.PrintRatio("capture time read / jhead -ft", "kalendo: capture time read", "jhead -ft",
                      0);
  reporter.PrintRatio("capture time read, Canon maker notes / jhead -ft",
                      "kalendo: capture time read, Canon maker notes",
                      "jhead -ft, Canon maker notes", 0);
  std::filesystem::remove_all(g_directory);
  std::filesystem::remove_all(g_canon_directory);
  std::filesystem::remove_all(g_state);
  return 0;
}
