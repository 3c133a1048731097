#include "core/name_list.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "core/ascii.h"

namespace kalendo {
namespace {

// A name being sorted: which it is, and eight of its bytes lowered, from the depth its run of
// names is sorted at.
struct Item {
  std::uint64_t key;
  std::uint32_t index;
};

// The bytes of `name` from `depth` on, at most eight, lowered, as a big-endian number, so that
// comparing two numbers compares those bytes as CaseInsensitiveLess does; bytes beyond the name are
// zero. A smaller number means the smaller name; equal numbers leave the order to the bytes that
// follow, or, when the numbers end in a zero byte (the names end within them), to the whole names.
std::uint64_t KeyAt(std::string_view name, std::size_t depth) noexcept {
  std::uint64_t key = 0;
  const std::size_t end = std::min(name.size(), depth + 8);
  for (std::size_t i = depth; i < end; ++i) {
    const auto byte = static_cast<unsigned char>(LowerAscii(name[i]));
    key |= static_cast<std::uint64_t>(byte) << (56 - 8 * (i - depth));  // shift [0, 56]
  }
  return key;
}

// An MSD sort on eight bytes at a time: each run of names that agree, ignoring case, on the bytes
// before `depth` is sorted by its next eight lowered bytes, held beside the index so that the
// comparisons touch no name. Bytes that all names share cost one linear pass per eight, not a
// comparison each.
class RunSorter {
 public:
  explicit RunSorter(const NameList& names) : names_(names) {}

  void Sort(Item* first, Item* last, std::size_t depth) const {
    // Below this many names a comparison sort over whole names is quicker than another pass.
    constexpr std::ptrdiff_t kSmallRun = 16;
    if (last - first <= kSmallRun) {
      SortWhole(first, last);
      return;
    }
    bool all_equal = true;
    for (Item* item = first; item != last; ++item) {
      item->key = KeyAt(names_[item->index], depth);
      all_equal = all_equal && item->key == first->key;
    }
    if (!all_equal) {
      std::sort(first, last, [](const Item& a, const Item& b) { return a.key < b.key; });
    }
    for (Item* run = first; run != last;) {
      Item* end = run + 1;
      while (end != last && end->key == run->key) ++end;
      if (end - run > 1) {
        if ((run->key & 0xFF) == 0) {
          SortWhole(run, end);  // the names end here: equal ignoring case, or holding a NUL
        } else {
          Sort(run, end, depth + 8);
        }
      }
      run = end;
    }
  }

 private:
  void SortWhole(Item* first, Item* last) const {
    std::sort(first, last, [this](const Item& a, const Item& b) {
      return CaseInsensitiveLess(names_[a.index], names_[b.index]);
    });
  }

  const NameList& names_;
};

}  // namespace

void NameList::Add(std::string_view name) {
  if (name.size() > std::numeric_limits<std::uint32_t>::max() - bytes_.size()) {
    throw std::length_error("NameList holds at most 4 GiB of names");
  }
  bytes_.append(name);
  ends_.push_back(static_cast<std::uint32_t>(bytes_.size()));
}

void NameList::Sort() {
  if (size() < 2) return;
  std::vector<std::uint32_t> order;
  {
    std::vector<Item> items(size());
    for (std::size_t i = 0; i < items.size(); ++i) items[i].index = static_cast<std::uint32_t>(i);
    RunSorter(*this).Sort(items.data(), items.data() + items.size(), 0);
    order.reserve(items.size());
    for (const Item& item : items) order.push_back(item.index);
  }
  // Laid out anew in their order, so that the lists read neighbouring names from neighbouring
  // bytes.
  NameList sorted;
  sorted.bytes_.reserve(bytes_.size());
  sorted.ends_.reserve(ends_.size());
  for (const std::uint32_t index : order) sorted.Add((*this)[index]);
  *this = std::move(sorted);
}

std::vector<std::string> NameList::ToStrings() const {
  std::vector<std::string> strings;
  strings.reserve(size());
  for (std::size_t i = 0; i < size(); ++i) strings.emplace_back((*this)[i]);
  return strings;
}

}  // namespace kalendo
