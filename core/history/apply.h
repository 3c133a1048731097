// SPDX-License-Identifier: GPL-3.0-or-later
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
#include "core/files/volume_clock.h"
#include "core/history/journal.h"
#include "core/time/datetime.h"
#include "core/time/wall_time.h"

namespace kalendo {

// What an Apply did to the file.
enum class ApplyOutcome { kLeftAsItWas, kChanged };

// Gives the file that `name` names the time of `stamp`, recording the change in `journal` unless
// that is null. Raises, changing nothing: EConvertError "Invalid argument to date encode" or
// "Invalid argument to time encode" for fields that name no valid date and time (the date
// checked first), the time error also for a local time in a daylight-saving gap; EInOutError for
// a file that is not there or a journal that cannot be written; and, once the change is recorded,
// EInOutError for a refusal of the system, which the journal records too; Exception for a time
// the volume cannot keep, which it was given back. With `stored`, the stamp of the time the
// volume stored where that is another than the one asked for (see
// FileOutcome::stored_otherwise), else nothing.
ApplyOutcome ApplyStamp(std::string_view name, NameMatch match, DosTime stamp, Journal* journal,
                        std::optional<DosTime>* stored = nullptr);

// The new time of a run:
// - a DosTime, as Apply gives it: its fields on each file's volume clock, a file that already
//   reads as the stamp left as it is, so that its nanoseconds and odd second stay;
// - a wall time to the nanosecond (a time written without an offset, a camera's), placed on each
//   file's volume clock as a stamp is placed;
// - an exact time, an instant to the nanosecond (touch -r's, a time with an offset).
// A wall time and an exact time are kept as finely as each file's volume keeps times: a file
// whose time is already the same on its volume's grid is left as it is, and a time outside what
// its volume holds is refused for that file, never moved to the nearer end of the range.
struct ExactTime {
  timespec time{};
};
using StampTarget = std::variant<DosTime, WallTime, ExactTime>;

// What a run did to one file.
struct FileOutcome {
  ApplyOutcome outcome = ApplyOutcome::kLeftAsItWas;
  timespec from{};  // the time it had
  timespec to{};    // the time it has now, or would have after a dry run
  VolumeClock clock = VolumeClock::LocalTime();  // its volume's, which reads both as stamps
  std::exception_ptr error;  // why the file was left as it was; nothing else is then set
  // Where its volume keeps (after a dry run: would keep) `to` for the time asked, on a grid of its
  // own (see time_keeping.h): the time asked and the grid's step in nanoseconds; else grid 0.
  timespec asked{};
  long grid = 0;
  // The volume stored another time than the one asked, beyond any grid, and it could not be
  // given its time back: `to` is what it stored, and the record holds that time, so that undo
  // finds it.
  bool stored_otherwise = false;
  // Recorded by device and inode on a volume whose inode numbers do not last and that has no
  // name (see volumes.h): its undo will not find it after a remount.
  bool lost_on_remount = false;

  // The stamps of the two times, as GetFileDosTime reads them.
  DosTime FromStamp() const noexcept { return clock.StampOf(from.tv_sec); }
  DosTime ToStamp() const noexcept { return clock.StampOf(to.tv_sec); }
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
// its outcome gives that error. Nothing for a file that the run passes over: it is left as it is,
// and not reported.
using TargetOfFile = std::function<std::optional<StampTarget>(const FoundFile&)>;

struct RunOptions {
  NameMatch match = NameMatch::kExactAlsoHidden;  // how each name finds its file
  Journal* journal = nullptr;                     // where the run is recorded; none for no record
  bool dry_run = false;                           // plan and report, change and record nothing
  // A run over files, which undo reports file by file; false for the window's one change.
  bool group = true;
  // A name may stand for a directory, whose own stamp the run then sets as a file's (its undo
  // too); else it stands for an ordinary file alone.
  bool directories = false;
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

  // Looks at the file that `name` names (as the options' match finds it) and plans its change to
  // the run's target, or to `own` where given, or without a journal makes it; reports the file
  // unless it is planned. Gives the time the file has once the run is made as planned (its own
  // where the run leaves it, also where it refuses it a target), nothing where it could not be
  // looked at. Raises EInOutError "Cannot record the stamp for undo: <reason>" when the plan
  // cannot be kept, nothing changed.
  std::optional<timespec> Add(std::string_view name,
                              const std::optional<StampTarget>& own = std::nullopt);
  // Records and makes the changes planned, reporting each file, and gives the bytes the record
  // took (or would take, after a dry run; 0 without a journal). Raises EInOutError when the
  // journal cannot be written, before anything changes, and when the outcome cannot be recorded
  // once the files are changed.
  std::uint64_t Finish();
  // The files planned so far, which Finish makes and reports; 0 where each file is reported as
  // it is added (without a journal).
  std::size_t PlannedFiles() const noexcept;

 private:
  struct State;

  // The target of the file found as `found`, `own` where given; nothing for one passed over.
  std::optional<StampTarget> TargetOf(const FoundFile& found,
                                      const std::optional<StampTarget>& own) const;
  // Adds a file without a record: held from its look to its change.
  std::optional<timespec> AddUnrecorded(std::string_view name,
                                        const std::optional<StampTarget>& own);
  // Adds a file to the plan (a dry run without a journal reports it at once).
  std::optional<timespec> AddLooked(std::string_view name, const std::optional<StampTarget>& own);
  // What a name of the run may stand for.
  Takes Taken() const noexcept {
    return options_.directories ? Takes::kFilesAndDirectories : Takes::kFiles;
  }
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
