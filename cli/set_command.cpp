// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/set_command.h"

#include <time.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "cli/camera_clock.h"
#include "cli/capture.h"
#include "cli/commands.h"
#include "cli/file_lines.h"
#include "cli/output.h"
#include "cli/progress.h"
#include "core/files/filestamp.h"
#include "core/files/path.h"
#include "core/history/apply.h"
#include "core/history/journal.h"
#include "core/time/datetime.h"
#include "core/time/exact_text.h"
#include "core/time/exceptions.h"
#include "core/time/stamp_text.h"
#include "core/time/wall_time.h"

namespace kalendo::cli {
namespace {

// The time that `set` gives; raises the conversion's or the reference file's error. A regional
// text names a stamp, an ISO text without an offset a wall time that each volume's clock places,
// one with an offset, @SECONDS, a reference and now an instant, which every file gets.
StampTarget TargetOf(const Arguments& arguments, const RegionalFormats& formats) {
  if (arguments.text) {
    const NamedTime time = ReadStampText(*arguments.text, formats);
    if (const auto* fields = std::get_if<DosFields>(&time)) return fields->Pack();
    if (const auto* wall = std::get_if<WallTime>(&time)) return *wall;
    return ExactTime{std::get<timespec>(time)};
  }
  if (arguments.now) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return ExactTime{now};
  }
  if (arguments.reference) {
    // A directory's own time, also where the name ends in a slash as a shell completes it.
    return ExactTime{LookAtFile(WithoutTrailingSlashes(*arguments.reference),
                                NameMatch::kExactAlsoHidden, Takes::kFilesAndDirectories)
                         .status.st_mtim};
  }
  return TextToInteger(*arguments.stamp);
}

// Whether a run with --clock-from leaves the file whose target is `capture` as it is, a file of
// another camera, which is then named where `verbose` asks.
bool LeftAsItIs(const CaptureTarget& capture, const FoundFile& found, bool verbose) {
  if (!capture.other_camera) return false;
  if (verbose) Complain(std::string(found.name), capture.reason);
  return true;
}

// How each file of the run gets its capture time (moved by a --shift, or by `clocks` for
// --clock-from): a file that has none is refused with the reason, but one that a walk found below
// a directory and that is no photo or video at all is passed over, as a folder of photos holds
// other files too, and a file of another camera than --clock-from's is left as it is; `named`
// tells, for the file the run is adding, whether the command line named it.
TargetOfFile CaptureRuleOf(const Arguments& arguments, const bool& named, CameraClocks& clocks) {
  return [&arguments, sources = CaptureSourcesOf(arguments), sidecar = SidecarPlaceOf(arguments),
          &named, &clocks](const FoundFile& found) -> std::optional<StampTarget> {
    if (found.look.IsDirectory()) throw Exception("a directory has no capture time");
    const CaptureTarget capture = CaptureTargetOf(found, sources, sidecar, arguments.shift, clocks,
                                                  arguments.capture_zone, arguments.verbose);
    if (arguments.verbose && !capture.description.empty()) {
      Complain(std::string(found.name), "taken " + capture.description);
    }
    // A file of another camera than --clock-from's gets none, and no error.
    if (capture.target || LeftAsItIs(capture, found, arguments.verbose)) return capture.target;
    if (!capture.no_photo || named) throw Exception(capture.reason);
    if (arguments.verbose) Complain(std::string(found.name), "no photo or video, skipped");
    return std::nullopt;
  };
}

// How each file of the run gets a time of its own: its capture time (CaptureRuleOf), or with
// --shift alone its own time moved, to the nanosecond, or with --dirs-from-newest alone none, as
// the directories alone change. None where every file gets the one time of the command line.
TargetOfFile TargetRuleOf(const Arguments& arguments, const bool& named, CameraClocks& clocks) {
  if (arguments.from_photo || arguments.from_name || arguments.from_sidecar) {
    return CaptureRuleOf(arguments, named, clocks);
  }
  if (arguments.shift) {
    return [seconds = *arguments.shift](const FoundFile& found) -> std::optional<StampTarget> {
      const std::optional<WallTime> time = found.look.clock.WallTimeOf(found.look.status.st_mtim);
      if (!time) throw Exception("its time lies outside the years 1 to 9999");
      if (const auto moved = MovedWallTime(*time, seconds)) return *moved;
      throw Exception(std::string(kMovedOutOfRange));
    };
  }
  if (arguments.directories == DirectoryStamps::kNewest && !arguments.text &&
      !arguments.reference && !arguments.now) {
    return [](const FoundFile&) -> std::optional<StampTarget> { return std::nullopt; };
  }
  return nullptr;
}

// How a run takes each directory walked, after everything below it, as the command line asks:
// not at all, as a file of the run, or dated by its newest entry, an empty one left; each one
// taken counted in `progress`.
TakeDirectory DirectoryRuleOf(const Arguments& arguments, StampRun& run, bool& named,
                              Progress& progress) {
  switch (arguments.directories) {
    case DirectoryStamps::kNone:
      return nullptr;
    case DirectoryStamps::kRunTime:
      return [&run, &named, &progress](const std::string& path, bool given,
                                       const std::optional<timespec>&) {
        named = given;
        progress.Count();
        return run.Add(path);
      };
    case DirectoryStamps::kNewest:
      return [&run, &named, &progress](
                 const std::string& path, bool given,
                 const std::optional<timespec>& newest) -> std::optional<timespec> {
        if (!newest) return std::nullopt;
        named = given;
        progress.Count();
        return run.Add(path, ExactTime{*newest});
      };
  }
  return nullptr;
}

// How finely a volume keeps times, as a grid's step in nanoseconds names it.
std::string GridText(long grid) {
  switch (grid) {
    case 2'000'000'000:
      return "two seconds";
    case 1'000'000'000:
      return "whole seconds";
    case 10'000'000:
      return "hundredths of a second";
    case 1'000'000:
      return "milliseconds";
    case 1'000:
      return "microseconds";
    default:
      return "steps of " + std::to_string(grid) + " ns";
  }
}

// "kept 2024-03-05 14:03:04 for 2024-03-05 14:03:05.75: the volume keeps two seconds", each time
// on the file's clock.
std::string KeptText(const FileOutcome& outcome) {
  const auto text = [&](const timespec& time) {
    const std::optional<WallTime> wall = outcome.clock.WallTimeOf(time);
    return wall ? WallTimeText(*wall) : ExactText(time, FractionDigits::kNeeded);
  };
  return "kept " + text(outcome.to) + " for " + text(outcome.asked) + ": the volume keeps " +
         GridText(outcome.grid);
}

// Reports the outcome of one file of `set` as the run gives it, counting its failures, and once
// the run makes its plan, each file made in a progress.
class SetReport {
 public:
  SetReport(const Arguments& arguments, const RegionalFormats& formats)
      : arguments_(arguments), formats_(formats), out_(arguments.null) {}

  void operator()(std::string_view name, const FileOutcome& outcome) {
    if (making_ != nullptr) making_->Count();
    const std::string file(name);
    if (outcome.error) {
      Complain("cannot set the stamp of", file, ReasonOf(outcome.error, file));
      ++failures_;
      return;
    }
    if (outcome.lost_on_remount && arguments_.verbose) {
      Complain(file,
               "its volume has no name Kalendo can find; undo will not find it once "
               "the volume is mounted again");
    }
    if (outcome.stored_otherwise) {
      Complain("set", "the volume stored " + ExactText(outcome.to, FractionDigits::kNeeded) +
                          " for " + file);
      ++failures_;
    }
    if (outcome.grid != 0 && arguments_.verbose) Complain(file, KeptText(outcome));
    if (outcome.outcome == ApplyOutcome::kChanged && (arguments_.verbose || arguments_.dry_run)) {
      out_.Write(TimeFields(outcome.from, outcome.clock, formats_) + '\t' +
                 TimeFields(outcome.to, outcome.clock, formats_) + '\t' + out_.Name(file));
    }
  }

  int& Failures() noexcept { return failures_; }

  // Counts each file reported from now on in `progress`: the files the run makes as planned.
  void CountMade(Progress& progress) noexcept { making_ = &progress; }

 private:
  const Arguments& arguments_;
  const RegionalFormats& formats_;
  const LineWriter out_;
  int failures_ = 0;
  Progress* making_ = nullptr;
};

// The run of `set`, its one time or its rule for each file read from the command line (`named`
// and `clocks` as TargetRuleOf takes them); raises the conversion's or the reference file's error.
std::unique_ptr<StampRun> SetRun(const Arguments& arguments, const RegionalFormats& formats,
                                 const RunOptions& options, SetReport& report, const bool& named,
                                 CameraClocks& clocks) {
  if (TargetOfFile rule = TargetRuleOf(arguments, named, clocks)) {
    return std::make_unique<StampRun>(options, std::move(rule), std::ref(report));
  }
  return std::make_unique<StampRun>(options, TargetOf(arguments, formats), std::ref(report));
}

}  // namespace

int Set(const Arguments& arguments, const RegionalFormats& formats) {
  std::optional<Journal> journal;
  if (!arguments.no_journal) journal.emplace(Journal::DefaultPath());
  const RunOptions options{NameMatch::kExactAlsoHidden, journal ? &*journal : nullptr,
                           arguments.dry_run, /*group=*/true, /*directories=*/true};
  SetReport report(arguments, formats);
  bool named = false;  // whether the file being added is a name of the command line
  std::unique_ptr<StampRun> run;
  CameraClocks clocks;
  try {
    clocks = CameraClocks::Learn(arguments, formats);
    run = SetRun(arguments, formats, options, report, named, clocks);
  } catch (const EInOutError& error) {
    Complain("cannot read the stamp of", *arguments.reference,
             ReasonOf(error, *arguments.reference));
    return kFailure;
  } catch (const Exception& error) {
    Complain("set", error.Message());
    return kFailure;
  }
  std::uint64_t record_bytes = 0;
  // Two phases, as the run goes: each file looked at (and planned, or made at once without a
  // record), then the files planned made and reported.
  Progress progress(arguments.progress, "looked at");
  try {
    ForEachFile(
        arguments, report.Failures(),
        [&](const std::string& name, bool given) {
          named = given;
          progress.Count();
          return run->Add(name);
        },
        DirectoryRuleOf(arguments, *run, named, progress));
    if (const std::size_t planned = run->PlannedFiles(); planned != 0) {
      progress.Begin(arguments.dry_run ? "would set" : "set", planned);
      report.CountMade(progress);
    }
    record_bytes = run->Finish();
    progress.End();
  } catch (const Exception& error) {
    Complain("set", error.Message());
    return kFailure;
  }
  if (arguments.dry_run || arguments.verbose) clocks.Report();
  if (arguments.dry_run && journal) {
    std::fprintf(stderr, "kalendo-cli: the record for undo would take %llu bytes\n",
                 static_cast<unsigned long long>(record_bytes));
  }
  return report.Failures() == 0 ? kSuccess : kFailure;
}

}  // namespace kalendo::cli
