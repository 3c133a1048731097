// SPDX-License-Identifier: GPL-3.0-or-later
// The reader of directory entries, on images that mkfs.vfat and mkfs.exfat make on this machine,
// with an entry set of known fields written into the root directory beside the label mkfs wrote.

#include "tests/volumes/directory_entries.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/core/file_fixture.h"

namespace kalendo::volume_test {
namespace {

void PutLittle(std::string& bytes, std::size_t at, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An image made by `mkfs` (a shell command taking the image's path last), or "" when it fails.
std::string MadeImage(const std::string& mkfs, std::size_t size) {
  ScratchDir dir;
  const std::string image = dir / "card.img";
  std::ofstream(image).close();
  if (truncate(image.c_str(), static_cast<off_t>(size)) != 0) return {};
  if (system((mkfs + " " + image + " >/dev/null 2>&1").c_str()) != 0) return {};
  return ReadAll(image);
}

// A long name in two long-name entries (the last part first), then its 8.3 entry, written at
// `at`.
const std::u16string kLongName = u"Long name of a photo.jpeg";

void PutFatEntrySet(std::string& bytes, std::size_t at, std::uint32_t modified) {
  const std::string short_name = "LONGNA~1JPE";
  unsigned char sum = 0;
  for (char c : short_name) {
    sum = static_cast<unsigned char>(((sum & 1) << 7) + (sum >> 1) + static_cast<unsigned char>(c));
  }
  const std::size_t parts = (kLongName.size() + 12) / 13;
  const std::size_t offsets[] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  for (std::size_t part = parts; part >= 1; --part, at += 32) {
    std::string entry(32, '\0');
    entry[0] = static_cast<char>(part | (part == parts ? 0x40 : 0));
    entry[11] = 0x0F;
    entry[13] = static_cast<char>(sum);
    for (std::size_t i = 0; i < 13; ++i) {
      const std::size_t unit = (part - 1) * 13 + i;
      PutLittle(entry, offsets[i],
                unit < kLongName.size() ? kLongName[unit] : (unit == kLongName.size() ? 0 : 0xFFFF),
                2);
    }
    bytes.replace(at, 32, entry);
  }
  std::string file(32, '\0');
  file.replace(0, 11, short_name);
  file[11] = 0x20;
  PutLittle(file, 22, modified & 0xFFFF, 2);
  PutLittle(file, 24, modified >> 16, 2);
  bytes.replace(at, 32, file);
}

constexpr std::uint32_t kOddSecondIn2024 = 0x58CF6A3D;  // 2024-06-15 13:17:58 (packed)

TEST(DirectoryEntries, ReadsTheLabelAndALongNameOfEachFatType) {
  const struct {
    const char* mkfs;
    std::size_t size;
    FileSystem file_system;
  } kCases[] = {
      {"mkfs.vfat -F 12 -n KALENDO", 4 << 20, FileSystem::kFat12},
      {"mkfs.vfat -F 16 -n KALENDO", 16 << 20, FileSystem::kFat16},
      {"mkfs.vfat -F 32 -n KALENDO", 40 << 20, FileSystem::kFat32},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.mkfs);
    std::string bytes = MadeImage(c.mkfs, c.size);
    ASSERT_FALSE(bytes.empty()) << "mkfs.vfat failed; scripts/setup.sh installs dosfstools";
    const std::size_t label = bytes.find(std::string("KALENDO    \x08", 12));
    ASSERT_NE(label, std::string::npos);
    PutFatEntrySet(bytes, label + 32, kOddSecondIn2024);

    const std::optional<Image> image = ReadImage(bytes);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->file_system, c.file_system);
    EXPECT_EQ(image->label, "KALENDO");
    ASSERT_EQ(image->entries.size(), 1u);
    EXPECT_EQ(image->entries[0],
              (DirectoryEntry{"Long name of a photo.jpeg", false, kOddSecondIn2024, 0, 0}));
  }
}

TEST(DirectoryEntries, ReadsAnExfatFileSetWithItsHundredthsAndOffset) {
  std::string bytes = MadeImage("mkfs.exfat -L KALENDO", 8 << 20);
  ASSERT_FALSE(bytes.empty()) << "mkfs.exfat failed; scripts/setup.sh installs exfatprogs";
  const std::size_t label = bytes.find(std::string("\x83\x07K\0A\0L\0E\0N\0D\0O\0", 16));
  ASSERT_NE(label, std::string::npos);
  std::size_t at = label;
  while (bytes[at] != '\0') at += 32;  // past the bitmap and up-case table entries

  const std::u16string name = u"Ärger.txt";
  std::string set(96, '\0');
  set[0] = static_cast<char>(0x85);
  set[1] = 2;
  PutLittle(set, 4, 0x20, 2);
  PutLittle(set, 12, kOddSecondIn2024, 4);
  set[21] = static_cast<char>(199);          // 1.99 s beyond the even second
  set[23] = static_cast<char>(0x80 | 0x78);  // valid, -8 quarter hours: UTC-2
  set[32] = static_cast<char>(0xC0);
  set[33] = 0x01;
  set[35] = static_cast<char>(name.size());
  set[64] = static_cast<char>(0xC1);
  for (std::size_t i = 0; i < name.size(); ++i) PutLittle(set, 66 + 2 * i, name[i], 2);
  bytes.replace(at, set.size(), set);

  const std::optional<Image> image = ReadImage(bytes);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->file_system, FileSystem::kExfat);
  EXPECT_EQ(image->label, "KALENDO");
  ASSERT_EQ(image->entries.size(), 1u);
  EXPECT_EQ(image->entries[0], (DirectoryEntry{"Ärger.txt", false, kOddSecondIn2024, 199, 0xF8}));
}

TEST(DirectoryEntries, RefusesAnImageThatIsNeither) {
  EXPECT_FALSE(ReadImage(std::string(4096, '\0')));
}

}  // namespace
}  // namespace kalendo::volume_test
