// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/photo/camera_identity.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/files/unique_fd.h"
#include "core/photo/capture_time.h"
#include "tests/core/file_fixture.h"
#include "tests/core/photo/photo_fixtures.h"

namespace kalendo {
namespace {

using photo_fixtures::Tags;

}  // namespace

void PrintTo(const CameraIdentity& camera, std::ostream* out) {
  *out << "{\"" << camera.make << "\", \"" << camera.model << "\", \"" << camera.serial << "\"}";
}

namespace {

CaptureReading ReadBytes(const std::string& bytes) {
  ScratchDir dir;
  std::ofstream(dir / "photo", std::ios::binary) << bytes;
  const UniqueFd fd(open((dir / "photo").c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_TRUE(fd.IsOpen());
  return ReadCaptureTime(fd.Get(), VideoTime::kUtc);
}

TEST(CameraIdentity, TrimsEachTextAndNeedsAMakeOrAModel) {
  using std::string_literals::operator""s;
  const struct {
    const char* name;
    std::string make, model, serial;
    std::optional<CameraIdentity> expected;
  } kCases[] = {
      {"as written", "Canon", "Canon EOS 5D", "123",
       CameraIdentity{"Canon", "Canon EOS 5D", "123"}},
      {"padded with NULs and blanks", "Canon\0\0"s, "EOS 5D   \0 "s, "0123 "s,
       CameraIdentity{"Canon", "EOS 5D", "0123"}},
      // A TIFF text ends at its first NUL; what a writer leaves behind it is no part of it.
      {"bytes after the NUL", "NIKON\0junk"s, "D750", "", CameraIdentity{"NIKON", "D750", ""}},
      {"blanks before the text kept", " Canon", "EOS", "", CameraIdentity{" Canon", "EOS", ""}},
      {"a model alone", "", "iPhone 12", "", CameraIdentity{"", "iPhone 12", ""}},
      {"a make alone", "Canon", "   ", "", CameraIdentity{"Canon", "", ""}},
      {"a serial alone", "", "", "123", std::nullopt},
      {"only padding", "  \0"s, "\0\0"s, "", std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CameraIdentityOf(c.make, c.model, c.serial), c.expected);
  }
}

TEST(CameraIdentity, ComparesSerialNumbersOnlyWhereBothPhotosNameOne) {
  const CameraIdentity body{"Canon", "Canon EOS 5D", "123"};
  const struct {
    const char* name;
    CameraIdentity other;
    bool same;
  } kCases[] = {
      {"the same body", body, true},
      {"no serial", {"Canon", "Canon EOS 5D", ""}, true},
      {"another body of the model", {"Canon", "Canon EOS 5D", "124"}, false},
      {"another model", {"Canon", "Canon EOS 6D", "123"}, false},
      {"another make", {"canon", "Canon EOS 5D", "123"}, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SameCamera(body, c.other), c.same);
    EXPECT_EQ(SameCamera(c.other, body), c.same);
  }
}

TEST(CameraIdentity, IsNamedByItsModelWhereTheModelBeginsWithTheMake) {
  const struct {
    CameraIdentity camera;
    const char* text;
  } kCases[] = {
      {{"Canon", "Canon EOS 5D", "123"}, "Canon EOS 5D (serial 123)"},
      {{"Apple", "iPhone 12", ""}, "Apple iPhone 12"},
      {{"NIKON CORPORATION", "NIKON D750", ""}, "NIKON CORPORATION NIKON D750"},
      {{"", "iPhone 12", ""}, "iPhone 12"},
      {{"Canon", "", "9"}, "Canon (serial 9)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DescribeCamera(c.camera), c.text);
  }
}

// An entry of a directory of a hand-made TIFF structure: a value of four bytes or fewer is held
// in the entry, a longer one after the directories, unless `offset` names where it lies.
struct Entry {
  std::uint16_t tag;
  std::string value;                    // ASCII, its NUL included where the row wants one
  std::uint16_t type = 2;               // ASCII
  std::optional<std::uint32_t> offset;  // in place of where the value is put
};

Entry Text(std::uint16_t tag, std::string value, std::optional<std::uint32_t> offset = {},
           std::uint16_t type = 2) {
  return {tag, std::move(value), type, offset};
}

std::string Number(std::uint64_t value, int width, bool little_endian) {
  return photo_fixtures::Number(value, width, little_endian);
}

// A TIFF structure of the first directory `first` and, where it has entries, the Exif directory
// `exif` that the first points to (unless `exif_offset` names another offset).
std::string TiffOf(bool little_endian, std::vector<Entry> first, const std::vector<Entry>& exif,
                   std::optional<std::uint32_t> exif_offset = {}) {
  const auto directory_bytes = [](std::size_t entries) { return 2 + entries * 12 + 4; };
  const std::size_t first_entries = first.size() + (exif.empty() ? 0 : 1);
  const std::uint32_t exif_at = static_cast<std::uint32_t>(8 + directory_bytes(first_entries));
  if (!exif.empty()) first.push_back(Text(0x8769, "", exif_offset.value_or(exif_at), 4));
  std::uint32_t data_at =
      exif_at + static_cast<std::uint32_t>(exif.empty() ? 0 : directory_bytes(exif.size()));
  std::string data;
  const auto directory = [&](const std::vector<Entry>& entries) {
    std::string bytes = Number(entries.size(), 2, little_endian);
    for (const Entry& entry : entries) {
      const bool pointer = entry.tag == 0x8769;
      bytes += Number(entry.tag, 2, little_endian) + Number(entry.type, 2, little_endian) +
               Number(pointer ? 1 : entry.value.size(), 4, little_endian);
      if (pointer || entry.offset) {
        bytes += Number(*entry.offset, 4, little_endian);
      } else if (entry.value.size() <= 4) {
        bytes += entry.value + std::string(4 - entry.value.size(), '\0');
      } else {
        bytes += Number(data_at + data.size(), 4, little_endian);
        data += entry.value;
      }
    }
    return bytes + Number(0, 4, little_endian);
  };
  std::string tiff = std::string(little_endian ? "II" : "MM") + Number(42, 2, little_endian) +
                     Number(8, 4, little_endian) + directory(first);
  if (!exif.empty()) tiff += directory(exif);
  return tiff + data;
}

// A JPEG whose Exif segment holds `tiff`.
std::string JpegOf(const std::string& tiff) {
  const std::string blank = photo_fixtures::Blank(Exiv2::ImageType::jpeg);
  const std::string content = std::string("Exif\0\0", 6) + tiff;
  return blank.substr(0, 2) + "\xFF\xE1" + photo_fixtures::Be(content.size() + 2, 2) + content +
         blank.substr(2);
}

// The camera of a JPEG's Exif block, read from the block itself before its make is hidden from
// exiv2, in both byte orders; whatever lies beyond the block or does not fit is no part of it,
// and a block cut short names no camera rather than a wrong one.
TEST(CameraIdentity, IsReadFromAJpegsExifBlockWithinItsBounds) {
  using std::string_literals::operator""s;
  const Entry make = Text(0x010F, "Canon\0"s);
  const Entry model = Text(0x0110, "Canon EOS 5D\0"s);
  const Entry taken = Text(0x9003, "2022:06:05 15:33:32\0"s);
  const Entry serial = Text(0xA431, "123\0"s);
  const CameraIdentity body{"Canon", "Canon EOS 5D", "123"};
  const std::string whole = TiffOf(true, {make, model}, {taken, serial});
  const struct {
    const char* name;
    std::function<std::string(bool little_endian)> tiff;
    std::optional<CameraIdentity> expected;
  } kCases[] = {
      {"with a serial",
       [&](bool le) {
         return TiffOf(le, {make, model}, {taken, serial});
       },
       body},
      {"without a serial",
       [&](bool le) {
         return TiffOf(le, {make, model}, {taken});
       },
       CameraIdentity{"Canon", "Canon EOS 5D", ""}},
      // Read on through the whole file, where exiv2 then finds the model but no make.
      {"without a time",
       [&](bool le) {
         return TiffOf(le, {make, model}, {serial});
       },
       body},
      {"texts of four bytes or fewer, held in their entries",
       [&](bool le) {
         return TiffOf(le, {Text(0x010F, "LG\0"s), Text(0x0110, "G6")}, {taken});
       },
       CameraIdentity{"LG", "G6", ""}},
      {"a make beyond the block",
       [&](bool le) {
         return TiffOf(le, {Text(0x010F, "Canon\0"s, 0xFFFFFFF0), model}, {taken, serial});
       },
       CameraIdentity{"", "Canon EOS 5D", "123"}},
      {"a make that runs past the block's end",
       [&](bool le) {
         return TiffOf(le, {Text(0x010F, std::string(200, 'C'), 30), model}, {taken, serial});
       },
       CameraIdentity{"", "Canon EOS 5D", "123"}},
      {"make and model beyond the block",
       [&](bool le) {
         return TiffOf(le, {Text(0x010F, "Canon\0"s, 1u << 20), Text(0x0110, "EOS\0\0"s, 1u << 20)},
                       {taken});
       },
       std::nullopt},
      {"a make that is no text",
       [&](bool le) { return TiffOf(le, {Text(0x010F, "Canon", std::nullopt, 7)}, {}); },
       std::nullopt},
      {"an Exif directory beyond the block",
       [&](bool le) {
         return TiffOf(le, {make, model}, {taken, serial}, 1u << 20);
       },
       CameraIdentity{"Canon", "Canon EOS 5D", ""}},
      // The first entry cut in two: a directory that says it has more entries than it holds.
      {"a first directory cut short",
       [&](bool le) {
         return TiffOf(le, {make, model}, {}).substr(0, 16);
       },
       std::nullopt},
      {"no TIFF structure", [&](bool) { return "XX" + whole.substr(2); }, std::nullopt},
  };
  for (const auto& c : kCases) {
    for (const bool little_endian : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (little_endian ? ", little-endian" : ", big-endian"));
      EXPECT_EQ(ReadBytes(JpegOf(c.tiff(little_endian))).camera, c.expected);
    }
  }
}

// Every format whose Exif names a camera gives it, as exiv2 reads it where the make is not
// hidden; a CRW's and a movie's camera are not read.
TEST(CameraIdentity, IsReadFromEachFormatThatHoldsExif) {
  Tags tags;
  tags.original = "2022:06:05 15:33:32";
  tags.make = "Canon";
  tags.model = "Canon EOS 5D";
  tags.serial = "123";
  const CameraIdentity body{"Canon", "Canon EOS 5D", "123"};
  const struct {
    const char* format;
    std::string bytes;
    std::optional<CameraIdentity> expected;
  } kCases[] = {
      {"JPEG", photo_fixtures::Jpeg(tags), body},
      {"PNG", photo_fixtures::Png(tags), body},
      {"TIFF", photo_fixtures::Tiff(tags), body},
      {"WebP", photo_fixtures::WebP(tags), body},
      {"HEIC", photo_fixtures::Heif("heic", tags), body},
      // A CR3's CMT1 names the make alone.
      {"CR3", photo_fixtures::Cr3(tags), CameraIdentity{"Canon", "", ""}},
      {"CRW", photo_fixtures::Crw(photo_fixtures::CrwTime{1654443212, 0, 0}), std::nullopt},
      {"MP4", photo_fixtures::Movie(photo_fixtures::Since1904(1654443212)), std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.format);
    const CaptureReading reading = ReadBytes(c.bytes);
    EXPECT_TRUE(reading.time) << reading.Reason();
    EXPECT_EQ(reading.camera, c.expected);
  }
}

// A JPEG as exiftool writes a camera into it (big-endian, as exiftool makes a new Exif block) is
// read as exiftool itself reads it back. Skips where exiftool is not installed.
TEST(CameraIdentity, ReadsTheCameraThatExiftoolWrites) {
  if (system("exiftool -ver > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "exiftool is not installed (Debian's libimage-exiftool-perl); not compared";
  }
  ScratchDir dir;
  const std::string path = dir / "photo.jpg";
  std::ofstream(path, std::ios::binary) << photo_fixtures::Blank(Exiv2::ImageType::jpeg);
  const std::string command =
      "exiftool -q -overwrite_original -Make='NIKON CORPORATION ' -Model='NIKON D750' "
      "-SerialNumber=3004170 -DateTimeOriginal='2022:06:05 15:33:32' '" +
      path + "'";
  ASSERT_EQ(system(command.c_str()), 0);
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  EXPECT_NE(bytes.find(std::string("Exif\0\0MM", 8)), std::string::npos) << "not big-endian";
  const CaptureReading reading = ReadBytes(bytes);
  EXPECT_EQ(reading.camera, (CameraIdentity{"NIKON CORPORATION", "NIKON D750", "3004170"}));
  FILE* pipe = popen(("exiftool -q -T -Make -Model -SerialNumber '" + path + "'").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[256] = {};
  ASSERT_NE(fgets(line, sizeof line, pipe), nullptr);
  EXPECT_EQ(pclose(pipe), 0);
  EXPECT_EQ(std::string(line), "NIKON CORPORATION\tNIKON D750\t3004170\n");
}

}  // namespace
}  // namespace kalendo
