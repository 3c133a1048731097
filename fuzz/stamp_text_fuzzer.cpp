// Reads a stamp text strictly under settings taken from the input. The input's lines are the
// text, then the values of sDate, sShortDate, sLongDate, sTime, s1159, s2359, iTLZero and iTime;
// a missing line or a line "~" leaves its key out. Aborts when anything but EConvertError
// escapes, when the error text does not begin with the whole quoted input, when fields read are
// not a valid stamp of 1980 to 2107, when an instant is odd, or when the text that the settings
// write for the fields read does not read back as the same fields.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "core/time/datetext.h"
#include "core/time/datetime.h"
#include "core/time/exceptions.h"
#include "core/time/stamp_text.h"
#include "core/time/utf8.h"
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
    if (const auto* instant = std::get_if<time_t>(&time)) {
      Check(*instant % 2 == 0);
      return 0;
    }
    const DosFields fields = std::get<DosFields>(time);
    Check(fields.IsValid() && fields.second % 2 == 0 && fields.year >= kalendo::kFirstDosYear &&
          fields.year <= kalendo::kLastDosYear);
    Check(DosFields::Unpack(fields.Pack()) == fields);
    // ISO 8601 reads back under any settings.
    char iso[32];
    std::snprintf(iso, sizeof iso, "%04u-%02u-%02uT%02u:%02u:%02u", fields.year, fields.month,
                  fields.day, fields.hour, fields.minute, fields.second);
    Check(std::get<DosFields>(ReadStampText(iso, formats)) == fields);
  } catch (const EConvertError& error) {
    const std::string quoted = "'" + std::string(text) + "'";
    Check(error.Message().starts_with(Utf8Prefix(quoted, Exception::kMaxMessageLength)));
  } catch (...) {
    std::abort();
  }
  return 0;
}
