// Runs the real kalendo-cli binary: each row an argument list with the standard output, standard
// error and exit code it must give, under TZ=UTC0, LC_ALL=C and a journal of the test's own.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "core/history/apply.h"
#include "core/history/journal.h"
#include "tests/core/file_fixture.h"
#include "tests/test_support.h"

namespace kalendo {
namespace {

using test_support::kNobody;
using test_support::Pack;
using test_support::Utc;

struct Result {
  std::string out;
  std::string err;
  int code = -1;
};

// Reads all of `fd`, then closes it.
std::string Drain(int fd) {
  std::string text;
  char buffer[65536];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  close(fd);
  return text;
}

// What `binary` gives for `args`, run in `directory` with the fixed environment.
Result RunBinary(const std::string& binary, const std::vector<std::string>& args,
                 const std::string& directory, const std::string& state) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) ADD_FAILURE() << "pipe";
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    if (chdir(directory.c_str()) != 0) _exit(126);
    std::vector<char*> argv = {const_cast<char*>(binary.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const std::string xdg = "XDG_STATE_HOME=" + state;
    char* env[] = {const_cast<char*>("TZ=UTC0"), const_cast<char*>("LC_ALL=C"),
                   const_cast<char*>(xdg.c_str()), const_cast<char*>("HOME=/nonexistent"), nullptr};
    execve(binary.c_str(), argv.data(), env);
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  // Standard error is small; standard output is read first and may be large.
  Result result;
  result.out = Drain(out[0]);
  result.err = Drain(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

void SetModified(const std::string& path, time_t seconds, long nanoseconds = 0) {
  const timespec times[2] = {{0, UTIME_OMIT}, {seconds, nanoseconds}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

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
    ASSERT_EQ(symlink("x", (dir_ / "tree/to-x").c_str()), 0);
    ASSERT_EQ(symlink("sub", (dir_ / "tree/to-sub").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (dir_ / "tree/dangling").c_str()), 0);
  }

  void Make(const std::string& name, time_t modified) {
    std::ofstream(dir_ / name) << name;
    SetModified(dir_ / name, modified);
  }

  Result Cli(const std::vector<std::string>& args) {
    return RunBinary(KALENDO_CLI_BINARY, args, dir_.Path(), dir_ / "state");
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
      {{"set", "5", "a", "-5"}, Command::kSet, "5", {}, "-5: unknown option"},
      {{"set", "--n", "a"}, Command::kSet, nullptr, {}, "--n: ambiguous option"},
      {{"set", "--text"}, Command::kSet, nullptr, {}, "--text: needs a value"},
      {{"get", "--now", "a"}, Command::kGet, nullptr, {}, "--now: not an option of get"},
      {{"set", "--now", "--text=x", "a"},
       Command::kSet,
       nullptr,
       {},
       "set: --text, --reference and --now exclude each other"},
      {{"set", "5"}, Command::kSet, nullptr, {}, "set: no file given"},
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
  const std::string try_help = "Try 'kalendo-cli --help' for more information.\n";
  const struct {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int code;
  } kCases[] = {
      {{"get", "a.txt", "b.txt"},
       "516384932\t6/7/95 1:05:08 pm\ta.txt\n1353798287\t5/17/20 10:20:30 am\tb.txt\n",
       "",
       0},
      {{"get", "old.txt"}, "0\t\told.txt\n", "", 0},
      {{"get", "tab\tname"}, "709042339\t2/3/01 4:05:06 am\ttab\\tname\n", "", 0},
      {{"get", "--null", "tab\tname"},
       std::string("709042339\t2/3/01 4:05:06 am\ttab\tname\0", 37),
       "",
       0},
      {{"get", "A.TXT", "a.*"},
       "",
       "kalendo-cli: A.TXT: File not found\nkalendo-cli: a.*: File not found\n",
       1},
      {{"get", "fifo"}, "", "kalendo-cli: fifo: Not an ordinary file\n", 1},
      {{"get", "tree"}, "", "kalendo-cli: tree: Is a directory\n", 1},
      {{"get", "-r", "tree"},
       "1570243328\t12/24/26 12:24:00 am\ttree/caf\xe9\n740360192\t1/1/02\ttree/sub/y\n"
       "706805760\t1/1/01\ttree/to-x\n706805760\t1/1/01\ttree/x\n",
       "",
       0},
      {{"convert", "516384932"}, "6/7/95 1:05:08 pm\n", "", 0},
      {{"convert", "-2145320960"}, "1/1/44\n", "", 0},
      {{"convert", "--text", "6/7/95 1:05:08 pm"}, "516384932\n", "", 0},
      {{"convert", "0"}, "", "kalendo-cli: convert: Invalid argument to date encode\n", 1},
      {{"convert", "516384958"},
       "",
       "kalendo-cli: convert: Invalid argument to time encode\n",
       1},  // a seconds field of 30
      {{"convert", "12x"}, "", "kalendo-cli: convert: '12x' is not a valid integer value\n", 1},
      {{"convert", "--text", "soon"},
       "",
       "kalendo-cli: convert: 'soon' is not a valid date and time\n",
       1},
      {{"set", "abc", "a.txt"}, "", "kalendo-cli: set: 'abc' is not a valid integer value\n", 1},
      {{"set", "0", "a.txt"}, "", "kalendo-cli: set: Invalid argument to date encode\n", 1},
      {{"set", "516384958", "a.txt"}, "", "kalendo-cli: set: Invalid argument to time encode\n", 1},
      {{"set", "--text", "13/45/99", "a.txt"},
       "",
       "kalendo-cli: set: '13/45/99' is not a valid date and time\n",
       1},
      {{"set", "-v", "516384932", "a.txt", "missing", "fifo", "tree"},
       "",
       "kalendo-cli: tree: Is a directory\nkalendo-cli: missing: File not found\n"
       "kalendo-cli: fifo: Not an ordinary file\n",
       1},
      {{"set", "--reference", "missing", "a.txt"}, "", "kalendo-cli: missing: File not found\n", 1},
      {{"set", "--bogus", "1", "a.txt"},
       "",
       "kalendo-cli: --bogus: unknown option\n" + try_help,
       2},
      {{"set", "-x"}, "", "kalendo-cli: -x: unknown option\n" + try_help, 2},
      {{"undo"}, "", "kalendo-cli: undo: nothing to undo\n", 1},
      {{"undo", "0"}, "", "kalendo-cli: undo: the count must be at least 1\n", 2},
      {{"--version"}, "kalendo-cli " KALENDO_VERSION "\n", "", 0},
  };
  SetModified(dir_ / "tree/caf\xe9", Utc(2026, 12, 24, 0, 24, 0));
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

// With --all hidden entries come too; with -v the walk names what it skips.
TEST_F(CliTest, RecursionTakesHiddenEntriesWithAllAndNamesWhatItSkips) {
  SetModified(dir_ / "tree/caf\xe9", Utc(2110, 1, 1, 0, 0, 0));
  const Result result = Cli({"get", "-r", "--all", "-v", "tree/"});
  EXPECT_EQ(result.out,
            "807469056\t1/1/04\ttree/.dot\n"
            "773914624\t1/1/03\ttree/.hid/z\n"
            "0\t\ttree/caf\xe9\n"  // a stamp past 2107
            "740360192\t1/1/02\ttree/sub/y\n"
            "706805760\t1/1/01\ttree/to-x\n"
            "706805760\t1/1/01\ttree/x\n");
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
  const std::size_t directories = 3 * dir_.Path().size() + std::strlen("/tree") * 2 +
                                  std::strlen("/tree/sub");
  const std::size_t record = std::stoul(dry.err.substr(dry.err.find_first_of("0123456789")));
  EXPECT_EQ(dry.err, "kalendo-cli: the record for undo would take " + std::to_string(record) +
                         " bytes\n");
  EXPECT_GT(record, directories);
  EXPECT_LT(record, directories + 4 * 60 + 3 * 30 + 120);
  EXPECT_EQ(dry.code, 0);
  EXPECT_NE(dry.out.find("1353798287\t5/17/20 10:20:30 am\t516384932\t6/7/95 1:05:08 pm\tb.txt\n"),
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
  ASSERT_TRUE(journal.NextUndoStep());
  // tree/x once, though its link names it too; a.txt reads as the stamp already.
  EXPECT_EQ(journal.NextUndoStep()->changes.size(), 4u);

  const Result undo = Cli({"undo", "-v"});
  EXPECT_EQ(undo.err, "");
  EXPECT_EQ(undo.code, 0);
  EXPECT_EQ(std::count(undo.out.begin(), undo.out.end(), '\n'), 4);
  EXPECT_EQ(ModifiedOf(dir_ / "tree/x").tv_sec, Utc(2001, 1, 1, 0, 0, 0));
  EXPECT_EQ(ModifiedOf(dir_ / "b.txt").tv_sec, before_b);
  EXPECT_FALSE(journal.NextUndoStep());
}

// undo N goes back over the newest N steps, of the window as of the command line.
TEST_F(CliTest, UndoNUndoesTheNewestStepsAWindowApplyAmongThem) {
  Journal journal(dir_ / "state/kalendo/journal");
  ASSERT_EQ(ApplyStamp(dir_ / "a.txt", NameMatch::kExact, Pack(2010, 1, 1, 0, 0, 0), &journal),
            ApplyOutcome::kChanged);
  EXPECT_EQ(Cli({"set", "--text", "1/2/2011 3:04:06 pm", "b.txt", "old.txt"}).code, 0);
  EXPECT_EQ(Cli({"set", "--reference", "b.txt", "--no-journal", "tab\tname"}).code, 0);
  EXPECT_EQ(ModifiedOf(dir_ / "tab\tname").tv_sec, ModifiedOf(dir_ / "b.txt").tv_sec);
  EXPECT_EQ(ModifiedOf(dir_ / "b.txt").tv_sec, Utc(2011, 1, 2, 15, 4, 6));
  const Result undo = Cli({"undo", "3"});
  EXPECT_EQ(undo.err, "kalendo-cli: undo: nothing to undo\n");
  EXPECT_EQ(undo.code, 1);
  EXPECT_EQ(ModifiedOf(dir_ / "a.txt").tv_sec, Utc(1995, 6, 7, 13, 5, 8));
  EXPECT_EQ(ModifiedOf(dir_ / "b.txt").tv_sec, Utc(2020, 5, 17, 10, 20, 30));
  EXPECT_EQ(ModifiedOf(dir_ / "old.txt").tv_sec, 100);
  // The window's redo makes its own Apply again, then the command line's group.
  EXPECT_EQ(RedoLastChange(journal), dir_ / "a.txt");
  EXPECT_EQ(RedoLastChange(journal), dir_ / "b.txt");
  EXPECT_EQ(ModifiedOf(dir_ / "old.txt").tv_sec, Utc(2011, 1, 2, 15, 4, 6));
}

// A file of another owner is that file's failure, and the others are set.
TEST_F(CliTest, AFileOfAnotherOwnerFailsAloneForAnOrdinaryUser) {
  if (!RunningAsRoot()) GTEST_SKIP() << "only root can make a file that another user owns";
  // The build tree may lie where the ordinary user cannot reach; the binary goes beside the files.
  const std::string binary = dir_ / "kalendo-cli";
  std::filesystem::copy_file(KALENDO_CLI_BINARY, binary);
  ASSERT_EQ(chmod(binary.c_str(), 0755), 0);
  ASSERT_EQ(chown((dir_ / "b.txt").c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chmod(dir_.Path().c_str(), 0777), 0);
  struct Outcome {
    int code;
    char err[256];
  };
  const Outcome outcome = InChildProcess(ChildSetup::kOrdinaryUser, [&] {
    const Result result = RunBinary(binary, {"set", "740360192", "a.txt", "b.txt"}, dir_.Path(),
                                    dir_ / "nobody-state");
    Outcome o{result.code, {}};
    std::strncpy(o.err, result.err.c_str(), sizeof o.err - 1);
    return o;
  });
  EXPECT_EQ(outcome.code, 1);
  EXPECT_STREQ(outcome.err, "kalendo-cli: a.txt: File access denied\n");
  EXPECT_EQ(ModifiedOf(dir_ / "b.txt").tv_sec, Utc(2002, 1, 1, 0, 0, 0));
  EXPECT_EQ(ModifiedOf(dir_ / "a.txt").tv_sec, Utc(1995, 6, 7, 13, 5, 8));
}

}  // namespace
}  // namespace kalendo
