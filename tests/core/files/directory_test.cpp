// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/directory.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/time/exceptions.h"
#include "tests/core/fault_injection.h"
#include "tests/core/file_fixture.h"
#include "tests/test_support.h"

namespace kalendo {
namespace {

using Names = std::vector<std::string>;
using test_support::NamesIn;

TEST(IsHiddenName, IsTrueForALeadingDot) {
  EXPECT_TRUE(IsHiddenName(".profile"));
  EXPECT_TRUE(IsHiddenName("."));
  EXPECT_TRUE(IsHiddenName(".."));
  EXPECT_FALSE(IsHiddenName("a.b"));
  EXPECT_FALSE(IsHiddenName(""));
}

// A directory with an entry of every kind.
class DirectoryTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir(Path("sub"), 0755), 0);
    for (const char* name : {"b.txt", "a.txt", "A.txt", "C", "caf\xE9", ".hidden", "sub/x.txt"}) {
      std::ofstream(dir_ / name) << name;
    }
    ASSERT_EQ(mkdir(Path("Dir2"), 0755), 0);
    ASSERT_EQ(mkdir(Path(".git"), 0755), 0);
    ASSERT_EQ(mkfifo(Path("fifo"), 0644), 0);
    ASSERT_EQ(symlink("b.txt", Path("link")), 0);
    ASSERT_EQ(symlink("sub", Path("dirlink")), 0);
    ASSERT_EQ(symlink("nowhere", Path("dangling")), 0);
    ASSERT_EQ(symlink("fifo", Path("fifolink")), 0);
    const int unix_socket = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = dir_ / "socket";
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socket_path.c_str());
    ASSERT_EQ(bind(unix_socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(unix_socket);
  }

  const char* Path(const char* name) {
    paths_.push_back(dir_ / name);
    return paths_.back().c_str();
  }

  ScratchDir dir_;
  CurrentDirectoryGuard cwd_;
  std::vector<std::string> paths_;
};

// The ordinary files of one pass, as the file list shows them.
Names FilesOf(const std::string& directory) {
  return NamesIn(ListDirectory(directory).ordinary_files);
}

TEST_F(DirectoryTest, ListsOrdinaryFilesSorted) {
  const Names kFiles = {"A.txt", "a.txt", "b.txt", "C", "caf\xE9", "link"};
  const DirectoryEntries entries = ListDirectory(dir_.Path());
  EXPECT_EQ(NamesIn(entries.ordinary_files), kFiles);
  EXPECT_EQ(entries.error, 0);
  EXPECT_EQ(FilesOf(dir_.Path() + "/"), kFiles);
  ASSERT_EQ(chdir(dir_.Path().c_str()), 0);
  EXPECT_EQ(FilesOf("."), kFiles);
  EXPECT_EQ(FilesOf("sub"), Names{"x.txt"});
}

TEST_F(DirectoryTest, SortsNamesThatDifferLateOrOnlyInCase) {
  const Names kSorted = {
      "abcdefgh",           "abcdefgh.",
      "ABCDEFGH_",          "abcdefghijklmnoP",
      "abcdefghijklmnop",   "ABCDEFGHIJKLMNOP-a",
      "abcdefghijklmnop-B", "ABCDEFGHIJKLMNOPq",
      "abcdefghijklmnopQ",  "Zeta",
      "\xE9-high",
  };
  ASSERT_EQ(mkdir(Path("many"), 0755), 0);
  for (auto name = kSorted.rbegin(); name != kSorted.rend(); ++name) {
    std::ofstream(dir_ / ("many/" + *name)) << *name;
  }
  EXPECT_EQ(FilesOf(dir_ / "many"), kSorted);
}

TEST_F(DirectoryTest, SplitsOnePassIntoSubdirectoriesAndOrdinaryFiles) {
  // Named as the mask: a file is left out, a directory is not.
  std::ofstream(dir_ / std::string(kFileListMask)) << "mask";
  ASSERT_EQ(mkdir(Path("sub/*.*"), 0755), 0);
  const struct {
    std::string directory;
    Names subdirectories;
    Names files;
  } kCases[] = {
      {dir_.Path(),
       {"Dir2", "dirlink", "sub"},
       {"A.txt", "a.txt", "b.txt", "C", "caf\xE9", "link"}},
      {dir_ / "sub", {"*.*"}, {"x.txt"}},
      {dir_ / "Dir2", {}, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.directory);
    const DirectoryEntries entries = ListDirectory(c.directory);
    EXPECT_EQ(NamesIn(entries.subdirectories), c.subdirectories);
    EXPECT_EQ(NamesIn(entries.ordinary_files), c.files);
    EXPECT_EQ(entries.error, 0);
  }
  ASSERT_EQ(chdir(dir_.Path().c_str()), 0);
  EXPECT_EQ(NamesIn(ListDirectory(".").subdirectories), kCases[0].subdirectories);
  EXPECT_EQ(NamesIn(ListDirectory("sub").ordinary_files), Names{"x.txt"});
}

// A file named as another entry but for case, of whatever kind, has a twin; the entries of the
// fixture besides: A.txt and a.txt are twins of each other, the rest of its files have none.
TEST_F(DirectoryTest, FileWhoseNameAnotherEntryHasIgnoringCaseHasATwin) {
  for (const char* name : {"Photo.JPG", "Notes.TXT", "Song.MP3", "Clip.MOV", "DIR2", "Fifo"}) {
    std::ofstream(dir_ / name) << name;
  }
  ASSERT_EQ(symlink("nowhere", Path("photo.jpg")), 0);  // dangling
  ASSERT_EQ(mkdir(Path("notes.txt"), 0755), 0);
  ASSERT_EQ(mkfifo(Path("song.mp3"), 0644), 0);
  ASSERT_EQ(symlink("sub", Path("clip.mov")), 0);  // a link to a directory
  std::ofstream(dir_ / ".c") << "hidden";          // never a twin: "C" and ".c" differ
  const struct {
    const char* name;
    bool has_twin;
  } kFiles[] = {
      {"A.txt", true},    {"a.txt", true},     {"b.txt", false},    {"C", false},
      {"caf\xE9", false}, {"Clip.MOV", true},  {"DIR2", true},      {"Fifo", true},
      {"link", false},    {"Notes.TXT", true}, {"Photo.JPG", true}, {"Song.MP3", true},
  };
  const DirectoryEntries entries = ListDirectory(dir_.Path());
  ASSERT_EQ(entries.ordinary_files.size(), std::size(kFiles));
  ASSERT_EQ(entries.file_has_twin.size(), std::size(kFiles));
  for (std::size_t i = 0; i < std::size(kFiles); ++i) {
    SCOPED_TRACE(kFiles[i].name);
    EXPECT_EQ(entries.ordinary_files[i], kFiles[i].name);
    EXPECT_EQ(entries.file_has_twin[i], kFiles[i].has_twin);
  }
}

// Each row's entries among a hundred camera names that share their first 26 bytes, so that the
// sort splits them by their keys before it ever compares two: twins found only past that prefix,
// names one byte longer or shorter, bytes above 127 (never lowered), several names of one form and
// subdirectories at either end of the order.
TEST(ListDirectory, FindsCaseTwinsPastALongSharedPrefix) {
  const auto camera_name = [](int number, std::string_view rest) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%06d", number);
    return "IMG_20240101_120000_" + std::string(digits) + std::string(rest);
  };
  const struct {
    const char* label;
    Names files;
    Names subdirectories;
    Names with_twin;  // besides none of the hundred
  } kCases[] = {
      {"differing in case only in the last three bytes",
       {camera_name(50, "_Holiday.jpg")},
       {},
       {camera_name(50, "_Holiday.JPG"), camera_name(50, "_Holiday.jpg")}},
      {"a byte longer or shorter",
       {camera_name(50, "_Holiday.JPG~"), camera_name(50, "_Holiday.JP")},
       {},
       {}},
      {"bytes above 127 as they are, letters around them ignoring case",
       {camera_name(50, "_Holiday.JP\xC7"), camera_name(50, "_holiday.jp\xE7"),
        "\xC3\xA9t\xC3\xA9.txt", "\xC3\x89T\xC3\x89.txt", "caf\xC3\xA9.TXT", "CAF\xC3\xA9.txt"},
       {},
       {"CAF\xC3\xA9.txt", "caf\xC3\xA9.TXT"}},
      {"three names of one form",
       {camera_name(7, "_HOLIDAY.JPG"), camera_name(7, "_holiday.jpg")},
       {},
       {camera_name(7, "_HOLIDAY.JPG"), camera_name(7, "_Holiday.JPG"),
        camera_name(7, "_holiday.jpg")}},
      {"subdirectories named as the first and the last file",
       {},
       {camera_name(0, "_holiday.jpg"), camera_name(99, "_HOLIDAY.JPG"), "zz"},
       {camera_name(0, "_Holiday.JPG"), camera_name(99, "_Holiday.JPG")}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    const ScratchDir dir;
    for (int number = 0; number < 100; ++number) {
      std::ofstream(dir / camera_name(number, "_Holiday.JPG")) << number;
    }
    for (const std::string& name : c.files) std::ofstream(dir / name) << name;
    for (const std::string& name : c.subdirectories)
      ASSERT_EQ(mkdir((dir / name).c_str(), 0755), 0);
    const DirectoryEntries entries = ListDirectory(dir.Path());
    ASSERT_EQ(entries.ordinary_files.size(), 100 + c.files.size());
    ASSERT_EQ(entries.file_has_twin.size(), entries.ordinary_files.size());
    for (std::size_t i = 0; i < entries.ordinary_files.size(); ++i) {
      const std::string name(entries.ordinary_files[i]);
      SCOPED_TRACE(name);
      EXPECT_EQ(entries.file_has_twin[i],
                std::find(c.with_twin.begin(), c.with_twin.end(), name) != c.with_twin.end());
    }
  }
}

TEST_F(DirectoryTest, ListsNothingOfWhatCannotBeReadAndSaysWhy) {
  ASSERT_EQ(chmod(Path("sub"), 0300), 0);  // its owner may enter but not read it
  // Names found and error number of each listing.
  const auto results = AsOrdinaryUser([this] {
    const DirectoryEntries listings[] = {ListDirectory(dir_ / "missing"),
                                         ListDirectory(dir_ / "b.txt"),
                                         ListDirectory(dir_ / "sub")};
    std::array<int, 9> result{};
    for (std::size_t i = 0; i < 3; ++i) {
      result[3 * i] = static_cast<int>(listings[i].subdirectories.size());
      result[3 * i + 1] = static_cast<int>(listings[i].ordinary_files.size());
      result[3 * i + 2] = listings[i].error;
    }
    return result;
  });
  EXPECT_EQ(results, (std::array<int, 9>{0, 0, ENOENT, 0, 0, ENOTDIR, 0, 0, EACCES}));
}

// A read that fails midway ends the one pass for both lists: each keeps what the reads before
// gave, and the error says that this is not all.
TEST(ListDirectory, KeepsWhatWasReadBeforeAFailedRead) {
  const ScratchDir dir;
  constexpr int kEach = 1500;  // so many that the entries take several reads
  for (int i = 0; i < kEach; ++i) {
    ASSERT_EQ(mkdir((dir / ("folder" + std::to_string(i))).c_str(), 0755), 0);
    std::ofstream(dir / ("file" + std::to_string(i) + ".txt")) << i;
  }
  const char* path = dir.Path().c_str();
  EXPECT_EQ(ProbeUnderFault({"getdents64", nullptr, nullptr, nullptr, 1}, {"entries", path}),
            "1500 subdirectories, 1500 files, error 0\n");
  const struct {
    InjectedFault fault;
    bool partial;  // some of both kinds read, not all
    const char* ending;
  } kCases[] = {
      {{"getdents64", "EIO", path, "2+"}, true, " files, error 5\n"},
      {{"getdents64", "EIO", path}, false, "0 subdirectories, 0 files, error 5\n"},
      {{"openat", "EMFILE", path}, false, "0 subdirectories, 0 files, error 24\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.fault.syscall << " " << c.fault.error);
    const std::string listed = ProbeUnderFault(c.fault, {"entries", path});
    EXPECT_TRUE(listed.ends_with(c.ending)) << listed;
    int subdirectories = -1;
    int files = -1;
    ASSERT_EQ(std::sscanf(listed.c_str(), "%d subdirectories, %d files", &subdirectories, &files),
              2);
    if (c.partial) {
      EXPECT_GT(subdirectories, 0);
      EXPECT_GT(files, 0);
      EXPECT_LT(subdirectories + files, 2 * kEach);
    }
  }
}

TEST_F(DirectoryTest, ChangesAndReadsTheCurrentDirectory) {
  ChangeDirectory(dir_ / "sub");
  EXPECT_EQ(CurrentDirectory(), dir_ / "sub");
  ChangeDirectory("..");
  EXPECT_EQ(CurrentDirectory(), dir_.Path());
  ChangeDirectory("dirlink");
  EXPECT_EQ(CurrentDirectory(), dir_ / "sub");  // the directory itself, not the link's path
  EXPECT_EQ(EnterDirectory(".."), 0);
  EXPECT_EQ(CurrentDirectory(), dir_.Path());
}

TEST_F(DirectoryTest, ChangeDirectoryFailsWithoutMoving) {
  ASSERT_EQ(chdir(dir_.Path().c_str()), 0);
  ASSERT_EQ(mkdir("enter-only", 0311), 0);  // may be entered but not read
  ASSERT_EQ(mkdir("closed", 0700), 0);
  ASSERT_EQ(symlink("loop", "loop"), 0);
  if (!RunningAsRoot()) {
    ASSERT_EQ(chmod("closed", 0000), 0);
  }
  const struct {
    std::string path;
    const char* message;
  } kCases[] = {
      {"missing", "Invalid filename"},          {"b.txt", "Invalid filename"},
      {"b.txt/x", "Invalid filename"},          {"", "Invalid filename"},
      {"dangling", "Invalid filename"},         {"fifo", "Invalid filename"},
      {"enter-only", "File access denied"},     {"closed", "File access denied"},
      {"closed/inner", "File access denied"},   {"loop", "I/O error 40"},  // ELOOP
      {std::string(5000, 'x'), "I/O error 36"},                            // ENAMETOOLONG
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE("path \"" + c.path.substr(0, 20) + "\"");
    struct Outcome {
      char message[64];
      bool entered;
      bool moved;
    };
    const Outcome outcome = AsOrdinaryUser([&] {
      Outcome result{};
      try {
        ChangeDirectory(c.path);
      } catch (const EInOutError& error) {
        std::strncpy(result.message, error.Message().c_str(), sizeof result.message - 1);
      }
      result.entered = EnterDirectory(c.path) == 0;
      result.moved = CurrentDirectory() != dir_.Path();
      return result;
    });
    EXPECT_STREQ(outcome.message, c.message);
    EXPECT_FALSE(outcome.entered);
    EXPECT_FALSE(outcome.moved);
  }
}

TEST_F(DirectoryTest, CurrentDirectoryFailsOnceItIsRemoved) {
  ChangeDirectory(dir_ / "Dir2");
  ASSERT_EQ(rmdir(Path("Dir2")), 0);
  try {
    CurrentDirectory();
    ADD_FAILURE() << "no error raised";
  } catch (const EInOutError& error) {
    EXPECT_EQ(error.Message(), "Invalid filename");
  }
}

// The failures that no directory of a test tree gives on demand: a full descriptor table, a
// failing disk, a refused getcwd.
TEST(ChangeAndCurrentDirectory, ReportInjectedFailuresByTheirDocumentedTexts) {
  const ScratchDir dir;
  const char* path = dir.Path().c_str();
  const struct {
    InjectedFault fault;
    std::vector<std::string> step;
    const char* report;
  } kCases[] = {
      {{"openat", "EMFILE", path}, {"chdir", path}, "code 4: Too many open files\n"},
      {{"openat", "ENFILE", path}, {"chdir", path}, "code 4: Too many open files\n"},
      {{"openat", "EIO", path}, {"chdir", path}, "code 5: I/O error 5\n"},
      {{"chdir", "EPERM", path}, {"chdir", path}, "code 5: File access denied\n"},
      {{"chdir", "EINTR", path}, {"chdir", path}, "code 4: I/O error 4\n"},
      {{"getcwd", "EACCES", nullptr}, {"cwd"}, "code 5: File access denied\n"},
      {{"getcwd", "ENOENT", nullptr}, {"cwd"}, "code 3: Invalid filename\n"},
      {{"getcwd", "EIO", nullptr}, {"cwd"}, "code 5: I/O error 5\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << c.step[0] << ", " << c.fault.syscall << " " << c.fault.error);
    EXPECT_EQ(ProbeUnderFault(c.fault, c.step), c.report);
  }
}

}  // namespace
}  // namespace kalendo
