// SPDX-License-Identifier: GPL-3.0-or-later
// Undoing and redoing the steps of the journal: Ctrl+Z and Ctrl+Shift+Z in the window, and
// kalendo-cli undo.
//
// An undo or redo takes the step that the journal says it reaches (found_step.h) and makes it
// as a run makes its files (apply.h), in the same phases: each file is looked at and planned
// while it is still the file that Kalendo changed (the same device and inode, in the directory
// recorded) with exactly the time the step gave it; the files to change are recorded as one step
// of the journal, durably; each is changed while it is still so; and the outcome is recorded. A
// step whose files have all changed since is passed over, so that the next undo goes past it. A
// step still in flight (its process still holds its lock, see journal.h) is waited for up to
// Journal::kInFlightWaitMilliseconds, then EInOutError "a run of Kalendo is still changing files;
// try again when it ends" (EBUSY) is raised and nothing is touched; an undo never goes past such
// a step to an older one. A step on a volume that is not mounted, or mounted twice, raises
// Exception "The volume <name> is not mounted; the step was left to undo later" (or "is mounted
// twice") and is left as it is, for a later undo.

#ifndef KALENDO_CORE_HISTORY_REVISIT_H_
#define KALENDO_CORE_HISTORY_REVISIT_H_

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "core/history/journal.h"

namespace kalendo {

// What an undo or redo did to one file of its step.
struct RevisitOutcome {
  std::string path;  // where the file is now
  // Why it was left as it is: "The stamp of <name> has changed since Kalendo set it; it was left
  // as it is" (another time, or another file at its place), "<name> was not found; it was left
  // as it is" (nothing at its place: removed or renamed, or its directory), or a refusal of the
  // system.
  std::exception_ptr error;
  // Why a file that has the time the undo or redo would give it already was left alone, which is
  // no failure.
  enum class Left {
    kNo,            // it was not: undone or redone, or failed with `error`
    kNotReached,    // the step never reached it: its process died first, or the system refused
    kByAnotherRun,  // a step recorded after this one (another run, an undo or a redo) changed it
  };
  Left left = Left::kNo;
};

// Takes the outcome of each file of a step as soon as it is known: a file left alone at its look,
// at once; a file changed, once it is.
using RevisitReport = std::function<void(const RevisitOutcome&)>;

// Undoes the newest `count` steps, one after the other, the journal read once for many of them,
// and gives how many it undid: fewer when there are fewer. Raises as above, and EInOutError when
// the journal cannot be read or written.
std::size_t UndoLastSteps(Journal& journal, std::size_t count, const RevisitReport& report);

// Makes again the step that a redo reaches; false when there is none. Raises as UndoLastSteps.
bool RedoLastStep(Journal& journal, const RevisitReport& report);

// Undoes the step that an undo reaches, as UndoLastSteps does one, and gives the path of its
// first file undone (else its first file); nothing when there is nothing to undo. When a file of
// it is left as it is, the others are undone, then the first such failure is raised. Each file's
// outcome is also given to `report`, where there is one, as soon as it is known.
std::optional<std::string> UndoLastChange(Journal& journal, const RevisitReport& report = {});

// Makes again the step that a redo reaches, as UndoLastChange undoes one.
std::optional<std::string> RedoLastChange(Journal& journal, const RevisitReport& report = {});

}  // namespace kalendo

#endif  // KALENDO_CORE_HISTORY_REVISIT_H_
