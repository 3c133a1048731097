#include "core/history/journal.h"

#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/files/path.h"
#include "core/files/unique_fd.h"
#include "core/time/ascii.h"
#include "core/time/decimal.h"
#include "core/time/exceptions.h"
#include "core/time/utf8.h"

namespace kalendo {
namespace {

static_assert(sizeof(time_t) == 8, "times are written and read as 64-bit seconds");
static_assert(sizeof(off_t) == 8, "a journal may be larger than 2 GiB");

constexpr std::string_view kFormatTag = "K1";
constexpr std::size_t kMaxGroupBytes = std::size_t{64} << 20;
constexpr std::size_t kIdLength = 16;
constexpr long kNanosecondsPerSecond = 1'000'000'000;

// The longest line a record of ours takes: a path of PATH_MAX - 1 bytes, each escaped to four,
// and the other fields. Longer lines are none of ours and are skipped unread.
constexpr std::size_t kMaxLineLength = 4 * PATH_MAX + 256;

// How much of a journal a scan reads at most. A rewrite keeps at most kMaxKeptBytes, and until
// the next check point (see PassesCheckPoint) a journal grows by a sixteenth of its size and one
// append, a group of at most kMaxGroupBytes; what lies further from the end is none of
// ours, and a scan that reaches it ends as if the journal began there.
constexpr std::uint64_t kMaxScanBytes = std::uint64_t{256} << 20;
constexpr std::uint64_t kMaxKeptBytes = std::uint64_t{128} << 20;
static_assert(kMaxKeptBytes + kMaxKeptBytes / 8 + kMaxGroupBytes <= kMaxScanBytes);

// A scan reads backwards in chunks, small at first, since the answer usually lies in the last
// few lines, then growing to keep the number of reads low.
constexpr std::size_t kFirstChunk = 4 << 10;
constexpr std::size_t kLargestChunk = 256 << 10;

// How far apart the appends that count the journal's lines lie, at least.
constexpr std::uint64_t kMinCheckStep = 64 << 10;

constexpr std::string_view kWriteFailure = "Cannot record the stamp for undo: ";
constexpr std::string_view kReadFailure = "Cannot read the record of stamps: ";

[[noreturn]] void Raise(std::string_view failure, int error, std::string_view reason = {}) {
  std::string message(failure);
  message += reason.empty() ? std::string_view(std::strerror(error)) : reason;
  throw EInOutError::WithMessage(error, message);
}

// Raises the failure to open `path` with `error`, naming a link for what it is rather than by
// the ELOOP that O_NOFOLLOW gives for it.
[[noreturn]] void RaiseOpenFailure(std::string_view failure, const std::string& path, int error) {
  struct stat status;
  if (error == ELOOP && lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
    Raise(failure, error, "Is a symbolic link");
  }
  Raise(failure, error);
}

// The size of the journal open as `fd`; raises unless it is a regular file.
off_t RegularFileSize(int fd, std::string_view failure) {
  struct stat status;
  if (fstat(fd, &status) != 0) Raise(failure, errno);
  if (S_ISDIR(status.st_mode)) Raise(failure, EISDIR);
  if (!S_ISREG(status.st_mode)) Raise(failure, EINVAL, "Not a regular file");
  return status.st_size;
}

// Waits for the lock, through signals that interrupt the wait.
bool Lock(int fd, int operation) noexcept {
  int result;
  do {
    result = flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

// Writes all of `text` at the end of `fd`; false with errno set when it cannot.
bool WriteAll(int fd, std::string_view text) noexcept {
  while (!text.empty()) {
    const ssize_t written = write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = EIO;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Makes the entry of `directory` in its own directory durable; false with errno set when not.
bool SyncDirectory(const std::string& directory) noexcept {
  UniqueFd fd(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.IsOpen()) return false;
  const bool synced = fsync(fd.Get()) == 0;
  const int error = errno;
  fd.Reset();
  errno = error;
  return synced;
}

// Makes the missing directories of `directory` as mkdir -p does, the last with mode 0700, and
// gives those it made, outermost first.
std::vector<std::string> MakeDirectories(const std::string& directory) {
  std::vector<std::string> made;
  for (std::size_t slash = directory.find('/', 1);; slash = directory.find('/', slash + 1)) {
    const bool last = slash == std::string::npos;
    const std::string prefix = directory.substr(0, slash);
    if (mkdir(prefix.c_str(), last ? 0700 : 0777) == 0) {
      made.push_back(prefix);
    } else if (errno != EEXIST) {
      Raise(kWriteFailure, errno);
    }
    if (last) return made;
  }
}

// Lines of a file read backwards from its end, newest first, each without its newline. The part
// after the last newline is a line cut short and never given; so are lines longer than
// kMaxLineLength, and whatever lies more than kMaxScanBytes from the end.
class BackwardLines {
 public:
  BackwardLines(int fd, off_t size) noexcept : fd_(fd), start_(size) {}

  // The next line into `line`; false at the start of the file, at the reading bound and on a
  // failed read (see Error).
  bool Next(std::string& line) {
    for (;;) {
      const std::size_t newline = pending_.rfind('\n');
      if (newline != std::string::npos || (start_ == 0 && !at_start_)) {
        const std::size_t begin = newline == std::string::npos ? 0 : newline + 1;
        line.assign(pending_, begin);
        pending_.resize(newline == std::string::npos ? 0 : newline);
        at_start_ = newline == std::string::npos;
        const bool whole = !cut_ && !overlong_ && line.size() <= kMaxLineLength;
        cut_ = overlong_ = false;
        if (whole) return true;
        continue;
      }
      if (start_ == 0 || read_ >= kMaxScanBytes) return false;
      if (pending_.size() > kMaxLineLength) {
        overlong_ = true;
        pending_.clear();
      }
      const std::size_t size =
          static_cast<std::size_t>(std::min<off_t>(start_, static_cast<off_t>(chunk_)));
      chunk_ = std::min(chunk_ * 2, kLargestChunk);
      std::string bytes(size, '\0');
      for (std::size_t done = 0; done < size;) {
        const ssize_t got =
            pread(fd_, bytes.data() + done, size - done, start_ - static_cast<off_t>(size - done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
          error_ = got < 0 ? errno : EIO;  // a file cut short while it is read
          return false;
        }
        done += static_cast<std::size_t>(got);
      }
      start_ -= static_cast<off_t>(size);
      read_ += size;
      pending_.insert(0, bytes);
    }
  }

  // The system's error number of a failed read, 0 otherwise.
  int Error() const noexcept { return error_; }
  // Whether the reading stopped at kMaxScanBytes before the start of the file.
  bool Bounded() const noexcept { return start_ > 0 && read_ >= kMaxScanBytes; }

 private:
  int fd_;
  off_t start_;          // bytes [0, start_) are not read yet
  std::string pending_;  // bytes [start_, ...) not given yet, up to the line given last
  std::size_t chunk_ = kFirstChunk;
  std::uint64_t read_ = 0;
  bool cut_ = true;        // the line being gathered is the one after the last newline
  bool overlong_ = false;  // the line being gathered is too long and its bytes are dropped
  bool at_start_ = false;  // the first line of the file was given
  int error_ = 0;
};

// Whether an append that took the journal from `before` to `after` bytes passes a point where
// its lines are counted: a multiple of the check step, 64 KiB or a sixteenth of the journal's
// size rounded down to a power of two, whichever is more. So a count reads the journal once in
// every sixteenth of its size appended, at most.
bool PassesCheckPoint(off_t before, off_t after) noexcept {
  const std::uint64_t step =
      std::max(kMinCheckStep, std::bit_floor(static_cast<std::uint64_t>(before)) / 16);
  return static_cast<std::uint64_t>(before) / step != static_cast<std::uint64_t>(after) / step;
}

constexpr std::string_view kMemberPrefix = "K1\tmember\t";

// Rewrites the journal at `path`, open as `fd` with `size` bytes, to its newest kMaxRecords
// records when it holds more, or to the newest records within kMaxKeptBytes when it holds more
// than that: through a temporary file beside it, fsync and rename, so that a crash at any moment
// leaves the old or the new journal whole. A record is a line and, for a group, the member lines
// just before it, which are kept or dropped with it: the rewrite never cuts a group. The caller
// holds the lock. A rewrite that fails leaves the journal as it was, to be tried again at the
// next check: the record that led to it is already durable.
void TrimToNewest(const std::string& path, int fd, off_t size) {
  BackwardLines lines(fd, size);
  std::vector<std::string> newest;
  std::size_t records = 0;
  std::size_t whole = 0;  // the lines of `newest` that make whole records
  std::uint64_t bytes = 0;
  bool cut = false;
  for (std::string line; lines.Next(line);) {
    if (!line.starts_with(kMemberPrefix)) {
      // Reading backwards, a line that is no member ends the record read before it.
      whole = newest.size();
      if (records == Journal::kMaxRecords) {
        cut = true;
        break;
      }
      ++records;
    }
    bytes += line.size() + 1;
    if (bytes > kMaxKeptBytes) {
      cut = true;
      break;
    }
    newest.push_back(std::move(line));
  }
  if (lines.Error() != 0 || (!cut && !lines.Bounded())) return;
  newest.resize(whole);
  std::string text;
  for (auto line = newest.rbegin(); line != newest.rend(); ++line) (text += *line) += '\n';

  const std::string temporary = path + ".new";
  unlink(temporary.c_str());  // left by a rewrite that crashed
  const UniqueFd out(
      open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out.IsOpen()) return;
  if (!WriteAll(out.Get(), text) || fsync(out.Get()) != 0 ||
      rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
    return;
  }
  SyncDirectory(std::string(DirectoryOf(path)));
}

// One line of the journal, parsed; or for kChange, a whole record: a change line, or a group line
// with its members.
struct Record {
  enum class Type { kChange, kGroup, kMember, kApplied, kRefused, kMemberRefused, kPassedOver };

  Type type = Type::kChange;
  StampStep step;         // for kChange; for kGroup the group's fields, no changes yet
  StampChange change;     // for kMember: the member's own fields
  std::string id;         // for the others: the change or group, or for kPassedOver the Apply
  std::size_t index = 0;  // for kMember and kMemberRefused; for kGroup the number of members
};

const char* KindName(StampChange::Kind kind) noexcept {
  switch (kind) {
    case StampChange::Kind::kApply:
      return "apply";
    case StampChange::Kind::kUndo:
      return "undo";
    case StampChange::Kind::kRedo:
      return "redo";
  }
  return "";
}

std::optional<StampChange::Kind> KindNamed(std::string_view name) noexcept {
  for (const auto kind :
       {StampChange::Kind::kApply, StampChange::Kind::kUndo, StampChange::Kind::kRedo}) {
    if (name == KindName(kind)) return kind;
  }
  return std::nullopt;
}

bool IsId(std::string_view text) noexcept {
  return text.size() == kIdLength &&
         std::all_of(text.begin(), text.end(), [](char c) { return IsLowerHexDigit(c); });
}

// A time as its exact decimal value, seconds and nine digits of nanoseconds, as a person reads
// it: {-2, 500000000} is "-1.500000000". Nanoseconds outside [0, 1e9) give "?", which does not
// parse.
void AppendTime(std::string& out, const timespec& time) {
  if (time.tv_nsec < 0 || time.tv_nsec >= kNanosecondsPerSecond) {
    out += '?';
    return;
  }
  std::uint64_t whole;
  long fraction = time.tv_nsec;
  if (time.tv_sec >= 0) {
    whole = static_cast<std::uint64_t>(time.tv_sec);
  } else {
    out += '-';
    // -(tv_sec + 1) is in [0, 2^63 - 1]; the nanoseconds count towards zero from tv_sec + 1.
    whole = static_cast<std::uint64_t>(-(time.tv_sec + 1));
    if (fraction == 0) {
      ++whole;
    } else {
      fraction = kNanosecondsPerSecond - fraction;
    }
  }
  out += std::to_string(whole);
  std::string digits = std::to_string(fraction);
  out += '.';
  if (digits.size() < 9) out.append(9 - digits.size(), '0');
  out += digits;
}

std::optional<std::uint64_t> ParseUnsigned(std::string_view text) noexcept {
  return WholeDecimal<std::uint64_t>(text);
}

std::optional<timespec> ParseTime(std::string_view text) noexcept {
  const bool negative = text.starts_with('-');
  if (negative) text.remove_prefix(1);
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos || text.size() - dot - 1 != 9) return std::nullopt;
  const std::optional<std::uint64_t> whole = ParseUnsigned(text.substr(0, dot));
  const std::optional<std::uint64_t> fraction = ParseUnsigned(text.substr(dot + 1));
  if (!whole || !fraction) return std::nullopt;
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;  // |INT64_MIN|
  timespec time{};
  if (!negative) {
    if (*whole >= kLimit) return std::nullopt;
    time.tv_sec = static_cast<time_t>(*whole);
    time.tv_nsec = static_cast<long>(*fraction);
  } else if (*fraction == 0) {
    if (*whole > kLimit) return std::nullopt;
    time.tv_sec = static_cast<time_t>(0 - *whole);  // [INT64_MIN, 0], by two's complement
  } else {
    if (*whole >= kLimit) return std::nullopt;
    time.tv_sec = static_cast<time_t>(0 - (*whole + 1));  // [INT64_MIN, -1]
    time.tv_nsec = kNanosecondsPerSecond - static_cast<long>(*fraction);
  }
  return time;
}

// The path with a backslash doubled and every byte that could break a line or hide in a text
// editor written as \xhh: controls, DEL and bytes that start no well-formed UTF-8 sequence.
void AppendEscapedPath(std::string& out, std::string_view path) {
  constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < path.size();) {
    const auto byte = static_cast<unsigned char>(path[i]);
    const std::size_t length = Utf8SequenceLength(path, i);
    if (byte == '\\') {
      out += "\\\\";
    } else if (byte < 0x20 || byte == 0x7f || (byte >= 0x80 && length == 1)) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    } else {
      out.append(path.substr(i, length));
    }
    i += length;
  }
}

// The path an escaped field stands for; nothing for a field with a raw control byte, an unknown
// escape or a NUL, none of which our lines hold.
std::optional<std::string> ParseEscapedPath(std::string_view field) {
  std::string path;
  path.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    const auto byte = static_cast<unsigned char>(field[i]);
    if (byte < 0x20 || byte == 0x7f) return std::nullopt;
    if (byte != '\\') {
      path += field[i];
    } else if (i + 1 < field.size() && field[i + 1] == '\\') {
      path += '\\';
      ++i;
    } else if (i + 3 < field.size() && field[i + 1] == 'x' && HexDigitValue(field[i + 2]) >= 0 &&
               HexDigitValue(field[i + 3]) >= 0) {
      const int value = HexDigitValue(field[i + 2]) * 16 + HexDigitValue(field[i + 3]);  // [0, 255]
      if (value == 0) return std::nullopt;
      path += static_cast<char>(value);
      i += 3;
    } else {
      return std::nullopt;
    }
  }
  return path;
}

// The tab-separated fields of a line of this format after its tag, or nothing for a line of
// another format. The last field takes the rest of the line, tabs and all, when `fields` are
// taken.
std::optional<std::vector<std::string_view>> Fields(std::string_view line, std::size_t fields) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (!line.starts_with(kFormatTag) || line.size() == kFormatTag.size() ||
      line[kFormatTag.size()] != '\t') {
    return std::nullopt;
  }
  line.remove_prefix(kFormatTag.size() + 1);
  std::vector<std::string_view> result;
  while (result.size() + 1 < fields) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) break;
    result.push_back(line.substr(0, tab));
    line.remove_prefix(tab + 1);
  }
  result.push_back(line);
  return result;
}

// The value of a "name=value" field.
std::optional<std::string_view> Labelled(std::string_view field, std::string_view name) noexcept {
  if (field.size() <= name.size() || !field.starts_with(name) || field[name.size()] != '=') {
    return std::nullopt;
  }
  return field.substr(name.size() + 1);
}

constexpr std::size_t kChangeFields = 10;  // change id kind of dev ino from to at path

std::optional<StampChange> ParseChangeFields(const std::vector<std::string_view>& fields) {
  if (fields.size() != kChangeFields || fields[0] != "change" || !IsId(fields[1])) return {};
  const std::optional<StampChange::Kind> kind = KindNamed(fields[2]);
  if (!kind || (*kind == StampChange::Kind::kApply ? fields[3] != "-" : !IsId(fields[3]))) {
    return std::nullopt;
  }
  const auto number = [&](std::size_t i, std::string_view name) {
    const auto value = Labelled(fields[i], name);
    return value ? ParseUnsigned(*value) : std::nullopt;
  };
  const auto time = [&](std::size_t i, std::string_view name) {
    const auto value = Labelled(fields[i], name);
    return value ? ParseTime(*value) : std::nullopt;
  };
  const auto device = number(4, "dev");
  const auto inode = number(5, "ino");
  const auto from = time(6, "from");
  const auto to = time(7, "to");
  const auto when = time(8, "at");
  std::optional<std::string> path = ParseEscapedPath(fields[9]);
  if (!device || !inode || !from || !to || !when || !path || !path->starts_with('/')) return {};
  StampChange change;
  change.id = fields[1];
  change.kind = *kind;
  if (*kind != StampChange::Kind::kApply) change.of = fields[3];
  change.path = std::move(*path);
  change.device = *device;
  change.inode = *inode;
  change.from = *from;
  change.to = *to;
  change.when = *when;
  return change;
}

constexpr std::size_t kMemberFields = 8;  // member id index dev ino from to path
constexpr std::size_t kGroupFields = 6;   // group id kind of files at

// The fields of a member line that a change holds: device, inode, times and path.
std::optional<StampChange> ParseMemberFields(const std::vector<std::string_view>& f) {
  const auto device = Labelled(f[3], "dev");
  const auto inode = Labelled(f[4], "ino");
  const auto from = Labelled(f[5], "from");
  const auto to = Labelled(f[6], "to");
  if (!device || !inode || !from || !to) return std::nullopt;
  StampChange change;
  const auto device_value = ParseUnsigned(*device);
  const auto inode_value = ParseUnsigned(*inode);
  const auto from_value = ParseTime(*from);
  const auto to_value = ParseTime(*to);
  std::optional<std::string> path = ParseEscapedPath(f[7]);
  if (!device_value || !inode_value || !from_value || !to_value || !path ||
      !path->starts_with('/')) {
    return std::nullopt;
  }
  change.device = *device_value;
  change.inode = *inode_value;
  change.from = *from_value;
  change.to = *to_value;
  change.path = std::move(*path);
  return change;
}

std::optional<Record> ParseRecord(std::string_view line) {
  const auto fields = Fields(line, kChangeFields);
  if (!fields) return std::nullopt;
  const std::vector<std::string_view>& f = *fields;
  Record record;
  if (f[0] == "change") {
    std::optional<StampChange> change = ParseChangeFields(f);
    if (!change) return std::nullopt;
    record.step.changes.push_back(std::move(*change));
    return record;
  }
  if (f.size() < 2 || !IsId(f[1])) return std::nullopt;
  record.id = f[1];
  if (f[0] == "member" && f.size() == kMemberFields) {
    const auto index = ParseUnsigned(f[2]);
    std::optional<StampChange> change = ParseMemberFields(f);
    if (!index || !change) return std::nullopt;
    record.type = Record::Type::kMember;
    record.index = *index;
    record.change = std::move(*change);
  } else if (f[0] == "group" && f.size() == kGroupFields) {
    const std::optional<StampChange::Kind> kind = KindNamed(f[2]);
    const auto files = Labelled(f[4], "files");
    // 0 for a count that does not parse, which no group has either.
    const std::uint64_t count = files ? ParseUnsigned(*files).value_or(0) : 0;
    const auto at = Labelled(f[5], "at");
    const auto when = at ? ParseTime(*at) : std::nullopt;
    if (!kind || (*kind == StampChange::Kind::kApply ? f[3] != "-" : !IsId(f[3])) || count == 0 ||
        !when) {
      return std::nullopt;
    }
    record.type = Record::Type::kGroup;
    record.index = count;
    record.step.group = true;
    record.change.id = f[1];
    record.change.kind = *kind;
    if (*kind != StampChange::Kind::kApply) record.change.of = f[3];
    record.change.when = *when;
  } else if (f[0] == "applied" && f.size() == 2) {
    record.type = Record::Type::kApplied;
  } else if (f[0] == "passed-over" && f.size() == 2) {
    record.type = Record::Type::kPassedOver;
  } else if (f[0] == "refused" && f.size() == 3 && ParseUnsigned(f[2])) {
    record.type = Record::Type::kRefused;
  } else if (f[0] == "member-refused" && f.size() == 4 && ParseUnsigned(f[2]) &&
             ParseUnsigned(f[3])) {
    record.type = Record::Type::kMemberRefused;
    record.index = *ParseUnsigned(f[2]);
  } else {
    return std::nullopt;
  }
  return record;
}

std::string OutcomeLine(std::string_view type, std::string_view id, std::string_view more = {}) {
  std::string line(kFormatTag);
  ((line += '\t') += type) += '\t';
  line += id;
  if (!more.empty()) (line += '\t') += more;
  line += '\n';
  return line;
}

// Calls `visit(record)` for each record of the journal at `path`, newest first, until it returns
// true; a line that holds no record of this format is passed over, and so are a group without all
// its members (one whose write was cut short) and members without their group. A group's record
// comes as kChange, its step holding the members in their order. A missing journal holds none.
// Raises as NextUndo.
template <typename Visit>
void ScanBackwards(const std::string& path, Visit visit) {
  if (path.empty()) return;
  // A reader waits for an append or a rewrite under way, so that it never sees half a line; where
  // the lock file cannot be opened (a read-only journal of another user) it reads all the same.
  const UniqueFd lock(
      open((path + ".lock").c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (lock.IsOpen() && !Lock(lock.Get(), LOCK_SH)) Raise(kReadFailure, errno);
  const UniqueFd journal(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!journal.IsOpen()) {
    if (errno == ENOENT) return;
    RaiseOpenFailure(kReadFailure, path, errno);
  }
  BackwardLines lines(journal.Get(), RegularFileSize(journal.Get(), kReadFailure));
  // The group whose members are being read, last first; they lie just before its line.
  std::optional<Record> group;
  for (std::string line; lines.Next(line);) {
    std::optional<Record> record = ParseRecord(line);
    if (group) {
      std::vector<StampChange>& members = group->step.changes;
      if (record && record->type == Record::Type::kMember && record->id == group->change.id &&
          record->index + 1 + members.size() == group->index) {
        StampChange& member = members.emplace_back(std::move(record->change));
        member.id = group->change.id;
        member.kind = group->change.kind;
        member.of = group->change.of;
        member.when = group->change.when;
        if (members.size() < group->index) continue;
        std::reverse(members.begin(), members.end());
        group->type = Record::Type::kChange;
        const bool done = visit(*group);
        group.reset();
        if (done) return;
        continue;
      }
      group.reset();
    }
    if (!record || record->type == Record::Type::kMember) continue;
    if (record->type == Record::Type::kGroup) {
      group = std::move(record);
      continue;
    }
    if (visit(*record)) return;
  }
  if (lines.Error() != 0) Raise(kReadFailure, lines.Error());
}

// Calls `visit(step, first_for_its_apply)` for each step that counts, newest first, until it
// gives true. A change counts unless it was refused: one without an outcome may have been made by
// a process that died before it could say so, and the undo's own check of the file's time passes
// over one that was not; a group counts with its members that were not refused, unless all were.
// `first_for_its_apply` tells whether it is the latest event of its Apply (a passed-over record is
// an event too, and decides the Apply gone).
template <typename Visit>
void ScanCountedChanges(const std::string& path, Visit visit) {
  std::unordered_set<std::string> refused;
  std::unordered_map<std::string, std::unordered_set<std::size_t>> refused_members;
  std::unordered_set<std::string> decided;  // Applies whose latest event was seen
  ScanBackwards(path, [&](Record& record) {
    switch (record.type) {
      case Record::Type::kApplied:
        return false;
      case Record::Type::kPassedOver:
        decided.insert(std::move(record.id));
        return false;
      case Record::Type::kRefused:
        refused.insert(std::move(record.id));
        return false;
      case Record::Type::kMemberRefused:
        refused_members[record.id].insert(record.index);
        return false;
      case Record::Type::kChange:
        break;
      case Record::Type::kGroup:
      case Record::Type::kMember:
        return false;  // ScanBackwards gives a group whole, as kChange
    }
    StampStep& step = record.step;
    const StampChange& first = step.changes.front();
    if (refused.contains(first.id)) return false;
    if (const auto members = refused_members.find(first.id); members != refused_members.end()) {
      std::vector<StampChange> counted;
      for (std::size_t i = 0; i < step.changes.size(); ++i) {
        if (!members->second.contains(i)) counted.push_back(std::move(step.changes[i]));
      }
      if (counted.empty()) return false;
      step.changes = std::move(counted);
    }
    const StampChange& change = step.changes.front();
    const bool apply = change.kind == StampChange::Kind::kApply;
    const bool first_event = decided.insert(apply ? change.id : change.of).second;
    return visit(step, first_event);
  });
}

// The Apply's own step, from a step of a later change of its: the id and kind of the Apply.
StampStep AsApply(StampStep step, bool swap_times) {
  for (StampChange& change : step.changes) {
    change.id = std::move(change.of);
    change.of.clear();
    change.kind = StampChange::Kind::kApply;
    if (swap_times) std::swap(change.from, change.to);
  }
  return step;
}

// The fields of a change that tell its file and its times, each after a tab: the device and
// inode numbers, and the time the file had and the one it is given.
void AppendFileFields(std::string& out, const StampChange& change) {
  (out += "\tdev=") += std::to_string(change.device);
  (out += "\tino=") += std::to_string(change.inode);
  out += "\tfrom=";
  AppendTime(out, change.from);
  out += "\tto=";
  AppendTime(out, change.to);
}

// The line of member `index` of group `id`, newline included.
void AppendMemberLine(std::string& out, std::string_view id, std::size_t index,
                      const StampChange& change) {
  out += kMemberPrefix;
  out += id;
  (out += '\t') += std::to_string(index);
  AppendFileFields(out, change);
  out += '\t';
  AppendEscapedPath(out, change.path);
  out += '\n';
}

bool ValidNanoseconds(const timespec& time) noexcept {
  return time.tv_nsec >= 0 && time.tv_nsec < kNanosecondsPerSecond;
}

// Whether the member lines of `changes` read back to them: one id, kind, `of` and wall-clock time
// for all, as a change record needs them, and each path absolute and free of NULs. Checked field
// by field, since reading back a hundred thousand lines would cost as much as writing them.
bool GroupReadsBack(const std::vector<StampChange>& changes) {
  const StampChange& first = changes.front();
  if (!IsId(first.id) ||
      (first.kind == StampChange::Kind::kApply ? !first.of.empty() : !IsId(first.of)) ||
      !ValidNanoseconds(first.when)) {
    return false;
  }
  return std::all_of(changes.begin(), changes.end(), [&](const StampChange& change) {
    return change.id == first.id && change.kind == first.kind && change.of == first.of &&
           change.when.tv_sec == first.when.tv_sec && change.when.tv_nsec == first.when.tv_nsec &&
           change.path.starts_with('/') && change.path.find('\0') == std::string::npos &&
           ValidNanoseconds(change.from) && ValidNanoseconds(change.to);
  });
}

// Raises unless `line` holds a record that reads back whole.
void CheckWritable(const std::string& line, bool parses_back) {
  if (line.size() > kMaxLineLength + 1) Raise(kWriteFailure, ENAMETOOLONG);
  if (!parses_back) Raise(kWriteFailure, EINVAL);
}

}  // namespace

bool operator==(const StampChange& a, const StampChange& b) {
  const auto same = [](const timespec& x, const timespec& y) {
    return x.tv_sec == y.tv_sec && x.tv_nsec == y.tv_nsec;
  };
  return a.id == b.id && a.kind == b.kind && a.of == b.of && a.path == b.path &&
         a.device == b.device && a.inode == b.inode && same(a.from, b.from) && same(a.to, b.to) &&
         same(a.when, b.when);
}

std::string NewChangeId() {
  std::uint64_t bits = 0;
  ssize_t got;
  do {
    got = getrandom(&bits, sizeof bits, 0);
  } while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(sizeof bits)) {
    // Where getrandom is refused (an old kernel, a sandbox), the clock, the process and a count
    // still tell the ids of all processes apart, mixed by splitmix64.
    static std::uint64_t count = 0;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    bits = static_cast<std::uint64_t>(now.tv_sec) * kNanosecondsPerSecond +
           static_cast<std::uint64_t>(now.tv_nsec) + (static_cast<std::uint64_t>(getpid()) << 40) +
           ++count * 0x9e3779b97f4a7c15;
    bits = (bits ^ (bits >> 30)) * 0xbf58476d1ce4e5b9;
    bits = (bits ^ (bits >> 27)) * 0x94d049bb133111eb;
    bits ^= bits >> 31;
  }
  constexpr char kHex[] = "0123456789abcdef";
  std::string id(kIdLength, '0');
  for (std::size_t i = 0; i < kIdLength; ++i) id[i] = kHex[(bits >> (60 - 4 * i)) & 0xf];
  return id;
}

std::string ChangeRecordLine(const StampChange& change) {
  std::string line(kFormatTag);
  line += "\tchange\t";
  line += change.id;
  (line += '\t') += KindName(change.kind);
  (line += '\t') += change.of.empty() ? std::string_view("-") : std::string_view(change.of);
  AppendFileFields(line, change);
  line += "\tat=";
  AppendTime(line, change.when);
  line += '\t';
  AppendEscapedPath(line, change.path);
  line += '\n';
  return line;
}

std::optional<StampChange> ParseChangeRecord(std::string_view line) {
  const auto fields = Fields(line, kChangeFields);
  if (!fields) return std::nullopt;
  return ParseChangeFields(*fields);
}

Journal::Journal(std::string path) : path_(std::move(path)) {}

std::string Journal::DefaultPath() {
  const auto absolute = [](const char* path) { return path != nullptr && path[0] == '/'; };
  std::string base;
  if (const char* state = std::getenv("XDG_STATE_HOME"); absolute(state)) {
    base = state;
  } else {
    std::string home;
    if (const char* variable = std::getenv("HOME"); absolute(variable)) {
      home = variable;
    } else {
      std::vector<char> buffer(16384);
      passwd entry;
      passwd* found = nullptr;
      if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
          found != nullptr && absolute(found->pw_dir)) {
        home = found->pw_dir;
      }
    }
    if (home.empty()) return "";
    base = home + "/.local/state";
  }
  base = WithoutTrailingSlashes(base);
  if (base == "/") base.clear();
  return base + "/kalendo/journal";
}

void Journal::RecordChange(const StampChange& change) {
  const std::string line = ChangeRecordLine(change);
  CheckWritable(line, ParseChangeRecord(line) == change);
  Append(line, /*sync=*/true);
}

void Journal::RecordApplied(std::string_view id) {
  const std::string line = OutcomeLine("applied", id);
  CheckWritable(line, ParseRecord(line).has_value());
  Append(line, /*sync=*/false);
}

void Journal::RecordRefused(std::string_view id, int error) {
  const std::string line = OutcomeLine("refused", id, std::to_string(error));
  CheckWritable(line, ParseRecord(line).has_value());
  Append(line, /*sync=*/false);
}

void Journal::RecordPassedOver(std::string_view apply_id) {
  const std::string line = OutcomeLine("passed-over", apply_id);
  CheckWritable(line, ParseRecord(line).has_value());
  Append(line, /*sync=*/false);
}

void Journal::RecordGroup(const std::vector<StampChange>& changes) {
  if (changes.empty() || !GroupReadsBack(changes)) Raise(kWriteFailure, EINVAL);
  const StampChange& first = changes.front();
  std::string text;
  std::size_t longest = 0;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const std::size_t before = text.size();
    AppendMemberLine(text, first.id, i, changes[i]);
    longest = std::max(longest, text.size() - before);
    if (text.size() > kMaxGroupBytes) Raise(kWriteFailure, EFBIG);
  }
  if (longest > kMaxLineLength + 1) Raise(kWriteFailure, ENAMETOOLONG);
  // The group's own line comes last: a write cut short leaves members without it, which count
  // for nothing.
  text += kFormatTag;
  ((text += "\tgroup\t") += first.id) += '\t';
  text += KindName(first.kind);
  (text += '\t') += first.of.empty() ? std::string_view("-") : std::string_view(first.of);
  (text += "\tfiles=") += std::to_string(changes.size());
  text += "\tat=";
  AppendTime(text, first.when);
  text += '\n';
  Append(text, /*sync=*/true);
}

void Journal::RecordGroupRefusals(std::string_view id,
                                  const std::vector<std::pair<std::size_t, int>>& refused) {
  std::string text;
  for (const auto& [index, error] : refused) {
    std::string more = std::to_string(index);
    (more += '\t') += std::to_string(error);
    text += OutcomeLine("member-refused", id, more);
  }
  text += OutcomeLine("applied", id);
  const bool valid = IsId(id) && std::all_of(refused.begin(), refused.end(),
                                             [](const auto& member) { return member.second >= 0; });
  if (!valid) Raise(kWriteFailure, EINVAL);
  Append(text, /*sync=*/false);
}

// An append costs opening and locking the lock file, opening the journal, an fstat, a one-byte
// pread (whether the last line ends), one write and one fsync, and the directory's fsync when the
// journal is new. Only an append that passes a check point (see PassesCheckPoint) reads more:
// the journal's newest kMaxRecords + 1 lines, backwards, and rewrites it when there are that many.
void Journal::Append(const std::string& line, bool sync) {
  if (path_.empty()) Raise(kWriteFailure, ENOENT);
  const std::string directory(DirectoryOf(path_));
  const std::string lock_path = path_ + ".lock";
  constexpr int kLockFlags = O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  std::vector<std::string> made;
  UniqueFd lock(open(lock_path.c_str(), kLockFlags, 0600));
  if (!lock.IsOpen() && errno == ENOENT) {
    made = MakeDirectories(directory);
    lock.Reset(open(lock_path.c_str(), kLockFlags, 0600));
  }
  if (!lock.IsOpen()) RaiseOpenFailure(kWriteFailure, lock_path, errno);
  if (!Lock(lock.Get(), LOCK_EX)) Raise(kWriteFailure, errno);

  constexpr int kFlags = O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  // Under the lock, only a process that takes no lock can create the journal between the two.
  UniqueFd journal(open(path_.c_str(), kFlags));
  bool created = false;
  if (!journal.IsOpen() && errno == ENOENT) {
    journal.Reset(open(path_.c_str(), kFlags | O_CREAT | O_EXCL, 0600));
    created = journal.IsOpen();
  }
  if (!journal.IsOpen()) RaiseOpenFailure(kWriteFailure, path_, errno);
  const off_t size = RegularFileSize(journal.Get(), kWriteFailure);

  // A line that an earlier append left cut short ends here, so that this record starts a line.
  std::string text;
  char last = '\n';
  if (size > 0) {
    const ssize_t got = pread(journal.Get(), &last, 1, size - 1);
    if (got != 1) Raise(kWriteFailure, got < 0 ? errno : EIO);
  }
  if (last != '\n') text += '\n';
  text += line;

  bool durable = WriteAll(journal.Get(), text) && (!sync || fsync(journal.Get()) == 0) &&
                 (!created || SyncDirectory(directory));
  for (const std::string& made_directory : made) {
    durable = durable && SyncDirectory(std::string(DirectoryOf(made_directory)));
  }
  if (!durable) {
    const int error = errno;
    // Under the lock no other append came after ours, so this cuts exactly what it wrote.
    if (ftruncate(journal.Get(), size) == 0) fsync(journal.Get());
    Raise(kWriteFailure, error);
  }
  const off_t new_size = size + static_cast<off_t>(text.size());
  if (PassesCheckPoint(size, new_size)) TrimToNewest(path_, journal.Get(), new_size);
}

std::optional<StampStep> Journal::NextUndoStep() const {
  std::optional<StampStep> answer;
  ScanCountedChanges(path_, [&](StampStep& step, bool first_for_its_apply) {
    const StampChange::Kind kind = step.changes.front().kind;
    if (!first_for_its_apply || kind == StampChange::Kind::kUndo) return false;
    answer = kind == StampChange::Kind::kApply ? std::move(step) : AsApply(std::move(step), false);
    return true;
  });
  return answer;
}

std::optional<StampStep> Journal::NextRedoStep() const {
  std::optional<StampStep> answer;
  ScanCountedChanges(path_, [&](StampStep& step, bool first_for_its_apply) {
    const StampChange::Kind kind = step.changes.front().kind;
    // A fresh Apply empties the redo stack: nothing undone before it can be redone.
    if (kind == StampChange::Kind::kApply) return true;
    if (!first_for_its_apply || kind == StampChange::Kind::kRedo) return false;
    answer = AsApply(std::move(step), true);
    return true;
  });
  return answer;
}

std::optional<StampChange> Journal::NextUndo() const {
  std::optional<StampStep> step = NextUndoStep();
  if (!step) return std::nullopt;
  return std::move(step->changes.front());
}

std::optional<StampChange> Journal::NextRedo() const {
  std::optional<StampStep> step = NextRedoStep();
  if (!step) return std::nullopt;
  return std::move(step->changes.front());
}

}  // namespace kalendo
