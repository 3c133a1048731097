// The text of the journal's records: one table of record kinds, one writer and one parser each,
// and nothing else (no file, no lock, no decision about undo). The store (journal.h) appends what
// this writes and gives back what this reads.
//
// A record is a line or, for a step, a block of lines that ends in the step's own line. Each line
// that stands alone starts with a format tag and holds tab-separated fields. Lines of the earlier
// format (tag "K1", one line a member, its whole path on each) are still read; new records are
// written in this one (tag "K2"), where a step names each of its directories once and then its
// files by name below it:
// (fields shown two spaces apart; in the file, a tab stands between them)
//   d  2049  1835008  2049  /home/ann/notes
//   f  1835041  1700000000.123456789  a.txt
//   f  1835057  1699990000  b.txt
//   t  1835060  1700000000  -3600  c.txt
//   K2  group  5d2e8a01b3c4f697  apply  -  at=1700000100.000000001  to=1699999998  files=3
//       dirs=1  bytes=133
//   K2  member-refused  5d2e8a01b3c4f697  1  1
//   K2  applied  5d2e8a01b3c4f697
// The body lines carry no tag: they are read only as the body of the step line after them, whose
// `bytes` field says where the body starts (a count back from the step line, so that it holds
// when older records are cut from the journal's front), and whose `files` and `dirs` fields say
// how many lines it must hold; a body that does not parse to exactly those is no step. The body
// kinds are:
//   d  a directory known by device and inode: its device, its inode, the device of the files
//      that follow, its absolute path (any length, without links)
//   r  a directory as 'd', its path told from the directory line's before it: the components of
//      that one's path to drop from its end, then the part to add ("" for none); written where
//      it is the shorter, so that a tree of any depth takes a record of its size, not of its
//      size times its depth
//   v  a directory known by the volume it lies on and its path below that volume's mount point,
//      for volumes whose inode numbers do not survive a remount: the volume, the path below the
//      mount point, its absolute path as it was reached
//   f  a file of the directory line before it that gets the step's new time: its inode, the time
//      it had, its name
//   t  a file that gets its own new time, written as a difference from the time it had: its
//      inode, the time it had, the difference, its name
// A time is seconds since the epoch with an optional nine-digit fraction, written as its exact
// decimal value ("-1.500000000" is one and a half seconds before the epoch); a path or name has
// a backslash doubled and every control byte, DEL and byte outside a well-formed UTF-8 sequence
// written as \xhh. A step of one file is written the same way, its own line tagged "change"
// instead of "group"; so are the undo and redo of a step ("undo" or "redo" and the id it undoes
// or redoes in place of "apply" and "-"). For files of up to 24-byte names in one directory,
// with 8-digit inodes, a step takes at most 60 bytes a file.
// The outcome lines of a step (applied, refused, member-refused, stored, passed-over) are alike in
// both formats but for the tag. A stored line gives the time a member of the step has after its
// change where the volume kept another than the one the step names (a volume that rounds, or
// clamps to a range its type does not tell): its index in the step, then that time; a step of
// one file has index 0. It is written only where the two differ, so a journal of a volume that
// keeps what it is asked holds none:
//   K2  stored  5d2e8a01b3c4f697  2  1699996400

#ifndef KALENDO_CORE_HISTORY_RECORD_CODEC_H_
#define KALENDO_CORE_HISTORY_RECORD_CODEC_H_

#include <time.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kalendo::record {

enum class StepKind { kApply, kUndo, kRedo };

// A directory known by its device and inode numbers (where they last as long as the file).
struct InodeIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const InodeIdentity&, const InodeIdentity&) = default;
};

// A directory known by the volume it lies on and its path below the volume's mount point (where
// inode numbers are made up at each mount, as on FAT volumes). `volume` is the volume's own name
// for itself, such as its serial number; how it is found is the volumes' business.
struct VolumeIdentity {
  std::string volume;
  std::string below_mount;  // starts with '/'; "/" for the volume's root
  friend bool operator==(const VolumeIdentity&, const VolumeIdentity&) = default;
};

// Nothing recorded (a record of the earlier format, which names only the file's own device and
// inode): the directory is reached by its path alone.
using DirectoryIdentity = std::variant<std::monostate, InodeIdentity, VolumeIdentity>;

struct Directory {
  std::string path;  // absolute; no NUL; any length
  DirectoryIdentity identity;
  std::uint64_t file_device = 0;  // the device of its files in the step (with InodeIdentity)
  friend bool operator==(const Directory&, const Directory&);
};

struct Member {
  std::size_t directory = 0;  // index into Step::directories
  std::string name;           // one component: no '/', no NUL, not empty
  std::uint64_t inode = 0;
  timespec from{};             // the time it had
  std::optional<timespec> to;  // its own new time; nothing for the step's
  friend bool operator==(const Member&, const Member&);
};

// One step of undo as the journal holds it: one Apply, undo or redo of any number of files.
struct Step {
  std::string id;  // 16 lowercase hex digits, unique among all records of all processes
  StepKind kind = StepKind::kApply;
  std::string of;      // for an undo or a redo, the id of the step it undoes or redoes; else empty
  bool group = false;  // a run over files, which undo reports file by file; else one change
  timespec when{};     // the wall-clock time of the step
  timespec to{};       // the new time of every member that has none of its own
  std::vector<Directory> directories;
  std::vector<Member> members;  // each directory's members follow it, in the step's order
  friend bool operator==(const Step&, const Step&);
};

// What a line that stands alone tells, other than a step: its outcome (for kMemberRefused and
// kStored, of member `index`) or, for kPassedOver, that an Apply is passed over by undo and redo.
// `error` is the system's error number of a refusal, 0 for a file left as it was because it
// changed between its look and its change; `stored`, for kStored, the time the member has after
// the change, which stands in for the step's new time of that member.
struct Outcome {
  enum class Kind { kApplied, kRefused, kMemberRefused, kStored, kPassedOver };
  Kind kind = Kind::kApplied;
  std::string id;
  std::size_t index = 0;
  int error = 0;
  timespec stored{};
  friend bool operator==(const Outcome&, const Outcome&);
};

// The block of lines of `step`, newline included; empty for a step that would not read back as
// itself (see StepReadsBack). Written in pieces, for a step of millions of files: `Write` takes
// each piece of at most about `piece` bytes in order, and the step line comes last.
// Gives false, writing nothing, for a step that would not read back.
bool WriteStep(const Step& step, std::size_t piece,
               const std::function<void(std::string_view)>& write);
std::string StepText(const Step& step);

// Whether `step` reads back as itself: a valid id (and `of` as its kind needs), times whose
// nanoseconds lie in [0, 1e9), at least one member, members of valid directory indexes in
// order, names of one component without NUL and absolute directory paths without NUL.
bool StepReadsBack(const Step& step) noexcept;

// The line of a change of one file in the earlier format, newline included: the step's own
// fields, then the file's device, inode, old and new times and whole path. For tests and tools
// that make journals of that format; the line reads back only for a step that would (see
// StepReadsBack) and an absolute path without NUL.
std::string OldChangeLine(const Step& step, std::uint64_t device, std::uint64_t inode,
                          const timespec& from, const timespec& to, std::string_view path);

// The line of `outcome`, newline included; for kStored, a line that does not parse back when its
// time's nanoseconds lie outside [0, 1e9).
std::string OutcomeLine(const Outcome& outcome);

// What a line (with or without its newline) that stands alone holds, in either format: a step
// line with only its own fields (its body still to be read, see StepLine), an outcome, an old
// change line read whole, or an old member line; nothing for a line of neither format.
struct StepLine {
  Step step;              // without directories and members
  std::size_t files = 0;  // the members its body holds
  std::size_t directories = 0;
  std::uint64_t body_bytes = 0;  // how far before the step line its body starts
};
// An old group's member line: the member of `index` of group `id`, with its whole path.
struct OldMember {
  std::string id;
  std::size_t index = 0;
  std::string path;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  timespec from{};
  timespec to{};
};
// An old group's own line: its members lie just before it, one line each, the last last.
struct OldGroupLine {
  Step step;  // without directories and members
  std::size_t files = 0;
};
using Line = std::variant<StepLine, Outcome, Step, OldMember, OldGroupLine>;
std::optional<Line> ParseLine(std::string_view line);

// The step whose body is `body` (the `body_bytes` before its line) and whose own line is `line`;
// nothing when the body does not hold exactly the directories and files the line names.
std::optional<Step> ParseStepBody(const StepLine& line, std::string_view body);

// The step of an old group from its line and its members in order; nothing when they do not fit.
std::optional<Step> OldGroupStep(const OldGroupLine& line, std::vector<OldMember> members);

// A fresh id for a step: 16 random lowercase hex digits.
std::string NewStepId();

}  // namespace kalendo::record

#endif  // KALENDO_CORE_HISTORY_RECORD_CODEC_H_
