// SPDX-License-Identifier: GPL-3.0-or-later
// The memory of whole kalendo-cli runs as their trees grow: set -r, its undo and get -r over a
// tree of 20,000 files and one of 200,000, in directories of 1,000 on tmpfs, each run a process
// of its own under TZ=UTC0, LC_ALL=C and a journal of the test's own. A run holds the entries of
// the directories it is in and nothing of the files it is done with, so ten times the files must
// cost it next to nothing more: the figure compared is each child's peak resident set
// (ru_maxrss) at the two sizes, in one run of the test, never an absolute one.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "tests/core/file_fixture.h"
#include "tests/test_support.h"

namespace kalendo {
namespace {

constexpr const char* kStamp = "740360192";  // 2002-01-01 00:00:00
const time_t kStampTime = test_support::Utc(2002, 1, 1, 0, 0, 0);

constexpr int kPerDirectory = 1000;
// What ten times the files may add to a run's peak: room for the 2 MB set -r adds today as its
// buffers fill, and far less than the 14 to 68 MB by which runs that held every file grew.
constexpr long kGrowthKib = 8 * 1024;

// The time file `i` is made with: a second and a nanosecond of its own, odd seconds as well.
timespec MadeTime(int i) { return {1'000'000'001 + i, 999'999'999 - i}; }

timespec StampTime(int) { return {kStampTime, 0}; }

// "017/IMG_0017123.JPG" for file 17123.
std::string NameOf(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "%03d/IMG_%07d.JPG", i / kPerDirectory, i);
  return name;
}

// Makes `files` files below `top`, each with its MadeTime.
void MakeTree(const std::string& top, int files) {
  ASSERT_EQ(mkdir(top.c_str(), 0755), 0) << top;
  for (int first = 0; first < files; first += kPerDirectory) {
    const std::string directory = top + "/" + NameOf(first).substr(0, 3);
    ASSERT_EQ(mkdir(directory.c_str(), 0755), 0) << directory;
    const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << directory;
    for (int i = first; i < first + kPerDirectory && i < files; ++i) {
      const int file =
          openat(fd, NameOf(i).substr(4).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      ASSERT_GE(file, 0) << NameOf(i);
      const timespec times[2] = {{0, UTIME_OMIT}, MadeTime(i)};
      ASSERT_EQ(futimens(file, times), 0) << NameOf(i);
      close(file);
    }
    close(fd);
  }
}

// The files below `top` whose time is not `expected(i)`.
int FilesNotAt(const std::string& top, int files, timespec (*expected)(int)) {
  int wrong = 0;
  for (int i = 0; i < files; ++i) {
    struct stat status {};
    const timespec want = expected(i);
    wrong += stat((top + "/" + NameOf(i)).c_str(), &status) != 0 ||
             status.st_mtim.tv_sec != want.tv_sec || status.st_mtim.tv_nsec != want.tv_nsec;
  }
  return wrong;
}

struct Outcome {
  int code = -1;
  std::string err;
  long peak_kib = 0;  // the child's ru_maxrss
};

// Runs kalendo-cli with `args` in `directory`, its journal under `directory`/state, hands each
// line of its standard output to `on_line` as it comes, and gives its exit, standard error and
// peak. The output is never held whole, and the child is forked rather than spawned on this
// process's memory: Linux counts in a child's ru_maxrss the peak of the memory it leaves at
// exec, which is a copy of this process's as it is now (small) after a fork, but this process's
// own, with its peak, after posix_spawn.
Outcome RunCli(const std::vector<std::string>& args, const std::string& directory,
               const std::function<void(std::string_view)>& on_line) {
  std::vector<std::string> words = {KALENDO_CLI_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::string settings[] = {"TZ=UTC0", "LC_ALL=C", "XDG_STATE_HOME=" + directory + "/state",
                            "HOME=/nonexistent"};
  std::vector<char*> env;
  for (std::string& setting : settings) env.push_back(setting.data());
  env.push_back(nullptr);
  // Standard error goes to a file, so that a child with much to say never blocks on it.
  const std::string err_file = directory + "/stderr";
  int out[2];
  if (pipe(out) != 0) ADD_FAILURE() << "pipe";
  const pid_t pid = fork();
  if (pid == 0) {
    const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (err < 0 || dup2(out[1], 1) < 0 || dup2(err, 2) < 0 || chdir(directory.c_str()) != 0) {
      _exit(126);
    }
    execve(argv[0], argv.data(), env.data());
    _exit(127);
  }
  close(out[1]);
  std::string line;
  char buffer[65536];
  for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;) {
    for (const char c : std::string_view(buffer, static_cast<std::size_t>(got))) {
      if (c != '\n') {
        line += c;
        continue;
      }
      on_line(line);
      line.clear();
    }
  }
  close(out[0]);
  Outcome outcome;
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) ADD_FAILURE() << "wait4";
  outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.peak_kib = usage.ru_maxrss;
  std::ifstream err(err_file);
  outcome.err.assign(std::istreambuf_iterator<char>(err), {});
  EXPECT_EQ(line, "") << "a last line without its newline";
  return outcome;
}

// set -r, its undo and get -r each reach every file of a tree of 200,000 and peak at less than
// 8 MB above where they peak over 20,000: a run that kept each file's name, record or outcome
// until its end would grow by tens of MB.
TEST(BoundedMemory, RunsOverTenTimesTheFilesPeakAtNearlyTheSameMemory) {
#ifdef KALENDO_SANITIZED
  GTEST_SKIP() << "the sanitizers' shadow memory swamps the peak of a run";
#endif
  const struct {
    const char* name;
    std::vector<std::string> args;
    bool lists_files;          // one line a file on standard output, else nothing
    timespec (*after)(int i);  // the time of file i once the command ran
  } kCommands[] = {
      {"set -r", {"set", "-r", kStamp, "photos"}, false, StampTime},
      {"undo", {"undo"}, false, MadeTime},
      {"get -r", {"get", "-r", "photos"}, true, MadeTime},
  };
  constexpr int kSizes[] = {20'000, 200'000};
  long peaks[std::size(kSizes)][std::size(kCommands)] = {};
  for (std::size_t s = 0; s < std::size(kSizes); ++s) {
    const int files = kSizes[s];
    SCOPED_TRACE(std::to_string(files) + " files");
    const TmpfsDir tmpfs(files + files / kPerDirectory + 1000);
    if (tmpfs.Path().empty()) {
      GTEST_SKIP() << "no tmpfs at /dev/shm with " << files << " inodes free";
    }
    const std::string top = tmpfs.Path() + "/photos";
    MakeTree(top, files);
    if (HasFatalFailure()) return;
    for (std::size_t c = 0; c < std::size(kCommands); ++c) {
      const auto& command = kCommands[c];
      SCOPED_TRACE(command.name);
      int lines = 0;
      int misnamed = 0;
      const Outcome outcome = RunCli(command.args, tmpfs.Path(), [&](std::string_view line) {
        misnamed += !line.ends_with("\tphotos/" + NameOf(lines));
        ++lines;
      });
      EXPECT_EQ(outcome.code, 0);
      EXPECT_EQ(outcome.err, "");
      EXPECT_EQ(lines, command.lists_files ? files : 0);
      EXPECT_EQ(misnamed, 0);
      EXPECT_EQ(FilesNotAt(top, files, command.after), 0);
      peaks[s][c] = outcome.peak_kib;
    }
  }
  for (std::size_t c = 0; c < std::size(kCommands); ++c) {
    const long small = peaks[0][c];
    const long large = peaks[1][c];
    EXPECT_LT(large - small, kGrowthKib)
        << kCommands[c].name << " peaked at " << small << " KiB over 20,000 files, " << large
        << " KiB over 200,000";
    RecordProperty(kCommands[c].args[0] + "_peak_kib",
                   std::to_string(small) + " " + std::to_string(large));
  }
}

}  // namespace
}  // namespace kalendo
