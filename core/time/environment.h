// SPDX-License-Identifier: GPL-3.0-or-later
// The process's locale and time zone, taken from the environment as a program starts.
//
// A locale that is not installed, or a TZ that names no time zone the C library can load, is not
// fatal: the C library then uses the built-in formats or UTC, and one line on standard error says
// so, the value escaped as a name is (escaped_name.h). Both programs (the window and the command
// line) start here, so both say it alike.

#ifndef KALENDO_CORE_TIME_ENVIRONMENT_H_
#define KALENDO_CORE_TIME_ENVIRONMENT_H_

#include <string_view>

namespace kalendo {

// Takes the locale from the environment (LC_ALL, LC_TIME, LANG, ...) and checks TZ; a setting
// that cannot be used is named on standard error as "<program>: locale LANG=xx not found; ...".
void TakeLocaleFromEnvironment(std::string_view program);

}  // namespace kalendo

#endif  // KALENDO_CORE_TIME_ENVIRONMENT_H_
