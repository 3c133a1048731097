#include "core/name_list.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "core/ascii.h"

namespace kalendo {
namespace {

// A name being sorted: which it is, and sixteen of its bytes lowered, from the depth its run of
// names is sorted at.
struct Item {
  std::uint64_t high;
  std::uint64_t low;
  std::uint32_t index;

  bool KeyLess(const Item& other) const noexcept {
    return high != other.high ? high < other.high : low < other.low;
  }
  bool KeyEquals(const Item& other) const noexcept {
    return high == other.high && low == other.low;
  }
  // Whether the names end within the key, which then holds all their remaining bytes.
  bool NamesEnd() const noexcept { return (low & 0xFF) == 0; }
};

// The bytes of `name` from `depth` on, at most eight, lowered, as a big-endian number, so that
// comparing two numbers compares those bytes as CaseInsensitiveLess does; bytes beyond the name are
// zero.
std::uint64_t WordAt(std::string_view name, std::size_t depth) noexcept {
  std::uint64_t word = 0;
  const std::size_t end = std::min(name.size(), depth + 8);
  for (std::size_t i = depth; i < end; ++i) {
    const auto byte = static_cast<unsigned char>(LowerAscii(name[i]));
    word |= static_cast<std::uint64_t>(byte) << (56 - 8 * (i - depth));  // shift [0, 56]
  }
  return word;
}

// CaseInsensitiveLess for names that agree, ignoring case, on their bytes before `depth`.
bool LessFrom(std::string_view a, std::string_view b, std::size_t depth) noexcept {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = depth; i < common; ++i) {
    const auto x = static_cast<unsigned char>(LowerAscii(a[i]));
    const auto y = static_cast<unsigned char>(LowerAscii(b[i]));
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

// An MSD sort on sixteen bytes at a time: each run of names that agree, ignoring case, on the
// bytes before `depth` is sorted by their next sixteen lowered bytes, held beside the index so that
// the comparisons touch no name. A smaller key means the smaller name; equal keys leave the order
// to the bytes that follow, or, when the names end within the key, to the whole names. Bytes that
// all names share cost one linear pass per sixteen, not a comparison each.
class RunSorter {
 public:
  explicit RunSorter(const NameList& names) : names_(names) {}

  void Sort(Item* first, Item* last, std::size_t depth) const {
    // Below this many names a comparison sort is quicker than another pass.
    constexpr std::ptrdiff_t kSmallRun = 16;
    if (last - first <= kSmallRun) {
      SortFrom(first, last, depth);
      return;
    }
    bool all_equal = true;
    for (Item* item = first; item != last; ++item) {
      const std::string_view name = names_[item->index];
      item->high = WordAt(name, depth);
      item->low = WordAt(name, depth + 8);
      all_equal = all_equal && item->KeyEquals(*first);
    }
    if (!all_equal) {
      std::sort(first, last, [](const Item& a, const Item& b) { return a.KeyLess(b); });
    }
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

 private:
  void SortFrom(Item* first, Item* last, std::size_t depth) const {
    std::sort(first, last, [this, depth](const Item& a, const Item& b) {
      return LessFrom(names_[a.index], names_[b.index], depth);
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
