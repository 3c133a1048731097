// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/volumes/directory_entries.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kalendo::volume_test {
namespace {

std::uint32_t Little(const std::string& bytes, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) {
    value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
  }
  return value;
}

void AppendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | code >> 18);
    out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// UTF-8 of UTF-16 code units, up to the first NUL (FAT pads long names with a NUL, then 0xFFFF).
std::string Utf8Of(const std::vector<std::uint16_t>& units) {
  std::string out;
  for (std::size_t i = 0; i < units.size() && units[i] != 0; ++i) {
    std::uint32_t code = units[i];
    if (code >= 0xD800 && code < 0xDC00 && i + 1 < units.size()) {
      code = 0x10000 + ((code - 0xD800) << 10) + (units[++i] - 0xDC00);
    }
    AppendUtf8(out, code);
  }
  return out;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The bytes of a directory reached through a chain of clusters; stops at the chain's end or at a
// cluster seen before, so that a damaged image cannot loop.
struct Clusters {
  const std::string& bytes;
  std::size_t heap;          // where cluster 2 begins
  std::size_t cluster_size;  // in bytes
  std::size_t fat;           // where the FAT begins
  int fat_bits;
  std::uint32_t end;  // the first value that ends a chain

  std::uint32_t Next(std::uint32_t cluster) const {
    if (fat_bits == 12) {
      const std::uint32_t pair = Little(bytes, fat + cluster * 3 / 2, 2);
      return cluster % 2 == 0 ? pair & 0xFFF : pair >> 4;
    }
    const std::uint32_t next = Little(bytes, fat + cluster * (fat_bits / 8), fat_bits / 8);
    return fat_bits == 32 && end != 0xFFFFFFF7 ? next & 0x0FFFFFFF : next;
  }
  std::string Chain(std::uint32_t first) const {
    std::string out;
    std::set<std::uint32_t> seen;
    for (std::uint32_t c = first; c >= 2 && c < end && seen.insert(c).second; c = Next(c)) {
      const std::size_t at = heap + (c - 2) * cluster_size;
      if (at + cluster_size > bytes.size()) break;
      out.append(bytes, at, cluster_size);
    }
    return out;
  }
  std::string Contiguous(std::uint32_t first, std::size_t length) const {
    const std::size_t at = heap + (first - 2) * cluster_size;
    if (first < 2 || at >= bytes.size()) return {};
    return bytes.substr(at, length);
  }
};

// The name of an 8.3 entry, in lower case where its flags say so.
std::string ShortName(const std::string& entry) {
  const unsigned flags = static_cast<unsigned char>(entry[12]);
  auto part = [&](std::size_t at, std::size_t size, bool lower) {
    std::string text = Trimmed(entry.substr(at, size));
    if (!text.empty() && text[0] == '\x05') text[0] = '\xE5';
    if (lower) {
      for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      }
    }
    return text;
  };
  const std::string base = part(0, 8, flags & 0x08);
  const std::string extension = part(8, 3, flags & 0x10);
  return extension.empty() ? base : base + "." + extension;
}

void ReadFatDirectory(const Clusters& clusters, const std::string& directory,
                      const std::string& prefix, Image& image, int depth) {
  std::vector<std::uint16_t> long_name;
  for (std::size_t at = 0; at + 32 <= directory.size(); at += 32) {
    const std::string entry = directory.substr(at, 32);
    const unsigned first = static_cast<unsigned char>(entry[0]);
    if (first == 0x00) return;
    const unsigned attributes = static_cast<unsigned char>(entry[11]);
    if (first == 0xE5) {
      long_name.clear();
      continue;
    }
    if (attributes == 0x0F) {
      // Long-name parts come last part first; each holds 13 UTF-16 units.
      std::vector<std::uint16_t> part;
      for (std::size_t o : {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30}) {
        part.push_back(static_cast<std::uint16_t>(Little(entry, o, 2)));
      }
      if (first & 0x40) long_name.clear();
      long_name.insert(long_name.begin(), part.begin(), part.end());
      continue;
    }
    const std::string name = long_name.empty() ? ShortName(entry) : Utf8Of(long_name);
    long_name.clear();
    if (attributes & 0x08) {
      if (prefix.empty() && image.label.empty()) image.label = Trimmed(entry.substr(0, 11));
      continue;
    }
    if (name == "." || name == "..") continue;
    DirectoryEntry found;
    found.path = prefix + name;
    found.directory = (attributes & 0x10) != 0;
    found.modified = Little(entry, 24, 2) << 16 | Little(entry, 22, 2);
    image.entries.push_back(found);
    if (found.directory && depth < 64) {
      const std::uint32_t cluster = Little(entry, 20, 2) << 16 | Little(entry, 26, 2);
      ReadFatDirectory(clusters, clusters.Chain(cluster), found.path + "/", image, depth + 1);
    }
  }
}

std::optional<Image> ReadFat(const std::string& bytes) {
  const std::size_t sector = Little(bytes, 11, 2);
  const std::size_t per_cluster = static_cast<unsigned char>(bytes[13]);
  const std::size_t reserved = Little(bytes, 14, 2);
  const std::size_t fats = static_cast<unsigned char>(bytes[16]);
  const std::size_t root_entries = Little(bytes, 17, 2);
  std::size_t total = Little(bytes, 19, 2);
  if (total == 0) total = Little(bytes, 32, 4);
  std::size_t fat_size = Little(bytes, 22, 2);
  if (fat_size == 0) fat_size = Little(bytes, 36, 4);
  if (sector == 0 || per_cluster == 0 || fats == 0) return std::nullopt;
  const std::size_t root_sectors = (root_entries * 32 + sector - 1) / sector;
  const std::size_t first_data = reserved + fats * fat_size + root_sectors;
  if (total <= first_data) return std::nullopt;
  const std::size_t cluster_count = (total - first_data) / per_cluster;

  Image image;
  int bits = 32;
  std::uint32_t end = 0x0FFFFFF7;
  if (cluster_count < 4085) {
    image.file_system = FileSystem::kFat12;
    bits = 12;
    end = 0xFF7;
  } else if (cluster_count < 65525) {
    image.file_system = FileSystem::kFat16;
    bits = 16;
    end = 0xFFF7;
  } else {
    image.file_system = FileSystem::kFat32;
  }
  const Clusters clusters{bytes, first_data * sector, per_cluster * sector, reserved * sector, bits,
                          end};
  const std::string root =
      image.file_system == FileSystem::kFat32
          ? clusters.Chain(Little(bytes, 44, 4))
          : bytes.substr((reserved + fats * fat_size) * sector, root_sectors * sector);
  ReadFatDirectory(clusters, root, "", image, 0);
  return image;
}

void ReadExfatDirectory(const Clusters& clusters, const std::string& directory,
                        const std::string& prefix, Image& image, int depth) {
  for (std::size_t at = 0; at + 32 <= directory.size(); at += 32) {
    const unsigned type = static_cast<unsigned char>(directory[at]);
    if (type == 0x00) return;
    if (type == 0x83 && prefix.empty()) {
      const int length = static_cast<unsigned char>(directory[at + 1]);
      std::vector<std::uint16_t> units;
      for (int i = 0; i < length && i < 11; ++i) {
        units.push_back(static_cast<std::uint16_t>(Little(directory, at + 2 + i * 2, 2)));
      }
      image.label = Utf8Of(units);
      continue;
    }
    if (type != 0x85) continue;
    const int secondaries = static_cast<unsigned char>(directory[at + 1]);
    if (secondaries < 2 || at + (secondaries + 1) * 32 > directory.size()) continue;
    const std::size_t stream = at + 32;
    if (static_cast<unsigned char>(directory[stream]) != 0xC0) continue;
    const int name_length = static_cast<unsigned char>(directory[stream + 3]);
    std::vector<std::uint16_t> units;
    for (int part = 2; part <= secondaries; ++part) {
      const std::size_t name = at + part * 32;
      if (static_cast<unsigned char>(directory[name]) != 0xC1) continue;
      for (int i = 0; i < 15 && static_cast<int>(units.size()) < name_length; ++i) {
        units.push_back(static_cast<std::uint16_t>(Little(directory, name + 2 + i * 2, 2)));
      }
    }
    DirectoryEntry found;
    found.path = prefix + Utf8Of(units);
    found.directory = (Little(directory, at + 4, 2) & 0x10) != 0;
    found.modified = Little(directory, at + 12, 4);
    found.hundredths = static_cast<unsigned char>(directory[at + 21]);
    found.utc_offset = static_cast<unsigned char>(directory[at + 23]);
    image.entries.push_back(found);
    if (found.directory && depth < 64) {
      const bool contiguous = (directory[stream + 1] & 0x02) != 0;
      const std::uint32_t first = Little(directory, stream + 20, 4);
      const std::size_t length = Little(directory, stream + 24, 4);
      ReadExfatDirectory(clusters,
                         contiguous ? clusters.Contiguous(first, length) : clusters.Chain(first),
                         found.path + "/", image, depth + 1);
    }
    at += secondaries * 32;
  }
}

std::optional<Image> ReadExfat(const std::string& bytes) {
  const std::size_t sector = std::size_t{1} << static_cast<unsigned char>(bytes[108]);
  const std::size_t cluster = sector << static_cast<unsigned char>(bytes[109]);
  const Clusters clusters{
      bytes, Little(bytes, 88, 4) * sector, cluster, Little(bytes, 80, 4) * sector, 32, 0xFFFFFFF7};
  Image image;
  image.file_system = FileSystem::kExfat;
  ReadExfatDirectory(clusters, clusters.Chain(Little(bytes, 96, 4)), "", image, 0);
  return image;
}

}  // namespace

std::optional<Image> ReadImage(const std::string& bytes) {
  if (bytes.size() < 512 || Little(bytes, 510, 2) != 0xAA55) return std::nullopt;
  if (bytes.compare(3, 8, "EXFAT   ") == 0) return ReadExfat(bytes);
  return ReadFat(bytes);
}

}  // namespace kalendo::volume_test
