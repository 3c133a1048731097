// SPDX-License-Identifier: GPL-3.0-or-later
// The set of the files that a run has planned, so that a file named twice is planned once, or
// that the steps after an undone one changed.

#ifndef KALENDO_CORE_HISTORY_INTERNAL_FILE_KEY_SET_H_
#define KALENDO_CORE_HISTORY_INTERNAL_FILE_KEY_SET_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/history/internal/reacher.h"

namespace kalendo {

// The files that a run has planned, by device and inode. File systems number the files made one
// after another mostly with numbers that follow one another, so the set keeps each 65,536
// numbers of a device as a list of the few it holds, or as a bitmap of 8 KiB once it holds more
// than 4,096: a million files made in one go take about 128 KiB, and even numbers spread over
// the whole space take 2 bytes a file, a chunk of them a few more.
class FileKeySet {
 public:
  // Adds `key`; false when it was there already.
  bool Insert(const FileKey& key);
  // Whether `key` was added.
  bool Contains(const FileKey& key) const;

 private:
  struct Chunk {
    std::vector<std::uint16_t> few;         // sorted, while it holds few
    std::unique_ptr<std::uint64_t[]> bits;  // 65,536 bits, once it holds more
  };
  struct ChunkKey {
    std::uint64_t device;
    std::uint64_t high;  // the inode number without its low 16 bits
    friend bool operator==(const ChunkKey&, const ChunkKey&) = default;
  };
  struct ChunkHash {
    std::size_t operator()(const ChunkKey& key) const noexcept {
      return static_cast<std::size_t>((key.high ^ key.device << 40) * 0x9E3779B97F4A7C15u);
    }
  };

  std::unordered_map<ChunkKey, Chunk, ChunkHash> chunks_;
  ChunkKey last_key_{~std::uint64_t{0}, 0};
  Chunk* last_ = nullptr;  // the chunk of the key added last: the next is mostly in it too
};

}  // namespace kalendo

#endif  // KALENDO_CORE_HISTORY_INTERNAL_FILE_KEY_SET_H_
