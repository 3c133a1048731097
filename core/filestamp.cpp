#include "core/filestamp.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <optional>
#include <string>

#include "core/ascii.h"
#include "core/directory.h"
#include "core/internal/direntry.h"
#include "core/utf8.h"

namespace kalendo {
namespace {

// The name as a zero-terminated buffer of the system's path limit holds it.
std::string PrepareName(std::string_view name) {
  name = name.substr(0, name.find('\0'));
  return std::string(name.substr(0, PATH_MAX - 1));
}

// The wildcard match of the directory search, ignoring the case of a to z: "*" stands for any
// run and "?" for one character (a UTF-8 sequence, or a byte that starts none).
bool MatchesPattern(std::string_view pattern, std::string_view name) noexcept {
  constexpr std::size_t kNone = std::string_view::npos;
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star = kNone;  // the pattern position just after the last "*"
  std::size_t star_n = 0;    // where the name stood when that "*" was met
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = ++p;
      star_n = n;
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      n += Utf8SequenceLength(name, n);
    } else if (p < pattern.size() && LowerAscii(pattern[p]) == LowerAscii(name[n])) {
      ++p;
      ++n;
    } else if (star != kNone) {
      star_n += Utf8SequenceLength(name, star_n);
      p = star;
      n = star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// A trailing ".*" also matches a name without a dot, so "*.*" matches every name.
bool MatchesWildcard(std::string_view pattern, std::string_view name) noexcept {
  if (MatchesPattern(pattern, name)) return true;
  return pattern.ends_with(".*") && name.find('.') == std::string_view::npos &&
         MatchesPattern(pattern.substr(0, pattern.size() - 2), name);
}

// Calls `action(dir_fd, path, status)` for the ordinary file that `name` matches, if any: the
// entry of exactly that name, else the first (by CaseInsensitiveLess) equal to it ignoring case,
// else, when `wildcards` is set and the name holds "*" or "?", the first that it matches as a
// wildcard. `path` is relative to `dir_fd` and `status` is that of the file, links followed.
template <typename Action>
void VisitOrdinaryFile(std::string_view name, bool wildcards, Action&& action) {
  const std::string path = PrepareName(name);
  const std::size_t slash = path.rfind('/');
  const std::string_view last = slash == std::string::npos
                                    ? std::string_view(path)
                                    : std::string_view(path).substr(slash + 1);
  if (last.empty() || IsHiddenName(last)) return;

  struct stat status;
  if (fstatat(AT_FDCWD, path.c_str(), &status, 0) == 0 &&
      KindOfEntry(last, status.st_mode) == EntryKind::kOrdinaryFile) {
    action(AT_FDCWD, path.c_str(), status);
    return;
  }

  const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  DirectoryStream stream(directory.c_str());
  const bool wild = wildcards && last.find_first_of("*?") != std::string_view::npos;
  std::string same_but_case;
  std::string wildcard_match;
  for (const dirent* entry; (entry = stream.Next()) != nullptr;) {
    const std::string_view entry_name = entry->d_name;
    std::string* best;
    if (EqualsIgnoringCase(entry_name, last)) {
      best = &same_but_case;
    } else if (wild && same_but_case.empty() && MatchesWildcard(last, entry_name)) {
      best = &wildcard_match;
    } else {
      continue;
    }
    if (!best->empty() && !CaseInsensitiveLess(entry_name, *best)) continue;
    if (KindOfEntry(stream.Fd(), *entry) != EntryKind::kOrdinaryFile) continue;
    *best = entry_name;
  }
  const std::string& found = same_but_case.empty() ? wildcard_match : same_but_case;
  if (found.empty()) return;
  if (fstatat(stream.Fd(), found.c_str(), &status, 0) == 0 &&
      KindOfEntry(found, status.st_mode) == EntryKind::kOrdinaryFile) {
    action(stream.Fd(), found.c_str(), status);
  }
}

DosTime StampOf(time_t modified) noexcept {
  tm local;
  if (localtime_r(&modified, &local) == nullptr) return 0;
  const int year = local.tm_year + 1900;
  if (year < kFirstDosYear || year > kLastDosYear) return 0;
  // Past the year check, every field of localtime_r lies within the range of its bits.
  const auto field = [](int value) { return static_cast<std::uint16_t>(value); };
  return DosFields{field(year),          field(local.tm_mon + 1),
                   field(local.tm_mday), field(local.tm_hour),
                   field(local.tm_min),  field(WithoutLeapSecond(local.tm_sec))}
      .Pack();
}

// The instant that the local date and time of `stamp` name, or nothing when its fields form no
// valid date and time. A time in a daylight-saving gap goes where mktime puts it.
std::optional<time_t> InstantOf(DosTime stamp) noexcept {
  const DosFields fields = DosFields::Unpack(stamp);
  if (!TryMakeDate(fields.year, fields.month, fields.day) ||
      !TryMakeTime(fields.hour, fields.minute, fields.second, 0)) {
    return std::nullopt;
  }
  tm local{};
  local.tm_year = fields.year - 1900;
  local.tm_mon = fields.month - 1;
  local.tm_mday = fields.day;
  local.tm_hour = fields.hour;
  local.tm_min = fields.minute;
  local.tm_sec = fields.second;
  local.tm_isdst = -1;
  const time_t instant = mktime(&local);
  if (instant == -1) return std::nullopt;  // no valid stamp lies at 1969-12-31 23:59:59 UTC
  return instant;
}

}  // namespace

DosTime GetFileDosTime(std::string_view name) noexcept {
  DosTime stamp = -1;
  VisitOrdinaryFile(name, /*wildcards=*/true, [&](int, const char*, const struct stat& status) {
    stamp = StampOf(status.st_mtim.tv_sec);
  });
  return stamp;
}

void SetFileDosTime(std::string_view name, DosTime stamp) noexcept {
  const std::optional<time_t> instant = InstantOf(stamp);
  if (!instant) return;
  VisitOrdinaryFile(name, /*wildcards=*/false,
                    [&](int dir_fd, const char* path, const struct stat&) {
                      // utimensat opens nothing, so a FIFO or device swapped in meanwhile cannot
                      // block; a refusal (not the owner, a read-only file system) leaves the file
                      // as it was and is reported nowhere.
                      const timespec times[2] = {{0, UTIME_OMIT}, {*instant, 0}};
                      utimensat(dir_fd, path, times, 0);
                    });
}

}  // namespace kalendo
