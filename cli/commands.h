// SPDX-License-Identifier: GPL-3.0-or-later
// The commands of kalendo-cli: get, set, convert and undo, over the core's stamp functions.
//
// Each command takes a command line that reads (see arguments.h) and gives the exit code: 0 when
// everything went, 1 when a file failed or a value did not convert (each named on standard error
// as "kalendo-cli: <what>: <reason>", the reason the core's own message).

#ifndef KALENDO_CLI_COMMANDS_H_
#define KALENDO_CLI_COMMANDS_H_

#include <string_view>

#include "cli/arguments.h"
#include "core/time/datetext.h"

namespace kalendo::cli {

inline constexpr int kSuccess = 0;
inline constexpr int kFailure = 1;
inline constexpr int kUsageError = 2;

// The text of --help.
extern const std::string_view kHelpText;

// Runs `arguments` under the regional settings `formats` and gives the exit code.
int RunCommand(const Arguments& arguments, const RegionalFormats& formats);

}  // namespace kalendo::cli

#endif  // KALENDO_CLI_COMMANDS_H_
