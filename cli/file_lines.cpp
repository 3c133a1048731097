// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/file_lines.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

#include "cli/name_list.h"
#include "cli/output.h"
#include "core/files/entry_kind.h"
#include "core/time/datetime.h"
#include "core/time/exact_text.h"
#include "core/time/wall_time.h"

namespace kalendo::cli {

std::string ReasonOf(const Exception& error, std::string_view name) {
  const auto* in_out = dynamic_cast<const EInOutError*>(&error);
  if (in_out == nullptr) return error.Message();
  if (in_out->ErrorNumber() != 0 && in_out->ErrorNumber() != ENOENT &&
      in_out->ErrorNumber() != ENOTDIR) {
    return std::strerror(in_out->ErrorNumber());
  }
  if (in_out->Code() != kFileNotFound) return error.Message();
  if (!name.empty() && LookAtPath(std::string(name).c_str())) return "Not an ordinary file";
  return std::strerror(ENOENT);
}

std::string ReasonOf(const std::exception_ptr& error, std::string_view name) {
  try {
    std::rethrow_exception(error);
  } catch (const Exception& e) {
    return ReasonOf(e, name);
  }
}

std::string TimeFields(const timespec& time, const VolumeClock& clock,
                       const RegionalFormats& formats, bool exact) {
  const DosTime stamp = clock.StampOf(time.tv_sec);
  std::string fields = stamp != 0 ? IntegerToText(stamp) : "-";
  fields += '\t';
  if (exact) return fields + ExactText(time, FractionDigits::kNine);
  if (stamp != 0) return fields + DateTimeToText(DosTimeToDateTime(stamp), formats);
  const std::optional<WallTime> wall = clock.WallTimeOf(time);
  if (!wall) return fields + ExactText(time, FractionDigits::kNeeded);
  return fields + DateTimeToText(MakeDate(wall->date.year, wall->date.month, wall->date.day) +
                                     MakeTime(static_cast<std::uint16_t>(wall->hour),
                                              static_cast<std::uint16_t>(wall->minute),
                                              static_cast<std::uint16_t>(wall->second), 0),
                                 formats);
}

void ForEachFile(const Arguments& arguments, int& failures, const TakeFile& take,
                 const TakeDirectory& take_directory) {
  const WalkOptions options{
      arguments.recursive, arguments.all, arguments.verbose,
      [](const std::string& path, std::string_view reason) { Complain(path, reason); }};
  const auto walk = [&](const std::string& name) {
    ForEachFileOf(name, options, failures, take, take_directory);
  };
  if (arguments.files0_from) {
    ForEachNameIn(*arguments.files0_from, failures, walk);
  } else {
    for (const std::string& name : arguments.files) walk(name);
  }
}

}  // namespace kalendo::cli
