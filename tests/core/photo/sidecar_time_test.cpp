// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/photo/sidecar_time.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>

#include "tests/core/file_fixture.h"

namespace kalendo {
namespace {

// 1965-07-04 00:00:00 UTC, a time before 1970 that no stamp holds.
constexpr std::int64_t k1965 = -141868800;

// The timestamp goes into the JSON as it stands, so the caller picks its type: "5" gives a number,
// "null" a null, and R"("5")" a string. The title is put between quotes without escaping, so it
// must hold no quote or backslash. The time of creation is the same in every text, 1700000000,
// which makes a fallback to it easy to tell from a time taken.
std::string Taken(const std::string& title, const std::string& timestamp) {
  return R"({"title": ")" + title + R"(", "description": "",
  "creationTime": {"timestamp": "1700000000", "formatted": "14.11.2023, 22:13:20 UTC"},
  "photoTakenTime": {"timestamp": )" +
         timestamp + R"(, "formatted": "..."}})";
}

// Each row is a whole sidecar text. The same unusable value can end in two ways: 253402300800 as
// the time taken gives 1700000000 where Taken adds a time of creation, but no time and kOutOfRange
// where it stands alone.
TEST(SidecarTime, ReadsTheTimeTakenAsAStringOrANumberElseTheTimeOfCreation) {
  const struct {
    std::string text;
    std::optional<std::int64_t> seconds;
    // Names the JSON member that gave the seconds, so a row fails if the right number came from
    // the wrong member. It is empty where no time was found.
    const char* field = "photoTakenTime";
    // The default fits rows that parse as JSON but hold no time in the expected place: a
    // photoTakenTime that is a plain string, a missing one, or an array around the object. It
    // plays no part in rows that have seconds.
    NoSidecarTime reason = NoSidecarTime::kNoTime;
  } kCases[] = {
      {Taken("a.jpg", R"("1559300007")"), 1559300007},
      {Taken("a.jpg", "1559300007"), 1559300007},
      {Taken("a.jpg", R"("-141868800")"), k1965},
      {Taken("a.jpg", R"("0")"), 0},
      {Taken("a.jpg", "-62135596800"), -62135596800},  // 0001-01-01 00:00:00
      // A time taken that names no whole seconds leaves the time of creation.
      {Taken("a.jpg", R"("")"), 1700000000, "creationTime"},
      {Taken("a.jpg", R"("+5")"), 1700000000, "creationTime"},
      {Taken("a.jpg", R"(" 5")"), 1700000000, "creationTime"},
      {Taken("a.jpg", R"("5s")"), 1700000000, "creationTime"},
      {Taken("a.jpg", "1.5"), 1700000000, "creationTime"},
      {Taken("a.jpg", "null"), 1700000000, "creationTime"},
      {Taken("a.jpg", R"("99999999999999999999")"), 1700000000, "creationTime"},
      {Taken("a.jpg", "18446744073709551615"), 1700000000, "creationTime"},
      {Taken("a.jpg", R"("253402300800")"), 1700000000, "creationTime"},  // 10000-01-01
      {R"({"creationTime": {"timestamp": 1600000000}})", 1600000000, "creationTime"},
      {R"({"photoTakenTime": {"timestamp": "253402300800"}})", std::nullopt, "",
       NoSidecarTime::kOutOfRange},
      {R"({"photoTakenTime": "1559300007"})", std::nullopt, ""},
      {R"({"title": "a.jpg"})", std::nullopt, ""},
      {R"([{"photoTakenTime": {"timestamp": "1"}}])", std::nullopt, ""},
      {"", std::nullopt, "", NoSidecarTime::kNotJson},
      {R"({"photoTakenTime": {"timestamp": "1"})", std::nullopt, "", NoSidecarTime::kNotJson},
      {"\xef\xbb\xbf" + Taken("a.jpg", "1"), 1},  // a byte order mark before it
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const SidecarReading reading = TimeOfSidecarText(c.text);
    EXPECT_EQ(reading.seconds, c.seconds);
    EXPECT_EQ(reading.field, c.field);
    // The reason is compared only for a failed reading; what it holds beside a valid time is left
    // open.
    if (!c.seconds) {
      EXPECT_EQ(reading.reason, c.reason);
    }
  }
}

// A title that is no string reads as an empty one, the same as a missing title would in a
// comparison.
TEST(SidecarTime, ReadsTheTitle) {
  EXPECT_EQ(TimeOfSidecarText(Taken("IMG_1234.JPG", "1")).title, "IMG_1234.JPG");
  EXPECT_EQ(TimeOfSidecarText(R"({"title": 5})").title, "");
}

// A directory as an export leaves it, generated file by file: each file beside the JSON that
// one rule of the export names for it, the JSON's time its own.
class SidecarDirectoryTest : public testing::Test {
 protected:
  // ReadSidecarTime takes an open directory and a name within it, so the tests share this
  // descriptor. If the open fails, the fatal assertion keeps the test body from running.
  void SetUp() override {
    dir_fd_ = open(dir_.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir_fd_, 0);
  }
  // GoogleTest calls this even after a fatal failure in SetUp; close(-1) then merely fails with
  // EBADF.
  void TearDown() override { close(dir_fd_); }

  // The temporary stream closes at the end of the statement, so the text is in the file before the
  // next lookup. A name written twice keeps only the later text.
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }

  ScratchDir dir_;
  int dir_fd_ = -1;
};

TEST_F(SidecarDirectoryTest, FindsEachFilesOneSidecarByTheExportsRules) {
  // The first 46 characters end with "abcdefghij", and the two names differ only after that, in
  // 0001 and 0002. Both therefore lead to the same cut JSON name.
  const std::string long_a = "Holiday_photo_by_the_sea_2019_07_05_abcdefghijk_0001.jpg";
  const std::string long_b = "Holiday_photo_by_the_sea_2019_07_05_abcdefghijk_0002.jpg";
  const struct {
    std::string file;
    std::string json;   // "" for a file without a sidecar
    // This is the name of the item described, not always of the file: "IMG.JPG" for IMG(1).JPG,
    // and "IMG_0004.HEIC" for a video whose still is not in the directory at all.
    std::string title;  // the JSON's title
    // Each sidecar has its own time, so a time read from the wrong one shows. Rows that share a
    // JSON, as the three of IMG_0003 do, must agree in title and seconds, because each row writes
    // the JSON anew.
    std::int64_t seconds;
  } kCases[] = {
      {"IMG_0001.JPG", "IMG_0001.JPG.json", "IMG_0001.JPG", 1000000001},
      {"IMG_0002.JPG", "IMG_0002.JPG.supplemental-metadata.json", "IMG_0002.JPG", 1000000002},
      {"Holiday_photo_20190705_001.jpg", "Holiday_photo_20190705_001.jpg.supplemental-me.json",
       "Holiday_photo_20190705_001.jpg", 1000000003},
      {"Holiday_photo_by_the_sea_2019_07_05a.jpg",
       "Holiday_photo_by_the_sea_2019_07_05a.jpg.suppl.json",
       "Holiday_photo_by_the_sea_2019_07_05a.jpg", 1000000004},
      {"Holiday_photo_by_the_sea_2019_07_05_abcd.jpg",
       "Holiday_photo_by_the_sea_2019_07_05_abcd.jpg.s.json",
       "Holiday_photo_by_the_sea_2019_07_05_abcd.jpg", 1000000005},
      {"Holiday_photo_by_the_sea_2019_07_05_abcde.jpg",
       "Holiday_photo_by_the_sea_2019_07_05_abcde.jpg..json",
       "Holiday_photo_by_the_sea_2019_07_05_abcde.jpg", 1000000006},
      {"\u00dcberraschungsfeier_bei_Gro\u00dfmutter_in_L\u00f6rrach_Sommer.jpg",
       "\u00dcberraschungsfeier_bei_Gro\u00dfmutter_in_L\u00f6rrach_S.json",
       "\u00dcberraschungsfeier_bei_Gro\u00dfmutter_in_L\u00f6rrach_Sommer.jpg", 1000000007},
      {"IMG(1).JPG", "IMG.JPG(1).json", "IMG.JPG", 1000000008},
      {"IMG(2).JPG", "IMG.JPG.supplemental-metadata(2).json", "IMG.JPG", 1000000009},
      {"IMG_0003-edited.JPG", "IMG_0003.JPG.json", "IMG_0003.JPG", 1000000010},
      {"IMG_0003-bearbeitet.JPG", "IMG_0003.JPG.json", "IMG_0003.JPG", 1000000010},
      {"IMG_0003.JPG", "IMG_0003.JPG.json", "IMG_0003.JPG", 1000000010},
      {"IMG_0004.MP4", "IMG_0004.HEIC.json", "IMG_0004.HEIC", 1000000011},
      {"IMG_0005.JPG", "IMG_0005.JPG.json", "IMG_0005.JPG", k1965},
      // Two files whose names are cut to the same JSON name: the title says which one it is.
      {long_a, "Holiday_photo_by_the_sea_2019_07_05_abcdefghij.json", long_a, 1000000012},
      {long_b, "", "", 0},
      {"IMG_0006.JPG", "", "", 0},
  };
  // All files are written before the first lookup, so each file is matched with the sidecars of
  // all the others present. With one loop, long_a would be looked up before long_b exists, and a
  // mix-up between neighbours could go unseen.
  for (const auto& c : kCases) {
    Write(c.file, "a photo");
    if (!c.json.empty()) Write(c.json, Taken(c.title, std::to_string(c.seconds)));
  }
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    const SidecarReading reading = ReadSidecarTime(dir_fd_, c.file);
    EXPECT_EQ(reading.json, c.json);
    if (c.json.empty()) {
      EXPECT_EQ(reading.seconds, std::nullopt);
      EXPECT_EQ(reading.Reason(), "it has no sidecar");
    } else {
      EXPECT_EQ(reading.seconds, c.seconds);
      EXPECT_EQ(reading.title, c.title);
    }
  }
}

// The JSON holds a valid time, yet the answer is kNoSidecar and not a time: a cut name may belong
// to several files, and without a title nothing ties it to this one.
TEST_F(SidecarDirectoryTest, ACutNameWithoutATitleIsNoOnesSidecar) {
  const std::string file = "Holiday_photo_by_the_sea_2019_07_05_abcdefghijk_0001.jpg";
  Write(file, "a photo");
  Write("Holiday_photo_by_the_sea_2019_07_05_abcdefghij.json",
        R"({"photoTakenTime": {"timestamp": "1"}})");
  EXPECT_EQ(ReadSidecarTime(dir_fd_, file).reason, NoSidecarTime::kNoSidecar);
  // The full name needs no title.
  Write("a.jpg.json", R"({"photoTakenTime": {"timestamp": "1"}})");
  EXPECT_EQ(ReadSidecarTime(dir_fd_, "a.jpg").seconds, 1);
}

TEST_F(SidecarDirectoryTest, WhatIsNoReadableSidecarIsSaidSo) {
  // A plain blocking open of a FIFO for reading waits for a writer, and none ever comes here, so a
  // lookup that did this would hang the test.
  ASSERT_EQ(mkfifo((dir_ / "fifo.jpg.json").c_str(), 0644), 0);
  ASSERT_EQ(symlink("elsewhere.json", (dir_ / "dangling.jpg.json").c_str()), 0);
  // The target is a valid sidecar with the matching title, so following the link would give 1
  // second instead of no time.
  Write("outside.json", Taken("linked.jpg", "1"));
  ASSERT_EQ(symlink("outside.json", (dir_ / "linked.jpg.json").c_str()), 0);
  ASSERT_EQ(mkdir((dir_ / "folder.jpg.json").c_str(), 0755), 0);
  // Spaces after the JSON value keep it valid, so size is the only ground for refusal: 1048576
  // spaces plus the text itself exceed 1 MiB.
  Write("large.jpg.json", Taken("large.jpg", "1") + std::string(1 << 20, ' '));
  // Padded to exactly 1048576 bytes, which is still read: the limit itself is allowed.
  Write("limit.jpg.json", [] {
    std::string text = Taken("limit.jpg", "1");
    return text + std::string((1 << 20) - text.size(), ' ');
  }());
  Write("broken.jpg.json", "{\"photoTakenTime\": {\"timestamp\": \"1\"");
  Write("timeless.jpg.json", R"({"title": "timeless.jpg"})");
  Write("closed.jpg.json", Taken("closed.jpg", "1"));
  // Mode 0 does not stop root from reading, so this file is left out of the table and read through
  // AsOrdinaryUser below.
  ASSERT_EQ(chmod((dir_ / "closed.jpg.json").c_str(), 0), 0);
  const struct {
    const char* file;
    std::optional<std::int64_t> seconds;
    std::string reason;
  } kCases[] = {
      {"fifo.jpg", std::nullopt, "it has no sidecar"},
      {"dangling.jpg", std::nullopt, "it has no sidecar"},
      {"linked.jpg", std::nullopt, "it has no sidecar"},  // a link is never followed
      {"folder.jpg", std::nullopt, "it has no sidecar"},
      {"large.jpg", std::nullopt, "its sidecar is larger than 1 MiB"},
      {"limit.jpg", 1, ""},
      {"broken.jpg", std::nullopt, "its sidecar is no JSON"},
      {"timeless.jpg", std::nullopt, "its sidecar names no time"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    const SidecarReading reading = ReadSidecarTime(dir_fd_, c.file);
    EXPECT_EQ(reading.seconds, c.seconds);
    if (!c.seconds) {
      EXPECT_EQ(reading.Reason(), c.reason);
    }
  }
  // The text lies inside the struct itself, with no pointer to memory elsewhere.
  struct Outcome {
    bool no_time;
    char reason[64];
  };
  const Outcome closed = AsOrdinaryUser([&] {
    const SidecarReading reading = ReadSidecarTime(dir_fd_, "closed.jpg");
    // The empty braces zero the whole array. std::string::copy adds no terminator, so the 63
    // characters it may write at most leave a final zero for EXPECT_STREQ.
    Outcome outcome{!reading.seconds, {}};
    reading.Reason().copy(outcome.reason, sizeof outcome.reason - 1);
    return outcome;
  });
  EXPECT_TRUE(closed.no_time);
  EXPECT_STREQ(closed.reason, "its sidecar cannot be read: Permission denied");
}

}  // namespace
}  // namespace kalendo
