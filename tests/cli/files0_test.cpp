// SPDX-License-Identifier: GPL-3.0-or-later
// kalendo-cli's --files0-from, run as a process: names read from a NUL-separated list (a file or
// standard input) in place of operands, each byte of a name kept, the faults of the list named
// with their place in it, and a list of any length taken one name at a time.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

#include "tests/cli/cli_process.h"
#include "tests/core/file_fixture.h"
#include "tests/test_support.h"

namespace kalendo {
namespace {

using process_test::kTryHelp;
using process_test::Result;
using process_test::RunBinary;
using process_test::RunOptions;
using test_support::Utc;
using std::string_literals::operator""s;

// Whole seconds only. The -1 for a file that cannot be read is also the second before 1970, so a
// test that expects that time could not tell the two apart.
std::time_t ModifiedOf(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return -1;
  return status.st_mtim.tv_sec;
}

// Each test gets a fresh scratch directory, which is also where the program runs, so the names in
// arguments and lists are relative to it. Every run in a test is given the same state path, which
// is how a later undo finds what an earlier set recorded.
class Files0Test : public testing::Test {
 protected:
  // A file of the scratch directory, modified at `time`.
  void Make(const std::string& name, std::time_t time) {
    const std::string path = dir_ / name;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A failed ASSERT in here leaves only this helper; the calling test goes on to its next
    // statement.
    ASSERT_GE(fd, 0) << name;
    close(fd);
    // UTIME_OMIT leaves the access time alone, and the seconds beside it are ignored.
    const timespec times[2] = {{0, UTIME_OMIT}, {time, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  void WriteList(const std::string& name, const std::string& bytes) {
    // The string's own length is written, so NUL bytes inside it reach the file. The temporary
    // stream closes at the end of the statement, and the list is complete before a program is
    // started on it.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  Result Cli(const std::vector<std::string>& args, const RunOptions& options = {}) {
    return RunBinary(KALENDO_CLI_BINARY, args, dir_.Path(), dir_ / "state", options);
  }

  ScratchDir dir_;
};

// The time of every file of the table, as get prints it before a name.
constexpr char kFields[] = "709042339\t2/3/2001 4:05:06 am\t";

TEST_F(Files0Test, EachListGivesItsOutputAndExitCode) {
  // The DOSTIME in kFields is this time packed: the date is 21 << 9 | 2 << 5 | 3 = 10819, with
  // years counted from 1980, and the time is 4 << 11 | 5 << 5 | 3 = 8355, with seconds halved.
  // 10819 * 65536 + 8355 = 709042339. An odd second here would not survive that halving.
  const std::time_t kTime = Utc(2001, 2, 3, 4, 5, 6);
  for (const char* name : {"a", "b", "new\nline", "tab\tname", "caf\xe9", "notes.txt"}) {
    Make(name, kTime);
  }
  ASSERT_EQ(mkdir((dir_ / "tree").c_str(), 0755), 0);
  Make("tree/x", kTime);
  Make("tree/notes.txt", kTime);
  const timespec kTreeTime[2] = {{0, UTIME_OMIT}, {kTime, 0}};
  // This has to come after the files inside are made, because adding an entry to a directory moves
  // its modification time. The row that prints the directory's own stamp expects kFields.
  ASSERT_EQ(utimensat(AT_FDCWD, (dir_ / "tree").c_str(), kTreeTime, 0), 0);
  const std::string line = kFields;
  const struct {
    const char* what;
    // Lists with NULs inside need the s suffix; converted from a plain literal, the string would
    // end at the first NUL.
    std::string list;  // the bytes of the file "list"
    std::vector<std::string> args;
    bool from_stdin;  // the list is standard input too
    std::string out;
    // The number after the list's name counts names from 1, empty ones included. In "\0a\0\0" the
    // names are "", "a" and "", so 1 and 3 are reported; the last NUL ends the third name and
    // starts no fourth.
    std::string err;
    // 0 when all went well, 1 when the list or one of its names failed, even if others were
    // printed, and 2 when the command line itself is refused.
    int code;
  } kCases[] = {
      {"names of any byte but NUL, the last without its NUL",
       "new\nline\0tab\tname\0caf\xe9"s,
       {"get", "--files0-from=list"},
       false,
       line + "new\\nline\n" + line + "tab\\tname\n" + line + "caf\\xe9\n",
       "",
       0},
      {"raw names with --null",
       "new\nline\0a\0"s,
       {"get", "--null", "--files0-from", "list"},
       false,
       line + "new\nline\0"s + line + "a\0"s,
       "",
       0},
      {"standard input",
       "a\0b\0"s,
       {"get", "--files0-from=-"},
       true,
       line + "a\n" + line + "b\n",
       "",
       0},
      {"a zero-length name between two",
       "a\0\0b"s,
       {"get", "--files0-from=list"},
       false,
       line + "a\n" + line + "b\n",
       "kalendo-cli: list:2: invalid zero-length file name\n",
       1},
      {"a zero-length name from standard input, first and last",
       "\0a\0\0"s,
       {"get", "--files0-from=-"},
       true,
       line + "a\n",
       "kalendo-cli: -:1: invalid zero-length file name\n"
       "kalendo-cli: -:3: invalid zero-length file name\n",
       1},
      {"an empty list", "", {"get", "--files0-from=list"}, false, "", "", 0},
      {"a name of no file, and the run goes on",
       "gone\0a"s,
       {"get", "--files0-from=list"},
       false,
       line + "a\n",
       "kalendo-cli: cannot read the stamp of gone: No such file or directory\n",
       1},
      {"a directory, not walked without -r: its own stamp",
       "tree\0a"s,
       {"get", "--files0-from=list"},
       false,
       line + "tree\n" + line + "a\n",
       "",
       0},
      {"a directory, walked with -r",
       "tree"s,
       {"get", "-r", "--files0-from=list"},
       false,
       line + "tree/notes.txt\n" + line + "tree/x\n",
       "",
       0},
      // A file the list names is refused when it is no photo; one found below a directory is
      // passed over.
      {"a named file that is no photo, and one below a directory",
       "tree\0notes.txt"s,
       {"set", "-r", "-n", "--from-photo", "--files0-from=list"},
       false,
       "",
       "kalendo-cli: cannot set the stamp of notes.txt: it is no photo or video whose metadata "
       "Kalendo reads\n"
       "kalendo-cli: the record for undo would take 0 bytes\n",
       1},
      {"a list that is not there",
       "",
       {"get", "--files0-from=missing"},
       false,
       "",
       "kalendo-cli: cannot open the list of names missing: No such file or directory\n",
       1},
      {"a list that cannot be read",
       "",
       {"set", "--now", "--files0-from=tree"},
       false,
       "",
       "kalendo-cli: cannot read the list of names tree: Is a directory\n",
       1},
      {"operands beside the list",
       "a",
       {"get", "--files0-from=list", "b"},
       false,
       "",
       "kalendo-cli: b: file operands cannot be combined with --files0-from\n" + kTryHelp,
       2},
      {"a DOSTIME and operands beside the list",
       "a",
       {"set", "709042339", "--files0-from=-", "a"},
       true,
       "",
       "kalendo-cli: a: file operands cannot be combined with --files0-from\n" + kTryHelp,
       2},
      {"a command that takes no files",
       "a",
       {"convert", "--files0-from=list", "5"},
       false,
       "",
       "kalendo-cli: --files0-from: not an option of convert\n" + kTryHelp,
       2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // Written anew for every row, also where the arguments name another list, so no names are left
    // from the row before.
    WriteList("list", c.list);
    const Result result = Cli(c.args, {.input = c.from_stdin ? dir_ / "list" : ""});
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.code, c.code);
  }
}

// A set over a list is one step, which undo takes back file by file.
TEST_F(Files0Test, SetOverAListIsOneStepOfUndo) {
  // The last name begins with a dash, which among the arguments would look like an option; from
  // the list it must be taken as a file.
  const std::vector<std::string> kNames = {"new\nline", "tab\tname", "caf\xe9", "-dash"};
  std::string list;
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    // Seconds 1, 3, 5 and 7: odd, so a restore by way of a DOSTIME's two-second steps would miss
    // them, and different, so times swapped between files would show.
    Make(kNames[i], Utc(2001, 2, 3, 4, 5, static_cast<int>(2 * i + 1)));
    // The NUL is added as a char; as the literal "\0" it would be an empty C string and add
    // nothing.
    list += kNames[i] + '\0';
  }
  WriteList("list", list);
  const Result set =
      Cli({"set", "--text", "@802530309", "--files0-from=-"}, {.input = dir_ / "list"});
  EXPECT_EQ(set.err, "");
  EXPECT_EQ(set.code, 0);
  for (const std::string& name : kNames) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ModifiedOf(dir_ / name), 802530309);
  }
  const Result undo = Cli({"undo"});
  EXPECT_EQ(undo.err, "");
  EXPECT_EQ(undo.code, 0);
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    SCOPED_TRACE(kNames[i]);
    EXPECT_EQ(ModifiedOf(dir_ / kNames[i]), Utc(2001, 2, 3, 4, 5, static_cast<int>(2 * i + 1)));
  }
  // A step for each file would leave more to undo, and this run would succeed.
  EXPECT_EQ(Cli({"undo"}).code, 1);  // the one step is gone
}

// Every name of find -print0 over a tree of 200,000 files is taken, by get and by a dry run.
TEST_F(Files0Test, TakesEveryNameThatFindPrints) {
  constexpr int kFiles = 200'000;
  constexpr int kPerDirectory = 1000;
  ASSERT_EQ(mkdir((dir_ / "tree").c_str(), 0755), 0);
  // 200 directories of 1000 files. kFiles must stay a multiple of kPerDirectory, or the count of
  // listed names below falls short.
  for (int d = 0; d < kFiles / kPerDirectory; ++d) {
    const std::string directory = "tree/d" + std::to_string(d);
    ASSERT_EQ(mkdir((dir_ / directory).c_str(), 0755), 0);
    for (int f = 0; f < kPerDirectory; ++f) {
      const int fd =
          open((dir_ / (directory + "/f" + std::to_string(f))).c_str(), O_WRONLY | O_CREAT, 0644);
      ASSERT_GE(fd, 0);
      // Closed at once, since holding this many files open would run into the limit on
      // descriptors.
      close(fd);
    }
  }
  // Run in the scratch directory, so the printed paths begin with "tree/" and resolve again when
  // the program reads them there.
  const Result find =
      RunBinary("/usr/bin/find", {"tree", "-type", "f", "-print0"}, dir_.Path(), dir_ / "state");
  ASSERT_EQ(find.code, 0);
  WriteList("list", find.out);

  const Result get = Cli({"get", "--files0-from=list"});
  EXPECT_EQ(get.err, "");
  EXPECT_EQ(get.code, 0);
  // Each line ends with its name, in the list's order.
  std::vector<std::string> listed, printed;
  // For "tree/d0/f0" and its NUL, end is 10, the name is bytes 0 to 9 and the next search starts
  // at 11.
  for (std::size_t at = 0, end; (end = find.out.find('\0', at)) != std::string::npos;
       at = end + 1) {
    listed.push_back(find.out.substr(at, end - at));
  }
  for (std::size_t at = 0, end; (end = get.out.find('\n', at)) != std::string::npos; at = end + 1) {
    // The name follows the last tab before the newline. This split works because the names made
    // here hold neither tabs nor newlines.
    const std::size_t name = get.out.rfind('\t', end) + 1;
    printed.push_back(get.out.substr(name, end - name));
  }
  EXPECT_EQ(listed.size(), static_cast<std::size_t>(kFiles));
  // Order counts as well as content. A mismatch is reported only as false, without the name that
  // differs.
  EXPECT_TRUE(printed == listed);

  // Standard error is not compared here, as a dry run reports there the size of the record for
  // undo.
  const Result set = Cli({"set", "-n", "709042339", "--files0-from=-"}, {.input = dir_ / "list"});
  EXPECT_EQ(set.code, 0);
  EXPECT_EQ(std::count(set.out.begin(), set.out.end(), '\n'), kFiles);
}

}  // namespace
}  // namespace kalendo
