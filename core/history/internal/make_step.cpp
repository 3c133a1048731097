// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/history/internal/make_step.h"

#include <cerrno>
#include <cstdint>
#include <utility>

#include "core/files/path.h"
#include "core/files/time_keeping.h"
#include "core/history/internal/journal_io.h"
#include "core/time/exact_text.h"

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

Given GiveTime(HeldFile& file, const timespec& to, bool read_back) noexcept {
  Given given;
  const timespec had = file.Modified();
  if ((given.error = file.SetModified(to, read_back)) != 0) return given;
  given.stored = file.Modified();
  given.storing = HowStored(file.Keeping(), to, given.stored);
  if (given.storing.as == StoredAs::kOtherwise) {
    given.given_back = file.SetModified(had, read_back) == 0 && SameTime(file.Modified(), had);
  }
  return given;
}

Made MadeOf(const Given& given, const timespec& asked, std::string_view name) {
  Made made;
  if (given.error != 0) {
    made.error = std::make_exception_ptr(EInOutError::FromErrno(given.error, kFileNotFound));
  } else if (given.given_back) {
    made.error = std::make_exception_ptr(
        LeftAsItIs(name, "cannot be " + ExactText(asked, FractionDigits::kNeeded) +
                             " on its volume, which stored " +
                             ExactText(given.stored, FractionDigits::kNeeded)));
  } else if (given.storing.as != StoredAs::kAsked) {
    made.stored = given.stored;
    made.grid = given.storing.as == StoredAs::kOnGrid ? given.storing.grid : 0;
    made.stored_otherwise = given.storing.as == StoredAs::kOtherwise;
  }
  return made;
}

std::optional<HeldFile> FindUnchanged(Reacher& reacher, std::string_view name,
                                      const DirectoryIdentity& identity, MemberKind kind,
                                      const std::optional<FileKey>& key, const timespec& from) {
  std::optional<HeldFile> file;
  try {
    file.emplace(reacher.Hold(name, TakesOf(kind)));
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
        FindUnchanged(reacher, name, part.directory.identity, part.member.kind,
                      FileKey{part.device, part.member.inode}, part.member.from);
    if (!file) {
      made.error = ChangedWhileSetting(part.member.name);
      log.Refused(index, 0);
    } else {
      const Given given = GiveTime(*file, to, making.read_back);
      made = MadeOf(given, to, part.member.name);
      if (given.error != 0 || given.given_back) {
        log.Refused(index, given.error != 0 ? given.error : ERANGE);
      } else if (!SameTime(given.stored, to)) {
        log.Stored(index, given.stored);
      }
    }
    report(part, made);
  }
  log.Applied();
}

}  // namespace kalendo
