// Dates, times and integers as text, under the user's regional settings.
//
// `RegionalFormats` holds the delimiters, date and time patterns and the morning and afternoon
// markers, loaded once at start-up from the `intl` keys; every operation takes the settings it
// reads as an argument, so any setting can be used side by side. Texts are UTF-8 and their limits
// count code points; case is ignored for a to z only. Month and weekday names are the fixed
// English ones, not regional.

#ifndef KALENDO_CORE_DATETEXT_H_
#define KALENDO_CORE_DATETEXT_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "core/datetime.h"

namespace kalendo {

struct RegionalFormats {
  std::string DateDelimiter = "/";
  std::string ShortDatePattern = "m/d/yy";
  std::string LongDatePattern = "mmmm d, yyyy";
  std::string TimeDelimiter = ":";
  std::string AmText = "am";
  std::string PmText = "pm";
  std::string ShortTimePattern = "h:mm AMPM";
  std::string LongTimePattern = "h:mm:ss AMPM";
};

// The keys of the `intl` section (sDate, sShortDate, ...); a missing key is absent.
using IntlSection = std::map<std::string, std::string>;

// The settings of an `intl` section, with the defaults for missing keys.
RegionalFormats LoadRegionalFormats(const IntlSection& intl);

// The user's settings, from the process's LC_TIME locale; empty for the C and POSIX locales.
IntlSection SystemIntlSection();

// The short date of `t`, then a blank and the long time unless the time is under one second.
//   DateTimeToText(MakeDate(1995, 6, 7) + MakeTime(13, 5, 8, 0), {})  // "6/7/95 1:05:08 pm"
std::string DateTimeToText(TDateTime t, const RegionalFormats& formats);

// `t` written by the date-time pattern `pattern`; at most 255 code points.
std::string FormatDatePattern(std::string_view pattern, TDateTime t,
                              const RegionalFormats& formats);

// The date and time that `text` names; raises EConvertError "'%s' is not a valid date and time".
TDateTime TextToDateTime(std::string_view text, const RegionalFormats& formats);

// `value` in decimal.
std::string IntegerToText(std::int32_t value);

// The integer that `text` names in decimal or as "$" hexadecimal; raises EConvertError
// "'%s' is not a valid integer value".
std::int32_t TextToInteger(std::string_view text);

}  // namespace kalendo

#endif  // KALENDO_CORE_DATETEXT_H_
