// SPDX-License-Identifier: GPL-3.0-or-later
// Reads a date and time text under settings taken from the input. The input's lines are the text,
// then the values of sDate, sShortDate, sLongDate, sTime, s1159, s2359, iTLZero and iTime; a
// missing line or a line "~" leaves its key out. Aborts when anything but EConvertError escapes,
// when the error text is not the fixed text around the whole input, or when a value read does not
// split into a valid date and a time of whole seconds that make it up again.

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
using kalendo::EConvertError;
using kalendo::Exception;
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
using kalendo::fuzz::TakeLine;
using kalendo::fuzz::TakeSection;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string_view text = TakeLine(input);
  const RegionalFormats formats = LoadRegionalFormats(TakeSection(input));
  try {
    const TDateTime value = TextToDateTime(text, formats);
    const DateParts date = SplitDate(value);
    const TimeParts time = SplitTime(value);
    const auto day = TryMakeDate(date.year, date.month, date.day);
    const auto time_of_day = TryMakeTime(time.hour, time.minute, time.second, 0);
    Check(day && time_of_day && time.millisecond == 0);
    Check(*day + *time_of_day == value);
  } catch (const EConvertError& error) {
    const std::string expected = "'" + std::string(text) + "' is not a valid date and time";
    Check(error.Message() == Utf8Prefix(expected, Exception::kMaxMessageLength));
  } catch (...) {
    std::abort();
  }
  return 0;
}
