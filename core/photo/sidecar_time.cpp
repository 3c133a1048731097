// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/photo/sidecar_time.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/photo/sidecar_names.h"
#include "core/time/wall_time.h"

namespace kalendo {
namespace {

// Far more than any sidecar holds (a few KiB), little enough to read whole.
constexpr std::size_t kMaxSidecarBytes = 1 << 20;

// The fields that name a time, in the order they are asked.
constexpr std::string_view kTimeFields[] = {"photoTakenTime", "creationTime"};

// The whole seconds of a "timestamp": a string of an optional minus sign and decimal digits, or
// a whole number; nothing for any other value.
std::optional<std::int64_t> SecondsOf(const nlohmann::json& timestamp) {
  if (timestamp.is_string()) {
    const auto& text = timestamp.get_ref<const std::string&>();
    std::int64_t seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return seconds;
  }
  if (timestamp.is_number_unsigned()) {
    const auto seconds = timestamp.get<std::uint64_t>();
    if (seconds > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(seconds);
  }
  if (timestamp.is_number_integer()) return timestamp.get<std::int64_t>();
  return std::nullopt;
}

// What one of a file's sidecar names leads to.
enum class Found { kNothing, kText, kFault };

// The sidecar `name` read through `dir_fd` into `text`: kNothing where no ordinary file of that
// name is there, kFault with the reason in `fault` where it cannot be read whole.
Found ReadSidecar(int dir_fd, const std::string& name, std::string& text, SidecarReading& fault) {
  fault = {std::nullopt, "", "", name, NoSidecarTime::kUnreadable, 0};
  const int fd =
      openat(dir_fd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR) return Found::kNothing;
    fault.error_number = errno;
    return Found::kFault;
  }
  Found found = Found::kText;
  struct stat status {};
  if (fstat(fd, &status) != 0) {
    fault.error_number = errno;
    found = Found::kFault;
  } else if (!S_ISREG(status.st_mode)) {
    found = Found::kNothing;
  } else {
    text.resize(kMaxSidecarBytes + 1);  // one byte more tells a larger file, even a growing one
    std::size_t size = 0;               // [0, kMaxSidecarBytes + 1]
    while (size < text.size()) {
      const ssize_t got = read(fd, text.data() + size, text.size() - size);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        if (got < 0) {
          fault.error_number = errno;
          found = Found::kFault;
        }
        break;
      }
      size += static_cast<std::size_t>(got);
    }
    text.resize(size);
    if (found == Found::kText && size > kMaxSidecarBytes) {
      fault.reason = NoSidecarTime::kTooLarge;
      found = Found::kFault;
    }
  }
  close(fd);
  return found;
}

}  // namespace

std::string SidecarReading::Reason() const {
  switch (reason) {
    case NoSidecarTime::kNoSidecar:
      return "it has no sidecar";
    case NoSidecarTime::kNoTime:
      return "its sidecar names no time";
    case NoSidecarTime::kOutOfRange:
      return "its sidecar names a time outside the years 1 to 9999";
    case NoSidecarTime::kNotJson:
      return "its sidecar is no JSON";
    case NoSidecarTime::kTooLarge:
      return "its sidecar is larger than 1 MiB";
    case NoSidecarTime::kUnreadable:
      return std::string("its sidecar cannot be read: ") + std::strerror(error_number);
  }
  return "";
}

SidecarReading TimeOfSidecarText(std::string_view text) {
  SidecarReading reading;
  const nlohmann::json json = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (json.is_discarded()) {
    reading.reason = NoSidecarTime::kNotJson;
    return reading;
  }
  reading.reason = NoSidecarTime::kNoTime;
  if (!json.is_object()) return reading;
  if (const auto title = json.find("title"); title != json.end() && title->is_string()) {
    reading.title = title->get<std::string>();
  }
  for (const std::string_view field : kTimeFields) {
    const auto time = json.find(field);
    if (time == json.end() || !time->is_object()) continue;
    const auto timestamp = time->find("timestamp");
    if (timestamp == time->end()) continue;
    const std::optional<std::int64_t> seconds = SecondsOf(*timestamp);
    if (!seconds) continue;
    if (!WallTimeOfSeconds(*seconds, 0)) {
      reading.reason = NoSidecarTime::kOutOfRange;
      continue;
    }
    reading.seconds = seconds;
    reading.field = field;
    return reading;
  }
  return reading;
}

SidecarReading ReadSidecarTime(int dir_fd, std::string_view entry_name) {
  std::string text;
  SidecarReading fault;
  for (const SidecarName& name : SidecarNamesOf(entry_name)) {
    const Found found = ReadSidecar(dir_fd, name.json, text, fault);
    if (found == Found::kNothing) continue;
    if (found == Found::kFault) return fault;
    SidecarReading reading = TimeOfSidecarText(text);
    // A cut name is shared by every file whose name begins alike: only the title tells whose.
    if (name.cut && !TitleNamesFile(reading.title, entry_name, name)) continue;
    reading.json = name.json;
    return reading;
  }
  return {};
}

}  // namespace kalendo
