// SPDX-License-Identifier: GPL-3.0-or-later
// kalendo-cli and folders, run as a process: a directory named is its own entry for get, set,
// --reference and undo, and a walk sets the directories' own stamps with --dirs (the run's time)
// or --dirs-from-newest (each the newest of its entries once the run has set them, deepest
// first), in the same step of undo as the files.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <map>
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
using test_support::Utc;

timespec ModifiedOf(const std::string& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) return {-1, 0};
  return status.st_mtim;
}

bool Same(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

std::string Text(const timespec& time) {
  return std::to_string(time.tv_sec) + "." + std::to_string(time.tv_nsec);
}

// A scratch directory that is the current one for each run, its journal inside it.
class FoldersTest : public testing::Test {
 protected:
  void SetTime(const std::string& name, const timespec& time) {
    const timespec times[2] = {{0, UTIME_OMIT}, time};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir_ / name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << name;
  }
  void MakeFile(const std::string& name, const timespec& time) {
    std::ofstream(dir_ / name) << name;
    SetTime(name, time);
  }
  void MakeDirectory(const std::string& name) {
    ASSERT_EQ(mkdir((dir_ / name).c_str(), 0755), 0) << name;
  }
  Result Cli(const std::vector<std::string>& args) {
    return RunBinary(KALENDO_CLI_BINARY, args, dir_.Path(), dir_ / "state");
  }

  // The times of `names`, links not followed.
  std::map<std::string, timespec> TimesOf(const std::vector<std::string>& names) {
    std::map<std::string, timespec> times;
    for (const std::string& name : names) times[name] = ModifiedOf(dir_ / name);
    return times;
  }

  ScratchDir dir_;
};

// The tree of the table: three levels of folders, a hidden file newer than the rest, a link
// whose own time is not its target's, an empty folder and a FIFO, which the walk skips. Times
// have odd seconds and nanoseconds.
class TreeTest : public FoldersTest {
 protected:
  static constexpr timespec kOld{946684800, 0};  // 2000-01-01, every folder's time before
  static timespec At(int year, int second, long nanoseconds) {
    return {Utc(year, 6, 1, 12, 0, second), nanoseconds};
  }

  void MakeTree() {
    for (const char* name : {"tree", "tree/a", "tree/a/b", "tree/empty"}) MakeDirectory(name);
    MakeFile("tree/a/b/deep.jpg", At(2021, 1, 5));
    MakeFile("tree/a/b/older.jpg", At(2019, 3, 0));
    MakeFile("tree/a/mid.jpg", At(2020, 7, 0));
    MakeFile("tree/top.jpg", At(2018, 9, 0));
    MakeFile("tree/a/.hidden", At(2024, 11, 0));
    ASSERT_EQ(symlink("top.jpg", (dir_ / "tree/link").c_str()), 0);
    SetTime("tree/link", At(2022, 13, 7));  // the link's own time
    ASSERT_EQ(mkfifo((dir_ / "tree/a/b/pipe").c_str(), 0644), 0);
    SetTime("tree/a/b/pipe", At(2025, 1, 0));
    for (const char* name : {"tree/a/b", "tree/a", "tree/empty", "tree"}) SetTime(name, kOld);
  }

  const std::vector<std::string> kEntries = {
      "tree",           "tree/a",         "tree/a/b",          "tree/empty",
      "tree/top.jpg",   "tree/a/mid.jpg", "tree/a/b/deep.jpg", "tree/a/b/older.jpg",
      "tree/a/.hidden", "tree/link"};
};

TEST_F(TreeTest, EachRunSetsTheFoldersItAsksForAndOneUndoTakesThemAllBack) {
  const timespec kText{Utc(2023, 3, 4, 5, 6, 7), 0};
  const std::string text = "--text=2023-03-04T05:06:07Z";
  // The tree's files at the time of `text`, and `folders` beside them.
  const auto files_and = [&](std::map<std::string, timespec> folders) {
    for (const char* file :
         {"tree/top.jpg", "tree/a/mid.jpg", "tree/a/b/deep.jpg", "tree/a/b/older.jpg"}) {
      folders.emplace(file, kText);
    }
    return folders;
  };
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::map<std::string, timespec> after;  // the entries that change, and how
  } kCases[] = {
      {"the folders alone, each its newest entry's time: a link by its own, hidden files not",
       {"set", "-r", "--dirs-from-newest", "tree"},
       {{"tree/a/b", At(2021, 1, 5)}, {"tree/a", At(2021, 1, 5)}, {"tree", At(2022, 13, 7)}}},
      {"with --all, the hidden file too",
       {"set", "-r", "--all", "--dirs-from-newest", "tree"},
       {{"tree/a/b", At(2021, 1, 5)}, {"tree/a", At(2024, 11, 0)}, {"tree", At(2024, 11, 0)}}},
      {"after the files' own change; the link keeps its own time, the empty folder its",
       {"set", "-r", "--dirs-from-newest", text, "tree"},
       files_and({{"tree/a/b", kText}, {"tree/a", kText}, {"tree", kText}})},
      {"without a record, the same",
       {"set", "-r", "--no-journal", "--dirs-from-newest", "tree"},
       {{"tree/a/b", At(2021, 1, 5)}, {"tree/a", At(2021, 1, 5)}, {"tree", At(2022, 13, 7)}}},
      {"--dirs: every folder the run's time, the empty one too",
       {"set", "-r", "--dirs", text, "tree"},
       files_and({{"tree/a/b", kText}, {"tree/a", kText}, {"tree/empty", kText}, {"tree", kText}})},
      {"--dirs with a shift: each folder's own time moved",
       {"set", "-r", "--dirs", "--shift=+1h", "tree/a/b"},
       {{"tree/a/b/deep.jpg", {At(2021, 1, 5).tv_sec + 3600, 5}},
        {"tree/a/b/older.jpg", {At(2019, 3, 0).tv_sec + 3600, 0}},
        {"tree/a/b", {kOld.tv_sec + 3600, 0}}}},
      {"no folder without --dirs",
       {"set", "-r", text, "tree/a"},
       {{"tree/a/mid.jpg", kText}, {"tree/a/b/deep.jpg", kText}, {"tree/a/b/older.jpg", kText}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    MakeTree();
    const std::map<std::string, timespec> before = TimesOf(kEntries);
    const Result set = Cli(c.args);
    EXPECT_EQ(set.err, "");
    EXPECT_EQ(set.code, 0);
    for (const auto& [name, time] : TimesOf(kEntries)) {
      const auto changed = c.after.find(name);
      const timespec& expected = changed != c.after.end() ? changed->second : before.at(name);
      EXPECT_TRUE(Same(time, expected)) << name << ": " << Text(time) << ", not " << Text(expected);
    }
    if (std::find(c.args.begin(), c.args.end(), "--no-journal") == c.args.end()) {
      const Result undo = Cli({"undo"});
      EXPECT_EQ(undo.err, "");
      EXPECT_EQ(undo.code, 0);
      for (const auto& [name, time] : TimesOf(kEntries)) {
        EXPECT_TRUE(Same(time, before.at(name))) << "after undo: " << name;
      }
    }
    ASSERT_EQ(std::system(("rm -rf '" + dir_ / "tree" + "'").c_str()), 0);
  }
}

TEST_F(TreeTest, ADryRunPrintsEachFolderDeepestFirstAndChangesNothing) {
  MakeTree();
  const std::map<std::string, timespec> before = TimesOf(kEntries);
  const Result dry = Cli({"set", "-r", "-n", "--dirs-from-newest", "tree"});
  EXPECT_EQ(dry.code, 0);
  EXPECT_EQ(dry.out,
            "673251328\t1/1/2000\t1388404736\t6/1/2021 12:00:00 pm\ttree/a/b\n"
            "673251328\t1/1/2000\t1388404736\t6/1/2021 12:00:00 pm\ttree/a\n"
            "673251328\t1/1/2000\t1421959174\t6/1/2022 12:00:12 pm\ttree\n");
  EXPECT_EQ(TimesOf(kEntries).size(), before.size());
  for (const auto& [name, time] : TimesOf(kEntries)) EXPECT_TRUE(Same(time, before.at(name)));
}

// A folder that gained an entry since its run has another time: undo leaves it, says so, and
// takes back the rest.
TEST_F(TreeTest, UndoLeavesAFolderWhoseEntriesChangedSince) {
  MakeTree();
  const std::map<std::string, timespec> before = TimesOf(kEntries);
  ASSERT_EQ(Cli({"set", "-r", "--dirs-from-newest", "--text=2023-03-04T05:06:07Z", "tree"}).code,
            0);
  MakeFile("tree/a/new.jpg", At(2001, 1, 0));
  const Result undo = Cli({"undo"});
  EXPECT_EQ(undo.err, "kalendo-cli: " + dir_ / "tree/a" +
                          ": The stamp of a has changed since Kalendo set it; it was left as it "
                          "is\n");
  EXPECT_EQ(undo.code, 1);
  for (const auto& [name, time] : TimesOf(kEntries)) {
    if (name == "tree/a") {
      EXPECT_FALSE(Same(time, before.at(name)));
    } else {
      EXPECT_TRUE(Same(time, before.at(name))) << name;
    }
  }
}

// A folder named is its own entry, whatever the slashes or dots its name ends in; the root is
// none, and a folder has no capture time.
TEST_F(FoldersTest, AFolderNamedIsItsOwnEntryForGetSetReferenceAndUndo) {
  MakeDirectory("album");
  MakeDirectory("album/inner");
  MakeFile("album/x.jpg", {Utc(2001, 2, 3, 4, 5, 7), 0});
  MakeFile("note.txt", {Utc(2001, 2, 3, 4, 5, 7), 0});
  SetTime("album/inner", {Utc(2010, 1, 1, 0, 0, 1), 250000000});
  SetTime("album", {Utc(2002, 1, 1, 0, 0, 0), 0});
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int code;
  } kCases[] = {
      {"get", {"get", "album"}, "740360192\t1/1/2002\talbum\n", "", 0},
      {"get, a slash after it",
       {"get", "--exact", "album//"},
       "740360192\t2002-01-01T00:00:00.000000000+00:00\talbum\n",
       "",
       0},
      {"get of the root",
       {"get", "/"},
       "",
       "kalendo-cli: /: the root directory has no stamp that Kalendo takes\n",
       1},
      {"set, its files left as they are",
       {"set", "-v", "--text=2005-05-05T05:05:05.5", "album/"},
       "740360192\t1/1/2002\t849684642\t5/5/2005 5:05:04 am\talbum\n",
       "",
       0},
      {"set from a folder's time", {"set", "--reference=album/inner/", "note.txt"}, "", "", 0},
      {"set of a folder from a photo",
       {"set", "--from-photo", "album"},
       "",
       "kalendo-cli: cannot set the stamp of album: a directory has no capture time\n",
       1},
      {"set of inner by '.'",
       {"set", "-v", "--text=2006-06-06T06:06:06", "album/inner/."},
       "1008795648\t1/1/2010\t885403843\t6/6/2006 6:06:06 am\t" + dir_ / "album/inner" + "\n",
       "",
       0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const Result result = Cli(c.args);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.code, c.code);
  }
  EXPECT_TRUE(Same(ModifiedOf(dir_ / "album"), {Utc(2005, 5, 5, 5, 5, 5), 500000000}));
  EXPECT_TRUE(Same(ModifiedOf(dir_ / "album/x.jpg"), {Utc(2001, 2, 3, 4, 5, 7), 0}));
  EXPECT_TRUE(Same(ModifiedOf(dir_ / "note.txt"), {Utc(2010, 1, 1, 0, 0, 1), 250000000}));
  EXPECT_TRUE(Same(ModifiedOf(dir_ / "album/inner"), {Utc(2006, 6, 6, 6, 6, 6), 0}));
  // Each set is a step of undo: inner's, note's, then album's own.
  ASSERT_EQ(Cli({"undo", "3"}).code, 0);
  EXPECT_TRUE(Same(ModifiedOf(dir_ / "album"), {Utc(2002, 1, 1, 0, 0, 0), 0}));
  EXPECT_TRUE(Same(ModifiedOf(dir_ / "album/inner"), {Utc(2010, 1, 1, 0, 0, 1), 250000000}));
  EXPECT_TRUE(Same(ModifiedOf(dir_ / "note.txt"), {Utc(2001, 2, 3, 4, 5, 7), 0}));
}

TEST_F(FoldersTest, TheFolderOptionsOfAUsageThatCannotBeAreRefused) {
  MakeDirectory("album");
  const struct {
    std::vector<std::string> args;
    std::string err;
  } kCases[] = {
      {{"set", "--dirs", "--now", "album"}, "--dirs: needs -r"},
      {{"set", "--dirs-from-newest", "album"}, "--dirs-from-newest: needs -r"},
      {{"set", "-r", "--dirs", "--dirs-from-newest", "--now", "album"},
       "set: --dirs and --dirs-from-newest exclude each other"},
      {{"set", "-r", "--dirs", "--from-photo", "album"},
       "--dirs: a directory has no capture time; use --dirs-from-newest"},
      {{"set", "-r", "--dirs", "album"}, "set: no file given"},
      {{"get", "-r", "--dirs", "album"}, "--dirs: not an option of get"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Result result = Cli(c.args);
    EXPECT_EQ(result.err, "kalendo-cli: " + c.err + "\n" + kTryHelp);
    EXPECT_EQ(result.code, 2);
  }
}

// A thousand levels, their path far past the system's limit: each folder is dated by the file at
// the bottom, and one undo takes every level back.
TEST_F(FoldersTest, AThousandLevelsAreEachDatedByTheFileAtTheBottom) {
  constexpr int kLevels = 1000;
  const std::string level = "level-of-a-deep-tree";
  std::string path = "deep";
  MakeDirectory(path);
  std::vector<std::string> folders = {path};
  while (folders.size() < kLevels && path.size() < 3000) {
    path += "/" + level;
    MakeDirectory(path);
    folders.push_back(path);
  }
  // Past the path limit, each level is made and reached from the one above.
  int fd = open((dir_ / folders.back()).c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (int i = static_cast<int>(folders.size()); i < kLevels; ++i) {
    ASSERT_EQ(mkdirat(fd, level.c_str(), 0755), 0);
    const int next = openat(fd, level.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(next, 0);
    const timespec old[2] = {{0, UTIME_OMIT}, {946684800, 0}};
    ASSERT_EQ(futimens(fd, old), 0);
    close(fd);
    fd = next;
  }
  const int file = openat(fd, "bottom.jpg", O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(file, 0);
  const timespec bottom[2] = {{0, UTIME_OMIT}, {Utc(2021, 6, 1, 12, 0, 1), 5}};
  ASSERT_EQ(futimens(file, bottom), 0);
  close(file);
  const timespec old[2] = {{0, UTIME_OMIT}, {946684800, 0}};
  ASSERT_EQ(futimens(fd, old), 0);
  for (const std::string& folder : folders) SetTime(folder, {946684800, 0});

  const Result set = Cli({"set", "-r", "--dirs-from-newest", "deep"});
  EXPECT_EQ(set.err, "");
  EXPECT_EQ(set.code, 0);
  struct stat status {};
  ASSERT_EQ(fstat(fd, &status), 0);
  EXPECT_TRUE(Same(status.st_mtim, bottom[1]));
  for (const std::string& folder : folders) {
    EXPECT_TRUE(Same(ModifiedOf(dir_ / folder), bottom[1])) << folder.size();
  }
  const Result undo = Cli({"undo"});
  EXPECT_EQ(undo.err, "");
  EXPECT_EQ(undo.code, 0);
  ASSERT_EQ(fstat(fd, &status), 0);
  EXPECT_EQ(status.st_mtim.tv_sec, 946684800);
  for (const std::string& folder : folders) {
    EXPECT_EQ(ModifiedOf(dir_ / folder).tv_sec, 946684800) << folder.size();
  }
  close(fd);
}

}  // namespace
}  // namespace kalendo
