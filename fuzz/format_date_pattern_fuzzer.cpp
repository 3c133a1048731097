// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a value by a pattern under settings taken from the input. The input's lines are the
// pattern, the value (a decimal number, any double), then the values of sDate, sShortDate,
// sLongDate, sTime, s1159, s2359, iTLZero and iTime; a missing line or a line "~" leaves its key
// out. Aborts when writing raises anything, when a text has more than 255 code points, or when it
// is not valid UTF-8 although the pattern and the settings are.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/time/datetext.h"
#include "fuzz/fuzz_input.h"

namespace {

using kalendo::DateTimeToText;
using kalendo::FormatDatePattern;
using kalendo::IntlSection;
using kalendo::LoadRegionalFormats;
using kalendo::RegionalFormats;
using kalendo::TDateTime;
using kalendo::fuzz::Check;
using kalendo::fuzz::CodePointCount;
using kalendo::fuzz::IsWellFormed;
using kalendo::fuzz::TakeLine;
using kalendo::fuzz::TakeSection;

bool IsValid(const RegionalFormats& f) {
  for (const std::string* text :
       {&f.DateDelimiter, &f.ShortDatePattern, &f.LongDatePattern, &f.TimeDelimiter, &f.AmText,
        &f.PmText, &f.ShortTimePattern, &f.LongTimePattern}) {
    if (!IsWellFormed(*text)) return false;
  }
  return true;
}

void CheckText(const std::string& text, bool inputs_valid) {
  if (CodePointCount(text) > 255) std::abort();
  if (inputs_valid && !IsWellFormed(text)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string_view pattern = TakeLine(input);
  const std::string value_text(TakeLine(input));
  const TDateTime t = std::strtod(value_text.c_str(), nullptr);
  const RegionalFormats formats = LoadRegionalFormats(TakeSection(input));
  const bool settings_valid = IsValid(formats);
  try {
    CheckText(FormatDatePattern(pattern, t, formats), settings_valid && IsWellFormed(pattern));
    CheckText(DateTimeToText(t, formats), settings_valid);
  } catch (...) {
    std::abort();
  }
  return 0;
}
