// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/photo/capture_time.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/files/unique_fd.h"
#include "core/photo/exif_date.h"
#include "tests/core/file_fixture.h"
#include "tests/core/photo/photo_fixtures.h"

namespace kalendo {
namespace {

using photo_fixtures::Since1904;
using photo_fixtures::Tags;
using test_support::Utc;

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

CaptureReading ReadBytes(const std::string& bytes, VideoTime video_time = VideoTime::kUtc) {
  ScratchDir dir;
  WriteFile(dir / "photo", bytes);
  const UniqueFd fd(open((dir / "photo").c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_TRUE(fd.IsOpen());
  return ReadCaptureTime(fd.Get(), video_time);
}

Tags Original(std::string date, std::optional<std::string> subsec = {},
              std::optional<std::string> offset = {}) {
  Tags tags;
  tags.original = std::move(date);
  tags.subsec = std::move(subsec);
  tags.offset = std::move(offset);
  return tags;
}

struct Expected {
  int year, month, day, hour, minute, second, millisecond;
  std::optional<int> minutes_east;
  std::string_view source = "Exif.Photo.DateTimeOriginal";
};

void ExpectTime(const CaptureReading& reading, const Expected& expected) {
  ASSERT_TRUE(reading.time) << reading.Reason();
  const CaptureTime& time = *reading.time;
  EXPECT_EQ(time.date, (DateParts{static_cast<std::uint16_t>(expected.year),
                                  static_cast<std::uint16_t>(expected.month),
                                  static_cast<std::uint16_t>(expected.day)}));
  EXPECT_EQ(time.time, (TimeParts{static_cast<std::uint16_t>(expected.hour),
                                  static_cast<std::uint16_t>(expected.minute),
                                  static_cast<std::uint16_t>(expected.second),
                                  static_cast<std::uint16_t>(expected.millisecond)}));
  EXPECT_EQ(time.minutes_east, expected.minutes_east);
  EXPECT_EQ(time.source, expected.source);
}

// Every format, each without and with sub-seconds and offset. The HEIC and AVIF rows also show
// that a file of the box format with an image brand is read as an image, its Exif item found:
// read as a QuickTime video, as exiv2 reads it without its BMFF support, it has no Exif.
TEST(CaptureTime, ReadsEachFormatWithAndWithoutOffsetAndSubSeconds) {
  using Make = std::function<std::string(const Tags&)>;
  const struct {
    const char* format;
    Make make;
    bool writes_offset;
  } kFormats[] = {
      {"JPEG", photo_fixtures::Jpeg, true},
      {"PNG", photo_fixtures::Png, true},
      {"TIFF", photo_fixtures::Tiff, true},
      {"WebP", photo_fixtures::WebP, true},
      {"HEIC", [](const Tags& tags) { return photo_fixtures::Heif("heic", tags); }, true},
      {"AVIF", [](const Tags& tags) { return photo_fixtures::Heif("avif", tags); }, true},
      {"CR3", photo_fixtures::Cr3, true},
  };
  for (const auto& format : kFormats) {
    SCOPED_TRACE(format.format);
    ExpectTime(ReadBytes(format.make(Original("2022:06:05 15:33:32"))),
               {2022, 6, 5, 15, 33, 32, 0, std::nullopt});
    if (format.writes_offset) {
      ExpectTime(ReadBytes(format.make(Original("2022:06:05 15:33:33", "457", "+09:00"))),
                 {2022, 6, 5, 15, 33, 33, 457, 540});
    } else {
      ExpectTime(ReadBytes(format.make(Original("2022:06:05 15:33:33", "457"))),
                 {2022, 6, 5, 15, 33, 33, 457, std::nullopt});
    }
  }
}

TEST(CaptureTime, TakesTheOriginalThenTheDigitizedTimeThenXmpButNeverTheEditTime) {
  Tags digitized;
  digitized.digitized = "2021:01:02 03:04:05";
  digitized.digitized_subsec = "7";
  digitized.digitized_offset = "-05:30";
  Tags both = digitized;
  both.original = "2020:07:08 09:10:11";
  Tags edited;
  edited.image_date = "2023:01:01 00:00:00";
  Tags xmp;
  xmp.xmp_original = "2019-03-04T05:06:07.25-03:00";
  xmp.xmp_create = "2018-01-01T00:00:00";
  Tags create;
  create.xmp_create = "2018-02-03T04:05Z";
  Tags exif_beside_xmp = xmp;
  exif_beside_xmp.original = "2020:07:08 09:10:11";
  Tags blank_original = digitized;
  blank_original.original = "    :  :     :  :  ";
  Tags unusable_beside_xmp = xmp;
  unusable_beside_xmp.original = "0000:00:00 00:00:00";
  Tags early_beside_xmp = xmp;
  early_beside_xmp.original = "1979:12:31 23:59:59";
  Tags late_xmp;
  late_xmp.xmp_create = "2108-01-01T00:00:00";
  Tags unusable_xmp;
  unusable_xmp.xmp_original = "2018-02-30T00:00:00";
  Tags xmp_colons;
  xmp_colons.xmp_original = "2021:08:19 18:48:53";
  Tags xmp_colons_zone;
  xmp_colons_zone.xmp_create = "2021:08:19 18:48:53.25+02:00";
  Tags xmp_colons_unusable;
  xmp_colons_unusable.xmp_original = "2021:08:19 18:48:53 +02";
  Tags unusable_everywhere = unusable_xmp;
  unusable_everywhere.digitized = "0000:00:00 00:00:00";
  const struct {
    const char* name;
    Tags tags;
    std::optional<Expected> expected;
    NoCaptureTime reason = NoCaptureTime::kNoCaptureTime;  // where nothing is expected
    const char* detail = "";                               // where nothing is expected
  } kCases[] = {
      {"digitized alone", digitized,
       Expected{2021, 1, 2, 3, 4, 5, 700, -330, "Exif.Photo.DateTimeDigitized"}},
      {"original before digitized", both, Expected{2020, 7, 8, 9, 10, 11, 0, std::nullopt}},
      {"edit time alone", edited, std::nullopt},
      {"XMP original", xmp, Expected{2019, 3, 4, 5, 6, 7, 250, -180, "Xmp.exif.DateTimeOriginal"}},
      {"XMP create date", create, Expected{2018, 2, 3, 4, 5, 0, 0, 0, "Xmp.xmp.CreateDate"}},
      {"Exif before XMP", exif_beside_xmp, Expected{2020, 7, 8, 9, 10, 11, 0, std::nullopt}},
      {"blank original", blank_original,
       Expected{2021, 1, 2, 3, 4, 5, 700, -330, "Exif.Photo.DateTimeDigitized"}},
      {"Exif that is no date, then XMP", unusable_beside_xmp,
       Expected{2019, 3, 4, 5, 6, 7, 250, -180, "Xmp.exif.DateTimeOriginal"}},
      {"Exif before 1980, then XMP", early_beside_xmp, std::nullopt, NoCaptureTime::kOutOfRange,
       "1979:12:31 23:59:59"},
      {"XMP after 2107", late_xmp, std::nullopt, NoCaptureTime::kOutOfRange, "2108-01-01T00:00:00"},
      {"XMP that is no date", unusable_xmp, std::nullopt, NoCaptureTime::kUnusableDate,
       "2018-02-30T00:00:00"},
      {"XMP in the Exif form", xmp_colons,
       Expected{2021, 8, 19, 18, 48, 53, 0, std::nullopt, "Xmp.exif.DateTimeOriginal"}},
      {"XMP in the Exif form, with a fraction and a zone", xmp_colons_zone,
       Expected{2021, 8, 19, 18, 48, 53, 250, 120, "Xmp.xmp.CreateDate"}},
      {"XMP in the Exif form that is no date", xmp_colons_unusable, std::nullopt,
       NoCaptureTime::kUnusableDate, "2021:08:19 18:48:53 +02"},
      {"the first of several that are no dates", unusable_everywhere, std::nullopt,
       NoCaptureTime::kUnusableDate, "0000:00:00 00:00:00"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const CaptureReading reading = ReadBytes(photo_fixtures::Jpeg(c.tags));
    if (c.expected) {
      ExpectTime(reading, *c.expected);
    } else {
      EXPECT_FALSE(reading.time);
      EXPECT_EQ(reading.reason, c.reason) << reading.Reason();
      EXPECT_EQ(reading.detail, c.detail);
    }
  }
}

TEST(CaptureTime, CountsAnOffsetThatIsNoOffsetAsNoneAndKeepsItsText) {
  const struct {
    const char* offset;
    std::optional<int> minutes_east;
  } kCases[] = {
      {"+02:00", 120},          {"-12:00", -720},         {"+14:00", 840},
      {"+05:45", 345},          {"   :  ", std::nullopt}, {":", std::nullopt},
      {"+14:01", std::nullopt}, {"+02:60", std::nullopt}, {"+0200", std::nullopt},
      {"Z", std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.offset);
    const CaptureReading reading =
        ReadBytes(photo_fixtures::Jpeg(Original("2022:06:05 15:33:32", {}, c.offset)));
    ASSERT_TRUE(reading.time);
    EXPECT_EQ(reading.time->minutes_east, c.minutes_east);
    EXPECT_EQ(reading.time->unusable_offset, c.minutes_east ? "" : c.offset);
  }
}

TEST(CaptureTime, RefusesADateThatIsNoneOrOutsideTheStampYears) {
  const struct {
    const char* date;
    NoCaptureTime reason;
    const char* text;
  } kCases[] = {
      {"0000:00:00 00:00:00", NoCaptureTime::kUnusableDate,
       "has a capture time that is no date and time: 0000:00:00 00:00:00"},
      {"2022:02:30 10:00:00", NoCaptureTime::kUnusableDate,
       "has a capture time that is no date and time: 2022:02:30 10:00:00"},
      {"1979:12:31 23:59:59", NoCaptureTime::kOutOfRange,
       "has a capture time outside 1980 to 2107: 1979:12:31 23:59:59"},
      {"2108:01:01 00:00:00", NoCaptureTime::kOutOfRange,
       "has a capture time outside 1980 to 2107: 2108:01:01 00:00:00"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.date);
    const CaptureReading reading = ReadBytes(photo_fixtures::Jpeg(Original(c.date)));
    EXPECT_FALSE(reading.time);
    EXPECT_EQ(reading.reason, c.reason);
    EXPECT_EQ(reading.Reason(), c.text);
  }
  ExpectTime(ReadBytes(photo_fixtures::Jpeg(Original("1980:01:01 00:00:00"))),
             {1980, 1, 1, 0, 0, 0, 0, std::nullopt});
  ExpectTime(ReadBytes(photo_fixtures::Jpeg(Original("2107:12:31 23:59:59"))),
             {2107, 12, 31, 23, 59, 59, 0, std::nullopt});
}

TEST(CaptureTime, ReadsTheMovieHeaderOfEitherVersionAsUtcOrLocalTime) {
  using photo_fixtures::MovieShape;
  const std::uint64_t june = Since1904(Utc(2022, 6, 5, 15, 33, 32));
  const std::uint64_t late = Since1904(Utc(2100, 1, 2, 3, 4, 6));  // beyond 32 bits
  MovieShape version1;
  version1.version = 1;
  MovieShape at_end;
  at_end.header_after_media = true;
  at_end.large_media_size = true;
  MovieShape quicktime;
  quicktime.brand = "qt  ";
  MovieShape heif_sequence;
  heif_sequence.brand = "msf1";
  const struct {
    const char* name;
    std::uint64_t creation;
    MovieShape shape;
    VideoTime video_time;
    Expected expected;
  } kCases[] = {
      {"version 0", june, {}, VideoTime::kUtc, {2022, 6, 5, 15, 33, 32, 0, 0, "mvhd"}},
      {"version 1", late, version1, VideoTime::kUtc, {2100, 1, 2, 3, 4, 6, 0, 0, "mvhd"}},
      {"local", june, {}, VideoTime::kLocal, {2022, 6, 5, 15, 33, 32, 0, std::nullopt, "mvhd"}},
      {"after the media", june, at_end, VideoTime::kUtc, {2022, 6, 5, 15, 33, 32, 0, 0, "mvhd"}},
      {"QuickTime", june, quicktime, VideoTime::kUtc, {2022, 6, 5, 15, 33, 32, 0, 0, "mvhd"}},
      {"HEIF sequence",
       june,
       heif_sequence,
       VideoTime::kUtc,
       {2022, 6, 5, 15, 33, 32, 0, 0, "mvhd"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ExpectTime(ReadBytes(photo_fixtures::Movie(c.creation, c.shape), c.video_time), c.expected);
  }
}

TEST(CaptureTime, GivesAMovieWithoutACreationTimeOrOutsideTheYearsItsReason) {
  const std::string whole = photo_fixtures::Movie(Since1904(Utc(2022, 6, 5, 15, 33, 32)));
  const struct {
    const char* name;
    std::string bytes;
    NoCaptureTime reason;
  } kCases[] = {
      {"creation time 0", photo_fixtures::Movie(0), NoCaptureTime::kNoCaptureTime},
      {"1979", photo_fixtures::Movie(Since1904(Utc(1979, 12, 31, 23, 59, 59))),
       NoCaptureTime::kOutOfRange},
      {"2108", photo_fixtures::Movie(Since1904(Utc(2108, 1, 1, 0, 0, 0))),
       NoCaptureTime::kOutOfRange},
      {"no moov", photo_fixtures::FileType("isom", "") + photo_fixtures::Box("mdat", "x"),
       NoCaptureTime::kNoCaptureTime},
      {"cut inside moov", whole.substr(0, 60), NoCaptureTime::kCorrupt},
      {"a box of size 3", photo_fixtures::FileType("isom", "") + photo_fixtures::Be(3, 4) + "free",
       NoCaptureTime::kCorrupt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const CaptureReading reading = ReadBytes(c.bytes);
    EXPECT_FALSE(reading.time);
    EXPECT_EQ(reading.reason, c.reason);
  }
}

// The seconds of a CRW's time record: the camera's wall-clock time, counted as if it were UTC.
std::uint32_t CrwSeconds(int year, int month, int day, int hour, int minute, int second) {
  return static_cast<std::uint32_t>(Utc(year, month, day, hour, minute, second));
}

constexpr std::uint32_t kOffsetValid = 0x80000000;
constexpr std::string_view kCrwSource = "CanonRaw.TimeStamp";

// A CRW's time is the camera's wall-clock time, with the same fields in every zone of the reader
// and, where its flags say so, the camera's offset. Read as exiv2 reads it, it moves by the
// reader's offset, and in Berlin the camera times 00:30 and 01:30 of 2023-10-29, the first and
// the second 02:30 there, read as one time.
TEST(CaptureTime, ReadsACanonRawsTimeAsItsCameraShowedItInEveryZone) {
  using photo_fixtures::CiffRecord;
  using photo_fixtures::Crw;
  using photo_fixtures::CrwTime;
  const CrwTime winter{CrwSeconds(2023, 1, 15, 10, 20, 30), 3600, kOffsetValid};
  const std::string winter_record = photo_fixtures::CrwTimeRecord(winter);
  const std::vector<CiffRecord> without_flags = {{0x180e, winter_record.substr(0, 8)}};
  const std::vector<CiffRecord> in_its_entry = {{0x580e, winter_record.substr(0, 8)}};
  // The time record after more entries than are read at once, the last of as many as are read.
  std::vector<CiffRecord> after_others(4095, CiffRecord{0x0000, ""});
  after_others.push_back({0x180e, winter_record});
  const struct {
    const char* name;
    std::string bytes;
    Expected expected;
    const char* unusable_offset = "";
  } kCases[] = {
      {"winter, +01:00", Crw(winter), {2023, 1, 15, 10, 20, 30, 0, 60, kCrwSource}},
      {"summer, big-endian, +02:00",
       Crw(CrwTime{CrwSeconds(2023, 7, 15, 10, 20, 31), 7200, kOffsetValid, false}),
       {2023, 7, 15, 10, 20, 31, 0, 120, kCrwSource}},
      {"the camera's 00:30 of the repeated hour",
       Crw(CrwTime{CrwSeconds(2023, 10, 29, 0, 30, 0)}),
       {2023, 10, 29, 0, 30, 0, 0, std::nullopt, kCrwSource}},
      {"the camera's 01:30 of the repeated hour",
       Crw(CrwTime{CrwSeconds(2023, 10, 29, 1, 30, 0)}),
       {2023, 10, 29, 1, 30, 0, 0, std::nullopt, kCrwSource}},
      {"west of UTC",
       Crw(CrwTime{CrwSeconds(2023, 3, 12, 6, 59, 59), -18000, kOffsetValid}),
       {2023, 3, 12, 6, 59, 59, 0, -300, kCrwSource}},
      {"an offset that the flags say is not valid",
       Crw(CrwTime{winter.seconds, 3600, ~kOffsetValid}),
       {2023, 1, 15, 10, 20, 30, 0, std::nullopt, kCrwSource}},
      {"an offset of no whole minute",
       Crw(CrwTime{winter.seconds, 3601, kOffsetValid}),
       {2023, 1, 15, 10, 20, 30, 0, std::nullopt, kCrwSource},
       "3601 seconds"},
      {"an offset beyond 14 hours",
       Crw(CrwTime{winter.seconds, -50460, kOffsetValid}),
       {2023, 1, 15, 10, 20, 30, 0, std::nullopt, kCrwSource},
       "-50460 seconds"},
      {"a record without flags",
       Crw(winter, without_flags),
       {2023, 1, 15, 10, 20, 30, 0, std::nullopt, kCrwSource}},
      {"a record kept in its entry",
       Crw(winter, in_its_entry),
       {2023, 1, 15, 10, 20, 30, 0, std::nullopt, kCrwSource}},
      {"a record after 4095 others",
       Crw(winter, after_others),
       {2023, 1, 15, 10, 20, 30, 0, 60, kCrwSource}},
      {"the first second of 1980",
       Crw(CrwTime{CrwSeconds(1980, 1, 1, 0, 0, 0)}),
       {1980, 1, 1, 0, 0, 0, 0, std::nullopt, kCrwSource}},
      {"the last second that 32 bits count",
       Crw(CrwTime{0xFFFFFFFF}),
       {2106, 2, 7, 6, 28, 15, 0, std::nullopt, kCrwSource}},
  };
  for (const char* zone : {"UTC", "Europe/Berlin", "America/New_York"}) {
    const test_support::ScopedTimeZone pinned(zone);
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(zone) + ", " + c.name);
      const CaptureReading reading = ReadBytes(c.bytes);
      ExpectTime(reading, c.expected);
      if (reading.time) {
        EXPECT_EQ(reading.time->unusable_offset, c.unusable_offset);
      }
    }
  }
}

// `bytes` with `replacement` written over it at `at`.
std::string Patched(std::string bytes, std::size_t at, const std::string& replacement) {
  return bytes.replace(at, replacement.size(), replacement);
}

TEST(CaptureTime, GivesACanonRawWithoutATimeOrWithBrokenHeapsItsReason) {
  using photo_fixtures::CiffHeap;
  using photo_fixtures::CiffRecord;
  using photo_fixtures::Crw;
  using photo_fixtures::CrwTime;
  using photo_fixtures::Number;
  const CrwTime time{CrwSeconds(2023, 1, 15, 10, 20, 30), 3600, kOffsetValid};
  const std::string whole = Crw(time);
  // Where the root heap's directory begins (its last 4 bytes say, from the heap's start at 26),
  // and there its count and its entries: the raw image's, then the image properties'.
  const std::size_t directory =
      26 + static_cast<unsigned char>(whole[whole.size() - 4]) +
      (static_cast<std::size_t>(static_cast<unsigned char>(whole[whole.size() - 3])) << 8);
  const std::size_t properties_entry = directory + 2 + 10;
  // A heap of the image properties whose time record lies beyond it.
  const std::string record_beyond = Number(1, 2, true) + Number(0x180e, 2, true) +
                                    Number(12, 4, true) + Number(64, 4, true) + Number(0, 4, true);
  const std::vector<CiffRecord> too_many(4097, CiffRecord{0x0000, ""});
  const struct {
    const char* name;
    std::string bytes;
    NoCaptureTime reason;
    const char* detail = "";
  } kCases[] = {
      {"no time record", Crw(time, std::vector<CiffRecord>{{0x1810, "info"}}),
       NoCaptureTime::kNoCaptureTime},
      {"no image properties", Crw(CiffHeap({{0x2005, "raw"}})), NoCaptureTime::kNoCaptureTime},
      {"a clock never set", Crw(CrwTime{}), NoCaptureTime::kNoCaptureTime},
      {"1979", Crw(CrwTime{CrwSeconds(1979, 12, 31, 23, 59, 59)}), NoCaptureTime::kOutOfRange,
       "315532799 seconds since 1970"},
      {"the header alone", whole.substr(0, 26), NoCaptureTime::kCorrupt},
      {"a header longer than the file", Patched(whole, 2, Number(1 << 30, 4, true)),
       NoCaptureTime::kCorrupt},
      {"a directory beyond its heap", Patched(whole, whole.size() - 4, Number(~0u, 4, true)),
       NoCaptureTime::kCorrupt},
      {"more entries than its heap holds", Patched(whole, directory, Number(255, 2, true)),
       NoCaptureTime::kCorrupt},
      {"more entries than are read", Crw(time, too_many), NoCaptureTime::kCorrupt},
      {"a heap beyond its parent", Patched(whole, properties_entry + 2, Number(1 << 20, 4, true)),
       NoCaptureTime::kCorrupt},
      {"a record beyond its heap", Crw(CiffHeap({{0x300a, record_beyond}})),
       NoCaptureTime::kCorrupt},
      {"a record of two bytes", Crw(time, std::vector<CiffRecord>{{0x180e, "\x01\x02"}}),
       NoCaptureTime::kCorrupt},
      {"an entry marked bad", Patched(whole, directory + 2, Number(0x8000, 2, true)),
       NoCaptureTime::kCorrupt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const CaptureReading reading = ReadBytes(c.bytes);
    EXPECT_FALSE(reading.time) << DescribeCaptureTime(*reading.time);
    EXPECT_EQ(reading.reason, c.reason) << reading.Reason();
    EXPECT_EQ(reading.detail, c.detail);
  }
  // Cut anywhere, a CRW's last 4 bytes are some other bytes of it, which point anywhere: a
  // directory that is none, or one without the time.
  for (std::size_t size = 27; size < whole.size(); ++size) {
    SCOPED_TRACE(size);
    const CaptureReading reading = ReadBytes(whole.substr(0, size));
    EXPECT_FALSE(reading.time) << DescribeCaptureTime(*reading.time);
    EXPECT_TRUE(reading.reason == NoCaptureTime::kCorrupt ||
                reading.reason == NoCaptureTime::kNoCaptureTime)
        << reading.Reason();
  }
}

TEST(CaptureTime, GivesAFileWithoutReadableMetadataItsReason) {
  const std::string jpeg = photo_fixtures::Jpeg(Original("2022:06:05 15:33:32"));
  std::string bad_segment = jpeg;
  bad_segment[4] = '\x7f';  // the first segment's length now runs far past the file
  // The file ends a byte into the marker after the first segment, short of a marker's four.
  const std::size_t first_end =
      4 + (static_cast<unsigned char>(jpeg[4]) << 8 | static_cast<unsigned char>(jpeg[5]));
  const struct {
    const char* name;
    std::string bytes;
    NoCaptureTime reason;
  } kCases[] = {
      {"empty", "", NoCaptureTime::kNotAPhoto},
      {"text", "Kalendo\n", NoCaptureTime::kNotAPhoto},
      {"blank JPEG", photo_fixtures::Jpeg({}), NoCaptureTime::kNoCaptureTime},
      {"blank PNG", photo_fixtures::Png({}), NoCaptureTime::kNoCaptureTime},
      {"JPEG cut in its Exif", jpeg.substr(0, 60), NoCaptureTime::kCorrupt},
      {"JPEG signature alone", jpeg.substr(0, 3), NoCaptureTime::kCorrupt},
      {"segment past the end", bad_segment, NoCaptureTime::kCorrupt},
      {"TIFF directory past the end", std::string("II*\0\xff\xff\0\0", 8) + std::string(64, '\0'),
       NoCaptureTime::kCorrupt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const CaptureReading reading = ReadBytes(c.bytes);
    EXPECT_FALSE(reading.time);
    EXPECT_EQ(reading.reason, c.reason) << reading.Reason();
  }
  // Cut a byte into the marker after its Exif, or into the segment after it, a photo still has
  // the time its Exif holds: nothing after the Exif is needed for it.
  ExpectTime(ReadBytes(jpeg.substr(0, first_end + 1)), {2022, 6, 5, 15, 33, 32, 0, std::nullopt});
  ExpectTime(ReadBytes(jpeg.substr(0, first_end + 6)), {2022, 6, 5, 15, 33, 32, 0, std::nullopt});
}

// A JPEG segment with `marker` and `content`.
std::string Segment(char marker, const std::string& content) {
  return std::string{'\xFF', marker} + photo_fixtures::Be(content.size() + 2, 2) + content;
}

// `jpeg` with `segments` put before its first one.
std::string WithFirst(const std::string& jpeg, const std::string& segments) {
  return jpeg.substr(0, 2) + segments + jpeg.substr(2);
}

// The Exif segment is found wherever it lies before the image data, however long the segments
// before it and it itself are; where its Exif has no time the rest of the metadata is read on.
TEST(CaptureTime, FindsTheExifSegmentBehindOtherSegmentsOfAnyLength) {
  const Expected original{2022, 6, 5, 15, 33, 32, 0, std::nullopt};
  const std::string jpeg = photo_fixtures::Jpeg(Original("2022:06:05 15:33:32"));
  Tags large_tags = Original("2022:06:05 15:33:32");
  large_tags.maker_note_bytes = 60 << 10;
  Tags xmp;
  xmp.xmp_original = "2019-03-04T05:06:07";
  const std::string comment = Segment('\xFE', std::string(20 << 10, 'c'));
  const struct {
    const char* name;
    std::string bytes;
    std::optional<Expected> expected;
  } kCases[] = {
      {"after a JFIF segment", WithFirst(jpeg, Segment('\xE0', std::string("JFIF\0\1\1", 7))),
       original},
      {"after a 20 KiB comment", WithFirst(jpeg, comment), original},
      {"after fill bytes", WithFirst(jpeg, "\xFF\xFF"), original},
      {"of 60 KiB", photo_fixtures::Jpeg(large_tags), original},
      {"without a time, XMP after a 20 KiB comment", photo_fixtures::Jpeg(xmp).insert(2, comment),
       Expected{2019, 3, 4, 5, 6, 7, 0, std::nullopt, "Xmp.exif.DateTimeOriginal"}},
      // Only the first Exif segment counts, even one without an Exif block.
      {"after an empty one", WithFirst(jpeg, Segment('\xE1', std::string("Exif\0\0", 6))),
       std::nullopt},
      {"after the image data", WithFirst(jpeg, Segment('\xDA', "scan")), std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const CaptureReading reading = ReadBytes(c.bytes);
    if (c.expected) {
      ExpectTime(reading, *c.expected);
    } else {
      EXPECT_FALSE(reading.time);
      EXPECT_EQ(reading.reason, NoCaptureTime::kNoCaptureTime) << reading.Reason();
    }
  }
}

// A camera's maker notes, which exiv2 decodes by the camera's make, are no obstacle to the time
// beside them, in either byte order.
TEST(CaptureTime, ReadsAPhotoWithACamerasMakerNotes) {
  Tags tags = Original("2022:06:05 15:33:32", "123", "+02:00");
  tags.canon_maker_note = true;
  const std::string blank = photo_fixtures::Blank(Exiv2::ImageType::jpeg);
  for (const Exiv2::ByteOrder order : {Exiv2::littleEndian, Exiv2::bigEndian}) {
    SCOPED_TRACE(order == Exiv2::littleEndian ? "little-endian" : "big-endian");
    Exiv2::Blob tiff;
    Exiv2::ExifParser::encode(tiff, order, photo_fixtures::ExifOf(tags));
    const std::string exif = std::string("Exif\0\0", 6) + std::string(tiff.begin(), tiff.end());
    ExpectTime(ReadBytes(WithFirst(blank, Segment('\xE1', exif))),
               {2022, 6, 5, 15, 33, 32, 123, 120});
  }
}

// An entry of a hand-made Exif block: its tag, its type (2 ASCII, 3 SHORT, 4 LONG, 7 UNDEFINED)
// and its value's bytes, within the entry where they fit, else after the directories.
struct TiffEntry {
  std::uint16_t tag;
  std::uint16_t type;
  std::string value;
};
constexpr std::uint16_t kExifPointer = 0x8769;  // its value is the Exif directory's offset

// An Exif block of the first directory `ifd0` (an entry of kExifPointer points at `exif`), the
// Exif directory `exif` and, where given, the thumbnail's directory `ifd1` after the first.
std::string TiffBlock(bool little, const std::vector<TiffEntry>& ifd0,
                      const std::vector<TiffEntry>& exif, const std::vector<TiffEntry>& ifd1) {
  using photo_fixtures::Number;
  const auto directory_bytes = [](const std::vector<TiffEntry>& entries) {
    return entries.empty() ? 0 : 2 + 12 * entries.size() + 4;
  };
  const std::size_t ifd0_at = 8;
  const std::size_t exif_at = ifd0_at + directory_bytes(ifd0);
  const std::size_t ifd1_at = exif_at + directory_bytes(exif);
  std::string values;
  std::size_t values_at = ifd1_at + directory_bytes(ifd1);
  const auto directory = [&](const std::vector<TiffEntry>& entries, std::size_t next) {
    std::string bytes = Number(entries.size(), 2, little);
    for (const TiffEntry& entry : entries) {
      const int width = entry.type == 3 ? 2 : entry.type == 4 ? 4 : 1;
      const std::string value =
          entry.tag == kExifPointer ? Number(exif_at, 4, little) : entry.value;
      bytes += Number(entry.tag, 2, little) + Number(entry.type, 2, little) +
               Number(value.size() / width, 4, little);
      if (value.size() <= 4) {
        bytes += value + std::string(4 - value.size(), '\0');
      } else {
        bytes += Number(values_at + values.size(), 4, little);
        values += value;
      }
    }
    return bytes + Number(next, 4, little);
  };
  std::string block = (little ? "II" : "MM") + Number(42, 2, little) + Number(ifd0_at, 4, little);
  block += directory(ifd0, ifd1.empty() ? 0 : ifd1_at);
  block += directory(exif, 0);
  if (!ifd1.empty()) block += directory(ifd1, 0);
  return block + values;
}

// The text of `key` as exiv2 reads it from the whole Exif block `block`, untouched; nothing
// where it finds none.
std::optional<std::string> Exiv2Reads(const std::string& block, const char* key) {
  Exiv2::ExifData exif;
  Exiv2::ExifParser::decode(exif, reinterpret_cast<const Exiv2::byte*>(block.data()),
                            static_cast<std::uint32_t>(block.size()));
  const auto it = exif.findKey(Exiv2::ExifKey(key));
  if (it == exif.end()) return std::nullopt;
  return it->toString();
}

// Of a JPEG's Exif block exiv2 is given only the Exif directory's time tags: the time read is
// the one exiv2 reads from the whole block, wherever the time tags lie among the others, the
// first of a tag that is there twice, beside a thumbnail's directory, in either byte order; and
// the camera is still the first directory's.
TEST(CaptureTime, ReadsTheExifTimeThatExiv2ReadsFromTheWholeBlock) {
  const TiffEntry pointer{kExifPointer, 4, ""};
  const TiffEntry make{0x010F, 2, std::string("Kalendo\0", 8)};
  const TiffEntry model{0x0110, 2, std::string("Test camera\0", 12)};
  const TiffEntry orientation{0x0112, 3, std::string("\0\1", 2)};
  const TiffEntry edited{0x0132, 2, std::string("2023:01:01 10:00:00\0", 20)};
  const TiffEntry original{0x9003, 2, std::string("2022:06:05 15:33:32\0", 20)};
  const TiffEntry earlier{0x9003, 2, std::string("2021:01:02 03:04:05\0", 20)};
  const TiffEntry digitized{0x9004, 2, std::string("2022:06:05 15:33:33\0", 20)};
  const TiffEntry subsec{0x9291, 2, std::string("123\0", 4)};
  const TiffEntry offset{0x9011, 2, std::string("+02:00\0", 7)};
  const TiffEntry version{0x9000, 7, "0232"};
  const TiffEntry exposure{0x829A, 7, std::string(8, '\1')};
  const TiffEntry notes{0x927C, 7, std::string(64, 'n')};
  const TiffEntry serial{0xA431, 2, std::string("0123\0", 5)};
  const std::vector<TiffEntry> thumbnail = {
      {0x0103, 3, std::string("\0\6", 2)}, edited, {0x0201, 4, std::string(4, '\0')}};
  const struct {
    const char* name;
    std::vector<TiffEntry> ifd0, exif, ifd1;
    Expected expected;
  } kCases[] = {
      {"among other entries",
       {make, model, orientation, pointer, edited},
       {exposure, version, original, subsec, notes, digitized, offset, serial},
       {},
       {2022, 6, 5, 15, 33, 32, 123, 120}},
      {"twice, the first counting",
       {pointer, make},
       {earlier, exposure, original},
       {},
       {2021, 1, 2, 3, 4, 5, 0, std::nullopt}},
      {"beside a thumbnail's directory",
       {make, pointer, model},
       {original, notes},
       thumbnail,
       {2022, 6, 5, 15, 33, 32, 0, std::nullopt}},
      {"the digitized time alone, after the maker notes",
       {pointer, make},
       {notes, digitized},
       {},
       {2022, 6, 5, 15, 33, 33, 0, std::nullopt, "Exif.Photo.DateTimeDigitized"}},
  };
  const std::string blank = photo_fixtures::Blank(Exiv2::ImageType::jpeg);
  for (const auto& c : kCases) {
    for (const bool little : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (little ? ", little-endian" : ", big-endian"));
      const std::string block = TiffBlock(little, c.ifd0, c.exif, c.ifd1);
      const CaptureReading reading =
          ReadBytes(WithFirst(blank, Segment('\xE1', std::string("Exif\0\0", 6) + block)));
      ExpectTime(reading, c.expected);
      const std::optional<std::string> exiv2 = Exiv2Reads(block, c.expected.source.data());
      ASSERT_TRUE(exiv2);
      EXPECT_EQ(ParseExifDateTime(*exiv2)->date, reading.time->date);
      EXPECT_EQ(ParseExifDateTime(*exiv2)->time.second, reading.time->time.second);
      ASSERT_TRUE(reading.camera);
      EXPECT_EQ(reading.camera->make, "Kalendo");
    }
  }
}

// A file larger than what is read: a movie's header past 8 GiB of media is still found, and a
// TIFF whose tags lie beyond the bound says so. The files are sparse.
TEST(CaptureTime, ReadsHugeFilesOnlyAsFarAsTheBound) {
  ScratchDir dir;
  const std::uint64_t media = std::uint64_t{8} << 30;
  {
    const std::string head = photo_fixtures::FileType("isom", "") + photo_fixtures::Be(1, 4) +
                             "mdat" + photo_fixtures::Be(16 + media, 8);
    const std::string moov = photo_fixtures::Movie(Since1904(Utc(2022, 6, 5, 15, 33, 32)))
                                 .substr(photo_fixtures::FileType("isom", "isommp41").size());
    const UniqueFd fd(open((dir / "huge.mp4").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    ASSERT_EQ(pwrite(fd.Get(), head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    ASSERT_EQ(pwrite(fd.Get(), moov.data(), moov.size(), head.size() + media),
              static_cast<ssize_t>(moov.size()));
    ExpectTime(ReadCaptureTime(fd.Get(), VideoTime::kUtc), {2022, 6, 5, 15, 33, 32, 0, 0, "mvhd"});
  }
  {
    // IFD0 at 1 GiB: beyond the 64 MiB read.
    const std::string head = std::string("II*\0", 4) + photo_fixtures::Le32(1u << 30);
    const UniqueFd fd(open((dir / "huge.tif").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    ASSERT_EQ(pwrite(fd.Get(), head.data(), head.size(), 0), 8);
    ASSERT_EQ(ftruncate(fd.Get(), off_t{2} << 30), 0);
    const CaptureReading reading = ReadCaptureTime(fd.Get(), VideoTime::kUtc);
    EXPECT_FALSE(reading.time);
    EXPECT_EQ(reading.reason, NoCaptureTime::kTooLarge) << reading.Reason();
  }
}

// Of a HEIC, a TIFF or a raw, the first megabyte is read first: where it holds the original
// time that is the answer, and otherwise the whole file (up to the bound) is read.
TEST(CaptureTime, ReadsTheWholeFileWhereItsStartHoldsNoOriginalTime) {
  Tags digitized;
  digitized.digitized = "2021:01:02 03:04:05";
  std::string large_tiff = photo_fixtures::Tiff(Original("2022:06:05 15:33:32"));
  large_tiff += std::string(std::size_t{3} << 20, '\0');
  const struct {
    const char* name;
    std::string bytes;
    Expected expected;
  } kCases[] = {
      {"a HEIC's Exif 2 MiB into its media",
       photo_fixtures::Heif("heic", Original("2022:06:05 15:33:32"), std::size_t{2} << 20),
       {2022, 6, 5, 15, 33, 32, 0, std::nullopt}},
      {"a digitized time in the start",
       photo_fixtures::Heif("heic", digitized, std::size_t{2} << 20),
       {2021, 1, 2, 3, 4, 5, 0, std::nullopt, "Exif.Photo.DateTimeDigitized"}},
      {"a large TIFF's tags in its start", large_tiff, {2022, 6, 5, 15, 33, 32, 0, std::nullopt}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ExpectTime(ReadBytes(c.bytes), c.expected);
  }
}

// The two ways of reading a file: held, through its descriptor alone, and looked at, by its
// entry where that still names it.
struct HeldReading {
  const char* name;
  CaptureReading (*read)(const HeldFile& file, const std::string& name);
};
constexpr HeldReading kHeldReadings[] = {
    {"through the descriptor",
     [](const HeldFile& file, const std::string&) {
       return ReadCaptureTime(file, VideoTime::kUtc);
     }},
    {"by its entry",
     [](const HeldFile& file, const std::string& name) {
       FileLook look = file.Look();
       look.entry_name = name;
       return ReadCaptureTime(AT_FDCWD, look, VideoTime::kUtc);
     }},
};

// Under strictatime every read moves the access time; a file of the reader's own keeps it.
TEST(CaptureTime, ReadingAHeldFileOfOnesOwnLeavesItsAccessTime) {
  for (const HeldReading& way : kHeldReadings) {
    SCOPED_TRACE(way.name);
    ScratchDir dir;
    const std::string path = dir / "photo.jpg";
    WriteFile(path, photo_fixtures::Jpeg(Original("2022:06:05 15:33:32")));
    const timespec old_times[2] = {{Utc(2001, 2, 3, 4, 5, 6), 0}, {Utc(2002, 2, 3, 4, 5, 6), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old_times, 0), 0);
    const HeldFile file = HeldFile::Find(path, NameMatch::kExactAlsoHidden);
    ASSERT_TRUE(way.read(file, path).time);
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_atim.tv_sec, old_times[0].tv_sec);
  }
}

TEST(CaptureTime, SaysWhyAFileCannotBeRead) {
  ScratchDir dir;
  WriteFile(dir / "photo.jpg", photo_fixtures::Jpeg(Original("2022:06:05 15:33:32")));
  {
    const UniqueFd write_only(open((dir / "photo.jpg").c_str(), O_WRONLY | O_CLOEXEC));
    const CaptureReading reading = ReadCaptureTime(write_only.Get(), VideoTime::kUtc);
    EXPECT_EQ(reading.reason, NoCaptureTime::kUnreadable);
    EXPECT_EQ(reading.error_number, EBADF);
    EXPECT_EQ(reading.Reason(), "cannot be read: I/O error 9");
  }
  ASSERT_EQ(chmod((dir / "photo.jpg").c_str(), 0200), 0);
  const std::string path = dir / "photo.jpg";
  for (const HeldReading& way : kHeldReadings) {
    SCOPED_TRACE(way.name);
    const int error_number = AsOrdinaryUser([&path, &way] {
      const HeldFile file = HeldFile::Find(path, NameMatch::kExactAlsoHidden);
      return way.read(file, path).error_number;
    });
    EXPECT_EQ(error_number, EACCES);
  }
}

// A reader who does not own the file may not keep its access time, and reads it all the same.
TEST(CaptureTime, ReadsAHeldFileOfAnotherOwner) {
  ScratchDir dir;
  const std::string path = dir / "photo.jpg";
  WriteFile(path, photo_fixtures::Jpeg(Original("2022:06:05 15:33:32")));
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  for (const HeldReading& way : kHeldReadings) {
    SCOPED_TRACE(way.name);
    const bool read = AsOrdinaryUser([&path, &way] {
      const HeldFile file = HeldFile::Find(path, NameMatch::kExactAlsoHidden);
      return way.read(file, path).time.has_value();
    });
    EXPECT_TRUE(read);
  }
}

// Whatever takes the name after the file was held, no other file is read: the file held is read
// through its descriptor, and the file looked at by its entry only where that still names it.
TEST(CaptureTime, ReadsAHeldFileWhateverTakesItsName) {
  const struct {
    const char* name;
    std::function<void(const std::string& dir)> change;
    bool same_file = false;  // the entry still names the file looked at
  } kCases[] = {
      {"unchanged", [](const std::string&) {}, true},
      {"another file in its place",
       [](const std::string& dir) {
         ASSERT_EQ(rename((dir + "/photo.jpg").c_str(), (dir + "/moved.jpg").c_str()), 0);
         WriteFile(dir + "/photo.jpg", photo_fixtures::Jpeg(Original("1999:01:01 00:00:00")));
       }},
      {"a link to another file in its place",
       [](const std::string& dir) {
         ASSERT_EQ(rename((dir + "/photo.jpg").c_str(), (dir + "/moved.jpg").c_str()), 0);
         WriteFile(dir + "/other.jpg", photo_fixtures::Jpeg(Original("1999:01:01 00:00:00")));
         ASSERT_EQ(symlink("other.jpg", (dir + "/photo.jpg").c_str()), 0);
       }},
      {"a link to the file itself in its place",
       [](const std::string& dir) {
         ASSERT_EQ(rename((dir + "/photo.jpg").c_str(), (dir + "/moved.jpg").c_str()), 0);
         ASSERT_EQ(symlink("moved.jpg", (dir + "/photo.jpg").c_str()), 0);
       },
       true},
      {"removed",
       [](const std::string& dir) { ASSERT_EQ(unlink((dir + "/photo.jpg").c_str()), 0); }},
  };
  for (const HeldReading& way : kHeldReadings) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(way.name) + ", " + c.name);
      ScratchDir dir;
      const std::string path = dir / "photo.jpg";
      WriteFile(path, photo_fixtures::Jpeg(Original("2022:06:05 15:33:32")));
      const HeldFile file = HeldFile::Find(path, NameMatch::kExactAlsoHidden);
      c.change(dir.Path());
      const CaptureReading reading = way.read(file, path);
      // An entry that no longer names the file looked at is read as nothing: never another file.
      if (way.read != kHeldReadings[0].read && !c.same_file) {
        EXPECT_FALSE(reading.time);
        EXPECT_EQ(reading.reason, NoCaptureTime::kUnreadable);
        continue;
      }
      ExpectTime(reading, {2022, 6, 5, 15, 33, 32, 0, std::nullopt});
    }
  }
}

}  // namespace
}  // namespace kalendo

namespace kalendo {
namespace {

TEST(CaptureTime, DescribesATimeForAVerboseRunWithoutRawBytesOfTheFile) {
  CaptureTime full;
  full.date = {2022, 6, 5};
  full.time = {15, 3, 2, 7};
  full.minutes_east = -330;
  full.source = "Exif.Photo.DateTimeOriginal";
  CaptureTime unusable = full;
  unusable.time.millisecond = 0;
  unusable.minutes_east.reset();
  unusable.unusable_offset = std::string("\x1b[31m\0", 6);
  CaptureTime date_only;
  date_only.date = {1980, 1, 1};
  date_only.date_only = true;
  date_only.source = "file name";
  const struct {
    const char* name;
    CaptureTime time;
    const char* text;
  } kCases[] = {
      {"offset and milliseconds", full,
       "2022-06-05 15:03:02.007 -05:30 (Exif.Photo.DateTimeOriginal)"},
      {"an offset that is none", unusable,
       "2022-06-05 15:03:02 (Exif.Photo.DateTimeOriginal; its offset \"\\x1b[31m\\x00\" is no "
       "+hh:mm or -hh:mm offset, so the time is taken as a wall-clock time)"},
      {"a date alone", date_only, "1980-01-01 (file name)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DescribeCaptureTime(c.time), c.text);
  }
  CaptureReading out_of_range;
  out_of_range.reason = NoCaptureTime::kOutOfRange;
  out_of_range.detail = "1979:12:31 23:59:59\n\\";
  EXPECT_EQ(out_of_range.Reason(),
            "has a capture time outside 1980 to 2107: 1979:12:31 23:59:59\\x0a\\x5c");
}

}  // namespace
}  // namespace kalendo
