// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/filestamp.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/files/directory.h"
#include "core/history/apply.h"
#include "core/time/ascii.h"
#include "core/time/exceptions.h"
#include "tests/core/fault_injection.h"
#include "tests/core/file_fixture.h"
#include "tests/core/history_fixture.h"
#include "tests/test_support.h"

namespace kalendo {
namespace {

using kalendo::test_support::ConvertErrorOf;
using kalendo::test_support::NamesIn;
using kalendo::test_support::Pack;
using kalendo::test_support::ScopedTimeZone;
using kalendo::test_support::Utc;

struct Stamps {
  timespec access, modify;
  mode_t mode;
};

Stamps TimesOf(const std::string& path, bool follow = true) {
  struct stat status {};
  fstatat(AT_FDCWD, path.c_str(), &status, follow ? 0 : AT_SYMLINK_NOFOLLOW);
  return {status.st_atim, status.st_mtim, status.st_mode};
}

void SetTimes(const std::string& path, time_t access, time_t modify, long modify_ns = 0) {
  const timespec times[2] = {{access, 0}, {modify, modify_ns}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

std::string ContentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool Exists(const std::string& path) {
  struct stat status;
  return fstatat(AT_FDCWD, path.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

// A directory of one file of each kind that a lookup must tell apart, each ordinary file with a
// stamp of its own, made the current directory. Time zone UTC, so that a file's stamp shows its
// modification time in UTC.
class FileStampTest : public testing::Test {
 protected:
  static constexpr time_t kAccessTime = 1000000000;  // 2001-09-09 01:46:40 UTC

  void SetUp() override {
    ASSERT_EQ(chdir(dir_.Path().c_str()), 0);
    const struct {
      const char* name;
      int year, month, day, hour, minute, second;
    } kFiles[] = {
        {"plain.txt", 1995, 6, 7, 13, 5, 8},     {"readonly.txt", 1996, 1, 2, 3, 4, 6},
        {"CASE.txt", 2001, 1, 1, 1, 1, 2},       {"Case.txt", 2002, 2, 2, 2, 2, 4},
        {"what?.txt", 2003, 3, 3, 3, 3, 6},      {"whatx.txt", 2004, 4, 4, 4, 4, 8},
        {"what1.txt", 2004, 5, 5, 5, 5, 10},  // a wildcard match of "what?.txt" that sorts first
        {"caf\xE9.txt", 2005, 5, 5, 5, 5, 10},   {".hidden", 2006, 6, 6, 6, 6, 12},
        {"sub/Inner.txt", 2007, 7, 7, 7, 7, 14},
    };
    ASSERT_EQ(mkdir("sub", 0755), 0);
    for (const auto& f : kFiles) {
      std::ofstream(f.name) << "data of " << f.name;
      SetTimes(f.name, kAccessTime, Utc(f.year, f.month, f.day, f.hour, f.minute, f.second));
      stamp_[f.name] = Pack(f.year, f.month, f.day, f.hour, f.minute, f.second);
      entries_.push_back(f.name);
    }
    ASSERT_EQ(chmod("readonly.txt", 0444), 0);
    ASSERT_EQ(mkfifo("fifo", 0644), 0);
    ASSERT_EQ(symlink("plain.txt", "link"), 0);
    ASSERT_EQ(symlink("nowhere.txt", "dangling"), 0);
    entries_.insert(entries_.end(), {"sub", "fifo", "link", "dangling", "."});
    std::ofstream("gone.txt") << "soon gone";
    ASSERT_EQ(unlink("gone.txt"), 0);
  }

  // Every entry of the fixture with its times, links not followed.
  std::map<std::string, Stamps> Snapshot() const {
    std::map<std::string, Stamps> times;
    for (const std::string& name : entries_) {
      times[name] = TimesOf(name, /*follow=*/false);
    }
    return times;
  }

  ScopedTimeZone utc_{"UTC0"};
  ScratchDir dir_;
  CurrentDirectoryGuard cwd_;
  std::map<std::string, DosTime> stamp_;
  std::vector<std::string> entries_;
};

// The code of the EInOutError that `action` raises, or 0 when it raises nothing.
template <typename Action>
int RaisedCode(Action action) {
  try {
    action();
  } catch (const EInOutError& error) {
    return error.Code();
  }
  return 0;
}

// The code that ApplyStamp raises for `name` and `stamp`, without a journal, or 0.
int ApplyCode(const std::string& name, DosTime stamp) {
  return RaisedCode([&] { ApplyStamp(name, NameMatch::kSearch, stamp, nullptr); });
}

void ExpectSameTimes(const std::map<std::string, Stamps>& before,
                     const std::map<std::string, Stamps>& after, const std::string& changed = "") {
  for (const auto& [name, times] : before) {
    SCOPED_TRACE(name);
    // Reading a directory or following a link may set its access time; a file's stays.
    if (S_ISREG(times.mode)) {
      EXPECT_TRUE(times.access == after.at(name).access);
    }
    if (name != changed) {
      EXPECT_TRUE(times.modify == after.at(name).modify);
    }
  }
}

TEST_F(FileStampTest, GetReadsTheEntryThatTheNameMatches) {
  const std::string absolute = dir_ / "plain.txt";
  const struct {
    std::string name;
    const char* file;  // whose stamp is read; null for -1
  } kCases[] = {
      {"plain.txt", "plain.txt"},
      {"PLAIN.TXT", "plain.txt"},
      {"Plain.Txt", "plain.txt"},
      {"readonly.txt", "readonly.txt"},
      {"link", "plain.txt"},
      {"LINK", "plain.txt"},
      {"caf\xE9.txt", "caf\xE9.txt"},
      {"CAF\xE9.TXT", "caf\xE9.txt"},
      {"CASE.txt", "CASE.txt"},
      {"Case.txt", "Case.txt"},
      {"case.txt", "CASE.txt"},  // equal ignoring case: byte order decides
      {"cASE.TXT", "CASE.txt"},
      {"what?.txt", "what?.txt"},
      {"WHAT?.TXT", "what?.txt"},
      {"wh*x.txt", "whatx.txt"},
      {"sub/Inner.txt", "sub/Inner.txt"},
      {"sub/INNER.TXT", "sub/Inner.txt"},
      {"./sub/../plain.txt", "plain.txt"},
      {absolute, "plain.txt"},
      {std::string("plain.txt\0.bak", 14), nullptr},  // no file has a NUL in its name
      {"SUB/Inner.txt", nullptr},                     // the directory part is taken as given
      {".hidden", nullptr},
      {".HIDDEN", nullptr},
      {"sub", nullptr},
      {"fifo", nullptr},
      {"dangling", nullptr},
      {"gone.txt", nullptr},
      {"missing.txt", nullptr},
      {"plain", nullptr},
      {"", nullptr},
      {"sub/", nullptr},
      {"plain.txt/", nullptr},
      {"nodir/plain.txt", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE("name \"" + c.name + "\"");
    EXPECT_EQ(GetFileDosTime(c.name), c.file ? stamp_.at(c.file) : -1);
  }
}

// A name given as it stands counts a hidden entry too, and nothing else: no case, no wildcard.
TEST_F(FileStampTest, ExactAlsoHiddenFindsAHiddenFileAndNothingMore) {
  const struct {
    const char* name;
    const char* file;  // whose stamp is read; null for -1
  } kCases[] = {
      {".hidden", ".hidden"}, {".HIDDEN", nullptr},       {"plain.txt", "plain.txt"},
      {"PLAIN.TXT", nullptr}, {"what?.txt", "what?.txt"}, {"wh*x.txt", nullptr},
      {"link", "plain.txt"},  {"fifo", nullptr},          {"sub", nullptr},
      {".", nullptr},         {"dangling", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GetFileDosTime(c.name, NameMatch::kExactAlsoHidden), c.file ? stamp_.at(c.file) : -1);
    EXPECT_EQ(GetFileDosTime(c.name, NameMatch::kExact),
              c.file && c.name[0] != '.' ? stamp_.at(c.file) : -1);
  }
  HeldFile::Find(".hidden", NameMatch::kExactAlsoHidden).SetModified({86400 * 365 * 20, 0});
  EXPECT_EQ(TimesOf(".hidden", /*follow=*/false).modify.tv_sec, 86400 * 365 * 20);
}

// A lookup that takes directories finds a directory's own entry, also through a link, and
// nothing else that is no ordinary file; one that takes directories alone finds no file.
TEST_F(FileStampTest, ALookupThatTakesDirectoriesFindsTheDirectoryItself) {
  ASSERT_EQ(mkdir(".hidden-dir", 0755), 0);
  ASSERT_EQ(symlink("sub", "to-sub"), 0);
  const struct {
    const char* name;
    bool file_or_directory;  // found when directories are taken too
    bool directory;          // found when directories alone are taken
  } kCases[] = {
      {"sub", true, true},        {"to-sub", true, true},    {".hidden-dir", true, true},
      {"plain.txt", true, false}, {"link", true, false},     {"fifo", false, false},
      {"dangling", false, false}, {"missing", false, false}, {"sub/", false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto found = [&](Takes takes) {
      try {
        const FileLook look = LookAtFile(c.name, NameMatch::kExactAlsoHidden, takes);
        const HeldFile held = HeldFile::Find(c.name, NameMatch::kExactAlsoHidden, takes);
        EXPECT_EQ(held.Inode(), look.status.st_ino);
        EXPECT_EQ(look.IsDirectory(), takes == Takes::kDirectories || c.directory);
        return true;
      } catch (const EInOutError&) {
        return false;
      }
    };
    EXPECT_EQ(found(Takes::kFilesAndDirectories), c.file_or_directory);
    EXPECT_EQ(found(Takes::kDirectories), c.directory);
    EXPECT_EQ(found(Takes::kFiles), c.file_or_directory && !c.directory);
  }
  // A directory held gets its own time, to the nanosecond, and nothing below it changes.
  const Stamps inner = TimesOf("sub/Inner.txt", false);
  HeldFile sub = HeldFile::Find("sub", NameMatch::kExactAlsoHidden, Takes::kDirectories);
  ASSERT_EQ(sub.SetModified({Utc(2003, 3, 3, 3, 3, 3), 5}), 0);
  EXPECT_TRUE(TimesOf("sub", false).modify == (timespec{Utc(2003, 3, 3, 3, 3, 3), 5}));
  EXPECT_TRUE(TimesOf("sub/Inner.txt", false).modify == inner.modify);
}

TEST_F(FileStampTest, NameBeyondThePathLimitNamesNoFile) {
  // Slashes pad the name so that its first PATH_MAX - 1 bytes end with the file name.
  const std::string file = "/plain.txt";
  const std::string name =
      dir_.Path() + std::string(PATH_MAX - 1 - dir_.Path().size() - file.size(), '/') + file;
  ASSERT_EQ(name.size(), PATH_MAX - 1u);
  EXPECT_EQ(GetFileDosTime(name), stamp_.at("plain.txt"));
  const auto before = Snapshot();
  const struct {
    std::string name;
    int code;  // that Apply raises
  } kCases[] = {
      {name + "ZZZ", ENAMETOOLONG},
      {name + "/", ENAMETOOLONG},
      {std::string("plain.txt\0x", 11), kFileNotFound},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name.size());
    EXPECT_EQ(GetFileDosTime(c.name), -1);
    EXPECT_EQ(ApplyCode(c.name, Pack(2010, 10, 10, 10, 10, 10)), c.code);
  }
  ExpectSameTimes(before, Snapshot());
}

TEST_F(FileStampTest, GetMatchesWildcards) {
  ASSERT_EQ(mkdir("w", 0755), 0);
  ASSERT_EQ(mkdir("w/aa", 0755), 0);
  ASSERT_EQ(mkfifo("w/a.fifo", 0644), 0);
  std::map<std::string, DosTime> stamp;
  int n = 0;
  for (const char* name :
       {".aaa", "Ab.dat", "abc.txt", "Alpha", "b.txt", "\xC3\xA9t\xC3\xA9.txt"}) {
    const std::string path = std::string("w/") + name;
    std::ofstream(path) << name;
    ++n;
    SetTimes(path, kAccessTime, Utc(2000 + n, n, n, n, n, 2 * n));
    stamp[name] = Pack(2000 + n, n, n, n, n, 2 * n);
  }
  const struct {
    const char* name;
    const char* file;  // null for -1
  } kCases[] = {
      {"w/*.*", "Ab.dat"},  // not the FIFO, the hidden file or the directory before it
      {"w/*", "Ab.dat"},
      {"w/*.TXT", "abc.txt"},
      {"w/al*.*", "Alpha"},  // a trailing ".*" matches a name without a dot
      {"w/ALPHA.*", "Alpha"},
      {"w/?lpha", "Alpha"},
      {"w/?.txt", "b.txt"},
      {"w/*c.t?t", "abc.txt"},
      {"w/?t?.txt", "\xC3\xA9t\xC3\xA9.txt"},  // "?" is one character, not one byte
      {"w/??????.txt", nullptr},
      {"w/a?", nullptr},
      {"w/*.fifo", nullptr},
      {"w/.*", nullptr},
      {"w/*.d", nullptr},
      {"w/b.*x", nullptr},
      {"missing/*.*", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GetFileDosTime(c.name), c.file ? stamp.at(c.file) : -1);
  }
}

TEST_F(FileStampTest, GetFindsEveryListedFileByItsShownName) {
  const std::vector<std::string> listed = NamesIn(ListDirectory(".").ordinary_files);
  EXPECT_EQ(listed.size(), 9u);
  for (const std::string& name : listed) {
    SCOPED_TRACE(name);
    EXPECT_NE(GetFileDosTime(ToLowerAscii(name)), -1);
  }
}

TEST_F(FileStampTest, GetRoundsDownToEvenSecondsAndLimitsTheYears) {
  const struct {
    time_t modified;
    long nanoseconds;
    DosTime stamp;
  } kCases[] = {
      {Utc(1995, 6, 7, 13, 5, 9), 999999999, 516384932},
      {Utc(1980, 1, 1, 0, 0, 0), 0, 2162688},
      {Utc(1980, 1, 1, 0, 0, 1), 0, 2162688},
      {Utc(2044, 1, 1, 0, 0, 0), 0, -2145320960},
      {Utc(2099, 12, 31, 23, 59, 59), 0, -274743427},
      {Utc(2100, 2, 28, 12, 0, 0), 0, Pack(2100, 2, 28, 12, 0, 0)},
      {Utc(2107, 12, 31, 23, 59, 59), 0, -6307971},
      {Utc(2108, 1, 1, 0, 0, 0), 0, 0},
      {Utc(1979, 12, 31, 23, 59, 59), 0, 0},
      {0, 0, 0},
      {-300000000, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.modified);
    SetTimes("plain.txt", kAccessTime, c.modified, c.nanoseconds);
    EXPECT_EQ(GetFileDosTime("plain.txt"), c.stamp);
  }
}

TEST_F(FileStampTest, GetCountsALeapSecondAsTheSecondBeforeIt) {
  const ScopedTimeZone zone("right/UTC");  // a clock that counts leap seconds
  std::tm last_second{};
  last_second.tm_year = 2016 - 1900;
  last_second.tm_mon = 11;
  last_second.tm_mday = 31;
  last_second.tm_hour = 23;
  last_second.tm_min = 59;
  last_second.tm_sec = 59;
  const time_t before_leap = mktime(&last_second);
  std::tm leap{};
  const time_t leap_second = before_leap + 1;
  ASSERT_TRUE(localtime_r(&leap_second, &leap) != nullptr);
  ASSERT_EQ(leap.tm_sec, 60) << "right/UTC holds no leap second at the end of 2016";
  const struct {
    time_t modified;
    DosTime stamp;
  } kCases[] = {
      {before_leap - 1, Pack(2016, 12, 31, 23, 59, 58)},
      {before_leap, Pack(2016, 12, 31, 23, 59, 58)},
      {leap_second, Pack(2016, 12, 31, 23, 59, 58)},
      {leap_second + 1, Pack(2017, 1, 1, 0, 0, 0)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.modified);
    SetTimes("plain.txt", kAccessTime, c.modified);
    EXPECT_EQ(GetFileDosTime("plain.txt"), c.stamp);
  }
}

TEST_F(FileStampTest, ApplyChangesTheModificationTimeAlone) {
  const struct {
    const char* name;
    DosTime stamp;
    time_t modified;
  } kCases[] = {
      {"plain.txt", 2162688, Utc(1980, 1, 1, 0, 0, 0)},
      {"readonly.txt", 516384932, Utc(1995, 6, 7, 13, 5, 8)},
      {"caf\xE9.txt", 999997309, Utc(2009, 12, 26, 23, 59, 58)},
      {"plain.txt", -2145320960, Utc(2044, 1, 1, 0, 0, 0)},
      {"plain.txt", -6307971, Utc(2107, 12, 31, 23, 59, 58)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.name << " " << c.stamp);
    const std::string content = ContentOf(c.name);
    SetTimes(c.name, kAccessTime, 0);
    struct stat before {};
    ASSERT_EQ(stat(c.name, &before), 0);

    EXPECT_EQ(ApplyStamp(c.name, NameMatch::kSearch, c.stamp, nullptr), ApplyOutcome::kChanged);

    struct stat after {};
    ASSERT_EQ(stat(c.name, &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, c.modified);
    EXPECT_EQ(after.st_mtim.tv_nsec, 0);
    EXPECT_TRUE(after.st_atim == before.st_atim);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(GetFileDosTime(c.name), c.stamp);
    EXPECT_EQ(ContentOf(c.name), content);
  }
}

TEST_F(FileStampTest, ApplyChangesTheEntryThatGetReads) {
  const struct {
    const char* name;
    const char* changed;  // the entry whose modification time moves
  } kCases[] = {
      {"PLAIN.TXT", "plain.txt"},         {"case.txt", "CASE.txt"},
      {"Case.txt", "Case.txt"},           {"what?.txt", "what?.txt"},
      {"WHAT?.TXT", "what?.txt"},         {"link", "plain.txt"},  // the target, as touch does
      {"sub/INNER.TXT", "sub/Inner.txt"}, {"CAF\xE9.TXT", "caf\xE9.txt"},
  };
  DosTime stamp = Pack(2020, 1, 1, 0, 0, 0);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    stamp += 2;
    const auto before = Snapshot();
    EXPECT_EQ(ApplyCode(c.name, stamp), 0);
    ExpectSameTimes(before, Snapshot(), c.changed);
    EXPECT_EQ(GetFileDosTime(c.changed), stamp);
    EXPECT_EQ(GetFileDosTime(c.name), stamp);
  }
}

TEST_F(FileStampTest, ApplyChangesNothingWhenNoOrdinaryFileMatches) {
  for (const char* name : {"missing.txt", "gone.txt", ".hidden", "sub", "fifo", "dangling",
                           "wha??.txt", "what*", "*.*", "SUB/Inner.txt", ""}) {
    SCOPED_TRACE(name);
    const auto before = Snapshot();
    EXPECT_EQ(ApplyCode(name, Pack(2020, 2, 2, 2, 2, 2)), kFileNotFound);
    ExpectSameTimes(before, Snapshot());
    EXPECT_EQ(ListDirectory(".").ordinary_files.size(), 9u);
    EXPECT_FALSE(Exists("missing.txt") || Exists("gone.txt") || Exists("nowhere.txt") ||
                 Exists("wha??.txt") || Exists("*.*"));
  }
}

// Fields that name no valid date and time are refused with the error the date and time fields
// would give, the date checked first, before any file is looked at.
TEST_F(FileStampTest, ApplyRefusesStampsThatNameNoValidDateAndTime) {
  constexpr const char* kDate = "Invalid argument to date encode";
  constexpr const char* kTime = "Invalid argument to time encode";
  const struct {
    const char* what;
    DosTime stamp;
    const char* message;
  } kCases[] = {
      {"zero", 0, kDate},
      {"no file", -1, kDate},
      {"month 0", Pack(2000, 0, 1, 0, 0, 0), kDate},
      {"month 13", Pack(2000, 13, 1, 0, 0, 0), kDate},
      {"day 0", Pack(2000, 1, 0, 0, 0, 0), kDate},
      {"30 February", Pack(2024, 2, 30, 0, 0, 0), kDate},
      {"29 February 2100", Pack(2100, 2, 29, 0, 0, 0), kDate},
      {"31 April", Pack(2000, 4, 31, 0, 0, 0), kDate},
      {"hour 24", Pack(2000, 1, 1, 24, 0, 0), kTime},
      {"minute 60", Pack(2000, 1, 1, 0, 60, 0), kTime},
      {"seconds field 30", Pack(2000, 1, 1, 0, 0, 60), kTime},
      {"seconds field 31", Pack(2000, 1, 1, 0, 0, 62), kTime},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const auto before = Snapshot();
    for (const char* name : {"plain.txt", "missing.txt"}) {
      EXPECT_EQ(ConvertErrorOf([&] { ApplyStamp(name, NameMatch::kSearch, c.stamp, nullptr); }),
                c.message);
      EXPECT_EQ(ConvertErrorOf(
                    [&] { history_test::RunOver({name}, NameMatch::kSearch, c.stamp, nullptr); }),
                c.message);
    }
    ExpectSameTimes(before, Snapshot());
    EXPECT_EQ(GetFileDosTime("plain.txt"), stamp_.at("plain.txt"));
  }
}

// A stamp applied on a volume of local time reads back as it was set. A local time that falls
// twice takes the UTC offset the file had, where that is valid there; one that never falls (in a
// daylight-saving gap) is refused with the time error, and the file keeps its time.
TEST_F(FileStampTest, RoundTripsThroughTheLocalTimeZone) {
  const time_t kSummer = Utc(1995, 6, 7, 13, 5, 8);  // daylight saving in both zones
  const time_t kWinter = Utc(1996, 1, 2, 3, 4, 6);
  const struct {
    const char* zone;
    time_t file;  // the file's time before
    DosTime stamp;
    std::optional<time_t> stored;  // nothing: refused
  } kCases[] = {
      {"Europe/Berlin", kSummer, Pack(2024, 1, 15, 12, 0, 0), 1705316400},
      {"Europe/Berlin", kSummer, Pack(2024, 3, 31, 1, 59, 58), 1711846798},
      {"Europe/Berlin", kSummer, Pack(2024, 3, 31, 3, 0, 0), 1711846800},
      {"Europe/Berlin", kSummer, Pack(2024, 3, 31, 2, 30, 0), std::nullopt},  // in the gap
      {"Europe/Berlin", kWinter, Pack(2024, 3, 31, 2, 30, 0), std::nullopt},
      {"Europe/Berlin", kSummer, Pack(2024, 3, 31, 23, 59, 58), 1711922398},
      {"Europe/Berlin", kSummer, Pack(2024, 10, 27, 1, 30, 0), 1729985400},
      {"Europe/Berlin", kSummer, Pack(2024, 10, 27, 2, 30, 0), 1729989000},  // twice: CEST
      {"Europe/Berlin", kWinter, Pack(2024, 10, 27, 2, 30, 0), 1729992600},  // twice: CET
      {"Europe/Berlin", kSummer, Pack(2024, 10, 27, 3, 0, 0), 1729994400},
      {"America/New_York", kSummer, Pack(2024, 3, 10, 1, 59, 58), 1710053998},
      {"America/New_York", kSummer, Pack(2024, 3, 10, 3, 0, 0), 1710054000},
      {"America/New_York", kSummer, Pack(2024, 3, 10, 2, 30, 0), std::nullopt},  // in the gap
      {"America/New_York", kWinter, Pack(2024, 3, 10, 2, 30, 0), std::nullopt},
      {"America/New_York", kSummer, Pack(2024, 11, 3, 0, 30, 0), 1730608200},
      {"America/New_York", kSummer, Pack(2024, 11, 3, 1, 30, 0), 1730611800},  // twice: EDT
      {"America/New_York", kWinter, Pack(2024, 11, 3, 1, 30, 0), 1730615400},  // twice: EST
      {"America/New_York", kSummer, Pack(2024, 11, 3, 2, 0, 0), 1730617200},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.zone << " " << c.file << " " << c.stamp);
    const ScopedTimeZone zone(c.zone);
    SetTimes("plain.txt", kAccessTime, c.file);
    const DosTime before = GetFileDosTime("plain.txt");
    const std::string error =
        ConvertErrorOf([&] { ApplyStamp("plain.txt", NameMatch::kSearch, c.stamp, nullptr); });
    if (c.stored) {
      EXPECT_EQ(error, "");
      EXPECT_EQ(GetFileDosTime("plain.txt"), c.stamp);
      EXPECT_EQ(TimesOf("plain.txt").modify.tv_sec, *c.stored);
    } else {
      EXPECT_EQ(error, "Invalid argument to time encode");
      EXPECT_EQ(GetFileDosTime("plain.txt"), before);
      EXPECT_TRUE(TimesOf("plain.txt").modify == (timespec{c.file, 0}));
    }
  }
}

// A file whose volume the clock table takes for a FAT volume reads and gets the fields that
// volume stores: its time plus the volume's offset, read as UTC, under a zone whose daylight
// saving must not matter; any other volume keeps local time. Each row sets a time in Berlin's
// spring gap, another in its autumn overlap, and reads both back.
TEST_F(FileStampTest, FileOnAFatVolumeReadsAndSetsTheFieldsTheVolumeStores) {
  const ScopedTimeZone berlin("Europe/Berlin");
  const time_t in_gap = Utc(2024, 3, 31, 0, 30, 0);  // 01:30 CET, just before the gap
  const struct {
    const char* fs_type;
    const char* super_options;
    DosTime read;    // the stamp of `in_gap`
    DosTime set;     // then set
    time_t instant;  // the time that gives the file
  } kCases[] = {
      {"vfat", "rw,fmask=0022,time_offset=120,errors=remount-ro", Pack(2024, 3, 31, 2, 30, 0),
       Pack(2024, 10, 27, 2, 30, 0), Utc(2024, 10, 27, 0, 30, 0)},
      {"vfat", "rw,fmask=0022,time_offset=-420", Pack(2024, 3, 30, 17, 30, 0),
       Pack(2024, 3, 31, 2, 30, 0), Utc(2024, 3, 31, 9, 30, 0)},
      {"msdos", "rw,tz=UTC", Pack(2024, 3, 31, 0, 30, 0), Pack(2024, 10, 27, 2, 30, 0),
       Utc(2024, 10, 27, 2, 30, 0)},
      {"vfat", "rw,codepage=437", Pack(2024, 3, 31, 0, 30, 0), Pack(2024, 3, 31, 2, 30, 0),
       Utc(2024, 3, 31, 2, 30, 0)},  // sys_tz UTC
      {"exfat", "rw,time_offset=120", Pack(2024, 3, 31, 1, 30, 0), Pack(2024, 10, 27, 3, 30, 0),
       Utc(2024, 10, 27, 2, 30, 0)},  // local time
      {"ext4", "rw", Pack(2024, 3, 31, 1, 30, 0), Pack(2024, 7, 1, 12, 0, 0),
       Utc(2024, 7, 1, 10, 0, 0)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.fs_type << " " << c.super_options);
    const ScopedVolumeType volume(dir_ / "plain.txt", c.fs_type, c.super_options);
    SetTimes("plain.txt", kAccessTime, in_gap, 999999999);
    EXPECT_EQ(GetFileDosTime("plain.txt"), c.read);
    EXPECT_EQ(GetFileDosTime("PLAIN.TXT"), c.read);
    EXPECT_EQ(HeldFile::Find("plain.txt", NameMatch::kExact).Look().Stamp(), c.read);

    EXPECT_EQ(ApplyStamp("plain.txt", NameMatch::kSearch, c.set, nullptr), ApplyOutcome::kChanged);
    EXPECT_TRUE(TimesOf("plain.txt").modify == (timespec{c.instant, 0}));
    EXPECT_EQ(GetFileDosTime("plain.txt"), c.set);
  }
}

TEST_F(FileStampTest, ReadOnlyFileOfTheUserGetsItsStamp) {
  std::ofstream("mine.txt") << "mine";
  ASSERT_EQ(chmod("mine.txt", 0444), 0);
  if (RunningAsRoot()) {
    ASSERT_EQ(chown("mine.txt", kNobody, kNobody), 0);
  }
  const DosTime stamp = Pack(2010, 10, 10, 10, 10, 10);
  const auto outcome = AsOrdinaryUser([&] {
    const int code = ApplyCode("MINE.TXT", stamp);
    return std::array<DosTime, 2>{code, GetFileDosTime("mine.txt")};
  });
  EXPECT_EQ(outcome, (std::array<DosTime, 2>{0, stamp}));
  EXPECT_EQ(TimesOf("mine.txt").modify.tv_sec, Utc(2010, 10, 10, 10, 10, 10));
}

TEST_F(FileStampTest, UnreadableEntriesAsAnOrdinaryUser) {
  const auto before = TimesOf("sub/Inner.txt");
  ASSERT_EQ(chmod("plain.txt", 0000), 0);
  ASSERT_EQ(chmod("sub", 0700), 0);
  ASSERT_EQ(mkdir("listable", 0755), 0);
  std::ofstream("listable/f.txt") << "f";
  ASSERT_EQ(chmod("listable", 0744), 0);  // others may read the names but not reach the files
  if (!RunningAsRoot()) {
    ASSERT_EQ(chmod("sub", 0000), 0);
    ASSERT_EQ(chmod("listable", 0644), 0);
  }
  const auto read = AsOrdinaryUser([] {
    const int code = ApplyCode("sub/Inner.txt", Pack(2010, 10, 10, 10, 10, 10));
    return std::array<DosTime, 5>{GetFileDosTime("plain.txt"), GetFileDosTime("sub/Inner.txt"),
                                  GetFileDosTime("sub/inner.txt"), GetFileDosTime("listable/F.TXT"),
                                  code};
  });
  EXPECT_EQ(read[0], stamp_.at("plain.txt"));  // the stamp is in the entry, not in the data
  EXPECT_EQ(read[1], -1);
  EXPECT_EQ(read[2], -1);
  EXPECT_EQ(read[3], -1);
  EXPECT_EQ(read[4], kFileAccessDenied);
  ASSERT_EQ(chmod("sub", 0755), 0);
  EXPECT_TRUE(TimesOf("sub/Inner.txt").modify == before.modify);
}

// An entry of exactly the given name decides, whatever it is: it never lets the lookup fall over
// to a file whose name differs only in case.
TEST_F(FileStampTest, ExactEntryThatIsNoFileHidesItsCaseTwin) {
  std::ofstream("README.TXT") << "the twin";
  SetTimes("README.TXT", kAccessTime, Utc(1999, 9, 9, 9, 9, 8));
  const struct {
    const char* kind;
    int (*make)(const char* path);
    int (*remove)(const char* path);
  } kCases[] = {
      {"dangling link", [](const char* p) { return symlink("nowhere.txt", p); }, unlink},
      {"FIFO", [](const char* p) { return mkfifo(p, 0644); }, unlink},
      {"directory", [](const char* p) { return mkdir(p, 0755); }, rmdir},
      {"link to a directory", [](const char* p) { return symlink("sub", p); }, unlink},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.kind);
    ASSERT_EQ(c.make("readme.txt"), 0);
    entries_.push_back("README.TXT");
    const auto before = Snapshot();
    EXPECT_EQ(GetFileDosTime("readme.txt"), -1);
    EXPECT_EQ(ApplyCode("readme.txt", Pack(2010, 10, 10, 10, 10, 10)), kFileNotFound);
    ExpectSameTimes(before, Snapshot());
    EXPECT_EQ(GetFileDosTime("ReadMe.txt"), Pack(1999, 9, 9, 9, 9, 8));  // no exact entry
    ASSERT_EQ(c.remove("readme.txt"), 0);
    entries_.pop_back();
  }
}

TEST_F(FileStampTest, ExactEntryThatCannotBeLookedAtHidesItsCaseTwin) {
  std::ofstream("README.TXT") << "the twin";
  ASSERT_EQ(mkdir("closed", 0700), 0);
  std::ofstream("closed/target.txt") << "out of reach";
  ASSERT_EQ(symlink("closed/target.txt", "readme.txt"), 0);
  if (!RunningAsRoot()) GTEST_SKIP() << "only root can close a directory to its own user";
  const timespec before = TimesOf("README.TXT").modify;
  const auto outcome = AsOrdinaryUser([] {
    const int code = ApplyCode("readme.txt", Pack(2010, 10, 10, 10, 10, 10));
    return std::array<int, 2>{GetFileDosTime("readme.txt"), code};
  });
  EXPECT_EQ(outcome, (std::array<int, 2>{-1, kFileAccessDenied}));
  EXPECT_TRUE(TimesOf("README.TXT").modify == before);
}

// Another entry put in the file's place between the check and the change does not get the stamp:
// the check and the change hold the same file. The change waits long enough for the swap.
TEST_F(FileStampTest, ApplyStampsTheFileItCheckedWhateverTakesItsNameMeanwhile) {
  const DosTime stamp = Pack(2010, 10, 10, 10, 10, 10);
  const std::string path = dir_ / "plain.txt";
  FaultedProbe probe({"utimensat", nullptr, nullptr, nullptr, 1'500'000},
                     {"set", path, std::to_string(stamp)});
  const std::string pid_line = probe.ReadLine();
  ASSERT_TRUE(pid_line.starts_with("pid ")) << pid_line;
  const std::string fd_dir = "/proc/" + pid_line.substr(4) + "/fd";
  // Once the probe holds the file, or after a while if it never does, the name goes to a
  // directory and the file to another name.
  for (int tries = 0; tries < 100; ++tries) {
    bool holds = false;
    std::error_code ignored;
    for (const auto& fd : std::filesystem::directory_iterator(fd_dir, ignored)) {
      holds = holds || std::filesystem::read_symlink(fd.path(), ignored) == path;
    }
    if (holds) break;
    usleep(10'000);
  }
  ASSERT_EQ(rename("plain.txt", "moved.txt"), 0);
  ASSERT_EQ(mkdir("plain.txt", 0755), 0);
  const timespec directory_before = TimesOf("plain.txt").modify;
  EXPECT_EQ(probe.Finish(), "ok\n");
  EXPECT_EQ(TimesOf("moved.txt").modify.tv_sec, Utc(2010, 10, 10, 10, 10, 10));
  EXPECT_TRUE(TimesOf("plain.txt").modify == directory_before);
}

// Where the system refuses the change, the stamp stays and the refusal is raised.
TEST_F(FileStampTest, ApplyReportsEveryRefusal) {
  const DosTime stamp = Pack(2010, 10, 10, 10, 10, 10);
  const auto set = [](const char* name) { return ApplyCode(name, stamp); };
  const auto with_flag = [&](long flag) {
    const int fd = open("plain.txt", O_RDONLY | O_CLOEXEC);
    long flags = 0;
    EXPECT_EQ(ioctl(fd, FS_IOC_GETFLAGS, &flags), 0);
    const long plain = flags;
    flags |= flag;
    EXPECT_EQ(ioctl(fd, FS_IOC_SETFLAGS, &flags), 0) << "the file system keeps no such flag";
    const int code = set("plain.txt");
    EXPECT_EQ(ioctl(fd, FS_IOC_SETFLAGS, &plain), 0);
    close(fd);
    return code;
  };
  if (!RunningAsRoot()) GTEST_SKIP() << "only root can make files immutable or mount";
  const auto before = Snapshot();
  EXPECT_EQ(set("gone.txt"), kFileNotFound);
  EXPECT_EQ(set("sub"), kFileNotFound);
  EXPECT_EQ(set("fifo"), kFileNotFound);
  EXPECT_EQ(with_flag(FS_IMMUTABLE_FL), kFileAccessDenied);
  EXPECT_EQ(with_flag(FS_APPEND_FL), kFileAccessDenied);
  ASSERT_EQ(chmod("plain.txt", 0666), 0);  // writable by all, but the owner's alone to stamp
  const auto as_nobody = AsOrdinaryUser([&] {
    const int code = set("plain.txt");
    return std::array<DosTime, 2>{code, GetFileDosTime("plain.txt")};
  });
  EXPECT_EQ(as_nobody, (std::array<DosTime, 2>{kFileAccessDenied, stamp_.at("plain.txt")}));
  FaultedProbe failing_disk({"utimensat", "EIO", nullptr},
                            {"set", dir_ / "plain.txt", std::to_string(stamp)});
  EXPECT_TRUE(failing_disk.ReadLine().starts_with("pid "));
  EXPECT_EQ(failing_disk.Finish(), "code 5: I/O error 5\n");
  ExpectSameTimes(before, Snapshot());
}

TEST_F(FileStampTest, ApplyReportsAReadOnlyFileSystem) {
  if (!RunningAsRoot()) GTEST_SKIP() << "only root can mount";
  if (const auto& refusal = test_support::MountNamespaceRefusal()) GTEST_SKIP() << *refusal;
  ASSERT_EQ(mkdir("volume", 0755), 0);
  const std::string volume = dir_ / "volume";
  // The stamp and code seen on a read-only tmpfs, in a mount namespace of the step's own.
  const auto outcome = InChildProcess(ChildSetup::kOwnMounts, [&volume] {
    std::array<long, 3> result{-1, -1, -1};
    if (mount("tmpfs", volume.c_str(), "tmpfs", 0, "size=1m") != 0) return result;
    const std::string file = volume + "/card.txt";
    std::ofstream(file) << "on the card";
    const timespec times[2] = {{0, UTIME_OMIT}, {Utc(2001, 1, 1, 1, 1, 2), 0}};
    utimensat(AT_FDCWD, file.c_str(), times, 0);
    if (mount("tmpfs", volume.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
      return result;
    }
    result[0] = ApplyCode(file, Pack(2010, 10, 10, 10, 10, 10));
    result[1] = GetFileDosTime(file);
    result[2] = TimesOf(file).modify.tv_sec;
    return result;
  });
  EXPECT_EQ(outcome, (std::array<long, 3>{kFileAccessDenied, Pack(2001, 1, 1, 1, 1, 2),
                                          Utc(2001, 1, 1, 1, 1, 2)}));
}

// A look reads the file as a hold finds it, without taking hold of it, and fails as a hold fails.
TEST_F(FileStampTest, LookAtFileFindsWhatFindHolds) {
  const struct {
    const char* name;
    NameMatch match;
    const char* entry_name;  // nullptr: "File not found"
  } kCases[] = {
      {"plain.txt", NameMatch::kExact, "plain.txt"},
      {"PLAIN.TXT", NameMatch::kSearch, "plain.txt"},
      {"PLAIN.TXT", NameMatch::kExact, nullptr},
      {"link", NameMatch::kExact, "link"},
      {".hidden", NameMatch::kExactAlsoHidden, ".hidden"},
      {".hidden", NameMatch::kExact, nullptr},
      {"what?.txt", NameMatch::kSearch, "what?.txt"},
      {"wha*.txt", NameMatch::kSearch, nullptr},  // no wildcards, as when setting
      {"fifo", NameMatch::kExactAlsoHidden, nullptr},
      {"dangling", NameMatch::kExact, nullptr},
      {"sub", NameMatch::kExact, nullptr},
      {"gone.txt", NameMatch::kSearch, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.entry_name == nullptr) {
      EXPECT_EQ(RaisedCode([&] { LookAtFile(c.name, c.match); }), kFileNotFound);
      continue;
    }
    const FileLook look = LookAtFile(c.name, c.match);
    const HeldFile held = HeldFile::Find(c.name, c.match);
    EXPECT_EQ(look.entry_name, c.entry_name);
    EXPECT_EQ(look.entry_name, held.EntryName());
    EXPECT_EQ(look.status.st_ino, held.Inode());
    EXPECT_EQ(look.Stamp(), held.Look().Stamp());
  }
}

// A file looked at is read by its name only while the name still names that very file, and
// reading it keeps its access time.
TEST_F(FileStampTest, OpenForReadingIfOpensOnlyTheFileLookedAt) {
  const struct stat plain = LookAtFile("plain.txt", NameMatch::kExact).status;
  using namespace std::string_view_literals;
  const struct {
    std::string_view path;
    int error;  // 0: opened
  } kCases[] = {
      {"plain.txt", 0},           {"link", 0},  // a link to it reaches the very file
      {"readonly.txt", ESTALE},   {"gone.txt", ENOENT},
      {"fifo", ESTALE},  // opened without waiting for a writer, then refused
      {"plain.txt\0x"sv, ENOENT},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.path));
    struct stat opened {};
    errno = 0;
    const UniqueFd fd = OpenForReadingIf(AT_FDCWD, c.path, plain, &opened);
    if (c.error != 0) {
      EXPECT_FALSE(fd.IsOpen());
      EXPECT_EQ(errno, c.error);
      continue;
    }
    ASSERT_TRUE(fd.IsOpen());
    EXPECT_EQ(opened.st_ino, plain.st_ino);
    char data[8];
    EXPECT_EQ(read(fd.Get(), data, sizeof data), 8);
  }
  EXPECT_TRUE((TimesOf("plain.txt", /*follow=*/false).access == timespec{kAccessTime, 0}));
}

// A directory that cannot be read to its end gives what was read and the error, and a lookup in
// it finds nothing rather than a file of similar name.
TEST(DirectoryReadError, CutsNoListShortSilentlyAndMisleadsNoLookup) {
  const ScratchDir dir;
  // Every name a case variant of the one looked for, so that every read holds some of them.
  const std::string word = "kalendosample";
  for (int variant = 0; variant < 3000; ++variant) {
    std::string name = word;
    for (std::size_t i = 0; i < name.size(); ++i) {
      if ((variant >> i) & 1) name[i] = UpperAscii(name[i]);
    }
    if (name == word) continue;
    std::ofstream(dir / (name + ".txt")) << name;
  }
  // The same probe with the reads only slowed down by a microsecond.
  const InjectedFault kUnfaulted = {"getdents64", nullptr, nullptr, nullptr, 1};
  EXPECT_EQ(ProbeUnderFault(kUnfaulted, {"entries", dir.Path()}),
            "0 subdirectories, 2999 files, error 0\n");
  const std::string listed =
      ProbeUnderFault({"getdents64", "EIO", dir.Path().c_str(), "2+"}, {"entries", dir.Path()});
  EXPECT_TRUE(listed.starts_with("0 subdirectories, ")) << listed;
  EXPECT_TRUE(listed.ends_with(" files, error 5\n")) << listed;
  EXPECT_NE(listed, "0 subdirectories, 2999 files, error 5\n");
  const std::string wanted = dir / (word + ".txt");
  EXPECT_NE(ProbeUnderFault(kUnfaulted, {"get", wanted}), "-1\n");
  EXPECT_EQ(ProbeUnderFault({"getdents64", "EIO", dir.Path().c_str(), "2+"}, {"get", wanted}),
            "-1\n");
}

}  // namespace
}  // namespace kalendo
