// SPDX-License-Identifier: GPL-3.0-or-later
// The time of a photo or video that Google Takeout's JSON beside it names (sidecar_names.h says
// which JSON that is): its "photoTakenTime", else its "creationTime", each an object whose
// "timestamp" counts UTC seconds since 1970, as a string in real exports or as a number. The time
// is an exact instant of any year from 1 to 9999: unlike a capture time it is no stamp's wall
// time, so whether a file can keep it is its volume's to say. A JSON is read through the
// directory it is in, never through a link (a link in a sidecar's place counts as no sidecar),
// and only up to 1 MiB; its text is parsed by nlohmann::json without exceptions.

#ifndef KALENDO_CORE_PHOTO_SIDECAR_TIME_H_
#define KALENDO_CORE_PHOTO_SIDECAR_TIME_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kalendo {

// Why a file gets no time from a sidecar.
enum class NoSidecarTime {
  kNoSidecar,   // no JSON of its names lies beside it (or only ones whose title names another)
  kNoTime,      // its JSON names neither time as whole seconds
  kOutOfRange,  // the time it names lies outside the years 1 to 9999
  kNotJson,     // its JSON does not parse
  kTooLarge,    // its JSON is larger than is read of one
  kUnreadable,  // the system refuses to read its JSON
};

// A sidecar's time, or why there is none.
struct SidecarReading {
  std::optional<std::int64_t> seconds;               // UTC seconds since 1970
  std::string_view field;                            // where: "photoTakenTime" or "creationTime"
  std::string title;                                 // the JSON's "title", empty where it has none
  std::string json;                                  // the JSON's name, where one was found
  NoSidecarTime reason = NoSidecarTime::kNoSidecar;  // when there is no time
  int error_number = 0;                              // for kUnreadable: the system's error number

  // Why there is no time, as the programs print it after "cannot set the stamp of NAME: ":
  //   "it has no sidecar", "its sidecar names no time"
  std::string Reason() const;
};

// The time and title that the JSON text `text` names (json is left empty); kNoTime, kOutOfRange
// or kNotJson where it names no time. Raises only std::bad_alloc.
//   TimeOfSidecarText(R"({"photoTakenTime": {"timestamp": "-141868800"}})")  // 1965-07-04
SidecarReading TimeOfSidecarText(std::string_view text);

// The time from the sidecar of the file named `entry_name` in the directory open as `dir_fd`:
// the first of its names (SidecarNamesOf) that is an ordinary file there, passing over a cut
// name whose title names another file. Raises only std::bad_alloc.
SidecarReading ReadSidecarTime(int dir_fd, std::string_view entry_name);

}  // namespace kalendo

#endif  // KALENDO_CORE_PHOTO_SIDECAR_TIME_H_
