// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/path.h"

#include <algorithm>
#include <cstring>

namespace kalendo {

std::string_view DirectoryOf(std::string_view path) noexcept {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

std::string_view BaseName(std::string_view path) noexcept {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string Join(std::string_view directory, std::string_view name) {
  std::string joined(directory);
  if (!joined.empty() && !joined.ends_with('/')) joined += '/';
  joined += name;
  return joined;
}

std::string_view WithoutTrailingSlashes(std::string_view path) noexcept {
  const std::size_t last = path.find_last_not_of('/');
  if (last == std::string_view::npos) return path.substr(0, path.empty() ? 0 : 1);
  return path.substr(0, last + 1);
}

std::size_t SharedPrefix(std::string_view a, std::string_view b) noexcept {
  const std::size_t shorter = std::min(a.size(), b.size());
  // Mostly one is all of the other: a walk goes one level down, or back up.
  if (std::memcmp(a.data(), b.data(), shorter) == 0) return shorter;
  constexpr std::size_t kBlock = 256;
  std::size_t same = 0;
  while (same + kBlock <= shorter && std::memcmp(a.data() + same, b.data() + same, kBlock) == 0) {
    same += kBlock;
  }
  while (a[same] == b[same]) ++same;  // they part before `shorter`
  return same;
}

}  // namespace kalendo
