#include "core/apply.h"

#include <time.h>

#include "core/exceptions.h"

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

// Records `change`, makes it, and records its outcome; raises the refusal of the system.
void MakeChange(HeldFile& file, const StampChange& change, Journal* journal) {
  if (journal != nullptr) journal->RecordChange(change);
  if (const int error = file.SetModified(change.to)) {
    if (journal != nullptr) journal->RecordRefused(change.id, error);
    throw EInOutError::FromErrno(error, kFileNotFound);
  }
  if (journal != nullptr) journal->RecordApplied(change.id);
}

// Takes `apply` from the time `from` back (undo) or forward again (redo) to `to`, when its file
// is still the one that Kalendo changed and has exactly the time `from`.
std::optional<std::string> Revisit(Journal& journal, const std::optional<StampChange>& apply,
                                   StampChange::Kind kind) {
  if (!apply) return std::nullopt;
  const bool undo = kind == StampChange::Kind::kUndo;
  const timespec& from = undo ? apply->to : apply->from;
  const timespec& to = undo ? apply->from : apply->to;
  std::optional<HeldFile> file;
  try {
    file.emplace(HeldFile::Find(apply->path, NameMatch::kExact));
  } catch (const EInOutError&) {
    // Gone, or no longer reachable: either way not the file Kalendo changed.
  }
  if (!file || file->Device() != apply->device || file->Inode() != apply->inode ||
      !(file->Modified() == from)) {
    journal.RecordPassedOver(apply->id);
    const std::size_t slash = apply->path.rfind('/');
    throw Exception("The stamp of " + apply->path.substr(slash + 1) +
                    " has changed since Kalendo set it; it was left as it is");
  }
  StampChange change{NewChangeId(), kind, apply->id, apply->path, apply->device,
                     apply->inode,  from, to,        Now()};
  MakeChange(*file, change, &journal);
  return apply->path;
}

}  // namespace

ApplyOutcome ApplyStamp(std::string_view name, NameMatch match, DosTime stamp, Journal* journal) {
  // The errors the refresh would give had the stamp been written, the date checked first.
  DosTimeToDateTime(stamp);
  // Only a record needs the file's whole path.
  HeldFile file =
      journal != nullptr ? HeldFile::Find(name, match) : HeldFile::FindWithoutPath(name, match);
  // Whether a local time exists (is in no gap) depends on the clock of the file's volume.
  const std::optional<time_t> instant = file.Clock().InstantToApply(stamp, file.Modified().tv_sec);
  if (!instant) throw EConvertError("Invalid argument to time encode");
  if (file.Stamp() == stamp) return ApplyOutcome::kLeftAsItWas;
  // An id takes a read of the system's random source; a change not recorded needs none.
  StampChange change{journal != nullptr ? NewChangeId() : std::string(),
                     StampChange::Kind::kApply,
                     "",
                     file.Path(),
                     file.Device(),
                     file.Inode(),
                     file.Modified(),
                     {*instant, 0},
                     Now()};
  MakeChange(file, change, journal);
  return ApplyOutcome::kChanged;
}

std::optional<std::string> UndoLastChange(Journal& journal) {
  return Revisit(journal, journal.NextUndo(), StampChange::Kind::kUndo);
}

std::optional<std::string> RedoLastChange(Journal& journal) {
  return Revisit(journal, journal.NextRedo(), StampChange::Kind::kRedo);
}

}  // namespace kalendo
