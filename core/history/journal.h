// The record of the stamps that Kalendo changed, so that every change can be undone and redone,
// also after a restart: the store of the records that record_codec.h writes and reads.
//
// The journal is a file of records appended and made durable (fsync) before the change they
// record is made. A step (the one change of the window's Apply, or a run of the command line
// over any number of files) is one record, written in pieces under one lock before one fsync,
// after a check that the volume's free space and the process's file size limit hold it; it
// counts only whole, its own line last. Its outcome is one append after the change: the files
// refused, the times that volumes kept instead of the ones asked for, then that it was applied,
// without an fsync of its own (an outcome lost in a crash only leaves an undo to find that a file
// does not have the time it would have given). A passed-over record marks a step whose files
// all changed since, so that undo and redo go past it. Which step Ctrl+Z and Ctrl+Shift+Z
// reach follows from the records alone, read from the end backwards, each step's own line read
// and its body skipped, so that the newest steps cost the same in a long journal as in a short
// one.
//
// Several processes may share one journal: appends use O_APPEND, and every append and rewrite
// holds an flock on a lock file beside the journal (a lock on the journal itself would be lost
// with the rename of a rewrite). A step in flight holds an open-file-description lock on a byte
// of that lock file chosen by its id, from before its record until its outcome; the kernel drops
// it when the process dies. So an undo that finds its step without an outcome tells a step still
// being made (locked: it waits, then gives up, and never goes past it to an older step) from one
// whose process died (not locked: undoable for the files it changed). Undo and redo hold a lock of
// their own from their choice of step to its outcome, so that two never choose one step.
// The journal keeps the newest kMaxSteps Applies (a run is one, however many files it holds; an
// outcome is none) and the undos and redos after them: past that it is rewritten to them through
// a temporary file, fsync and rename, so a crash at any moment leaves the old or the new journal
// whole; a temporary file that a crash left is removed, under the lock, at the next append.
// Reading never trusts the file: a cut last line, a line that does not parse, a record of a later
// format, a step whose body does not hold what its line says and an old group that lacks a
// member are skipped; a journal that is a directory, a FIFO, a device or a link is refused with
// an error, and opening it never blocks. Nothing here knows the window or the DOS stamp.

#ifndef KALENDO_CORE_HISTORY_JOURNAL_H_
#define KALENDO_CORE_HISTORY_JOURNAL_H_

#include <time.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/files/unique_fd.h"
#include "core/history/record_codec.h"

namespace kalendo {

// One change of a file's modification time.
struct StampChange {
  enum class Kind { kApply, kUndo, kRedo };

  std::string id;  // unique among all records of all processes (16 hex digits)
  Kind kind = Kind::kApply;
  std::string of;    // for an undo or a redo: the id of the Apply it undoes or redoes
  std::string path;  // absolute; any bytes but NUL; any length
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  timespec from{};  // the modification time the file had
  timespec to{};    // the modification time it is given
  timespec when{};  // the wall-clock time of the change
  // The identity of the file's directory, checked when the file is reached again (nothing in a
  // record of the earlier format).
  record::DirectoryIdentity directory;

  friend bool operator==(const StampChange&, const StampChange&);
};

// The changes of one record, the step that one undo or redo takes: the one change of a change
// record, or every file of a group in its order, each with the group's id, kind, `of` and
// wall-clock time. Held as the record holds them, each directory once, so that a step of
// millions of files costs little more than their names; a change is made up when asked for.
class StampStep {
 public:
  StampStep() = default;
  // The changes of `step`: its members, each with its new time (its own or the step's).
  explicit StampStep(record::Step step) noexcept : step_(std::move(step)) {}

  // Read from a group record (also of one file).
  bool Group() const noexcept { return step_.group; }
  std::size_t Size() const noexcept { return step_.members.size(); }
  bool Empty() const noexcept { return step_.members.empty(); }
  // The change of file `index`: its path is its directory's joined with its name.
  StampChange Change(std::size_t index) const;
  std::vector<StampChange> Changes() const;
  // The record of the step as it is held.
  const record::Step& Record() const noexcept { return step_; }

  // Gives file `index` the new time `to`.
  void SetNewTime(std::size_t index, const timespec& to);
  // Leaves out the files for which `drop` (of each file's index) holds.
  void Remove(const std::function<bool(std::size_t)>& drop);
  // The step as the Apply that it undoes or redoes: the id of that one, its kind Apply; with
  // `swap_times`, each file going back from its new time to the one it had.
  void AsApply(bool swap_times);

 private:
  record::Step step_;
};

// A fresh id for a change record: 16 random lowercase hex digits.
std::string NewChangeId();

// The line of a change record, newline included, and the record a line holds, with or without
// its newline (nothing for a line that is not a change record of this format: another tag, a
// field missing or malformed, an id that is not 16 lowercase hex digits, an Apply with an `of` or
// an undo or redo without one, a path that is not absolute or holds a NUL). A change that does
// not fit these rules, or whose nanoseconds lie outside [0, 1e9), gives a line that does not
// parse back to it. Exposed for the tests and the fuzz target.
//   ChangeRecordLine(change)  // "K1\tchange\t6c0a3f9e21d4b785\tapply\t-\tdev=2049\t...\n"
std::string ChangeRecordLine(const StampChange& change);
std::optional<StampChange> ParseChangeRecord(std::string_view line);

// A step's hold on its byte of the lock file (see Journal::BeginStep); let go with the object,
// or by the kernel when the process dies.
class StepLock {
 public:
  StepLock() = default;
  explicit StepLock(UniqueFd fd) noexcept : fd_(std::move(fd)) {}

 private:
  UniqueFd fd_;
};

// The step that an undo (or a redo) reaches in a journal whose text is `journal`, as
// Journal::NextUndoStep finds it in a file, no step taken for in flight. For the fuzz target.
std::optional<StampStep> NextUndoStepIn(std::string_view journal);
std::optional<StampStep> NextRedoStepIn(std::string_view journal);

class Journal {
 public:
  // The undo steps kept: a group is one step, and outcomes are no steps.
  static constexpr std::size_t kMaxSteps = 10'000;
  // How long an undo or redo waits for a step in flight.
  static constexpr int kInFlightWaitMilliseconds = 5'000;

  // The journal file at `path` and its lock file `path` + ".lock"; nothing is touched yet.
  explicit Journal(std::string path);

  // $XDG_STATE_HOME/kalendo/journal, $XDG_STATE_HOME defaulting to ~/.local/state (the home
  // directory from HOME when that is absolute, else from the user database) when it is unset,
  // empty or not absolute; "" when no home directory is known, a journal that holds nothing and
  // takes no record.
  static std::string DefaultPath();

  const std::string& Path() const noexcept { return path_; }

  // Takes the lock of step `id`: an open-file-description lock on a byte of the lock file that
  // the id chooses, held from before the step's record is written until its outcome is. So a
  // step is in flight while it is locked, and its process died when it has no outcome and is not
  // locked. Raises as RecordChange when the lock file cannot be made or locked.
  StepLock BeginStep(std::string_view id);
  // Whether step `id` is in flight: another process holds its lock.
  bool InFlight(std::string_view id) const;
  // The lock that undo and redo hold from their choice of step until the outcome of their own,
  // so that two of them never choose one step; waits for it. None where there is no lock file
  // to take it on (no journal yet, or another user's).
  StepLock BeginRevisit();

  // Appends a record of `change` and makes it durable: the journal file is fsync'ed, and its
  // directory too when the file or the directory was created (missing directories are made as
  // mkdir -p makes them, the journal's own with mode 0700; the file gets 0600). Raises EInOutError
  // "Cannot record the stamp for undo: <reason>" (the reason as strerror gives it, the system's
  // error number as the code) when it cannot, EINVAL for a change whose line would not read back
  // (see ChangeRecordLine) and ENAMETOOLONG for one too long to be read; nothing is then
  // recorded. "Is a symbolic link" and "Not a regular file" (EINVAL) refuse a journal that is none.
  void RecordChange(const StampChange& change);
  // Appends that change `id` was made, or refused with the system's error number `error` (at
  // least 0); raises as RecordChange. These and the passed-over record are written without an
  // fsync of their own: a change counts unless its refusal is recorded, so an outcome lost in a
  // crash only leaves an undo to find that the file does not have the time it would have given.
  // With `stored`, the time the file has after the change, where the volume kept another than
  // the change's `to`: undo and redo then take it for the change's new time.
  void RecordApplied(std::string_view id, const std::optional<timespec>& stored = std::nullopt);
  void RecordRefused(std::string_view id, int error);
  // Appends that Apply `apply_id` is passed over: its file changed since Kalendo touched it.
  void RecordPassedOver(std::string_view apply_id);

  // Appends a group record of `changes` (one id, kind, `of` and wall-clock time for all) and makes
  // it durable with one fsync, as RecordChange does, whatever its size; raises as RecordChange,
  // EINVAL also for no changes or changes that do not share those fields; ENOSPC, EFBIG or EDQUOT
  // where the disk or the user's limits cannot hold it, the message naming --no-journal. Nothing
  // is then recorded.
  void RecordGroup(const std::vector<StampChange>& changes);
  // Appends the group record `step`, built as a run goes (see record_codec.h), as RecordGroup
  // appends one of changes, and gives its bytes; raises as RecordGroup, EINVAL for a step that
  // would not read back.
  std::uint64_t RecordStep(const record::Step& step);
  // The bytes that RecordGroup(changes) and RecordStep(step) would append; 0 for a record that
  // would not read back.
  static std::uint64_t GroupBytes(const std::vector<StampChange>& changes);
  static std::uint64_t StepBytes(const record::Step& step);
  // Appends the outcome of group `id`: the members refused, by index, each with the system's error
  // number (0 for a file left as it was because it changed between its look and its change), the
  // members whose volume kept another time than their change's `to`, by index, each with the time
  // it kept, then that the group was applied; one append, without an fsync, as RecordApplied.
  // Raises as RecordApplied.
  void RecordGroupRefusals(std::string_view id,
                           const std::vector<std::pair<std::size_t, int>>& refused,
                           const std::vector<std::pair<std::size_t, timespec>>& stored = {});

  // The Apply that an undo reaches: of the Applies made (by the Apply itself or by a redo), not
  // undone since and not passed over, the one made last; nothing when there is none. A change
  // counts unless it is recorded as refused (one whose process died before its outcome may have
  // been made). The result is that Apply's change record (for an Apply redone,
  // taken from the redo: the times of the Apply, the wall-clock time of the redo).
  // Raises EInOutError "Cannot read the record of stamps: <reason>" for a journal that cannot be
  // read or is no regular file; a journal that does not exist holds nothing.
  std::optional<StampChange> NextUndo() const;
  // The Apply that a redo reaches: the one undone last, unless a fresh Apply (not a redo) was
  // made after that undo, or it was redone or passed over since; nothing otherwise. The result is
  // that Apply's change record, taken from the undo with its times swapped back. Raises as
  // NextUndo.
  std::optional<StampChange> NextRedo() const;

  // The step that an undo reaches, as NextUndo, with all of its files: for a group, its members
  // that were not refused (one refused whole counts as not made), and for a group undone or redone
  // since, the files of that undo or redo. A member whose volume kept another time than asked
  // (see RecordApplied) has that time for its new one. NextUndo is the first change of this step.
  std::optional<StampStep> NextUndoStep() const;
  // The step that a redo reaches, as NextRedo, with all of its files.
  std::optional<StampStep> NextRedoStep() const;
  // The steps that `most` undos one after the other reach, newest first, as NextUndoStep gives
  // the first: each next one as if the ones before it were undone. Fewer when the journal holds
  // fewer, or when they hold more than some million files (the rest come with the next call);
  // none after a step that is in flight.
  std::vector<StampStep> NextUndoSteps(std::size_t most) const;

 private:
  // The lock file, made with the journal's missing directories (given in `made`) when it is not
  // there; raises as RecordChange.
  UniqueFd OpenLockFile(std::vector<std::string>* made) const;
  void RecordOutcome(const record::Outcome& outcome);
  // Appends a record of `bytes` bytes that `write_record` writes to the journal's descriptor
  // (false with errno set when it cannot), as RecordChange says; without `sync` the record is
  // written but not waited for on the disk, nor its room checked.
  void Append(const std::function<bool(int)>& write_record, std::uint64_t bytes, bool sync);
  // The steps that `most` undos (or redos) reach; waits for a step in flight up to
  // kInFlightWaitMilliseconds, then raises.
  std::vector<StampStep> NextSteps(bool undo, std::size_t most) const;

  std::string path_;
};

}  // namespace kalendo

#endif  // KALENDO_CORE_HISTORY_JOURNAL_H_
