// SPDX-License-Identifier: GPL-3.0-or-later
// Which steps undo and redo reach, from the records alone, read from the journal's end backwards:
// an Apply's latest event decides it (a passed-over record is an event too, and decides the
// Apply gone). A step counts unless it was refused: one without an outcome may have been made by
// a process that died before it could say so, and the undo's own check of the file's time passes
// over one that was not; a group counts unless all of its members were refused.

#ifndef KALENDO_CORE_HISTORY_INTERNAL_STEP_SEARCH_H_
#define KALENDO_CORE_HISTORY_INTERNAL_STEP_SEARCH_H_

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/files/unique_fd.h"
#include "core/history/found_step.h"

namespace kalendo {

struct StepSearch {
  std::vector<FoundStep> steps;              // newest first
  std::vector<std::string> without_outcome;  // the steps seen without an outcome, newest first
  // For each step found, how many of those came before it (it among them, when it has none).
  std::vector<std::size_t> newer_without_outcome;
};

// The steps that `most` undos (or, with `undo` false, redos) one after the other reach in the
// journal open as `journal`, of `size` bytes, newest first: each next one as if the ones before
// it were taken. Raises EInOutError "Cannot read the record of stamps: <reason>" when the journal
// cannot be read.
StepSearch FindSteps(const std::shared_ptr<const UniqueFd>& journal, off_t size, bool undo,
                     std::size_t most);

// The steps recorded after the step record `id` in the journal open as `journal`, of `size`
// bytes, newest first: runs, undos and redos, each read as an undo reads a step (its members
// refused left out), a step refused whole or a body that is not what its line says none. None at
// all when the journal holds no record `id` (a rewrite dropped it). Raises as FindSteps.
std::vector<FoundStep> FindStepsAfter(const std::shared_ptr<const UniqueFd>& journal, off_t size,
                                      std::string_view id);

}  // namespace kalendo

#endif  // KALENDO_CORE_HISTORY_INTERNAL_STEP_SEARCH_H_
