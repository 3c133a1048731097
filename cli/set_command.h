// SPDX-License-Identifier: GPL-3.0-or-later
// The set command: the time each file of a run gets (the one time of the command line, or a time
// of each file's own), and the report of what the run did to each.

#ifndef KALENDO_CLI_SET_COMMAND_H_
#define KALENDO_CLI_SET_COMMAND_H_

#include "cli/arguments.h"
#include "core/time/datetext.h"

namespace kalendo::cli {

// Runs `set` as `arguments` ask, its texts read and written under `formats`; the exit status.
int Set(const Arguments& arguments, const RegionalFormats& formats);

}  // namespace kalendo::cli

#endif  // KALENDO_CLI_SET_COMMAND_H_
