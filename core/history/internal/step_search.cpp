// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/history/internal/step_search.h"

#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/history/internal/backward_scanner.h"
#include "core/history/internal/journal_io.h"

namespace kalendo {
namespace {

using record::Outcome;

// The member-refused lines of one record, as a backward scan meets them: the writer gives them
// in the order of the members, so a record whose every member was refused shows each index once,
// from the last down.
struct Refusals {
  std::size_t count = 0;
  std::size_t first = 0;  // the index met first, the largest
  std::size_t last = 0;   // the index met last, the smallest so far
  bool ordered = true;

  void Note(std::size_t index) noexcept {
    if (count == 0) {
      first = index;
    } else if (index >= last) {
      ordered = false;
    }
    last = index;
    ++count;
  }
  bool All(std::size_t files) const noexcept {
    return ordered && count == files && first + 1 == files;
  }
};

// What the records newer than the one being read say.
class Events {
 public:
  void Note(const Outcome& outcome) {
    switch (outcome.kind) {
      case Outcome::Kind::kApplied:
        with_outcome_.insert(outcome.id);
        break;
      case Outcome::Kind::kPassedOver:
        decided_.insert(outcome.id);
        break;
      case Outcome::Kind::kRefused:
        with_outcome_.insert(outcome.id);
        refused_.insert(outcome.id);
        break;
      case Outcome::Kind::kMemberRefused:
        refusals_[outcome.id].Note(outcome.index);
        break;
      case Outcome::Kind::kStored:
        break;  // read with the step's members
    }
  }

  // Whether the step of `id` with `files` members was refused, whole or member by member.
  bool Refused(const std::string& id, std::size_t files) const {
    if (refused_.contains(id)) return true;
    const auto refusals = refusals_.find(id);
    return refusals != refusals_.end() && refusals->second.All(files);
  }
  bool HasOutcome(const std::string& id) const { return with_outcome_.contains(id); }
  // Whether Apply `apply`'s latest event was met, and that it is.
  bool Decided(const std::string& apply) const { return decided_.contains(apply); }
  void Decide(const std::string& apply) { decided_.insert(apply); }

 private:
  std::unordered_set<std::string> with_outcome_;
  std::unordered_set<std::string> refused_;
  std::unordered_map<std::string, Refusals> refusals_;
  std::unordered_set<std::string> decided_;  // Applies whose latest event was met
};

FoundStep::Where WhereOf(ScannedRecord& record, const std::shared_ptr<const UniqueFd>& journal,
                         off_t size) {
  FoundStep::Where where;
  where.journal = journal;
  where.body = record.start;
  where.outcomes = record.end;
  where.end = size;
  if (record.whole) {
    auto whole = std::make_shared<Step>(std::move(record.line.step));
    record.line.step = {whole->id,   whole->kind, whole->of, whole->group,
                        whole->when, whole->to,   {},        {}};
    where.whole = std::move(whole);
  }
  where.record = std::move(record.line);
  return where;
}

}  // namespace

StepSearch FindSteps(const std::shared_ptr<const UniqueFd>& journal, off_t size, bool undo,
                     std::size_t most) {
  StepSearch search;
  BackwardScanner scanner(journal->Get(), size);
  Events events;
  const StepKind passed = undo ? StepKind::kUndo : StepKind::kRedo;
  for (ScannedRecord record; search.steps.size() < most && scanner.Next(record);) {
    if (!record.is_step) {
      events.Note(record.outcome);
      continue;
    }
    const Step& header = record.line.step;
    if (events.Refused(header.id, record.line.files)) continue;
    if (!events.HasOutcome(header.id)) search.without_outcome.push_back(header.id);
    if (!undo && header.kind == StepKind::kApply) break;  // a fresh Apply empties the redo stack
    const std::string apply = header.kind == StepKind::kApply ? header.id : header.of;
    if (events.Decided(apply)) continue;
    // An undo passes an Apply undone last, a redo one redone last: each decides it.
    if (header.kind == passed) {
      events.Decide(apply);
      continue;
    }
    std::optional<FoundStep> step = FoundStep::Checked(WhereOf(record, journal, size));
    // A body that is not what its line says is no step at all, and decides nothing.
    if (!step) continue;
    events.Decide(apply);
    search.steps.push_back(std::move(*step));
    search.newer_without_outcome.push_back(search.without_outcome.size());
  }
  if (scanner.Error() != 0) journal_io::Raise(journal_io::kReadFailure, scanner.Error());
  return search;
}

std::vector<FoundStep> FindStepsAfter(const std::shared_ptr<const UniqueFd>& journal, off_t size,
                                      std::string_view id) {
  std::vector<FoundStep> after;
  BackwardScanner scanner(journal->Get(), size);
  std::unordered_set<std::string> refused;
  for (ScannedRecord record; scanner.Next(record);) {
    if (!record.is_step) {
      if (record.outcome.kind == Outcome::Kind::kRefused) refused.insert(record.outcome.id);
      continue;
    }
    if (record.line.step.id == id) return after;
    if (refused.contains(record.line.step.id)) continue;
    if (std::optional<FoundStep> step = FoundStep::Checked(WhereOf(record, journal, size))) {
      after.push_back(std::move(*step));
    }
  }
  if (scanner.Error() != 0) journal_io::Raise(journal_io::kReadFailure, scanner.Error());
  return {};
}

}  // namespace kalendo
