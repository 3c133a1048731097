// SPDX-License-Identifier: GPL-3.0-or-later
// Our capture times beside exiftool's DateTimeOriginal over generated corpora of JPEG, TIFF and
// PNG files (the original time from Exif, else from XMP, or none) and of Canon CRW files. Skips
// where exiftool is not installed (Debian's libimage-exiftool-perl).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/files/unique_fd.h"
#include "core/photo/capture_time.h"
#include "tests/core/file_fixture.h"
#include "tests/core/photo/photo_fixtures.h"

namespace kalendo {
namespace {

constexpr int kFiles = 96;

std::string TwoDigits(int value) {
  return std::string(1, static_cast<char>('0' + value / 10)) + static_cast<char>('0' + value % 10);
}

// The capture time as exiftool prints a date of Exif: "YYYY:MM:DD HH:MM:SS".
std::string ExifForm(const CaptureTime& time) {
  return std::to_string(time.date.year) + ":" + TwoDigits(time.date.month) + ":" +
         TwoDigits(time.date.day) + " " + TwoDigits(time.time.hour) + ":" +
         TwoDigits(time.time.minute) + ":" + TwoDigits(time.time.second);
}

// Each file's DateTimeOriginal as exiftool reads it, "-" where it finds none.
std::map<std::string, std::string> ExiftoolTimes(const std::string& directory) {
  std::map<std::string, std::string> times;
  const std::string command = "exiftool -q -m -T -FileName -DateTimeOriginal '" + directory + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return times;
  char line[512];
  while (fgets(line, sizeof line, pipe) != nullptr) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    const std::size_t tab = text.find('\t');
    if (tab == std::string::npos) continue;
    // The first 19 characters: XMP dates come with their fraction and zone.
    times[text.substr(0, tab)] = text.substr(tab + 1, 19);
  }
  EXPECT_EQ(pclose(pipe), 0);
  return times;
}

// That exiftool reads the times `ours` gives, by file name, from the files of `directory`.
void ExpectExiftoolTimes(const std::string& directory,
                         const std::map<std::string, std::string>& ours) {
  const std::map<std::string, std::string> theirs = ExiftoolTimes(directory);
  ASSERT_EQ(theirs.size(), ours.size());
  for (const auto& [name, time] : ours) {
    SCOPED_TRACE(name);
    const auto it = theirs.find(name);
    ASSERT_NE(it, theirs.end());
    EXPECT_EQ(it->second, time);
  }
}

TEST(ExiftoolAgreement, GivesTheOriginalTimesThatExiftoolReads) {
  if (system("exiftool -ver > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "exiftool is not installed (Debian's libimage-exiftool-perl); not compared";
  }
  ScratchDir dir;
  std::map<std::string, std::string> ours;
  for (int i = 0; i < kFiles; ++i) {
    const std::string date = std::to_string(1980 + i * 7 % 128) + ":" + TwoDigits(1 + i % 12) +
                             ":" + TwoDigits(1 + i * 5 % 28) + " " + TwoDigits(i % 24) + ":" +
                             TwoDigits(i * 13 % 60) + ":" + TwoDigits(i * 17 % 60);
    photo_fixtures::Tags tags;
    if (i % 10 == 3) {
      tags.xmp_original = date + ".5+01:00";  // the Exif form, as some writers put it in XMP
    } else if (i % 9 == 4) {
      tags.xmp_original = date.substr(0, 4) + "-" + date.substr(5, 2) + "-" + date.substr(8, 2) +
                          "T" + date.substr(11) + ".5+01:00";
    } else if (i % 10 != 7) {
      tags.original = date;
      if (i % 4 == 1) tags.subsec = std::to_string(i * 37 % 1000);
      if (i % 5 == 2) tags.offset = i % 2 == 0 ? "+02:00" : "-07:30";
    }
    static const char* const kExtensions[] = {".jpg", ".tif", ".png"};
    const std::string name = "photo" + std::to_string(i) + kExtensions[i % 3];
    const std::string bytes = i % 3 == 0   ? photo_fixtures::Jpeg(tags)
                              : i % 3 == 1 ? photo_fixtures::Tiff(tags)
                                           : photo_fixtures::Png(tags);
    std::ofstream(dir / name, std::ios::binary) << bytes;
    const UniqueFd fd(open((dir / name).c_str(), O_RDONLY | O_CLOEXEC));
    const CaptureReading reading = ReadCaptureTime(fd.Get(), VideoTime::kUtc);
    ours[name] = reading.time ? ExifForm(*reading.time) : "-";
  }
  ExpectExiftoolTimes(dir.Path(), ours);
}

// CRW files of times across the years and around both changes of daylight saving time, in both
// byte orders, read in a zone that has them, where exiv2's reading moves them: exiftool gives
// each the camera's wall-clock time, as the record holds it.
TEST(ExiftoolAgreement, GivesTheCanonRawTimesThatExiftoolReads) {
  if (system("exiftool -ver > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "exiftool is not installed (Debian's libimage-exiftool-perl); not compared";
  }
  const test_support::ScopedTimeZone berlin("Europe/Berlin");
  std::vector<std::time_t> times = {
      test_support::Utc(2023, 3, 26, 1, 30, 0),   // in Berlin's gap, read as local time
      test_support::Utc(2023, 3, 26, 2, 30, 0),   // Berlin's skipped hour itself
      test_support::Utc(2023, 10, 29, 0, 30, 0),  // the camera's times that read as Berlin's
      test_support::Utc(2023, 10, 29, 1, 30, 0),  // repeated 02:30
      test_support::Utc(2023, 10, 29, 2, 30, 0), test_support::Utc(1980, 1, 1, 0, 0, 0),
      test_support::Utc(2106, 2, 7, 6, 28, 15),
  };
  for (int i = 0; i < kFiles; ++i) {
    times.push_back(test_support::Utc(1980 + i * 7 % 126, 1 + i % 12, 1 + i * 5 % 28, i % 24,
                                      i * 13 % 60, i * 17 % 60));
  }
  ScratchDir dir;
  std::map<std::string, std::string> ours;
  for (std::size_t i = 0; i < times.size(); ++i) {
    photo_fixtures::CrwTime time;
    time.seconds = static_cast<std::uint32_t>(times[i]);
    time.offset = i % 3 == 0 ? 3600 : -14400;
    time.flags = i % 2 == 0 ? 0x80000000 : 0;
    time.little_endian = i % 4 != 1;
    const std::string name = "photo" + std::to_string(i) + ".crw";
    std::ofstream(dir / name, std::ios::binary) << photo_fixtures::Crw(time);
    const UniqueFd fd(open((dir / name).c_str(), O_RDONLY | O_CLOEXEC));
    const CaptureReading reading = ReadCaptureTime(fd.Get(), VideoTime::kUtc);
    ours[name] = reading.time ? ExifForm(*reading.time) : "-";
  }
  ExpectExiftoolTimes(dir.Path(), ours);
}

}  // namespace
}  // namespace kalendo
