// SPDX-License-Identifier: GPL-3.0-or-later
// Reads the input as the JSON text of a Google Takeout sidecar and, its first line, as the name
// of the file beside it. Aborts when anything but a lack of memory escapes the reading, when a
// time read lies outside the years 1 to 9999 or comes from another field, when a sidecar name
// of the file does not end in ".json", names the file itself, comes twice, breaks a character of
// a well-formed name, or is one whose own item's title would not confirm it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/photo/sidecar_names.h"
#include "core/photo/sidecar_time.h"
#include "core/time/wall_time.h"
#include "fuzz/fuzz_input.h"

namespace {

using kalendo::fuzz::Check;

void CheckText(std::string_view text) {
  const kalendo::SidecarReading reading = kalendo::TimeOfSidecarText(text);
  if (!reading.seconds) {
    Check(reading.field.empty());
    return;
  }
  Check(kalendo::WallTimeOfSeconds(*reading.seconds, 0).has_value());
  Check(reading.field == "photoTakenTime" || reading.field == "creationTime");
}

void CheckNames(std::string_view file_name) {
  std::unordered_set<std::string> seen;
  for (const kalendo::SidecarName& name : kalendo::SidecarNamesOf(file_name)) {
    Check(kalendo::IsJsonName(name.json));
    Check(kalendo::IsJsonName(file_name) || name.json != file_name);
    Check(seen.insert(name.json).second);
    Check(!kalendo::fuzz::IsWellFormed(file_name) || kalendo::fuzz::IsWellFormed(name.json));
    Check(kalendo::TitleNamesFile(name.original, file_name, name));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  CheckText(input);
  const std::string_view name = kalendo::fuzz::TakeLine(input);
  // A name of a directory entry is 1 to 255 bytes and holds no slash or NUL.
  if (!name.empty() && name.size() <= 255 &&
      name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos) {
    CheckNames(name);
  }
  return 0;
}
