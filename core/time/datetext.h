// SPDX-License-Identifier: GPL-3.0-or-later
// Dates, times and integers as text, under the user's regional settings.
//
// `RegionalFormats` holds the delimiters, date and time patterns and the morning and afternoon
// markers, loaded once at start-up from the `intl` keys; every operation takes the settings it
// reads as an argument, so any setting can be used side by side. Texts are UTF-8 and their limits
// count code points; case is ignored for a to z only. Month and weekday names are the fixed
// English ones, not regional. Written texts are cut after 255 code points, never inside a UTF-8
// sequence. A pattern that names itself, directly or through another (a short date pattern
// holding c or ddddd, a long date pattern holding dddddd), writes nothing where it names a
// pattern that is already being written, so every text is finite.

#ifndef KALENDO_CORE_TIME_DATETEXT_H_
#define KALENDO_CORE_TIME_DATETEXT_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "core/time/datetime.h"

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

// The settings of an `intl` section: the defaults for missing keys, texts cut to their lengths,
// the time patterns built from iTLZero and iTime (a value without leading digits reads as 0).
RegionalFormats LoadRegionalFormats(const IntlSection& intl);

// The short date of `t`, then a blank and the long time unless the time is under one second.
//   DateTimeToText(MakeDate(1995, 6, 7) + MakeTime(13, 5, 8, 0), {})  // "6/7/95 1:05:08 pm"
std::string DateTimeToText(TDateTime t, const RegionalFormats& formats);

// `t` written by the date-time pattern `pattern`; at most 255 code points.
std::string FormatDatePattern(std::string_view pattern, TDateTime t,
                              const RegionalFormats& formats);

// The order in which a text's three date numbers are read: that of the first y, m or d of
// `short_date_pattern` in either case, quoted text included; month, day, year without one.
//   DateOrderOf("yyyy.dd.MM")  // kYearMonthDay
enum class DateOrder { kMonthDayYear, kDayMonthYear, kYearMonthDay };
DateOrder DateOrderOf(std::string_view short_date_pattern) noexcept;

// The date and time that `text` names, in the order of DateOrderOf, a date of two numbers lying in
// the current year; raises EConvertError "'%s' is not a valid date and time" with the whole text.
TDateTime TextToDateTime(std::string_view text, const RegionalFormats& formats);

// `value` in decimal.
//   IntegerToText(-2145320960)  // "-2145320960"
std::string IntegerToText(std::int32_t value);

// The integer that `text` names in decimal or as "$" hexadecimal (a 32-bit pattern, so
// "$FFFFFFFF" is -1); raises EConvertError "'%s' is not a valid integer value".
std::int32_t TextToInteger(std::string_view text);

}  // namespace kalendo

#endif  // KALENDO_CORE_TIME_DATETEXT_H_
