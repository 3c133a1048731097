// SPDX-License-Identifier: GPL-3.0-or-later
// One step of undo: one Apply, undo or redo of any number of files, as a run builds it, the
// journal writes and reads it, and undo and redo make it again. A step holds its own fields,
// then its directories, and its members, each an entry of the directory before it (a file, or a
// directory whose own stamp the step changed) with the time it had and, where it differs from the
// step's, its own new time. A directory is named again where members of it follow those of
// another, as when a walk sets a directory's own stamp after the files below it.
//
// A run of millions of files never holds its step whole: it writes the directories and members
// as it finds them (step_draft.h) and reads them back one at a time (found_step.h), the step's
// own fields alone in memory with `directories` and `members` empty. A step held whole (a test's,
// a record of the earlier format) has them in the order of the record. Nothing here knows files
// or the journal's text.

#ifndef KALENDO_CORE_HISTORY_STEP_H_
#define KALENDO_CORE_HISTORY_STEP_H_

#include <time.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kalendo {

// Whether two times are the same to the nanosecond.
constexpr bool SameTime(const timespec& a, const timespec& b) noexcept {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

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
  friend bool operator==(const Directory&, const Directory&) = default;
};

// What a member is: a file, or a directory (its own stamp). Each is found again only as what it
// was, so that undo never sets a directory that took a file's place, nor the reverse.
enum class MemberKind { kFile, kDirectory };

struct Member {
  std::size_t directory = 0;  // the index of its directory in the step
  std::string name;           // one component: no '/', no NUL, not empty
  std::uint64_t inode = 0;
  timespec from{};             // the time it had
  std::optional<timespec> to;  // its own new time; nothing for the step's
  MemberKind kind = MemberKind::kFile;
  friend bool operator==(const Member& a, const Member& b) {
    return a.directory == b.directory && a.name == b.name && a.inode == b.inode &&
           SameTime(a.from, b.from) && a.to.has_value() == b.to.has_value() &&
           (!a.to || SameTime(*a.to, *b.to)) && a.kind == b.kind;
  }
};

struct Step {
  std::string id;  // 16 lowercase hex digits, unique among all records of all processes
  StepKind kind = StepKind::kApply;
  std::string of;      // for an undo or a redo, the id of the step it undoes or redoes; else empty
  bool group = false;  // a run over files; else the one change of the window's Apply
  timespec when{};     // the wall-clock time of the step
  timespec to{};       // the new time of every member that has none of its own
  std::vector<Directory> directories;
  std::vector<Member> members;  // each directory's members follow it, in the step's order
  friend bool operator==(const Step& a, const Step& b) {
    return a.id == b.id && a.kind == b.kind && a.of == b.of && a.group == b.group &&
           SameTime(a.when, b.when) && SameTime(a.to, b.to) && a.directories == b.directories &&
           a.members == b.members;
  }
};

// The new time of `member` of `step`: its own, else the step's.
inline timespec NewTimeOf(const Step& step, const Member& member) noexcept {
  return member.to.value_or(step.to);
}

// A fresh id for a step: 16 random lowercase hex digits, unique among the steps of all processes.
std::string NewStepId();

// The wall-clock time now, which a step records as its own.
timespec StepTimeNow() noexcept;

}  // namespace kalendo

#endif  // KALENDO_CORE_HISTORY_STEP_H_
