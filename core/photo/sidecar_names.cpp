// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/photo/sidecar_names.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "core/time/ascii.h"
#include "core/time/utf8.h"

namespace kalendo {
namespace {

// The exporter's one limit: the part of a JSON's name before ".json", in UTF-16 units.
constexpr std::size_t kNameUnits = 46;

constexpr std::string_view kJson = ".json";
constexpr std::array<std::string_view, 2> kKinds = {"", ".supplemental-metadata"};
// The suffix of an edited copy, in the languages the export writes it in.
constexpr std::array<std::string_view, 5> kEdited = {"-edited", "-bearbeitet", "-modifi\u00e9",
                                                     "-editado", "-modificato"};
// The stills whose JSON a live photo's video shares, in the letter case cameras write.
constexpr std::array<std::string_view, 6> kStills = {".HEIC", ".JPG", ".JPEG",
                                                     ".heic", ".jpg", ".jpeg"};
constexpr std::array<std::string_view, 2> kVideos = {".mp4", ".mov"};

// `text` cut to at most `units` UTF-16 units, never inside a character.
std::string_view CutToUnits(std::string_view text, std::size_t units) {
  std::size_t used = 0;  // [0, units]
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t length = Utf8SequenceLength(text, end);
    // A code point beyond U+FFFF takes a surrogate pair; a stray byte stands for one character.
    const std::size_t width = length == 4 ? 2 : 1;
    if (used + width > units) break;
    used += width;
    end += length;
  }
  return text.substr(0, end);
}

// Where a name's extension starts (its last dot, not a leading one); the size where it has none.
std::size_t ExtensionAt(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? name.size() : dot;
}

// Where the counter "(N)" at the end of `stem` starts; the size where it has none.
std::size_t CounterAt(std::string_view stem) {
  if (stem.size() < 3 || stem.back() != ')') return stem.size();
  std::size_t open = stem.size() - 1;
  while (open > 0 && IsAsciiDigit(stem[open - 1])) --open;
  if (open == stem.size() - 1 || open < 2 || stem[open - 1] != '(') return stem.size();
  return open - 1;
}

bool EndsWithIgnoringCase(std::string_view text, std::string_view end) noexcept {
  return text.size() >= end.size() &&
         EqualsIgnoringCase(text.substr(text.size() - end.size()), end);
}

// The items whose JSON the file may share: itself, the original of an edited copy, the stills of
// a live photo's video.
std::vector<std::string> ItemsOf(std::string_view file_name) {
  std::vector<std::string> items = {std::string(file_name)};
  const std::size_t extension = ExtensionAt(file_name);
  const std::string_view stem = file_name.substr(0, extension);
  for (const std::string_view edited : kEdited) {
    if (stem.size() > edited.size() && stem.ends_with(edited)) {
      items.push_back(std::string(stem.substr(0, stem.size() - edited.size())) +
                      std::string(file_name.substr(extension)));
    }
  }
  const std::string_view own_extension = file_name.substr(extension);
  if (std::any_of(kVideos.begin(), kVideos.end(), [&](std::string_view video) {
        return EqualsIgnoringCase(own_extension, video);
      })) {
    for (const std::string_view still : kStills) {
      items.push_back(std::string(stem) + std::string(still));
    }
  }
  return items;
}

}  // namespace

std::vector<SidecarName> SidecarNamesOf(std::string_view file_name) {
  std::vector<SidecarName> names;
  const auto add = [&](std::string_view before_cut, std::string_view counter,
                       const std::string& original) {
    const std::string_view kept = CutToUnits(before_cut, kNameUnits);
    SidecarName name{std::string(kept) + std::string(counter) + std::string(kJson), original,
                     kept.size() != before_cut.size()};
    if (std::find_if(names.begin(), names.end(), [&](const SidecarName& other) {
          return other.json == name.json;
        }) == names.end()) {
      names.push_back(std::move(name));
    }
  };
  for (const std::string& item : ItemsOf(file_name)) {
    const std::size_t extension = ExtensionAt(item);
    const std::size_t counter = CounterAt(std::string_view(item).substr(0, extension));
    const std::string uncounted = item.substr(0, counter) + item.substr(extension);
    for (const std::string_view kind : kKinds) {
      add(item + std::string(kind), "", item);
      if (counter != extension) {
        add(uncounted + std::string(kind),
            std::string_view(item).substr(counter, extension - counter), uncounted);
      }
    }
  }
  return names;
}

bool TitleNamesFile(std::string_view title, std::string_view file_name, const SidecarName& name) {
  if (title == name.original || title == file_name) return true;
  const std::size_t extension = ExtensionAt(file_name);
  const std::size_t title_extension = ExtensionAt(title);
  return extension > 0 && title.substr(title_extension) == file_name.substr(extension) &&
         title.substr(0, title_extension).starts_with(file_name.substr(0, extension));
}

bool IsJsonName(std::string_view name) noexcept {
  return name.size() > kJson.size() && EndsWithIgnoringCase(name, kJson);
}

}  // namespace kalendo
