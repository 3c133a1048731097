// SPDX-License-Identifier: GPL-3.0-or-later
// set --clock-from, run as the real kalendo-cli over photos of several cameras: the difference
// that one photo of a camera and the time it was taken give moves every photo of that camera, and
// only those, under TZ=UTC0, LC_ALL=C and a journal of the test's own.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/cli/cli_process.h"
#include "tests/core/file_fixture.h"
#include "tests/core/photo/photo_fixtures.h"
#include "tests/test_support.h"

namespace kalendo {
namespace {

namespace fixtures = photo_fixtures;
using process_test::Result;
using process_test::RunBinary;
using process_test::RunOptions;
using test_support::Utc;

constexpr long kMs = 1'000'000;

struct Time {
  time_t seconds;
  long nanoseconds = 0;
  friend bool operator==(const Time&, const Time&) = default;
};

std::ostream& operator<<(std::ostream& out, const Time& time) {
  return out << time.seconds << "." << time.nanoseconds;
}

// A photo's tags: taken at `original` (with `subsec` and `offset` where given) by `make` and
// `model`, none where both are null, with `serial` where given.
fixtures::Tags Shot(const char* make, const char* model, const char* serial, const char* original,
                    const char* subsec = nullptr, const char* offset = nullptr) {
  fixtures::Tags tags;
  if (make == nullptr && model == nullptr) tags.no_camera = true;
  if (make != nullptr) tags.make = make;
  if (model != nullptr) tags.model = model;
  if (serial != nullptr) tags.serial = serial;
  if (original != nullptr) tags.original = original;
  if (subsec != nullptr) tags.subsec = subsec;
  if (offset != nullptr) tags.offset = offset;
  return tags;
}

fixtures::Tags Canon(const char* serial, const char* original, const char* subsec = nullptr,
                     const char* offset = nullptr) {
  return Shot("Canon", "Canon EOS 5D", serial, original, subsec, offset);
}

// Photos of three bodies of two models and of no camera, all copied at one time: clock.jpg is
// the photo of a clock, taken at 2022-06-05 15:33:32 by the camera of burst.jpg; no-serial.jpg
// names that model but no body; other-body.jpg is another body of the model; nikon.jpg is made by
// exiftool, as a tool writes a camera into a photo (big-endian), where it is installed.
class ClockFromTest : public testing::Test {
 protected:
  const time_t kCopied = Utc(2024, 1, 15, 9, 0, 0);

  void SetUp() override {
    ASSERT_EQ(mkdir((dir_ / "card").c_str(), 0755), 0);
    const struct {
      const char* name;
      fixtures::Tags tags;
    } kPhotos[] = {
        {"clock.jpg", Canon("123", "2022:06:05 15:33:32")},
        {"a=b.jpg", Canon("123", "2022:06:05 15:33:32")},
        {"burst.jpg", Canon("123", "2022:06:05 16:00:07", "250")},
        {"no-serial.jpg", Canon(nullptr, "2022:07:01 00:00:00")},
        {"other-body.jpg", Canon("999", "2022:06:05 12:00:00")},
        {"offset.jpg", Canon("123", "2022:06:05 15:33:32", nullptr, "+02:00")},
        {"untimed.jpg", Canon("123", nullptr)},
        {"anonymous.jpg", Shot(nullptr, nullptr, nullptr, "2022:06:05 11:11:11")},
        {"card/IMG_0001.jpg", Canon("123", "2022:06:05 09:00:00")},
    };
    for (const auto& photo : kPhotos) Write(photo.name, fixtures::Jpeg(photo.tags));
    WriteNikon("nikon.jpg");
    WriteNikon("card/nikon.jpg");
    Write("card/notes.txt", "the trip");
  }

  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    SetModified(name, {kCopied, 0});
  }

  void WriteNikon(const std::string& name) {
    const char* kTime = "2022:06:05 10:00:01";
    if (system("exiftool -ver > /dev/null 2>&1") != 0) {
      Write(name, fixtures::Jpeg(Shot("NIKON CORPORATION", "NIKON D750", nullptr, kTime)));
      return;
    }
    Write(name, fixtures::Blank(Exiv2::ImageType::jpeg));
    const std::string command =
        "exiftool -q -overwrite_original -Make='NIKON CORPORATION' -Model='NIKON D750' "
        "-DateTimeOriginal='" +
        std::string(kTime) + "' '" + (dir_ / name) + "'";
    ASSERT_EQ(system(command.c_str()), 0);
    SetModified(name, {kCopied, 0});
  }

  void SetModified(const std::string& name, const Time& time) {
    const timespec times[2] = {{0, UTIME_OMIT}, {time.seconds, time.nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir_ / name).c_str(), times, 0), 0) << name;
  }

  Time Modified(const std::string& name) {
    struct stat status {};
    EXPECT_EQ(stat((dir_ / name).c_str(), &status), 0) << name;
    return {status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
  }

  // That every file has the time `changed` gives it, and every other its copy's time.
  void ExpectTimes(const std::vector<std::pair<std::string, Time>>& changed) {
    for (const char* name : {"clock.jpg", "a=b.jpg", "burst.jpg", "no-serial.jpg", "other-body.jpg",
                             "offset.jpg", "untimed.jpg", "anonymous.jpg", "nikon.jpg",
                             "card/IMG_0001.jpg", "card/nikon.jpg", "card/notes.txt"}) {
      Time expected{kCopied, 0};
      for (const auto& [file, time] : changed) {
        if (file == name) expected = time;
      }
      EXPECT_EQ(Modified(name), expected) << name;
    }
  }

  Result Cli(const std::vector<std::string>& args, const RunOptions& options = {}) {
    return RunBinary(KALENDO_CLI_BINARY, args, dir_.Path(), dir_ / "state", options);
  }

  ScratchDir dir_;
};

TEST_F(ClockFromTest, MovesEveryPhotoOfTheCameraByTheDifferenceAndNoOther) {
  const std::vector<std::string> all = {"clock.jpg",      "burst.jpg", "no-serial.jpg",
                                        "other-body.jpg", "nikon.jpg", "anonymous.jpg",
                                        "offset.jpg"};
  const auto with = [](std::vector<std::string> args, const std::vector<std::string>& files) {
    args.insert(args.begin(), "set");
    args.insert(args.end(), files.begin(), files.end());
    return args;
  };
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, Time>> changed;
    std::vector<std::string> env = {"TZ=UTC0", "LC_ALL=C"};
    std::string err = "";
    int code = 0;
  } kCases[] = {
      // 293 days, 3 hours, 4 minutes and 5 seconds on: wall times by their fields, to the
      // millisecond; the time with an offset by the seconds; a photo without a serial of the
      // model is of the camera; another body, another camera and no camera are left.
      {"+293 days 03:04:05",
       with({"--clock-from=clock.jpg=2023-03-25T18:37:37"}, all),
       {{"clock.jpg", {Utc(2023, 3, 25, 18, 37, 37)}},
        {"burst.jpg", {Utc(2023, 3, 25, 19, 4, 12), 250 * kMs}},
        {"no-serial.jpg", {Utc(2023, 4, 20, 3, 4, 5)}},
        {"offset.jpg", {Utc(2023, 3, 25, 16, 37, 37)}}}},
      {"an odd number of seconds",
       with({"--clock-from=clock.jpg=2022-06-05 15:33:39"}, {"clock.jpg", "burst.jpg"}),
       {{"clock.jpg", {Utc(2022, 6, 5, 15, 33, 39)}},
        {"burst.jpg", {Utc(2022, 6, 5, 16, 0, 14), 250 * kMs}}}},
      // FILE need not be set itself.
      {"back by an hour and a second, FILE no operand",
       with({"--clock-from=clock.jpg=2022-06-05T14:33:31"}, {"burst.jpg", "nikon.jpg"}),
       {{"burst.jpg", {Utc(2022, 6, 5, 15, 0, 6), 250 * kMs}}}},
      {"a clock that was right",
       with({"--clock-from=clock.jpg=2022-06-05T15:33:32"}, {"burst.jpg"}),
       {{"burst.jpg", {Utc(2022, 6, 5, 16, 0, 7), 250 * kMs}}}},
      // The value is split at its last '='.
      {"a FILE whose name holds '='",
       with({"--clock-from=a=b.jpg=2022-06-05T16:33:32"}, {"burst.jpg"}),
       {{"burst.jpg", {Utc(2022, 6, 5, 17, 0, 7), 250 * kMs}}}},
      // A regional text, as --text reads it: its seconds go down to even.
      {"a regional TIME",
       with({"--clock-from=clock.jpg=6/5/2022 4:33:33 pm"}, {"burst.jpg"}),
       {{"burst.jpg", {Utc(2022, 6, 5, 17, 0, 7), 250 * kMs}}}},
      {"a German TIME",
       with({"--clock-from=clock.jpg=05.06.2022 16:33:32"}, {"burst.jpg"}),
       {{"burst.jpg", {Utc(2022, 6, 5, 17, 0, 7), 250 * kMs}}},
       {"TZ=UTC0", "LC_ALL=de_DE.UTF-8"}},
      {"an American TIME",
       with({"--clock-from=clock.jpg=6/5/2022 4:33:32 PM"}, {"burst.jpg"}),
       {{"burst.jpg", {Utc(2022, 6, 5, 17, 0, 7), 250 * kMs}}},
       {"TZ=UTC0", "LC_ALL=en_US.UTF-8"}},
      // No locale and no zone at all (env -i): instants, whatever the machine's zone.
      {"no environment",
       with({"--clock-from=offset.jpg=2022-06-05T14:33:32Z"}, {"offset.jpg"}),
       {{"offset.jpg", {Utc(2022, 6, 5, 14, 33, 32)}}},
       {}},
      {"two instants",
       with({"--clock-from=offset.jpg=2022-06-05T14:33:32Z"}, {"offset.jpg", "burst.jpg"}),
       {{"offset.jpg", {Utc(2022, 6, 5, 14, 33, 32)}},
        {"burst.jpg", {Utc(2022, 6, 5, 17, 0, 7), 250 * kMs}}}},
      // The capture time without an offset is 15:33:32 at +05:00, 10:33:32 UTC: three hours
      // before 13:33:32 UTC. The wall times move by their fields, then are read at +05:00.
      {"an instant for a wall time placed in --capture-zone",
       with({"--capture-zone=+05:00", "--clock-from=clock.jpg=2022-06-05T15:33:32+02:00"},
            {"clock.jpg", "burst.jpg", "offset.jpg"}),
       {{"clock.jpg", {Utc(2022, 6, 5, 13, 33, 32)}},
        {"burst.jpg", {Utc(2022, 6, 5, 14, 0, 7), 250 * kMs}},
        {"offset.jpg", {Utc(2022, 6, 5, 16, 33, 32)}}}},
      {"two wall times in a zone of daylight saving",
       with({"--capture-zone=Europe/Berlin", "--clock-from=clock.jpg=2022-06-05T16:33:32"},
            {"burst.jpg"}),
       {{"burst.jpg", {Utc(2022, 6, 5, 15, 0, 7), 250 * kMs}}}},
      {"two cameras, a clock each",
       with({"--clock-from=clock.jpg=2022-06-05T16:33:32",
             "--clock-from=nikon.jpg=2022-06-05T10:00:00"},
            all),
       {{"clock.jpg", {Utc(2022, 6, 5, 16, 33, 32)}},
        {"burst.jpg", {Utc(2022, 6, 5, 17, 0, 7), 250 * kMs}},
        {"no-serial.jpg", {Utc(2022, 7, 1, 1, 0, 0)}},
        {"offset.jpg", {Utc(2022, 6, 5, 14, 33, 32)}},
        {"nikon.jpg", {Utc(2022, 6, 5, 10, 0, 0)}}}},
      // Below a directory, what is no photo is passed over; another camera's photo is left.
      {"a walk",
       with({"-r", "--clock-from=clock.jpg=2022-06-05T16:33:32"}, {"card"}),
       {{"card/IMG_0001.jpg", {Utc(2022, 6, 5, 10, 0, 0)}}}},
      // A photo without a serial may be either body whose clock is moved: it is refused.
      {"a photo that two clocks could move",
       with({"--clock-from=clock.jpg=2022-06-05T16:33:32",
             "--clock-from=other-body.jpg=2022-06-05T12:00:10"},
            {"no-serial.jpg", "burst.jpg"}),
       {{"burst.jpg", {Utc(2022, 6, 5, 17, 0, 7), 250 * kMs}}},
       {"TZ=UTC0", "LC_ALL=C"},
       "kalendo-cli: cannot set the stamp of no-serial.jpg: its camera, Canon EOS 5D, names no "
       "serial number, so it may be Canon EOS 5D (serial 123) or Canon EOS 5D (serial 999)\n",
       1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Result result = Cli(c.args, {.env = c.env});
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.code, c.code);
    ExpectTimes(c.changed);
    ASSERT_EQ(Cli({"undo"}).code, 0);
    ExpectTimes({});
  }
}

// Whatever keeps the difference from being known fails before any file is set.
TEST_F(ClockFromTest, AClockThatCannotBeLearnedSetsNothing) {
  const std::string& try_help = process_test::kTryHelp;
  const struct {
    std::vector<std::string> args;
    std::string err;
    int code;
  } kCases[] = {
      {{"--clock-from=clock.jpg"},
       "kalendo-cli: --clock-from: 'clock.jpg' is no FILE=TIME\n" + try_help,
       2},
      {{"--clock-from==2022-06-05T16:33:32"},
       "kalendo-cli: --clock-from: '=2022-06-05T16:33:32' is no FILE=TIME\n" + try_help,
       2},
      {{"--clock-from=clock.jpg=2022-06-05T16:33:32", "--shift=1h"},
       "kalendo-cli: --clock-from: excludes --shift, whose difference it works out itself\n" +
           try_help,
       2},
      {{"--clock-from=clock.jpg=2022-06-05T16:33:32", "--text=2022-06-05T16:33:32"},
       "kalendo-cli: --clock-from: excludes --text, --reference and --now\n" + try_help,
       2},
      {{"--clock-from=clock.jpg=2022-06-05T16:33:32", "--from-sidecar"},
       "kalendo-cli: --clock-from: excludes --from-sidecar\n" + try_help,
       2},
      {{"--clock-from=clock.jpg=2022-06-05T16:33:32", "--from-name"},
       "kalendo-cli: --clock-from: needs --from-photo beside --from-name\n" + try_help,
       2},
      {{"--clock-from=clock.jpg=noon"},
       "kalendo-cli: set: --clock-from: 'noon' is not a valid date and time\n",
       1},
      {{"--clock-from=missing.jpg=2022-06-05T16:33:32"},
       "kalendo-cli: set: --clock-from: cannot read missing.jpg: No such file or directory\n",
       1},
      {{"--clock-from=card=2022-06-05T16:33:32"},
       "kalendo-cli: set: --clock-from: cannot read card: Not an ordinary file\n",
       1},
      {{"--clock-from=untimed.jpg=2022-06-05T16:33:32"},
       "kalendo-cli: set: --clock-from: untimed.jpg has no capture time\n",
       1},
      {{"--clock-from=card/notes.txt=2022-06-05T16:33:32"},
       "kalendo-cli: set: --clock-from: card/notes.txt is no photo or video whose metadata "
       "Kalendo reads\n",
       1},
      {{"--clock-from=anonymous.jpg=2022-06-05T16:33:32"},
       "kalendo-cli: set: --clock-from: anonymous.jpg names no camera (no Exif Make or Model)\n",
       1},
      {{"--clock-from=clock.jpg=2022-06-05T16:33:32Z"},
       "kalendo-cli: set: --clock-from: 2022-06-05T16:33:32Z has a UTC offset and the capture "
       "time of clock.jpg has none: give both alike, or --capture-zone for the one without\n",
       1},
      {{"--clock-from=offset.jpg=2022-06-05T16:33:32"},
       "kalendo-cli: set: --clock-from: 2022-06-05T16:33:32 has no UTC offset and the capture "
       "time of offset.jpg has one: give both alike, or --capture-zone for the one without\n",
       1},
      {{"--clock-from=clock.jpg=2022-06-05T16:33:32", "--clock-from=burst.jpg=2022-06-05T17:00:07"},
       "kalendo-cli: set: --clock-from: burst.jpg and clock.jpg are of one camera, Canon EOS 5D "
       "(serial 123)\n",
       1},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> args = {"set"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"burst.jpg", "clock.jpg"});
    SCOPED_TRACE(c.args.front());
    const Result result = Cli(args);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.code, c.code);
    ExpectTimes({});
  }
  const Result get = Cli({"get", "--clock-from=clock.jpg=2022-06-05T16:33:32", "burst.jpg"});
  EXPECT_EQ(get.err, "kalendo-cli: --clock-from: not an option of get\n" + try_help);
  EXPECT_EQ(get.code, 2);
}

// A dry run names the difference and how many files it moves, once the run has looked at them
// all, and sets nothing; -v also names each file it leaves, and why.
TEST_F(ClockFromTest, DryRunAndVerboseNameTheDifferenceAndWhatIsLeft) {
  const Result dry = Cli({"set", "-n", "--clock-from=clock.jpg=2023-03-25T18:37:37", "clock.jpg",
                          "burst.jpg", "no-serial.jpg", "nikon.jpg", "anonymous.jpg"});
  EXPECT_EQ(dry.err.substr(0, dry.err.find('\n') + 1),
            "kalendo-cli: the clock of Canon EOS 5D (serial 123) is moved by +293 days 03:04:05: "
            "3 files\n");
  EXPECT_EQ(std::count(dry.out.begin(), dry.out.end(), '\n'), 3) << dry.out;
  EXPECT_EQ(dry.code, 0);
  ExpectTimes({});

  const Result verbose = Cli({"set", "-v", "--clock-from=clock.jpg=2022-06-05T14:33:31",
                              "burst.jpg", "nikon.jpg", "anonymous.jpg"});
  EXPECT_EQ(verbose.err,
            "kalendo-cli: burst.jpg: taken 2022-06-05 16:00:07.250 (Exif.Photo.DateTimeOriginal)\n"
            "kalendo-cli: nikon.jpg: taken by another camera (NIKON CORPORATION NIKON D750), left "
            "as it is\n"
            "kalendo-cli: anonymous.jpg: names no camera, left as it is\n"
            "kalendo-cli: the clock of Canon EOS 5D (serial 123) is moved by -01:00:01: 1 file\n");
  EXPECT_EQ(verbose.out,
            "1479493632\t1/15/2024 9:00:00 am\t1422227459\t6/5/2022 3:00:06 pm\tburst.jpg\n");
  EXPECT_EQ(verbose.code, 0);

  // The line that names the difference is checked as any message is.
  const Result full = Cli({"set", "-n", "--clock-from=clock.jpg=2023-03-25T18:37:37", "burst.jpg"},
                          {.stderr_to_full = true});
  EXPECT_EQ(full.code, 1);
  ExpectTimes({{"burst.jpg", {Utc(2022, 6, 5, 15, 0, 6), 250 * kMs}}});
}

}  // namespace
}  // namespace kalendo
