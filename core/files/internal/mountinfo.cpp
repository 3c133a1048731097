// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/internal/mountinfo.h"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/time/decimal.h"

namespace kalendo {
namespace {

bool IsOctalDigit(char c) noexcept { return c >= '0' && c <= '7'; }

// The kernel writes blank, tab, newline and backslash as \ooo.
std::string UnescapeOctal(std::string_view field) {
  std::string text;
  text.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
        IsOctalDigit(field[i + 2]) && IsOctalDigit(field[i + 3])) {
      text += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                (field[i + 3] - '0'));  // [0, 255]
      i += 3;
    } else {
      text += field[i];
    }
  }
  return text;
}

// The fields of a line, split at every single blank: an empty source shows as an empty field.
std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t blank = line.find(' ', start);
    fields.push_back(line.substr(start, blank - start));
    if (blank == std::string_view::npos) return fields;
    start = blank + 1;
  }
}

std::optional<dev_t> DeviceOf(std::string_view major_minor) noexcept {
  const std::size_t colon = major_minor.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto major = WholeDecimal<unsigned>(major_minor.substr(0, colon));
  const auto minor = WholeDecimal<unsigned>(major_minor.substr(colon + 1));
  if (!major || !minor) return std::nullopt;
  return makedev(*major, *minor);
}

}  // namespace

std::optional<MountLine> ParseMountLine(std::string_view line) {
  constexpr std::size_t kDeviceField = 2;
  constexpr std::size_t kMountPointField = 4;
  constexpr std::size_t kFirstOptionalField = 6;
  const std::vector<std::string_view> fields = SplitFields(line);
  if (fields.size() < kFirstOptionalField + 3) return std::nullopt;
  const auto separator = std::find(fields.begin() + kFirstOptionalField, fields.end(), "-");
  if (fields.end() - separator < 3) return std::nullopt;
  MountLine mount{DeviceOf(fields[kDeviceField]), UnescapeOctal(fields[kMountPointField]),
                  UnescapeOctal(separator[1]), UnescapeOctal(separator[2]),
                  fields.end() - separator > 3 ? UnescapeOctal(separator[3]) : std::string()};
  if (!mount.mount_path.starts_with('/') || mount.fs_type.empty()) return std::nullopt;
  return mount;
}

std::vector<MountLine> ParseMountLines(std::string_view text) {
  std::vector<MountLine> mounts;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (auto mount = ParseMountLine(text.substr(0, end))) mounts.push_back(std::move(*mount));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return mounts;
}

int ReadMountTable(std::string& text) {
  const int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  text.clear();
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      const int error = errno;
      ::close(fd);
      return error;
    }
  }
  ::close(fd);
  return 0;
}

}  // namespace kalendo
