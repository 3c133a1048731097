// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-process runs of kalendo-cli set over 100,000 files in one directory, against
// find DIR -type f -exec touch -m -d @T {} + and a bare loop of readdir and utimensat in this
// process, each in the same run; and, for information, against loops that keep set's rules at no
// other cost (each file held by an O_PATH descriptor, its kind checked on that descriptor and its
// time set through it; with a record, a look at every file before the first is held), which is
// what the system charges for them; wall-clock time, since most of it is the kernel's. The files
// are made under $TMPDIR (/tmp when unset), so that one run measures one file system.
// Then the journal's own cost: set with the journal, and its undo, over 100,000 and 1,000,000
// files in directories of 1,000, on the disk under $TMPDIR and on tmpfs (/dev/shm), against the
// race-free loop (look at every file, then hold, check, set and close each) with one fsync of as
// many bytes as the record, written to a scratch file, so that the ratio measures the code and
// not the disk; the journal's bytes a file; and a tree 3,000 levels deep against 3,000 files in
// one directory, beside the same two trees through the floor of a descriptor walk (each
// directory opened from its parent and held, each file looked at, then held and set), whose own
// ratio is the cost of depth to the system.
// Each kalendo-cli benchmark reports its runs' largest peak resident set (peak_MiB), and the run
// ends with a table of the peaks and times of set, undo and get -r over each tree, beside the
// peak of a child that does nothing. With --ten-million (taken before Google Benchmark's own
// flags), set, undo and get -r also run once over 10,000,000 files in directories of 1,000, on
// the disk and on tmpfs where each has the inodes free, which takes about ten minutes more, four
// of them to make the tree.

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/ratio_reporter.h"

namespace {

constexpr int kFiles = 100'000;
constexpr int kTenMillion = 10'000'000;

std::string g_directory;
std::string g_state;
bool g_flip = false;  // each run sets the other of two stamps, so that every file changes

// How a child ended: whether it exited with 0, and its peak resident set (ru_maxrss).
struct Child {
  bool succeeded = false;
  double peak_mib = 0;
};

// Runs `args` with the journal under the benchmark's own state directory and its standard output
// thrown away. A child's ru_maxrss counts the memory it leaves at exec: after posix_spawn that is
// this process's own with its peak (a loop that held a million names), after a fork a copy of
// what this process holds at the moment; so the child is forked, once this process has given
// back the memory it freed.
Child Spawn(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  malloc_trim(0);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0 || dup2(null, STDOUT_FILENO) < 0) _exit(126);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  Child child;
  int status = 0;
  struct rusage usage {};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return child;
  child.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  child.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024;  // ru_maxrss is in KiB
  return child;
}

// Runs `args`, a kalendo-cli command that `state` measures, ending the benchmark with `failure`
// when it fails; gives the largest peak of the benchmark's runs so far, its counter peak_MiB.
double RunMeasured(benchmark::State& state, std::vector<std::string> args, const char* failure) {
  const Child child = Spawn(std::move(args));
  if (!child.succeeded) state.SkipWithError(failure);
  benchmark::Counter& peak = state.counters["peak_MiB"];
  peak.value = std::max(peak.value, child.peak_mib);
  return peak.value;
}

std::string NextStampText(bool dos) {
  g_flip = !g_flip;
  if (dos) return g_flip ? "516384932" : "740360192";  // 1995-06-07 13:05:08, 2002-01-01
  return g_flip ? "@802530308" : "@1009843200";
}

void BM_FindTouch(benchmark::State& state) {
  for (auto _ : state) {
    if (!Spawn({"find", g_directory, "-type", "f", "-exec", "touch", "-m", "-d",
                NextStampText(false), "{}", "+"})
             .succeeded) {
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
    RunMeasured(state, args, "kalendo-cli failed");
  }
}

// A tree of `files` files below `root`, in directories of 1,000.
void MakeTree(const std::string& root, int files) {
  mkdir(root.c_str(), 0755);
  for (int i = 0; i < files; ++i) {
    const std::string directory = root + "/" + std::to_string(i / 1000);
    if (i % 1000 == 0) mkdir(directory.c_str(), 0755);
    close(open((directory + "/IMG_" + std::to_string(i) + ".JPG").c_str(),
               O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  }
}

// A tree `depth` levels deep below `root`, a file at each level; or, with `flat`, as many files
// in `root` alone.
void MakeDeepOrFlat(const std::string& root, int depth, bool flat) {
  mkdir(root.c_str(), 0755);
  int at = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int level = 0; level < depth; ++level) {
    const std::string name = flat ? "f" + std::to_string(level) : "f";
    close(openat(at, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    if (flat) continue;
    mkdirat(at, "d", 0755);
    const int next = openat(at, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(at);
    at = next;
  }
  close(at);
}

std::uint64_t SizeOf(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
}

// Appends `record` bytes to the file `scratch` and makes them durable, as a run's record is.
void WriteRecord(const std::string& scratch, std::uint64_t record) {
  const int out = open(scratch.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  const std::string bytes(1 << 20, 'x');
  for (std::uint64_t left = record; left > 0;) {
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, bytes.size()));
    if (write(out, bytes.data(), piece) != static_cast<ssize_t>(piece)) break;
    left -= piece;
  }
  fsync(out);
  close(out);
}

// The race-free loop of a recorded run over the tree at `root`: every file looked at, then one
// fsync of `record` bytes to a scratch file, then each file held, checked, set and closed.
void RaceFreeLoop(const std::string& root, std::uint64_t record, const std::string& scratch) {
  const timespec times[2] = {{0, UTIME_OMIT}, NextTime()};
  struct Directory {
    int fd;
    std::vector<std::string> names;
  };
  std::vector<Directory> directories;
  DIR* top = opendir(root.c_str());
  for (const dirent* entry; (entry = readdir(top)) != nullptr;) {
    if (entry->d_type != DT_DIR || entry->d_name[0] == '.') continue;
    const int fd = openat(dirfd(top), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fdopendir(dup(fd));
    Directory directory{fd, {}};
    for (const dirent* file; (file = readdir(dir)) != nullptr;) {
      if (file->d_type == DT_REG) directory.names.emplace_back(file->d_name);
    }
    closedir(dir);
    directories.push_back(std::move(directory));
  }
  closedir(top);
  struct stat status;
  for (const Directory& directory : directories) {
    for (const std::string& name : directory.names) fstatat(directory.fd, name.c_str(), &status, 0);
  }
  WriteRecord(scratch, record);
  for (const Directory& directory : directories) {
    for (const std::string& name : directory.names) {
      const int fd = openat(directory.fd, name.c_str(), O_PATH | O_CLOEXEC);
      if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        utimensat(fd, "", times, AT_EMPTY_PATH);
      }
      close(fd);
    }
    close(directory.fd);
  }
}

// The directory open as `top` and every directory below it, each held open with the names of its
// ordinary files, read straight from the system (getdents64), every subdirectory opened from its
// parent without following a link, as a race-free walk of a tree of any depth must.
std::vector<std::pair<int, std::vector<std::string>>> HoldDirectories(int top) {
  std::vector<std::pair<int, std::vector<std::string>>> held;
  std::vector<int> unread = {top};
  std::vector<char> buffer(32768);
  while (!unread.empty()) {
    const int fd = unread.back();
    unread.pop_back();
    std::vector<std::string> files;
    for (ssize_t size; (size = getdents64(fd, buffer.data(), buffer.size())) > 0;) {
      for (ssize_t at = 0; at < size;) {
        const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + at);
        at += entry->d_reclen;
        if (entry->d_name[0] == '.') continue;
        if (entry->d_type == DT_REG) files.emplace_back(entry->d_name);
        if (entry->d_type != DT_DIR) continue;
        const int below =
            openat(fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (below >= 0) unread.push_back(below);
      }
    }
    held.emplace_back(fd, std::move(files));
  }
  return held;
}

// The floor of a recorded run over a tree of any depth: each directory reached from its parent
// and held, every file looked at, one fsync of `record` bytes to a scratch file, then each file
// held, checked, set and closed, and each directory closed. The same code over a deep tree and a
// flat one, so that its own ratio is what depth costs the system alone.
void DescriptorWalk(const std::string& root, std::uint64_t record, const std::string& scratch) {
  const timespec times[2] = {{0, UTIME_OMIT}, NextTime()};
  const std::vector<std::pair<int, std::vector<std::string>>> held =
      HoldDirectories(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat status;
  for (const auto& [fd, names] : held) {
    for (const std::string& name : names) fstatat(fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW);
  }
  WriteRecord(scratch, record);
  for (const auto& [fd, names] : held) {
    for (const std::string& name : names) {
      const int file = openat(fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
      if (fstat(file, &status) == 0 && S_ISREG(status.st_mode)) {
        utimensat(file, "", times, AT_EMPTY_PATH);
      }
      close(file);
    }
    close(fd);
  }
}

struct Tree {
  std::string root;
  std::string state;
  std::string suffix;        // "/disk/100000", the end of its benchmarks' names
  std::uint64_t record = 0;  // the bytes of a run's record, from a first run
  // The largest peak of each command's runs over it; 0 where the command did not run.
  double set_mib = 0;
  double undo_mib = 0;
  double get_mib = 0;
};

void BM_RecordedSet(benchmark::State& state, Tree* tree) {
  for (auto _ : state) {
    tree->set_mib = RunMeasured(state,
                                {"env", "XDG_STATE_HOME=" + tree->state, KALENDO_CLI_BINARY, "set",
                                 "-r", NextStampText(true), tree->root},
                                "kalendo-cli set failed");
  }
}

void BM_RecordedUndo(benchmark::State& state, Tree* tree) {
  for (auto _ : state) {
    state.PauseTiming();
    const bool set = Spawn({"env", "XDG_STATE_HOME=" + tree->state, KALENDO_CLI_BINARY, "set", "-r",
                            NextStampText(true), tree->root})
                         .succeeded;
    state.ResumeTiming();
    if (!set) {
      state.SkipWithError("kalendo-cli failed");
      break;
    }
    tree->undo_mib =
        RunMeasured(state, {"env", "XDG_STATE_HOME=" + tree->state, KALENDO_CLI_BINARY, "undo"},
                    "kalendo-cli failed");
  }
}

void BM_RecordedGet(benchmark::State& state, Tree* tree) {
  for (auto _ : state) {
    tree->get_mib =
        RunMeasured(state, {KALENDO_CLI_BINARY, "get", "-r", tree->root}, "kalendo-cli get failed");
  }
}

void BM_RaceFreeLoop(benchmark::State& state, const Tree* tree) {
  for (auto _ : state) RaceFreeLoop(tree->root, tree->record, tree->state + "/scratch");
}

void BM_DescriptorWalk(benchmark::State& state, const Tree* tree) {
  for (auto _ : state) DescriptorWalk(tree->root, tree->record, tree->state + "/scratch");
}

// Takes `flag` out of the arguments; whether it was there.
bool TakeFlag(int* argc, char** argv, std::string_view flag) {
  bool found = false;
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    if (flag == argv[i]) {
      found = true;
    } else {
      argv[kept++] = argv[i];
    }
  }
  *argc = kept;
  argv[kept] = nullptr;
  return found;
}

// Whether the file system of `place` has an inode free for each of `files` files and their
// directories, with room to spare for everyone else.
bool HasInodesFor(const std::string& place, int files) {
  struct statvfs volume {};
  const std::uint64_t wanted = files + files / 1000 + 100'000;
  return statvfs(place.c_str(), &volume) == 0 && volume.f_favail >= wanted;
}

// A tree of `files` files made in `place` (`where` for its name), with its state directory.
std::unique_ptr<Tree> MakeSizedTree(const std::string& place, const std::string& where, int files) {
  const std::string size = std::to_string(files);
  auto tree = std::make_unique<Tree>();
  tree->root = place + "/tree" + size;
  tree->state = place + "/state" + size;
  tree->suffix = "/" + where + "/" + size;
  mkdir(tree->state.c_str(), 0755);
  MakeTree(tree->root, files);
  return tree;
}

// Registers set, undo and get -r over `tree`, `iterations` runs each.
void RegisterCommands(Tree* tree, int iterations) {
  benchmark::RegisterBenchmark(("set, journal" + tree->suffix).c_str(), BM_RecordedSet, tree)
      ->UseRealTime()
      ->Iterations(iterations);
  benchmark::RegisterBenchmark(("undo" + tree->suffix).c_str(), BM_RecordedUndo, tree)
      ->UseRealTime()
      ->Iterations(iterations);
  benchmark::RegisterBenchmark(("get" + tree->suffix).c_str(), BM_RecordedGet, tree)
      ->UseRealTime()
      ->Iterations(iterations);
}

// Prints the peak and the time a run of set, undo and get -r over each tree that has them.
void PrintPeaks(const std::vector<std::unique_ptr<Tree>>& trees,
                const kalendo::RatioReporter& reporter) {
  std::printf("\npeak RSS, MiB, and seconds a run (a child that does nothing: %.1f MiB)\n",
              Spawn({"true"}).peak_mib);
  std::printf("%-18s %18s %18s %18s\n", "", "set", "undo", "get -r");
  for (const std::unique_ptr<Tree>& tree : trees) {
    if (tree->suffix.empty()) continue;
    std::printf("%-18s", tree->suffix.c_str() + 1);
    const std::pair<const char*, double> commands[] = {
        {"set, journal", tree->set_mib}, {"undo", tree->undo_mib}, {"get", tree->get_mib}};
    for (const auto& [name, mib] : commands) {
      if (mib <= 0) {
        std::printf(" %18s", "-");
        continue;
      }
      std::printf(" %7.1f (%7.2f s)", mib, reporter.Seconds(name + tree->suffix));
    }
    std::printf("\n");
  }
}

// Registers set and the descriptor walk over a chain of 3,000 directories below `place`, a file
// at each level, and over 3,000 files in one directory, each tree kept in `trees`.
void RegisterDepth(const std::string& place, std::vector<std::unique_ptr<Tree>>& trees) {
  for (const bool flat : {false, true}) {
    auto tree = std::make_unique<Tree>();
    tree->root = place + (flat ? "/flat" : "/deep");
    tree->state = place + (flat ? "/state-flat" : "/state-deep");
    mkdir(tree->state.c_str(), 0755);
    MakeDeepOrFlat(tree->root, 3000, flat);
    Spawn({"env", "XDG_STATE_HOME=" + tree->state, KALENDO_CLI_BINARY, "set", "-r",
           NextStampText(true), tree->root});
    tree->record = SizeOf(tree->state + "/kalendo/journal");
    const std::string shape = flat ? "3000 files in one directory" : "3000 levels";
    benchmark::RegisterBenchmark(("set, " + shape).c_str(), BM_RecordedSet, tree.get())
        ->UseRealTime()
        ->Iterations(5);
    benchmark::RegisterBenchmark(("descriptor walk, " + shape).c_str(), BM_DescriptorWalk,
                                 tree.get())
        ->UseRealTime()
        ->Iterations(5);
    trees.push_back(std::move(tree));
  }
}

// Prints how far set's cost of depth is from the floor's: its ratio of 3,000 levels to 3,000
// files in one directory over the descriptor walk's ratio of the same, measured in the same run.
void PrintDepthAgainstFloor(const kalendo::RatioReporter& reporter) {
  const double set =
      reporter.Seconds("set, 3000 levels") / reporter.Seconds("set, 3000 files in one directory");
  const double floor = reporter.Seconds("descriptor walk, 3000 levels") /
                       reporter.Seconds("descriptor walk, 3000 files in one directory");
  if (!(set > 0) || !(floor > 0)) {
    std::printf("ratio set's depth ratio / the descriptor walk's: not measured\n");
    return;
  }
  constexpr double kGoal = 1.2;
  std::printf("ratio set's depth ratio / the descriptor walk's: %.2f (goal: at most %.2f)%s\n",
              set / floor, kGoal, set / floor <= kGoal ? "" : "  MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  const bool ten_million = TakeFlag(&argc, argv, "--ten-million");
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

  // The journal's own cost, on each file system and at each size.
  std::vector<std::string> places = {root};
  std::string shm = "/dev/shm/kalendo-cli-bench-XXXXXX";
  if (mkdtemp(shm.data()) != nullptr) places.push_back(shm);
  std::vector<std::unique_ptr<Tree>> trees;
  std::vector<std::string> names;
  const auto where_of = [&root](const std::string& place) {
    return place == root ? "disk" : "tmpfs";
  };
  for (const std::string& place : places) {
    const std::string where = where_of(place);
    for (const int files : {100'000, 1'000'000}) {
      std::unique_ptr<Tree> tree = MakeSizedTree(place, where, files);
      const std::string journal = tree->state + "/kalendo/journal";
      Spawn({"env", "XDG_STATE_HOME=" + tree->state, KALENDO_CLI_BINARY, "set", "-r",
             NextStampText(true), tree->root});
      tree->record = SizeOf(journal);
      std::printf("journal bytes a file, %s, %d files: %.1f\n", where.c_str(), files,
                  static_cast<double>(tree->record) / files);
      RegisterCommands(tree.get(), 2);
      benchmark::RegisterBenchmark(("race-free loop" + tree->suffix).c_str(), BM_RaceFreeLoop,
                                   tree.get())
          ->UseRealTime()
          ->Iterations(2);
      names.push_back(tree->suffix);
      trees.push_back(std::move(tree));
    }
  }
  // Depth: a chain of 3,000 directories against 3,000 files in one.
  RegisterDepth(places.back(), trees);
  // Ten million files, once each, where asked and where the inodes are free.
  for (const std::string& place : places) {
    if (!ten_million) break;
    if (!HasInodesFor(place, kTenMillion)) {
      std::printf("10,000,000 files: not enough inodes free in %s\n", place.c_str());
      continue;
    }
    std::printf("making 10,000,000 files in %s\n", place.c_str());
    std::fflush(stdout);
    std::unique_ptr<Tree> tree = MakeSizedTree(place, where_of(place), kTenMillion);
    RegisterCommands(tree.get(), 1);
    trees.push_back(std::move(tree));
  }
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
  for (const std::string& suffix : names) {
    reporter.PrintRatio(("set with the journal / race-free loop" + suffix).c_str(),
                        "set, journal" + suffix, "race-free loop" + suffix, 1.3);
    reporter.PrintRatio(("undo / race-free loop" + suffix).c_str(), "undo" + suffix,
                        "race-free loop" + suffix, 1.3);
  }
  reporter.PrintRatio("set, 3,000 levels / 3,000 files in one directory", "set, 3000 levels",
                      "set, 3000 files in one directory", 2.5);
  reporter.PrintRatio("descriptor walk, 3,000 levels / 3,000 files in one directory",
                      "descriptor walk, 3000 levels",
                      "descriptor walk, 3000 files in one directory", 0);
  PrintDepthAgainstFloor(reporter);
  PrintPeaks(trees, reporter);
  for (const std::string& place : places) std::filesystem::remove_all(place);
  std::filesystem::remove_all(root);
  return 0;
}
