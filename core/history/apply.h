// Applying a new time to files: the window's Apply of a DosTime to one file, and the command
// line's run over any number of files, which are one path: Apply is the run of one file.
//
// Apply changes only what it must: when the file's modification time already reads as the stamp
// (the same fields on its volume's clock) the file is left untouched, so its nanoseconds and odd
// second stay; and where a local time falls twice (a daylight-saving overlap) the file keeps its
// own UTC offset when that offset is valid there (see VolumeClock::InstantToApply). So reading a
// stamp and applying it back never moves a file. With a journal, a run is one step of undo, in
// these phases: each file is looked at and its change planned (a file named twice is planned
// once); the files of a directory that moved meanwhile are dropped, as the record would name
// them where they no longer are; the planned changes are recorded, durably, as one record;
// each file is then held, checked to be still the file looked at with the time it had, and
// changed; and the outcome is recorded: the files refused, the times that volumes kept otherwise,
// and that the step was applied. Without a journal each file is held from its look to its change.
// A run never holds its files: what it plans goes to a spool (step_draft.h), and each file's
// outcome is reported as soon as it is known, so a run of any size takes the same memory.

#ifndef KALENDO_CORE_HISTORY_APPLY_H_
#define KALENDO_CORE_HISTORY_APPLY_H_

#include <time.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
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

// The new time of a run: a DosTime, as Apply gives it, or a time to the nanosecond (as touch -r
// gives another file's), with the stamp that time reads as.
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

// Takes the outcome of each file of a run as soon as it is known, with the file's name as the
// run was given it: a file left as it was, or refused at its look, at once; a file changed, once
// it is (after a dry run: once the run's changes are planned).
using FileReport = std::function<void(std::string_view name, const FileOutcome& outcome)>;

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

struct RunOptions {
  NameMatch match = NameMatch::kExactAlsoHidden;  // how each name finds its file
  Journal* journal = nullptr;                     // where the run is recorded; none for no record
  bool dry_run = false;                           // plan and report, change and record nothing
  // A run over files, which undo reports file by file; false for the window's one change.
  bool group = true;
};

// A run over files, given one at a time (as a walk finds them), then finished.
class StampRun {
 public:
  // A run that gives every file `target`. Raises EConvertError as ApplyStamp for a DosTime that
  // names no valid date and time, before anything is looked at.
  StampRun(const RunOptions& options, const StampTarget& target, FileReport report);
  // A run that gives each file the target `target_of` works out on it when the run finds it; the
  // one look at a file that a run takes serves both. A target worked out that names no valid
  // date and time is that file's error.
  StampRun(const RunOptions& options, TargetOfFile target_of, FileReport report);
  ~StampRun();
  StampRun(const StampRun&) = delete;
  StampRun& operator=(const StampRun&) = delete;

  // Looks at the file that `name` names (as the options' match finds it) and plans its change,
  // or without a journal makes it; reports the file unless it is planned. Raises EInOutError
  // "Cannot record the stamp for undo: <reason>" when the plan cannot be kept, nothing changed.
  void Add(std::string_view name);
  // Records and makes the changes planned, reporting each file, and gives the bytes the record
  // took (or would take, after a dry run; 0 without a journal). Raises EInOutError when the
  // journal cannot be written, before anything changes, and when the outcome cannot be recorded
  // once the files are changed.
  std::uint64_t Finish();

 private:
  struct State;

  // The target of the file found as `found`.
  StampTarget TargetOf(const FoundFile& found) const;
  // Adds a file without a record: held from its look to its change.
  void AddUnrecorded(std::string_view name);
  // Adds a file to the plan (a dry run without a journal reports it at once).
  void AddLooked(std::string_view name);
  // Reports each member planned without making it, as a dry run does.
  void ReportPlanned(const std::vector<bool>& left_out);

  RunOptions options_;
  std::optional<StampTarget> target_;
  TargetOfFile target_of_;
  FileReport report_;
  std::unique_ptr<State> state_;
};

}  // namespace kalendo

#endif  // KALENDO_CORE_HISTORY_APPLY_H_
