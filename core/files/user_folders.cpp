// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/user_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace kalendo {
namespace {

bool Absolute(const char* path) noexcept { return path != nullptr && path[0] == '/'; }

// The home folder: HOME where it is absolute, else the user database's; "" for none.
std::string HomeFolder() {
  if (const char* variable = std::getenv("HOME"); Absolute(variable)) return variable;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      Absolute(found->pw_dir)) {
    return found->pw_dir;
  }
  return "";
}

}  // namespace

std::optional<std::string> XdgBaseFolder(const char* variable, std::string_view below_home) {
  if (const char* value = std::getenv(variable); Absolute(value)) return value;
  const std::string home = HomeFolder();
  if (home.empty()) return std::nullopt;
  return home + '/' + std::string(below_home);
}

}  // namespace kalendo
