// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the real kalendo-cli with --progress: on a pseudo-terminal as standard error, where the
// line is drawn, and on a pipe and /dev/full, where the run must be as it is without the option.
// What a terminal shows is read back through a small model of one (a carriage return goes to the
// start of the line, a character overwrites the one below it), so that a message written into the
// middle of the line, or a line left without its end, shows as it would to the user.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/cli_process.h"
#include "tests/core/file_fixture.h"

namespace kalendo {
namespace {

using process_test::OpenTerminal;
using process_test::Result;
using process_test::RunBinary;
using process_test::RunOptions;

constexpr time_t kOld = 1'000'000'000;  // 2001-09-09 01:46:40 UTC
constexpr time_t kNew = 1'200'000'000;  // 2008-01-10 21:20:00 UTC

// The lines that `bytes` leave on a terminal, each without the blanks that end it.
std::vector<std::string> Screen(const std::string& bytes) {
  std::vector<std::string> lines(1);
  std::size_t column = 0;
  for (const char c : bytes) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      lines.emplace_back();
      column = 0;
    } else {
      std::string& line = lines.back();
      if (column == line.size())
        line += c;
      else
        line[column] = c;
      ++column;
    }
  }
  for (std::string& line : lines) line.erase(line.find_last_not_of(' ') + 1);
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

// How many times `bytes` draw a progress line: a carriage return, the program's name and a count.
std::ptrdiff_t Drawings(const std::string& bytes) {
  static const std::regex kDrawing("\rkalendo-cli: (looked at |set |would set )?[0-9]");
  return std::distance(std::sregex_iterator(bytes.begin(), bytes.end(), kDrawing),
                       std::sregex_iterator());
}

class ProgressTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir((dir_ / "tree").c_str(), 0755), 0);
    for (const char* name : {"tree/a", "tree/b", "tree/c"}) Make(name);
  }

  void Make(const std::string& name) {
    std::ofstream(dir_ / name) << name;
    SetModified(name, kOld);
  }

  void SetModified(const std::string& name, time_t seconds) {
    const timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir_ / name).c_str(), times, 0), 0) << name;
  }

  time_t Modified(const std::string& name) const {
    struct stat status {};
    EXPECT_EQ(stat((dir_ / name).c_str(), &status), 0) << name;
    return status.st_mtim.tv_sec;
  }

  Result Cli(const std::vector<std::string>& args, RunOptions options = {}) {
    return RunBinary(KALENDO_CLI_BINARY, args, dir_.Path(), dir_ / "state", options);
  }

  // The run of `args` with a pseudo-terminal as its standard error.
  Result OnTerminal(const std::vector<std::string>& args, RunOptions options = {}) {
    options.stderr_terminal = OpenTerminal();
    return Cli(args, options);
  }

  ScratchDir dir_;
};

// Each phase of a run ends its line with its last count, so that it stays on the screen, and a
// message stands on a line of its own, never after a count; a usage error is one before anything
// is drawn.
TEST_F(ProgressTest, OnATerminalEachPhaseEndsWithItsCountAndMessagesStandAlone) {
  const std::string set_new = "--text=@" + std::to_string(kNew);
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> screen;  // each line a pattern
    int code;
  } kCases[] = {
      {{"get", "--progress", "tree/a"}, {R"(kalendo-cli: 1 file, \d+ files/s)"}, 0},
      {{"get", "-r", "--progress", "tree"}, {R"(kalendo-cli: 3 files, \d+ files/s)"}, 0},
      {{"get", "--progress", "tree/a", "missing", "tree/b"},
       {"kalendo-cli: cannot read the stamp of missing: No such file or directory",
        R"(kalendo-cli: 3 files, \d+ files/s)"},
       1},
      // Looked at, then made as planned.
      {{"set", "-r", "--progress", set_new, "tree"},
       {R"(kalendo-cli: looked at 3 files, \d+ files/s)",
        R"(kalendo-cli: set 3 of 3 files, \d+ files/s)"},
       0},
      {{"undo", "--progress"}, {R"(kalendo-cli: 3 files, \d+ files/s)"}, 0},
      {{"set", "-r", "-n", "--progress", set_new, "tree"},
       {R"(kalendo-cli: looked at 3 files, \d+ files/s)",
        R"(kalendo-cli: would set 3 of 3 files, \d+ files/s)",
        R"(kalendo-cli: the record for undo would take \d+ bytes)"},
       0},
      // Without a record each file is made as it is looked at: one phase.
      {{"set", "-r", "--no-journal", "--progress", set_new, "tree"},
       {R"(kalendo-cli: looked at 3 files, \d+ files/s)"},
       0},
      // Files that already have the time are planned for nothing: no second phase.
      {{"set", "-r", "--progress", set_new, "tree"},
       {R"(kalendo-cli: looked at 3 files, \d+ files/s)"},
       0},
      {{"convert", "--progress", "5"},
       {"kalendo-cli: --progress: not an option of convert",
        "Try 'kalendo-cli --help' for more information."},
       2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Result result = OnTerminal(c.args);
    const std::vector<std::string> screen = Screen(result.err);
    ASSERT_EQ(screen.size(), c.screen.size()) << testing::PrintToString(result.err);
    for (std::size_t i = 0; i < screen.size(); ++i) {
      EXPECT_TRUE(std::regex_match(screen[i], std::regex(c.screen[i]))) << screen[i];
    }
    EXPECT_TRUE(result.err.ends_with('\n')) << "a line left without its end";
    EXPECT_EQ(result.code, c.code);
  }
  EXPECT_EQ(Modified("tree/a"), kNew);
}

// Names that come slowly, one every 40 ms from a FIFO, get the line redrawn as the run goes, at
// most ten times a second, and each message (a name that is missing) and, where standard output
// is the same terminal, each line of output takes the line away first and stands whole on a line
// of its own on the screen.
TEST_F(ProgressTest, ASlowRunRedrawsItsLineAndKeepsEveryOtherLineWhole) {
  const std::string list = dir_ / "names";
  ASSERT_EQ(mkfifo(list.c_str(), 0600), 0);
  const Result plain = Cli({"get", "tree/a"});
  ASSERT_EQ(plain.code, 0);
  const std::string line = plain.out.substr(0, plain.out.size() - 1);
  constexpr int kNames = 30;
  for (const bool stdout_to_terminal : {false, true}) {
    SCOPED_TRACE(stdout_to_terminal ? "output on the terminal" : "output to a pipe");
    std::vector<std::string> expected;
    for (int i = 0; i < kNames; ++i) {
      if (i % 10 == 4) {
        expected.push_back("kalendo-cli: cannot read the stamp of missing-" + std::to_string(i) +
                           ": No such file or directory");
      } else if (stdout_to_terminal) {
        expected.push_back(line);
      }
    }
    std::thread feeder([&] {
      std::ofstream names(list, std::ios::binary);
      for (int i = 0; i < kNames; ++i) {
        names << (i % 10 == 4 ? "missing-" + std::to_string(i) : "tree/a") << '\0' << std::flush;
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
      }
    });
    const auto started = std::chrono::steady_clock::now();
    const Result result = OnTerminal({"get", "--progress", "--files0-from", list},
                                     {.stdout_to_terminal = stdout_to_terminal});
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    feeder.join();
    EXPECT_EQ(result.code, 1);
    std::vector<std::string> screen = Screen(result.err);
    ASSERT_FALSE(screen.empty());
    EXPECT_TRUE(
        std::regex_match(screen.back(), std::regex(R"(kalendo-cli: 30 files, \d+ files/s)")))
        << screen.back();
    screen.pop_back();
    EXPECT_EQ(screen, expected);
    // 1.2 seconds at least, with a look at the clock every file or two: a drawing every 0.2 s.
    EXPECT_GE(Drawings(result.err), 4) << testing::PrintToString(result.err);
    EXPECT_LE(Drawings(result.err), took.count() * 10 + 1);
    std::string out;  // a line for each name found, where standard output is a pipe
    for (int i = 0; i < kNames - 3 && !stdout_to_terminal; ++i) out += plain.out;
    EXPECT_EQ(result.out, out);
  }
}

// Over 200,000 files the line is redrawn at most ten times a second of the run's own duration,
// besides each phase's last count; the count per file stays an increment.
TEST_F(ProgressTest, ALargeRunRedrawsAtMostTenTimesASecond) {
  constexpr int kFiles = 200'000;
  TmpfsDir tmpfs(kFiles + 100);
  const std::string top = tmpfs.Path().empty() ? dir_ / "many" : tmpfs.Path() + "/many";
  ASSERT_EQ(mkdir(top.c_str(), 0755), 0);
  for (int i = 0; i < kFiles; ++i) {
    const int fd = open((top + "/f" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  const auto started = std::chrono::steady_clock::now();
  const Result result =
      OnTerminal({"set", "-r", "--progress", "--text=@" + std::to_string(kOld), top});
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(result.code, 0);
  EXPECT_LE(std::count(result.err.begin(), result.err.end(), '\r'), took.count() * 10 + 2)
      << "in " << took.count() << " s";
  const std::vector<std::string> screen = Screen(result.err);
  ASSERT_EQ(screen.size(), 2u) << testing::PrintToString(result.err);
  EXPECT_TRUE(screen[0].starts_with("kalendo-cli: looked at 200000 files, ")) << screen[0];
  EXPECT_TRUE(screen[1].starts_with("kalendo-cli: set 200000 of 200000 files, ")) << screen[1];
}

// Where standard error is no terminal (a pipe, /dev/full) the run with --progress is the run
// without it: the same output, messages and exit status, and the same times left on its files.
// Each is run on a twin of the tree with a journal of its own.
TEST_F(ProgressTest, OffATerminalARunIsAsWithoutIt) {
  const struct {
    const char* what;
    bool stderr_to_full;
  } kStreams[] = {{"a pipe", false}, {"/dev/full", true}};
  for (const auto& stream : kStreams) {
    SCOPED_TRACE(stream.what);
    const std::string twins[] = {
        std::string("with-") + (stream.stderr_to_full ? "full" : "pipe"),
        std::string("without-") + (stream.stderr_to_full ? "full" : "pipe")};
    for (const std::string& twin : twins) {
      ASSERT_EQ(mkdir((dir_ / twin).c_str(), 0755), 0);
      ASSERT_EQ(mkdir((dir_ / (twin + "/tree")).c_str(), 0755), 0);
      for (const char* name : {"/tree/a", "/tree/b", "/tree/c"}) Make(twin + name);
    }
    const std::vector<std::vector<std::string>> kCommands = {
        {"set", "-r", "--text=@" + std::to_string(kNew), "tree"},
        {"get", "-r", "tree", "missing"},
        {"set", "-v", "--text=@" + std::to_string(kNew + 3), "tree/a", "missing"},
        {"undo", "-v"},
    };
    for (const auto& args : kCommands) {
      SCOPED_TRACE(testing::PrintToString(args));
      std::vector<std::string> with = args;
      with.insert(with.begin() + 1, "--progress");
      const RunOptions options{.stderr_to_full = stream.stderr_to_full};
      const Result progressed = RunBinary(KALENDO_CLI_BINARY, with, dir_ / twins[0],
                                          dir_ / (twins[0] + "/state"), options);
      const Result plain = RunBinary(KALENDO_CLI_BINARY, args, dir_ / twins[1],
                                     dir_ / (twins[1] + "/state"), options);
      // Undo names each file by its whole path, the twin's name in it.
      const auto as_twin = [&](std::string text) {
        for (std::size_t at; (at = text.find(twins[1])) != std::string::npos;) {
          text.replace(at, twins[1].size(), twins[0]);
        }
        return text;
      };
      EXPECT_EQ(progressed.out, as_twin(plain.out));
      EXPECT_EQ(progressed.err, as_twin(plain.err));
      EXPECT_EQ(progressed.code, plain.code);
      for (const char* name : {"/tree/a", "/tree/b", "/tree/c"}) {
        EXPECT_EQ(Modified(twins[0] + name), Modified(twins[1] + name)) << name;
      }
    }
    EXPECT_EQ(Modified(twins[0] + "/tree/a"), kNew);
  }
}

// A terminal that refuses every write (EIO, under strace, for that terminal alone) neither stops
// the run nor loses a file: every file is set and recorded, and the exit status says that
// standard error could not be written, as for any message.
TEST_F(ProgressTest, ATerminalThatCannotBeWrittenStopsNothing) {
  const int terminal = OpenTerminal();
  ASSERT_GE(terminal, 0);
  const std::string name = ptsname(terminal);
  const Result set = RunBinary("/usr/bin/strace",
                               {"-f", "-qq", "-o", "/dev/null", "-P", name, "-e", "trace=write",
                                "-e", "inject=write:error=EIO", KALENDO_CLI_BINARY, "set", "-r",
                                "--progress", "--text=@" + std::to_string(kNew), "tree"},
                               dir_.Path(), dir_ / "state", {.stderr_terminal = terminal});
  EXPECT_EQ(set.err, "");
  EXPECT_EQ(set.code, 1);
  for (const char* file : {"tree/a", "tree/b", "tree/c"}) EXPECT_EQ(Modified(file), kNew) << file;
  EXPECT_EQ(Cli({"undo"}).code, 0);
  EXPECT_EQ(Modified("tree/a"), kOld);
}

}  // namespace
}  // namespace kalendo
