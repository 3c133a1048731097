// Applying a DosTime to a file, and undoing and redoing what Apply did.
//
// Apply changes only what it must: when the file's modification time already reads as the stamp
// (the same fields in local time) the file is left untouched, so its nanoseconds and odd second
// stay; and where a local time falls twice (a daylight-saving overlap) the file keeps its own
// UTC offset when that offset is valid there (see InstantToApply). So reading a stamp and
// applying it back never moves a file. With a journal, every change is recorded, durably, before
// it is made, so that it can be undone and redone, also by a later process; an undo or redo
// touches the file only while it is still the same file (device and inode) with exactly the time
// the change gave it.

#ifndef KALENDO_CORE_APPLY_H_
#define KALENDO_CORE_APPLY_H_

#include <optional>
#include <string>
#include <string_view>

#include "core/datetime.h"
#include "core/filestamp.h"
#include "core/journal.h"

namespace kalendo {

// What an Apply did to the file.
enum class ApplyOutcome { kLeftAsItWas, kChanged };

// Gives the file that `name` names the time of `stamp`, recording the change in `journal` unless
// that is null. Raises, changing nothing: EConvertError "Invalid argument to date encode" or
// "Invalid argument to time encode" for fields that name no valid date and time (the date
// checked first), the time error also for a local time in a daylight-saving gap; EInOutError for
// a file that is not there or a journal that cannot be written; and, once the change is recorded,
// EInOutError for a refusal of the system, which the journal records too.
ApplyOutcome ApplyStamp(std::string_view name, NameMatch match, DosTime stamp, Journal* journal);

// Undoes the change that journal.NextUndo() reaches and gives the path of its file; nothing when
// there is nothing to undo. When that file is gone or has changed since, nothing is touched, the
// change is passed over in the journal, and Exception "The stamp of <name> has changed since
// Kalendo set it; it was left as it is" is raised; EInOutError when the journal cannot be read or
// written or the system refuses.
std::optional<std::string> UndoLastChange(Journal& journal);

// Makes again the change that journal.NextRedo() reaches, under the same checks and errors.
std::optional<std::string> RedoLastChange(Journal& journal);

}  // namespace kalendo

#endif  // KALENDO_CORE_APPLY_H_
