// SPDX-License-Identifier: GPL-3.0-or-later
// Loads the settings of an `intl` section taken from the input, then writes and reads stamps
// under them. The input's lines are the values of sDate, sShortDate, sLongDate, sTime, s1159,
// s2359, iTLZero and iTime; a missing line or a line "~" leaves its key out. Aborts when a field
// is not its key's value cut to its length (or the default), when a time pattern is not one of
// the four built forms, when a written text has more than 255 code points or is not valid UTF-8
// although the settings are, when reading it back raises anything but EConvertError, or when a
// value read does not split into a valid date and time.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/time/datetext.h"
#include "core/time/datetime.h"
#include "core/time/exceptions.h"
#include "core/time/utf8.h"
#include "fuzz/fuzz_input.h"

namespace {

using kalendo::DateParts;
using kalendo::DateTimeToText;
using kalendo::EConvertError;
using kalendo::IntlSection;
using kalendo::LoadRegionalFormats;
using kalendo::RegionalFormats;
using kalendo::SplitDate;
using kalendo::SplitTime;
using kalendo::TDateTime;
using kalendo::TextToDateTime;
using kalendo::TimeParts;
using kalendo::TryMakeDate;
using kalendo::TryMakeTime;
using kalendo::Utf8Prefix;
using kalendo::fuzz::Check;
using kalendo::fuzz::CodePointCount;
using kalendo::fuzz::IsWellFormed;
using kalendo::fuzz::TakeSection;

// `field` is the value of `key` cut to `limit` code points, or `fallback` when the key is left
// out (or, for a one-character field, empty).
void CheckField(const IntlSection& intl, const char* key, const std::string& field,
                std::size_t limit, std::string_view fallback) {
  const auto found = intl.find(key);
  const bool given = found != intl.end() && (limit > 1 || !found->second.empty());
  Check(field == (given ? Utf8Prefix(found->second, limit) : fallback));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const IntlSection intl = TakeSection(input);
  bool input_valid = true;
  for (const auto& [key, value] : intl) input_valid = input_valid && IsWellFormed(value);
  try {
    const RegionalFormats formats = LoadRegionalFormats(intl);
    CheckField(intl, "sDate", formats.DateDelimiter, 1, "/");
    CheckField(intl, "sShortDate", formats.ShortDatePattern, 15, "m/d/yy");
    CheckField(intl, "sLongDate", formats.LongDatePattern, 31, "mmmm d, yyyy");
    CheckField(intl, "sTime", formats.TimeDelimiter, 1, ":");
    CheckField(intl, "s1159", formats.AmText, 7, "am");
    CheckField(intl, "s2359", formats.PmText, 7, "pm");
    const std::string_view hour = formats.ShortTimePattern.starts_with("hh") ? "hh" : "h";
    const std::string_view marker = formats.ShortTimePattern.ends_with(" AMPM") ? " AMPM" : "";
    Check(formats.ShortTimePattern == std::string(hour) + ":mm" + std::string(marker));
    Check(formats.LongTimePattern == std::string(hour) + ":mm:ss" + std::string(marker));

    for (const TDateTime t : {722815.0, 728451.0 + 47108.0 / 86400, 766644.0 + 86398.0 / 86400,
                              3652059.0 + 43200.0 / 86400}) {
      const std::string text = DateTimeToText(t, formats);
      Check(CodePointCount(text) <= 255);
      Check(!input_valid || IsWellFormed(text));
      try {
        const TDateTime value = TextToDateTime(text, formats);
        const DateParts date = SplitDate(value);
        const TimeParts time = SplitTime(value);
        Check(TryMakeDate(date.year, date.month, date.day).has_value());
        Check(TryMakeTime(time.hour, time.minute, time.second, 0).has_value());
        Check(time.millisecond == 0);
      } catch (const EConvertError&) {
      }
    }
  } catch (...) {
    std::abort();
  }
  return 0;
}
