#include "core/history/internal/make_step.h"

#include <cerrno>
#include <cstdint>
#include <utility>

#include "core/files/path.h"
#include "core/files/time_keeping.h"
#include "core/history/internal/journal_io.h"

namespace kalendo {
namespace {

// The outcome of a step as its members are made, appended a bounded batch at a time: each kind of
// line in the order of the members.
class OutcomeLog {
 public:
  OutcomeLog(Journal& journal, std::string id) : journal_(journal), id_(std::move(id)) {}

  void Refused(std::size_t index, int error) {
    Add({record::Outcome::Kind::kMemberRefused, id_, index, error, {}});
  }
  void Stored(std::size_t index, const timespec& time) {
    Add({record::Outcome::Kind::kStored, id_, index, 0, time});
  }
  // Appends the rest and that the step was applied.
  void Applied() {
    pending_.push_back({record::Outcome::Kind::kApplied, id_, 0, 0, {}});
    journal_.RecordOutcomes(pending_);
  }

 private:
  void Add(record::Outcome outcome) {
    pending_.push_back(std::move(outcome));
    if (pending_.size() + 1 < Journal::kOutcomesAtOnce) return;
    journal_.RecordOutcomes(pending_);
    pending_.clear();
  }

  Journal& journal_;
  std::string id_;
  std::vector<record::Outcome> pending_;
};

}  // namespace

Exception LeftAsItIs(std::string_view name, std::string_view what) {
  return Exception("The stamp of " + std::string(BaseName(name)) + " " + std::string(what) +
                   "; it was left as it is");
}

std::exception_ptr ChangedWhileSetting(std::string_view name) {
  return std::make_exception_ptr(LeftAsItIs(name, "changed while Kalendo was setting it"));
}

std::exception_ptr CannotRecord() {
  return std::make_exception_ptr(journal_io::Failure(journal_io::kWriteFailure, EINVAL));
}

std::optional<HeldFile> FindUnchanged(Reacher& reacher, std::string_view name,
                                      const DirectoryIdentity& identity,
                                      const std::optional<FileKey>& key, const timespec& from) {
  std::optional<HeldFile> file;
  try {
    file.emplace(reacher.Hold(name));
  } catch (const EInOutError&) {
    return std::nullopt;
  }
  if ((reacher.HoldReachesDirectory() && !IsDirectory(reacher.Status(), identity)) ||
      (key && !(*key == FileKey{file->Device(), file->Inode()})) ||
      !SameTime(file->Modified(), from)) {
    return std::nullopt;
  }
  return file;
}

void MakePlannedStep(Journal& journal, const PlannedStep& plan, const Making& making,
                     const std::function<void(const PlannedStep::Part&, const Made&)>& report) {
  OutcomeLog log(journal, plan.Draft().Header().id);
  Reacher reacher(making.follow_links, making.match, making.by_name);
  PlannedStep::Reader reader(plan, making.left_out);
  std::size_t recorded = 0;  // the members of the record made so far
  std::string name;
  for (PlannedStep::Part part; reader.Next(part);) {
    if (!part.is_member) continue;
    Made made;
    if (part.left_out) {
      made.error = ChangedWhileSetting(part.member.name);
      report(part, made);
      continue;
    }
    const std::size_t index = recorded++;
    (name = part.given) += part.member.name;
    const timespec& to = *part.member.to;
    // The file held must be the one looked at, also on a volume whose files are named by place.
    std::optional<HeldFile> file =
        FindUnchanged(reacher, name, part.directory.identity,
                      FileKey{part.device, part.member.inode}, part.member.from);
    if (!file) {
      made.error = ChangedWhileSetting(part.member.name);
      log.Refused(index, 0);
    } else if (const int error = file->SetModified(to, making.read_back)) {
      made.error = std::make_exception_ptr(EInOutError::FromErrno(error, kFileNotFound));
      log.Refused(index, error);
    } else if (!SameTime(file->Modified(), to)) {
      log.Stored(index, file->Modified());
      made.stored_otherwise = StoredOtherwise(file->Keeping(), to, file->Modified());
      made.stored = file->Clock().StampOf(file->Modified().tv_sec);
    }
    report(part, made);
  }
  log.Applied();
}

}  // namespace kalendo
