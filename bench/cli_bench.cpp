// Whole-process runs of kalendo-cli set over 100,000 files in one directory, against
// find DIR -type f -exec touch -m -d @T {} + and a bare loop of readdir and utimensat in this
// process, each in the same run; and, for information, against loops that keep set's rules at no
// other cost (each file held by an O_PATH descriptor, its kind checked on that descriptor and its
// time set through it; with a record, a look at every file before the first is held), which is
// what the system charges for them; wall-clock time, since most of it is the kernel's. The files
// are made under $TMPDIR (/tmp when unset), so that one run measures one file system.

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"

extern char** environ;

namespace {

constexpr int kFiles = 100'000;

std::string g_directory;
std::string g_state;
bool g_flip = false;  // each run sets the other of two stamps, so that every file changes

// Runs `args` with the journal under the benchmark's own state directory; false on failure.
bool Spawn(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string NextStampText(bool dos) {
  g_flip = !g_flip;
  if (dos) return g_flip ? "516384932" : "740360192";  // 1995-06-07 13:05:08, 2002-01-01
  return g_flip ? "@802530308" : "@1009843200";
}

void BM_FindTouch(benchmark::State& state) {
  for (auto _ : state) {
    if (!Spawn({"find", g_directory, "-type", "f", "-exec", "touch", "-m", "-d",
                NextStampText(false), "{}", "+"})) {
      state.SkipWithError("find failed");
    }
  }
}

void BM_BareLoop(benchmark::State& state) {
  for (auto _ : state) {
    const timespec times[2] = {{0, UTIME_OMIT}, {g_flip ? 802530308 : 1009843200, 0}};
    g_flip = !g_flip;
    DIR* dir = opendir(g_directory.c_str());
    for (const dirent* entry; (entry = readdir(dir)) != nullptr;) {
      if (entry->d_type == DT_REG) utimensat(dirfd(dir), entry->d_name, times, 0);
    }
    closedir(dir);
  }
}

// The time of the next run, alternating as g_flip does.
timespec NextTime() {
  g_flip = !g_flip;
  return {g_flip ? 802530308 : 1009843200, 0};
}

// Holds each ordinary file of the directory, checks its kind and sets its time; with `look_first`,
// looks at every file first, as a recorded run does before its record.
void HeldLoop(bool look_first) {
  const timespec times[2] = {{0, UTIME_OMIT}, NextTime()};
  DIR* dir = opendir(g_directory.c_str());
  std::vector<std::string> names;
  for (const dirent* entry; (entry = readdir(dir)) != nullptr;) {
    if (entry->d_type == DT_REG) names.emplace_back(entry->d_name);
  }
  struct stat status;
  if (look_first) {
    for (const std::string& name : names) fstatat(dirfd(dir), name.c_str(), &status, 0);
  }
  for (const std::string& name : names) {
    const int fd = openat(dirfd(dir), name.c_str(), O_PATH | O_CLOEXEC);
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
      utimensat(fd, "", times, AT_EMPTY_PATH);
    }
    close(fd);
  }
  closedir(dir);
}

void BM_HeldLoop(benchmark::State& state, bool look_first) {
  for (auto _ : state) HeldLoop(look_first);
}

void BM_Cli(benchmark::State& state, bool journal) {
  for (auto _ : state) {
    std::vector<std::string> args = {KALENDO_CLI_BINARY, "set", "-r", NextStampText(true),
                                     g_directory};
    if (!journal) args.push_back("--no-journal");
    if (!Spawn(args)) state.SkipWithError("kalendo-cli failed");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string pattern = std::string(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp") +
                        "/kalendo-cli-bench-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const std::string root = pattern;
  std::printf("files on %s\n", root.c_str());
  g_directory = root + "/files";
  g_state = root + "/state";
  mkdir(g_directory.c_str(), 0755);
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = g_directory + "/file" + std::to_string(i) + ".txt";
    close(open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  }
  setenv("XDG_STATE_HOME", g_state.c_str(), 1);
  setenv("TZ", "UTC0", 1);
  setenv("LC_ALL", "C", 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("find+touch", BM_FindTouch)->UseRealTime()->Iterations(3);
  benchmark::RegisterBenchmark("bare utimensat loop", BM_BareLoop)->UseRealTime()->Iterations(3);
  benchmark::RegisterBenchmark("held-file loop", BM_HeldLoop, false)->UseRealTime()->Iterations(3);
  benchmark::RegisterBenchmark("look, then held-file loop", BM_HeldLoop, true)
      ->UseRealTime()
      ->Iterations(3);
  benchmark::RegisterBenchmark("kalendo-cli set, no journal", BM_Cli, false)
      ->UseRealTime()
      ->Iterations(3);
  benchmark::RegisterBenchmark("kalendo-cli set, journal", BM_Cli, true)
      ->UseRealTime()
      ->Iterations(3);
  kalendo::RatioReporter reporter(kalendo::RatioReporter::Clock::kWall);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("kalendo-cli set (journal) / find+touch", "kalendo-cli set, journal",
                      "find+touch", 0.5);
  reporter.PrintRatio("kalendo-cli set (no journal) / bare loop", "kalendo-cli set, no journal",
                      "bare utimensat loop", 1.5);
  reporter.PrintRatio("kalendo-cli set (journal) / bare loop", "kalendo-cli set, journal",
                      "bare utimensat loop", 2.0);
  reporter.PrintRatio("kalendo-cli set (no journal) / held-file loop",
                      "kalendo-cli set, no journal", "held-file loop", 0);
  reporter.PrintRatio("kalendo-cli set (journal) / look, then held-file loop",
                      "kalendo-cli set, journal", "look, then held-file loop", 0);
  std::filesystem::remove_all(root);
  return 0;
}
