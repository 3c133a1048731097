// SPDX-License-Identifier: GPL-3.0-or-later
// A step that an undo or a redo reaches in the journal (Journal::NextUndoSteps, NextRedoStep),
// read back from the journal one member at a time, so that a step of millions of files takes no
// more memory than one of a few.
//
// A step is found as the Apply that the undo or redo takes: for an Apply made by the Apply
// itself, its own record; for one undone or redone since, the record of that undo or redo, its
// times swapped back for an undo, so that every member reads as going from the time it had
// before the Apply to the time the Apply gave it. The members read are those of that record that
// were not refused, each with the time its volume kept in place of the one asked where the
// outcome says it kept another. A step's body is checked whole when it is found; its outcome
// lines are read as its members are, in order, from the journal as it was when the step was
// found (an append or a rewrite since changes nothing of it).

#ifndef KALENDO_CORE_HISTORY_FOUND_STEP_H_
#define KALENDO_CORE_HISTORY_FOUND_STEP_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/files/unique_fd.h"
#include "core/history/body_codec.h"
#include "core/history/internal/piece_lines.h"
#include "core/history/record_codec.h"
#include "core/history/step.h"

namespace kalendo {

class FoundStep {
 public:
  // Where the record of a step lies in the journal open as `journal`, as a search finds it.
  struct Where {
    std::shared_ptr<const UniqueFd> journal;
    record::StepLine record;  // its line: its own fields (no members), its body's counts and size
    off_t body = 0;           // where its body starts, for a record of the current format
    std::shared_ptr<const Step> whole;  // a record of the earlier format, read whole
    off_t outcomes = 0;                 // just past its own line, where its outcome lines start
    off_t end = 0;                      // the journal's size when it was found
  };

  // The step whose record lies at `where`, once its body is read whole and holds what its line
  // says; nothing otherwise. Raises EInOutError "Cannot read the record of stamps: <reason>"
  // when the journal cannot be read.
  static std::optional<FoundStep> Checked(Where where);

  // The Apply it undoes or redoes: its id, kind kApply, whether it was a run over files, and the
  // wall-clock time of the record read; no members.
  const Step& Apply() const noexcept { return apply_; }
  // The id of the record read (the Apply's own, or its undo's or redo's).
  const std::string& RecordId() const noexcept { return where_.record.step.id; }
  // The names of the volumes its directories are known by (VolumeIdentity), each once.
  const std::vector<std::string>& Volumes() const noexcept { return volumes_; }

  // The members, in the order of the record.
  class Reader {
   public:
    explicit Reader(const FoundStep& step);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // The next member not refused into `member`, its `to` always set, and its directory into
    // `directory` (one object, changed when the directory changes); false after the last.
    // Raises as Checked.
    bool Next(const Directory*& directory, Member& member);

   private:
    class Outcomes;
    // The next member of the record, refused ones among them; false after the last.
    bool NextOfRecord(const Directory*& directory, Member& member);

    const FoundStep& step_;
    std::optional<record::BodyReader> body_;  // for a record of the current format
    std::size_t index_ = 0;                   // of the next member of the record
    Directory directory_;
    std::unique_ptr<Outcomes> refused_;
    std::unique_ptr<Outcomes> stored_;
  };

 private:
  explicit FoundStep(Where where);

  // The parts of the body of a record of the current format, read from the journal.
  record::BodyReader Body() const;

  Where where_;
  Step apply_;
  bool swap_ = false;  // the record is an undo's
  std::vector<std::string> volumes_;
};

}  // namespace kalendo

#endif  // KALENDO_CORE_HISTORY_FOUND_STEP_H_
