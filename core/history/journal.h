// SPDX-License-Identifier: GPL-3.0-or-later
// The record of the stamps that Kalendo changed, so that every change can be undone and redone,
// also after a restart: the store of the records that record_codec.h and body_codec.h write and
// read.
//
// The journal is a file of records appended and made durable (fsync) before the change they
// record is made. A step (the one change of the window's Apply, or a run of the command line
// over any number of files) is one record, built in a draft (step_draft.h) and appended in pieces
// under one lock before one fsync, after a check that the volume's free space and the process's
// file size limit hold it; it counts only whole, its own line last. Its outcome follows the
// change: the files refused and the times that volumes kept instead of the ones asked for, in
// appends of a bounded size, then that it was applied, each without an fsync of its own (an
// outcome lost in a crash only leaves an undo to find that a file does not have the time it would
// have given). A passed-over record marks a step whose files all changed since, so that undo and
// redo go past it. Which step Ctrl+Z and Ctrl+Shift+Z reach follows from the records alone
// (found_step.h); the journal keeps its newest kMaxSteps Applies (internal/journal_trim.h).
//
// Several processes may share one journal: appends use O_APPEND, and every append and rewrite
// holds an flock on a lock file beside the journal (a lock on the journal itself would be lost
// with the rename of a rewrite). A step in flight holds a lock of its own on that lock file from
// before its record until its outcome, which the kernel drops when the process dies; so an undo
// that finds its step without an outcome tells a step still being made (locked: it waits, then
// gives up, and never goes past it to an older step) from one whose process died (not locked:
// undoable for the files it changed). Undo and redo hold a lock of their own from their choice of
// step to its outcome, so that two never choose one step. A journal that is a directory, a FIFO,
// a device or a link is refused with an error, and opening it never blocks. Nothing here knows
// the window or the DOS stamp.

#ifndef KALENDO_CORE_HISTORY_JOURNAL_H_
#define KALENDO_CORE_HISTORY_JOURNAL_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/files/unique_fd.h"
#include "core/history/found_step.h"
#include "core/history/record_codec.h"
#include "core/history/step_draft.h"

namespace kalendo {

// A step's hold on its lock (see Journal::BeginStep); let go with the object, or by the kernel
// when the process dies.
class StepLock {
 public:
  StepLock() = default;
  explicit StepLock(UniqueFd fd) noexcept : fd_(std::move(fd)) {}

 private:
  UniqueFd fd_;
};

class Journal {
 public:
  // The undo steps kept: a group is one step, and outcomes are no steps.
  static constexpr std::size_t kMaxSteps = 10'000;
  // How long an undo or redo waits for a step in flight.
  static constexpr int kInFlightWaitMilliseconds = 5'000;
  // The most outcome lines appended at once: a step's outcome of any size takes bounded memory.
  static constexpr std::size_t kOutcomesAtOnce = 4096;

  // The journal file at `path` and its lock file `path` + ".lock"; nothing is touched yet.
  explicit Journal(std::string path);

  // $XDG_STATE_HOME/kalendo/journal, $XDG_STATE_HOME defaulting to ~/.local/state (the home
  // directory from HOME when that is absolute, else from the user database) when it is unset,
  // empty or not absolute; "" when no home directory is known, a journal that holds nothing and
  // takes no record.
  static std::string DefaultPath();

  const std::string& Path() const noexcept { return path_; }
  // The directory of the journal, where a draft's spool goes (elsewhere while it does not exist).
  std::string SpillDirectory() const;

  // Marks step `id` in flight until the lock given goes; raises as RecordStep.
  StepLock BeginStep(std::string_view id);
  // Keeps other undos and redos from choosing a step until the lock given goes; none is taken
  // where there is no lock file (no journal). Raises as RecordStep.
  StepLock BeginRevisit();
  // Whether step `id` is in flight, in this process or another.
  bool InFlight(std::string_view id) const;

  // Appends the record of `draft` and makes it durable with one fsync, whatever its size, and
  // gives its bytes. Raises EInOutError "Cannot record the stamp for undo: <reason>" (the reason
  // as strerror gives it, the system's error number as the code) when it cannot, EINVAL for a
  // step whose own line would not read back (see StepLineText); ENOSPC, EFBIG or EDQUOT, the
  // message naming --no-journal, where the disk or the user's limits cannot hold it; "Is a
  // symbolic link" and "Not a regular file" (EINVAL) for a journal that is none. Nothing is then
  // recorded.
  std::uint64_t RecordStep(const StepDraft& draft);
  // The bytes that RecordStep(draft) would append; 0 for a step that would not read back.
  static std::uint64_t StepBytes(const StepDraft& draft);
  // Appends the lines of `outcomes` in one append, without an fsync (see above); at most
  // kOutcomesAtOnce of them. Raises as RecordStep, EINVAL for an outcome that would not read
  // back; nothing is then recorded.
  void RecordOutcomes(const std::vector<record::Outcome>& outcomes);

  // The steps that `most` undos one after the other reach, newest first: of the Applies made (by
  // the Apply itself or by a redo), not undone since and not passed over, the one made last, then
  // each next as if the ones before it were undone. Fewer when the journal holds fewer; none
  // after a step in flight, which is waited for up to kInFlightWaitMilliseconds, then EInOutError
  // "a run of Kalendo is still changing files; try again when it ends" (EBUSY) is raised. A step
  // counts unless it is recorded as refused (one whose process died before its outcome may have
  // been made). Raises EInOutError "Cannot read the record of stamps: <reason>" for a journal that
  // cannot be read or is no regular file; a journal that does not exist holds nothing.
  std::vector<FoundStep> NextUndoSteps(std::size_t most) const;
  // The Apply that a redo reaches: the one undone last, unless a fresh Apply (not a redo) was
  // made after that undo, or it was redone or passed over since; nothing otherwise. Raises as
  // NextUndoSteps.
  std::optional<FoundStep> NextRedoStep() const;
  // The steps recorded after the record of `step`, newest first, by this process or any other:
  // runs, undos and redos, each read as `step` is; none when the journal no longer holds that
  // record. Raises as NextUndoSteps.
  std::vector<FoundStep> StepsAfter(const FoundStep& step) const;

 private:
  // The lock file, made with the journal's missing directories (given in `made`) when it is not
  // there; raises as RecordStep.
  UniqueFd OpenLockFile(std::vector<std::string>* made) const;
  // Appends a record of `bytes` bytes that `write_record` writes to the journal's descriptor
  // (false with errno set when it cannot), as RecordStep says; without `sync` the record is
  // written but not waited for on the disk, nor its room checked.
  void Append(const std::function<bool(int)>& write_record, std::uint64_t bytes, bool sync);
  // The steps that `most` undos (or redos) reach, waiting for a step in flight as NextUndoSteps.
  std::vector<FoundStep> NextSteps(bool undo, std::size_t most) const;

  std::string path_;
};

}  // namespace kalendo

#endif  // KALENDO_CORE_HISTORY_JOURNAL_H_
