/*
 * Turns steps and outcomes into lines of tab-separated text and back again. A step is written as a
 * body, with a line for each directory and each member, and then a step line that states the
 * counts and the byte length of that body. WriteStep first asks StepReadsBack, because the writers
 * under it lean on the ranges checked there. Reading runs the other way: ParseLine takes a single
 * line, and for a step line its result tells ParseStepBody how long the body must be and what it
 * must hold. Lines tagged K1 are read too, and OldGroupStep joins the separate lines of a K1 group
 * into one step.
 */
#include "core/history/record_codec.h"

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <utility>

#include "core/files/path.h"
#include "core/time/ascii.h"
#include "core/time/decimal.h"
#include "core/time/utf8.h"

namespace kalendo::record {
namespace {

static_assert(sizeof(time_t) == 8, "times are written and read as 64-bit seconds");

// Both tags must have the same length: ParseLine uses the length of kTag to find the tab and strip
// the tag, whichever of the two it met.
constexpr std::string_view kOldTag = "K1";
constexpr std::string_view kTag = "K2";
// An id is 64 bits as sixteen lowercase hex digits, zeros in front included, as NewStepId writes
// it and IsId demands.
constexpr std::size_t kIdLength = 16;
constexpr long kNanosecondsPerSecond = 1'000'000'000;

// The table of record kinds: the name of each line that stands alone, and of each body line.
constexpr std::string_view kChangeName = "change";  // a step of one file (in K1: its whole line)
constexpr std::string_view kGroupName = "group";
constexpr std::string_view kMemberName = "member";  // K1 only
constexpr std::string_view kAppliedName = "applied";
constexpr std::string_view kRefusedName = "refused";
constexpr std::string_view kMemberRefusedName = "member-refused";
constexpr std::string_view kStoredName = "stored";
constexpr std::string_view kPassedOverName = "passed-over";
constexpr char kInodeDirectory = 'd';
constexpr char kRelativeDirectory = 'r';  // a 'd' whose path is told from the one before
// A line of this kind carries a volume, the path below its mount and the full path, but no device
// or inode numbers.
constexpr char kVolumeDirectory = 'v';
// A member whose new time is the step's own `to`, so its line leaves that time out.
constexpr char kSharedTimeFile = 'f';
// A member with a `to` of its own, written as the difference from its `from`.
constexpr char kOwnTimeFile = 't';

constexpr std::string_view OutcomeName(Outcome::Kind kind) noexcept {
  switch (kind) {
    case Outcome::Kind::kApplied:
      return kAppliedName;
    case Outcome::Kind::kRefused:
      return kRefusedName;
    case Outcome::Kind::kMemberRefused:
      return kMemberRefusedName;
    case Outcome::Kind::kStored:
      return kStoredName;
    case Outcome::Kind::kPassedOver:
      return kPassedOverName;
  }
  // Reached only for a value outside the enumeration. The switch has no default, so a compiler
  // with switch warnings on points here when a kind is added.
  return {};
}

constexpr std::string_view KindName(StepKind kind) noexcept {
  switch (kind) {
    case StepKind::kApply:
      return "apply";
    case StepKind::kUndo:
      return "undo";
    case StepKind::kRedo:
      return "redo";
  }
  return {};
}

// Searches through KindName, so each spelling stands in one place for writing and reading. A new
// kind must also join the list in this loop, or its lines are written but not read.
std::optional<StepKind> KindNamed(std::string_view name) noexcept {
  for (const auto kind : {StepKind::kApply, StepKind::kUndo, StepKind::kRedo}) {
    if (name == KindName(kind)) return kind;
  }
  return std::nullopt;
}

bool IsId(std::string_view text) noexcept {
  return text.size() == kIdLength &&
         std::all_of(text.begin(), text.end(), [](char c) { return IsLowerHexDigit(c); });
}

// The seconds may be any value, negative ones too. AppendTime, Difference and Sum count on
// nanoseconds in this range, and it also shuts out the special UTIME_NOW and UTIME_OMIT values of
// Linux, which lie above it.
bool ValidTime(const timespec& time) noexcept {
  return time.tv_nsec >= 0 && time.tv_nsec < kNanosecondsPerSecond;
}

bool SameTime(const timespec& a, const timespec& b) noexcept {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A time as its exact decimal value, as a person reads it: {-2, 500000000} is "-1.500000000";
// with `short_form` a whole second drops its fraction ("1700000000").
void AppendTime(std::string& out, const timespec& time, bool short_form) {
  std::uint64_t whole;
  long fraction = time.tv_nsec;  // [0, 1e9)
  if (time.tv_sec >= 0) {
    whole = static_cast<std::uint64_t>(time.tv_sec);
  } else {
    out += '-';
    // -(tv_sec + 1) is in [0, 2^63 - 1]; the nanoseconds count towards zero from tv_sec + 1.
    whole = static_cast<std::uint64_t>(-(time.tv_sec + 1));
    // The text counts away from zero while tv_nsec counts up from tv_sec, so a negative time has
    // to be turned round. {-1, 0} has whole 0, raised to 1, and gives "-1"; {-1, 999999999} keeps
    // whole 0 with fraction 1 and gives "-0.000000001". The sign is written apart from the number,
    // since "-0" could not come from an integer.
    if (fraction == 0) {
      ++whole;
    } else {
      fraction = kNanosecondsPerSecond - fraction;
    }
  }
  out += std::to_string(whole);
  if (short_form && fraction == 0) return;
  const std::string digits = std::to_string(fraction);
  out += '.';
  // The zeros keep the place value: a fraction of 5000 becomes "000005000". This needs a fraction
  // below 1e9, as with ten digits the unsigned subtraction would wrap to a huge count.
  out.append(9 - digits.size(), '0');
  out += digits;
}

// The time a text of AppendTime gives; the fraction may be left out only with `short_form`.
std::optional<timespec> ParseTime(std::string_view text, bool short_form) noexcept {
  const bool negative = text.starts_with('-');
  if (negative) text.remove_prefix(1);
  const std::size_t dot = text.find('.');
  // Without a dot the answer hangs on `short_form`; with one, exactly nine characters must follow.
  // So "1.5" is refused rather than read as five nanoseconds, and the fraction stays below one
  // second.
  if (dot == std::string_view::npos ? !short_form : text.size() - dot - 1 != 9) {
    return std::nullopt;
  }
  const std::optional<std::uint64_t> whole = WholeDecimal<std::uint64_t>(text.substr(0, dot));
  const std::optional<std::uint64_t> fraction =
      dot == std::string_view::npos ? std::optional<std::uint64_t>(0)
                                    : WholeDecimal<std::uint64_t>(text.substr(dot + 1));
  if (!whole || !fraction) return std::nullopt;
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;  // |INT64_MIN|
  timespec time{};
  if (!negative) {
    if (*whole >= kLimit) return std::nullopt;
    time.tv_sec = static_cast<time_t>(*whole);
    time.tv_nsec = static_cast<long>(*fraction);
  } else if (*fraction == 0) {
    // Here the limit itself is allowed, unlike in the other two branches: "-9223372036854775808"
    // is exactly the smallest tv_sec.
    if (*whole > kLimit) return std::nullopt;
    time.tv_sec = static_cast<time_t>(0 - *whole);  // [INT64_MIN, 0], by two's complement
  } else {
    // Undoes the turn made in AppendTime: "-1.500000000" has whole 1, so tv_sec is -(1 + 1) = -2
    // and tv_nsec is 1e9 - 500000000. A whole of 2^63 with a fraction would lie below the smallest
    // time.
    if (*whole >= kLimit) return std::nullopt;
    time.tv_sec = static_cast<time_t>(0 - (*whole + 1));  // [INT64_MIN, -1]
    time.tv_nsec = kNanosecondsPerSecond - static_cast<long>(*fraction);
  }
  return time;
}

// a - b, or nothing when it does not fit.
std::optional<timespec> Difference(const timespec& a, const timespec& b) noexcept {
  timespec d{};
  if (__builtin_sub_overflow(a.tv_sec, b.tv_sec, &d.tv_sec)) return std::nullopt;
  d.tv_nsec = a.tv_nsec - b.tv_nsec;  // (-1e9, 1e9)
  // Borrows a second so that the result is again a valid time. {5, 200000000} - {3, 700000000}
  // gives {2, -500000000} at first and then {1, 500000000}. A negative difference takes the same
  // form, with only tv_sec below zero.
  if (d.tv_nsec < 0) {
    if (__builtin_sub_overflow(d.tv_sec, 1, &d.tv_sec)) return std::nullopt;
    d.tv_nsec += kNanosecondsPerSecond;
  }
  return d;
}

// a + b, or nothing when it does not fit.
std::optional<timespec> Sum(const timespec& a, const timespec& b) noexcept {
  timespec s{};
  if (__builtin_add_overflow(a.tv_sec, b.tv_sec, &s.tv_sec)) return std::nullopt;
  s.tv_nsec = a.tv_nsec + b.tv_nsec;  // [0, 2e9)
  // One carry is enough, since two valid nanosecond parts add up to less than two seconds.
  if (s.tv_nsec >= kNanosecondsPerSecond) {
    if (__builtin_add_overflow(s.tv_sec, 1, &s.tv_sec)) return std::nullopt;
    s.tv_nsec -= kNanosecondsPerSecond;
  }
  return s;
}

// The bytes with a backslash doubled and every byte that could break a line or a field, or hide
// in a text editor, written as \xhh: controls, DEL and bytes that start no well-formed UTF-8
// sequence.
void AppendEscaped(std::string& out, std::string_view bytes) {
  constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < bytes.size();) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    // A length of 1 for a byte of 0x80 or more means that no well-formed sequence starts there.
    // Longer sequences are copied whole, so readable names stay readable, while a tab in a name
    // becomes \x09 and can't be taken for the end of a field.
    const std::size_t length = Utf8SequenceLength(bytes, i);
    if (byte == '\\') {
      out += "\\\\";
    } else if (byte < 0x20 || byte == 0x7f || (byte >= 0x80 && length == 1)) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    } else {
      out.append(bytes.substr(i, length));
    }
    i += length;
  }
}

// The bytes an escaped field stands for; nothing for a field with a raw control byte, an unknown
// escape or a NUL, none of which our fields hold.
std::optional<std::string> ParseEscaped(std::string_view field) {
  std::string bytes;
  bytes.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    const auto byte = static_cast<unsigned char>(field[i]);
    if (byte < 0x20 || byte == 0x7f) return std::nullopt;
    if (byte != '\\') {
      bytes += field[i];
    } else if (i + 1 < field.size() && field[i + 1] == '\\') {
      bytes += '\\';
      ++i;
    } else if (i + 3 < field.size() && field[i + 1] == 'x' && HexDigitValue(field[i + 2]) >= 0 &&
               HexDigitValue(field[i + 3]) >= 0) {
      const int value = HexDigitValue(field[i + 2]) * 16 + HexDigitValue(field[i + 3]);  // [0, 255]
      if (value == 0) return std::nullopt;
      bytes += static_cast<char>(value);
      // Passes the x and the two digits; the loop's own step passes the backslash.
      i += 3;
    } else {
      return std::nullopt;
    }
  }
  return bytes;
}

// The tab-separated fields of `line`; the last takes the rest of the line, tabs and all, once
// `most` are taken.
std::vector<std::string_view> Split(std::string_view line, std::size_t most) {
  std::vector<std::string_view> fields;
  while (fields.size() + 1 < most) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) break;
    fields.push_back(line.substr(0, tab));
    line.remove_prefix(tab + 1);
  }
  fields.push_back(line);
  return fields;
}

// The value of a "name=value" field.
std::optional<std::string_view> Labelled(std::string_view field, std::string_view name) noexcept {
  // The name must be followed at once by "=", so "at" does not match "att=5". The value may come
  // out empty, and it is then up to the parser of the value to judge it.
  if (field.size() <= name.size() || !field.starts_with(name) || field[name.size()] != '=') {
    return std::nullopt;
  }
  return field.substr(name.size() + 1);
}

std::optional<std::uint64_t> Number(std::string_view text) noexcept {
  return WholeDecimal<std::uint64_t>(text);
}

std::optional<std::uint64_t> LabelledNumber(std::string_view field, std::string_view name) {
  const auto value = Labelled(field, name);
  return value ? Number(*value) : std::nullopt;
}

std::optional<timespec> LabelledTime(std::string_view field, std::string_view name,
                                     bool short_form) {
  const auto value = Labelled(field, name);
  return value ? ParseTime(*value, short_form) : std::nullopt;
}

bool ValidName(std::string_view name) noexcept {
  return !name.empty() && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// A path has to be absolute, as PathFrom starts comparing after the first byte and takes the
// leading slash of both paths for granted.
bool ValidDirectoryPath(std::string_view path) noexcept {
  return path.starts_with('/') && path.find('\0') == std::string_view::npos;
}

// The id, kind and `of` fields of a step line; false when they do not fit together.
bool ParseStepFields(std::string_view id, std::string_view kind, std::string_view of, Step& step) {
  const std::optional<StepKind> parsed = KindNamed(kind);
  // An apply refers to no other step and must say "-", while an undo or redo must name the id of
  // one. Everything is checked before `step` is touched, so a refused line leaves it as it was.
  if (!IsId(id) || !parsed || (*parsed == StepKind::kApply ? of != "-" : !IsId(of))) return false;
  step.id = id;
  step.kind = *parsed;
  if (*parsed != StepKind::kApply) step.of = of;
  return true;
}

// Begins with a tab and ends without one, so the caller puts the name of the line before it and
// its own fields after it. An empty `of` becomes the "-" that ParseStepFields expects.
void AppendStepFields(std::string& out, const Step& step) {
  ((out += '\t') += step.id) += '\t';
  out += KindName(step.kind);
  (out += '\t') += step.of.empty() ? std::string_view("-") : std::string_view(step.of);
}

// How `path` is told from `previous`: the components of `previous` to drop from its end, and
// the part to add after them ("" for none); as in a walk, where the next directory is mostly a
// subdirectory or a sibling of the one before.
//   PathFrom("/a/b/c", "/a/b/d/e")  // {1, "d/e"}
std::pair<std::size_t, std::string_view> PathFrom(std::string_view previous,
                                                  std::string_view path) {
  std::size_t shared = 0;  // the bytes of the components both paths start with
  for (std::size_t i = 1; i <= std::min(previous.size(), path.size()); ++i) {
    if (i < previous.size() && i < path.size() && previous[i] != path[i]) break;
    const bool end_of_previous = i == previous.size() || previous[i] == '/';
    const bool end_of_path = i == path.size() || path[i] == '/';
    // Only a place where a component ends in both paths counts as shared, so "/a/b" and "/a/bc"
    // share "/a" and not "/a/b". In the example above `shared` goes to 2 and then 4, and the loop
    // stops at 'c' against 'd'.
    if (end_of_previous && end_of_path) shared = i;
    if (i == previous.size() || i == path.size()) break;
  }
  const std::string_view rest = previous.substr(shared);
  // Each slash left in `previous` stands for one component to drop: "/c" counts as 1. When `path`
  // lies below `previous`, nothing is left and the count is 0.
  const std::size_t up = static_cast<std::size_t>(std::count(rest.begin(), rest.end(), '/'));
  std::string_view added = path.substr(shared);
  if (added.starts_with('/')) added.remove_prefix(1);
  return {up, added};
}

// The path told by dropping `up` components from the end of `previous` and adding `added`;
// nothing when `previous` has fewer.
std::optional<std::string> PathAfter(std::string_view previous, std::size_t up,
                                     std::string_view added) {
  std::string_view kept = previous;
  for (std::size_t i = 0; i < up; ++i) {
    // The count comes from the text being read, so a climb above the root is refused here instead
    // of yielding a wrong path.
    if (kept == "/") return std::nullopt;
    kept = DirectoryOf(kept);
  }
  std::string path(kept);
  if (!added.empty()) {
    // The root already ends in the slash that parts it from what is added.
    if (path != "/") path += '/';
    path += added;
  }
  return path;
}

void AppendDirectoryLine(std::string& out, const Directory& directory, const Directory* previous) {
  // A volume line holds neither file_device nor a shortened path. That is why StepReadsBack wants
  // file_device to be 0 for such a directory: another value would be lost.
  if (const VolumeIdentity* volume = std::get_if<VolumeIdentity>(&directory.identity)) {
    (out += kVolumeDirectory) += '\t';
    AppendEscaped(out, volume->volume);
    out += '\t';
    AppendEscaped(out, volume->below_mount);
    out += '\t';
    AppendEscaped(out, directory.path);
    out += '\n';
    return;
  }
  std::pair<std::size_t, std::string_view> relative{0, {}};
  if (previous != nullptr) relative = PathFrom(previous->path, directory.path);
  // The short form is taken only when it saves more than 8 bytes of path. From "/srv/photos/2023"
  // to "/srv/photos/2024" the added part is "2024", and 4 + 8 < 16, so the line says 1 and "2024".
  // Paths that share no component save just the leading slash, so they are written in full, and
  // PathAfter is not asked to drop the root.
  const bool told_from_previous =
      previous != nullptr && relative.second.size() + 8 < directory.path.size();
  (out += told_from_previous ? kRelativeDirectory : kInodeDirectory) += '\t';
  if (const InodeIdentity* inode = std::get_if<InodeIdentity>(&directory.identity)) {
    ((out += std::to_string(inode->device)) += '\t') += std::to_string(inode->inode);
  } else {
    // An identity of neither kind becomes two dashes, for which ParseDirectoryLine leaves the
    // identity at its default.
    out += "-\t-";
  }
  (out += '\t') += std::to_string(directory.file_device);
  out += '\t';
  if (told_from_previous) {
    (out += std::to_string(relative.first)) += '\t';
    AppendEscaped(out, relative.second);
  } else {
    AppendEscaped(out, directory.path);
  }
  out += '\n';
}

void AppendMemberLine(std::string& out, const Step& step, const Member& member) {
  (out += member.to ? kOwnTimeFile : kSharedTimeFile) += '\t';
  (out += std::to_string(member.inode)) += '\t';
  AppendTime(out, member.from, true);
  if (member.to) {
    out += '\t';
    // The dereference holds because StepReadsBack has already made sure that this difference fits.
    // A move from 1700000000 to 1700003600 is written as just "3600".
    AppendTime(out, *Difference(*member.to, member.from), true);
  }
  out += '\t';
  AppendEscaped(out, member.name);
  out += '\n';
  (void)step;
}

// The directory of a body line, the one before it `previous` (null for none).
std::optional<Directory> ParseDirectoryLine(const std::vector<std::string_view>& f,
                                            const Directory* previous) {
  Directory directory;
  if (f[0].size() != 1) return std::nullopt;
  const bool relative = f[0][0] == kRelativeDirectory;
  if (f[0][0] == kVolumeDirectory && f.size() == 4) {
    std::optional<std::string> volume = ParseEscaped(f[1]);
    std::optional<std::string> below = ParseEscaped(f[2]);
    if (!volume || !below || !below->starts_with('/')) return std::nullopt;
    directory.identity = VolumeIdentity{std::move(*volume), std::move(*below)};
  } else if ((f[0][0] == kInodeDirectory && f.size() == 5) ||
             (relative && f.size() == 6 && previous != nullptr)) {
    const auto file_device = Number(f[3]);
    if (!file_device) return std::nullopt;
    directory.file_device = *file_device;
    if (f[1] != "-" || f[2] != "-") {
      const auto device = Number(f[1]);
      const auto inode = Number(f[2]);
      if (!device || !inode) return std::nullopt;
      directory.identity = InodeIdentity{*device, *inode};
    }
  } else {
    return std::nullopt;
  }
  std::optional<std::string> path = ParseEscaped(f.back());
  // For an 'r' line the last field is only the part to add, and the count before it says how far
  // to climb. The joined path then passes the same check as a path written in full.
  if (path && relative) {
    const std::optional<std::size_t> up = Number(f[4]);
    path = up ? PathAfter(previous->path, *up, *path) : std::nullopt;
  }
  if (!path || !ValidDirectoryPath(*path)) return std::nullopt;
  directory.path = std::move(*path);
  return directory;
}

// The line does not say which directory the member is in; ParseStepBody fills that in from the
// position of the line.
std::optional<Member> ParseMemberLine(const std::vector<std::string_view>& f) {
  if (f[0].size() != 1) return std::nullopt;
  const bool own = f[0][0] == kOwnTimeFile;
  if (!(own ? f.size() == 5 : f[0][0] == kSharedTimeFile && f.size() == 4)) return std::nullopt;
  const auto inode = Number(f[1]);
  const auto from = ParseTime(f[2], true);
  std::optional<std::string> name = ParseEscaped(f.back());
  if (!inode || !from || !name || !ValidName(*name)) return std::nullopt;
  Member member;
  member.inode = *inode;
  member.from = *from;
  member.name = std::move(*name);
  if (own) {
    const auto difference = ParseTime(f[3], true);
    if (!difference) return std::nullopt;
    // The field holds a difference, so the member's time is `from` plus that: 1700000000 and "-60"
    // give 1699999940.
    member.to = Sum(*from, *difference);
    if (!member.to) return std::nullopt;
  }
  return member;
}

// The body of `step`, each piece of about `piece` bytes given to `write` in order.
void WriteBody(const Step& step, std::size_t piece,
               const std::function<void(std::string_view)>& write, std::uint64_t& bytes) {
  std::string out;
  std::size_t next_directory = 0;
  const auto flush = [&](bool always) {
    // Called after whole member lines, so a piece does not end inside a line. Each piece but the
    // last has at least `piece` bytes and may run over by the lines that crossed the mark.
    if (out.empty() || (!always && out.size() < piece)) return;
    bytes += out.size();
    // The view is good only during the call, as the buffer is cleared right after it; `write` must
    // use or copy the bytes before it returns.
    write(out);
    out.clear();
  };
  const auto next = [&] {
    const Directory* previous =
        next_directory > 0 ? &step.directories[next_directory - 1] : nullptr;
    AppendDirectoryLine(out, step.directories[next_directory++], previous);
  };
  // A reader puts a member under the latest directory line, so every directory up to the member's
  // own goes out first. With one directory written and a member in directory 2, directories 1 and
  // 2 both come before it, even if 1 has no members. This works only for members sorted by
  // directory.
  for (const Member& member : step.members) {
    while (next_directory <= member.directory) next();
    AppendMemberLine(out, step, member);
    flush(false);
  }
  while (next_directory < step.directories.size()) next();
  flush(true);
}

// Nine fields follow the tag, in the order in which ParseLine numbers them. For a body of
// "d\t1\t2\t1\t/a\n" (11 bytes) and "f\t7\t5\tx\n" (8 bytes) the line ends in files=1, dirs=1 and
// bytes=19. The time `at` is written with its fraction even when that is zero, and ParseLine
// insists on it.
std::string StepLineText(const Step& step, std::uint64_t body_bytes) {
  std::string line(kTag);
  (line += '\t') += step.group ? kGroupName : kChangeName;
  AppendStepFields(line, step);
  line += "\tat=";
  AppendTime(line, step.when, false);
  line += "\tto=";
  AppendTime(line, step.to, true);
  (line += "\tfiles=") += std::to_string(step.members.size());
  (line += "\tdirs=") += std::to_string(step.directories.size());
  (line += "\tbytes=") += std::to_string(body_bytes);
  line += '\n';
  return line;
}

// An old line: "K1", then its kind and fields.
std::optional<Line> ParseOldLine(const std::vector<std::string_view>& f) {
  if (f[0] == kChangeName && f.size() == 10) {
    Step step;
    step.group = false;
    if (!ParseStepFields(f[1], f[2], f[3], step)) return std::nullopt;
    const auto device = LabelledNumber(f[4], "dev");
    const auto inode = LabelledNumber(f[5], "ino");
    const auto from = LabelledTime(f[6], "from", false);
    const auto to = LabelledTime(f[7], "to", false);
    const auto when = LabelledTime(f[8], "at", false);
    std::optional<std::string> path = ParseEscaped(f[9]);
    if (!device || !inode || !from || !to || !when || !path || !path->starts_with('/')) {
      return std::nullopt;
    }
    step.when = *when;
    step.to = *to;
    const std::string_view name = BaseName(*path);
    if (!ValidName(name)) return std::nullopt;
    // The old line has only a device number, so the directory gets a default identity and that
    // number as its file_device. The single member needs no `to`, since its time is the step's.
    step.directories.push_back({std::string(DirectoryOf(*path)), {}, *device});
    step.members.push_back({0, std::string(name), *inode, *from, std::nullopt});
    return step;
  }
  if (f[0] == kMemberName && f.size() == 8) {
    const auto index = Number(f[2]);
    const auto device = LabelledNumber(f[3], "dev");
    const auto inode = LabelledNumber(f[4], "ino");
    const auto from = LabelledTime(f[5], "from", false);
    const auto to = LabelledTime(f[6], "to", false);
    std::optional<std::string> path = ParseEscaped(f[7]);
    if (!IsId(f[1]) || !index || !device || !inode || !from || !to || !path ||
        !path->starts_with('/') || !ValidName(BaseName(*path))) {
      return std::nullopt;
    }
    return OldMember{std::string(f[1]), *index, std::move(*path), *device, *inode, *from, *to};
  }
  if (f[0] == kGroupName && f.size() == 6) {
    OldGroupLine group;
    group.step.group = true;
    const auto files = LabelledNumber(f[4], "files");
    const auto when = LabelledTime(f[5], "at", false);
    // A group of no files is refused, which OldGroupStep relies on when it looks at the first
    // member. The line has no `to`; that too comes from the members.
    if (!ParseStepFields(f[1], f[2], f[3], group.step) || !files || *files == 0 || !when) {
      return std::nullopt;
    }
    group.step.when = *when;
    group.files = *files;
    return group;
  }
  return std::nullopt;
}

std::optional<Outcome> ParseOutcome(const std::vector<std::string_view>& f) {
  // The size is checked first because f[1] may not exist. Step lines have an id in the same place,
  // but their names match no branch below, so they come out as nothing and ParseLine goes on with
  // them.
  if (f.size() < 2 || !IsId(f[1])) return std::nullopt;
  Outcome outcome;
  outcome.id = f[1];
  // An error is a non-negative int. Each branch tests its fields in its condition before the
  // values are dereferenced in its body.
  const auto error = [&](std::size_t i) {
    const auto value = WholeDecimal<int>(f[i]);
    return value && *value >= 0 ? value : std::nullopt;
  };
  if (f[0] == kAppliedName && f.size() == 2) {
    outcome.kind = Outcome::Kind::kApplied;
  } else if (f[0] == kPassedOverName && f.size() == 2) {
    outcome.kind = Outcome::Kind::kPassedOver;
  } else if (f[0] == kRefusedName && f.size() == 3 && error(2)) {
    outcome.kind = Outcome::Kind::kRefused;
    outcome.error = *error(2);
  } else if (f[0] == kMemberRefusedName && f.size() == 4 && Number(f[2]) && error(3)) {
    outcome.kind = Outcome::Kind::kMemberRefused;
    outcome.index = *Number(f[2]);
    outcome.error = *error(3);
  } else if (f[0] == kStoredName && f.size() == 4 && Number(f[2]) && ParseTime(f[3], true)) {
    outcome.kind = Outcome::Kind::kStored;
    outcome.index = *Number(f[2]);
    outcome.stored = *ParseTime(f[3], true);
  } else {
    return std::nullopt;
  }
  return outcome;
}

}  // namespace

bool operator==(const Outcome& a, const Outcome& b) {
  return a.kind == b.kind && a.id == b.id && a.index == b.index && a.error == b.error &&
         SameTime(a.stored, b.stored);
}

bool operator==(const Directory& a, const Directory& b) {
  return a.path == b.path && a.identity == b.identity && a.file_device == b.file_device;
}

// A `to` that is set differs from one that is not, even when it repeats the step's time.
// ParseStepBody drops such a repeat, so a step written with one compares unequal to the step read
// back.
bool operator==(const Member& a, const Member& b) {
  return a.directory == b.directory && a.name == b.name && a.inode == b.inode &&
         SameTime(a.from, b.from) && a.to.has_value() == b.to.has_value() &&
         (!a.to || SameTime(*a.to, *b.to));
}

bool operator==(const Step& a, const Step& b) {
  return a.id == b.id && a.kind == b.kind && a.of == b.of && a.group == b.group &&
         SameTime(a.when, b.when) && SameTime(a.to, b.to) && a.directories == b.directories &&
         a.members == b.members;
}

// Checks what the writers take for granted and what the parsers would refuse. A step that is not a
// group must have exactly one member; a group may have one or more.
bool StepReadsBack(const Step& step) noexcept {
  if (!IsId(step.id) || (step.kind == StepKind::kApply ? !step.of.empty() : !IsId(step.of)) ||
      !ValidTime(step.when) || !ValidTime(step.to) || step.members.empty() ||
      (!step.group && step.members.size() != 1)) {
    return false;
  }
  for (const Directory& directory : step.directories) {
    if (!ValidDirectoryPath(directory.path)) return false;
    if (const VolumeIdentity* volume = std::get_if<VolumeIdentity>(&directory.identity)) {
      if (!volume->below_mount.starts_with('/') || volume->volume.find('\0') != std::string::npos ||
          volume->below_mount.find('\0') != std::string::npos || directory.file_device != 0) {
        return false;
      }
    }
  }
  std::size_t directory = 0;
  for (const Member& member : step.members) {
    // Directory indices may not go down. 0, 0, 2 is fine, but in 0, 2, 1 the last member would
    // follow the line of directory 2 and be read back as lying there.
    if (member.directory < directory || member.directory >= step.directories.size() ||
        !ValidName(member.name) || !ValidTime(member.from) ||
        (member.to && (!ValidTime(*member.to) || !Difference(*member.to, member.from)))) {
      return false;
    }
    directory = member.directory;
  }
  return true;
}

// A false result means that nothing was written, since the check comes before the first call of
// `write`. The step line goes last, in a call of its own, because its byte count is known only
// after the body. A reader therefore finds the body just before the line that describes it.
bool WriteStep(const Step& step, std::size_t piece,
               const std::function<void(std::string_view)>& write) {
  if (!StepReadsBack(step)) return false;
  std::uint64_t bytes = 0;
  WriteBody(step, piece, write, bytes);
  write(StepLineText(step, bytes));
  return true;
}

// The text is empty when StepReadsBack refuses the step, as the result of WriteStep is not passed
// on.
std::string StepText(const Step& step) {
  std::string text;
  WriteStep(step, std::size_t{1} << 20, [&](std::string_view piece) { text += piece; });
  return text;
}

std::string OutcomeLine(const Outcome& outcome) {
  std::string line(kTag);
  (line += '\t') += OutcomeName(outcome.kind);
  (line += '\t') += outcome.id;
  // The order is index, then error or stored time, and ParseOutcome counts on it: a refused member
  // has an index and an error, a stored one an index and a time.
  if (outcome.kind == Outcome::Kind::kMemberRefused || outcome.kind == Outcome::Kind::kStored) {
    (line += '\t') += std::to_string(outcome.index);
  }
  if (outcome.kind == Outcome::Kind::kRefused || outcome.kind == Outcome::Kind::kMemberRefused) {
    (line += '\t') += std::to_string(outcome.error);
  }
  if (outcome.kind == Outcome::Kind::kStored) {
    line += '\t';
    // AppendTime can't take nanoseconds out of range, so the field gets a mark instead. ParseTime
    // does not read "?" as a time, so ParseLine gives nothing for such a line.
    if (!ValidTime(outcome.stored)) {
      line += '?';
    } else {
      AppendTime(line, outcome.stored, true);
    }
  }
  line += '\n';
  return line;
}

std::string OldChangeLine(const Step& step, std::uint64_t device, std::uint64_t inode,
                          const timespec& from, const timespec& to, std::string_view path) {
  std::string line(kOldTag);
  (line += '\t') += kChangeName;
  AppendStepFields(line, step);
  (line += "\tdev=") += std::to_string(device);
  (line += "\tino=") += std::to_string(inode);
  // The order here is the field order ParseOldLine expects: from, to, at. All three keep their
  // fraction, as K1 lines have no short form, and a time out of range becomes "?", which is not
  // read back.
  for (const auto& [label, time] :
       {std::pair{"\tfrom=", from}, {"\tto=", to}, {"\tat=", step.when}}) {
    line += label;
    if (!ValidTime(time)) {
      line += '?';
      continue;
    }
    AppendTime(line, time, false);
  }
  line += '\t';
  AppendEscaped(line, path);
  line += '\n';
  return line;
}

std::optional<Line> ParseLine(std::string_view line) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  const bool old = line.starts_with(kOldTag);
  // The length is tested before the byte after the tag is looked at, so a line of just "K2" is
  // refused without reading past its end.
  if (!(old || line.starts_with(kTag)) || line.size() <= kTag.size() || line[kTag.size()] != '\t') {
    return std::nullopt;
  }
  line.remove_prefix(kTag.size() + 1);
  // Ten is the count for a K1 change line, the longest there is. A K2 step line has nine, so one
  // field too many shows up as a tenth and is refused below.
  const std::vector<std::string_view> f = Split(line, 10);
  // Outcomes come before the split by version, so they are read alike under either tag.
  if (std::optional<Outcome> outcome = ParseOutcome(f)) return *outcome;
  if (old) return ParseOldLine(f);
  if ((f[0] != kGroupName && f[0] != kChangeName) || f.size() != 9) return std::nullopt;
  StepLine step_line;
  Step& step = step_line.step;
  step.group = f[0] == kGroupName;
  const auto when = LabelledTime(f[4], "at", false);
  const auto to = LabelledTime(f[5], "to", true);
  const auto files = LabelledNumber(f[6], "files");
  const auto directories = LabelledNumber(f[7], "dirs");
  const auto bytes = LabelledNumber(f[8], "bytes");
  if (!ParseStepFields(f[1], f[2], f[3], step) || !when || !to || !files || *files == 0 ||
      (!step.group && *files != 1) || !directories || !bytes) {
    return std::nullopt;
  }
  step.when = *when;
  step.to = *to;
  step_line.files = *files;
  step_line.directories = *directories;
  step_line.body_bytes = *bytes;
  // The step in here has no directories or members yet, only its own fields and the claims that
  // ParseStepBody holds the body to.
  return step_line;
}

std::optional<Step> ParseStepBody(const StepLine& line, std::string_view body) {
  // The final newline matters to the loop below: with it, each search for a newline succeeds, and
  // the prefix removed stays within the body.
  if (body.size() != line.body_bytes || (!body.empty() && !body.ends_with('\n'))) {
    return std::nullopt;
  }
  Step step = line.step;
  // Every member costs a line of at least 8 bytes, so a count larger than that is false.
  if (line.files > body.size() / 8 || line.directories > body.size() / 8) return std::nullopt;
  step.members.reserve(line.files);
  step.directories.reserve(line.directories);
  while (!body.empty()) {
    const std::size_t newline = body.find('\n');
    const std::vector<std::string_view> f = Split(body.substr(0, newline), 6);
    body.remove_prefix(newline + 1);
    if (std::optional<Member> member = ParseMemberLine(f)) {
      // A member takes the directory line last seen, so one that comes before any directory has
      // nowhere to belong.
      if (step.directories.empty()) return std::nullopt;
      member->directory = step.directories.size() - 1;
      step.members.push_back(std::move(*member));
    } else if (std::optional<Directory> directory = ParseDirectoryLine(
                   f, step.directories.empty() ? nullptr : &step.directories.back())) {
      step.directories.push_back(std::move(*directory));
    } else {
      return std::nullopt;
    }
  }
  // The counts above only sized the vectors. Here they must match the lines found, so a body with
  // a line too few or too many is refused.
  if (step.members.size() != line.files || step.directories.size() != line.directories) {
    return std::nullopt;
  }
  // A member's own time equal to the step's reads back as the step's.
  for (Member& member : step.members) {
    if (member.to && SameTime(*member.to, step.to)) member.to.reset();
  }
  return step;
}

// Wants the members in index order, all with the id of the group line. One that is missing,
// repeated or from another step makes the whole group come out as nothing.
std::optional<Step> OldGroupStep(const OldGroupLine& line, std::vector<OldMember> members) {
  if (members.size() != line.files) return std::nullopt;
  Step step = line.step;
  // The first member's time stands for the step, and only members that differ keep their own.
  // Times of 100, 100 and 160 give a step time of 100 and a `to` on the third member alone.
  // front() needs at least one member, which the nonzero file count from ParseOldLine ensures.
  step.to = members.front().to;
  for (std::size_t i = 0; i < members.size(); ++i) {
    OldMember& member = members[i];
    if (member.id != step.id || member.index != i) return std::nullopt;
    const std::string_view directory = DirectoryOf(member.path);
    // Compares with the last directory only, so paths in /a, /b and /a again give three entries.
    // This keeps the members in their old order with indices that never go down, as StepReadsBack
    // demands. A change of device also starts a new entry, since file_device belongs to the
    // directory.
    if (step.directories.empty() || step.directories.back().path != directory ||
        step.directories.back().file_device != member.device) {
      step.directories.push_back({std::string(directory), {}, member.device});
    }
    std::optional<timespec> to;
    if (!SameTime(member.to, step.to)) to = member.to;
    step.members.push_back({step.directories.size() - 1, std::string(BaseName(member.path)),
                            member.inode, member.from, to});
  }
  return step;
}

std::string NewStepId() {
  std::uint64_t bits = 0;
  ssize_t got;
  // A signal may interrupt the call before it has given any bytes, so that case is tried again;
  // any other failure or a short result goes to the fallback.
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
  // Takes the highest four bits first, with shifts from 60 down to 0. Small values keep their
  // zeros, so 0x1f becomes "000000000000001f" and the length is the one IsId asks for.
  for (std::size_t i = 0; i < kIdLength; ++i) id[i] = kHex[(bits >> (60 - 4 * i)) & 0xf];
  return id;
}

}  // namespace kalendo::record
