// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/path.h"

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

}  // namespace kalendo
