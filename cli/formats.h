// SPDX-License-Identifier: GPL-3.0-or-later
// The regional settings that kalendo-cli writes and reads its texts by.
//
// The user's locale gives them, as it gives the window's; but a text that the command line
// prints must read back, in scripts that run with no locale at all (cron, containers, env -i) as
// everywhere else. So where the locale names no short date (the C and POSIX locales, no locale,
// a locale whose date has no numeric form) the short date is m/d/yyyy: the window's default
// order with the four-digit year that every other locale's settings already get. The window
// keeps its own defaults.

#ifndef KALENDO_CLI_FORMATS_H_
#define KALENDO_CLI_FORMATS_H_

#include "core/time/datetext.h"

namespace kalendo::cli {

// The settings of the `intl` section `intl` (the user's, from SystemIntlSection) for texts of
// the command line.
//   CommandLineFormats({}).ShortDatePattern  // "m/d/yyyy"
RegionalFormats CommandLineFormats(IntlSection intl);

}  // namespace kalendo::cli

#endif  // KALENDO_CLI_FORMATS_H_
