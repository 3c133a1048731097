// Applying a DosTime to a file, and undoing and redoing what Apply did.
//
// Apply changes only what it must: when the file's modification time already reads as the stamp
// (the same fields on its volume's clock) the file is left untouched, so its nanoseconds and odd
// second stay; and where a local time falls twice (a daylight-saving overlap) the file keeps its
// own UTC offset when that offset is valid there (see VolumeClock::InstantToApply). So reading a
// stamp and applying it back never moves a file. With a journal, every change is recorded, durably,
// before it is made, so that it can be undone and redone, also by a later process; an undo or redo
// touches the file only while it is still the same file (device and inode) with exactly the time
// the change gave it. A run over many files is one step of undo: one group record, durable
// before the first file changes, then each file in turn under the check that it is still the
// file looked at, with the time it had; a refusal of one file leaves the others to go on.

#ifndef KALENDO_CORE_HISTORY_APPLY_H_
#define KALENDO_CORE_HISTORY_APPLY_H_

#include <time.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/files/filestamp.h"
#include "core/history/journal.h"
#include "core/time/datetime.h"

namespace kalendo {

// What an Apply did to the file.
enum class ApplyOutcome { kLeftAsItWas, kChanged };

// Gives the file that `name` names the time of `stamp`, recording the change in `journal` unless
// that is null. Raises, changing nothing: EConvertError "Invalid argument to date encode" or
// "Invalid argument to time encode" for fields that name no valid date and time (the date
// checked first), the time error also for a local time in a daylight-saving gap; EInOutError for
// a file that is not there or a journal that cannot be written; and, once the change is recorded,
// EInOutError for a refusal of the system, which the journal records too. With `stored`, the
// stamp of the time the volume stored where that is another than the one asked for, beyond the
// volume's grid (see FileOutcome::stored_otherwise), else nothing.
ApplyOutcome ApplyStamp(std::string_view name, NameMatch match, DosTime stamp, Journal* journal,
                        std::optional<DosTime>* stored = nullptr);

// The new time of a run of Apply over many files: a DosTime, as Apply gives it, or a time to the
// nanosecond (as touch -r gives another file's), with the stamp that time reads as.
struct ExactTime {
  timespec time{};
  DosTime stamp = 0;
};
using StampTarget = std::variant<DosTime, ExactTime>;

// What a run did to one file.
struct FileOutcome {
  ApplyOutcome outcome = ApplyOutcome::kLeftAsItWas;
  DosTime from = 0;          // the stamp it had (as HeldFile::Stamp reads it)
  DosTime to = 0;            // the stamp it has now, or would have after a dry run
  std::exception_ptr error;  // why the file was left as it was; nothing else is then set
  // The volume stored (after a dry run: would store) another time than the one asked for,
  // beyond its grid (see time_keeping.h): exFAT's clamp, or a volume that rounds. `to` is then
  // the stamp of what it stored, and the record holds that time, so that undo finds it.
  bool stored_otherwise = false;
  // Recorded by device and inode on a volume whose inode numbers do not last and that has no
  // name (see volumes.h): its undo will not find it after a remount.
  bool lost_on_remount = false;
};

// What a run did: each file's outcome in the order of the run's files, and the bytes its record
// takes in the journal (or would take, after a dry run; 0 without a journal).
struct RunOutcome {
  std::vector<FileOutcome> files;
  std::uint64_t record_bytes = 0;
};

// Gives each file of `names` (found as `match` says) the time of `target`, as ApplyStamp does
// for one: a file whose stamp already reads as a DosTime target, or that has exactly an exact
// one, is left untouched. With `dry_run`, nothing is changed or recorded. With a journal, the
// files to change are recorded as one group before the first changes; a file that changed in
// between, or that the system refuses, is recorded as refused. The outcomes follow the order of
// `names`. Raises before anything changes: EConvertError as ApplyStamp for a DosTime that names
// no valid date and time, EInOutError for a journal that cannot be written; EInOutError also
// when the refusals cannot be recorded once the files are changed.
RunOutcome ApplyToFiles(const std::vector<std::string>& names, NameMatch match,
                        const StampTarget& target, Journal* journal, bool dry_run);

// A file of a run and the time it is to get: each file of one run may get a time of its own,
// and the run is still one step of undo.
struct FileTarget {
  std::string name;  // as `match` finds it; any length (reached through its directories)
  StampTarget target;
};

// Gives each file its own target, as ApplyToFiles gives all of them one; with a journal, the run
// is recorded as one group, each member with its own new time where it differs from the others'.
// Raises as ApplyToFiles; a record that the disk's free space or the user's file-size limit
// cannot hold is refused before anything changes, the message naming --no-journal.
RunOutcome ApplyToEach(const std::vector<FileTarget>& files, NameMatch match, Journal* journal,
                       bool dry_run);

// A file of a run as the run found it, for a target worked out from the file itself: the name
// it was found as, its directory (open while the target is worked out) and what a look at it saw.
struct FoundFile {
  std::string_view name;
  int directory_fd = -1;
  const FileLook& look;
};

// Works out the target of a file from the file itself: its stamp moved, say, or the time a photo
// carries. Raises Exception for a file that is to get none; the file is then left as it is, and
// its outcome gives that error.
using TargetOfFile = std::function<StampTarget(const FoundFile&)>;

// Gives each file of `names` the target that `target_of` works out on it when the run finds it,
// as ApplyToEach gives each file its own; the one look at a file that a run takes serves both.
// Raises as ApplyToEach; a target worked out that names no valid date and time is that file's
// error.
RunOutcome ApplyTargetsOf(const std::vector<std::string>& names, const TargetOfFile& target_of,
                          NameMatch match, Journal* journal, bool dry_run);

// What an undo or redo of one step did to one of its files.
struct RevisitOutcome {
  std::string path;
  std::exception_ptr error;  // why it was left as it is
  // The step never reached the file (its process died first, or the file was refused): it was
  // left alone and is no failure.
  bool not_reached = false;
};

// Undoes the step that journal.NextUndoStep() reaches, file by file under the checks of
// UndoLastChange, and gives what it did to each file in the record's order; nothing when there
// is nothing to undo. A step still in flight (its process still holds its lock, see journal.h)
// is waited for up to Journal::kInFlightWait, then EInOutError "a run of Kalendo is still
// changing files; try again when it ends" (EBUSY) is raised and nothing is touched; an undo never
// goes past such a step to an older one. A group's files that can be undone are recorded as a group
// first, so the undo is one step too; when none can, the group is passed over. A change record of
// one file gives the outcome that UndoLastChange raises or returns. Raises EInOutError when the
// journal cannot be read or written.
std::optional<std::vector<RevisitOutcome>> UndoLastStep(Journal& journal);

// Undoes the newest `count` steps, as `count` calls of UndoLastStep would one after the other,
// the journal read once for many of them, and gives what each did; fewer when there are fewer.
// Holds back at a step in flight as UndoLastStep does.
std::vector<std::vector<RevisitOutcome>> UndoLastSteps(Journal& journal, std::size_t count);

// Makes again the step that journal.NextRedoStep() reaches, as UndoLastStep undoes one.
std::optional<std::vector<RevisitOutcome>> RedoLastStep(Journal& journal);

// Undoes the change that journal.NextUndo() reaches and gives the path of its file; nothing when
// there is nothing to undo. When that file is gone or has changed since, nothing is touched, the
// change is passed over in the journal, and Exception "The stamp of <name> has changed since
// Kalendo set it; it was left as it is" is raised; EInOutError when the journal cannot be read or
// written or the system refuses. A group is undone as UndoLastStep does: all of its files that
// can be, then the first failure is raised, if any; the path given is then its first file undone.
std::optional<std::string> UndoLastChange(Journal& journal);

// Makes again the change that journal.NextRedo() reaches, under the same checks and errors.
std::optional<std::string> RedoLastChange(Journal& journal);

}  // namespace kalendo

#endif  // KALENDO_CORE_HISTORY_APPLY_H_
