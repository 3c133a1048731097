// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/history/internal/file_key_set.h"

#include <algorithm>

namespace kalendo {

bool FileKeySet::Insert(const FileKey& key) {
  constexpr std::size_t kMostFew = 4096;  // as many bytes as the bitmap takes
  constexpr std::size_t kWords = 65536 / 64;
  const ChunkKey chunk_key{key.device, key.inode >> 16};
  if (last_ == nullptr || !(chunk_key == last_key_)) {
    last_ = &chunks_[chunk_key];
    last_key_ = chunk_key;
  }
  Chunk& chunk = *last_;
  const auto low = static_cast<std::uint16_t>(key.inode & 0xffff);
  if (chunk.bits) {
    std::uint64_t& word = chunk.bits[low / 64];
    const std::uint64_t bit = std::uint64_t{1} << (low % 64);
    if ((word & bit) != 0) return false;
    word |= bit;
    return true;
  }
  // Numbers mostly come in order: the end of the list is where they go.
  const auto at = chunk.few.empty() || chunk.few.back() < low
                      ? chunk.few.end()
                      : std::lower_bound(chunk.few.begin(), chunk.few.end(), low);
  if (at != chunk.few.end() && *at == low) return false;
  chunk.few.insert(at, low);
  if (chunk.few.size() > kMostFew) {
    chunk.bits = std::make_unique<std::uint64_t[]>(kWords);
    for (const std::uint16_t number : chunk.few) {
      chunk.bits[number / 64] |= std::uint64_t{1} << (number % 64);
    }
    chunk.few = {};
  }
  return true;
}

bool FileKeySet::Contains(const FileKey& key) const {
  const auto chunk = chunks_.find({key.device, key.inode >> 16});
  if (chunk == chunks_.end()) return false;
  const auto low = static_cast<std::uint16_t>(key.inode & 0xffff);
  if (chunk->second.bits) return (chunk->second.bits[low / 64] >> (low % 64) & 1) != 0;
  return std::binary_search(chunk->second.few.begin(), chunk->second.few.end(), low);
}

}  // namespace kalendo
