// SPDX-License-Identifier: GPL-3.0-or-later
// The record of a step as it is built, before the journal takes it: the step's own fields and the
// text of its body, written part by part (body_codec.h) into a spool that holds a megabyte in
// memory and the rest in an unnamed file beside the journal, so that a step of millions of files
// takes a few megabytes. Journal::RecordStep appends it whole.

#ifndef KALENDO_CORE_HISTORY_STEP_DRAFT_H_
#define KALENDO_CORE_HISTORY_STEP_DRAFT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/history/body_codec.h"
#include "core/history/internal/spool.h"
#include "core/history/step.h"

namespace kalendo {

class StepDraft {
 public:
  // The draft of a step whose own fields are `header`'s (its directories and members are not
  // taken), its body spilled, when it is large, into a file in `spill_directory`.
  StepDraft(Step header, std::string spill_directory);

  // Adds a directory, then a member of the directory added last; false, adding nothing, for a
  // part that would not read back (see BodyWriter). Raises EInOutError as Spool::Append.
  bool AddDirectory(const Directory& directory);
  bool AddMember(const Member& member);

  // The step's own fields; its new time `to` may change until the first member is added.
  const Step& Header() const noexcept { return header_; }
  Step& Header() noexcept { return header_; }
  std::size_t Files() const noexcept { return writer_.Members(); }
  std::size_t Directories() const noexcept { return writer_.Directories(); }
  std::uint64_t BodyBytes() const noexcept { return body_.Size(); }

  // The text of the body, a piece at a time, for the journal to append.
  Spool::Reader Text() const { return Spool::Reader(body_); }

 private:
  Step header_;
  record::BodyWriter writer_;
  Spool body_;
  std::string line_;  // the line being added
};

}  // namespace kalendo

#endif  // KALENDO_CORE_HISTORY_STEP_DRAFT_H_
