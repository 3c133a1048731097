// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/history/apply.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "core/files/clock_table.h"
#include "core/files/filestamp.h"
#include "core/files/path.h"
#include "core/history/journal.h"
#include "core/history/revisit.h"
#include "core/time/exceptions.h"
#include "tests/core/file_fixture.h"
#include "tests/core/history_fixture.h"
#include "tests/test_support.h"

namespace kalendo {
namespace {

using history_test::NextUndo;
using history_test::RedoStep;
using history_test::RunEach;
using history_test::RunOver;
using history_test::UndoStep;
using test_support::MessageOf;
using test_support::Pack;
using test_support::ScopedTimeZone;
using test_support::Utc;

timespec ModifiedOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
  return status.st_mtim;
}

// A file with a modification time to the nanosecond, an odd second included, and a journal, in a
// scratch directory that is the current directory.
class ApplyTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(chdir(dir_.Path().c_str()), 0);
    MakeFile("photo.jpg", {Utc(2020, 5, 17, 10, 20, 31), 123456789});
  }

  void MakeFile(const std::string& name, const timespec& modified) {
    std::ofstream(name) << "data of " << name;
    const timespec times[2] = {{0, UTIME_OMIT}, modified};
    ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
  }

  ScopedTimeZone utc_{"UTC0"};
  ScratchDir dir_;
  CurrentDirectoryGuard cwd_;
  Journal journal_{dir_ / "state/kalendo/journal"};
};

TEST_F(ApplyTest, StampThatTheFileHasLeavesItUntouched) {
  const timespec before = ModifiedOf("photo.jpg");
  EXPECT_EQ(ApplyStamp("photo.jpg", NameMatch::kExact, GetFileDosTime("photo.jpg"), &journal_),
            ApplyOutcome::kLeftAsItWas);
  EXPECT_TRUE(ModifiedOf("photo.jpg") == before);
  EXPECT_FALSE(NextUndo(journal_));
}

TEST_F(ApplyTest, UndoBringsBackTheTimeToTheNanosecondAndRedoMakesTheChangeAgain) {
  const timespec before = ModifiedOf("photo.jpg");
  const DosTime stamp = Pack(1999, 12, 31, 23, 59, 58);
  ASSERT_EQ(ApplyStamp("PHOTO.JPG", NameMatch::kSearch, stamp, &journal_), ApplyOutcome::kChanged);
  EXPECT_TRUE(ModifiedOf("photo.jpg") == (timespec{Utc(1999, 12, 31, 23, 59, 58), 0}));

  EXPECT_EQ(UndoLastChange(journal_), dir_ / "photo.jpg");
  EXPECT_TRUE(ModifiedOf("photo.jpg") == before);
  EXPECT_FALSE(UndoLastChange(journal_));  // nothing more to undo

  EXPECT_EQ(RedoLastChange(journal_), dir_ / "photo.jpg");
  EXPECT_EQ(GetFileDosTime("photo.jpg"), stamp);
  EXPECT_FALSE(RedoLastChange(journal_));

  // Another process, a later start: the same journal file.
  Journal again(journal_.Path());
  EXPECT_EQ(UndoLastChange(again), dir_ / "photo.jpg");
  EXPECT_TRUE(ModifiedOf("photo.jpg") == before);
}

TEST_F(ApplyTest, UndoLeavesAFileThatChangedSinceAndGoesToTheChangeBefore) {
  MakeFile("notes.txt", {Utc(2021, 1, 1, 0, 0, 1), 5});
  const timespec notes_before = ModifiedOf("notes.txt");
  ApplyStamp("notes.txt", NameMatch::kExact, Pack(2001, 1, 1, 0, 0, 0), &journal_);
  ApplyStamp("photo.jpg", NameMatch::kExact, Pack(2002, 2, 2, 0, 0, 0), &journal_);
  const struct {
    const char* change;
    void (*make)();
  } kCases[] = {
      {"touched by someone else",
       [] {
         const timespec times[2] = {{0, UTIME_OMIT}, {Utc(2030, 1, 1, 0, 0, 0), 0}};
         utimensat(AT_FDCWD, "photo.jpg", times, 0);
       }},
      {"replaced by another file of the same name",
       [] {
         std::ofstream("photo.new") << "another";
         const timespec times[2] = {{0, UTIME_OMIT}, {Utc(2002, 2, 2, 0, 0, 0), 0}};
         utimensat(AT_FDCWD, "photo.new", times, 0);
         rename("photo.new", "photo.jpg");
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.change);
    Journal journal(dir_ / (std::string("journal-") + c.change));
    ApplyStamp("photo.jpg", NameMatch::kExact, Pack(2003, 3, 3, 0, 0, 0), &journal);
    c.make();
    const timespec after_change = ModifiedOf("photo.jpg");
    EXPECT_EQ(MessageOf([&] { UndoLastChange(journal); }),
              "The stamp of photo.jpg has changed since Kalendo set it; it was left as it is");
    EXPECT_TRUE(ModifiedOf("photo.jpg") == after_change);
    EXPECT_FALSE(UndoLastChange(journal));  // passed over, and nothing before it in this journal
  }
  // In the first journal the photo's change is passed over once it has changed, and the next
  // undo reaches the notes.
  EXPECT_NE(MessageOf([&] { UndoLastChange(journal_); }), "");
  EXPECT_EQ(UndoLastChange(journal_), dir_ / "notes.txt");
  EXPECT_TRUE(ModifiedOf("notes.txt") == notes_before);
}

TEST_F(ApplyTest, StampThatNamesNoInstantChangesNothing) {
  const ScopedTimeZone berlin("Europe/Berlin");
  const timespec before = ModifiedOf("photo.jpg");
  const struct {
    DosTime stamp;
    const char* message;
  } kCases[] = {
      {0, "Invalid argument to date encode"},
      {Pack(2001, 2, 30, 10, 0, 0), "Invalid argument to date encode"},
      {(Pack(2001, 2, 3, 10, 0, 0) & ~0x1F) | 30, "Invalid argument to time encode"},
      {Pack(2024, 3, 31, 2, 30, 0), "Invalid argument to time encode"},  // in the gap
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.stamp);
    EXPECT_EQ(MessageOf([&] { ApplyStamp("photo.jpg", NameMatch::kExact, c.stamp, &journal_); }),
              c.message);
    EXPECT_TRUE(ModifiedOf("photo.jpg") == before);
  }
  EXPECT_FALSE(NextUndo(journal_));
}

// On both transition days of two zones: a stamp read and applied back keeps the instant, and a
// stamp in the overlap takes the file's own offset where that is valid there.
TEST_F(ApplyTest, DaylightSavingOverlapKeepsTheFilesOffset) {
  const struct {
    const char* zone;
    time_t file;      // the file's time before
    DosTime stamp;    // applied
    time_t expected;  // the file's time after
  } kCases[] = {
      // 02:10 CEST, first pass: 02:30 stays in CEST.
      {"Europe/Berlin", Utc(2024, 10, 27, 0, 10, 0), Pack(2024, 10, 27, 2, 30, 0),
       Utc(2024, 10, 27, 0, 30, 0)},
      // 02:10 CET, second pass: 02:30 CET.
      {"Europe/Berlin", Utc(2024, 10, 27, 1, 10, 0), Pack(2024, 10, 27, 2, 30, 0),
       Utc(2024, 10, 27, 1, 30, 0)},
      // A file in winter has the CET offset, valid in the overlap.
      {"Europe/Berlin", Utc(2024, 12, 1, 12, 0, 0), Pack(2024, 10, 27, 2, 30, 0),
       Utc(2024, 10, 27, 1, 30, 0)},
      // Outside an overlap the stamp has one instant whatever the file's offset.
      {"Europe/Berlin", Utc(2024, 12, 1, 12, 0, 0), Pack(2024, 3, 31, 3, 30, 0),
       Utc(2024, 3, 31, 1, 30, 0)},
      {"America/New_York", Utc(2024, 11, 3, 5, 10, 0), Pack(2024, 11, 3, 1, 30, 0),
       Utc(2024, 11, 3, 5, 30, 0)},
      {"America/New_York", Utc(2024, 11, 3, 6, 10, 0), Pack(2024, 11, 3, 1, 30, 0),
       Utc(2024, 11, 3, 6, 30, 0)},
      {"America/New_York", Utc(2024, 3, 10, 12, 0, 0), Pack(2024, 3, 10, 3, 30, 0),
       Utc(2024, 3, 10, 7, 30, 0)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.zone << " " << c.file << " " << c.stamp);
    const ScopedTimeZone zone(c.zone);
    MakeFile("clock.txt", {c.file, 0});
    ApplyStamp("clock.txt", NameMatch::kExact, c.stamp, nullptr);
    EXPECT_EQ(ModifiedOf("clock.txt").tv_sec, c.expected);

    // Read back and applied again: not moved by an hour, not touched at all.
    MakeFile("clock.txt", {c.expected + 1, 999});
    ApplyStamp("clock.txt", NameMatch::kExact, GetFileDosTime("clock.txt"), nullptr);
    EXPECT_TRUE(ModifiedOf("clock.txt") == (timespec{c.expected + 1, 999}));
    ASSERT_EQ(unlink("clock.txt"), 0);
  }
}

// On a volume the clock table takes for a FAT volume, Apply compares and converts through the
// volume's offset: a stamp read there is applied back without touching the file, and a time that
// falls in a gap or twice in the local zone has its one instant there.
TEST_F(ApplyTest, FatVolumeComparesAndConvertsThroughItsOffset) {
  const ScopedTimeZone berlin("Europe/Berlin");
  const ScopedVolumeType volume(dir_ / "photo.jpg", "vfat", "rw,fmask=0022,time_offset=-420");
  const timespec before = ModifiedOf("photo.jpg");  // 2020-05-17 10:20:31 UTC
  const DosTime stored = Pack(2020, 5, 17, 3, 20, 30);
  ASSERT_EQ(GetFileDosTime("photo.jpg"), stored);
  EXPECT_EQ(ApplyStamp("photo.jpg", NameMatch::kExact, stored, &journal_),
            ApplyOutcome::kLeftAsItWas);
  EXPECT_TRUE(ModifiedOf("photo.jpg") == before);
  EXPECT_FALSE(NextUndo(journal_));

  const struct {
    DosTime stamp;
    time_t expected;
  } kCases[] = {
      {Pack(2024, 3, 31, 2, 30, 0), Utc(2024, 3, 31, 9, 30, 0)},    // Berlin's gap
      {Pack(2024, 10, 27, 2, 30, 0), Utc(2024, 10, 27, 9, 30, 0)},  // Berlin's overlap
      {Pack(2024, 7, 1, 12, 0, 0), Utc(2024, 7, 1, 19, 0, 0)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.stamp);
    for (Journal* journal : {&journal_, static_cast<Journal*>(nullptr)}) {
      MakeFile("photo.jpg", before);
      EXPECT_EQ(ApplyStamp("photo.jpg", NameMatch::kExact, c.stamp, journal),
                ApplyOutcome::kChanged);
      EXPECT_TRUE(ModifiedOf("photo.jpg") == (timespec{c.expected, 0}));
      EXPECT_EQ(GetFileDosTime("photo.jpg"), c.stamp);
    }
    // A run over many files takes the same instant on each file's own volume.
    for (Journal* journal : {&journal_, static_cast<Journal*>(nullptr)}) {
      MakeFile("photo.jpg", before);
      const std::vector<FileOutcome> outcomes =
          RunOver({"photo.jpg"}, NameMatch::kExact, c.stamp, journal, /*dry_run=*/false).files;
      ASSERT_EQ(outcomes.size(), 1u);
      EXPECT_FALSE(outcomes[0].error);
      EXPECT_EQ(outcomes[0].outcome, ApplyOutcome::kChanged);
      EXPECT_TRUE(ModifiedOf("photo.jpg") == (timespec{c.expected, 0}));
    }
  }
  EXPECT_EQ(UndoLastChange(journal_), dir_ / "photo.jpg");
}

TEST_F(ApplyTest, RefusalIsRaisedAndNotOfferedForUndo) {
  if (!RunningAsRoot()) GTEST_SKIP() << "only root makes a file immutable";
  const int fd = open("photo.jpg", O_RDONLY | O_CLOEXEC);
  long flags = 0;
  ASSERT_EQ(ioctl(fd, FS_IOC_GETFLAGS, &flags), 0);
  const long immutable = flags | FS_IMMUTABLE_FL;
  ASSERT_EQ(ioctl(fd, FS_IOC_SETFLAGS, &immutable), 0);
  const timespec before = ModifiedOf("photo.jpg");
  const std::string message = MessageOf(
      [&] { ApplyStamp("photo.jpg", NameMatch::kExact, Pack(2002, 2, 2, 0, 0, 0), &journal_); });
  ASSERT_EQ(ioctl(fd, FS_IOC_SETFLAGS, &flags), 0);
  close(fd);
  EXPECT_EQ(message, "File access denied");
  EXPECT_TRUE(ModifiedOf("photo.jpg") == before);
  EXPECT_FALSE(NextUndo(journal_));
}

TEST_F(ApplyTest, JournalThatCannotBeWrittenStopsTheApply) {
  ASSERT_EQ(mkdir("locked", 0555), 0);
  if (RunningAsRoot()) {
    ASSERT_EQ(chown("photo.jpg", kNobody, kNobody), 0);
  }
  const timespec before = ModifiedOf("photo.jpg");
  const std::string path = dir_ / "locked/kalendo/journal";
  struct Outcome {
    char message[128];
  };
  const Outcome outcome = AsOrdinaryUser([&] {
    Journal journal(path);
    Outcome result{};
    const std::string message = MessageOf(
        [&] { ApplyStamp("photo.jpg", NameMatch::kExact, Pack(2002, 2, 2, 0, 0, 0), &journal); });
    message.copy(result.message, sizeof result.message - 1);
    return result;
  });
  EXPECT_STREQ(outcome.message, "Cannot record the stamp for undo: Permission denied");
  EXPECT_TRUE(ModifiedOf("photo.jpg") == before);
}

// The message of the error an outcome holds, "" for none.
std::string ErrorOf(const std::exception_ptr& error) {
  if (!error) return "";
  try {
    std::rethrow_exception(error);
  } catch (const Exception& e) {
    return e.Message();
  }
}

TEST_F(ApplyTest, ARunOverManyFilesIsOneStepOfUndoFileByFile) {
  MakeFile("a.txt", {Utc(2001, 1, 1, 0, 0, 0), 5});
  MakeFile("b.txt", {Utc(2002, 1, 1, 0, 0, 0), 0});
  MakeFile(".c", {Utc(2003, 1, 1, 0, 0, 0), 0});
  const DosTime stamp = Pack(2002, 1, 1, 0, 0, 0);
  const std::vector<std::string> names = {"a.txt", "b.txt", "missing", ".c"};
  const std::vector<FileOutcome> outcomes =
      RunOver(names, NameMatch::kExactAlsoHidden, stamp, &journal_, /*dry_run=*/false).files;
  ASSERT_EQ(outcomes.size(), 4u);
  EXPECT_EQ(outcomes[0].outcome, ApplyOutcome::kChanged);
  EXPECT_EQ(outcomes[0].FromStamp(), Pack(2001, 1, 1, 0, 0, 0));
  EXPECT_EQ(outcomes[0].ToStamp(), stamp);
  EXPECT_EQ(outcomes[1].outcome, ApplyOutcome::kLeftAsItWas);  // it reads as the stamp already
  EXPECT_EQ(ErrorOf(outcomes[2].error), "File not found");
  EXPECT_EQ(outcomes[3].outcome, ApplyOutcome::kChanged);
  EXPECT_TRUE(ModifiedOf("a.txt") == (timespec{Utc(2002, 1, 1, 0, 0, 0), 0}));
  EXPECT_TRUE(ModifiedOf(".c") == (timespec{Utc(2002, 1, 1, 0, 0, 0), 0}));

  const std::optional<Step> step = NextUndo(journal_);
  ASSERT_TRUE(step);
  ASSERT_EQ(step->members.size(), 2u);
  EXPECT_EQ(Join(step->directories[step->members[0].directory].path, step->members[0].name),
            dir_ / "a.txt");
  EXPECT_EQ(Join(step->directories[step->members[1].directory].path, step->members[1].name),
            dir_ / ".c");

  const auto undone = UndoStep(journal_);
  ASSERT_TRUE(undone);
  ASSERT_EQ(undone->size(), 2u);
  EXPECT_TRUE(ModifiedOf("a.txt") == (timespec{Utc(2001, 1, 1, 0, 0, 0), 5}));
  EXPECT_TRUE(ModifiedOf(".c") == (timespec{Utc(2003, 1, 1, 0, 0, 0), 0}));
  EXPECT_EQ(RedoLastChange(journal_), dir_ / "a.txt");
  EXPECT_TRUE(ModifiedOf(".c") == (timespec{Utc(2002, 1, 1, 0, 0, 0), 0}));
}

TEST_F(ApplyTest, AGroupUndoLeavesAFileThatChangedSinceAndUndoesTheOthers) {
  MakeFile("a.txt", {Utc(2001, 1, 1, 0, 0, 0), 0});
  MakeFile("b.txt", {Utc(2001, 1, 1, 0, 0, 0), 0});
  RunOver({"a.txt", "b.txt"}, NameMatch::kExact, Pack(2010, 1, 1, 0, 0, 0), &journal_, false);
  MakeFile("b.txt", {Utc(2011, 1, 1, 0, 0, 0), 0});
  EXPECT_EQ(MessageOf([&] { UndoLastChange(journal_); }),
            "The stamp of b.txt has changed since Kalendo set it; it was left as it is");
  EXPECT_TRUE(ModifiedOf("a.txt") == (timespec{Utc(2001, 1, 1, 0, 0, 0), 0}));
  EXPECT_TRUE(ModifiedOf("b.txt") == (timespec{Utc(2011, 1, 1, 0, 0, 0), 0}));
  // The redo makes again what the undo undid, and no more.
  const auto redone = RedoStep(journal_);
  ASSERT_TRUE(redone);
  ASSERT_EQ(redone->size(), 1u);
  EXPECT_TRUE(ModifiedOf("a.txt") == (timespec{Utc(2010, 1, 1, 0, 0, 0), 0}));
  EXPECT_TRUE(ModifiedOf("b.txt") == (timespec{Utc(2011, 1, 1, 0, 0, 0), 0}));
}

TEST_F(ApplyTest, ARunTakesAnExactTimeAndADryRunChangesNothing) {
  const ExactTime exact{{Utc(2030, 3, 4, 5, 6, 7), 987654321}};
  const timespec before = ModifiedOf("photo.jpg");
  std::vector<FileOutcome> outcomes =
      RunOver({"photo.jpg"}, NameMatch::kExact, exact, &journal_, /*dry_run=*/true).files;
  EXPECT_EQ(outcomes[0].outcome, ApplyOutcome::kChanged);
  EXPECT_TRUE(outcomes[0].to == exact.time);
  EXPECT_EQ(outcomes[0].grid, 0);
  EXPECT_TRUE(ModifiedOf("photo.jpg") == before);
  EXPECT_FALSE(std::filesystem::exists(journal_.Path()));
  RunOver({"photo.jpg"}, NameMatch::kExact, exact, nullptr, false);
  EXPECT_TRUE(ModifiedOf("photo.jpg") == exact.time);
  EXPECT_FALSE(std::filesystem::exists(journal_.Path()));
  outcomes = RunOver({"photo.jpg"}, NameMatch::kExact, exact, &journal_, false).files;
  EXPECT_EQ(outcomes[0].outcome, ApplyOutcome::kLeftAsItWas);
  EXPECT_THROW(RunOver({"photo.jpg"}, NameMatch::kExact, DosTime{0}, &journal_, false),
               EConvertError);
}

// A volume that keeps another time than its type tells (a small ext volume taken for one that
// keeps nanoseconds to 2446, here, as a FUSE volume's type tells nothing) is read back after each
// change: a time it kept on a grid of its own is recorded as kept, so that undo and redo find the
// file there; a time it cannot hold is given back at once, and the file refused, for a run and
// for the window's one file alike.
TEST_F(ApplyTest, UndoAndRedoFindTheTimeAVolumeKeptInsteadOfTheOneAsked) {
  if (!RunningAsRoot()) GTEST_SKIP() << "only root can mount an image";
  if (const auto& refusal = test_support::MountNamespaceRefusal()) GTEST_SKIP() << *refusal;
  struct Outcome {
    bool mounted;
    char failed[200];  // the first check that failed; empty when none did
  };
  const Outcome outcome = InChildProcess(ChildSetup::kOwnMounts, [&] {
    Outcome result{};
    const std::string volume = test_support::MountCoarseVolume(dir_.Path());
    result.mounted = !volume.empty();
    if (!result.mounted) return result;
    ForgetVolumeClocks();  // the table of the parent knows nothing of this mount
    struct stat status {};
    stat(volume.c_str(), &status);
    AssumeTimeKeeping(status.st_dev, TimeKeeping::kExt);
    const auto check = [&](bool passed, const std::string& what) {
      if (!passed && result.failed[0] == '\0') what.copy(result.failed, sizeof result.failed - 1);
    };
    const auto revisited = [&](const std::optional<std::vector<RevisitOutcome>>& outcomes,
                               const char* what) {
      check(outcomes.has_value(), std::string(what) + ": nothing to revisit");
      for (const RevisitOutcome& file : outcomes.value_or(std::vector<RevisitOutcome>{})) {
        check(!file.error && file.left == RevisitOutcome::Left::kNo,
              std::string(what) + ": " + file.path + (file.error ? " refused" : " not reached"));
      }
    };
    const std::string a = volume + "/a.jpg";
    const std::string b = volume + "/b.jpg";
    const timespec a_before{Utc(2001, 2, 3, 4, 5, 6), 0};
    const timespec b_before{Utc(2001, 2, 3, 4, 5, 8), 0};
    MakeFile(a, a_before);
    MakeFile(b, b_before);
    const timespec a_kept{Utc(2030, 1, 1, 0, 0, 1), 0};  // asked with half a second more
    const std::string refusal =
        "The stamp of b.jpg cannot be 2050-06-01T12:00:00+00:00 on its volume, which stored "
        "2038-01-19T03:14:07+00:00; it was left as it is";
    for (Journal* journal : {&journal_, static_cast<Journal*>(nullptr)}) {
      const std::vector<std::pair<std::string, StampTarget>> run = {
          {a, ExactTime{{a_kept.tv_sec, 500000000}}}, {b, Pack(2050, 6, 1, 12, 0, 0)}};
      const history_test::RunResult set = RunEach(run, NameMatch::kExact, journal, false);
      check(set.files[0].grid == 1'000'000'000 && set.files[0].to == a_kept &&
                !set.files[0].stored_otherwise,
            "run: the grid kept");
      check(ErrorOf(set.files[1].error) == refusal, "run: the time refused");
      check(ModifiedOf(a) == a_kept && ModifiedOf(b) == b_before, "run: the volume's times");
      if (journal == nullptr) break;
      revisited(UndoStep(journal_), "undo of the run");
      check(ModifiedOf(a) == a_before && ModifiedOf(b) == b_before, "undo of the run: times");
      revisited(RedoStep(journal_), "redo of the run");
      check(ModifiedOf(a) == a_kept && ModifiedOf(b) == b_before, "redo of the run: times");
      revisited(UndoStep(journal_), "second undo of the run");
      check(ModifiedOf(a) == a_before && ModifiedOf(b) == b_before, "second undo: times");
    }
    try {
      ApplyStamp(b, NameMatch::kExact, Pack(2050, 6, 1, 12, 0, 0), &journal_);
      check(false, "apply: not refused");
    } catch (const Exception& error) {
      check(error.Message() == refusal, "apply: " + error.Message());
    }
    try {
      check(ModifiedOf(b) == b_before, "apply: the volume's time");
      MakeFile(a, a_before);
      check(ApplyStamp(a, NameMatch::kExact, Pack(2030, 1, 1, 0, 0, 0), &journal_) ==
                ApplyOutcome::kChanged,
            "apply in range");
      check(UndoLastChange(journal_) == a, "undo of the apply: its file");
      check(ModifiedOf(a) == a_before, "undo of the apply: time");
    } catch (const Exception& error) {
      check(false, error.Message());
    }
    check(umount2(volume.c_str(), 0) == 0, "unmount");
    return result;
  });
  ASSERT_TRUE(outcome.mounted) << "mkfs.ext3 or a loop device is missing; scripts/setup.sh "
                                  "installs e2fsprogs";
  EXPECT_STREQ(outcome.failed, "");
}

// Each member's path is its directory's without links, worked out once for all of its files, then
// the entry's own name; the file reached twice is one member.
TEST_F(ApplyTest, ARunRecordsEachFileUnderItsDirectorysPathWithoutLinks) {
  ASSERT_EQ(mkdir("real", 0755), 0);
  ASSERT_EQ(symlink("real", "alias"), 0);
  MakeFile("real/a.txt", {Utc(2001, 1, 1, 0, 0, 0), 0});
  MakeFile("real/b.txt", {Utc(2001, 1, 1, 0, 0, 0), 0});
  MakeFile("c.txt", {Utc(2001, 1, 1, 0, 0, 0), 0});
  const std::vector<std::string> names = {"alias/a.txt", "real/b.txt", "real/a.txt", "c.txt",
                                          "alias/b.txt"};
  RunOver(names, NameMatch::kExact, Pack(2010, 1, 1, 0, 0, 0), &journal_, false);
  const std::optional<Step> step = NextUndo(journal_);
  ASSERT_TRUE(step);
  std::vector<std::string> paths;
  for (const Member& member : step->members) {
    paths.push_back(Join(step->directories[member.directory].path, member.name));
  }
  EXPECT_EQ(paths,
            (std::vector<std::string>{dir_ / "real/a.txt", dir_ / "real/b.txt", dir_ / "c.txt"}));
  EXPECT_TRUE(ModifiedOf("real/a.txt") == (timespec{Utc(2010, 1, 1, 0, 0, 0), 0}));
}

// Each file is recorded under its directory's own path, whether a link or ".." names it or how
// it is spelt; a link to a file stays the link, and a directory that cannot be reached fails.
TEST_F(ApplyTest, ARunRecordsEachDirectoryUnderItsPathHoweverItIsNamed) {
  ASSERT_EQ(mkdir("sub", 0755), 0);
  ASSERT_EQ(mkdir("sub/deeper", 0755), 0);
  ASSERT_EQ(symlink("sub", "sublink"), 0);
  ASSERT_EQ(symlink("photo.jpg", "link"), 0);
  MakeFile("sub/Inner.txt", {Utc(2001, 1, 1, 0, 0, 0), 0});
  const struct {
    std::string name;
    std::string path;  // recorded
  } kCases[] = {
      {"photo.jpg", dir_ / "photo.jpg"},
      {"./photo.jpg", dir_ / "photo.jpg"},
      {"sub/Inner.txt", dir_ / "sub/Inner.txt"},
      {"sublink/Inner.txt", dir_ / "sub/Inner.txt"},
      {"sublink/deeper/../Inner.txt", dir_ / "sub/Inner.txt"},
      {"link", dir_ / "link"},
      {dir_ / "sub/Inner.txt", dir_ / "sub/Inner.txt"},
  };
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Journal journal(dir_ / ("paths-" + std::to_string(++n) + "/journal"));
    const history_test::RunResult run =
        RunOver({c.name}, NameMatch::kExact, Pack(2010, 1, 1, 0, 0, 2 * n), &journal);
    EXPECT_FALSE(run.files[0].error);
    const std::optional<Step> step = NextUndo(journal);
    ASSERT_TRUE(step);
    EXPECT_EQ(Join(step->directories[0].path, step->members[0].name), c.path);
  }
  EXPECT_EQ(
      ErrorOf(RunOver({"missing/a.txt"}, NameMatch::kExact, Pack(2010, 1, 1, 0, 0, 0), &journal_)
                  .files[0]
                  .error),
      "File not found");
}

// A directory that moved between the look at its files and their record, was put in another's
// place or is reached through a link turned elsewhere would be recorded where its files no longer
// are: its files are left as they are, and no other.
TEST_F(ApplyTest, ARunLeavesTheFilesOfADirectoryThatMovedBeforeItsRecord) {
  for (const char* directory : {"renamed", "replaced", "other", "kept", "sub"}) {
    ASSERT_EQ(mkdir(directory, 0755), 0);
    MakeFile(std::string(directory) + "/a", {Utc(2001, 1, 1, 0, 0, 0), 0});
  }
  ASSERT_EQ(symlink("kept", "pointer"), 0);
  MakeFile("a", {Utc(2001, 1, 1, 0, 0, 0), 0});
  const std::vector<std::string> names = {"renamed/a", "replaced/a", "pointer/a", "sub/a", "a"};
  std::map<std::string, FileOutcome> outcomes;
  StampRun run({NameMatch::kExact, &journal_}, Pack(2010, 1, 1, 0, 0, 0),
               [&](std::string_view name, const FileOutcome& outcome) {
                 outcomes[std::string(name)] = outcome;
               });
  for (const std::string& name : names) run.Add(name);
  ASSERT_EQ(rename("renamed", "renamed2"), 0);
  ASSERT_EQ(rename("replaced", "replaced2"), 0);
  ASSERT_EQ(rename("other", "replaced"), 0);
  ASSERT_EQ(unlink("pointer"), 0);
  ASSERT_EQ(symlink("renamed2", "pointer"), 0);
  run.Finish();
  const struct {
    const char* name;  // as the run was given it
    const char* now;   // where the file is now
    bool moved;
  } kCases[] = {
      {"renamed/a", "renamed2/a", true},
      {"replaced/a", "replaced2/a", true},
      {"pointer/a", "kept/a", true},
      {"sub/a", "sub/a", false},
      {"a", "a", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(
        ErrorOf(outcomes[c.name].error),
        c.moved ? "The stamp of a changed while Kalendo was setting it; it was left as it is" : "");
    EXPECT_EQ(ModifiedOf(c.now).tv_sec,
              c.moved ? Utc(2001, 1, 1, 0, 0, 0) : Utc(2010, 1, 1, 0, 0, 0));
  }
  const std::optional<Step> step = NextUndo(journal_);
  ASSERT_TRUE(step);
  EXPECT_EQ(step->members.size(), 2u);
  EXPECT_EQ(step->directories.size(), 2u);
}

// A run plans each directory as told from the one before it; whatever the next shares of it (all
// of it and a level more, a level less, a sibling, a name that starts alike, nothing), each file
// is reached again, set and recorded where it is, and its undo finds it.
TEST_F(ApplyTest, ARunReachesEachDirectoryAgainWhateverItSharesWithTheOneBefore) {
  for (const char* directory : {"a", "a/b", "a/b/c", "a/bb", "ab", "x"}) {
    ASSERT_EQ(mkdir(directory, 0755), 0);
  }
  const std::vector<std::string> names = {"a/b/c/f", "a/b/f", "a/f",     "a/bb/f",
                                          "ab/f",    "x/f",   "a/b/c/g", "g"};
  const timespec before{Utc(2001, 1, 1, 0, 0, 1), 3};
  for (const std::string& name : names) MakeFile(name, before);
  const std::vector<FileOutcome> outcomes =
      RunOver(names, NameMatch::kExact, Pack(2010, 1, 1, 0, 0, 0), &journal_).files;
  const std::optional<Step> step = NextUndo(journal_);
  ASSERT_TRUE(step);
  ASSERT_EQ(step->members.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(ErrorOf(outcomes[i].error), "");
    EXPECT_EQ(ModifiedOf(names[i]).tv_sec, Utc(2010, 1, 1, 0, 0, 0));
    const Member& member = step->members[i];
    EXPECT_EQ(Join(step->directories[member.directory].path, member.name), dir_ / names[i]);
  }
  UndoLastChange(journal_);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(ModifiedOf(name) == before);
  }
}

// The system's refusal of one file is that file's outcome; the others go on.
// A run that takes directories sets a directory's own stamp as it sets a file's, recorded as a
// member of its own kind, and gives back the time each has once made; undo finds the directory
// only while no entry was added to it since.
TEST_F(ApplyTest, ARunSetsADirectorysOwnStampAndUndoLeavesItOnceItsEntriesChanged) {
  ASSERT_EQ(mkdir("album", 0755), 0);
  MakeFile("album/x.jpg", {Utc(2001, 1, 1, 0, 0, 1), 7});
  const timespec album_before = ModifiedOf("album");
  const ExactTime to{{Utc(2010, 1, 1, 0, 0, 3), 5}};
  const ExactTime newest{{Utc(2012, 1, 1, 0, 0, 1), 9}};
  std::vector<std::pair<std::string, FileOutcome>> reported;
  StampRun run({NameMatch::kExactAlsoHidden, &journal_, false, true, /*directories=*/true}, to,
               [&](std::string_view name, const FileOutcome& outcome) {
                 reported.emplace_back(name, outcome);
               });
  EXPECT_TRUE(run.Add("album/x.jpg") == to.time);
  EXPECT_TRUE(run.Add("album", newest) == newest.time);
  EXPECT_TRUE(run.Add("photo.jpg", ExactTime{{Utc(2020, 5, 17, 10, 20, 31), 123456789}}) ==
              (timespec{Utc(2020, 5, 17, 10, 20, 31), 123456789}));  // left as it is
  EXPECT_FALSE(run.Add("missing"));
  run.Finish();
  EXPECT_TRUE(ModifiedOf("album/x.jpg") == to.time);
  EXPECT_TRUE(ModifiedOf("album") == newest.time);
  const std::optional<Step> step = NextUndo(journal_);
  ASSERT_TRUE(step);
  ASSERT_EQ(step->members.size(), 2u);
  EXPECT_EQ(step->members[0].kind, MemberKind::kFile);
  EXPECT_EQ(step->members[1].kind, MemberKind::kDirectory);
  EXPECT_EQ(Join(step->directories[step->members[1].directory].path, step->members[1].name),
            dir_ / "album");

  // An entry made in the directory since moves its time: it is left, its file undone.
  MakeFile("album/new.jpg", {Utc(2013, 1, 1, 0, 0, 0), 0});
  const timespec album_after = ModifiedOf("album");
  EXPECT_EQ(MessageOf([&] { UndoLastChange(journal_); }),
            "The stamp of album has changed since Kalendo set it; it was left as it is");
  EXPECT_TRUE(ModifiedOf("album/x.jpg") == (timespec{Utc(2001, 1, 1, 0, 0, 1), 7}));
  EXPECT_TRUE(ModifiedOf("album") == album_after);
  EXPECT_FALSE(ModifiedOf("album") == album_before);

  // A run that takes no directories (the window's) finds none.
  const std::vector<FileOutcome> outcomes =
      RunOver({"album"}, NameMatch::kExactAlsoHidden, to, &journal_).files;
  EXPECT_EQ(ErrorOf(outcomes[0].error), "File not found");
}

TEST_F(ApplyTest, ARunGoesOnPastAFileTheSystemRefuses) {
  if (!RunningAsRoot()) GTEST_SKIP() << "only root can make a file that another user owns";
  MakeFile("theirs.txt", {Utc(2001, 1, 1, 0, 0, 0), 0});
  ASSERT_EQ(chown("theirs.txt", 12345, 12345), 0);
  ASSERT_EQ(chmod("theirs.txt", 0644), 0);
  ASSERT_EQ(chown("photo.jpg", kNobody, kNobody), 0);
  ASSERT_EQ(chmod(".", 0777), 0);
  const Journal journal(dir_ / "nobody/journal");
  const int made = InChildProcess(ChildSetup::kOrdinaryUser, [&] {
    Journal own(journal.Path());
    const std::vector<FileOutcome> outcomes =
        RunOver({"theirs.txt", "photo.jpg"}, NameMatch::kExact, Pack(2012, 1, 1, 0, 0, 0), &own,
                false)
            .files;
    return (ErrorOf(outcomes[0].error) == "File access denied") * 10 +
           (outcomes[1].outcome == ApplyOutcome::kChanged);
  });
  EXPECT_EQ(made, 11);
}

}  // namespace
}  // namespace kalendo
