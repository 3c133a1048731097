// SPDX-License-Identifier: GPL-3.0-or-later
// The record of changes as the command line and the window share it: steps in flight under an
// undo, runs at once, runs of a million files and of thousands of levels, crashes at every
// system call, and journals of the earlier format. Each case runs the real kalendo-cli (and the
// window's Apply through the probe) as processes of their own, under TZ=UTC0, LC_ALL=C and a
// journal of the test's own.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/files/path.h"
#include "core/history/journal.h"
#include "tests/cli/cli_process.h"
#include "tests/core/file_fixture.h"
#include "tests/core/history_fixture.h"
#include "tests/test_support.h"

namespace kalendo {
namespace {

using test_support::Utc;

constexpr const char* kStamp = "740360192";  // 2002-01-01 00:00:00
const time_t kStampTime = Utc(2002, 1, 1, 0, 0, 0);

using process_test::Result;

// A process started with the fixed environment in `directory`, its output gathered by Wait.
class Running {
 public:
  Running(const std::vector<std::string>& command, const std::string& directory,
          const std::string& state) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) ADD_FAILURE() << "pipe";
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      dup2(err[1], 2);
      close(out[0]);
      close(err[0]);
      if (chdir(directory.c_str()) != 0) _exit(126);
      std::vector<char*> argv;
      for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
      argv.push_back(nullptr);
      const std::string xdg = "XDG_STATE_HOME=" + state;
      char* env[] = {const_cast<char*>("TZ=UTC0"),
                     const_cast<char*>("LC_ALL=C"),
                     const_cast<char*>(xdg.c_str()),
                     const_cast<char*>("HOME=/nonexistent"),
                     const_cast<char*>("PATH=/usr/bin:/bin"),
                     nullptr};
      execvpe(argv[0], argv.data(), env);
      _exit(127);
    }
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }

  Result Wait() {
    Result result;
    process_test::DrainBoth(out_, err_, result);
    int status = 0;
    waitpid(pid_, &status, 0);
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
};

// strace, tracing `syscall` alone (and the children with -f), with `options` (an injection, -c),
// before `command`.
std::vector<std::string> Traced(const std::string& syscall, const std::vector<std::string>& options,
                                const std::vector<std::string>& command) {
  // LeakSanitizer cannot stop the threads of a traced process; the test process still checks.
  std::vector<std::string> traced = {
      "strace", "--quiet=all", "-E", "ASAN_OPTIONS=detect_leaks=0", "-e", "trace=" + syscall};
  traced.insert(traced.end(), options.begin(), options.end());
  traced.insert(traced.end(), command.begin(), command.end());
  return traced;
}

timespec ModifiedAt(int dir_fd, const std::string& name) {
  struct stat status {};
  EXPECT_EQ(fstatat(dir_fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW), 0) << name;
  return status.st_mtim;
}

timespec ModifiedOf(const std::string& path) { return ModifiedAt(AT_FDCWD, path); }

void SetModified(const std::string& path, const timespec& time) {
  const timespec times[2] = {{0, UTIME_OMIT}, time};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

std::string ContentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// The step lines of the journal: one a step of undo.
std::size_t StepsIn(const std::string& journal) {
  std::size_t steps = 0;
  std::istringstream lines(ContentOf(journal));
  for (std::string line; std::getline(lines, line);) {
    steps += line.starts_with("K2\tgroup\t") || line.starts_with("K2\tchange\t");
  }
  return steps;
}

// A scratch directory, its journal, and files made in it with times of their own.
class JournalCliTest : public testing::Test {
 protected:
  // Makes `count` files dir/0 .. dir/count-1, each with a time to the nanosecond of its own,
  // and gives their names.
  std::vector<std::string> MakeFiles(const std::string& dir, int count, time_t base) {
    std::filesystem::create_directories(dir_ / dir);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
      const std::string name = dir + "/" + std::to_string(i);
      std::ofstream(dir_ / name) << name;
      SetModified(dir_ / name, {base + i, 100 + i});
      originals_[name] = {base + i, 100 + i};
      names.push_back(name);
    }
    return names;
  }

  // The files made whose time is not the one they were made with.
  std::vector<std::string> Moved() {
    std::vector<std::string> moved;
    for (const auto& [name, time] : originals_) {
      if (!(ModifiedOf(dir_ / name) == time)) moved.push_back(name);
    }
    return moved;
  }

  std::vector<std::string> Cli(const std::vector<std::string>& args) {
    std::vector<std::string> command = {KALENDO_CLI_BINARY};
    command.insert(command.end(), args.begin(), args.end());
    return command;
  }

  Result Run(const std::vector<std::string>& command) {
    return Running(command, dir_.Path(), state_).Wait();
  }

  // Keeps the journal in `state`.
  void UseState(const std::string& state) {
    state_ = state;
    journal_ = state_ + "/kalendo/journal";
  }

  // Waits until the journal holds `steps` steps, up to ten seconds.
  void AwaitSteps(std::size_t steps) {
    for (int i = 0; i < 1000 && StepsIn(journal_) < steps; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(StepsIn(journal_), steps);
  }

  ScratchDir dir_;
  std::string state_ = dir_ / "state";
  std::string journal_ = state_ + "/kalendo/journal";
  std::map<std::string, timespec> originals_;
};

// An undo that comes while a step is between its record and its change waits for that step and
// then undoes it, never an older one; past five seconds it gives up and says why, touching
// nothing, and a later undo undoes the step. The window's Apply is such a step too.
TEST_F(JournalCliTest, AnUndoDuringAStepInFlightWaitsForItAndNeverPassesItOver) {
  const struct {
    const char* name;
    bool window;
    long delay_us;
    int code;
    const char* err;
  } kCases[] = {
      {"a run, undone once it ends", false, 1'000'000, 0, ""},
      {"a run longer than the wait", false, 8'000'000, 1,
       "kalendo-cli: undo: a run of Kalendo is still changing files; try again when it ends\n"},
      {"the window's Apply, undone once it ends", true, 1'000'000, 0, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string a = "a" + std::to_string(&c - kCases);
    const std::string b = "b" + std::to_string(&c - kCases);
    const std::vector<std::string> first = MakeFiles(a, 3, 1'000'000'000);
    const std::vector<std::string> second = MakeFiles(b, c.window ? 1 : 3, 1'100'000'000);
    std::vector<std::string> set_first = {"set", kStamp};
    set_first.insert(set_first.end(), first.begin(), first.end());
    ASSERT_EQ(Run(Cli(set_first)).code, 0);
    const std::size_t before = StepsIn(journal_);

    const std::string delay =
        "inject=utimensat:delay_enter=" + std::to_string(c.delay_us) + ":when=1";
    std::vector<std::string> step;
    if (c.window) {
      step = {KALENDO_IO_ERROR_PROBE, "apply", journal_, dir_ / second[0], kStamp};
    } else {
      step = Cli({"set", kStamp});
      step.insert(step.end(), second.begin(), second.end());
    }
    Running delayed(Traced("utimensat", {"-o", "/dev/null", "-e", delay}, step), dir_.Path(),
                    state_);
    AwaitSteps(before + 1);
    const Result undo = Run(Cli({"undo"}));
    EXPECT_EQ(undo.err, c.err);
    EXPECT_EQ(undo.code, c.code);
    const Result set = delayed.Wait();
    EXPECT_EQ(set.code, 0) << set.err;
    if (c.code != 0) {
      for (const std::string& name : second) {
        EXPECT_EQ(ModifiedOf(dir_ / name).tv_sec, kStampTime) << name;
      }
      EXPECT_EQ(Run(Cli({"undo"})).code, 0);
    }
    // The step in flight is undone, then the one before it.
    for (const std::string& name : second) {
      EXPECT_TRUE(ModifiedOf(dir_ / name) == originals_[name]) << name;
    }
    EXPECT_EQ(ModifiedOf(dir_ / first[0]).tv_sec, kStampTime);
    EXPECT_EQ(Run(Cli({"undo"})).code, 0);
    EXPECT_EQ(Moved(), std::vector<std::string>{});
  }
}

// Two runs and two undos at once, after a run: whatever their order, every step is undone by the
// undos that follow, and every file ends with the time it had.
TEST_F(JournalCliTest, TwoRunsAndTwoUndosAtOnceLeaveEveryStepUndoable) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const std::string r = std::to_string(round);
    std::vector<std::vector<std::string>> sets;
    for (const char* dir : {"x", "y", "z"}) {
      std::vector<std::string> set = Cli({"set", kStamp});
      for (const std::string& name : MakeFiles(dir + r, 100, 1'200'000'000)) set.push_back(name);
      sets.push_back(set);
    }
    ASSERT_EQ(Run(sets[0]).code, 0);
    Running run_y(sets[1], dir_.Path(), state_);
    Running undo_1(Cli({"undo"}), dir_.Path(), state_);
    Running run_z(sets[2], dir_.Path(), state_);
    Running undo_2(Cli({"undo"}), dir_.Path(), state_);
    for (Running* process : {&run_y, &undo_1, &run_z, &undo_2}) {
      const Result result = process->Wait();
      EXPECT_EQ(result.err.find("has changed since"), std::string::npos) << result.err;
    }
    for (int i = 0; i < 4 && !Moved().empty(); ++i) Run(Cli({"undo"}));
    EXPECT_EQ(Moved(), std::vector<std::string>{});
  }
}

// A file that has again the time it had before a step was either never reached by it, or put
// back by a step recorded after it: two runs at once set it (the first's change held between its
// check and its change while the second set every file), and the second was undone. Undo tells
// the two apart, leaves the file alone and fails neither.
TEST_F(JournalCliTest, UndoTellsAFileAnotherRunChangedFromOneNeverReached) {
  const struct {
    const char* what;
    const char* first_run;  // what strace does at the first run's first utimensat
    bool second_run;        // another run sets the files meanwhile, and is undone first
    const char* left;       // why the first file of the first run is left alone
  } kCases[] = {
      {"a run killed before it reached a file", "signal=KILL", false, "not reached"},
      {"two runs at once", "delay_enter=1000000", true, "another run of Kalendo changed it since"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(state_);
    std::vector<std::string> set = Cli({"set", kStamp});
    for (const std::string& name : MakeFiles("c" + std::to_string(&c - kCases), 3, 1'400'000'000)) {
      set.push_back(name);
    }
    const std::string first = dir_ / set[3];
    Running first_run(Traced("utimensat",
                             {"-o", "/dev/null", "-e",
                              std::string("inject=utimensat:") + c.first_run + ":when=1"},
                             set),
                      dir_.Path(), state_);
    if (c.second_run) {
      AwaitSteps(1);
      EXPECT_EQ(Run(set).code, 0);
    }
    const Result run = first_run.Wait();
    if (c.second_run) {
      // Its check of the other two files found the second run's time.
      const std::string refused = "changed while Kalendo was setting it";
      EXPECT_NE(run.err.find(refused), run.err.rfind(refused)) << run.err;
      EXPECT_EQ(run.code, 1);
      EXPECT_EQ(Run(Cli({"undo"})).code, 0);
    }
    const Result undo = Run(Cli({"undo", "-v"}));
    EXPECT_EQ(undo.err.substr(0, undo.err.find('\n') + 1),
              "kalendo-cli: " + first + ": " + c.left + "; left as it is\n");
    EXPECT_EQ(undo.code, 0);
    EXPECT_EQ(Moved(), std::vector<std::string>{});
  }
}

// A crash at any system call of a run, then an undo: each file has the time it had, and no file
// the run never reached is reported as changed.
TEST_F(JournalCliTest, AKillAtEachSystemCallOfARunLeavesEveryFileUndoable) {
  std::vector<std::string> set = Cli({"set", kStamp});
  for (const std::string& name : MakeFiles("k", 20, 1'300'000'000)) set.push_back(name);
  // The system calls of a whole run, by name and count.
  const std::string counts = dir_ / "counts";
  ASSERT_EQ(Run(Traced("all", {"-c", "-o", counts}, set)).code, 0);
  std::filesystem::remove_all(state_);
  for (const auto& [name, time] : originals_) SetModified(dir_ / name, time);
  std::vector<std::pair<std::string, int>> calls;
  std::istringstream table(ContentOf(counts));
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string word; fields >> word;) words.push_back(word);
    if (words.size() < 5 || words.back() == "total" || !std::isdigit(words[0][0])) continue;
    calls.emplace_back(words.back(), std::stoi(words[3]));
  }
  ASSERT_FALSE(calls.empty()) << ContentOf(counts);
  // The calls on files, directories and the journal; a kill at any other (the loader's, the
  // allocator's) is one before or after all of those.
  const std::set<std::string> kOnFiles = {
      "openat",  "open",      "newfstatat", "fstat",     "statx",   "getdents64", "read",
      "pread64", "write",     "fsync",      "utimensat", "flock",   "fcntl",      "unlink",
      "rename",  "ftruncate", "close",      "mkdir",     "fstatfs", "statfs",     "prlimit64"};
  int runs = 0;
  for (const auto& [syscall, count] : calls) {
    if (!kOnFiles.contains(syscall)) continue;
    for (int n = 1; n <= count; ++n) {
      SCOPED_TRACE(syscall + " " + std::to_string(n));
      const std::string kill = "inject=" + syscall + ":signal=KILL:when=" + std::to_string(n);
      Run(Traced(syscall, {"-o", "/dev/null", "-e", kill}, set));
      const Result undo = Run(Cli({"undo"}));
      if (undo.code != 0) {
        EXPECT_EQ(undo.err, "kalendo-cli: undo: nothing to undo\n");
      }
      EXPECT_EQ(undo.err.find("has changed since"), std::string::npos) << undo.err;
      EXPECT_EQ(Moved(), std::vector<std::string>{});
      std::filesystem::remove_all(state_);
      for (const auto& [name, time] : originals_) SetModified(dir_ / name, time);
      ++runs;
    }
  }
  EXPECT_GT(runs, 100);
}

// The journal `name` of tests/cli/journals, written by an earlier Kalendo for files it made in a
// directory of its own: its paths, devices and inodes (@ROOT@, @DEV@, @INO:name@) given as those
// of the files of `root`, and each step's `bytes` counted again for the paths of different
// length.
std::string JournalFor(const std::string& name, const std::string& root) {
  std::string text = ContentOf(std::string(KALENDO_JOURNALS) + "/" + name);
  EXPECT_FALSE(text.empty()) << name;
  const auto replace_all = [&text](const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
      text.replace(at, from.size(), to);
    }
  };
  struct stat status {};
  EXPECT_EQ(stat(root.c_str(), &status), 0);
  replace_all("@ROOT@", root);
  replace_all("@DEV@", std::to_string(status.st_dev));
  for (std::size_t at; (at = text.find("@INO:")) != std::string::npos;) {
    const std::size_t end = text.find('@', at + 5);
    const std::string path = text.substr(at + 5, end - at - 5);
    EXPECT_EQ(stat((root + "/" + path).c_str(), &status), 0) << path;
    text.replace(at, end + 1 - at, std::to_string(status.st_ino));
  }
  // A step's body is the lines between the record before it and its own line.
  std::string counted;
  std::size_t body = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t bytes = line.find("\tbytes=");
    if (line.starts_with("K2\t") && bytes != std::string::npos) {
      line = line.substr(0, bytes) + "\tbytes=" + std::to_string(counted.size() - body);
    }
    counted += line + "\n";
    if (line.starts_with("K")) body = counted.size();
  }
  return counted;
}

// Journals that earlier Kalendos wrote undo as they did: one of the earlier format, one line a
// file with its whole path, and one of today's, with the window's Apply and its undo, a run over
// a tree, a run with a time of each file's own and a run with a file refused. What the undo
// records is of today's format.
TEST_F(JournalCliTest, JournalsOfEarlierKalendosStillUndo) {
  MakeFiles("old", 3, 1'400'000'000);
  std::filesystem::create_directories(DirectoryOf(journal_));
  const std::string earlier = JournalFor("earlier.journal", dir_.Path());
  std::ofstream(journal_) << earlier;
  for (const char* name : {"old/0", "old/1", "old/2"}) SetModified(dir_ / name, {kStampTime, 0});
  const Result group = Run(Cli({"undo", "-v"}));
  EXPECT_EQ(group.out, dir_ / "old/1" + "\n" + dir_ / "old/2" + "\n");
  EXPECT_EQ(group.code, 0);
  const Result single = Run(Cli({"undo"}));
  EXPECT_EQ(single.out + single.err, "");
  EXPECT_EQ(single.code, 0);
  EXPECT_EQ(Moved(), std::vector<std::string>{});
  const std::string after = ContentOf(journal_);
  ASSERT_TRUE(after.starts_with(earlier));
  EXPECT_EQ(after.substr(earlier.size()).find("K1\t"), std::string::npos);

  // The files, and the times they had, where the journal of today's format was written.
  std::filesystem::remove(journal_);
  const std::string root = dir_ / "today";
  const struct {
    const char* name;
    timespec before;  // the time it was made with
    timespec after;   // the time the journal leaves it with
  } kFiles[] = {
      {"photos/2023/summer holiday/IMG_0001.JPG", {1690000001, 123456789}, {1009843200, 0}},
      {"photos/2023/summer holiday/IMG_0002.JPG", {1690000003, 500000000}, {1009843200, 0}},
      {"photos/2024/IMG_0100.JPG", {1704067201, 7}, {1009843200, 0}},
      {"notes/a.txt", {1600000001, 250000000}, {1589710830, 0}},
      {"notes/b.txt", {1600000002, 0}, {1600003602, 0}},
  };
  for (const auto& file : kFiles) {
    std::filesystem::create_directories(DirectoryOf(root + "/" + file.name));
    std::ofstream(root + "/" + file.name) << file.name;
    SetModified(root + "/" + file.name, file.after);
  }
  std::ofstream(journal_) << JournalFor("current.journal", root);
  const auto at = [&](const char* name) { return ModifiedOf(root + "/" + name); };
  // The run with b.txt refused, then (the window's Apply being undone) the run that moved each
  // time an hour on, then the run over the tree.
  EXPECT_EQ(Run(Cli({"undo"})).code, 0);
  EXPECT_TRUE(at("notes/a.txt") == (timespec{1600003600, 0}));
  EXPECT_TRUE(at("notes/b.txt") == (timespec{1600003602, 0}));
  EXPECT_EQ(Run(Cli({"undo"})).code, 0);
  EXPECT_TRUE(at("notes/a.txt") == kFiles[3].before);
  EXPECT_TRUE(at("notes/b.txt") == kFiles[4].before);
  const Result tree = Run(Cli({"undo", "-v"}));
  EXPECT_EQ(tree.out, root + "/" + kFiles[0].name + "\n" + root + "/" + kFiles[1].name + "\n" +
                          root + "/" + kFiles[2].name + "\n");
  EXPECT_EQ(tree.code, 0);
  for (const auto& file : kFiles) EXPECT_TRUE(at(file.name) == file.before) << file.name;
  EXPECT_EQ(Run(Cli({"undo"})).err, "kalendo-cli: undo: nothing to undo\n");
}

// A volume that keeps whole seconds only and nothing past 2038 (ext3 with small inodes): a time
// kept on its grid is told with -v and undone from the time it kept; a time it cannot hold is
// refused for each file before anything is set, so that undo finds nothing changed.
TEST_F(JournalCliTest, UndoFindsTheTimeAVolumeKeptInsteadOfTheOneAsked) {
  if (!RunningAsRoot()) GTEST_SKIP() << "only root can mount an image";
  if (const auto& refusal = test_support::MountNamespaceRefusal()) GTEST_SKIP() << *refusal;
  const std::string reference = dir_ / "reference";
  std::ofstream(reference) << "reference";
  SetModified(reference, {Utc(2030, 1, 1, 0, 0, 1), 500000000});
  const struct {
    const char* name;
    std::string source;
    time_t kept;       // 0 for the times before
    int set, undo;     // their exit statuses: an undo of nothing changed finds nothing to undo
    const char* told;  // what each file's line on standard error says
  } kCases[] = {
      {"a time past 2038", "--text=2050-06-01T12:00:00Z", 0, 1, 1, ": its volume holds times from"},
      {"half a second", "--reference=" + reference, Utc(2030, 1, 1, 0, 0, 1), 0, 0,
       "the volume keeps whole seconds"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    struct Outcome {
      bool mounted;
      int set, undo;  // exit statuses
      int told;       // lines that say what the volume did
      bool kept, undone;
    };
    const Outcome outcome = InChildProcess(ChildSetup::kOwnMounts, [&] {
      Outcome result{};
      ScratchDir scratch;
      const std::string volume = test_support::MountCoarseVolume(scratch.Path());
      result.mounted = !volume.empty();
      if (!result.mounted) return result;
      const std::vector<std::string> files = {volume + "/a.jpg", volume + "/b.jpg"};
      const std::vector<timespec> before = {{kStampTime + 6, 0}, {kStampTime + 8, 0}};
      const auto at = [&](const std::vector<timespec>& times) {
        return ModifiedOf(files[0]) == times[0] && ModifiedOf(files[1]) == times[1];
      };
      for (std::size_t i = 0; i < files.size(); ++i) {
        std::ofstream(files[i]) << "photo";
        SetModified(files[i], before[i]);
      }
      const Result set = Run(Cli({"set", "-v", c.source, files[0], files[1]}));
      result.set = set.code;
      for (std::size_t from = 0; (from = set.err.find(c.told, from)) != std::string::npos; ++from) {
        ++result.told;
      }
      result.kept = c.kept == 0 ? at(before) : at({{c.kept, 0}, {c.kept, 0}});
      result.undo = Run(Cli({"undo"})).code;
      result.undone = at(before);
      umount2(volume.c_str(), 0);
      return result;
    });
    ASSERT_TRUE(outcome.mounted) << "mkfs.ext3 or a loop device is missing; scripts/setup.sh "
                                    "installs e2fsprogs";
    EXPECT_EQ(outcome.set, c.set);
    EXPECT_EQ(outcome.told, 2);
    EXPECT_TRUE(outcome.kept);
    EXPECT_EQ(outcome.undo, c.undo);
    EXPECT_TRUE(outcome.undone);
  }
}

// A run too large to plan in memory plans in a file beside the journal; where that volume has no
// room for it, the run says so and names the way out before any file changes.
TEST_F(JournalCliTest, ARunWhosePlanFindsNoRoomChangesNothing) {
  if (!RunningAsRoot()) GTEST_SKIP() << "only root can mount";
  if (const auto& refusal = test_support::MountNamespaceRefusal()) GTEST_SKIP() << *refusal;
  // Enough files that their plan passes the megabyte a run holds in memory.
  std::vector<std::string> set = Cli({"set", "-r", kStamp, "many"});
  MakeFiles("many", 30'000, 1'500'000'000);
  struct Outcome {
    bool mounted;
    int code;
    char err[200];
  };
  const Outcome outcome = InChildProcess(ChildSetup::kOwnMounts, [&] {
    Outcome result{};
    const std::string state(DirectoryOf(journal_));
    std::filesystem::create_directories(state);
    result.mounted = mount("tmpfs", state.c_str(), "tmpfs", 0, "size=256k") == 0;
    if (!result.mounted) return result;
    const Result run = Run(set);
    result.code = run.code;
    run.err.copy(result.err, sizeof result.err - 1);
    umount2(state.c_str(), MNT_DETACH);
    return result;
  });
  ASSERT_TRUE(outcome.mounted);
  EXPECT_STREQ(outcome.err,
               "kalendo-cli: set: Cannot record the stamp for undo: No space left on device; "
               "--no-journal changes the files without a record\n");
  EXPECT_EQ(outcome.code, 1);
  EXPECT_EQ(Moved(), std::vector<std::string>{});
}

// A directory of `name`s under the one open as `fd`, `depth` levels deep, each with a file.
void MakeDeepTree(int fd, int depth) {
  int at = dup(fd);
  for (int level = 0; level < depth; ++level) {
    const int file = openat(at, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    close(file);
    const timespec times[2] = {{0, UTIME_OMIT}, {1'500'000'000 + level, 7}};
    ASSERT_EQ(utimensat(at, "f", times, 0), 0);
    ASSERT_EQ(mkdirat(at, "d", 0755), 0);
    const int next = openat(at, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(next, 0);
    close(at);
    at = next;
  }
  close(at);
}

// The times of the files of a tree of MakeDeepTree that differ from those it made them with.
int MovedInDeepTree(int fd, int depth, time_t* all_at = nullptr) {
  int moved = 0;
  int at = dup(fd);
  for (int level = 0; level < depth; ++level) {
    const timespec time = ModifiedAt(at, "f");
    if (all_at != nullptr) {
      moved += time.tv_sec != *all_at;
    } else {
      moved += !(time == timespec{1'500'000'000 + level, 7});
    }
    const int next = openat(at, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(at);
    at = next;
  }
  close(at);
  return moved;
}

// The system calls in the table of strace -c at `table`, by name, of a run that gave `result`.
std::map<std::string, long> SystemCallsOf(const std::string& table, const Result& result) {
  EXPECT_EQ(result.code, 0) << result.err;
  std::map<std::string, long> calls;
  std::istringstream lines(ContentOf(table));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string word; fields >> word;) words.push_back(word);
    if (words.size() >= 5 && std::isdigit(words[0][0])) calls[words.back()] = std::stol(words[3]);
  }
  return calls;
}

#ifdef KALENDO_SANITIZED
constexpr long kSanitizerReadlinks = 1;
#else
constexpr long kSanitizerReadlinks = 0;
#endif

// A tree 3,000 levels deep, its files far past PATH_MAX, is set and undone through its
// directories; the system calls grow with the depth alone, and none reads a link.
TEST_F(JournalCliTest, ATreeThreeThousandLevelsDeepIsSetAndUndoneInLinearTime) {
  std::map<int, long> totals;
  for (const int depth : {1000, 2000, 3000}) {
    SCOPED_TRACE(depth);
    const std::string top = "t" + std::to_string(depth);
    ASSERT_EQ(mkdir((dir_ / top).c_str(), 0755), 0);
    const int fd = open((dir_ / top).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    MakeDeepTree(fd, depth);
    const std::string table = dir_ / ("calls-" + top);
    const std::map<std::string, long> calls = SystemCallsOf(
        table, Run(Traced("all", {"-f", "-c", "-o", table}, Cli({"set", "-r", kStamp, top}))));
    // None of the program's own; a sanitizer's runtime reads /proc/self/exe once.
    EXPECT_LE(calls.contains("readlink") ? calls.at("readlink") : 0, kSanitizerReadlinks);
    EXPECT_EQ(calls.contains("utimensat") ? calls.at("utimensat") : 0, depth);
    totals[depth] = calls.at("total");
    time_t stamp = kStampTime;
    EXPECT_EQ(MovedInDeepTree(fd, depth, &stamp), 0);
    if (depth == 3000) {
      const Result undo = Run(Cli({"undo"}));
      EXPECT_EQ(undo.out + undo.err, "");
      EXPECT_EQ(undo.code, 0);
      EXPECT_EQ(MovedInDeepTree(fd, depth), 0);
    }
    close(fd);
  }
  // The calls of each thousand levels more are the same, within a few.
  const long first = totals[2000] - totals[1000];
  const long second = totals[3000] - totals[2000];
  EXPECT_LT(std::abs(second - first), first / 20) << first << " then " << second;
}

// Where the process may hold fewer descriptors than the tree has levels (here 150 under a tree
// of 400), the levels past that are opened again from the deepest one held, and the run and
// its undo still reach every file.
TEST_F(JournalCliTest, ATreeDeeperThanTheDescriptorLimitIsSetAndUndone) {
  constexpr int kDepth = 400;
  ASSERT_EQ(mkdir((dir_ / "deep").c_str(), 0755), 0);
  const int fd = open((dir_ / "deep").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  MakeDeepTree(fd, kDepth);
  const auto limited = [&](const std::string& args) {
    return std::vector<std::string>{
        "sh", "-c", std::string("ulimit -n 150 && exec ") + KALENDO_CLI_BINARY + " " + args};
  };
  const Result set = Run(limited(std::string("set -r ") + kStamp + " deep"));
  EXPECT_EQ(set.out + set.err, "");
  EXPECT_EQ(set.code, 0);
  time_t stamp = kStampTime;
  EXPECT_EQ(MovedInDeepTree(fd, kDepth, &stamp), 0);
  const Result undo = Run(limited("undo"));
  EXPECT_EQ(undo.out + undo.err, "");
  EXPECT_EQ(undo.code, 0);
  EXPECT_EQ(MovedInDeepTree(fd, kDepth), 0);
  close(fd);
}

// get reads every file of a tree whose paths pass the system's limit, as set and undo reach them,
// through their directories: before a run, after it and after its undo, also where the process
// may hold fewer descriptors than the tree has levels; and the deepest file by its own path.
TEST_F(JournalCliTest, GetReadsEveryFileOfATreePastThePathLimit) {
  const struct {
    int depth;
    int descriptors;  // the limit on open files, 0 for the machine's
  } kCases[] = {{3000, 0}, {400, 150}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.depth);
    const std::string top = "g" + std::to_string(c.depth);
    ASSERT_EQ(mkdir((dir_ / top).c_str(), 0755), 0);
    const int fd = open((dir_ / top).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    MakeDeepTree(fd, c.depth);
    close(fd);
    const auto get = [&](const std::vector<std::string>& args) {
      std::vector<std::string> command = {
          "sh", "-c", "ulimit -n " + std::to_string(c.descriptors) + " && exec \"$0\" get \"$@\"",
          KALENDO_CLI_BINARY};
      if (c.descriptors == 0) command = Cli({"get"});
      command.insert(command.end(), args.begin(), args.end());
      const Result result = Run(command);
      // A message for each file refused, each as long as its path: the count, the first's start
      // and the last's end.
      const std::string& err = result.err;
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 0)
          << err.substr(0, 100) << " ... "
          << err.substr(err.size() - std::min<std::size_t>(err.size(), 60));
      EXPECT_EQ(result.code, 0);
      return result.out;
    };
    const auto lines = [](const std::string& text) {
      std::vector<std::string> all;
      std::istringstream stream(text);
      for (std::string line; std::getline(stream, line);) all.push_back(line);
      return all;
    };
    const std::vector<std::string> before = lines(get({"-r", top}));
    ASSERT_EQ(before.size(), static_cast<std::size_t>(c.depth));
    ASSERT_EQ(Run(Cli({"set", "-r", kStamp, top})).code, 0);
    const std::vector<std::string> set = lines(get({"-r", top}));
    ASSERT_EQ(set.size(), static_cast<std::size_t>(c.depth));
    for (const std::string& line : set) {
      ASSERT_TRUE(line.starts_with(std::string(kStamp) + "\t1/1/2002\t" + top + "/")) << line;
    }
    // The walk gives the deepest file first: its path is the top and a "d/" for each level.
    std::string deepest = top + "/";
    for (int level = 1; level < c.depth; ++level) deepest += "d/";
    deepest += "f";
    EXPECT_EQ(set.front(), std::string(kStamp) + "\t1/1/2002\t" + deepest);
    if (deepest.size() >= PATH_MAX) {
      EXPECT_EQ(get({deepest}), set.front() + "\n");
      // Its capture time too: it is no photo, so it has none.
      EXPECT_EQ(get({"--photo", deepest}),
                std::string(kStamp) + "\t1/1/2002\t-\t" + deepest + "\n");
    }
    ASSERT_EQ(Run(Cli({"undo"})).code, 0);
    EXPECT_EQ(lines(get({"-r", top})), before);
  }
}

// 10,005 steps of one file each, written through the store in one process, then one undo of
// 10,000 of them: the cap keeps 10,000 steps, and all of them undo.
TEST_F(JournalCliTest, UndoOfTenThousandStepsReachesEveryOneOfThem) {
  // On tmpfs, where an fsync a record costs nothing, when there is one.
  const TmpfsDir tmpfs(1000);
  if (!tmpfs.Path().empty()) UseState(tmpfs.Path());
  const std::string file = dir_ / "one";
  std::ofstream(file) << "one";
  struct stat status {};
  ASSERT_EQ(stat(file.c_str(), &status), 0);
  Journal journal(journal_);
  constexpr int kSteps = 10'005;
  const auto time_of = [](int k) { return timespec{1'600'000'000 + k, 0}; };
  for (int k = 0; k < kSteps; ++k) {
    const Step change =
        history_test::OneChange(NewStepId(), StepKind::kApply, "", file, status.st_dev,
                                status.st_ino, time_of(k), time_of(k + 1), time_of(k));
    history_test::Record(journal, change);
    history_test::Applied(journal, change.id);
  }
  SetModified(file, time_of(kSteps));
  const Result undo = Run(Cli({"undo", "10000"}));
  EXPECT_EQ(undo.out + undo.err, "");
  EXPECT_EQ(undo.code, 0);
  EXPECT_TRUE(ModifiedOf(file) == time_of(kSteps - 10'000));
}

// A run over a million files on tmpfs is recorded (at most 60 bytes a file) and undone; under
// the sanitizers, a hundred thousand.
TEST_F(JournalCliTest, ARunOverAMillionFilesIsRecordedAndUndone) {
#ifdef KALENDO_SANITIZED
  constexpr int kFiles = 100'000;
#else
  constexpr int kFiles = 1'000'000;
#endif
  constexpr int kPerDirectory = 1000;
  const TmpfsDir tmpfs(kFiles + 10'000);
  if (tmpfs.Path().empty())
    GTEST_SKIP() << "no tmpfs at /dev/shm with " << kFiles << " inodes free";
  UseState(tmpfs.Path() + "/state");
  const std::string top = tmpfs.Path() + "/photos";
  ASSERT_EQ(mkdir(top.c_str(), 0755), 0);
  const auto time_of = [](int i) { return timespec{1'000'000'000 + i, i}; };
  char name[32];
  for (int d = 0; d < kFiles / kPerDirectory; ++d) {
    std::snprintf(name, sizeof name, "%03d", d);
    const std::string dir = top + "/" + name;
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int f = 0; f < kPerDirectory; ++f) {
      const int i = d * kPerDirectory + f;
      std::snprintf(name, sizeof name, "IMG_%07d.JPG", i);
      const int file = openat(fd, name, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      ASSERT_GE(file, 0);
      const timespec times[2] = {{0, UTIME_OMIT}, time_of(i)};
      ASSERT_EQ(futimens(file, times), 0);
      close(file);
    }
    close(fd);
  }
  const auto all_at = [&](const std::function<timespec(int)>& expected) {
    int wrong = 0;
    for (int d = 0; d < kFiles / kPerDirectory; ++d) {
      std::snprintf(name, sizeof name, "%03d", d);
      const int fd = open((top + "/" + name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      for (int f = 0; f < kPerDirectory; ++f) {
        const int i = d * kPerDirectory + f;
        std::snprintf(name, sizeof name, "IMG_%07d.JPG", i);
        wrong += !(ModifiedAt(fd, name) == expected(i));
      }
      close(fd);
    }
    return wrong;
  };

  const Result set = Run(Cli({"set", "-r", kStamp, top}));
  EXPECT_EQ(set.out + set.err, "");
  EXPECT_EQ(set.code, 0);
  EXPECT_EQ(all_at([](int) { return timespec{kStampTime, 0}; }), 0);
  const double bytes_per_file = static_cast<double>(std::filesystem::file_size(journal_)) / kFiles;
  EXPECT_LE(bytes_per_file, 60.0);
  const Result undo = Run(Cli({"undo"}));
  EXPECT_EQ(undo.out + undo.err, "");
  EXPECT_EQ(undo.code, 0);
  EXPECT_EQ(all_at(time_of), 0);
  RecordProperty("bytes_per_file", std::to_string(bytes_per_file));
}

}  // namespace
}  // namespace kalendo
