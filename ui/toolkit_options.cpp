// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/toolkit_options.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace kalendo {

namespace {

constexpr std::array<std::string_view, 13> kWithValue = {
    "platform",    "platformpluginpath", "platformtheme", "plugin",  "qwindowgeometry",
    "qwindowicon", "qwindowtitle",       "session",       "display", "geometry",
    "style",       "stylesheet",         "qmljsdebugger"};
constexpr std::array<std::string_view, 5> kWithoutValue = {"reverse", "widgetcount", "nograb",
                                                           "dograb", "sync"};

bool Contains(const auto& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

ProgramArguments WithoutToolkitOptions(int argc, char** argv) {
  ProgramArguments arguments;
  if (argc > 0) arguments.argv.push_back(argv[0]);
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--") options = false;
    std::string_view name = argument;
    if (!options || !name.starts_with('-')) {
      arguments.argv.push_back(argv[i]);
      continue;
    }
    name.remove_prefix(name.starts_with("--") ? 2 : 1);
    const std::size_t equals = name.find('=');
    if (Contains(kWithValue, name.substr(0, equals))) {
      if (equals != std::string_view::npos) continue;
      if (i + 1 == argc) {
        arguments.option_without_value = argument;
        break;
      }
      ++i;
    } else if (!Contains(kWithoutValue, name)) {
      arguments.argv.push_back(argv[i]);
    }
  }
  arguments.argv.push_back(nullptr);
  return arguments;
}

}  // namespace kalendo
