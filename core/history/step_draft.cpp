// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/history/step_draft.h"

#include <utility>

namespace kalendo {

StepDraft::StepDraft(Step header, std::string spill_directory)
    : header_(std::move(header)), body_(std::move(spill_directory)) {
  // Parts that came with the header are dropped here, since only the Add methods put text into the
  // body.
  header_.directories.clear();
  header_.members.clear();
}

bool StepDraft::AddDirectory(const Directory& directory) {
  line_.clear();
  if (!writer_.AddDirectory(directory, line_)) return false;
  body_.Append(line_);
  return true;
}

bool StepDraft::AddMember(const Member& member) {
  line_.clear();
  // A refused member returns before the append, so none of its text reaches the spool.
  if (!writer_.AddMember(member, line_)) return false;
  body_.Append(line_);
  return true;
}

}  // namespace kalendo
