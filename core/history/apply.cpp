#include "core/history/apply.h"

#include <time.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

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

// A file by device and inode, as a run tells the files it groups apart.
struct FileKey {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileKey&, const FileKey&) = default;
};

// The file of `device` and `inode` recorded in the directory of `identity`, to know it again by:
// its device and inode, but nothing on a volume whose inode numbers do not last, where it is the
// file at the recorded place.
std::optional<FileKey> KeyOf(const record::DirectoryIdentity& identity, std::uint64_t device,
                             std::uint64_t inode) {
  if (std::holds_alternative<record::VolumeIdentity>(identity)) return std::nullopt;
  return FileKey{device, inode};
}

// Whether the file of `device` and `inode` is the one `key` names (any file, for none).
bool IsFile(const std::optional<FileKey>& key, std::uint64_t device, std::uint64_t inode) {
  return !key || *key == FileKey{device, inode};
}

// Where the files of changes are now. A change on a volume whose inode numbers do not last
// (see volumes.h) names its file by the volume and the path below its mount point, so the file is
// looked for only there, at its recorded name, wherever the volume is mounted now; any other
// change's file is at its recorded path. Each volume is looked up once.
class CurrentPaths {
 public:
  // The path now of the file recorded at `path` in the directory of `identity`. Raises Exception
  // when its volume is not mounted or mounted more than once, so that the step is left for a
  // later undo.
  std::string Of(const record::DirectoryIdentity& identity, std::string path) {
    const auto* place = std::get_if<record::VolumeIdentity>(&identity);
    if (place == nullptr) return path;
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
    return Join(directory, BaseName(path));
  }

 private:
  std::map<std::string, std::string, std::less<>> mounts_;
};

// Why the file recorded in the directory of `identity`, at `path` now, was left as it is: on a
// volume whose inode numbers do not last, a file no longer at its place is not found; any other
// has changed.
Exception LeftAlone(const record::DirectoryIdentity& identity, const std::string& path) {
  if (std::holds_alternative<record::VolumeIdentity>(identity) && !LookAtPath(path.c_str())) {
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
    directory_ = chain_.Reach(DirectoryPart(name), follow_links_);
    if (directory_ < 0) throw EInOutError::FromErrno(errno, kFileNotFound);
    return directory_;
  }
  // The directory of the file looked at or held last, open until the next is.
  int LastDirectory() const noexcept { return directory_; }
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
  int directory_ = -1;
};

// The file that `name` names, held, when it is still the file of a change: in the directory of
// `identity`, the file `key`, with exactly the time `from`; nothing otherwise, also when it is
// gone or no longer reachable.
std::optional<HeldFile> FindUnchanged(Reacher& reacher, std::string_view name,
                                      const record::DirectoryIdentity& identity,
                                      const std::optional<FileKey>& key, const timespec& from) {
  std::optional<HeldFile> file;
  try {
    file.emplace(reacher.Hold(name));
  } catch (const EInOutError&) {
    return std::nullopt;
  }
  if (!IsDirectory(reacher.Chain(), identity) || !IsFile(key, file->Device(), file->Inode()) ||
      !(file->Modified() == from)) {
    return std::nullopt;
  }
  return file;
}

// What a look at the file `key` recorded in the directory of `identity`, at `path` now, finds
// before an undo or redo takes it from `from` to `to`; with `seen`, the status of the file found
// unchanged.
enum class Found { kUnchanged, kNotReached, kChanged };
Found LookAtRevisited(Reacher& reacher, const record::DirectoryIdentity& identity,
                      const std::optional<FileKey>& key, const std::string& path,
                      const timespec& from, const timespec& to, struct stat* seen = nullptr) {
  try {
    const FileLook look = reacher.Look(path);
    if (!IsDirectory(reacher.Chain(), identity) ||
        !IsFile(key, look.status.st_dev, look.status.st_ino)) {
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
    outcome.path = CurrentPaths().Of(apply.directory, apply.path);
  } catch (const Exception&) {
    // Not passed over: the step waits for its volume.
    outcome.error = std::current_exception();
    return outcome;
  }
  const std::string& path = outcome.path;
  Reacher reacher(0, NameMatch::kExactAlsoHidden);
  const std::optional<FileKey> key = KeyOf(apply.directory, apply.device, apply.inode);
  std::optional<HeldFile> file = FindUnchanged(reacher, path, apply.directory, key, from);
  if (!file) {
    journal.RecordPassedOver(apply.id);
    Reacher again(0, NameMatch::kExactAlsoHidden);
    if (LookAtRevisited(again, apply.directory, key, path, from, to) == Found::kNotReached) {
      outcome.not_reached = true;
    } else {
      outcome.error = std::make_exception_ptr(LeftAlone(apply.directory, path));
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

// A group record as a run or a revisit builds it, file by file, and what its changes need beside
// the record: each directory's files' device as they were looked at (the record leaves it out
// for a directory named by its volume). A new directory line starts where the directory part of
// the names, the directory's identity or the files' device changes, so that the files of one
// directory walked share one line. The names the files are found as outlive the builder.
class GroupBuilder {
 public:
  GroupBuilder(std::string id, record::StepKind kind, std::string of, const timespec& when) {
    step_.id = std::move(id);
    step_.kind = kind;
    step_.of = std::move(of);
    step_.group = true;
    step_.when = when;
  }

  // Adds the file `name` of the directory `directory` (absolute), found through `given` (the
  // directory part of the name it is found as) in a directory known as `identity`: the file
  // of `key`, to go from `from` to `to`.
  void Add(std::string_view given, std::string_view directory,
           const record::DirectoryIdentity& identity, const FileKey& key, std::string name,
           const timespec& from, const timespec& to) {
    const bool by_volume = std::holds_alternative<record::VolumeIdentity>(identity);
    const std::uint64_t file_device = by_volume ? 0 : key.device;
    if (step_.directories.empty() || given != given_.back() ||
        !(identity == step_.directories.back().identity) || key.device != devices_.back()) {
      step_.directories.push_back({std::string(directory), identity, file_device});
      given_.push_back(given);
      devices_.push_back(key.device);
    }
    if (step_.members.empty()) step_.to = to;
    std::optional<timespec> own;
    if (!(to == step_.to)) own = to;
    step_.members.push_back({step_.directories.size() - 1, std::move(name), key.inode, from, own});
  }

  // Leaves out the members for which `drop` holds, and the directories they leave empty; the
  // others keep their new times.
  void Remove(const std::vector<bool>& drop) {
    std::vector<std::size_t> renumbered(step_.directories.size(), 0);
    std::vector<bool> used(step_.directories.size(), false);
    std::size_t kept = 0;
    for (std::size_t m = 0; m < step_.members.size(); ++m) {
      if (drop[m]) continue;
      used[step_.members[m].directory] = true;
      if (kept != m) step_.members[kept] = std::move(step_.members[m]);
      ++kept;
    }
    step_.members.resize(kept);
    std::size_t directories = 0;
    for (std::size_t d = 0; d < step_.directories.size(); ++d) {
      if (!used[d]) continue;
      renumbered[d] = directories;
      if (directories != d) {
        step_.directories[directories] = std::move(step_.directories[d]);
        given_[directories] = given_[d];
        devices_[directories] = devices_[d];
      }
      ++directories;
    }
    step_.directories.resize(directories);
    given_.resize(directories);
    devices_.resize(directories);
    for (record::Member& member : step_.members) member.directory = renumbered[member.directory];
  }

  // Makes room for `files` members at once, for a run that knows how many it may hold.
  void Reserve(std::size_t files) { step_.members.reserve(files); }

  const record::Step& Step() const noexcept { return step_; }
  bool Empty() const noexcept { return step_.members.empty(); }
  // The directory part of the names of the files of directory `index`, as Add was given it.
  std::string_view Given(std::size_t index) const noexcept { return given_[index]; }
  std::uint64_t Device(std::size_t index) const noexcept { return devices_[index]; }
  timespec NewTime(const record::Member& member) const noexcept {
    return member.to.value_or(step_.to);
  }

 private:
  record::Step step_;
  std::vector<std::string_view> given_;
  std::vector<std::uint64_t> devices_;
};

// Makes the changes of `group`, recorded already, each on the file that `name_of` (of the
// member's index) names (found as `match` says) while that is still the file looked at with the
// time it had; then records the refusals. Gives the error of each change, null for one made;
// with `stored`, each time a change made is read back as (a read-back only then).
std::vector<std::exception_ptr> MakeGroup(
    Journal& journal, const GroupBuilder& group,
    const std::function<std::string_view(std::size_t)>& name_of, std::size_t follow_links,
    NameMatch match, std::vector<timespec>* stored) {
  const record::Step& step = group.Step();
  std::vector<std::exception_ptr> errors(step.members.size());
  std::vector<std::pair<std::size_t, int>> refused;
  std::vector<std::pair<std::size_t, timespec>> kept_otherwise;
  Reacher reacher(follow_links, match);
  for (std::size_t i = 0; i < step.members.size(); ++i) {
    const record::Member& member = step.members[i];
    const record::Directory& directory = step.directories[member.directory];
    const timespec to = group.NewTime(member);
    // The file held must be the one looked at, also on a volume whose files are named by place.
    std::optional<HeldFile> file =
        FindUnchanged(reacher, name_of(i), directory.identity,
                      FileKey{group.Device(member.directory), member.inode}, member.from);
    if (!file) {
      errors[i] = std::make_exception_ptr(ChangedWhileSetting(member.name));
      refused.emplace_back(i, 0);
    } else if (const int error = file->SetModified(to, stored != nullptr)) {
      errors[i] = std::make_exception_ptr(EInOutError::FromErrno(error, kFileNotFound));
      refused.emplace_back(i, error);
    } else {
      if (stored != nullptr) (*stored)[i] = file->Modified();
      if (const std::optional<timespec> kept = StoredInstead(to, file->Modified())) {
        kept_otherwise.emplace_back(i, *kept);
      }
    }
  }
  journal.RecordGroupRefusals(step.id, refused, kept_otherwise);
  return errors;
}

// Undoes or redoes the group `step` as UndoLastStep says.
std::vector<RevisitOutcome> RevisitGroup(Journal& journal, const StampStep& step,
                                         StampChange::Kind kind) {
  const bool undo = kind == StampChange::Kind::kUndo;
  const record::Step& recorded = step.Record();
  std::vector<RevisitOutcome> outcomes(step.Size());
  std::vector<std::size_t> slots;
  const std::string id = NewChangeId();
  GroupBuilder group(id, undo ? record::StepKind::kUndo : record::StepKind::kRedo, recorded.id,
                     Now());
  // Every file's place first: a volume that is not mounted leaves the whole step as it is.
  CurrentPaths current;
  for (std::size_t i = 0; i < step.Size(); ++i) {
    const record::Member& member = recorded.members[i];
    const record::Directory& directory = recorded.directories[member.directory];
    outcomes[i].path = current.Of(directory.identity, Join(directory.path, member.name));
  }
  Reacher reacher(0, NameMatch::kExactAlsoHidden);
  for (std::size_t i = 0; i < step.Size(); ++i) {
    const record::Member& member = recorded.members[i];
    const record::Directory& directory = recorded.directories[member.directory];
    const std::string& path = outcomes[i].path;
    const timespec applied = member.to.value_or(recorded.to);
    const timespec& from = undo ? applied : member.from;
    const timespec& to = undo ? member.from : applied;
    struct stat seen {};
    switch (LookAtRevisited(reacher, directory.identity,
                            KeyOf(directory.identity, directory.file_device, member.inode), path,
                            from, to, &seen)) {
      case Found::kUnchanged:
        // The files held again are checked against this look.
        group.Add(DirectoryPart(path), DirectoryOf(path), directory.identity,
                  {seen.st_dev, seen.st_ino}, std::string(BaseName(path)), from, to);
        slots.push_back(i);
        break;
      case Found::kNotReached:
        outcomes[i].not_reached = true;
        break;
      case Found::kChanged:
        outcomes[i].error = std::make_exception_ptr(LeftAlone(directory.identity, path));
        break;
    }
  }
  if (group.Empty()) {
    journal.RecordPassedOver(recorded.id);
    return outcomes;
  }
  const StepLock lock = journal.BeginStep(id);
  journal.RecordStep(group.Step());
  const std::vector<std::exception_ptr> errors = MakeGroup(
      journal, group, [&](std::size_t k) -> std::string_view { return outcomes[slots[k]].path; }, 0,
      NameMatch::kExactAlsoHidden, nullptr);
  for (std::size_t k = 0; k < slots.size(); ++k) outcomes[slots[k]].error = errors[k];
  return outcomes;
}

std::vector<RevisitOutcome> RevisitStep(Journal& journal, const StampStep& step,
                                        StampChange::Kind kind) {
  if (step.Group()) return RevisitGroup(journal, step, kind);
  return {Revisit(journal, step.Change(0), kind)};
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

// The times that the targets of a run give its files: the instants of a DosTime on a volume's
// clock are worked out once for the files that follow one another with the same stamp and clock
// (a run of one stamp over one volume works them out once).
class NewTimes {
 public:
  // The time that `target` gives a file of stamp `stamp` and time `modified` on `clock`; nothing
  // when the file is to be left untouched. Raises EConvertError for a local time in a gap of that
  // clock.
  std::optional<timespec> Of(const StampTarget& target, DosTime stamp, const VolumeClock& clock,
                             const timespec& modified) {
    if (const DosTime* new_stamp = std::get_if<DosTime>(&target)) {
      if (stamp == *new_stamp) return std::nullopt;
      if (!last_ || last_->stamp != *new_stamp || !(last_->clock == clock)) {
        last_.emplace(Known{clock, *new_stamp, StampInstants(clock, *new_stamp)});
      }
      const std::optional<time_t> instant = last_->instants.ForFileAt(modified.tv_sec);
      if (!instant) throw EConvertError("Invalid argument to time encode");
      return timespec{*instant, 0};
    }
    const timespec& to = std::get<ExactTime>(target).time;
    if (modified == to) return std::nullopt;
    return to;
  }

 private:
  struct Known {
    VolumeClock clock;
    DosTime stamp;
    StampInstants instants;
  };
  std::optional<Known> last_;
};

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
    // The files of a run mostly come a directory at a time.
    if (last_ != known_.end() && last_device_ == device && last_->first == directory) {
      return last_->second;
    }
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
    last_ = it;
    last_device_ = device;
    return it->second;
  }

 private:
  std::map<std::string, Known, std::less<>> known_;
  std::map<std::string, Known, std::less<>>::const_iterator last_ = known_.end();
  std::uint64_t last_device_ = 0;
  std::optional<RemountablePlaces> places_;  // read at the first directory, once a run
};

// The files that a run has grouped, by device and inode, in a table of open addressing (a run
// may group millions, and a node a file would cost more than the rest of its member).
class FileKeySet {
 public:
  // A set for up to `most` files.
  explicit FileKeySet(std::size_t most) {
    std::size_t size = 16;
    while (size < 2 * most) size *= 2;
    slots_.assign(size, kEmpty);
  }

  // Adds `key`; false when it was there already.
  bool Insert(const FileKey& key) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = Hash(key) & mask;; at = (at + 1) & mask) {
      if (slots_[at] == key) return false;
      if (slots_[at] == kEmpty) {
        slots_[at] = key;
        return true;
      }
    }
  }

 private:
  // No file has it: no device is numbered so.
  static constexpr FileKey kEmpty{~std::uint64_t{0}, ~std::uint64_t{0}};

  // Files made one after another mostly have inode numbers that follow one another, and a run
  // looks at them in that order: sixteen such numbers share a run of sixteen slots, so that a run
  // of a million files does not wait on the memory at every one, and the runs lie where a mix of
  // the rest of the number and the device puts them, so that they do not pile up into one.
  static std::size_t Hash(const FileKey& key) noexcept {
    const std::uint64_t mixed = ((key.inode >> 4) ^ key.device << 40) * 0x9E3779B97F4A7C15u;
    return static_cast<std::size_t>((mixed ^ mixed >> 29) << 4 | (key.inode & 15));
  }

  std::vector<FileKey> slots_;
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
  const std::optional<timespec> to =
      NewTimes().Of(stamp, file.Stamp(), file.Clock(), file.Modified());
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

namespace {

// The errors the refresh would give had the stamp of `target` been written; whether its local
// time falls in a gap depends on each file's volume.
void CheckTarget(const StampTarget& target) {
  if (const DosTime* stamp = std::get_if<DosTime>(&target)) DosTimeToDateTime(*stamp);
}

// The run of ApplyToEach and ApplyTargetsOf over `count` files: the name of each, and the target
// that each gets once the run has found it.
RunOutcome Run(std::size_t count, const std::function<std::string_view(std::size_t)>& name_of,
               const std::function<StampTarget(std::size_t, const FoundFile&)>& target_of,
               NameMatch match, Journal* journal, bool dry_run) {
  RunOutcome run;
  std::vector<FileOutcome>& outcomes = run.files;
  outcomes.resize(count);
  // Without a record each file is held from its look to its change. With one, the files are only
  // looked at until the group is durable (so a run holds no descriptor for long, whatever its
  // size), then each is held again and changed only while it is still the file recorded.
  const bool record = journal != nullptr;
  Reacher reacher(DirectoryChain::kWholePath, match);
  DirectoryIdentities identities;
  NewTimes new_times;
  // Of each member of the group: its file's place in the run, the time asked for it (before its
  // volume's keeping) and that keeping.
  struct Planned {
    std::size_t slot;
    timespec asked;
    TimeKeeping keeping;
  };
  std::vector<Planned> planned;
  const std::string id = record ? NewChangeId() : "";
  GroupBuilder group(id, record::StepKind::kApply, "", Now());
  // A file named twice (by a link, say) is one member: its second change would find the time
  // that the first gave it.
  std::optional<FileKeySet> grouped(std::in_place, record ? count : 0);
  if (record) {
    group.Reserve(count);
    planned.reserve(count);
  }
  for (std::size_t i = 0; i < count; ++i) {
    FileOutcome& outcome = outcomes[i];
    const std::string_view name = name_of(i);
    try {
      if (!record && !dry_run) {
        HeldFile held = reacher.Hold(name);
        const StampTarget target = target_of(i, {name, reacher.LastDirectory(), held.Look()});
        outcome.from = outcome.to = held.Stamp();
        const std::optional<timespec> to =
            new_times.Of(target, held.Stamp(), held.Clock(), held.Modified());
        if (!to) continue;
        if (const int error = held.SetModified(*to)) {
          throw EInOutError::FromErrno(error, kFileNotFound);
        }
        outcome.outcome = ApplyOutcome::kChanged;
        outcome.to = StampAfter(target, held.Clock(), *to);
        if (StoredOtherwise(held.Keeping(), *to, held.Modified())) {
          outcome.stored_otherwise = true;
          outcome.to = held.Clock().StampOf(held.Modified().tv_sec);
        }
        continue;
      }
      FileLook look = reacher.Look(name);
      const StampTarget target = target_of(i, {name, reacher.LastDirectory(), look});
      outcome.from = outcome.to = look.Stamp();
      const std::optional<timespec> to =
          new_times.Of(target, outcome.from, look.clock, look.status.st_mtim);
      if (!to) continue;
      outcome.outcome = ApplyOutcome::kChanged;
      outcome.to = StampAfter(target, look.clock, *to);
      // What the volume will keep is what is recorded and set, so that undo finds it.
      const timespec stored = StoredTime(look.keeping, look.clock, *to);
      if (StoredOtherwise(look.keeping, *to, stored)) {
        outcome.stored_otherwise = true;
        outcome.to = look.clock.StampOf(stored.tv_sec);
      }
      const FileKey key{look.status.st_dev, look.status.st_ino};
      if (!record || !grouped->Insert(key)) continue;
      const DirectoryChain& chain = reacher.Chain();
      if (chain.AbsolutePath().empty()) throw EInOutError::FromErrno(ENAMETOOLONG, kFileNotFound);
      const DirectoryIdentities::Known& known = identities.Of(key.device, chain.AbsolutePath());
      outcome.lost_on_remount = known.lost_on_remount;
      record::DirectoryIdentity identity =
          record::InodeIdentity{chain.Status().st_dev, chain.Status().st_ino};
      if (known.place) identity = *known.place;
      group.Add(DirectoryPart(name), chain.AbsolutePath(), identity, key,
                std::move(look.entry_name), look.status.st_mtim, stored);
      planned.push_back({i, *to, look.keeping});
    } catch (const Exception&) {
      outcome = FileOutcome{};
      outcome.error = std::current_exception();
    }
  }
  grouped.reset();  // its room is the changes' now
  if (group.Empty()) return run;
  // A file whose directory moved while the run looked would be recorded under a path it no longer
  // has; it is left out, as it was. Each directory is reached again by its name, afresh.
  const record::Step& step = group.Step();
  std::vector<bool> moved(step.directories.size(), true);
  Reacher again(DirectoryChain::kWholePath, match);
  for (std::size_t d = 0; d < step.directories.size(); ++d) {
    try {
      again.Directory(group.Given(d));
      moved[d] = !IsDirectory(again.Chain(), step.directories[d].identity) ||
                 again.Chain().AbsolutePath() != step.directories[d].path;
    } catch (const EInOutError&) {
    }
  }
  std::vector<bool> dropped(step.members.size(), false);
  std::size_t kept = 0;
  for (std::size_t m = 0; m < step.members.size(); ++m) {
    if (moved[step.members[m].directory]) {
      outcomes[planned[m].slot] =
          FileOutcome{ApplyOutcome::kLeftAsItWas, 0, 0,
                      std::make_exception_ptr(ChangedWhileSetting(step.members[m].name))};
      dropped[m] = true;
      continue;
    }
    planned[kept++] = planned[m];
  }
  if (kept != step.members.size()) {
    group.Remove(dropped);
    planned.resize(kept);
  }
  if (group.Empty()) return run;
  if (dry_run) {
    run.record_bytes = Journal::StepBytes(step);
    return run;
  }
  const StepLock lock = journal->BeginStep(id);
  run.record_bytes = journal->RecordStep(step);
  std::vector<timespec> stored(step.members.size());
  const std::vector<std::exception_ptr> errors = MakeGroup(
      *journal, group, [&](std::size_t k) { return name_of(planned[k].slot); },
      DirectoryChain::kWholePath, match, &stored);
  for (std::size_t k = 0; k < planned.size(); ++k) {
    FileOutcome& outcome = outcomes[planned[k].slot];
    if (errors[k]) {
      outcome = FileOutcome{ApplyOutcome::kLeftAsItWas, 0, 0, errors[k]};
    } else if (StoredOtherwise(planned[k].keeping, planned[k].asked, stored[k])) {
      outcome.stored_otherwise = true;
      outcome.to = ClockOfDevice(group.Device(step.members[k].directory)).StampOf(stored[k].tv_sec);
    }
  }
  return run;
}

}  // namespace

RunOutcome ApplyToEach(const std::vector<FileTarget>& files, NameMatch match, Journal* journal,
                       bool dry_run) {
  for (const FileTarget& file : files) CheckTarget(file.target);
  return Run(
      files.size(), [&](std::size_t i) -> std::string_view { return files[i].name; },
      [&](std::size_t i, const FoundFile&) { return files[i].target; }, match, journal, dry_run);
}

RunOutcome ApplyTargetsOf(const std::vector<std::string>& names, const TargetOfFile& target_of,
                          NameMatch match, Journal* journal, bool dry_run) {
  return Run(
      names.size(), [&](std::size_t i) -> std::string_view { return names[i]; },
      [&](std::size_t, const FoundFile& found) {
        StampTarget target = target_of(found);
        CheckTarget(target);
        return target;
      },
      match, journal, dry_run);
}

RunOutcome ApplyToFiles(const std::vector<std::string>& names, NameMatch match,
                        const StampTarget& target, Journal* journal, bool dry_run) {
  CheckTarget(target);
  return Run(
      names.size(), [&](std::size_t i) -> std::string_view { return names[i]; },
      [&](std::size_t, const FoundFile&) { return target; }, match, journal, dry_run);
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
