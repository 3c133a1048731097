// SPDX-License-Identifier: GPL-3.0-or-later
// What each kind of volume keeps of the times that kalendo-cli asks for: the real program on
// tmpfs, on an ext4 image with large inodes and on an ext3 image with 128-byte ones (whole
// seconds, nothing past 2038), each mounted in a mount namespace of the test's own. The FAT and
// exFAT rows run in the virtual machine of tests/volumes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/cli_process.h"
#include "tests/core/file_fixture.h"
#include "tests/core/photo/photo_fixtures.h"
#include "tests/test_support.h"

namespace kalendo {
namespace {

using process_test::Result;
using process_test::RunBinary;
using process_test::RunOptions;
using test_support::Utc;

constexpr long kWholeSeconds = 1'000'000'000;

bool operator==(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

std::string Shown(const timespec& time) {
  return std::to_string(time.tv_sec) + "." + std::to_string(time.tv_nsec);
}

timespec ModifiedOf(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return {-1, -1};
  return status.st_mtim;
}

void SetModified(const std::string& path, const timespec& time) {
  const timespec times[2] = {{0, UTIME_OMIT}, time};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// `time` cut to whole seconds where the volume keeps no finer.
timespec Kept(const timespec& time, long grid) {
  return grid == kWholeSeconds ? timespec{time.tv_sec, 0} : time;
}

// A volume of a kind, mounted below `directory` in the caller's mount namespace; its path, or ""
// when it cannot be made.
struct VolumeKind {
  const char* name;
  long grid;  // the step it keeps times in, in nanoseconds
  std::function<std::string(const std::string& directory)> mount;
};

std::string MountTmpfs(const std::string& directory) {
  std::string volume = directory + "/tmpfs";
  if (mkdir(volume.c_str(), 0755) != 0 ||
      mount("tmpfs", volume.c_str(), "tmpfs", 0, "size=4m") != 0) {
    return "";
  }
  return volume;
}

const VolumeKind kVolumes[] = {
    {"tmpfs", 1, MountTmpfs},
    {"ext4", 1, test_support::MountExt4Volume},
    {"ext3 with 128-byte inodes", kWholeSeconds, test_support::MountCoarseVolume},
};

// The first failure of the checks run in a child process, which gives back only plain bytes.
struct Failure {
  bool mounted = false;
  char first[600] = "";
};

class Checks {
 public:
  explicit Checks(Failure& failure) : failure_(failure) {}
  void Expect(bool passed, const std::string& what) {
    if (!passed && failure_.first[0] == '\0') {
      what.copy(failure_.first, sizeof failure_.first - 1);
    }
  }

 private:
  Failure& failure_;
};

class ExactTargetsTest : public testing::Test {
 protected:
  // Runs `check` on a fresh volume of each kind in turn, in a child process of its own mounts.
  void OnEachVolume(
      const std::function<void(const VolumeKind&, const std::string&, Checks&)>& check) {
    if (!RunningAsRoot()) GTEST_SKIP() << "only root can mount";
    if (const auto& refusal = test_support::MountNamespaceRefusal()) GTEST_SKIP() << *refusal;
    for (const VolumeKind& kind : kVolumes) {
      SCOPED_TRACE(kind.name);
      const Failure failure = InChildProcess(ChildSetup::kOwnMounts, [&] {
        Failure result;
        ScratchDir scratch;
        const std::string volume = kind.mount(scratch.Path());
        result.mounted = !volume.empty();
        if (!result.mounted) return result;
        Checks checks(result);
        check(kind, volume, checks);
        umount2(volume.c_str(), MNT_DETACH);
        return result;
      });
      ASSERT_TRUE(failure.mounted) << "mkfs.ext3, mkfs.ext4 or a loop device is missing; "
                                      "scripts/setup.sh installs e2fsprogs";
      EXPECT_STREQ(failure.first, "");
    }
  }

  Result Cli(const std::vector<std::string>& args, const std::string& directory,
             const std::string& zone = "TZ=UTC0") {
    return RunBinary(KALENDO_CLI_BINARY, args, directory, state_.Path(), {{zone, "LC_ALL=C"}});
  }

  ScratchDir state_;
};

TEST_F(ExactTargetsTest, EachVolumeKeepsTheTimeAskedToItsOwnGrid) {
  const time_t t = Utc(2024, 3, 5, 14, 3, 5);  // an odd second
  const timespec copied{Utc(2001, 2, 3, 4, 5, 6), 0};
  const timespec taken{Utc(2022, 6, 5, 15, 33, 33), 400000000};
  photo_fixtures::Tags tags;
  tags.original = "2022:06:05 15:33:33";
  tags.subsec = "400";
  const std::string photo = photo_fixtures::Jpeg(tags);
  constexpr time_t kSidecar = -141868800;  // 1965-07-04 00:00:00 UTC
  const struct {
    const char* what;
    std::vector<std::string> args;
    timespec before;
    timespec asked;
  } kCases[] = {
      {"ISO with a fraction and Z", {"--text=2024-03-05T14:03:05.75Z"}, copied, {t, 750000000}},
      {"ISO with an offset, to the nanosecond",
       {"--text=2024-03-05T15:03:05.123456789+01:00"},
       copied,
       {t, 123456789}},
      {"ISO wall time", {"--text=2024-03-05T14:03:05"}, copied, {t, 0}},
      {"@ with a fraction", {"--text=@" + std::to_string(t) + ".5"}, copied, {t, 500000000}},
      {"another file's time", {"--reference=../reference"}, copied, {t, 987654321}},
      {"a capture time with sub-seconds", {"--from-photo"}, copied, taken},
      // From the time the file has, which a volume of whole seconds keeps without its fraction.
      {"a file's own time shifted", {"--shift=+1h1s"}, {t, 750000000}, {3601, 0}},
      {"a capture time shifted",
       {"--from-photo", "--shift=-1s"},
       copied,
       {taken.tv_sec - 1, taken.tv_nsec}},
      // An instant before 1970, which no stamp holds.
      {"a sidecar's time", {"--from-sidecar"}, copied, {kSidecar, 0}},
      {"a sidecar's time shifted", {"--from-sidecar", "--shift=+1s"}, copied, {kSidecar + 1, 0}},
  };
  OnEachVolume([&](const VolumeKind& kind, const std::string& volume, Checks& checks) {
    const std::string reference = volume + "/../reference";
    std::ofstream(reference) << "reference";
    SetModified(reference, {t, 987654321});
    std::ofstream(volume + "/f.jpg.supplemental-metadata.json")
        << R"({"title": "f.jpg", "photoTakenTime": {"timestamp": ")" << kSidecar << R"("}})";
    for (const auto& c : kCases) {
      const std::string file = volume + "/f.jpg";
      std::ofstream(file, std::ios::binary) << photo;
      SetModified(file, c.before);
      std::vector<std::string> args = {"set", "-v"};
      args.insert(args.end(), c.args.begin(), c.args.end());
      args.push_back("f.jpg");
      timespec asked = c.asked;
      if (c.args[0].starts_with("--shift")) {
        asked = {ModifiedOf(file).tv_sec + c.asked.tv_sec, ModifiedOf(file).tv_nsec};
      }
      const Result set = Cli(args, volume);
      const timespec kept = Kept(asked, kind.grid);
      const std::string row = std::string(c.what) + ": ";
      checks.Expect(set.code == 0, row + "exit " + std::to_string(set.code) + " " + set.err);
      checks.Expect(ModifiedOf(file) == kept, row + "kept " + Shown(ModifiedOf(file)));
      const bool told = set.err.find(": the volume keeps whole seconds") != std::string::npos;
      checks.Expect(told == !(kept == asked), row + "told " + set.err);
      // The same time again leaves the file as it is.
      if (c.args[0].starts_with("--text") || c.args[0].starts_with("--reference")) {
        const Result again = Cli(args, volume);
        checks.Expect(again.out.empty() && again.code == 0, row + "set again: " + again.out);
      }
    }
  });
}

// Photos that exiftool writes, with sub-seconds of one to nine digits and offsets or none: each
// gets the instant exiftool reads from its DateTimeOriginal, SubSecTimeOriginal and
// OffsetTimeOriginal, to the millisecond, as finely as its volume keeps it.
TEST_F(ExactTargetsTest, EachPhotoGetsTheInstantExiftoolReads) {
  if (test_support::RunCommand({"exiftool", "-ver"}) != 0) {
    GTEST_SKIP() << "exiftool is missing; scripts/setup.sh installs libimage-exiftool-perl";
  }
  const std::string blank = photo_fixtures::Jpeg({});
  constexpr int kPhotos = 40;
  OnEachVolume([&](const VolumeKind& kind, const std::string& volume, Checks& checks) {
    const std::string directory = volume + "/DCIM";
    std::filesystem::create_directories(directory);
    std::ofstream arguments(volume + "/../exiftool.args");
    for (int i = 0; i < kPhotos; ++i) {
      const std::string file = directory + "/IMG_" + std::to_string(1000 + i) + ".JPG";
      std::ofstream(file, std::ios::binary) << blank;
      char original[32];
      std::snprintf(original, sizeof original, "%04d:%02d:%02d %02d:%02d:%02d", 2000 + i % 27,
                    1 + i % 12, 1 + i * 7 % 28, i * 5 % 24, i * 13 % 60, i * 17 % 60);
      const std::string subsec = std::to_string(i * 7919 % 1000000000).substr(0, 1 + i % 9);
      arguments << "-overwrite_original\n-DateTimeOriginal=" << original
                << "\n-SubSecTimeOriginal=" << subsec << "\n";
      if (i % 3 == 0) arguments << "-OffsetTimeOriginal=" << (i % 2 ? "-05:30" : "+09:00") << "\n";
      arguments << file << "\n-execute\n";
    }
    arguments.close();
    checks.Expect(
        test_support::RunCommand({"exiftool", "-q", "-@", volume + "/../exiftool.args"}) == 0,
        "exiftool writes the photos");
    const Result set = Cli({"set", "-r", "--from-photo", "DCIM"}, volume);
    checks.Expect(set.code == 0, std::string(kind.name) + ": set: " + set.err);
    // exiftool's own reading, one line a photo: name, original time, sub-seconds, offset.
    const Result read =
        RunBinary("/usr/bin/exiftool",
                  {"-q", "-m", "-T", "-FileName", "-DateTimeOriginal", "-SubSecTimeOriginal",
                   "-OffsetTimeOriginal", directory},
                  volume, state_.Path(), {{"TZ=UTC0", "LC_ALL=C", "PATH=/usr/bin:/bin"}});
    std::istringstream lines(read.out);
    int compared = 0;
    for (std::string line; std::getline(lines, line); ++compared) {
      char name[64], subsec[16], offset[16] = "";
      int year, month, day, hour, minute, second;
      const int fields = std::sscanf(line.c_str(), "%63s %d:%d:%d %d:%d:%d %15s %15s", name, &year,
                                     &month, &day, &hour, &minute, &second, subsec, offset);
      checks.Expect(fields >= 8, "exiftool's line: " + line);
      if (fields < 8) continue;
      // The sub-seconds are a fraction: "5" is 500 ms; digits past the millisecond go.
      const std::size_t digits = std::strlen(subsec);
      long millisecond = 0;
      for (std::size_t digit = 0; digit < 3; ++digit) {
        millisecond = millisecond * 10 + (digit < digits ? subsec[digit] - '0' : 0);
      }
      int minutes_east = 0;  // exiftool writes "-" where there is no offset
      if (fields == 9 && std::strlen(offset) == 6) {
        minutes_east =
            (offset[0] == '-' ? -1 : 1) * ((offset[1] - '0') * 600 + (offset[2] - '0') * 60 +
                                           (offset[4] - '0') * 10 + (offset[5] - '0'));
      }
      const timespec taken{Utc(year, month, day, hour, minute, second) - minutes_east * 60,
                           millisecond * 1'000'000};
      const timespec kept = Kept(taken, kind.grid);
      const timespec modified = ModifiedOf(directory + "/" + name);
      checks.Expect(modified == kept, std::string(kind.name) + ": " + line + ": " +
                                          Shown(modified) + " for " + Shown(kept));
    }
    checks.Expect(compared == kPhotos, "exiftool read " + std::to_string(compared) + " photos");
  });
}

// Each volume holds the times of its own range: within it a time is kept, outside it the file is
// refused and left as it was, never moved to the nearer end.
TEST_F(ExactTargetsTest, EachVolumeTakesTheTimesOfItsWholeRangeAndRefusesTheRest) {
  const timespec before{Utc(2001, 2, 3, 4, 5, 6), 0};
  const struct {
    const char* text;
    timespec asked;
    bool held[3];  // on tmpfs, ext4, ext3 with small inodes
  } kCases[] = {
      {"1901-12-13T20:45:51Z", {-2147483649, 0}, {true, false, false}},
      {"1901-12-13T20:45:52Z", {-2147483648, 0}, {true, true, true}},
      {"1969-12-31T23:59:59.5Z", {-1, 500000000}, {true, true, true}},
      {"1975-01-01T00:00:00Z", {157766400, 0}, {true, true, true}},
      {"1979-12-31T23:59:59Z", {315532799, 0}, {true, true, true}},
      {"2038-01-19T03:14:07.5Z", {2147483647, 500000000}, {true, true, true}},
      {"2107-12-31T23:59:58Z", {4354819198, 0}, {true, true, false}},
      {"2108-01-01T00:00:00Z", {4354819200, 0}, {true, true, false}},
      {"2150-01-01T00:00:00Z", {Utc(2150, 1, 1, 0, 0, 0), 0}, {true, true, false}},
      {"2446-05-10T22:38:55Z", {15032385535, 0}, {true, true, false}},
      {"2446-05-10T22:38:56Z", {15032385536, 0}, {true, false, false}},
  };
  OnEachVolume([&](const VolumeKind& kind, const std::string& volume, Checks& checks) {
    const std::ptrdiff_t volume_index = &kind - kVolumes;
    for (const auto& c : kCases) {
      const std::string file = volume + "/f.txt";
      std::ofstream(file) << "f";
      SetModified(file, before);
      const Result set = Cli({"set", "--text", c.text, "f.txt"}, volume);
      const bool held = c.held[volume_index];
      const std::string row = std::string(c.text) + ": ";
      checks.Expect(set.code == (held ? 0 : 1), row + "exit " + std::to_string(set.code));
      checks.Expect(ModifiedOf(file) == (held ? Kept(c.asked, kind.grid) : before),
                    row + "kept " + Shown(ModifiedOf(file)));
      checks.Expect(held == (set.err.find("f.txt cannot be ") == std::string::npos),
                    row + "told " + set.err);
      // What get prints of it: the DOSTIME only where the time has one.
      if (!held) continue;
      const Result get = Cli({"get", "f.txt"}, volume);
      const bool dostime = c.asked.tv_sec >= 315532800 && c.asked.tv_sec < 4354819200;
      checks.Expect(get.code == 0 && get.out.starts_with("-\t") != dostime,
                    row + "get " + get.out + get.err);
    }
  });
}

// The README's restore: get --exact prints every file's time so that set --text gives it back
// to the nanosecond, in a zone with daylight saving, at any depth.
TEST_F(ExactTargetsTest, GetExactAndSetTextRestoreATreeToTheNanosecond) {
  std::ifstream readme(std::string(KALENDO_SOURCE_DIR) + "/README.md");
  std::stringstream text;
  text << readme.rdbuf();
  const std::string marker = "```bash\nkalendo-cli get -r --exact photos > stamps\n";
  const std::size_t start = text.str().find(marker);
  ASSERT_NE(start, std::string::npos) << "the README's restore";
  const std::size_t body = start + std::strlen("```bash\n");
  const std::string snippet = text.str().substr(body, text.str().find("```", body) - body);
  const std::string cli_directory = std::filesystem::path(KALENDO_CLI_BINARY).parent_path();
  OnEachVolume([&](const VolumeKind& kind, const std::string& volume, Checks& checks) {
    std::vector<std::pair<std::string, timespec>> files;
    std::string directory = volume + "/photos";
    for (int level = 0; level < 3; ++level, directory += "/sub\tdir") {
      std::filesystem::create_directories(directory);
      for (int i = 0; i < 10; ++i) {
        const std::string file = directory + "/p" + std::to_string(i) + (i == 3 ? "\nx" : "");
        std::ofstream(file) << i;
        // Odd seconds and nanoseconds, summer and winter, and the autumn's repeated hour.
        SetModified(file, {Utc(2023, 10, 29, 0, 30, 1) + (level * 10 + i) * 1'999'999,
                           (level * 10 + i) * 33'333'331 + 1});
        files.emplace_back(file, ModifiedOf(file));
      }
    }
    const std::vector<std::string> berlin = {"TZ=Europe/Berlin", "LC_ALL=C",
                                             "PATH=" + cli_directory + ":/usr/bin:/bin"};
    const std::size_t line_end = snippet.find('\n') + 1;
    const Result get = RunBinary("/bin/bash", {"-c", snippet.substr(0, line_end)}, volume,
                                 state_.Path(), {berlin});
    checks.Expect(get.code == 0, std::string(kind.name) + ": get: " + get.err);
    checks.Expect(Cli({"set", "-r", "--no-journal", "--now", "photos"}, volume).code == 0,
                  "set --now");
    const Result restore =
        RunBinary("/bin/bash", {"-c", snippet.substr(line_end)}, volume, state_.Path(), {berlin});
    checks.Expect(restore.code == 0 && restore.err.empty(), "restore: " + restore.err);
    for (const auto& [file, time] : files) {
      checks.Expect(ModifiedOf(file) == time,
                    file + ": " + Shown(ModifiedOf(file)) + " for " + Shown(time));
    }
  });
}

}  // namespace
}  // namespace kalendo
