// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/history/apply.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <variant>

#include "core/files/path.h"
#include "core/files/time_keeping.h"
#include "core/history/internal/file_key_set.h"
#include "core/history/internal/make_step.h"
#include "core/history/internal/new_times.h"
#include "core/history/internal/places.h"
#include "core/history/internal/planned_step.h"
#include "core/history/internal/reacher.h"
#include "core/time/exceptions.h"

namespace kalendo {
namespace {

// The errors the refresh would give had the stamp of `target` been written; whether its local
// time falls in a gap depends on each file's volume.
void CheckTarget(const StampTarget& target) {
  if (const auto* stamp = std::get_if<DosTime>(&target)) DosTimeToDateTime(*stamp);
}

FileOutcome Refused(std::exception_ptr error) {
  FileOutcome outcome;
  outcome.error = std::move(error);
  return outcome;
}

// The outcome of the file `look` saw while it is as it was.
FileOutcome Unchanged(const FileLook& look) {
  FileOutcome outcome;
  outcome.from = outcome.to = look.status.st_mtim;
  outcome.clock = look.clock;
  return outcome;
}

// The outcome of the file `look` saw that is to get `to` (as asked), before it is made: its new
// time is `to` on its volume's grid, which is what is set and recorded, so that undo finds it.
FileOutcome Planned(const FileLook& look, const timespec& to) {
  FileOutcome outcome = Unchanged(look);
  outcome.outcome = ApplyOutcome::kChanged;
  outcome.to = OnGrid(look.keeping, to);
  if (!SameTime(to, outcome.to)) {
    outcome.asked = to;
    outcome.grid = GridOf(look.keeping);
  }
  return outcome;
}

// `outcome` once `made`: what the volume stored instead of `set`, where it did.
FileOutcome AfterMaking(FileOutcome outcome, const timespec& set, const Made& made) {
  if (made.error) return Refused(made.error);
  if (made.grid != 0) {
    outcome.asked = set;
    outcome.grid = made.grid;
    outcome.to = made.stored;
  } else if (made.stored_otherwise) {
    outcome.stored_otherwise = true;
    outcome.to = made.stored;
  }
  return outcome;
}

// The outcome of the planned member `part` once `made` (nothing made, for a dry run).
FileOutcome OutcomeOf(const PlannedStep::Part& part, const Made& made) {
  FileOutcome outcome;
  outcome.outcome = ApplyOutcome::kChanged;
  outcome.from = part.member.from;
  outcome.to = *part.member.to;
  outcome.clock = part.note.clock;
  outcome.asked = part.note.asked;
  outcome.grid = part.note.grid;
  outcome.lost_on_remount = part.lost_on_remount;
  return AfterMaking(outcome, *part.member.to, made);
}

// Which directories of `plan` moved since their files were looked at, by index: a file there
// would be recorded under a path it no longer has, so it is left out, as it was. Each directory
// is reached again by its name, afresh.
std::vector<bool> MovedDirectories(const PlannedStep& plan, NameMatch match, bool by_name) {
  std::vector<bool> moved;
  Reacher again(DirectoryChain::kWholePath, match, by_name);
  PlannedStep::DirectoryReader reader(plan);
  for (PlannedStep::Part part; reader.Next(part);) {
    bool gone = true;
    try {
      again.Directory(part.given);
      gone = !IsDirectory(again.Status(), part.directory.identity) ||
             again.AbsolutePath() != part.directory.path;
    } catch (const EInOutError&) {
    }
    moved.push_back(gone);
  }
  return moved;
}

// The record of `plan` without the directories that `left_out` marks and their members.
StepDraft DraftWithout(const PlannedStep& plan, const std::vector<bool>& left_out,
                       const std::string& spill_directory) {
  StepDraft draft(plan.Draft().Header(), spill_directory);
  PlannedStep::Reader reader(plan, left_out);
  for (PlannedStep::Part part; reader.Next(part);) {
    if (part.left_out) continue;
    if (!part.is_member) {
      draft.AddDirectory(part.directory);
      continue;
    }
    if (SameTime(*part.member.to, draft.Header().to)) part.member.to.reset();
    part.member.directory = draft.Directories() - 1;
    draft.AddMember(part.member);
  }
  return draft;
}

}  // namespace

// What a run keeps between its files.
struct StampRun::State {
  // With a journal, the run is planned as a step of its own.
  explicit State(const RunOptions& options)
      : reacher(DirectoryChain::kWholePath, options.match, /*by_name=*/!options.group) {
    if (options.journal == nullptr) return;
    plan.emplace(Step{NewStepId(), StepKind::kApply, "", options.group, StepTimeNow(), {}, {}, {}},
                 options.journal->SpillDirectory());
  }

  Reacher reacher;
  NewTimes new_times;
  DirectoryIdentities identities;
  // A file named twice (by a link, say) is one member: its second change would find the time
  // that the first gave it.
  FileKeySet planned;
  std::optional<PlannedStep> plan;
};

StampRun::StampRun(const RunOptions& options, const StampTarget& target, FileReport report)
    : options_(options), target_(target), report_(std::move(report)) {
  CheckTarget(target);
  state_ = std::make_unique<State>(options_);
}

StampRun::StampRun(const RunOptions& options, TargetOfFile target_of, FileReport report)
    : options_(options),
      target_of_(std::move(target_of)),
      report_(std::move(report)),
      state_(std::make_unique<State>(options_)) {}

StampRun::~StampRun() = default;

std::optional<StampTarget> StampRun::TargetOf(const FoundFile& found,
                                              const std::optional<StampTarget>& own) const {
  if (!own && target_) return *target_;
  std::optional<StampTarget> target = own ? own : target_of_(found);
  if (target) CheckTarget(*target);
  return target;
}

std::optional<timespec> StampRun::Add(std::string_view name,
                                      const std::optional<StampTarget>& own) {
  if (options_.journal == nullptr && !options_.dry_run) return AddUnrecorded(name, own);
  return AddLooked(name, own);
}

std::optional<timespec> StampRun::AddUnrecorded(std::string_view name,
                                                const std::optional<StampTarget>& own) {
  FileOutcome outcome;
  std::optional<timespec> after;
  try {
    HeldFile held = state_->reacher.Hold(name, Taken());
    const FileLook look = held.Look();
    after = look.status.st_mtim;
    const std::optional<StampTarget> target =
        TargetOf({name, state_->reacher.LastDirectory(), look}, own);
    if (!target) return after;
    outcome = Unchanged(look);
    if (const std::optional<timespec> to = state_->new_times.Of(*target, look)) {
      const FileOutcome planned = Planned(look, *to);
      outcome = AfterMaking(planned, planned.to,
                            MadeOf(GiveTime(held, planned.to, true), planned.to, held.EntryName()));
      if (!outcome.error) after = outcome.to;
    }
  } catch (const Exception&) {
    outcome = Refused(std::current_exception());
  }
  report_(name, outcome);
  return after;
}

std::optional<timespec> StampRun::AddLooked(std::string_view name,
                                            const std::optional<StampTarget>& own) {
  State& state = *state_;
  FileOutcome outcome;
  FileLook look;
  std::optional<timespec> to;
  std::optional<timespec> after;
  try {
    look = state.reacher.Look(name, Taken());
    after = look.status.st_mtim;
    const std::optional<StampTarget> target =
        TargetOf({name, state.reacher.LastDirectory(), look}, own);
    if (!target) return after;
    outcome = Unchanged(look);
    to = state.new_times.Of(*target, look);
    if (to) {
      outcome = Planned(look, *to);
      if (state.reacher.AbsolutePath().empty()) {
        throw EInOutError::FromErrno(ENAMETOOLONG, kFileNotFound);
      }
    }
  } catch (const Exception&) {
    report_(name, Refused(std::current_exception()));
    return after;
  }
  const FileKey key{look.status.st_dev, look.status.st_ino};
  if (!to || !state.plan || !state.planned.Insert(key)) {
    report_(name, outcome);
    return outcome.to;
  }
  const Reacher& reacher = state.reacher;
  const DirectoryIdentities::Known& known = state.identities.Of(key.device, reacher.AbsolutePath());
  const DirectoryIdentity identity =
      known.place ? DirectoryIdentity(*known.place)
                  : InodeIdentity{reacher.Status().st_dev, reacher.Status().st_ino};
  // A directory named by its volume holds files whose device number does not last either.
  const PlannedStep::Place place{
      DirectoryPart(name), reacher.AbsolutePath(), identity, known.place ? 0 : key.device,
      key.device,          known.lost_on_remount};
  const MemberKind kind = look.IsDirectory() ? MemberKind::kDirectory : MemberKind::kFile;
  if (!state.plan->Add(place,
                       {0, std::move(look.entry_name), key.inode, look.status.st_mtim, {}, kind},
                       outcome.to, {outcome.clock, outcome.asked, outcome.grid})) {
    report_(name, Refused(CannotRecord()));
    return after;
  }
  return outcome.to;
}

std::size_t StampRun::PlannedFiles() const noexcept {
  return state_->plan ? state_->plan->Draft().Files() : 0;
}

void StampRun::ReportPlanned(const std::vector<bool>& left_out) {
  PlannedStep::Reader reader(*state_->plan, left_out);
  for (PlannedStep::Part part; reader.Next(part);) {
    if (!part.is_member) continue;
    Made made;
    if (part.left_out) made.error = ChangedWhileSetting(part.member.name);
    report_(part.given + part.member.name, OutcomeOf(part, made));
  }
}

std::uint64_t StampRun::Finish() {
  if (!state_->plan || state_->plan->Empty()) return 0;
  const PlannedStep& plan = *state_->plan;
  Making making{DirectoryChain::kWholePath,
                options_.match,
                /*by_name=*/!options_.group,
                /*read_back=*/true,
                {}};
  // The check guards the time a long look takes; a file alone is recorded right after its look.
  if (plan.Draft().Files() > 1) {
    making.left_out = MovedDirectories(plan, options_.match, !options_.group);
  }
  std::optional<StepDraft> kept;
  if (std::find(making.left_out.begin(), making.left_out.end(), true) != making.left_out.end()) {
    kept.emplace(DraftWithout(plan, making.left_out, options_.journal->SpillDirectory()));
  }
  const StepDraft& draft = kept ? *kept : plan.Draft();
  if (options_.dry_run || draft.Files() == 0) {
    // Nothing to record when every file was left out: each is reported so.
    ReportPlanned(making.left_out);
    return draft.Files() == 0 ? 0 : Journal::StepBytes(draft);
  }
  const StepLock lock = options_.journal->BeginStep(draft.Header().id);
  const std::uint64_t bytes = options_.journal->RecordStep(draft);
  MakePlannedStep(*options_.journal, plan, making,
                  [&](const PlannedStep::Part& part, const Made& made) {
                    report_(part.given + part.member.name, OutcomeOf(part, made));
                  });
  return bytes;
}

ApplyOutcome ApplyStamp(std::string_view name, NameMatch match, DosTime stamp, Journal* journal,
                        std::optional<DosTime>* stored) {
  if (stored != nullptr) stored->reset();
  FileOutcome outcome;
  StampRun run({match, journal, /*dry_run=*/false, /*group=*/false}, stamp,
               [&outcome](std::string_view, const FileOutcome& file) { outcome = file; });
  run.Add(name);
  run.Finish();
  if (outcome.error) std::rethrow_exception(outcome.error);
  if (stored != nullptr && outcome.stored_otherwise) *stored = outcome.ToStamp();
  return outcome.outcome;
}

}  // namespace kalendo
