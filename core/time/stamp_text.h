// SPDX-License-Identifier: GPL-3.0-or-later
// The strict reading of a date-and-time text that names a stamp, as a command line takes it.
//
// The window's reader is lenient by its own rules (a two-digit year is one of the 1900s, what
// follows a complete time is not looked at); a command line that sets files must not guess. Here
// the whole text is read, blanks around it aside, and it is one of:
// - a regional text: the date's three groups in the order in which the short date pattern writes
//   them, joined by the date delimiter, the year with four digits; then, optionally, hours and
//   minutes and optionally seconds joined by the time delimiter (hours 0 to 23 in any locale),
//   and optionally the locale's own morning or afternoon marker, whole, in any case of a to z,
//   with or without a blank before it (hours 1 to 12 then);
// - ISO 8601: YYYY-MM-DD, optionally followed by T or a blank and hh:mm[:ss[.fraction]], and
//   optionally Z or an offset +hh:mm / -hh:mm;
// - @SECONDS: seconds since 1970-01-01 00:00:00 UTC, optionally with a fraction.
// A regional text names a stamp's fields, as the window does, through 31 December 2107, the
// seconds going down to even, so that a text printed from a stamp reads back as that stamp; a
// text that is both (where a locale writes YYYY-MM-DD) is regional within those years. Another
// ISO 8601 text without a zone names a wall time of years 1 to 9999 to the nanosecond; one with Z
// or an offset, and @SECONDS, names an instant to the nanosecond (digits past it cut off towards
// the past), whose fields depend on the clock that reads it.
// The exact text (exact_text.h) is the form that names any instant to the nanosecond and reads
// back as it.

#ifndef KALENDO_CORE_TIME_STAMP_TEXT_H_
#define KALENDO_CORE_TIME_STAMP_TEXT_H_

#include <time.h>

#include <string_view>
#include <variant>

#include "core/time/datetext.h"
#include "core/time/datetime.h"
#include "core/time/wall_time.h"

namespace kalendo {

// The fields of a stamp (valid, years 1980 to 2107, an odd second already gone down), a wall
// time (valid), or an instant.
using NamedTime = std::variant<DosFields, WallTime, timespec>;

// What `text` names under `formats`. Raises EConvertError "'%s' is not a valid date and time"
// with the whole text, with ": write the year with four digits" added for a year of one or two
// digits, and "'%s' has no DOSTIME: it lies outside the years 1980 to 2107" for a regional text of
// another year.
//   ReadStampText("3/5/1996 2:03:05 pm", {})     // DosFields{1996, 3, 5, 14, 3, 4}
//   ReadStampText("2150-12-31T23:59:59.5", {})   // WallTime 2150-12-31 23:59:59.500000000
//   ReadStampText("1996-03-05 14:03:04Z", {})    // timespec{826034584, 0}
//   ReadStampText("@-1.25", {})                  // timespec{-2, 750000000}
NamedTime ReadStampText(std::string_view text, const RegionalFormats& formats);

}  // namespace kalendo

#endif  // KALENDO_CORE_TIME_STAMP_TEXT_H_
