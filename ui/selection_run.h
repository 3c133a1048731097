// SPDX-License-Identifier: GPL-3.0-or-later
// The run of the run window (`kalendo --from-photo FILE...`): the files of a desktop selection
// given the time their photos, names or sidecars carry, as one step of undo, in phases that the
// window follows from the thread it runs on.
//
// The names are walked first, folders as kalendo-cli set -r walks them (walk.h: hidden entries
// and what is no photo or video below a folder passed over), so that the count is known; each file
// is then looked at and its change planned (StampRun); the plan is then recorded and made. A
// Cancel is honoured while the names are walked and the files looked at: the run stops adding
// files and makes what it planned so far, so the step holds exactly the files it changed. Once
// the changes are being made it is no longer offered: the making goes file by file without a stop
// of its own (its outcome recorded as it goes, as after a kill), and it takes a moment against the
// looks' reading of every file. Toolkit-free, so that tests drive it without a window.

#ifndef KALENDO_UI_SELECTION_RUN_H_
#define KALENDO_UI_SELECTION_RUN_H_

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/history/apply.h"
#include "core/history/journal.h"
#include "core/photo/capture_sources.h"
#include "core/photo/sourced_time.h"

namespace kalendo {

// Where the run's times come from: --from-photo, --from-name, --from-sidecar.
struct RunSources {
  CaptureSources capture{.metadata = false};
  SidecarPlace sidecar = SidecarPlace::kNone;
};

// A file the run left as it was, and why: "it has no capture time".
struct LeftFile {
  std::string name;  // as the walk found it: the name given, or a path below a folder given
  std::string reason;
};

class SelectionRun {
 public:
  enum class Phase { kFinding, kLooking, kChanging, kDone };
  struct Progress {
    Phase phase = Phase::kFinding;
    // Files found; looked at of those found; changed of those planned; once done, looked at of
    // those found.
    std::size_t done = 0;
    std::size_t total = 0;  // 0 while finding
    std::string current;    // the file at hand
  };

  // A run over `names` (files and folders) that records its step in `journal`, or with none
  // changes each file as it is looked at, then cannot be undone.
  SelectionRun(std::vector<std::string> names, const RunSources& sources, Journal* journal);

  // Runs the whole run on the calling thread. Raises EInOutError as StampRun does when the
  // journal cannot keep the plan or record the step.
  void Run();
  // Asks the run to stop adding files, from any thread; honoured until the changes are made.
  void Cancel() noexcept { cancelled_ = true; }
  // Where the run is, from any thread.
  Progress CurrentProgress() const;

  // Once Run has returned:
  std::size_t Changed() const noexcept { return changed_; }
  const std::vector<LeftFile>& Left() const noexcept { return left_; }
  // Whether a Cancel stopped the run before it had found and looked at every file.
  bool Stopped() const noexcept { return stopped_; }
  // The files found but never looked at, as the run was cancelled first.
  std::size_t NotReached() const noexcept { return not_reached_; }

 private:
  struct Found {
    std::string path;
    bool named;  // the name given itself, not a file a walk found below it
  };

  std::vector<Found> FindFiles();
  // The new time of the file that the run found as `found`; nothing for one it passes over.
  std::optional<StampTarget> TargetOf(const FoundFile& found);
  void Report(std::string_view name, const FileOutcome& outcome);
  void SetProgress(Phase phase, std::size_t done, std::size_t total, std::string_view current);

  const std::vector<std::string> names_;
  const RunSources sources_;
  Journal* const journal_;
  std::atomic<bool> cancelled_ = false;
  mutable std::mutex progress_mutex_;
  Progress progress_;
  bool named_ = false;           // for the file being added
  std::size_t reported_ = 0;     // files reported so far
  std::size_t passed_over_ = 0;  // files the run passed over
  std::size_t changed_ = 0;
  std::size_t not_reached_ = 0;
  bool stopped_ = false;
  std::vector<LeftFile> left_;
};

}  // namespace kalendo

#endif  // KALENDO_UI_SELECTION_RUN_H_
