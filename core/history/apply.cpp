#include "core/history/apply.h"

#include <time.h>

#include <cerrno>
#include <cstdint>
#include <set>
#include <utility>

#include "core/files/directory_chain.h"
#include "core/files/path.h"
#include "core/time/exceptions.h"

namespace kalendo {
namespace {

timespec Now() noexcept {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

bool operator==(const timespec& a, const timespec& b) noexcept {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Records `change`, makes it, and records its outcome, the step locked meanwhile; raises the
// refusal of the system.
void MakeChange(HeldFile& file, const StampChange& change, Journal* journal) {
  StepLock lock;
  if (journal != nullptr) {
    lock = journal->BeginStep(change.id);
    journal->RecordChange(change);
  }
  if (const int error = file.SetModified(change.to)) {
    if (journal != nullptr) journal->RecordRefused(change.id, error);
    throw EInOutError::FromErrno(error, kFileNotFound);
  }
  if (journal != nullptr) journal->RecordApplied(change.id);
}

// "The stamp of <name> <what>; it was left as it is", for the file at `path`.
Exception LeftAsItIs(const std::string& path, std::string_view what) {
  return Exception("The stamp of " + std::string(BaseName(path)) + " " + std::string(what) +
                   "; it was left as it is");
}

Exception ChangedSince(const std::string& path) {
  return LeftAsItIs(path, "has changed since Kalendo set it");
}

Exception ChangedWhileSetting(const std::string& path) {
  return LeftAsItIs(path, "changed while Kalendo was setting it");
}

// The directory part of `name`, "" for the current directory.
std::string_view DirectoryPart(std::string_view name) noexcept {
  return name.substr(0, name.size() - BaseName(name).size());
}

// Whether the directory reached last through `chain` is the one `identity` names (any, for a
// record of the earlier format, which names none; a volume's identity is the volume's to check).
bool IsDirectory(const DirectoryChain& chain, const record::DirectoryIdentity& identity) {
  const record::InodeIdentity* inode = std::get_if<record::InodeIdentity>(&identity);
  return inode == nullptr ||
         (chain.Status().st_dev == inode->device && chain.Status().st_ino == inode->inode);
}

// Reaches the files of a run or a step through their directories, one directory chain for all,
// so that each directory is opened once in the order of a walk and a file of any depth is
// reached; a search (NameMatch::kSearch) looks for the name as it is given.
class Reacher {
 public:
  // Links are followed in the first `follow_links` bytes of each name (see DirectoryChain).
  Reacher(std::size_t follow_links, NameMatch match) : follow_links_(follow_links), match_(match) {}

  // The directory of `name`, reached; raises EInOutError as LookAtFile does when it cannot be.
  int Directory(std::string_view name) {
    const int fd = chain_.Reach(DirectoryPart(name), follow_links_);
    if (fd < 0) throw EInOutError::FromErrno(errno, kFileNotFound);
    return fd;
  }
  FileLook Look(std::string_view name) {
    const int fd = Directory(name);
    if (match_ == NameMatch::kSearch) return LookAtFile(name, match_);
    return LookAtFileIn(fd, BaseName(name), match_);
  }
  HeldFile Hold(std::string_view name) {
    const int fd = Directory(name);
    if (match_ == NameMatch::kSearch) return HeldFile::FindWithoutPath(name, match_);
    return HeldFile::FindIn(fd, BaseName(name), match_);
  }
  const DirectoryChain& Chain() const noexcept { return chain_; }

 private:
  DirectoryChain chain_;
  std::size_t follow_links_;
  NameMatch match_;
};

// The file that `name` names, held, when it is still the file of `change` (its directory, device
// and inode) with exactly the time `from`; nothing otherwise, also when it is gone or no longer
// reachable.
std::optional<HeldFile> FindUnchanged(Reacher& reacher, std::string_view name,
                                      const StampChange& change, const timespec& from) {
  std::optional<HeldFile> file;
  try {
    file.emplace(reacher.Hold(name));
  } catch (const EInOutError&) {
    return std::nullopt;
  }
  if (!IsDirectory(reacher.Chain(), change.directory) || file->Device() != change.device ||
      file->Inode() != change.inode || !(file->Modified() == from)) {
    return std::nullopt;
  }
  return file;
}

// What a look at the file of `apply` finds before an undo or redo takes it from `from` to `to`.
enum class Found { kUnchanged, kNotReached, kChanged };
Found LookAtRevisited(Reacher& reacher, const StampChange& apply, const timespec& from,
                      const timespec& to) {
  try {
    const FileLook look = reacher.Look(apply.path);
    if (!IsDirectory(reacher.Chain(), apply.directory) || look.status.st_dev != apply.device ||
        look.status.st_ino != apply.inode) {
      return Found::kChanged;
    }
    if (look.status.st_mtim == from) return Found::kUnchanged;
    // The step never reached it: its process died first, or the system refused it.
    if (look.status.st_mtim == to) return Found::kNotReached;
  } catch (const EInOutError&) {
  }
  return Found::kChanged;
}

// Takes the one-file step `apply` from the time `from` back (undo) or forward again (redo) to
// `to`, when its file is still the one that Kalendo changed and has exactly the time `from`.
RevisitOutcome Revisit(Journal& journal, const StampChange& apply, StampChange::Kind kind) {
  const bool undo = kind == StampChange::Kind::kUndo;
  const timespec& from = undo ? apply.to : apply.from;
  const timespec& to = undo ? apply.from : apply.to;
  RevisitOutcome outcome;
  outcome.path = apply.path;
  Reacher reacher(0, NameMatch::kExactAlsoHidden);
  std::optional<HeldFile> file = FindUnchanged(reacher, apply.path, apply, from);
  if (!file) {
    journal.RecordPassedOver(apply.id);
    Reacher again(0, NameMatch::kExactAlsoHidden);
    if (LookAtRevisited(again, apply, from, to) == Found::kNotReached) {
      outcome.not_reached = true;
    } else {
      outcome.error = std::make_exception_ptr(ChangedSince(apply.path));
    }
    return outcome;
  }
  StampChange change{NewChangeId(), kind, apply.id, apply.path, apply.device,
                     apply.inode,   from, to,       Now(),      apply.directory};
  try {
    MakeChange(*file, change, &journal);
  } catch (const Exception&) {
    outcome.error = std::current_exception();
  }
  return outcome;
}

// Makes the changes of group `changes`, recorded already, each on the file that its name in
// `names` gives (found as `match` says) while that is still the file looked at with the time it
// had; then records the refusals. Gives the error of each change, null for one made.
std::vector<std::exception_ptr> MakeGroup(Journal& journal, const std::vector<StampChange>& changes,
                                          const std::vector<std::string_view>& names,
                                          std::size_t follow_links, NameMatch match) {
  std::vector<std::exception_ptr> errors(changes.size());
  std::vector<std::pair<std::size_t, int>> refused;
  Reacher reacher(follow_links, match);
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const StampChange& change = changes[i];
    std::optional<HeldFile> file = FindUnchanged(reacher, names[i], change, change.from);
    if (!file) {
      errors[i] = std::make_exception_ptr(ChangedWhileSetting(change.path));
      refused.emplace_back(i, 0);
    } else if (const int error = file->SetModified(change.to)) {
      errors[i] = std::make_exception_ptr(EInOutError::FromErrno(error, kFileNotFound));
      refused.emplace_back(i, error);
    }
  }
  journal.RecordGroupRefusals(changes.front().id, refused);
  return errors;
}

// Undoes or redoes the group `step` as UndoLastStep says.
std::vector<RevisitOutcome> RevisitGroup(Journal& journal, const StampStep& step,
                                         StampChange::Kind kind) {
  const bool undo = kind == StampChange::Kind::kUndo;
  std::vector<RevisitOutcome> outcomes(step.changes.size());
  std::vector<StampChange> changes;
  std::vector<std::size_t> slots;
  const std::string id = NewChangeId();
  const timespec now = Now();
  Reacher reacher(0, NameMatch::kExactAlsoHidden);
  for (std::size_t i = 0; i < step.changes.size(); ++i) {
    const StampChange& apply = step.changes[i];
    outcomes[i].path = apply.path;
    const timespec& from = undo ? apply.to : apply.from;
    const timespec& to = undo ? apply.from : apply.to;
    switch (LookAtRevisited(reacher, apply, from, to)) {
      case Found::kUnchanged:
        changes.push_back({id, kind, apply.id, apply.path, apply.device, apply.inode, from, to, now,
                           apply.directory});
        slots.push_back(i);
        break;
      case Found::kNotReached:
        outcomes[i].not_reached = true;
        break;
      case Found::kChanged:
        outcomes[i].error = std::make_exception_ptr(ChangedSince(apply.path));
        break;
    }
  }
  if (changes.empty()) {
    journal.RecordPassedOver(step.changes.front().id);
    return outcomes;
  }
  const StepLock lock = journal.BeginStep(id);
  journal.RecordGroup(changes);
  std::vector<std::string_view> paths;
  for (const StampChange& change : changes) paths.push_back(change.path);
  const std::vector<std::exception_ptr> errors =
      MakeGroup(journal, changes, paths, 0, NameMatch::kExactAlsoHidden);
  for (std::size_t k = 0; k < slots.size(); ++k) outcomes[slots[k]].error = errors[k];
  return outcomes;
}

std::vector<RevisitOutcome> RevisitStep(Journal& journal, const StampStep& step,
                                        StampChange::Kind kind) {
  if (step.group) return RevisitGroup(journal, step, kind);
  return {Revisit(journal, step.changes.front(), kind)};
}

std::optional<std::vector<RevisitOutcome>> RevisitNext(Journal& journal, bool undo) {
  // Two undos or redos never choose one step: each holds the lock from its choice to its outcome.
  const StepLock revisiting = journal.BeginRevisit();
  const std::optional<StampStep> step = undo ? journal.NextUndoStep() : journal.NextRedoStep();
  if (!step) return std::nullopt;
  return RevisitStep(journal, *step, undo ? StampChange::Kind::kUndo : StampChange::Kind::kRedo);
}

// The path of the first file of `outcomes` revisited, after raising the first failure.
std::optional<std::string> FirstRevisited(
    const std::optional<std::vector<RevisitOutcome>>& outcomes) {
  if (!outcomes) return std::nullopt;
  for (const RevisitOutcome& outcome : *outcomes) {
    if (outcome.error) std::rethrow_exception(outcome.error);
  }
  return outcomes->front().path;
}

// The time that `target` gives a file of stamp `stamp` and time `modified` on `clock`; nothing when
// the file is to be left untouched. Raises EConvertError for a local time in a gap of that clock.
std::optional<timespec> NewTimeOf(const StampTarget& target, DosTime stamp,
                                  const VolumeClock& clock, const timespec& modified) {
  if (const DosTime* new_stamp = std::get_if<DosTime>(&target)) {
    if (stamp == *new_stamp) return std::nullopt;
    const std::optional<time_t> instant = clock.InstantToApply(*new_stamp, modified.tv_sec);
    if (!instant) throw EConvertError("Invalid argument to time encode");
    return timespec{*instant, 0};
  }
  if (const TimeShift* shift = std::get_if<TimeShift>(&target)) {
    timespec to{modified.tv_sec + shift->by.tv_sec, modified.tv_nsec + shift->by.tv_nsec};
    if (to.tv_nsec >= 1'000'000'000) {
      ++to.tv_sec;
      to.tv_nsec -= 1'000'000'000;
    }
    if (modified == to) return std::nullopt;
    return to;
  }
  const timespec& to = std::get<ExactTime>(target).time;
  if (modified == to) return std::nullopt;
  return to;
}

// The stamp a file of clock `clock` reads as once `target` gave it the time `to`.
DosTime StampAfter(const StampTarget& target, const VolumeClock& clock, const timespec& to) {
  if (const DosTime* stamp = std::get_if<DosTime>(&target)) return *stamp;
  if (const ExactTime* exact = std::get_if<ExactTime>(&target)) return exact->stamp;
  return clock.StampOf(to.tv_sec);
}

}  // namespace

ApplyOutcome ApplyStamp(std::string_view name, NameMatch match, DosTime stamp, Journal* journal) {
  // The errors the refresh would give had the stamp been written, the date checked first.
  DosTimeToDateTime(stamp);
  // Only a record needs the file's whole path.
  HeldFile file =
      journal != nullptr ? HeldFile::Find(name, match) : HeldFile::FindWithoutPath(name, match);
  // Whether a local time exists (is in no gap) depends on the clock of the file's volume.
  const std::optional<timespec> to = NewTimeOf(stamp, file.Stamp(), file.Clock(), file.Modified());
  if (!to) return ApplyOutcome::kLeftAsItWas;
  // An id takes a read of the system's random source; a change not recorded needs none.
  StampChange change{journal != nullptr ? NewChangeId() : std::string(),
                     StampChange::Kind::kApply,
                     "",
                     file.Path(),
                     file.Device(),
                     file.Inode(),
                     file.Modified(),
                     *to,
                     Now(),
                     {}};
  MakeChange(file, change, journal);
  return ApplyOutcome::kChanged;
}

RunOutcome ApplyToEach(const std::vector<FileTarget>& files, NameMatch match, Journal* journal,
                       bool dry_run) {
  // The errors the refresh would give had the stamp been written; whether its local time falls
  // in a gap depends on each file's volume.
  for (const FileTarget& file : files) {
    if (const DosTime* stamp = std::get_if<DosTime>(&file.target)) DosTimeToDateTime(*stamp);
  }
  RunOutcome run;
  std::vector<FileOutcome>& outcomes = run.files;
  outcomes.resize(files.size());
  // Without a record each file is held from its look to its change. With one, the files are only
  // looked at until the group is durable (so a run holds no descriptor for long, whatever its
  // size), then each is held again and changed only while it is still the file recorded.
  const bool record = journal != nullptr;
  Reacher reacher(DirectoryChain::kWholePath, match);
  std::vector<StampChange> changes;
  std::vector<std::size_t> slots;
  const std::string id = record ? NewChangeId() : "";
  const timespec now = Now();
  // A file named twice (by a link, say) is one member: its second change would find the time
  // that the first gave it.
  std::set<std::pair<std::uint64_t, std::uint64_t>> grouped;
  for (std::size_t i = 0; i < files.size(); ++i) {
    FileOutcome& outcome = outcomes[i];
    const FileTarget& file = files[i];
    try {
      if (!record && !dry_run) {
        HeldFile held = reacher.Hold(file.name);
        outcome.from = outcome.to = held.Stamp();
        const std::optional<timespec> to =
            NewTimeOf(file.target, held.Stamp(), held.Clock(), held.Modified());
        if (!to) continue;
        if (const int error = held.SetModified(*to)) {
          throw EInOutError::FromErrno(error, kFileNotFound);
        }
        outcome.outcome = ApplyOutcome::kChanged;
        outcome.to = StampAfter(file.target, held.Clock(), *to);
        continue;
      }
      const FileLook look = reacher.Look(file.name);
      outcome.from = outcome.to = look.Stamp();
      const std::optional<timespec> to =
          NewTimeOf(file.target, look.Stamp(), look.clock, look.status.st_mtim);
      if (!to) continue;
      outcome.outcome = ApplyOutcome::kChanged;
      outcome.to = StampAfter(file.target, look.clock, *to);
      if (!record || !grouped.emplace(look.status.st_dev, look.status.st_ino).second) continue;
      const DirectoryChain& chain = reacher.Chain();
      if (chain.AbsolutePath().empty()) throw EInOutError::FromErrno(ENAMETOOLONG, kFileNotFound);
      changes.push_back({id, StampChange::Kind::kApply, "",
                         Join(chain.AbsolutePath(), look.entry_name), look.status.st_dev,
                         look.status.st_ino, look.status.st_mtim, *to, now,
                         record::InodeIdentity{chain.Status().st_dev, chain.Status().st_ino}});
      slots.push_back(i);
    } catch (const Exception&) {
      outcome = FileOutcome{};
      outcome.error = std::current_exception();
    }
  }
  if (changes.empty()) return run;
  // A file whose directory moved while the run looked would be recorded under a path it no longer
  // has; it is left out, as it was. Each directory is reached again by its name, afresh.
  Reacher again(DirectoryChain::kWholePath, match);
  std::size_t kept = 0;
  for (std::size_t k = 0; k < changes.size(); ++k) {
    bool moved = true;
    try {
      again.Directory(files[slots[k]].name);
      moved = !IsDirectory(again.Chain(), changes[k].directory) ||
              Join(again.Chain().AbsolutePath(), BaseName(changes[k].path)) != changes[k].path;
    } catch (const EInOutError&) {
    }
    if (moved) {
      outcomes[slots[k]] =
          FileOutcome{ApplyOutcome::kLeftAsItWas, 0, 0,
                      std::make_exception_ptr(ChangedWhileSetting(changes[k].path))};
      continue;
    }
    if (kept != k) {
      changes[kept] = std::move(changes[k]);
      slots[kept] = slots[k];
    }
    ++kept;
  }
  changes.resize(kept);
  slots.resize(kept);
  if (changes.empty()) return run;
  run.record_bytes = Journal::GroupBytes(changes);
  if (dry_run) return run;
  const StepLock lock = journal->BeginStep(id);
  journal->RecordGroup(changes);
  std::vector<std::string_view> found_as;
  for (const std::size_t slot : slots) found_as.push_back(files[slot].name);
  const std::vector<std::exception_ptr> errors =
      MakeGroup(*journal, changes, found_as, DirectoryChain::kWholePath, match);
  for (std::size_t k = 0; k < slots.size(); ++k) {
    if (errors[k]) outcomes[slots[k]] = FileOutcome{ApplyOutcome::kLeftAsItWas, 0, 0, errors[k]};
  }
  return run;
}

std::vector<FileOutcome> ApplyToFiles(const std::vector<std::string>& names, NameMatch match,
                                      const StampTarget& target, Journal* journal, bool dry_run) {
  std::vector<FileTarget> files;
  files.reserve(names.size());
  for (const std::string& name : names) files.push_back({name, target});
  return ApplyToEach(files, match, journal, dry_run).files;
}

std::optional<std::vector<RevisitOutcome>> UndoLastStep(Journal& journal) {
  return RevisitNext(journal, true);
}

std::optional<std::vector<RevisitOutcome>> RedoLastStep(Journal& journal) {
  return RevisitNext(journal, false);
}

std::vector<std::vector<RevisitOutcome>> UndoLastSteps(Journal& journal, std::size_t count) {
  std::vector<std::vector<RevisitOutcome>> undone;
  const StepLock revisiting = journal.BeginRevisit();
  while (undone.size() < count) {
    const std::vector<StampStep> steps = journal.NextUndoSteps(count - undone.size());
    if (steps.empty()) break;
    for (const StampStep& step : steps) {
      undone.push_back(RevisitStep(journal, step, StampChange::Kind::kUndo));
    }
  }
  return undone;
}

std::optional<std::string> UndoLastChange(Journal& journal) {
  return FirstRevisited(UndoLastStep(journal));
}

std::optional<std::string> RedoLastChange(Journal& journal) {
  return FirstRevisited(RedoLastStep(journal));
}

}  // namespace kalendo
