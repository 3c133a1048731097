// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/selection_run.h"

#include <exception>
#include <optional>
#include <utility>

#include "core/files/walk.h"
#include "core/time/exact_text.h"
#include "core/time/exceptions.h"
#include "core/time/wall_time.h"

namespace kalendo {
namespace {

// The reason of a file's error, as the result names it.
std::string ReasonOf(const std::exception_ptr& error) {
  // An exception_ptr can only be read by throwing it again. An error that is no Exception is not
  // caught here and passes out through Report.
  try {
    std::rethrow_exception(error);
  } catch (const Exception& e) {
    return e.Message();
  }
}

// The target of a capture time: a time with an offset is the instant it names, one without a
// wall time that each file's volume clock places (as kalendo-cli gives it without --shift).
StampTarget TargetOfCapture(const CaptureTime& time) {
  // Milliseconds become nanoseconds: 250 gives 250,000,000.
  const WallTime wall{time.date, time.time.hour, time.time.minute, time.time.second,
                      time.time.millisecond * 1'000'000L};
  if (!time.minutes_east) return wall;
  // The offset counts minutes east of UTC, so it is taken off: 12:00 at +120 is 12:00 less 7,200
  // seconds, 10:00 UTC.
  return ExactTime{
      {static_cast<time_t>(SecondsSinceEpoch(wall) - *time.minutes_east * 60L), wall.nanosecond}};
}

}  // namespace

SelectionRun::SelectionRun(std::vector<std::string> names, const RunSources& sources,
                           Journal* journal)
    : names_(std::move(names)), sources_(sources), journal_(journal) {}

SelectionRun::Progress SelectionRun::CurrentProgress() const {
  // The copy is made under the lock, so a reader on another thread never sees the count of one
  // file with the name of another.
  const std::lock_guard lock(progress_mutex_);
  return progress_;
}

void SelectionRun::SetProgress(Phase phase, std::size_t done, std::size_t total,
                               std::string_view current) {
  const std::lock_guard lock(progress_mutex_);
  progress_.phase = phase;
  progress_.done = done;
  progress_.total = total;
  progress_.current = current;
}

std::vector<SelectionRun::Found> SelectionRun::FindFiles() {
  std::vector<Found> found;
  int failures = 0;
  const WalkOptions options{/*recursive=*/true, /*all=*/false, /*verbose=*/false,
                            [this](const std::string& path, std::string_view reason) {
                              left_.push_back({path, std::string(reason)});
                            }};
  for (const std::string& name : names_) {
    // The assignment is meant: it keeps in stopped_ that the Cancel cut the search short. The same
    // test in the callback drops whatever the walk still hands over from the current folder.
    if ((stopped_ = cancelled_)) break;
    ForEachFileOf(name, options, failures,
                  [&](const std::string& path, bool named) -> std::optional<timespec> {
                    if ((stopped_ = cancelled_)) return std::nullopt;
                    found.push_back({path, named});
                    SetProgress(Phase::kFinding, found.size(), 0, path);
                    return std::nullopt;
                  });
  }
  return found;
}

std::optional<StampTarget> SelectionRun::TargetOf(const FoundFile& found) {
  const SourcedTime time =
      SourcedTimeOf(found.directory_fd, found.look, sources_.capture, sources_.sidecar);
  // A sidecar's time goes before a capture time, and is in whole seconds.
  if (time.sidecar) return ExactTime{{static_cast<time_t>(*time.sidecar->seconds), 0}};
  if (time.capture) return TargetOfCapture(*time.capture);
  // A folder holds other files beside its photos; a file given by name is refused with its reason.
  if (!time.no_photo || named_) throw Exception(time.reason);
  left_.push_back({std::string(found.name), "no photo or video, passed over"});
  ++passed_over_;
  return std::nullopt;
}

// Files may be reported while they are still being looked at, as well as during Finish. A file
// whose volume stored another time counts as changed and is listed in left_ too.
void SelectionRun::Report(std::string_view name, const FileOutcome& outcome) {
  ++reported_;
  if (outcome.error) {
    left_.push_back({std::string(name), ReasonOf(outcome.error)});
  } else if (outcome.outcome == ApplyOutcome::kLeftAsItWas) {
    left_.push_back({std::string(name), "it has that time already"});
  } else {
    ++changed_;
    if (outcome.stored_otherwise) {
      left_.push_back(
          {std::string(name),
           "its volume stored " + ExactText(outcome.to, FractionDigits::kNeeded) + " instead"});
    }
  }
  const Progress now = CurrentProgress();
  // Only reports made while changing move the bar. The read and the write lock separately, which
  // loses nothing as the run's own thread is the only writer.
  if (now.phase == Phase::kChanging) SetProgress(now.phase, now.done + 1, now.total, name);
}

void SelectionRun::Run() {
  const std::vector<Found> found = FindFiles();
  const RunOptions options{NameMatch::kExactAlsoHidden, journal_, /*dry_run=*/false,
                           /*group=*/true, /*directories=*/false};
  StampRun run(
      options, [this](const FoundFile& file) { return TargetOf(file); },
      [this](std::string_view name, const FileOutcome& outcome) { Report(name, outcome); });
  std::size_t looked = 0;
  for (; looked < found.size() && !cancelled_; ++looked) {
    SetProgress(Phase::kLooking, looked, found.size(), found[looked].path);
    // TargetOf reads named_ while the file is added, so it must be set before Add.
    named_ = found[looked].named;
    run.Add(found[looked].path);
  }
  // With 10 files found and a Cancel after 4 were looked at, 6 are not reached. A Cancel that
  // comes after the last look leaves 0, and the run does not count as stopped.
  not_reached_ = found.size() - looked;
  stopped_ = stopped_ || not_reached_ != 0;
  // What is left to report is what was planned: changed (or refused) now.
  const std::size_t planned = looked - reported_ - passed_over_;
  // The phase must change before Finish, or Report would not count the files it makes.
  SetProgress(Phase::kChanging, 0, planned, "");
  run.Finish();
  SetProgress(Phase::kDone, looked, found.size(), "");
}

}  // namespace kalendo
