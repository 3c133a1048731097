// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/formats.h"
#include "cli/output.h"
#include "core/time/environment.h"
#include "core/time/intl_locale.h"

namespace {

// The run of the command line `args`, as its exit code.
int Run(const std::vector<std::string>& args) {
  const kalendo::cli::Arguments arguments = kalendo::cli::ParseArguments(args);
  if (!arguments.error.empty()) {
    std::fprintf(stderr, "kalendo-cli: %s\nTry 'kalendo-cli --help' for more information.\n",
                 kalendo::EscapedName(arguments.error).c_str());
    return kalendo::cli::kUsageError;
  }
  kalendo::TakeLocaleFromEnvironment("kalendo-cli");
  const kalendo::RegionalFormats formats =
      kalendo::cli::CommandLineFormats(kalendo::SystemIntlSection());
  return kalendo::cli::RunCommand(arguments, formats);
}

}  // namespace

int main(int argc, char** argv) {
  return kalendo::cli::EndOutput(
      kalendo::cli::Guarded([&] { return Run(std::vector<std::string>(argv + 1, argv + argc)); }));
}
