// SPDX-License-Identifier: GPL-3.0-or-later
// Reads a stamp text strictly under settings taken from the input. The input's lines are the
// text, then the values of sDate, sShortDate, sLongDate, sTime, s1159, s2359, iTLZero and iTime;
// a missing line or a line "~" leaves its key out. Aborts when anything but EConvertError
// escapes, when the error text does not begin with the whole quoted input, when fields read are
// not a valid stamp of 1980 to 2107, when a wall time is not valid or an instant's nanoseconds lie
// outside a second, or when what is read does not read back as itself from its ISO 8601 text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "core/time/datetext.h"
#include "core/time/datetime.h"
#include "core/time/exact_text.h"
#include "core/time/exceptions.h"
#include "core/time/stamp_text.h"
#include "core/time/utf8.h"
#include "core/time/wall_time.h"
#include "fuzz/fuzz_input.h"

namespace {

using kalendo::DosFields;
using kalendo::EConvertError;
using kalendo::Exception;
using kalendo::LoadRegionalFormats;
using kalendo::NamedTime;
using kalendo::ReadStampText;
using kalendo::RegionalFormats;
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
    const NamedTime time = ReadStampText(text, formats);
    if (const auto* instant = std::get_if<timespec>(&time)) {
      Check(instant->tv_nsec >= 0 && instant->tv_nsec < 1'000'000'000);
      // The exact text reads back under any settings.
      const NamedTime again =
          ReadStampText(kalendo::ExactText(*instant, kalendo::FractionDigits::kNine), formats);
      Check(std::holds_alternative<timespec>(again) &&
            std::get<timespec>(again).tv_sec == instant->tv_sec &&
            std::get<timespec>(again).tv_nsec == instant->tv_nsec);
      return 0;
    }
    if (const auto* wall = std::get_if<kalendo::WallTime>(&time)) {
      Check(wall->IsValid());
      const NamedTime again =
          ReadStampText(kalendo::WallTimeText(*wall, 'T', kalendo::FractionDigits::kNine), formats);
      Check(std::get<kalendo::WallTime>(again) == *wall);
      return 0;
    }
    const DosFields fields = std::get<DosFields>(time);
    Check(fields.IsValid() && fields.second % 2 == 0 && fields.year >= kalendo::kFirstDosYear &&
          fields.year <= kalendo::kLastDosYear);
    Check(DosFields::Unpack(fields.Pack()) == fields);
  } catch (const EConvertError& error) {
    const std::string quoted = "'" + std::string(text) + "'";
    Check(error.Message().starts_with(Utf8Prefix(quoted, Exception::kMaxMessageLength)));
  } catch (...) {
    std::abort();
  }
  return 0;
}
