// SPDX-License-Identifier: GPL-3.0-or-later
// The lines of the journal that stand alone: a step's own line, which ends the block of its body
// (body_codec.h), the outcome lines, and the lines of the earlier format; one writer and one
// parser each, and nothing else (no file, no lock, no decision about undo). The store
// (journal.h) appends what this writes and gives back what this reads.
//
// Each such line starts with a format tag and holds tab-separated fields. Lines of the earlier
// format (tag "K1", one line a member, its whole path on each) are still read; new records are
// written in this one (tag "K2"):
// (fields shown two spaces apart; in the file, a tab stands between them)
//   K2  group  5d2e8a01b3c4f697  apply  -  at=1700000100.000000001  to=1699999998  files=3
//       dirs=1  bytes=133
//   K2  member-refused  5d2e8a01b3c4f697  1  1
//   K2  stored  5d2e8a01b3c4f697  2  1699996400
//   K2  applied  5d2e8a01b3c4f697
// A step's line says where its body starts (`bytes`, a count back from the step line, so that it
// holds when older records are cut from the journal's front) and how many lines that body holds
// (`files` and `dirs`); a body that does not parse to exactly those is no step. A step of one
// file is written the same way, its own line tagged "change" instead of "group"; so are the undo
// and redo of a step ("undo" or "redo" and the id it undoes or redoes in place of "apply" and
// "-"). A time is written as in the body, as its exact decimal value.
// The outcome lines of a step (applied, refused, member-refused, stored, passed-over) are alike in
// both formats but for the tag. A member-refused or stored line names a member by its index in
// the step (0 for a step of one file). A stored line gives the time a member has after its change
// where the volume kept another than the one the step names (a volume that rounds, or clamps to
// a range its type does not tell); it is written only where the two differ, so a journal of a
// volume that keeps what it is asked holds none. A step's outcome lines come after its own line,
// each kind in the order of the members' indexes.

#ifndef KALENDO_CORE_HISTORY_RECORD_CODEC_H_
#define KALENDO_CORE_HISTORY_RECORD_CODEC_H_

#include <time.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/history/step.h"

namespace kalendo::record {

// The line of `step` (its own fields) after a body of `files` members and `directories`
// directories that takes `body_bytes` bytes, newline included; nothing for a step that would not
// read back as itself: an id that is not 16 lowercase hex digits, an `of` that its kind does not
// take (an Apply has none, an undo or redo the id of another step), a time whose nanoseconds lie
// outside [0, 1e9), no members, or a change of more than one file.
std::optional<std::string> StepLineText(const Step& step, std::size_t files,
                                        std::size_t directories, std::uint64_t body_bytes);

// What an outcome line tells: the outcome of step `id` (for kMemberRefused and kStored, of its
// member `index`) or, for kPassedOver, that Apply `id` is passed over by undo and redo. `error`
// is the system's error number of a refusal, 0 for a file left as it was because it changed
// between its look and its change; `stored`, for kStored, the time the member has after the
// change, which stands in for the step's new time of that member.
struct Outcome {
  enum class Kind { kApplied, kRefused, kMemberRefused, kStored, kPassedOver };
  Kind kind = Kind::kApplied;
  std::string id;
  std::size_t index = 0;
  int error = 0;
  timespec stored{};
  friend bool operator==(const Outcome& a, const Outcome& b) noexcept {
    return a.kind == b.kind && a.id == b.id && a.index == b.index && a.error == b.error &&
           SameTime(a.stored, b.stored);
  }
};

// The line of `outcome`, newline included; nothing for one that would not read back: an id that
// is not one, a negative error, a stored time whose nanoseconds lie outside [0, 1e9).
std::optional<std::string> OutcomeLine(const Outcome& outcome);

// What a line (with or without its newline) that stands alone holds, in either format: a step
// line with only its own fields (its body still to be read, see body_codec.h), an outcome, an
// old change line read whole, or an old group's member or own line.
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
// Nothing for a line of neither format, or one whose fields do not read.
std::optional<Line> ParseLine(std::string_view line);

// The step of an old group from its line and its members in order; nothing when they do not fit.
std::optional<Step> OldGroupStep(const OldGroupLine& line, std::vector<OldMember> members);

}  // namespace kalendo::record

#endif  // KALENDO_CORE_HISTORY_RECORD_CODEC_H_
