// SPDX-License-Identifier: GPL-3.0-or-later
// The folders where a user's own files of a program go, as the XDG base directories name them:
// the journal's state, the menus' data and configuration.

#ifndef KALENDO_CORE_FILES_USER_FOLDERS_H_
#define KALENDO_CORE_FILES_USER_FOLDERS_H_

#include <optional>
#include <string>
#include <string_view>

namespace kalendo {

// The folder that the environment variable `variable` names where it is absolute, as XDG asks,
// else `below_home` in the home folder (HOME where it is absolute, else the user database's);
// nothing where there is no home folder either.
//   XdgBaseFolder("XDG_STATE_HOME", ".local/state")  // "/home/ann/.local/state"
std::optional<std::string> XdgBaseFolder(const char* variable, std::string_view below_home);

}  // namespace kalendo

#endif  // KALENDO_CORE_FILES_USER_FOLDERS_H_
