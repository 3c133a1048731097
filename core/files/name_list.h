// SPDX-License-Identifier: GPL-3.0-or-later
// A list of names held in one block of bytes, as the browsing lists keep a directory's entries: a
// name costs its bytes and eight more, not a std::string of its own, so a directory of a million
// files fits in a few tens of megabytes.
//
// Names are byte strings, never decoded. `Sort` puts them in the lists' order, CaseInsensitiveLess,
// at a cost that does not grow with the bytes the names share at their start (a camera's folder of
// IMG_20240101_... names sorts as fast as one of short names); it reorders where the list finds
// each name and leaves the bytes where they were added, and tells which names have a case twin
// in the list, which it finds as it splits them. The list holds at most 4 GiB of name bytes; it
// does not hold a name's position in the directory, nor anything but its bytes.

#ifndef KALENDO_CORE_FILES_NAME_LIST_H_
#define KALENDO_CORE_FILES_NAME_LIST_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kalendo {

class NameList {
 public:
  NameList() = default;

  // Appends `name`; raises std::length_error when the list would pass 4 GiB of name bytes.
  void Add(std::string_view name);

  std::size_t size() const noexcept { return spans_.size(); }
  bool empty() const noexcept { return spans_.empty(); }
  // The name at `index` (below size()), valid until the list next changes.
  std::string_view operator[](std::size_t index) const noexcept {
    const Span span = spans_[index];
    return std::string_view(bytes_).substr(span.begin, span.end - span.begin);
  }

  // Orders the names by CaseInsensitiveLess, and gives for each name in its new place whether
  // another of the list equals it ignoring case (EqualsIgnoringCase): found as the sort goes, so
  // that no name it has told apart from its neighbours by their first bytes is read again for it.
  //   {"b", "A", "_", "a"}  ->  {"_", "A", "a", "b"}, twins {false, true, true, false}
  std::vector<bool> Sort();

 private:
  // Where a name lies in bytes_.
  struct Span {
    std::uint32_t begin;
    std::uint32_t end;
  };

  std::string bytes_;        // the names one after another, in the order they were added
  std::vector<Span> spans_;  // where each name lies, in the list's order
};

}  // namespace kalendo

#endif  // KALENDO_CORE_FILES_NAME_LIST_H_
