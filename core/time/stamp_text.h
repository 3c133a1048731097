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
// A text without a zone names wall-clock fields, packed as they are, through 31 December 2107;
// one with Z or an offset, and @SECONDS, names an instant, whose fields depend on the clock that
// reads it. Fractions and odd seconds go down to the two-second grid of every stamp.

#ifndef KALENDO_CORE_TIME_STAMP_TEXT_H_
#define KALENDO_CORE_TIME_STAMP_TEXT_H_

#include <time.h>

#include <string_view>
#include <variant>

#include "core/time/datetext.h"
#include "core/time/datetime.h"

namespace kalendo {

// The fields of a stamp (valid, years 1980 to 2107, an odd second already gone down), or an
// instant (seconds since the epoch, even).
using NamedTime = std::variant<DosFields, time_t>;

// What `text` names under `formats`. Raises EConvertError "'%s' is not a valid date and time"
// with the whole text, with ": write the year with four digits" added for a year of one or two
// digits, and "'%s' lies outside the years 1980 to 2107" for fields of another year.
//   ReadStampText("3/5/1996 2:03:04 pm", {})     // DosFields{1996, 3, 5, 14, 3, 4}
//   ReadStampText("2107-12-31T23:59:59", {})     // DosFields{2107, 12, 31, 23, 59, 58}
//   ReadStampText("1996-03-05 14:03:04Z", {})    // time_t 826034584
//   ReadStampText("@826034585.9", {})            // time_t 826034584
NamedTime ReadStampText(std::string_view text, const RegionalFormats& formats);

}  // namespace kalendo

#endif  // KALENDO_CORE_TIME_STAMP_TEXT_H_
