// SPDX-License-Identifier: GPL-3.0-or-later
// A real FAT volume: an image made with mkfs.vfat, loop-mounted in a mount namespace of the test's
// own, given a stamp through Apply, unmounted, and its root directory read back from the image.
// Needs root and a kernel with the vfat driver; skips, saying why, where either is missing.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/files/clock_table.h"
#include "core/files/filestamp.h"
#include "core/history/apply.h"
#include "core/history/journal.h"
#include "core/time/exceptions.h"
#include "tests/core/file_fixture.h"
#include "tests/core/history_fixture.h"
#include "tests/test_support.h"

namespace kalendo {
namespace {

using test_support::Pack;
using test_support::RunCommand;
using test_support::ScopedTimeZone;
using test_support::Utc;

bool KernelHasVfat() {
  std::ifstream filesystems("/proc/filesystems");
  for (std::string line; std::getline(filesystems, line);) {
    if (line.ends_with("\tvfat")) return true;
  }
  return false;
}

std::uint16_t Word(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// The stamp of the root-directory entry named `short_name` (8 + 3 characters, blank-padded) of
// the FAT12 or FAT16 image `image`, from its boot sector's layout; -1 when there is none.
DosTime RootEntryStamp(const std::string& image, const char (&short_name)[12]) {
  std::ifstream in(image, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 512) return -1;
  const std::size_t bytes_per_sector = Word(bytes, 11);
  const std::size_t reserved_sectors = Word(bytes, 14);
  const std::size_t fats = static_cast<unsigned char>(bytes[16]);
  const std::size_t root_entries = Word(bytes, 17);
  const std::size_t sectors_per_fat = Word(bytes, 22);
  const std::size_t root = (reserved_sectors + fats * sectors_per_fat) * bytes_per_sector;
  for (std::size_t i = 0; i < root_entries && root + (i + 1) * 32 <= bytes.size(); ++i) {
    const std::size_t entry = root + i * 32;
    if (bytes.compare(entry, 11, short_name, 11) != 0) continue;
    const auto time_word = Word(bytes, entry + 22);
    const auto date_word = Word(bytes, entry + 24);
    return static_cast<DosTime>(static_cast<std::uint32_t>(date_word) << 16 | time_word);
  }
  return -1;
}

// A 16 MiB FAT16 image at `image`, labelled KALENDO, and an empty folder `mount_point` for it.
void MakeCard(const std::string& image, const std::string& mount_point) {
  ASSERT_EQ(mkdir(mount_point.c_str(), 0755), 0);
  std::ofstream(image).close();
  ASSERT_EQ(truncate(image.c_str(), 16 << 20), 0);
  ASSERT_EQ(RunCommand({"mkfs.vfat", "-F", "16", "-n", "KALENDO", image}), 0)
      << "mkfs.vfat failed or is missing; scripts/setup.sh installs dosfstools";
}

TEST(FatVolume, StampSetThroughTheCoreIsTheOneTheVolumeStores) {
  if (!RunningAsRoot()) GTEST_SKIP() << "only root can mount an image";
  if (const auto& refusal = test_support::MountNamespaceRefusal()) GTEST_SKIP() << *refusal;
  if (!KernelHasVfat()) {
    GTEST_SKIP() << "the kernel has no vfat driver (none in /proc/filesystems)";
  }
  const ScopedTimeZone berlin("Europe/Berlin");  // whose daylight saving must not matter
  const DosTime kInGap = Pack(2024, 3, 31, 2, 30, 0);
  const DosTime kInOverlap = Pack(2024, 10, 27, 2, 30, 0);
  const struct {
    const char* options;
    DosTime stamp;
    time_t instant;  // the time the kernel gives a file of those fields
  } kCases[] = {
      {"loop,tz=UTC", kInGap, Utc(2024, 3, 31, 2, 30, 0)},
      {"loop,time_offset=120", kInGap, Utc(2024, 3, 31, 0, 30, 0)},
      {"loop,time_offset=-420", kInOverlap, Utc(2024, 10, 27, 9, 30, 0)},
      {"loop,time_offset=120", Pack(2107, 12, 31, 23, 59, 58), Utc(2107, 12, 31, 21, 59, 58)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.options);
    ScratchDir dir;
    const std::string image = dir / "card.img";
    const std::string mount_point = dir / "card";
    ASSERT_NO_FATAL_FAILURE(MakeCard(image, mount_point));

    struct Outcome {
      int mounted;  // the exit status of mount
      int error;    // of creating the file, then of setting its stamp (-1: refused as in a gap)
      DosTime read;
      time_t instant;
    };
    const Outcome outcome = InChildProcess(ChildSetup::kOwnMounts, [&] {
      Outcome result{RunCommand({"mount", "-t", "vfat", "-o", c.options, image, mount_point}), 0, 0,
                     0};
      if (result.mounted != 0) return result;
      ForgetVolumeClocks();  // the table of the parent knows nothing of this mount
      const std::string file = mount_point + "/photo.jpg";
      const int fd = open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      result.error = fd < 0 ? errno : 0;
      if (fd >= 0) close(fd);
      try {
        ApplyStamp(file, NameMatch::kExact, c.stamp, nullptr);
      } catch (const EInOutError& error) {
        result.error = error.Code();
      } catch (const EConvertError&) {
        result.error = -1;  // a time in a gap: the volume was taken for one of local time
      }
      result.read = GetFileDosTime(file);
      struct stat status {};
      stat(file.c_str(), &status);
      result.instant = status.st_mtim.tv_sec;
      if (umount2(mount_point.c_str(), 0) != 0) result.error = errno;
      return result;
    });
    ASSERT_EQ(outcome.mounted, 0) << "mount -o " << c.options;
    EXPECT_EQ(outcome.error, 0);
    EXPECT_EQ(outcome.read, c.stamp);
    EXPECT_EQ(outcome.instant, c.instant);
    EXPECT_EQ(RootEntryStamp(image, "PHOTO   JPG"), c.stamp);
  }
}

TEST(FatVolume, UndoAndRedoFindTheFileAfterTheVolumeIsMountedAgain) {
  if (!RunningAsRoot()) GTEST_SKIP() << "only root can mount an image";
  if (const auto& refusal = test_support::MountNamespaceRefusal()) GTEST_SKIP() << *refusal;
  if (!KernelHasVfat()) {
    GTEST_SKIP() << "the kernel has no vfat driver (none in /proc/filesystems)";
  }
  ScratchDir dir;
  const std::string image = dir / "card.img";
  const std::string mount_point = dir / "card";
  ASSERT_NO_FATAL_FAILURE(MakeCard(image, mount_point));
  const DosTime kOld = Pack(2001, 2, 3, 4, 5, 6);
  const DosTime kNew = Pack(2022, 8, 9, 10, 11, 12);

  struct Outcome {
    bool mounted;
    bool set;
    bool inode_changed;  // a remount numbered the file anew
    bool undone;
    DosTime after_undo;
    bool redone;
    DosTime after_redo;
  };
  const Outcome outcome = InChildProcess(ChildSetup::kOwnMounts, [&] {
    Outcome seen{};
    const auto mount_card = [&] {
      ForgetVolumeClocks();
      return RunCommand({"mount", "-t", "vfat", "-o", "loop,tz=UTC", image, mount_point}) == 0;
    };
    // Other entries take the numbers first after each mount, as a file manager's listing does.
    const auto remount = [&] {
      umount2(mount_point.c_str(), 0);
      if (!mount_card()) return false;
      struct stat ignored;
      for (const char* other : {"/a.txt", "/b.txt"}) stat((mount_point + other).c_str(), &ignored);
      return true;
    };
    if (!(seen.mounted = mount_card())) return seen;
    const std::string file = mount_point + "/photo.jpg";
    for (const std::string& name : {file, mount_point + "/a.txt", mount_point + "/b.txt"}) {
      close(open(name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    }
    Journal journal(dir / "journal");
    try {
      history_test::RunOver({file}, NameMatch::kExactAlsoHidden, kOld, nullptr);
      history_test::RunOver({file}, NameMatch::kExactAlsoHidden, kNew, &journal);
      seen.set = GetFileDosTime(file) == kNew;
      struct stat before {};
      stat(file.c_str(), &before);
      if (!remount()) return seen;
      struct stat after {};
      stat(file.c_str(), &after);
      seen.inode_changed = before.st_ino != after.st_ino;
      const auto undone = history_test::UndoStep(journal);
      seen.undone = undone && !undone->front().error;
      seen.after_undo = GetFileDosTime(file);
      if (!remount()) return seen;
      const auto redone = history_test::RedoStep(journal);
      seen.redone = redone && !redone->front().error;
      seen.after_redo = GetFileDosTime(file);
    } catch (const Exception&) {
    }
    umount2(mount_point.c_str(), 0);
    return seen;
  });
  ASSERT_TRUE(outcome.mounted);
  EXPECT_TRUE(outcome.set);
  EXPECT_TRUE(outcome.inode_changed) << "the remount kept the inode; the test shows nothing";
  EXPECT_TRUE(outcome.undone);
  EXPECT_EQ(outcome.after_undo, kOld);
  EXPECT_TRUE(outcome.redone);
  EXPECT_EQ(outcome.after_redo, kNew);
}

}  // namespace
}  // namespace kalendo
