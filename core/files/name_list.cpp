// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/name_list.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <stdexcept>

#include "core/time/ascii.h"

namespace kalendo {
namespace {

// A name being sorted: where its bytes lie, and sixteen of them lowered, from the depth its run of
// names is sorted at.
struct Item {
  std::uint64_t high;
  std::uint64_t low;
  std::uint32_t begin;
  std::uint32_t end;

  bool KeyLess(const Item& other) const noexcept {
    return high != other.high ? high < other.high : low < other.low;
  }
  bool KeyEquals(const Item& other) const noexcept {
    return high == other.high && low == other.low;
  }
  // Byte `position` of the key, [0, 15]; 0 where the name has ended.
  unsigned KeyByte(int position) const noexcept {
    const std::uint64_t word = position < 8 ? high : low;
    return static_cast<unsigned>(word >> (56 - 8 * (position % 8))) & 0xFF;  // shift [0, 56]
  }
  // Whether the names end within the key, which then holds all their remaining bytes.
  bool NamesEnd() const noexcept { return (low & 0xFF) == 0; }
};
static_assert(sizeof(Item) == 24, "no padding: a million names sort in 24 MB");

// The bytes of `name` from `depth` on, at most eight, lowered, as a big-endian number, so that
// comparing two numbers compares those bytes as CaseInsensitiveLess does; bytes beyond the name are
// zero.
std::uint64_t WordAt(std::string_view name, std::size_t depth) noexcept {
  std::uint64_t word = 0;
  const std::size_t end = std::min(name.size(), depth + 8);
  for (std::size_t i = depth; i < end; ++i) {
    word |= static_cast<std::uint64_t>(OrderByte(name[i])) << (56 - 8 * (i - depth));  // [0, 56]
  }
  return word;
}

// An MSD radix sort on the lowered bytes: each run of names that agree, ignoring case, on the
// bytes before `depth` takes its next sixteen lowered bytes into a key beside the name's place, and
// is split in place by the key's bytes one after another, so that the passes touch no name. A byte
// that every name of a run shares costs one counting pass; a run whose names have ended (key byte
// 0) is left to a comparison of the whole names, and a run that exhausts the key goes on sixteen
// bytes deeper. Small runs are sorted by their keys instead, with ties left to the bytes that
// follow as above. Names equal ignoring case share every key byte, so only the comparison of whole
// names ever meets two of them; it marks them as twins, and no other pair is looked at again.
class RunSorter {
 public:
  // Sorts items of `base` on, whose names lie in `bytes`, marking `twins` by the items' places.
  RunSorter(std::string_view bytes, const Item* base, std::vector<bool>& twins)
      : bytes_(bytes), base_(base), twins_(twins) {}

  void Sort(Item* first, Item* last, std::size_t depth) const {
    if (last - first <= kSmallRun) {
      SortFrom(first, last, depth);
      return;
    }
    // The key bytes that every name of the run shares, found in the same pass, cost no pass of
    // their own.
    const std::string_view first_name = NameOf(*first);
    const std::uint64_t high = WordAt(first_name, depth);
    const std::uint64_t low = WordAt(first_name, depth + 8);
    std::uint64_t high_differs = 0;
    std::uint64_t low_differs = 0;
    for (Item* item = first; item != last; ++item) {
      const std::string_view name = NameOf(*item);
      item->high = WordAt(name, depth);
      item->low = WordAt(name, depth + 8);
      high_differs |= item->high ^ high;
      low_differs |= item->low ^ low;
    }
    if (high_differs == 0 && low_differs == 0) {
      // Names that end within equal keys are equal ignoring case, or hold a NUL.
      if (first->NamesEnd()) {
        SortFrom(first, last, depth);
      } else {
        Sort(first, last, depth + 16);
      }
      return;
    }
    const int shared = high_differs != 0 ? std::countl_zero(high_differs) / 8
                                         : 8 + std::countl_zero(low_differs) / 8;  // [0, 15]
    SortByKey(first, last, depth, shared);
  }

 private:
  // Below this many names a comparison sort is quicker than another pass.
  static constexpr std::ptrdiff_t kSmallRun = 32;

  std::string_view NameOf(const Item& item) const noexcept {
    return bytes_.substr(item.begin, item.end - item.begin);
  }

  // Sorts a run whose keys agree on their bytes before `position`.
  void SortByKey(Item* first, Item* last, std::size_t depth, int position) const {
    for (; position < 16; ++position) {
      if (last - first <= kSmallRun) {
        SortSmallRun(first, last, depth);
        return;
      }
      std::array<std::uint32_t, 256> counts{};
      for (const Item* item = first; item != last; ++item) ++counts[item->KeyByte(position)];
      const unsigned shared = first->KeyByte(position);
      if (counts[shared] == static_cast<std::size_t>(last - first)) {
        if (shared != 0) continue;
        SortFrom(first, last, depth + static_cast<std::size_t>(position));
        return;
      }
      SplitByKeyByte(first, counts, position);
      Item* bucket = first;
      for (unsigned value = 0; value < 256; ++value) {
        Item* const end = bucket + counts[value];
        if (end - bucket > 1) {
          if (value == 0) {
            // Names equal ignoring case so far and ended, or holding a NUL.
            SortFrom(bucket, end, depth + static_cast<std::size_t>(position));
          } else if (position == 15) {
            Sort(bucket, end, depth + 16);
          } else {
            SortByKey(bucket, end, depth, position + 1);
          }
        }
        bucket = end;
      }
      return;
    }
    Sort(first, last, depth + 16);
  }

  // Moves the items, counted by their key byte at `position` in `counts`, into one bucket per
  // value, in place, by following each misplaced item to its bucket.
  static void SplitByKeyByte(Item* first, const std::array<std::uint32_t, 256>& counts,
                             int position) noexcept {
    std::array<Item*, 256> next;
    std::array<Item*, 256> ends;
    Item* bucket = first;
    for (unsigned value = 0; value < 256; ++value) {
      next[value] = bucket;
      bucket += counts[value];
      ends[value] = bucket;
    }
    for (unsigned value = 0; value < 256; ++value) {
      while (next[value] != ends[value]) {
        Item item = *next[value];
        for (unsigned home = item.KeyByte(position); home != value; home = item.KeyByte(position)) {
          std::swap(item, *next[home]++);
        }
        *next[value]++ = item;
      }
    }
  }

  // A run whose keys are loaded, sorted by comparing them.
  void SortSmallRun(Item* first, Item* last, std::size_t depth) const {
    std::sort(first, last, [](const Item& a, const Item& b) { return a.KeyLess(b); });
    for (Item* run = first; run != last;) {
      Item* end = run + 1;
      while (end != last && end->KeyEquals(*run)) ++end;
      if (end - run > 1) {
        // Names that end within equal keys are equal ignoring case, or hold a NUL.
        if (run->NamesEnd()) {
          SortFrom(run, end, depth);
        } else {
          Sort(run, end, depth + 16);
        }
      }
      run = end;
    }
  }

  // A run that the keys cannot split, sorted by comparing the names; where twins lie side by side.
  void SortFrom(Item* first, Item* last, std::size_t depth) const {
    std::sort(first, last, [this, depth](const Item& a, const Item& b) {
      return CaseInsensitiveLessFrom(NameOf(a), NameOf(b), depth);
    });
    for (const Item* item = first; last - item > 1; ++item) {
      if (EqualsIgnoringCase(NameOf(item[0]), NameOf(item[1]))) {
        const auto place = static_cast<std::size_t>(item - base_);
        twins_[place] = twins_[place + 1] = true;
      }
    }
  }

  std::string_view bytes_;
  const Item* base_;
  std::vector<bool>& twins_;
};

}  // namespace

void NameList::Add(std::string_view name) {
  if (name.size() > std::numeric_limits<std::uint32_t>::max() - bytes_.size()) {
    throw std::length_error("NameList holds at most 4 GiB of names");
  }
  const auto begin = static_cast<std::uint32_t>(bytes_.size());
  bytes_.append(name);
  spans_.push_back({begin, static_cast<std::uint32_t>(bytes_.size())});
}

std::vector<bool> NameList::Sort() {
  std::vector<bool> twins(size(), false);
  if (size() < 2) return twins;
  std::vector<Item> items(size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    items[i].begin = spans_[i].begin;
    items[i].end = spans_[i].end;
  }
  RunSorter(bytes_, items.data(), twins).Sort(items.data(), items.data() + items.size(), 0);
  for (std::size_t i = 0; i < items.size(); ++i) spans_[i] = {items[i].begin, items[i].end};
  return twins;
}

}  // namespace kalendo
