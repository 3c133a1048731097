// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the real kalendo-cli binary: each row an argument list with the standard output, standard
// error and exit code it must give, under TZ=UTC0, LC_ALL=C and a journal of the test's own.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/output.h"
#include "core/history/apply.h"
#include "core/history/journal.h"
#include "core/history/revisit.h"
#include "core/time/exceptions.h"
#include "core/time/zone_clock.h"
#include "tests/cli/cli_process.h"
#include "tests/core/file_fixture.h"
#include "tests/core/history_fixture.h"
#include "tests/core/photo/photo_fixtures.h"
#include "tests/test_support.h"

namespace kalendo {
namespace {

using process_test::Result;
using process_test::RunBinary;
using process_test::RunOptions;
using test_support::kNobody;
using test_support::Pack;
using test_support::Utc;

// Leaves the access time as it is and stamps a link itself, not its target. The function returns
// void because `ASSERT_EQ` needs that; a failure leaves only this helper, and the calling test
// goes on with the failure recorded.
void SetModified(const std::string& path, time_t seconds, long nanoseconds = 0) {
  const timespec times[2] = {{0, UTIME_OMIT}, {seconds, nanoseconds}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Reads with `lstat`, the counterpart of `SetModified`: for a link, it gives the link's own time.
// `EXPECT_EQ` is used because a fatal assertion cannot stand in a function that returns a value;
// after a failure the zeroed `status` yields time 0.
timespec ModifiedOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return status.st_mtim;
}

// A tree of files with known stamps: a.txt (1995-06-07 13:05:08, stamp 516384932), b.txt
// (2020-05-17 10:20:30), old.txt (1970), a FIFO, a directory with a subdirectory, a hidden file
// and directory, links to a file and to a directory, a dangling link and a name that is no UTF-8.
class CliTest : public testing::Test {
 protected:
  void SetUp() override {
    Make("a.txt", Utc(1995, 6, 7, 13, 5, 8));
    Make("b.txt", Utc(2020, 5, 17, 10, 20, 30));
    // 100 seconds after the epoch lies in 1970, before the first year a DOSTIME can hold. `get`
    // shows such a file as stamp 0 with an empty text, and undo must still bring back exactly this
    // time.
    Make("old.txt", 100);
    Make("tab\tname", Utc(2001, 2, 3, 4, 5, 6));
    ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0644), 0);
    ASSERT_EQ(mkdir((dir_ / "tree").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir_ / "tree/sub").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir_ / "tree/.hid").c_str(), 0755), 0);
    Make("tree/x", Utc(2001, 1, 1, 0, 0, 0));
    Make("tree/sub/y", Utc(2002, 1, 1, 0, 0, 0));
    Make("tree/.hid/z", Utc(2003, 1, 1, 0, 0, 0));
    Make("tree/.dot", Utc(2004, 1, 1, 0, 0, 0));
    Make("tree/caf\xe9", Utc(2005, 1, 1, 0, 0, 0));
    ASSERT_EQ(mkfifo((dir_ / "tree/pipe").c_str(), 0644), 0);
    // The links are made after their target and take no stamp from `SetModified`. When the tests
    // see `tree/to-x` listed with 1/1/2001, that is the time of `tree/x`, read through the link.
    ASSERT_EQ(symlink("x", (dir_ / "tree/to-x").c_str()), 0);
    ASSERT_EQ(symlink("sub", (dir_ / "tree/to-sub").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (dir_ / "tree/dangling").c_str()), 0);
  }

  void Make(const std::string& name, time_t modified) {
    // The stream is a temporary that closes at the end of this statement. It must be closed before
    // the stamp is set, because the buffered bytes are written on closing and would move the
    // modification time to now. The parent directory of `name` has to exist already.
    std::ofstream(dir_ / name) << name;
    SetModified(dir_ / name, modified);
  }

  Result Cli(const std::vector<std::string>& args, const RunOptions& options = {}) {
    // Calls within one test share `state`, so an `undo` finds what an earlier `set` recorded
    // there. Files are named relative to the scratch directory, which is the working directory of
    // the run; that keeps the expected messages free of a path that changes from run to run.
    return RunBinary(KALENDO_CLI_BINARY, args, dir_.Path(), dir_ / "state", options);
  }

  // What the binary says, run with `args` as the ordinary user from a copy beside the files (the
  // build tree may lie where that user cannot reach), the scratch directory open to all.
  struct UserOutcome {
    int code;
    // A fixed array and not a `std::string`, so that the outcome holds no pointer into the memory
    // of the child process it comes from. Messages beyond 511 bytes are cut off, which a test
    // comparing the whole text would notice.
    char err[512];
  };
  UserOutcome CliAsOrdinaryUser(const std::vector<std::string>& args) {
    const std::string binary = dir_ / "kalendo-cli";
    // `copy_file` throws when the target exists, so a test can call this function once. Opening
    // the scratch directory to all lets the other user run the copy and create `nobody-state`, a
    // journal apart from the one that `Cli` uses.
    std::filesystem::copy_file(KALENDO_CLI_BINARY, binary);
    EXPECT_EQ(chmod(binary.c_str(), 0755), 0);
    EXPECT_EQ(chmod(dir_.Path().c_str(), 0777), 0);
    return InChildProcess(ChildSetup::kOrdinaryUser, [&] {
      const Result result = RunBinary(binary, args, dir_.Path(), dir_ / "nobody-state");
      UserOutcome outcome{result.code, {}};
      // `strncpy` adds no terminator when it fills its whole length. One byte less than the array
      // is copied, and the array was zeroed by the `{}` above, so the last byte remains 0.
      std::strncpy(outcome.err, result.err.c_str(), sizeof outcome.err - 1);
      return outcome;
    });
  }

  ScratchDir dir_;
};

TEST(CliArguments, ReadsGnuCommandLines) {
  using cli::Command;
  const struct {
    std::vector<std::string> args;
    Command command;
    const char* stamp;
    std::vector<std::string> files;
    const char* error;
  } kCases[] = {
      {{"set", "-2145320960", "a"}, Command::kSet, "-2145320960", {"a"}, ""},
      {{"set", "-v", "-2145320960", "a"}, Command::kSet, "-2145320960", {"a"}, ""},
      {{"-rv", "set", "5", "--", "-x"}, Command::kSet, "5", {"-x"}, ""},
      {{"set", "--te=t", "a"}, Command::kSet, nullptr, {"a"}, ""},
      {{"get", "-", "--null"}, Command::kGet, nullptr, {"-"}, ""},
      {{"get", "a", "--help"}, Command::kHelp, nullptr, {}, ""},
      {{"--version"}, Command::kVersion, nullptr, {}, ""},
      // A minus sign and digits is an operand wherever it stands: a DOSTIME from 2044 on, or a
      // file so named.
      {{"set", "5", "a", "-5"}, Command::kSet, "5", {"a", "-5"}, ""},
      {{"set", "-r", "-274743427", "f"}, Command::kSet, "-274743427", {"f"}, ""},
      {{"set", "--text", "-5", "a"}, Command::kSet, nullptr, {"a"}, ""},
      {{"set", "-5x", "a"}, Command::kSet, nullptr, {}, "-5: unknown option"},
      {{"set", "--now=1", "a"}, Command::kSet, nullptr, {}, "--now: takes no value"},
      {{"set", "--shift=1h", "a"}, Command::kSet, nullptr, {"a"}, ""},
      {{"set", "--shift", "0", "a"}, Command::kSet, nullptr, {}, "--shift: '0' moves nothing"},
      {{"set", "--shift=1s", "a"}, Command::kSet, nullptr, {"a"}, ""},
      {{"set", "--shift=1m1h", "a"},
       Command::kSet,
       nullptr,
       {},
       "--shift: '1m1h' is no duration such as 1h, -30m or +2d3h"},
      {{"set", "--shift=2h", "--now", "a"},
       Command::kSet,
       nullptr,
       {},
       "set: --text, --reference, --now and --shift exclude each other"},
      {{"undo", "-1"},
       Command::kUndo,
       nullptr,
       {},
       "undo: the count must be a whole number from 1"},
      {{"undo", "0"}, Command::kUndo, nullptr, {}, "undo: the count must be a whole number from 1"},
      {{"undo", "abc"},
       Command::kUndo,
       nullptr,
       {},
       "undo: the count must be a whole number from 1"},
      {{"undo", "1", "2"}, Command::kUndo, nullptr, {}, "2: undo takes one count"},
      {{"undo", "--progress", "2"}, Command::kUndo, nullptr, {}, ""},
      {{"convert", "--progress", "5"},
       Command::kConvert,
       nullptr,
       {},
       "--progress: not an option of convert"},
      {{"get", "-x"}, Command::kGet, nullptr, {}, "-x: unknown option"},
      {{"get", "-n", "a"}, Command::kGet, nullptr, {}, "--dry-run: not an option of get"},
      {{"set", "--n", "a"}, Command::kSet, nullptr, {}, "--n: ambiguous option"},
      {{"set", "--text"}, Command::kSet, nullptr, {}, "--text: needs a value"},
      {{"get", "--now", "a"}, Command::kGet, nullptr, {}, "--now: not an option of get"},
      {{"set", "--now", "--text=x", "a"},
       Command::kSet,
       nullptr,
       {},
       "set: --text, --reference, --now and --shift exclude each other"},
      {{"set", "5"}, Command::kSet, nullptr, {}, "set: no file given"},
      {{"set"}, Command::kSet, nullptr, {}, "set: no DOSTIME given"},
      {{"get"}, Command::kGet, nullptr, {}, "get: no file given"},
      // The files of --files0-from are read by the command, never operands beside it.
      {{"get", "--files0-from=-"}, Command::kGet, nullptr, {}, ""},
      {{"set", "--files0", "l", "5"}, Command::kSet, "5", {}, ""},
      {{"get", "--files0-from=l", "a"},
       Command::kGet,
       nullptr,
       {},
       "a: file operands cannot be combined with --files0-from"},
      {{"set", "--files0-from"}, Command::kSet, nullptr, {}, "--files0-from: needs a value"},
      {{"undo", "--files0-from=l"},
       Command::kUndo,
       nullptr,
       {},
       "--files0-from: not an option of undo"},
      {{"convert", "5"}, Command::kConvert, "5", {}, ""},
      {{"convert", "--text=1/1/2000"}, Command::kConvert, nullptr, {}, ""},
      {{"convert"}, Command::kConvert, nullptr, {}, "convert: no DOSTIME given"},
      {{"frob"}, Command::kHelp, nullptr, {}, "frob: unknown command"},
      {{}, Command::kHelp, nullptr, {}, "no command given"},
      {{"convert", "1", "2"},
       Command::kConvert,
       nullptr,
       {},
       "2: one value is converted at a time"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const cli::Arguments arguments = cli::ParseArguments(c.args);
    EXPECT_EQ(arguments.error, c.error);
    if (*c.error != '\0') continue;
    EXPECT_EQ(arguments.command, c.command);
    EXPECT_EQ(arguments.stamp.value_or("(none)"), c.stamp ? c.stamp : "(none)");
    EXPECT_EQ(arguments.files, c.files);
  }
}

TEST_F(CliTest, EachArgumentListGivesItsOutputAndExitCode) {
  const std::string& try_help = process_test::kTryHelp;
  const std::string count_error =
      "kalendo-cli: undo: the count must be a whole number from 1\n" + try_help;
  const struct {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int code;
  } kCases[] = {
      // The C locale's texts have four-digit years, so that they read back.
      {{"get", "a.txt", "b.txt"},
       "516384932\t6/7/1995 1:05:08 pm\ta.txt\n1353798287\t5/17/2020 10:20:30 am\tb.txt\n",
       "",
       0},
      {{"get", "old.txt"}, "-\t1/1/1970 12:01:40 am\told.txt\n", "", 0},
      {{"get", "--exact", "old.txt"}, "-\t1970-01-01T00:01:40.000000000+00:00\told.txt\n", "", 0},
      {{"get", "tab\tname"}, "709042339\t2/3/2001 4:05:06 am\ttab\\tname\n", "", 0},
      {{"get", "--null", "tab\tname"},
       std::string("709042339\t2/3/2001 4:05:06 am\ttab\tname\0", 39),
       "",
       0},
      // No byte of a name acts on the terminal, in output or in messages.
      {{"get", "ctl\x01\x1b[31m"}, "706805760\t1/1/2001\tctl\\x01\\x1b[31m\n", "", 0},
      {{"get", "ctl\x01\x1b[31m", "gone\x1b]0;x\x07"},
       "706805760\t1/1/2001\tctl\\x01\\x1b[31m\n",
       "kalendo-cli: cannot read the stamp of gone\\x1b]0;x\\x07: No such file or directory\n",
       1},
      {{"get", "A.TXT", "a.*"},
       "",
       "kalendo-cli: cannot read the stamp of A.TXT: No such file or directory\n"
       "kalendo-cli: cannot read the stamp of a.*: No such file or directory\n",
       1},
      {{"get", "fifo"},
       "",
       "kalendo-cli: cannot read the stamp of fifo: Not an ordinary file\n",
       1},
      // A directory named is its own entry, as touch takes it.
      {{"get", "tree"}, "773914624\t1/1/2003\ttree\n", "", 0},
      {{"get", "-r", "tree"},
       "1570243328\t12/24/2026 12:24:00 am\ttree/caf\\xe9\n740360192\t1/1/2002\ttree/sub/y\n"
       "706805760\t1/1/2001\ttree/to-x\n706805760\t1/1/2001\ttree/x\n",
       "",
       0},
      {{"convert", "516384932"}, "6/7/1995 1:05:08 pm\n", "", 0},
      {{"convert", "-2145320960"}, "1/1/2044\n", "", 0},
      {{"convert", "-6307971"}, "12/31/2107 11:59:58 pm\n", "", 0},
      {{"convert", "--text", "6/7/1995 1:05:08 pm"}, "516384932\n", "", 0},
      {{"convert", "--text", "  6/7/1995 1:05:08PM "}, "516384932\n", "", 0},
      {{"convert", "--text", "6/7/1995 13:05:08"}, "516384932\n", "", 0},
      {{"convert", "--text", "1995-06-07T13:05:09"}, "516384932\n", "", 0},
      {{"convert", "--text", "1995-06-07 15:05:08+02:00"}, "516384932\n", "", 0},
      {{"convert", "--text", "@802530308.5"}, "516384932\n", "", 0},
      {{"convert", "--text", "1/1/2100"}, "-266272768\n", "", 0},
      {{"convert", "--text", "12/31/2107 11:59:59 pm"}, "-6307971\n", "", 0},
      {{"convert", "--text", "1/1/1979"},
       "",
       "kalendo-cli: convert: '1/1/1979' has no DOSTIME: it lies outside the years 1980 to 2107\n",
       1},
      {{"convert", "--text", "1/1/2108"},
       "",
       "kalendo-cli: convert: '1/1/2108' has no DOSTIME: it lies outside the years 1980 to 2107\n",
       1},
      {{"convert", "--text", "@4354819200"},
       "",
       "kalendo-cli: convert: '@4354819200' has no DOSTIME: it lies outside the years 1980 to "
       "2107\n",
       1},
      {{"convert", "0"}, "", "kalendo-cli: convert: Invalid argument to date encode\n", 1},
      {{"convert", "516384958"},
       "",
       "kalendo-cli: convert: Invalid argument to time encode\n",
       1},  // a seconds field of 30
      {{"convert", "12x"}, "", "kalendo-cli: convert: '12x' is not a valid integer value\n", 1},
      {{"convert", "--text", "\x1b[31msoon"},
       "",
       "kalendo-cli: convert: '\\x1b[31msoon' is not a valid date and time\n",
       1},
      {{"convert", "--text", "soon"},
       "",
       "kalendo-cli: convert: 'soon' is not a valid date and time\n",
       1},
      {{"set", "abc", "a.txt"}, "", "kalendo-cli: set: 'abc' is not a valid integer value\n", 1},
      {{"set", "0", "a.txt"}, "", "kalendo-cli: set: Invalid argument to date encode\n", 1},
      {{"set", "516384958", "a.txt"}, "", "kalendo-cli: set: Invalid argument to time encode\n", 1},
      {{"set", "--text", "13/45/1999", "a.txt"},
       "",
       "kalendo-cli: set: '13/45/1999' is not a valid date and time\n",
       1},
      // What a lenient reading would have taken with a wrong hour or year, refused.
      {{"set", "--text", "1/1/2021 1:00:00 xm", "a.txt"},
       "",
       "kalendo-cli: set: '1/1/2021 1:00:00 xm' is not a valid date and time\n",
       1},
      {{"set", "--text", "1/1/2021 1:00:00 om", "a.txt"},
       "",
       "kalendo-cli: set: '1/1/2021 1:00:00 om' is not a valid date and time\n",
       1},
      {{"set", "--text", "1/1/2021 12:00:00 am pm", "a.txt"},
       "",
       "kalendo-cli: set: '1/1/2021 12:00:00 am pm' is not a valid date and time\n",
       1},
      {{"set", "--text", "1/1/2021 1:00:00 garbage", "a.txt"},
       "",
       "kalendo-cli: set: '1/1/2021 1:00:00 garbage' is not a valid date and time\n",
       1},
      {{"set", "--text", "7/14/90 3:26:52 pm", "a.txt"},
       "",
       "kalendo-cli: set: '7/14/90 3:26:52 pm' is not a valid date and time: write the year with "
       "four digits\n",
       1},
      {{"set", "-v", "516384932", "a.txt", "missing", "fifo"},
       "",
       "kalendo-cli: cannot set the stamp of missing: No such file or directory\n"
       "kalendo-cli: cannot set the stamp of fifo: Not an ordinary file\n",
       1},
      {{"set", "--reference", "missing", "a.txt"},
       "",
       "kalendo-cli: cannot read the stamp of missing: No such file or directory\n",
       1},
      // Usage errors, each with the Try line.
      {{"set", "--bogus", "1", "a.txt"},
       "",
       "kalendo-cli: --bogus: unknown option\n" + try_help,
       2},
      {{"set", "-x"}, "", "kalendo-cli: -x: unknown option\n" + try_help, 2},
      {{"frob\x1b[2J"}, "", "kalendo-cli: frob\\x1b[2J: unknown command\n" + try_help, 2},
      {{"convert", "--text", "1/1/2000", "5"},
       "",
       "kalendo-cli: 5: one value is converted at a time\n" + try_help,
       2},
      {{"undo", "-1"}, "", count_error, 2},
      {{"undo", "0"}, "", count_error, 2},
      {{"undo", "abc"}, "", count_error, 2},
      {{"undo"}, "", "kalendo-cli: undo: nothing to undo\n", 1},
  };
  SetModified(dir_ / "tree/caf\xe9", Utc(2026, 12, 24, 0, 24, 0));
  Make("ctl\x01\x1b[31m", Utc(2001, 1, 1, 0, 0, 0));
  SetModified(dir_ / "tree", Utc(2003, 1, 1, 0, 0, 0));
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Result result = Cli(c.args);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.code, c.code);
  }
  EXPECT_TRUE(ModifiedOf(dir_ / "a.txt").tv_sec == Utc(1995, 6, 7, 13, 5, 8));
  EXPECT_EQ(Cli({"--help"}).out.rfind("Usage: kalendo-cli get", 0), 0u);
}

// The version stands alone on the first line, which scripts read, and the licence follows as the
// GNU programs print theirs.
TEST_F(CliTest, VersionNamesTheNumberThenTheLicence) {
  const Result version = Cli({"--version"});
  EXPECT_EQ(version.out,
            "kalendo-cli " KALENDO_VERSION
            "\n"
            "Copyright (C) 2026-2027 The Kalendo developers.\n"
            "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
            "This is free software: you are free to change and redistribute it.\n"
            "There is NO WARRANTY, to the extent permitted by law.\n");
  EXPECT_EQ(version.err, "");
  EXPECT_EQ(version.code, 0);
}

// A stamp that does not reach standard output is a failure with its reason, whatever printed it.
TEST_F(CliTest, AnOutputThatCannotBeWrittenIsAWriteError) {
  const std::string write_error = "kalendo-cli: write error: No space left on device\n";
  const std::vector<std::string> kCommands[] = {
      {"get", "a.txt"},
      {"get", "-r", "tree"},
      {"--help"},
      {"--version"},
      {"convert", "516384932"},
      {"convert", "--text", "1/1/2000"},
      {"set", "-v", "516384932", "b.txt"},
      {"set", "-n", "-v", "740360192", "a.txt"},
      {"set", "-n", "740360192", "a.txt"},
      {"undo", "-v"},  // of the set -v above
  };
  for (const auto& args : kCommands) {
    SCOPED_TRACE(testing::PrintToString(args));
    const Result result = Cli(args, {.stdout_to_full = true});
    EXPECT_TRUE(result.err.ends_with(write_error)) << result.err;
    EXPECT_EQ(result.code, 1);
  }
  // A usage error stays one, and its message still goes out.
  const Result usage = Cli({"undo", "0"}, {.stdout_to_full = true});
  EXPECT_EQ(usage.code, 2);
  EXPECT_NE(usage.err.find("the count must be"), std::string::npos);
}

// An exception that escapes a command is the run's failure, named, never an abort; an allocation
// that fails is named as coreutils names it.
TEST(CliGuard, NamesWhatEscapesACommandAndFails) {
  const struct {
    const char* what;
    int (*command)();
    std::string err;
    int code;
  } kCases[] = {
      {"an allocation that failed", [] { return (throw std::bad_alloc(), 0); },
       "kalendo-cli: memory exhausted\n", 1},
      {"the standard library's",
       [] { return (throw std::length_error("basic_string::_M_create\x1b[2J"), 0); },
       "kalendo-cli: basic_string::_M_create\\x1b[2J\n", 1},
      {"one of ours", [] { return (throw EInOutError::FromErrno(EIO, kFileNotFound), 0); },
       "kalendo-cli: I/O error 5\n", 1},
      {"anything else", [] { return (throw 5, 0); }, "kalendo-cli: an error of no known kind\n", 1},
      {"nothing", [] { return 2; }, "", 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    testing::internal::CaptureStderr();
    EXPECT_EQ(cli::Guarded(c.command), c.code);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
  }
}

// A run that runs out of memory says so and fails, as coreutils' tools do under ulimit -v: get -r
// reads a directory of 40,000 long names whole, given a few megabytes more than the least it
// runs in for a directory of one.
TEST_F(CliTest, ARunOutOfMemorySaysSoAndFails) {
  ASSERT_EQ(mkdir((dir_ / "few").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir_ / "many").c_str(), 0755), 0);
  Make("few/0", Utc(2001, 1, 1, 0, 0, 0));
  Make("many/0", Utc(2001, 1, 1, 0, 0, 0));
  const std::string padding(230, 'x');
  for (int i = 1; i < 40'000; ++i) {
    const std::string name = dir_ / ("many/" + std::to_string(i) + padding);
    ASSERT_EQ(link((dir_ / "many/0").c_str(), name.c_str()), 0) << name;
  }
  const auto runs_in = [&](rlim_t bytes) {
    return Cli({"get", "-r", "few"}, {.address_space = bytes}).code == 0;
  };
  rlim_t low = 0;
  rlim_t high = rlim_t{1} << 30;
  if (!runs_in(high)) GTEST_SKIP() << "the build's runtime maps more than a gigabyte (a sanitizer)";
  while (high - low > (1 << 20)) {
    const rlim_t middle = low + (high - low) / 2;
    (runs_in(middle) ? high : low) = middle;
  }
  const Result result = Cli({"get", "-r", "many"}, {.address_space = high + (8 << 20)});
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "kalendo-cli: memory exhausted\n");
  EXPECT_EQ(result.code, 1);
  EXPECT_EQ(Cli({"get", "-r", "many"}).code, 0);  // with the memory it needs
}

// The DOSTIMEs from 2044 on are negative, and a negative number is never taken for options.
TEST_F(CliTest, ANegativeDosTimeIsAnOperandWhereverItStands) {
  // From 2044 on the year field reaches 64 and sets the top bit of the 32-bit number, which makes
  // it negative when read as signed. 1 January 2044 is (64*512 + 33)*65536 = 2149646336, and less
  // 4294967296 that is -2145320960.
  EXPECT_EQ(Cli({"set", "-274743427", "a.txt"}).code, 0);
  EXPECT_EQ(Cli({"get", "a.txt"}).out, "-274743427\t12/31/2099 11:59:58 pm\ta.txt\n");
  // The option stands behind the negative number here, so finding an operand that starts with a
  // minus sign must not end the reading of options.
  EXPECT_EQ(Cli({"set", "-2145320960", "-v", "a.txt"}).code, 0);
  EXPECT_EQ(Cli({"get", "a.txt"}).out, "-2145320960\t1/1/2044\ta.txt\n");
  // And a text for 2100 to 2107 sets what the number sets.
  EXPECT_EQ(Cli({"set", "--text", "12/31/2107 11:59:58 pm", "b.txt"}).code, 0);
  EXPECT_EQ(Cli({"get", "b.txt"}).out, "-6307971\t12/31/2107 11:59:58 pm\tb.txt\n");
}

// A script reads get's text back with set --text in the locales where scripts run, the C locale
// and none at all among them.
TEST_F(CliTest, GetTextSetsTheSameStampInTheLocalesOfScripts) {
  const std::vector<std::string> kLocales[] = {
      {"TZ=UTC0", "LC_ALL=C"},
      {"TZ=UTC0", "LC_ALL=POSIX"},
      {"TZ=UTC0"},  // no locale at all
      {},           // nothing at all, as env -i gives
      {"TZ=UTC0", "LANG=en_US.UTF-8"},
      {"TZ=UTC0", "LC_ALL=de_DE.UTF-8"},
      {"TZ=Europe/Berlin", "LC_TIME=de_DE.UTF-8"},
  };
  // Even seconds only, since a DOSTIME cannot hold odd ones and the round trip would lose them.
  // The times include the first hour of the day and noon, where a twelve-hour text writes 12 for
  // both and only am or pm tells them apart.
  const time_t kStamps[] = {Utc(2005, 7, 14, 15, 26, 52), Utc(2090, 1, 2, 0, 0, 2),
                            Utc(2043, 12, 31, 23, 59, 58), Utc(1980, 1, 1, 12, 0, 0)};
  for (const auto& env : kLocales) {
    for (const time_t stamp : kStamps) {
      SCOPED_TRACE(testing::PrintToString(env) + " " + std::to_string(stamp));
      // Stamps `a.txt` with the instant under test. In the Berlin row the text shows a different
      // wall time than in the UTC rows, and `set` must read it back under the same zone, hence the
      // same `env` for each call.
      SetModified(dir_ / "a.txt", stamp);
      const Result get = Cli({"get", "a.txt"}, {.env = env});
      ASSERT_EQ(get.code, 0) << get.err;
      // A line of `get` is stamp, tab, text, tab, name. The text is what lies between the two
      // tabs, so it may contain blanks or be written differently per locale without upsetting this
      // split.
      const std::size_t first = get.out.find('\t');
      const std::size_t second = get.out.find('\t', first + 1);
      const std::string text = get.out.substr(first + 1, second - first - 1);
      // Puts the target at a time that none of the stamps has, so that a `set` that silently did
      // nothing would fail the comparison below.
      SetModified(dir_ / "b.txt", 0);
      const Result set = Cli({"set", "--text", text, "b.txt"}, {.env = env});
      EXPECT_EQ(set.err, "");
      // Compares the lines only up to the second tab, that is the stamp and the text; the names
      // behind it differ by design.
      EXPECT_EQ(Cli({"get", "b.txt"}, {.env = env}).out.substr(0, second),
                get.out.substr(0, second));
    }
  }
}

// A TZ that the C library takes silently for UTC is named, as an unknown zone is.
TEST_F(CliTest, AZoneThatIsNoZoneIsNamed) {
  const struct {
    const char* tz;
    const char* err;
  } kCases[] = {
      {"TZ=Mars/Olympus", "kalendo-cli: time zone TZ=Mars/Olympus not found; using UTC\n"},
      {"TZ=../../../etc/passwd",
       "kalendo-cli: time zone TZ=../../../etc/passwd not found; using UTC\n"},
      {"TZ=UTC+99999", "kalendo-cli: time zone TZ=UTC+99999 not found; using UTC\n"},
      {"TZ=Europe/Berlin", ""},
      {"TZ=UTC-14", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.tz);
    const Result result = Cli({"convert", "516384932"}, {.env = {c.tz, "LC_ALL=C"}});
    EXPECT_EQ(result.err, c.err);
    // The same text is expected for each zone. A DOSTIME holds calendar fields and no offset, so
    // turning it into text needs no zone, and the zone matters here only for the message. "UTC-14"
    // is accepted: in this notation the sign is reversed, and it means 14 hours east.
    EXPECT_EQ(result.out, "6/7/1995 1:05:08 pm\n");
  }
}

// A setting of the environment that cannot be used is named as a name is, so that no byte of it
// acts on the terminal; the rest of the run goes on under the C library's fallback.
TEST_F(CliTest, ASettingThatCannotBeUsedIsNamedEscaped) {
  const std::string locale_fallback = " not found; using the built-in date and time formats\n";
  const struct {
    std::vector<std::string> env;
    std::string err;
  } kCases[] = {
      {{"TZ=\x1b]0;x\x07"}, "kalendo-cli: time zone TZ=\\x1b]0;x\\x07 not found; using UTC\n"},
      {{"TZ=Mars/\xe2\x80\xaeOlympus\xff"},
       "kalendo-cli: time zone TZ=Mars/\\xe2\\x80\\xaeOlympus\\xff not found; using UTC\n"},
      {{"TZ=Am\xc3\xa9rica/Z\xc3\xbcrich"},  // valid UTF-8 stays
       "kalendo-cli: time zone TZ=Am\xc3\xa9rica/Z\xc3\xbcrich not found; using UTC\n"},
      {{"TZ=UTC0", "LANG=xx\x1b[2J\n"}, "kalendo-cli: locale LANG=xx\\x1b[2J\\n" + locale_fallback},
      {{"TZ=UTC0", "LC_ALL=de_DE\x9b[31m"},
       "kalendo-cli: locale LC_ALL=de_DE\\x9b[31m" + locale_fallback},
      {{"TZ=UTC0", "LANG=C", "LC_TIME=en\tUS\\x41"},
       "kalendo-cli: locale LC_TIME=en\\tUS\\\\x41" + locale_fallback},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.env));
    const Result result = Cli({"convert", "516384932"}, {.env = c.env});
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, "6/7/1995 1:05:08 pm\n");
    EXPECT_EQ(result.code, 0);
  }
}

// A camera's clock an hour off: every file moves by the amount on its own clock, to the
// nanosecond and in any year, in one undo.
TEST_F(CliTest, ShiftMovesEachFileByTheAmountInOneStepOfUndo) {
  ASSERT_EQ(mkdir((dir_ / "card").c_str(), 0755), 0);
  for (int i = 0; i < 100; ++i) Make("card/p" + std::to_string(i), Utc(2019, 8, 1, 10, 0, 2 * i));
  Make("card/zz-old", 100);  // 1970, no DosTime
  Make("card/zz-odd", 0);
  SetModified(dir_ / "card/zz-odd", Utc(2019, 8, 1, 10, 0, 3), 123456789);
  const Result shift = Cli({"set", "-r", "--shift=+1h", "card"});
  EXPECT_EQ(shift.err, "");
  EXPECT_EQ(shift.code, 0);
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(ModifiedOf(dir_ / ("card/p" + std::to_string(i))).tv_sec,
              Utc(2019, 8, 1, 11, 0, 2 * i));
  }
  EXPECT_EQ(ModifiedOf(dir_ / "card/zz-old").tv_sec, 3700);
  EXPECT_TRUE(ModifiedOf(dir_ / "card/zz-odd") == (timespec{Utc(2019, 8, 1, 11, 0, 3), 123456789}));
  const Result back = Cli({"set", "-r", "-v", "--shift", "-2d3h", "card/p0", "card/p1"});
  EXPECT_EQ(back.out,
            "1325488128\t8/1/2019 11:00:00 am\t1325285376\t7/30/2019 8:00:00 am\tcard/p0\n"
            "1325488129\t8/1/2019 11:00:02 am\t1325285377\t7/30/2019 8:00:02 am\tcard/p1\n");
  const Result undo = Cli({"undo", "2"});
  EXPECT_EQ(undo.out + undo.err, "");
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(ModifiedOf(dir_ / ("card/p" + std::to_string(i))).tv_sec,
              Utc(2019, 8, 1, 10, 0, 2 * i));
  }
  EXPECT_EQ(ModifiedOf(dir_ / "card/zz-old").tv_sec, 100);
  EXPECT_TRUE(ModifiedOf(dir_ / "card/zz-odd") == (timespec{Utc(2019, 8, 1, 10, 0, 3), 123456789}));
  const Result out_of_range = Cli({"set", "--shift=-1000000d", "a.txt"});
  EXPECT_EQ(out_of_range.err,
            "kalendo-cli: cannot set the stamp of a.txt: the moved time lies outside the years "
            "1 to 9999\n");
}

// A day is the same wall time on the next date; a time the clock skips is refused for its file,
// and one it passes twice keeps the file's own offset.
TEST_F(CliTest, ShiftIsCalendarArithmeticOnTheLocalClock) {
  const RunOptions berlin{.env = {"TZ=Europe/Berlin", "LC_ALL=C"}};
  SetModified(dir_ / "a.txt", Utc(2024, 3, 30, 1, 30, 0));     // 02:30 CET
  SetModified(dir_ / "b.txt", Utc(2024, 3, 29, 11, 0, 0));     // 12:00 CET
  SetModified(dir_ / "old.txt", Utc(2024, 10, 26, 0, 30, 0));  // 02:30 CEST
  const Result shift = Cli({"set", "--shift=1d", "a.txt", "b.txt", "old.txt"}, berlin);
  EXPECT_EQ(shift.err,
            "kalendo-cli: cannot set the stamp of a.txt: its new time 2024-03-31 02:30:00 does not "
            "exist in the time zone (a daylight-saving gap)\n");
  EXPECT_EQ(ModifiedOf(dir_ / "a.txt").tv_sec, Utc(2024, 3, 30, 1, 30, 0));
  EXPECT_EQ(ModifiedOf(dir_ / "b.txt").tv_sec, Utc(2024, 3, 30, 11, 0, 0));     // 23 hours later
  EXPECT_EQ(ModifiedOf(dir_ / "old.txt").tv_sec, Utc(2024, 10, 27, 0, 30, 0));  // still CEST
}

// A file that cannot be opened gives an empty string and no error. Callers therefore check that
// they found what they looked for, or a missing document would pass as one without examples.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The texts that the README and the man page give to --text, each of 7 June 1995, 13:05:08.
TEST_F(CliTest, EveryTextOfTheDocumentsSetsItsStamp) {
  std::vector<std::string> texts;
  for (const char* document : {"/README.md", "/cli/kalendo-cli.1.in"}) {
    std::string page = ReadAll(std::string(KALENDO_SOURCE_DIR) + document);
    for (std::size_t at; (at = page.find("\\-")) != std::string::npos;) page.replace(at, 2, "-");
    for (std::size_t at = 0; (at = page.find("--text ", at)) != std::string::npos;) {
      at += 7;
      const bool quoted = page[at] == '"';
      const std::size_t end = page.find_first_of(quoted ? "\"" : " `\n", at + quoted);
      // A shell variable is the README's restore loop, which its own test runs.
      if (page[at + quoted] != '$') texts.push_back(page.substr(at + quoted, end - at - quoted));
    }
  }
  EXPECT_GE(texts.size(), 5u);
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    SetModified(dir_ / "a.txt", 0);
    const Result set = Cli({"set", "--text", text, "a.txt"});
    EXPECT_EQ(set.err, "");
    EXPECT_EQ(ModifiedOf(dir_ / "a.txt").tv_sec, Utc(1995, 6, 7, 13, 5, 8));
  }
}

// The README's bash reader of get's output gives set every name exactly as it is on disk.
TEST_F(CliTest, TheReadmeReaderGetsEveryNameBack) {
  const std::string readme = ReadAll(std::string(KALENDO_SOURCE_DIR) + "/README.md");
  const std::size_t begin = readme.find("```bash\n") + 8;
  const std::string snippet = readme.substr(begin, readme.find("```", begin) - begin);
  ASSERT_NE(snippet.find("printf -v name '%b'"), std::string::npos) << snippet;

  const std::vector<std::string> kNames = {
      "ctl\x01\x1b[31m",
      "tab\tname",
      "new\nline",
      "back\\slash",
      "a\\x41",
      "pct%s%b",
      "\\c stops",
      " blanks around ",
      "-dash",
      "caf\xe9",
      "bidi\u202e txt",
      "c1\u0085x",
      "\u00fcn\u00efc\u00f6d\u00e9",
      "del\x7f",
      "\\\\x5c",
  };
  ASSERT_EQ(mkdir((dir_ / "photos").c_str(), 0755), 0);
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    Make("photos/" + kNames[i], Utc(2001, 2, 3, 4, 5, static_cast<int>(2 * i)));
  }
  // kalendo-cli on the PATH records the names that set is given, NUL-separated, then runs.
  const std::string bin = dir_ / "bin";
  ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
  std::ofstream(bin + "/kalendo-cli")
      << "#!/bin/bash\n"
         "if [ \"$1\" = set ]; then printf '%s\\0' \"${@: -1}\" >> \"$NAMES\"; fi\n"
         "exec '" KALENDO_CLI_BINARY "' \"$@\"\n";
  ASSERT_EQ(chmod((bin + "/kalendo-cli").c_str(), 0755), 0);
  const std::string names = dir_ / "names";
  const Result run = RunBinary(
      "/bin/bash", {"-c", snippet}, dir_.Path(), dir_ / "state",
      {.env = {"TZ=UTC0", "LC_ALL=C", "PATH=" + bin + ":/usr/bin:/bin", "NAMES=" + names}});
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.code, 0);
  std::vector<std::string> given;
  const std::string log = ReadAll(names);
  for (std::size_t at = 0, end; (end = log.find('\0', at)) != std::string::npos; at = end + 1) {
    given.push_back(log.substr(at, end - at));
  }
  std::vector<std::string> expected;
  for (const std::string& name : kNames) expected.push_back("photos/" + name);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(given, expected);
}

// With --all hidden entries come too; with -v the walk names what it skips.
TEST_F(CliTest, RecursionTakesHiddenEntriesWithAllAndNamesWhatItSkips) {
  SetModified(dir_ / "tree/caf\xe9", Utc(2110, 1, 1, 0, 0, 0));
  const Result result = Cli({"get", "-r", "--all", "-v", "tree/"});
  EXPECT_EQ(result.out,
            "807469056\t1/1/2004\ttree/.dot\n"
            "773914624\t1/1/2003\ttree/.hid/z\n"
            "-\t1/1/2110\ttree/caf\\xe9\n"  // a time past 2107, which has no stamp
            "740360192\t1/1/2002\ttree/sub/y\n"
            "706805760\t1/1/2001\ttree/to-x\n"
            "706805760\t1/1/2001\ttree/x\n");
  EXPECT_EQ(result.err,
            "kalendo-cli: tree/dangling: a dangling link, skipped\n"
            "kalendo-cli: tree/pipe: a FIFO, skipped\n"
            "kalendo-cli: tree/to-sub: a link to a directory, not followed\n");
  EXPECT_EQ(result.code, 0);
}

TEST_F(CliTest, SetIsOneStepOfUndoAndDryRunChangesNothing) {
  const time_t before_b = ModifiedOf(dir_ / "b.txt").tv_sec;
  const Result dry = Cli({"set", "-n", "-r", "516384932", "tree", "b.txt"});
  // The record it would write: four files in three directories, each directory's path once.
  const std::size_t directories =
      3 * dir_.Path().size() + std::strlen("/tree") * 2 + std::strlen("/tree/sub");
  const std::size_t record = std::stoul(dry.err.substr(dry.err.find_first_of("0123456789")));
  EXPECT_EQ(dry.err,
            "kalendo-cli: the record for undo would take " + std::to_string(record) + " bytes\n");
  EXPECT_GT(record, directories);
  EXPECT_LT(record, directories + 4 * 60 + 3 * 30 + 120);
  EXPECT_EQ(dry.code, 0);
  EXPECT_NE(
      dry.out.find("1353798287\t5/17/2020 10:20:30 am\t516384932\t6/7/1995 1:05:08 pm\tb.txt\n"),
      std::string::npos)
      << dry.out;
  EXPECT_EQ(ModifiedOf(dir_ / "b.txt").tv_sec, before_b);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "state"));

  const Result set = Cli({"set", "-r", "516384932", "tree", "b.txt", "a.txt"});
  EXPECT_EQ(set.out + set.err, "");
  EXPECT_EQ(set.code, 0);
  for (const char* name : {"tree/x", "tree/sub/y", "tree/caf\xe9", "b.txt"}) {
    EXPECT_EQ(ModifiedOf(dir_ / name).tv_sec, Utc(1995, 6, 7, 13, 5, 8)) << name;
  }
  EXPECT_EQ(ModifiedOf(dir_ / "tree/.dot").tv_sec, Utc(2004, 1, 1, 0, 0, 0));
  const Journal journal(dir_ / "state/kalendo/journal");
  ASSERT_EQ(journal.NextUndoSteps(1).size(), 1u);
  // tree/x once, though its link names it too; a.txt reads as the stamp already.
  EXPECT_EQ(history_test::Whole(journal.NextUndoSteps(1).front()).members.size(), 4u);

  const Result undo = Cli({"undo", "-v"});
  EXPECT_EQ(undo.err, "");
  EXPECT_EQ(undo.code, 0);
  EXPECT_EQ(std::count(undo.out.begin(), undo.out.end(), '\n'), 4);
  EXPECT_EQ(ModifiedOf(dir_ / "tree/x").tv_sec, Utc(2001, 1, 1, 0, 0, 0));
  EXPECT_EQ(ModifiedOf(dir_ / "b.txt").tv_sec, before_b);
  EXPECT_TRUE(journal.NextUndoSteps(1).empty());
}

// A file of a step that nothing stands for any more (removed, renamed, its directory gone) is
// named as not found; one whose place holds another time or another thing has changed. Either is
// left as it is and fails the undo, and the step's other file is undone.
TEST_F(CliTest, UndoTellsAFileThatIsGoneFromOneThatChanged) {
  const std::string gone = "f was not found; it was left as it is";
  const std::string changed =
      "The stamp of f has changed since Kalendo set it; it was left as it is";
  const struct {
    const char* what;
    void (*change)(const std::string& dir);  // of the directory that holds sub/f and g
    std::string reason;
  } kCases[] = {
      {"removed", [](const std::string& dir) { unlink((dir + "/sub/f").c_str()); }, gone},
      {"renamed",
       [](const std::string& dir) { rename((dir + "/sub/f").c_str(), (dir + "/sub/f2").c_str()); },
       gone},
      {"its directory removed",
       [](const std::string& dir) { std::filesystem::remove_all(dir + "/sub"); }, gone},
      {"its directory renamed",
       [](const std::string& dir) { rename((dir + "/sub").c_str(), (dir + "/sub2").c_str()); },
       gone},
      {"touched", [](const std::string& dir) { SetModified(dir + "/sub/f", 1'000'000'001, 5); },
       changed},
      {"replaced by another file",
       [](const std::string& dir) {
         std::ofstream(dir + "/new") << "new";
         SetModified(dir + "/new", Utc(2002, 1, 1, 0, 0, 0));
         rename((dir + "/new").c_str(), (dir + "/sub/f").c_str());
       },
       changed},
      {"replaced by a FIFO",
       [](const std::string& dir) {
         unlink((dir + "/sub/f").c_str());
         mkfifo((dir + "/sub/f").c_str(), 0644);
       },
       changed},
      {"replaced by a dangling link",
       [](const std::string& dir) {
         unlink((dir + "/sub/f").c_str());
         symlink("nowhere", (dir + "/sub/f").c_str());
       },
       changed},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string name = "case" + std::to_string(&c - kCases);
    const std::string dir = dir_ / name;
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
    Make(name + "/sub/f", Utc(1999, 1, 1, 0, 0, 2));
    Make(name + "/g", Utc(1999, 1, 1, 0, 0, 4));
    ASSERT_EQ(Cli({"set", "740360192", name + "/sub/f", name + "/g"}).code, 0);
    c.change(dir);
    const Result undo = Cli({"undo"});
    EXPECT_EQ(undo.err, "kalendo-cli: " + dir + "/sub/f: " + c.reason + "\n");
    EXPECT_EQ(undo.code, 1);
    EXPECT_EQ(ModifiedOf(dir + "/g").tv_sec, Utc(1999, 1, 1, 0, 0, 4));
  }
}

// undo N goes back over the newest N steps, of the window as of the command line.
TEST_F(CliTest, UndoNUndoesTheNewestStepsAWindowApplyAmongThem) {
  Journal journal(dir_ / "state/kalendo/journal");
  // Records one step from within this process, the way the window does, so the journal holds steps
  // of both kinds.
  ASSERT_EQ(ApplyStamp(dir_ / "a.txt", NameMatch::kExact, Pack(2010, 1, 1, 0, 0, 0), &journal),
            ApplyOutcome::kChanged);
  EXPECT_EQ(Cli({"set", "--text", "1/2/2011 3:04:06 pm", "b.txt", "old.txt"}).code, 0);
  // Changes the file but leaves no record, so this step must be missing from the count that `undo`
  // goes through.
  EXPECT_EQ(Cli({"set", "--reference", "b.txt", "--no-journal", "tab\tname"}).code, 0);
  EXPECT_EQ(ModifiedOf(dir_ / "tab\tname").tv_sec, ModifiedOf(dir_ / "b.txt").tv_sec);
  EXPECT_EQ(ModifiedOf(dir_ / "b.txt").tv_sec, Utc(2011, 1, 2, 15, 4, 6));
  // Three steps are asked for and two exist: the group of `b.txt` and `old.txt`, then the Apply on
  // `a.txt`. Both are undone before the run reports that nothing is left and exits with 1, so a
  // count that is too large is not refused in advance.
  const Result undo = Cli({"undo", "3"});
  EXPECT_EQ(undo.err, "kalendo-cli: undo: nothing to undo\n");
  EXPECT_EQ(undo.code, 1);
  EXPECT_EQ(ModifiedOf(dir_ / "a.txt").tv_sec, Utc(1995, 6, 7, 13, 5, 8));
  EXPECT_EQ(ModifiedOf(dir_ / "b.txt").tv_sec, Utc(2020, 5, 17, 10, 20, 30));
  // The time comes back to the second although no DOSTIME can express 1970, so the journal has to
  // keep the file's real time and not its stamp.
  EXPECT_EQ(ModifiedOf(dir_ / "old.txt").tv_sec, 100);
  // The window's redo makes its own Apply again, then the command line's group.
  EXPECT_EQ(RedoLastChange(journal), dir_ / "a.txt");
  EXPECT_EQ(RedoLastChange(journal), dir_ / "b.txt");
  EXPECT_EQ(ModifiedOf(dir_ / "old.txt").tv_sec, Utc(2011, 1, 2, 15, 4, 6));
}

// A file of another owner is that file's failure, and the others are set.
TEST_F(CliTest, AFileOfAnotherOwnerFailsAloneForAnOrdinaryUser) {
  if (!RunningAsRoot()) GTEST_SKIP() << "only root can make a file that another user owns";
  // `a.txt` still belongs to root and `b.txt` now to the user the binary will run as. Setting a
  // chosen time is reserved to a file's owner, so write access to the directory does not help with
  // `a.txt`.
  ASSERT_EQ(chown((dir_ / "b.txt").c_str(), kNobody, kNobody), 0);
  const UserOutcome outcome = CliAsOrdinaryUser({"set", "740360192", "a.txt", "b.txt"});
  EXPECT_EQ(outcome.code, 1);
  EXPECT_STREQ(outcome.err,
               "kalendo-cli: cannot set the stamp of a.txt: Operation not permitted\n");
  EXPECT_EQ(ModifiedOf(dir_ / "b.txt").tv_sec, Utc(2002, 1, 1, 0, 0, 0));
  EXPECT_EQ(ModifiedOf(dir_ / "a.txt").tv_sec, Utc(1995, 6, 7, 13, 5, 8));
}

// A directory that cannot be read and a file that cannot be reached are refused in the same
// words, the system's for its error number.
TEST_F(CliTest, ARefusalReadsTheSameForAFileAndADirectory) {
  if (!RunningAsRoot()) GTEST_SKIP() << "the test runs the binary as another user";
  // Root passes over permission bits, so the refusals appear only when the binary runs as another
  // user. Listing `tree/sub` fails when the directory is opened; `tree/.hid/z` fails while its
  // path is looked up, before the file itself is reached.
  ASSERT_EQ(chmod((dir_ / "tree/sub").c_str(), 0300), 0);   // no listing
  ASSERT_EQ(chmod((dir_ / "tree/.hid").c_str(), 0600), 0);  // no search
  const UserOutcome outcome = CliAsOrdinaryUser({"get", "-r", "tree/sub", "tree/.hid/z"});
  EXPECT_EQ(outcome.code, 1);
  EXPECT_STREQ(outcome.err,
               "kalendo-cli: tree/sub: Permission denied\n"
               "kalendo-cli: cannot read the stamp of tree/.hid/z: Permission denied\n");
}

}  // namespace
}  // namespace kalendo

namespace kalendo {
namespace {

namespace fixtures = photo_fixtures;

// The tags of a photo taken at `original` (Exif's text), with its sub-seconds and offset.
fixtures::Tags Taken(const char* original, const char* subsec = nullptr,
                     const char* offset = nullptr) {
  // A tag whose argument is null stays at its default, so the photo is made without it. This
  // differs from an empty or blank text, which would be written as a tag.
  fixtures::Tags tags;
  tags.original = original;
  if (subsec != nullptr) tags.subsec = subsec;
  if (offset != nullptr) tags.offset = offset;
  return tags;
}

void WriteFile(const std::string& path, const std::string& bytes, time_t modified) {
  // As in `Make`, the stream has to close before the stamp is set. Binary mode keeps the bytes of
  // the image as they are.
  std::ofstream(path, std::ios::binary) << bytes;
  SetModified(path, modified);
}

// Photos and videos with their own times, each modified at the day they were copied.
class CliPhotoTest : public CliTest {
 protected:
  const time_t kCopied = Utc(2024, 1, 15, 9, 0, 0);

  void SetUp() override {
    // Runs first, so the scratch directory holds the plain files too, and tests here can name
    // `a.txt` as a file without photo metadata.
    CliTest::SetUp();
    // The files cover the sources and their conflicts: one whose name and tags disagree, one with
    // a date but no time in its name, one taken before 1980 and one cut off after 60 bytes, within
    // its metadata. Tagless photos let the tests see when the name is used.
    const struct {
      const char* name;
      std::string bytes;
    } kFiles[] = {
        {"sub.jpg", fixtures::Jpeg(Taken("2022:06:05 15:33:33", "400"))},
        {"tokyo.jpg", fixtures::Jpeg(Taken("2022:06:05 15:33:32", nullptr, "+09:00"))},
        {"blank-offset.jpg", fixtures::Jpeg(Taken("2022:06:05 15:33:32", nullptr, "   :  "))},
        {"shot.png", fixtures::Png(Taken("2021:01:02 03:04:06"))},
        {"clip.mp4", fixtures::Movie(fixtures::Since1904(Utc(2020, 2, 3, 4, 5, 6)))},
        {"IMG_20220605_153332.jpg", fixtures::Jpeg({})},
        {"IMG_20190101_101010.jpg", fixtures::Jpeg(Taken("2018:03:04 05:06:08"))},
        {"IMG-20220605-WA0001.jpg", fixtures::Jpeg({})},
        {"plain.jpg", fixtures::Jpeg({})},
        {"old.jpg", fixtures::Jpeg(Taken("1979:12:31 23:59:58"))},
        {"corrupt.jpg", fixtures::Jpeg(Taken("2022:06:05 15:33:32")).substr(0, 60)},
    };
    for (const auto& file : kFiles) WriteFile(dir_ / file.name, file.bytes, kCopied);
  }

  time_t Modified(const char* name) { return ModifiedOf(dir_ / name).tv_sec; }
};

TEST_F(CliPhotoTest, FromPhotoAndFromNameSetEachFileToItsOwnTime) {
  const std::string cannot = "kalendo-cli: cannot set the stamp of ";
  const struct {
    std::vector<std::string> args;
    const char* file;
    time_t modified;  // afterwards
    std::string err;
    int code;
  } kCases[] = {
      // The wall time on the local clock (UTC here), its odd second and sub-seconds kept.
      {{"set", "--from-photo", "sub.jpg"}, "sub.jpg", Utc(2022, 6, 5, 15, 33, 33), "", 0},
      // An offset names the instant.
      {{"set", "--from-photo", "tokyo.jpg"}, "tokyo.jpg", Utc(2022, 6, 5, 6, 33, 32), "", 0},
      {{"set", "--from-photo", "blank-offset.jpg"},
       "blank-offset.jpg",
       Utc(2022, 6, 5, 15, 33, 32),
       "",
       0},
      {{"set", "--from-photo", "shot.png"}, "shot.png", Utc(2021, 1, 2, 3, 4, 6), "", 0},
      {{"set", "--from-photo", "clip.mp4"}, "clip.mp4", Utc(2020, 2, 3, 4, 5, 6), "", 0},
      {{"set", "--from-photo", "--video-time=local", "clip.mp4"},
       "clip.mp4",
       Utc(2020, 2, 3, 4, 5, 6),
       "",
       0},
      {{"set", "--from-name", "IMG_20220605_153332.jpg"},
       "IMG_20220605_153332.jpg",
       Utc(2022, 6, 5, 15, 33, 32),
       "",
       0},
      // Both: the photo's own time first, the name only where it has none.
      {{"set", "--from-photo", "--from-name", "IMG_20190101_101010.jpg"},
       "IMG_20190101_101010.jpg",
       Utc(2018, 3, 4, 5, 6, 8),
       "",
       0},
      {{"set", "--from-name", "--from-photo", "IMG_20220605_153332.jpg"},
       "IMG_20220605_153332.jpg",
       Utc(2022, 6, 5, 15, 33, 32),
       "",
       0},
      // The shift moves the capture time, not the copy's.
      {{"set", "--from-photo", "--shift=-1h", "sub.jpg"},
       "sub.jpg",
       Utc(2022, 6, 5, 14, 33, 33),
       "",
       0},
      {{"set", "--from-photo", "--shift=+2d", "tokyo.jpg"},
       "tokyo.jpg",
       Utc(2022, 6, 7, 6, 33, 32),
       "",
       0},
      {{"set", "--from-name", "IMG-20220605-WA0001.jpg"},
       "IMG-20220605-WA0001.jpg",
       kCopied,
       cannot + "IMG-20220605-WA0001.jpg: it has a date but no time in its name\n",
       1},
      {{"set", "--from-name", "--name-date", "IMG-20220605-WA0001.jpg"},
       "IMG-20220605-WA0001.jpg",
       Utc(2022, 6, 5, 0, 0, 0),
       "",
       0},
      {{"set", "--from-photo", "plain.jpg"},
       "plain.jpg",
       kCopied,
       cannot + "plain.jpg: it has no capture time\n",
       1},
      {{"set", "--from-name", "plain.jpg"},
       "plain.jpg",
       kCopied,
       cannot + "plain.jpg: it has no date and time in its name\n",
       1},
      {{"set", "--from-photo", "corrupt.jpg"},
       "corrupt.jpg",
       kCopied,
       cannot + "corrupt.jpg: it has metadata that cannot be read: the file is damaged\n",
       1},
      {{"set", "--from-photo", "a.txt"},
       "a.txt",
       kCopied,
       cannot + "a.txt: it is no photo or video whose metadata Kalendo reads\n",
       1},
      {{"set", "--from-photo", "old.jpg"},
       "old.jpg",
       kCopied,
       cannot + "old.jpg: it has a capture time outside 1980 to 2107: 1979:12:31 23:59:58\n",
       1},
      {{"set", "--from-photo", "--shift=-1000000d", "sub.jpg"},
       "sub.jpg",
       kCopied,
       cannot + "sub.jpg: the moved time lies outside the years 1 to 9999\n",
       1},
      {{"set", "--from-photo", "missing.jpg"},
       "missing.jpg",
       0,
       cannot + "missing.jpg: No such file or directory\n",
       1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    if (std::filesystem::exists(dir_ / c.file)) SetModified(dir_ / c.file, kCopied);
    const Result result = Cli(c.args);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.code, c.code);
    if (c.modified != 0) {
      EXPECT_EQ(Modified(c.file), c.modified);
    }
  }
}

// A folder of photos holds other files too: under -r, a file that is no photo or video at all is
// passed over, named with -v; one named on the command line, and a photo without a capture time,
// are reported; with --from-name, a file whose name holds a time takes it.
TEST_F(CliPhotoTest, AWalkPassesOverWhatIsNoPhotoOrVideo) {
  ASSERT_EQ(mkdir((dir_ / "trip").c_str(), 0755), 0);
  WriteFile(dir_ / "trip/sub.jpg", fixtures::Jpeg(Taken("2022:06:05 15:33:33", "400")), kCopied);
  WriteFile(dir_ / "trip/notes.txt", "packing list\n", kCopied);
  WriteFile(dir_ / "trip/IMG_20220605_153332.txt", "a name that holds a time\n", kCopied);
  const std::string cannot = "kalendo-cli: cannot set the stamp of ";
  const struct {
    std::vector<std::string> args;
    std::string err;
    int code;
    time_t notes, named;  // trip/notes.txt and trip/IMG_20220605_153332.txt afterwards
  } kCases[] = {
      {{"set", "-r", "--from-photo", "trip"}, "", 0, kCopied, kCopied},
      {{"set", "-r", "-v", "--from-photo", "trip"},
       "kalendo-cli: trip/IMG_20220605_153332.txt: no photo or video, skipped\n"
       "kalendo-cli: trip/notes.txt: no photo or video, skipped\n"
       "kalendo-cli: trip/sub.jpg: taken 2022-06-05 15:33:33.400 "
       "(Exif.Photo.DateTimeOriginal)\n",
       0,
       kCopied,
       kCopied},
      {{"set", "-r", "--from-photo", "--from-name", "trip"},
       "",
       0,
       kCopied,
       Utc(2022, 6, 5, 15, 33, 32)},
      {{"set", "--from-photo", "trip/notes.txt"},
       cannot + "trip/notes.txt: it is no photo or video whose metadata Kalendo reads\n",
       1,
       kCopied,
       kCopied},
      {{"set", "-r", "--from-photo", "trip", "plain.jpg"},
       cannot + "plain.jpg: it has no capture time\n",
       1,
       kCopied,
       kCopied},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    for (const char* file : {"trip/sub.jpg", "trip/notes.txt", "trip/IMG_20220605_153332.txt"}) {
      SetModified(dir_ / file, kCopied);
    }
    const Result result = Cli(c.args);
    std::string err = result.err;
    // The walk's order of a directory is the system's; the lines are compared as a set.
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = err.find('\n', at)) != std::string::npos; at = end + 1) {
      lines.push_back(err.substr(at, end - at + 1));
    }
    std::sort(lines.begin(), lines.end());
    err.clear();
    for (const std::string& line : lines) err += line;
    EXPECT_EQ(err, c.err);
    EXPECT_EQ(result.code, c.code);
    EXPECT_EQ(Modified("trip/notes.txt"), c.notes);
    EXPECT_EQ(Modified("trip/IMG_20220605_153332.txt"), c.named);
    if (c.code == 0) {
      EXPECT_TRUE(ModifiedOf(dir_ / "trip/sub.jpg") ==
                  (timespec{Utc(2022, 6, 5, 15, 33, 33), 400000000}));
    }
  }
}

// Google's camera names its files in UTC: under Tokyo's zone the name's time is nine hours
// before the wall time there, to the millisecond.
TEST_F(CliPhotoTest, APixelNameIsAnInstantInUtc) {
  const RunOptions tokyo{.env = {"TZ=Asia/Tokyo", "LC_ALL=C"}};
  WriteFile(dir_ / "PXL_20240101_012612027.jpg", fixtures::Jpeg({}), kCopied);
  EXPECT_EQ(Cli({"set", "--from-name", "PXL_20240101_012612027.jpg"}, tokyo).code, 0);
  EXPECT_TRUE(ModifiedOf(dir_ / "PXL_20240101_012612027.jpg") ==
              (timespec{Utc(2024, 1, 1, 1, 26, 12), 27000000}));
  EXPECT_EQ(Cli({"get", "--exact", "PXL_20240101_012612027.jpg"}, tokyo).out,
            std::to_string(Pack(2024, 1, 1, 10, 26, 12)) +
                "\t2024-01-01T10:26:12.027000000+09:00\tPXL_20240101_012612027.jpg\n");
}

// Three shots of a burst at .2, .5 and 1.1 seconds past the same second keep their order, as a
// viewer that sorts by time shows them.
TEST_F(CliPhotoTest, ABurstKeepsItsOrder) {
  const struct {
    const char* name;
    const char* original;
    const char* subsec;
    timespec taken;
  } kShots[] = {
      {"burst-1.jpg", "2022:06:05 15:33:32", "2", {Utc(2022, 6, 5, 15, 33, 32), 200000000}},
      {"burst-2.jpg", "2022:06:05 15:33:32", "50", {Utc(2022, 6, 5, 15, 33, 32), 500000000}},
      {"burst-3.jpg", "2022:06:05 15:33:33", "100", {Utc(2022, 6, 5, 15, 33, 33), 100000000}},
  };
  std::vector<std::string> set = {"set", "--from-photo"};
  for (const auto& shot : kShots) {
    WriteFile(dir_ / shot.name, fixtures::Jpeg(Taken(shot.original, shot.subsec)), kCopied);
    set.push_back(shot.name);
  }
  EXPECT_EQ(Cli(set).code, 0);
  for (const auto& shot : kShots) {
    EXPECT_TRUE(ModifiedOf(dir_ / shot.name) == shot.taken) << shot.name;
  }
}

// A phone that writes local time into a movie header: the fields as they stand, on the local
// clock, against the instant that the format defines.
TEST_F(CliPhotoTest, VideoTimeReadsAMovieHeaderAsUtcOrLocalTime) {
  const RunOptions berlin{.env = {"TZ=Europe/Berlin", "LC_ALL=C"}};
  // By default the movie's header is taken as UTC, as its format defines, so the instant is the
  // same in Berlin as in the UTC runs above. With `local` the same fields are read on Berlin's
  // clock, one hour ahead in February, and the instant falls one hour earlier.
  EXPECT_EQ(Cli({"set", "--from-photo", "clip.mp4"}, berlin).code, 0);
  EXPECT_EQ(Modified("clip.mp4"), Utc(2020, 2, 3, 4, 5, 6));
  EXPECT_EQ(Cli({"set", "--from-photo", "--video-time", "local", "clip.mp4"}, berlin).code, 0);
  EXPECT_EQ(Modified("clip.mp4"), Utc(2020, 2, 3, 3, 5, 6));  // 04:05:06 CET
}

// A camera set to the time of the place it was taken in, read on a machine in New York: a time
// without an offset is read in the zone that --capture-zone names, daylight saving and all; a
// time with one keeps it. What -v prints of the files' stamps is New York's again after.
TEST_F(CliPhotoTest, CaptureZonePlacesTimesWithoutAnOffset) {
  const RunOptions new_york{.env = {"TZ=America/New_York", "LC_ALL=C"}};
  WriteFile(dir_ / "gap.jpg", fixtures::Jpeg(Taken("2024:03:31 02:30:00")), kCopied);
  WriteFile(dir_ / "overlap.jpg", fixtures::Jpeg(Taken("2024:10:27 02:30:01", "25")), kCopied);
  WriteFile(dir_ / "PXL_20240101_012612027.jpg", fixtures::Jpeg({}), kCopied);
  const std::string cannot = "kalendo-cli: cannot set the stamp of ";
  // The copies' stamp and text in New York (09:00 UTC is 04:00 EST).
  const std::string copied =
      std::to_string(Pack(2024, 1, 15, 4, 0, 0)) + "\t1/15/2024 4:00:00 am\t";
  const struct {
    std::vector<std::string> args;
    const char* file;
    timespec modified;  // afterwards
    std::string out, err;
    int code;
  } kCases[] = {
      {{"set", "--from-photo", "--capture-zone=Asia/Tokyo", "sub.jpg"},
       "sub.jpg",
       {Utc(2022, 6, 5, 6, 33, 33), 400000000},
       "",
       "",
       0},
      {{"set", "--from-photo", "--capture-zone=Asia/Kathmandu", "sub.jpg"},
       "sub.jpg",
       {Utc(2022, 6, 5, 9, 48, 33), 400000000},
       "",
       "",
       0},
      {{"set", "--from-photo", "--capture-zone=+05:30", "sub.jpg"},
       "sub.jpg",
       {Utc(2022, 6, 5, 10, 3, 33), 400000000},
       "",
       "",
       0},
      {{"set", "--from-name", "--capture-zone=Asia/Tokyo", "IMG_20220605_153332.jpg"},
       "IMG_20220605_153332.jpg",
       {Utc(2022, 6, 5, 6, 33, 32), 0},
       "",
       "",
       0},
      // 02:00 to 03:00 of that night never came in Berlin.
      {{"set", "--from-photo", "--capture-zone=Europe/Berlin", "gap.jpg"},
       "gap.jpg",
       {kCopied, 0},
       "",
       cannot + "gap.jpg: the time 2024-03-31 02:30:00 falls in a daylight-saving gap of "
                "Europe/Berlin\n",
       1},
      // A fixed offset has no gap.
      {{"set", "--from-photo", "--capture-zone=+01:00", "gap.jpg"},
       "gap.jpg",
       {Utc(2024, 3, 31, 1, 30, 0), 0},
       "",
       "",
       0},
      // The shift moves the fields before the zone reads them: 01:30 CET.
      {{"set", "--from-photo", "--capture-zone=Europe/Berlin", "--shift=-1h", "gap.jpg"},
       "gap.jpg",
       {Utc(2024, 3, 31, 0, 30, 0), 0},
       "",
       "",
       0},
      // 02:30:01 came twice there: first in summer time (00:30:01 UTC, 20:30:01 EDT).
      {{"set", "-v", "--from-photo", "--capture-zone=Europe/Berlin", "overlap.jpg"},
       "overlap.jpg",
       {Utc(2024, 10, 27, 0, 30, 1), 250000000},
       copied + std::to_string(Pack(2024, 10, 26, 20, 30, 0)) +
           "\t10/26/2024 8:30:00 pm\toverlap.jpg\n",
       "kalendo-cli: overlap.jpg: taken 2024-10-27 02:30:01.250 (Exif.Photo.DateTimeOriginal) "
       "(in Europe/Berlin, the earlier of two)\n",
       0},
      // Times with an offset keep it: the photo's own, a Pixel's name in UTC, a movie's UTC.
      {{"set", "-v", "--from-photo", "--capture-zone=Europe/Berlin", "tokyo.jpg"},
       "tokyo.jpg",
       {Utc(2022, 6, 5, 6, 33, 32), 0},
       copied + std::to_string(Pack(2022, 6, 5, 2, 33, 32)) + "\t6/5/2022 2:33:32 am\ttokyo.jpg\n",
       "kalendo-cli: tokyo.jpg: taken 2022-06-05 15:33:32 +09:00 (Exif.Photo.DateTimeOriginal)\n",
       0},
      {{"set", "--from-name", "--capture-zone=Asia/Tokyo", "PXL_20240101_012612027.jpg"},
       "PXL_20240101_012612027.jpg",
       {Utc(2024, 1, 1, 1, 26, 12), 27000000},
       "",
       "",
       0},
      {{"set", "--from-photo", "--capture-zone=Asia/Tokyo", "clip.mp4"},
       "clip.mp4",
       {Utc(2020, 2, 3, 4, 5, 6), 0},
       "",
       "",
       0},
      // A movie header read as local time is a wall time like any other: 04:05:06 JST.
      {{"set", "-v", "--from-photo", "--video-time=local", "--capture-zone=Asia/Tokyo", "clip.mp4"},
       "clip.mp4",
       {Utc(2020, 2, 2, 19, 5, 6), 0},
       copied + std::to_string(Pack(2020, 2, 2, 14, 5, 6)) + "\t2/2/2020 2:05:06 pm\tclip.mp4\n",
       "kalendo-cli: clip.mp4: taken 2020-02-03 04:05:06 (mvhd) (in Asia/Tokyo)\n",
       0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    SetModified(dir_ / c.file, kCopied);
    const Result result = Cli(c.args, new_york);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.code, c.code);
    EXPECT_TRUE(ModifiedOf(dir_ / c.file) == c.modified) << Modified(c.file);
  }
}

TEST_F(CliPhotoTest, ARunIsOneStepOfUndoThatDryRunAndVerboseDescribe) {
  const std::vector<std::string> files = {"sub.jpg", "tokyo.jpg", "blank-offset.jpg", "plain.jpg",
                                          "IMG_20220605_153332.jpg"};
  std::vector<std::string> dry = {"set", "-n", "--from-photo", "--from-name"};
  dry.insert(dry.end(), files.begin(), files.end());
  const Result dry_run = Cli(dry);
  // `plain.jpg` has no line here, since nothing would be set for it. The first and second new
  // stamps differ by 18432 = 9*2048, the nine hours between the wall time as written and the
  // instant that the offset names, shown on a UTC clock.
  EXPECT_EQ(dry_run.out,
            "1479493632\t1/15/2024 9:00:00 am\t1422228528\t6/5/2022 3:33:32 pm\tsub.jpg\n"
            "1479493632\t1/15/2024 9:00:00 am\t1422210096\t6/5/2022 6:33:32 am\ttokyo.jpg\n"
            "1479493632\t1/15/2024 9:00:00 am\t1422228528\t6/5/2022 3:33:32 pm\tblank-offset.jpg\n"
            "1479493632\t1/15/2024 9:00:00 am\t1422228528\t6/5/2022 3:33:32 pm\t"
            "IMG_20220605_153332.jpg\n");
  // Only the first line is compared; the size of the undo record follows it on standard error.
  EXPECT_EQ(dry_run.err.substr(0, dry_run.err.find('\n') + 1),
            "kalendo-cli: cannot set the stamp of plain.jpg: it has no capture time\n");
  EXPECT_EQ(dry_run.code, 1);
  for (const std::string& file : files) EXPECT_EQ(Modified(file.c_str()), kCopied) << file;

  std::vector<std::string> set = {"set", "-v", "--from-photo"};
  // Takes the three files that carry a capture time; the other two would fail with `--from-photo`
  // alone. The dry run before changed nothing, so each of them gives a line in the output.
  set.insert(set.end(), files.begin(), files.begin() + 3);
  const Result verbose = Cli(set);
  // With `-v` the source of each time goes to standard error and the change to standard output, so
  // the columns stay readable by a script. The time is reported as the photo gives it, with its
  // sub-seconds, although the stamp set is 15:33:32.
  EXPECT_EQ(verbose.err,
            "kalendo-cli: sub.jpg: taken 2022-06-05 15:33:33.400 (Exif.Photo.DateTimeOriginal)\n"
            "kalendo-cli: tokyo.jpg: taken 2022-06-05 15:33:32 +09:00 "
            "(Exif.Photo.DateTimeOriginal)\n"
            "kalendo-cli: blank-offset.jpg: taken 2022-06-05 15:33:32 "
            "(Exif.Photo.DateTimeOriginal; its offset \"   :  \" is no +hh:mm or -hh:mm offset, so "
            "the time is taken as a wall-clock time)\n");
  EXPECT_EQ(std::count(verbose.out.begin(), verbose.out.end(), '\n'), 3);
  EXPECT_EQ(verbose.code, 0);
  EXPECT_EQ(Modified("tokyo.jpg"), Utc(2022, 6, 5, 6, 33, 32));

  const Result undo = Cli({"undo"});
  EXPECT_EQ(undo.out + undo.err, "");
  // The two files that were not set are checked as well, so the undo must not have touched them.
  for (const std::string& file : files) EXPECT_EQ(Modified(file.c_str()), kCopied) << file;
}

TEST_F(CliPhotoTest, GetPhotoAddsTheCaptureTimeAsAColumn) {
  const Result get =
      Cli({"get", "--photo", "sub.jpg", "tokyo.jpg", "clip.mp4", "plain.jpg", "a.txt"});
  // The column keeps what the photo knows: a wall time without offset has none appended, while a
  // movie's time, being UTC, ends in +00:00. A file without a capture time and one that is no
  // photo both show "-", and neither is an error, unlike with `set --from-photo`.
  EXPECT_EQ(get.out,
            "1479493632\t1/15/2024 9:00:00 am\t2022-06-05T15:33:33.400\tsub.jpg\n"
            "1479493632\t1/15/2024 9:00:00 am\t2022-06-05T15:33:32+09:00\ttokyo.jpg\n"
            "1479493632\t1/15/2024 9:00:00 am\t2020-02-03T04:05:06+00:00\tclip.mp4\n"
            "1479493632\t1/15/2024 9:00:00 am\t-\tplain.jpg\n"
            "516384932\t6/7/1995 1:05:08 pm\t-\ta.txt\n");
  EXPECT_EQ(get.err, "");
  EXPECT_EQ(get.code, 0);
}

// A message that does not reach standard error (a warning, a verbose line, what a dry run would
// record) is a failure, as a line that does not reach standard output is: each command below
// writes one and succeeds, then fails alike with standard error on /dev/full.
TEST_F(CliPhotoTest, AMessageThatCannotBeWrittenIsAFailure) {
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> env;  // beside TZ=UTC0 and LC_ALL=C
    bool not_reached_step;         // a step of undo whose file was put back by hand first
  } kCases[] = {
      {"get naming what it skips", {"get", "-r", "-v", "tree"}, {}, false},
      {"a locale warning", {"get", "a.txt"}, {"TZ=UTC0", "LANG=xx_YY.UTF-8"}, false},
      {"a time zone warning", {"convert", "516384932"}, {"TZ=Mars/Olympus", "LC_ALL=C"}, false},
      {"a dry run's record size", {"set", "-n", "740360192", "a.txt"}, {}, false},
      {"a capture time", {"set", "-v", "--from-photo", "sub.jpg"}, {}, false},
      {"an undo naming a file never reached", {"undo", "-v"}, {}, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    for (const bool full : {false, true}) {
      if (c.not_reached_step) {
        ASSERT_EQ(Cli({"set", "740360192", "a.txt"}).code, 0);
        SetModified(dir_ / "a.txt", Utc(1995, 6, 7, 13, 5, 8));
      }
      RunOptions options{.stderr_to_full = full};
      if (!c.env.empty()) options.env = c.env;
      const Result result = Cli(c.args, options);
      EXPECT_EQ(result.err.empty(), full) << result.err;
      EXPECT_EQ(result.code, full ? 1 : 0);
    }
  }
}

TEST(CliPhotoArguments, CaptureSourcesAndTheirOptionsAreChecked) {
  const struct {
    std::vector<std::string> args;
    const char* error;
  } kCases[] = {
      {{"set", "--from-photo", "--from-name", "--shift=1h", "a"}, ""},
      {{"set", "--from-photo", "--video-time=local", "a"}, ""},
      {{"get", "--photo", "--video-time", "utc", "a"}, ""},
      {{"set", "--from-photo", "--now", "a"},
       "set: --from-photo, --from-name and --from-sidecar exclude --text, --reference and --now"},
      {{"set", "--from-name", "--text=1/1/2000", "a"},
       "set: --from-photo, --from-name and --from-sidecar exclude --text, --reference and --now"},
      {{"set", "--from-photo"}, "set: no file given"},
      {{"set", "--name-date", "--from-photo", "a"}, "--name-date: needs --from-name"},
      {{"set", "--video-time=utc", "5", "a"}, "--video-time: needs --from-photo or --photo"},
      {{"set", "--from-photo", "--video-time=gmt", "a"},
       "--video-time: 'gmt' is neither utc nor local"},
      {{"set", "--from-photo", "--capture-zone=Asia/Kathmandu", "a"}, ""},
      {{"set", "--from-name", "--capture-zone", "-05:30", "a"}, ""},
      {{"set", "--from-photo", "--capture-zone=Mars/Olympus", "a"},
       "--capture-zone: 'Mars/Olympus' names no time zone"},
      {{"set", "--from-photo", "--capture-zone=+14:30", "a"},
       "--capture-zone: '+14:30' names no time zone"},
      {{"set", "--from-photo", "--capture-zone=+5:30", "a"},
       "--capture-zone: '+5:30' names no time zone"},
      {{"set", "--from-photo", "--capture-zone=", "a"}, "--capture-zone: '' names no time zone"},
      {{"set", "--capture-zone=Asia/Tokyo", "5", "a"},
       "--capture-zone: needs --from-photo or --from-name"},
      {{"set", "--shift=1h", "--capture-zone=Asia/Tokyo", "a"},
       "--capture-zone: needs --from-photo or --from-name"},
      {{"get", "--photo", "--capture-zone=Asia/Tokyo", "a"},
       "--capture-zone: not an option of get"},
      {{"get", "--from-photo", "a"}, "--from-photo: not an option of get"},
      {{"set", "--photo", "5", "a"}, "--photo: not an option of set"},
      {{"set", "--from", "a"}, "--from: ambiguous option"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(cli::ParseArguments(c.args).error, c.error);
  }
  const cli::Arguments both = cli::ParseArguments({"set", "--from-name", "--from-photo", "a", "b"});
  EXPECT_TRUE(both.from_photo && both.from_name);
  EXPECT_EQ(both.files, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(both.stamp);
  EXPECT_EQ(cli::ParseArguments({"set", "--from-photo", "--capture-zone=-05:30", "a"}).capture_zone,
            (NamedZone{"-05:30", -330}));
  EXPECT_EQ(
      cli::ParseArguments({"set", "--from-photo", "--capture-zone=Asia/Tokyo", "a"}).capture_zone,
      (NamedZone{"Asia/Tokyo", std::nullopt}));
}

TEST(CliPhotoArguments, TheSidecarsPlaceIsTheOrderOfTheOptions) {
  const struct {
    std::vector<std::string> args;
    bool sidecar_first;
  } kCases[] = {
      {{"set", "--from-sidecar", "a"}, true},
      {{"set", "--from-sidecar", "--from-photo", "a"}, true},
      {{"set", "--from-photo", "--from-sidecar", "a"}, false},
      {{"set", "--from-name", "--from-sidecar", "--from-photo", "a"}, false},
      {{"set", "--from-sidecar", "--from-photo", "--from-sidecar", "a"}, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const cli::Arguments arguments = cli::ParseArguments(c.args);
    EXPECT_EQ(arguments.error, "");
    EXPECT_TRUE(arguments.from_sidecar);
    EXPECT_EQ(arguments.sidecar_first, c.sidecar_first);
  }
  EXPECT_EQ(cli::ParseArguments({"set", "--from-sidecar", "--now", "a"}).error,
            "set: --from-photo, --from-name and --from-sidecar exclude --text, --reference and "
            "--now");
  EXPECT_EQ(cli::ParseArguments({"get", "--from-sidecar", "a"}).error,
            "--from-sidecar: not an option of get");
  // A sidecar's time is an instant, which no zone places.
  EXPECT_EQ(cli::ParseArguments({"set", "--from-sidecar", "--capture-zone=+02:00", "a"}).error,
            "--capture-zone: needs --from-photo or --from-name");
}

// A Google Takeout export as the export names its files, each photo given the export's day.
class CliSidecarTest : public CliPhotoTest {
 protected:
  static std::string Sidecar(const std::string& title, const std::string& timestamp) {
    return R"({"title": ")" + title + R"(", "creationTime": {"timestamp": "1700000000"},
  "photoTakenTime": {"timestamp": )" +
           timestamp + "}}";
  }
};

TEST_F(CliSidecarTest, EachFileOfAnExportTakesItsOwnSidecarsTime) {
  ASSERT_EQ(mkdir((dir_ / "takeout").c_str(), 0755), 0);
  const std::string long_a = "Holiday_photo_by_the_sea_2019_07_05_abcdefghijk_0001.jpg";
  const std::string long_b = "Holiday_photo_by_the_sea_2019_07_05_abcdefghijk_0002.jpg";
  const struct {
    std::string file;
    std::string json;  // "" for none
    std::string json_text;
    time_t modified;  // afterwards
  } kFiles[] = {
      {"IMG_0001.JPG", "IMG_0001.JPG.json", Sidecar("IMG_0001.JPG", R"("1000000001")"), 1000000001},
      {"IMG_0002.JPG", "IMG_0002.JPG.supplemental-metadata.json",
       Sidecar("IMG_0002.JPG", "1000000002"), 1000000002},
      {"Holiday_photo_by_the_sea_2019_07_05a.jpg",
       "Holiday_photo_by_the_sea_2019_07_05a.jpg.suppl.json",
       Sidecar("Holiday_photo_by_the_sea_2019_07_05a.jpg", R"("1000000003")"), 1000000003},
      {"\u00dcberraschungsfeier_bei_Gro\u00dfmutter_in_L\u00f6rrach_Sommer.jpg",
       "\u00dcberraschungsfeier_bei_Gro\u00dfmutter_in_L\u00f6rrach_S.json",
       Sidecar("\u00dcberraschungsfeier_bei_Gro\u00dfmutter_in_L\u00f6rrach_Sommer.jpg",
               R"("1000000004")"),
       1000000004},
      {"IMG(1).JPG", "IMG.JPG(1).json", Sidecar("IMG.JPG", R"("1000000005")"), 1000000005},
      {"IMG_0003-edited.JPG", "IMG_0003.JPG.json", Sidecar("IMG_0003.JPG", R"("1000000006")"),
       1000000006},
      {"IMG_0003.JPG", "", "", 1000000006},
      {"IMG_0004.MP4", "IMG_0004.HEIC.json", Sidecar("IMG_0004.HEIC", R"("1000000007")"),
       1000000007},
      {"IMG_0005.JPG", "IMG_0005.JPG.json", Sidecar("IMG_0005.JPG", R"("-141868800")"), -141868800},
      {long_a, "Holiday_photo_by_the_sea_2019_07_05_abcdefghij.json",
       Sidecar(long_a, R"("1000000008")"), 1000000008},
      {long_b, "", "", kCopied},
      {"IMG_0006.JPG", "", "", kCopied},
      {"IMG_0007.JPG", "IMG_0007.JPG.json", R"({"title": "IMG_0007.JPG"})", kCopied},
  };
  for (const auto& f : kFiles) {
    WriteFile(dir_ / ("takeout/" + f.file), "a photo", kCopied);
    if (!f.json.empty()) WriteFile(dir_ / ("takeout/" + f.json), f.json_text, kCopied);
  }
  const std::string cannot = "kalendo-cli: cannot set the stamp of takeout/";
  const Result set = Cli({"set", "-r", "--from-sidecar", "takeout"});
  EXPECT_EQ(set.code, 1);
  EXPECT_EQ(set.err, cannot + long_b + ": it has no sidecar\n" + cannot +
                         "IMG_0006.JPG: it has no sidecar\n" + cannot +
                         "IMG_0007.JPG: its sidecar names no time\n");
  for (const auto& f : kFiles) {
    SCOPED_TRACE(f.file);
    EXPECT_EQ(Modified(("takeout/" + f.file).c_str()), f.modified);
    if (!f.json.empty()) {
      EXPECT_EQ(Modified(("takeout/" + f.json).c_str()), kCopied);
    }
  }
  // A JSON named on the command line is no photo; nor does it look for a JSON of its own.
  EXPECT_EQ(Cli({"set", "--from-sidecar", "takeout/IMG_0001.JPG.json"}).err,
            cannot + "IMG_0001.JPG.json: it is a JSON file, no photo or video\n");
  const Result undo = Cli({"undo"});
  EXPECT_EQ(undo.code, 0) << undo.err;
  for (const auto& f : kFiles) {
    SCOPED_TRACE(f.file);
    EXPECT_EQ(Modified(("takeout/" + f.file).c_str()), kCopied);
  }
}

// The sources are asked in the order given: the sidecar first, or the photo's own time first.
TEST_F(CliSidecarTest, TheOrderOfTheOptionsIsTheOrderOfTheSources) {
  WriteFile(dir_ / "sub.jpg.json", Sidecar("sub.jpg", R"("1000000000")"), kCopied);
  WriteFile(dir_ / "plain.jpg.json", Sidecar("plain.jpg", R"("1000000000")"), kCopied);
  WriteFile(dir_ / "corrupt.jpg.json", R"({"title": "corrupt.jpg",)", kCopied);
  const time_t photo = Utc(2022, 6, 5, 15, 33, 33);
  const std::string cannot = "kalendo-cli: cannot set the stamp of ";
  const struct {
    std::vector<std::string> args;
    time_t modified;
    std::string err = "";
    int code = 0;
  } kCases[] = {
      {{"set", "--from-sidecar", "--from-photo", "sub.jpg"}, 1000000000, ""},
      {{"set", "--from-photo", "--from-sidecar", "sub.jpg"}, photo, ""},
      {{"set", "--from-photo", "--from-sidecar", "plain.jpg"}, 1000000000, ""},
      {{"set", "--from-sidecar", "--shift=-1h", "sub.jpg"}, 1000000000 - 3600, ""},
      // Neither: the sidecar's absence says less than the photo's reason, its fault more.
      {{"set", "--from-sidecar", "--from-photo", "shot.png"}, Utc(2021, 1, 2, 3, 4, 6), ""},
      {{"set", "--from-sidecar", "--from-photo", "old.jpg"},
       kCopied,
       cannot + "old.jpg: it has a capture time outside 1980 to 2107: 1979:12:31 23:59:58\n",
       1},
      {{"set", "--from-photo", "--from-sidecar", "corrupt.jpg"},
       kCopied,
       cannot + "corrupt.jpg: its sidecar is no JSON\n",
       1},
      {{"set", "-v", "--from-sidecar", "sub.jpg"},
       1000000000,
       "kalendo-cli: sub.jpg: taken 2001-09-09T01:46:40+00:00 (photoTakenTime of sub.jpg.json)\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    SetModified(dir_ / c.args.back(), kCopied);
    const Result set = Cli(c.args);
    EXPECT_EQ(set.err, c.err);
    EXPECT_EQ(set.code, c.code);
    EXPECT_EQ(Modified(c.args.back().c_str()), c.modified);
  }
}

// A sidecar that the system fails to read, its read failing with EIO under strace, is named
// with the system's reason, and its file is left as it is.
TEST_F(CliSidecarTest, ASidecarThatCannotBeReadIsNamedWithTheReason) {
  WriteFile(dir_ / "plain.jpg.json", Sidecar("plain.jpg", R"("1000000000")"), kCopied);
  const Result set = RunBinary(
      "/usr/bin/strace",
      {"-f", "-qq", "-o", "/dev/null", "-P", dir_ / "plain.jpg.json", "-e", "trace=read", "-e",
       "inject=read:error=EIO", KALENDO_CLI_BINARY, "set", "--from-sidecar", "plain.jpg"},
      dir_.Path(), dir_ / "state");
  EXPECT_EQ(set.err,
            "kalendo-cli: cannot set the stamp of plain.jpg: its sidecar cannot be read: "
            "Input/output error\n");
  EXPECT_EQ(set.code, 1);
  EXPECT_EQ(Modified("plain.jpg"), kCopied);
}

// On a FAT volume the capture time is the fields the volume stores, whatever its offset to UTC.
TEST_F(CliPhotoTest, OnAFatVolumeTheCaptureTimeIsTheFieldsItStores) {
  if (!RunningAsRoot()) GTEST_SKIP() << "only root can mount an image";
  if (const auto& refusal = test_support::MountNamespaceRefusal()) GTEST_SKIP() << *refusal;
  const std::string image = dir_ / "card.img";
  const std::string card = dir_ / "card";
  ASSERT_EQ(mkdir(card.c_str(), 0755), 0);
  std::ofstream(image).close();
  ASSERT_EQ(truncate(image.c_str(), 16 << 20), 0);
  ASSERT_EQ(std::system(("mkfs.vfat -F 16 -n KALENDO '" + image + "' > /dev/null").c_str()), 0)
      << "mkfs.vfat failed or is missing; scripts/setup.sh installs dosfstools";
  const std::string photo = fixtures::Jpeg(Taken("2022:06:05 15:33:33"));
  struct Outcome {
    int mounted;
    int code;
    time_t modified;
  };
  const Outcome outcome = InChildProcess(ChildSetup::kOwnMounts, [&] {
    const std::string mount =
        "mount -t vfat -o loop,time_offset=120 '" + image + "' '" + card + "' 2> /dev/null";
    Outcome o{std::system(mount.c_str()), -1, 0};
    if (o.mounted != 0) return o;
    std::ofstream(card + "/photo.jpg", std::ios::binary) << photo;
    // The process's own zone is not the volume's: UTC here, the card's clock two hours east.
    o.code = RunBinary(KALENDO_CLI_BINARY, {"set", "--from-photo", "card/photo.jpg"}, dir_.Path(),
                       dir_ / "state")
                 .code;
    o.modified = ModifiedOf(card + "/photo.jpg").tv_sec;
    umount(card.c_str());
    return o;
  });
  if (outcome.mounted != 0)
    GTEST_SKIP() << "the image could not be mounted (no vfat driver or no loop device)";
  EXPECT_EQ(outcome.code, 0);
  EXPECT_EQ(outcome.modified, Utc(2022, 6, 5, 13, 33, 32));
}

}  // namespace
}  // namespace kalendo
