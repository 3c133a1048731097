// SPDX-License-Identifier: GPL-3.0-or-later
// The files of a FAT12, FAT16, FAT32 or exFAT image and the modification fields their directory
// entries hold, read byte by byte from the image, so that a test can tell what a file system
// driver really wrote, beside what the driver itself reports.
//
// Only what a check of stamps needs: names (the long name where there is one, else the 8.3 name
// with the case its flags give), the directories they are in, and the modification fields. The
// allocation of clusters is followed, nothing is verified (no checksums of long names or exFAT
// entry sets, no second FAT); deleted entries, "." and "..", and volume labels other than the
// root's are passed over.

#ifndef KALENDO_TESTS_VOLUMES_DIRECTORY_ENTRIES_H_
#define KALENDO_TESTS_VOLUMES_DIRECTORY_ENTRIES_H_

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace kalendo::volume_test {

enum class FileSystem { kFat12, kFat16, kFat32, kExfat };

struct DirectoryEntry {
  std::string path;  // below the root, "/"-separated, UTF-8: "DCIM/IMG_0001.JPG"
  bool directory = false;
  std::uint32_t modified = 0;  // the packed date (high half) and time (low half)
  // exFAT only: the hundredths beyond the even seconds (0 to 199) and the offset byte (bit 7 set
  // when valid, then a signed count of quarter hours east of UTC in bits 0 to 6).
  int hundredths = 0;
  int utc_offset = 0;
  friend bool operator==(const DirectoryEntry&, const DirectoryEntry&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const DirectoryEntry& entry) {
  return out << entry.path << (entry.directory ? "/ " : " ") << entry.modified << ' '
             << entry.hundredths << ' ' << entry.utc_offset;
}

struct Image {
  FileSystem file_system = FileSystem::kFat12;
  std::string label;  // of the root's label entry, blanks at the end dropped; "" when none
  std::vector<DirectoryEntry> entries;  // in the order of the directories, each before its files
};

// The image in `bytes`; nothing when its boot sector is neither FAT nor exFAT.
std::optional<Image> ReadImage(const std::string& bytes);

}  // namespace kalendo::volume_test

#endif  // KALENDO_TESTS_VOLUMES_DIRECTORY_ENTRIES_H_
