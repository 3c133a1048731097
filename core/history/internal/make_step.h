// SPDX-License-Identifier: GPL-3.0-or-later
// The making of a planned step once it is recorded, shared by a run and an undo or redo: each
// member held while it is still the file looked at (its directory the one recorded, the file the
// one of its device and inode) with exactly the time it had, then given its new time; its outcome
// (the members refused, and the times that volumes kept instead of the ones asked) recorded in
// appends of a bounded size as the members go, then that the step was applied.

#ifndef KALENDO_CORE_HISTORY_INTERNAL_MAKE_STEP_H_
#define KALENDO_CORE_HISTORY_INTERNAL_MAKE_STEP_H_

#include <time.h>

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/files/filestamp.h"
#include "core/files/time_keeping.h"
#include "core/history/internal/planned_step.h"
#include "core/history/internal/reacher.h"
#include "core/history/journal.h"
#include "core/time/exceptions.h"

namespace kalendo {

// "The stamp of <name> <what>; it was left as it is".
Exception LeftAsItIs(std::string_view name, std::string_view what);
// That error for a file that changed between its look and its change, or whose directory moved.
std::exception_ptr ChangedWhileSetting(std::string_view name);
// EInOutError "Cannot record the stamp for undo: Invalid argument" (EINVAL), for a file whose
// part of a record would not read back; nothing the system names or keeps is such a file.
std::exception_ptr CannotRecord();

// The file that `name` names, held, when it is still the file of a step: in the directory of
// `identity` (where the reacher reaches directories), of the member's `kind`, the file `key`
// (any, for none), with exactly the time `from`; nothing otherwise, also when it is gone or no
// longer reachable.
std::optional<HeldFile> FindUnchanged(Reacher& reacher, std::string_view name,
                                      const DirectoryIdentity& identity, MemberKind kind,
                                      const std::optional<FileKey>& key, const timespec& from);

// What giving a held file a time did: the system's refusal, or how its volume stored the time.
// A volume that stored another time, beyond any grid (a time it cannot hold, which it moved to
// the end of its range, or wrapped), has the file given back the time it had, read back too.
struct Given {
  int error = 0;
  Storing storing;
  timespec stored{};        // what the volume stored
  bool given_back = false;  // the file has its own time again
};

// Gives `file` the time `to` as Given says; without `read_back`, takes the volume at its word.
Given GiveTime(HeldFile& file, const timespec& to, bool read_back) noexcept;

// What making a member did.
struct Made {
  std::exception_ptr error;  // why it was left as it is; nothing else is then set
  timespec stored{};         // what its volume stored, where that is not the time asked
  long grid = 0;             // the step of the grid the volume kept it on, else 0
  // The volume stored another time, beyond any grid, and the file could not be given its own
  // time back: it keeps the time stored.
  bool stored_otherwise = false;
};

// What making the member `name` did, once `given`, of time `asked`.
Made MadeOf(const Given& given, const timespec& asked, std::string_view name);

// How a planned step is made.
struct Making {
  std::size_t follow_links = 0;  // in the names the files are reached by (see Reacher)
  NameMatch match = NameMatch::kExactAlsoHidden;
  bool by_name = false;   // each file is held by its whole name (see Reacher)
  bool read_back = true;  // each time set is read back, for the volume's own
  // The directories, by index, whose members the record leaves out: they are not made, and each
  // is reported as changed while Kalendo was setting it. Empty for none.
  std::vector<bool> left_out;
};

// Makes `plan`, recorded already in `journal`, as the header says, reporting each member with
// what it did, in the plan's order. Raises EInOutError when the outcome cannot be recorded.
void MakePlannedStep(Journal& journal, const PlannedStep& plan, const Making& making,
                     const std::function<void(const PlannedStep::Part&, const Made&)>& report);

}  // namespace kalendo

#endif  // KALENDO_CORE_HISTORY_INTERNAL_MAKE_STEP_H_
