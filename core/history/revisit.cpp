// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/history/revisit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "core/files/path.h"
#include "core/history/internal/file_key_set.h"
#include "core/history/internal/make_step.h"
#include "core/history/internal/places.h"
#include "core/history/internal/planned_step.h"
#include "core/history/internal/reacher.h"
#include "core/time/exceptions.h"

namespace kalendo {
namespace {

// The file of `inode` recorded in a directory known as `identity` whose files are of `device`, to
// know it again by: its device and inode, but nothing on a volume whose inode numbers do not
// last, where it is the file at the recorded place.
std::optional<FileKey> KeyOf(const DirectoryIdentity& identity, std::uint64_t device,
                             std::uint64_t inode) {
  if (std::holds_alternative<VolumeIdentity>(identity)) return std::nullopt;
  return FileKey{device, inode};
}

// What a look at a file of a step finds before an undo or redo takes it from `from` to `to`: the
// file as the step left it, as it was before the step, another file or time, or nothing at all.
enum class Found { kUnchanged, kNotReached, kChanged, kGone };

// Why the file at `path` was left as it is, a look having found it `found` (changed, or gone).
std::exception_ptr LeftAlone(Found found, const std::string& path) {
  if (found == Found::kGone) {
    return std::make_exception_ptr(
        Exception(std::string(BaseName(path)) + " was not found; it was left as it is"));
  }
  return std::make_exception_ptr(LeftAsItIs(path, "has changed since Kalendo set it"));
}

// Whether no entry at all is at `path` any more, its look through `reacher` having failed with
// the system's `error`: its directory is gone, or the directory holds nothing of its name. An
// entry that is no ordinary file (a FIFO, a directory, a dangling link) is something there.
bool NothingAt(const Reacher& reacher, const std::string& path, int error) {
  if (error != ENOENT && error != ENOTDIR) return false;
  if (reacher.LastDirectory() < 0) return true;
  struct stat status;
  return fstatat(reacher.LastDirectory(), std::string(BaseName(path)).c_str(), &status,
                 AT_SYMLINK_NOFOLLOW) != 0 &&
         errno == ENOENT;
}

// The look at the member of `kind` recorded as `key` in the directory of `identity`, at `path`
// now; `seen` the status of the one found unchanged.
Found LookAtRevisited(Reacher& reacher, const DirectoryIdentity& identity, MemberKind kind,
                      const std::optional<FileKey>& key, const std::string& path,
                      const timespec& from, const timespec& to, struct stat& seen) {
  try {
    const FileLook look = reacher.Look(path, TakesOf(kind));
    if (!IsDirectory(reacher.Status(), identity) ||
        (key && !(*key == FileKey{look.status.st_dev, look.status.st_ino}))) {
      return Found::kChanged;
    }
    seen = look.status;
    if (SameTime(look.status.st_mtim, from)) return Found::kUnchanged;
    // The step never reached it: its process died first, or the system refused it.
    if (SameTime(look.status.st_mtim, to)) return Found::kNotReached;
  } catch (const EInOutError& error) {
    if (NothingAt(reacher, path, error.ErrorNumber())) return Found::kGone;
  }
  return Found::kChanged;
}

// The files that the steps recorded after one step changed, or were to change, read from the
// journal at the first question: a file that has again the time it had before that step may
// have been put back by one of them (two runs on one file at once, one undone since), and was
// then reached all the same.
class LaterFiles {
 public:
  LaterFiles(const Journal& journal, const FoundStep& step) : journal_(journal), step_(step) {}

  // Whether a later step holds `member` of the directory `directory` (as a step records them).
  bool Hold(const Directory& directory, const Member& member) {
    if (!read_) Read();
    if (const auto* volume = std::get_if<VolumeIdentity>(&directory.identity)) {
      return places_.contains(PlaceOf(*volume, member.name));
    }
    return keys_.Contains({directory.file_device, member.inode});
  }

 private:
  // A file of a directory known by its volume: the volume, its path below the mount and its name.
  static std::string PlaceOf(const VolumeIdentity& volume, std::string_view name) {
    return volume.volume + '\0' + volume.below_mount + '\0' + std::string(name);
  }

  void Read() {
    read_ = true;
    for (const FoundStep& later : journal_.StepsAfter(step_)) {
      FoundStep::Reader reader(later);
      const Directory* directory = nullptr;
      for (Member member; reader.Next(directory, member);) {
        if (const auto* volume = std::get_if<VolumeIdentity>(&directory->identity)) {
          places_.insert(PlaceOf(*volume, member.name));
        } else {
          keys_.Insert({directory->file_device, member.inode});
        }
      }
    }
  }

  const Journal& journal_;
  const FoundStep& step_;
  bool read_ = false;
  FileKeySet keys_;                         // by device and inode
  std::unordered_set<std::string> places_;  // on volumes whose inode numbers do not last
};

// Looks at each file of `step` where it is now and plans its undo (or redo) into `plan`, while it
// is still the file that the step changed with the time the step gave it; reports the others.
void PlanRevisit(const FoundStep& step, bool undo, CurrentPaths& current, LaterFiles& later,
                 PlannedStep& plan, const RevisitReport& report) {
  Reacher reacher(0, NameMatch::kExactAlsoHidden);
  FoundStep::Reader reader(step);
  const Directory* directory = nullptr;
  Member member;
  std::size_t directory_index = ~std::size_t{0};
  std::string directory_path;  // where the files of the directory read last are now
  while (reader.Next(directory, member)) {
    if (member.directory != directory_index) {
      directory_index = member.directory;
      directory_path = current.Of(directory->identity, directory->path);
    }
    const std::string path = Join(directory_path, member.name);
    const timespec& from = undo ? *member.to : member.from;
    const timespec& to = undo ? member.from : *member.to;
    struct stat seen {};
    const Found found = LookAtRevisited(
        reacher, directory->identity, member.kind,
        KeyOf(directory->identity, directory->file_device, member.inode), path, from, to, seen);
    switch (found) {
      case Found::kUnchanged: {
        // The files held again are checked against this look.
        const bool by_volume = std::holds_alternative<VolumeIdentity>(directory->identity);
        if (!plan.Add({DirectoryPart(path), directory_path, directory->identity,
                       by_volume ? 0 : seen.st_dev, seen.st_dev, false},
                      {0, std::move(member.name), seen.st_ino, from, {}, member.kind}, to, {})) {
          report({path, CannotRecord()});
        }
        break;
      }
      case Found::kNotReached:
        report({path, nullptr,
                later.Hold(*directory, member) ? RevisitOutcome::Left::kByAnotherRun
                                               : RevisitOutcome::Left::kNotReached});
        break;
      case Found::kChanged:
      case Found::kGone:
        report({path, LeftAlone(found, path)});
        break;
    }
  }
}

// Undoes (or redoes) `step` as revisit.h says.
void RevisitStep(Journal& journal, const FoundStep& step, bool undo, const RevisitReport& report) {
  // Every volume first: one that is not mounted leaves the whole step as it is.
  CurrentPaths current;
  for (const std::string& volume : step.Volumes()) current.Check(volume);
  const Step& apply = step.Apply();
  PlannedStep plan({NewStepId(),
                    undo ? StepKind::kUndo : StepKind::kRedo,
                    apply.id,
                    apply.group,
                    StepTimeNow(),
                    {},
                    {},
                    {}},
                   journal.SpillDirectory());
  LaterFiles later(journal, step);
  PlanRevisit(step, undo, current, later, plan, report);
  if (plan.Empty()) {
    journal.RecordOutcomes({{record::Outcome::Kind::kPassedOver, apply.id, 0, 0, {}}});
    return;
  }
  const StepLock lock = journal.BeginStep(plan.Draft().Header().id);
  journal.RecordStep(plan.Draft());
  MakePlannedStep(journal, plan,
                  {0, NameMatch::kExactAlsoHidden, /*by_name=*/false, /*read_back=*/false, {}},
                  [&](const PlannedStep::Part& part, const Made& made) {
                    report({part.given + part.member.name, made.error});
                  });
}

// The path of the first file undone or redone (else the first reported) of one step, after its
// first failure is raised; each outcome also goes to `also`, where there is one.
std::optional<std::string> FirstRevisited(Journal& journal, bool undo, const RevisitReport& also) {
  std::optional<std::string> first;
  std::optional<std::string> first_made;
  std::exception_ptr failure;
  const RevisitReport report = [&](const RevisitOutcome& outcome) {
    if (!first) first = outcome.path;
    if (!first_made && !outcome.error && outcome.left == RevisitOutcome::Left::kNo) {
      first_made = outcome.path;
    }
    if (!failure) failure = outcome.error;
    if (also) also(outcome);
  };
  const bool found = undo ? UndoLastSteps(journal, 1, report) == 1 : RedoLastStep(journal, report);
  if (!found) return std::nullopt;
  if (failure) std::rethrow_exception(failure);
  return first_made ? first_made : first;
}

}  // namespace

std::size_t UndoLastSteps(Journal& journal, std::size_t count, const RevisitReport& report) {
  // Two undos or redos never choose one step: each holds the lock from its choice to its outcome.
  const StepLock revisiting = journal.BeginRevisit();
  std::size_t undone = 0;
  while (undone < count) {
    const std::vector<FoundStep> steps = journal.NextUndoSteps(count - undone);
    if (steps.empty()) break;
    for (const FoundStep& step : steps) {
      RevisitStep(journal, step, /*undo=*/true, report);
      ++undone;
    }
  }
  return undone;
}

bool RedoLastStep(Journal& journal, const RevisitReport& report) {
  const StepLock revisiting = journal.BeginRevisit();
  const std::optional<FoundStep> step = journal.NextRedoStep();
  if (!step) return false;
  RevisitStep(journal, *step, /*undo=*/false, report);
  return true;
}

std::optional<std::string> UndoLastChange(Journal& journal, const RevisitReport& report) {
  return FirstRevisited(journal, true, report);
}

std::optional<std::string> RedoLastChange(Journal& journal, const RevisitReport& report) {
  return FirstRevisited(journal, false, report);
}

}  // namespace kalendo
