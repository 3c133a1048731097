#include "core/history/apply.h"

#include <time.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <map>
#include <unordered_set>
#include <utility>
#include <variant>

#include "core/files/clock_table.h"
#include "core/files/directory_chain.h"
#include "core/files/entry_kind.h"
#include "core/files/path.h"
#include "core/files/time_keeping.h"
#include "core/files/volumes.h"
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

// The time a file has after a change to `to` where its volume kept another (read back as
// `modified`), so that undo and redo look for that one; nothing where it kept `to`.
std::optional<timespec> StoredInstead(const timespec& to, const timespec& modified) {
  if (modified == to) return std::nullopt;
  return modified;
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
  if (journal != nullptr) {
    journal->RecordApplied(change.id, StoredInstead(change.to, file.Modified()));
  }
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

// Whether a file found again is the file of `change`: by device and inode, but on a volume whose
// inode numbers do not last, where it is the file at the recorded place.
bool SameFile(const StampChange& change, std::uint64_t device, std::uint64_t inode) {
  return std::holds_alternative<record::VolumeIdentity>(change.directory) ||
         (device == change.device && inode == change.inode);
}

// Where the files of changes are now. A change on a volume whose inode numbers do not last
// (see volumes.h) names its file by the volume and the path below its mount point, so the file is
// looked for only there, at its recorded name, wherever the volume is mounted now; any other
// change's file is at its recorded path. Each volume is looked up once.
class CurrentPaths {
 public:
  // The path of the file of `change` now. Raises Exception when its volume is not mounted or
  // mounted more than once, so that the step is left for a later undo.
  std::string Of(const StampChange& change) {
    const auto* place = std::get_if<record::VolumeIdentity>(&change.directory);
    if (place == nullptr) return change.path;
    auto mount = mounts_.find(place->volume);
    if (mount == mounts_.end()) {
      const std::vector<std::string> paths = MountPathsOf(place->volume);
      if (paths.size() != 1) {
        throw Exception("The volume " + place->volume +
                        (paths.empty() ? " is not mounted" : " is mounted twice") +
                        "; the step was left to undo later");
      }
      mount = mounts_.emplace(place->volume, paths.front()).first;
    }
    std::string directory(WithoutTrailingSlashes(mount->second));
    if (place->below_mount != "/") {
      if (directory == "/") directory.clear();
      directory += place->below_mount;
    }
    return Join(directory, BaseName(change.path));
  }

 private:
  std::map<std::string, std::string, std::less<>> mounts_;
};

// Why the file of `change`, at `path` now, was left as it is: on a volume whose inode numbers do
// not last, a file no longer at its place is not found; any other has changed.
Exception LeftAlone(const StampChange& change, const std::string& path) {
  if (std::holds_alternative<record::VolumeIdentity>(change.directory) &&
      !LookAtPath(path.c_str())) {
    return Exception(std::string(BaseName(path)) + " was not found; it was left as it is");
  }
  return ChangedSince(path);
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

// The file that `name` names, held, when it is still the file of `change` (its directory, and
// SameFile) with exactly the time `from`; nothing otherwise, also when it is gone or no longer
// reachable.
std::optional<HeldFile> FindUnchanged(Reacher& reacher, std::string_view name,
                                      const StampChange& change, const timespec& from) {
  std::optional<HeldFile> file;
  try {
    file.emplace(reacher.Hold(name));
  } catch (const EInOutError&) {
    return std::nullopt;
  }
  if (!IsDirectory(reacher.Chain(), change.directory) ||
      !SameFile(change, file->Device(), file->Inode()) || !(file->Modified() == from)) {
    return std::nullopt;
  }
  return file;
}

// What a look at the file of `apply`, at `path` now, finds before an undo or redo takes it from
// `from` to `to`; with `seen`, the status of the file found unchanged.
enum class Found { kUnchanged, kNotReached, kChanged };
Found LookAtRevisited(Reacher& reacher, const StampChange& apply, const std::string& path,
                      const timespec& from, const timespec& to, struct stat* seen = nullptr) {
  try {
    const FileLook look = reacher.Look(path);
    if (!IsDirectory(reacher.Chain(), apply.directory) ||
        !SameFile(apply, look.status.st_dev, look.status.st_ino)) {
      return Found::kChanged;
    }
    if (seen != nullptr) *seen = look.status;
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
  try {
    outcome.path = CurrentPaths().Of(apply);
  } catch (const Exception&) {
    // Not passed over: the step waits for its volume.
    outcome.error = std::current_exception();
    return outcome;
  }
  const std::string& path = outcome.path;
  Reacher reacher(0, NameMatch::kExactAlsoHidden);
  std::optional<HeldFile> file = FindUnchanged(reacher, path, apply, from);
  if (!file) {
    journal.RecordPassedOver(apply.id);
    Reacher again(0, NameMatch::kExactAlsoHidden);
    if (LookAtRevisited(again, apply, path, from, to) == Found::kNotReached) {
      outcome.not_reached = true;
    } else {
      outcome.error = std::make_exception_ptr(LeftAlone(apply, path));
    }
    return outcome;
  }
  StampChange change{NewChangeId(), kind, apply.id, path,  file->Device(),
                     file->Inode(), from, to,       Now(), apply.directory};
  try {
    MakeChange(*file, change, &journal);
  } catch (const Exception&) {
    outcome.error = std::current_exception();
  }
  return outcome;
}

// Makes the changes of group `changes`, recorded already, each on the file that its name in
// `names` gives (found as `match` says) while that is still the file looked at with the time it
// had; then records the refusals. Gives the error of each change, null for one made; with
// `stored`, each time a change made is read back as (a read-back only then).
std::vector<std::exception_ptr> MakeGroup(Journal& journal, const std::vector<StampChange>& changes,
                                          const std::vector<std::string_view>& names,
                                          std::size_t follow_links, NameMatch match,
                                          std::vector<timespec>* stored) {
  std::vector<std::exception_ptr> errors(changes.size());
  std::vector<std::pair<std::size_t, int>> refused;
  std::vector<std::pair<std::size_t, timespec>> kept_otherwise;
  Reacher reacher(follow_links, match);
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const StampChange& change = changes[i];
    std::optional<HeldFile> file = FindUnchanged(reacher, names[i], change, change.from);
    // The file held must be the one looked at, also on a volume whose files are named by place.
    if (file && (file->Device() != change.device || file->Inode() != change.inode)) file.reset();
    if (!file) {
      errors[i] = std::make_exception_ptr(ChangedWhileSetting(change.path));
      refused.emplace_back(i, 0);
    } else if (const int error = file->SetModified(change.to, stored != nullptr)) {
      errors[i] = std::make_exception_ptr(EInOutError::FromErrno(error, kFileNotFound));
      refused.emplace_back(i, error);
    } else {
      if (stored != nullptr) (*stored)[i] = file->Modified();
      if (const std::optional<timespec> kept = StoredInstead(change.to, file->Modified())) {
        kept_otherwise.emplace_back(i, *kept);
      }
    }
  }
  journal.RecordGroupRefusals(changes.front().id, refused, kept_otherwise);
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
  // Every file's place first: a volume that is not mounted leaves the whole step as it is.
  CurrentPaths current;
  for (std::size_t i = 0; i < step.changes.size(); ++i) {
    outcomes[i].path = current.Of(step.changes[i]);
  }
  Reacher reacher(0, NameMatch::kExactAlsoHidden);
  for (std::size_t i = 0; i < step.changes.size(); ++i) {
    const StampChange& apply = step.changes[i];
    const std::string& path = outcomes[i].path;
    const timespec& from = undo ? apply.to : apply.from;
    const timespec& to = undo ? apply.from : apply.to;
    struct stat seen {};
    switch (LookAtRevisited(reacher, apply, path, from, to, &seen)) {
      case Found::kUnchanged:
        // The files held again are checked against this look.
        changes.push_back(
            {id, kind, apply.id, path, seen.st_dev, seen.st_ino, from, to, now, apply.directory});
        slots.push_back(i);
        break;
      case Found::kNotReached:
        outcomes[i].not_reached = true;
        break;
      case Found::kChanged:
        outcomes[i].error = std::make_exception_ptr(LeftAlone(apply, path));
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
      MakeGroup(journal, changes, paths, 0, NameMatch::kExactAlsoHidden, nullptr);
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
  const timespec& to = std::get<ExactTime>(target).time;
  if (modified == to) return std::nullopt;
  return to;
}

// The identity of the directory of files of `device` at `directory` (absolute, without links)
// that a record names: by volume and path below its mount point where the volume's inode numbers
// do not last (and it has a name), else by the directory's own device and inode. Worked out once
// for each directory of a run, from one read of the mount table.
class DirectoryIdentities {
 public:
  struct Known {
    std::optional<record::VolumeIdentity> place;
    bool lost_on_remount = false;  // on a volume whose inode numbers do not last, without a name
  };

  const Known& Of(std::uint64_t device, std::string_view directory) {
    auto it = known_.find(directory);
    if (it == known_.end()) {
      Known known;
      if (!places_) places_.emplace();
      if (std::optional<VolumePlace> place = places_->Of(static_cast<dev_t>(device), directory)) {
        if (place->volume.empty()) {
          known.lost_on_remount = true;
        } else {
          known.place =
              record::VolumeIdentity{std::move(place->volume), std::move(place->below_mount)};
        }
      }
      it = known_.emplace(std::string(directory), std::move(known)).first;
    }
    return it->second;
  }

 private:
  std::map<std::string, Known, std::less<>> known_;
  std::optional<RemountablePlaces> places_;  // read at the first directory, once a run
};

// Whether `path` names an entry of `directory`, as Join gives it, without a copy of either.
bool IsEntryOf(std::string_view path, std::string_view directory) noexcept {
  const std::string_view part = DirectoryPart(path);
  if (directory.empty() || directory.ends_with('/')) return part == directory;
  return part.size() == directory.size() + 1 && part.starts_with(directory);
}

// A file by device and inode, as a run tells the files it groups apart.
struct FileKey {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileKey&, const FileKey&) = default;
};
struct FileKeyHash {
  std::size_t operator()(const FileKey& key) const noexcept {
    return std::hash<std::uint64_t>()(key.inode * 0x9E3779B97F4A7C15u ^ key.device);
  }
};

// Whether a volume of `keeping` that stored `stored` when asked for `asked` stored another time,
// beyond its grid.
bool StoredOtherwise(TimeKeeping keeping, const timespec& asked, const timespec& stored) {
  return !(OnGrid(keeping, asked) == OnGrid(keeping, stored));
}

// The stamp a file of clock `clock` reads as once `target` gave it the time `to`.
DosTime StampAfter(const StampTarget& target, const VolumeClock& clock, const timespec& to) {
  if (const DosTime* stamp = std::get_if<DosTime>(&target)) return *stamp;
  if (const ExactTime* exact = std::get_if<ExactTime>(&target)) return exact->stamp;
  return clock.StampOf(to.tv_sec);
}

}  // namespace

ApplyOutcome ApplyStamp(std::string_view name, NameMatch match, DosTime stamp, Journal* journal,
                        std::optional<DosTime>* stored) {
  if (stored != nullptr) stored->reset();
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
                     StoredTime(file.Keeping(), file.Clock(), *to),
                     Now(),
                     {}};
  if (journal != nullptr) {
    const DirectoryIdentities::Known known =
        DirectoryIdentities().Of(file.Device(), DirectoryOf(file.Path()));
    if (known.place) change.directory = *known.place;
  }
  MakeChange(file, change, journal);
  if (stored != nullptr && StoredOtherwise(file.Keeping(), *to, file.Modified())) {
    *stored = file.Clock().StampOf(file.Modified().tv_sec);
  }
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
  DirectoryIdentities identities;
  std::vector<StampChange> changes;
  std::vector<std::size_t> slots;
  std::vector<timespec> asked;  // of each change, before its volume's keeping
  std::vector<TimeKeeping> keepings;
  if (record) {
    changes.reserve(files.size());
    slots.reserve(files.size());
    asked.reserve(files.size());
    keepings.reserve(files.size());
  }
  const std::string id = record ? NewChangeId() : "";
  const timespec now = Now();
  // A file named twice (by a link, say) is one member: its second change would find the time
  // that the first gave it.
  std::unordered_set<FileKey, FileKeyHash> grouped;
  if (record) grouped.reserve(files.size());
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
        if (StoredOtherwise(held.Keeping(), *to, held.Modified())) {
          outcome.stored_otherwise = true;
          outcome.to = held.Clock().StampOf(held.Modified().tv_sec);
        }
        continue;
      }
      const FileLook look = reacher.Look(file.name);
      outcome.from = outcome.to = look.Stamp();
      const std::optional<timespec> to =
          NewTimeOf(file.target, look.Stamp(), look.clock, look.status.st_mtim);
      if (!to) continue;
      outcome.outcome = ApplyOutcome::kChanged;
      outcome.to = StampAfter(file.target, look.clock, *to);
      // What the volume will keep is what is recorded and set, so that undo finds it.
      const timespec stored = StoredTime(look.keeping, look.clock, *to);
      if (StoredOtherwise(look.keeping, *to, stored)) {
        outcome.stored_otherwise = true;
        outcome.to = look.clock.StampOf(stored.tv_sec);
      }
      if (!record || !grouped.insert({look.status.st_dev, look.status.st_ino}).second) continue;
      const DirectoryChain& chain = reacher.Chain();
      if (chain.AbsolutePath().empty()) throw EInOutError::FromErrno(ENAMETOOLONG, kFileNotFound);
      const DirectoryIdentities::Known& known =
          identities.Of(look.status.st_dev, chain.AbsolutePath());
      outcome.lost_on_remount = known.lost_on_remount;
      record::DirectoryIdentity identity =
          record::InodeIdentity{chain.Status().st_dev, chain.Status().st_ino};
      if (known.place) identity = *known.place;
      changes.push_back({id, StampChange::Kind::kApply, "",
                         Join(chain.AbsolutePath(), look.entry_name), look.status.st_dev,
                         look.status.st_ino, look.status.st_mtim, stored, now,
                         std::move(identity)});
      slots.push_back(i);
      asked.push_back(*to);
      keepings.push_back(look.keeping);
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
              !IsEntryOf(changes[k].path, again.Chain().AbsolutePath());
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
      asked[kept] = asked[k];
      keepings[kept] = keepings[k];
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
  std::vector<timespec> stored(changes.size());
  const std::vector<std::exception_ptr> errors =
      MakeGroup(*journal, changes, found_as, DirectoryChain::kWholePath, match, &stored);
  for (std::size_t k = 0; k < slots.size(); ++k) {
    FileOutcome& outcome = outcomes[slots[k]];
    if (errors[k]) {
      outcome = FileOutcome{ApplyOutcome::kLeftAsItWas, 0, 0, errors[k]};
    } else if (StoredOtherwise(keepings[k], asked[k], stored[k])) {
      outcome.stored_otherwise = true;
      outcome.to = ClockOfDevice(changes[k].device).StampOf(stored[k].tv_sec);
    }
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
