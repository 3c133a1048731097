// SPDX-License-Identifier: GPL-3.0-or-later
// Runs, steps and journals as the history's tests make and read them whole: a run over a list of
// names with its outcomes in their order, a step recorded from a whole Step as a run drafts one,
// the steps that undo and redo reach read back whole, and the text of records of both formats.

#ifndef KALENDO_TESTS_CORE_HISTORY_FIXTURE_H_
#define KALENDO_TESTS_CORE_HISTORY_FIXTURE_H_

#include <gtest/gtest.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/files/path.h"
#include "core/history/apply.h"
#include "core/history/body_codec.h"
#include "core/history/found_step.h"
#include "core/history/journal.h"
#include "core/history/record_codec.h"
#include "core/history/revisit.h"
#include "core/history/step.h"
#include "core/history/step_draft.h"
#include "core/time/exceptions.h"

// Times compare to the nanosecond, also inside std::optional, whose comparison finds this one.
inline bool operator==(const timespec& a, const timespec& b) { return kalendo::SameTime(a, b); }

namespace kalendo {
namespace history_test {

// What a run did, its files' outcomes in the order of the names it was given.
struct RunResult {
  std::vector<FileOutcome> files;
  std::uint64_t record_bytes = 0;
};

// A run of `run` over `names`, each outcome put back at its name's place (a name given twice
// takes its outcomes in the order they come).
template <typename MakeRun>
RunResult CollectRun(const std::vector<std::string>& names, MakeRun make_run) {
  RunResult result;
  result.files.resize(names.size());
  std::map<std::string, std::vector<std::size_t>, std::less<>> places;
  for (std::size_t i = names.size(); i-- > 0;) places[names[i]].push_back(i);
  const FileReport report = [&](std::string_view name, const FileOutcome& outcome) {
    std::vector<std::size_t>& left = places.find(name)->second;
    result.files[left.back()] = outcome;
    left.pop_back();
  };
  StampRun run = make_run(report);
  for (const std::string& name : names) run.Add(name);
  result.record_bytes = run.Finish();
  return result;
}

// A run over `names` that gives each `target`, as kalendo-cli set makes one.
inline RunResult RunOver(const std::vector<std::string>& names, NameMatch match,
                         const StampTarget& target, Journal* journal, bool dry_run = false) {
  return CollectRun(names, [&](const FileReport& report) {
    return StampRun({match, journal, dry_run}, target, report);
  });
}

// A run that gives each name its own target.
inline RunResult RunEach(const std::vector<std::pair<std::string, StampTarget>>& files,
                         NameMatch match, Journal* journal, bool dry_run = false) {
  std::vector<std::string> names;
  std::map<std::string, StampTarget, std::less<>> targets;
  for (const auto& [name, target] : files) {
    names.push_back(name);
    targets.emplace(name, target);
  }
  return CollectRun(names, [&](const FileReport& report) {
    return StampRun(
        {match, journal, dry_run},
        [&](const FoundFile& found) { return targets.find(found.name)->second; }, report);
  });
}

// The outcomes of one undo (or redo) in the order they came; nothing when there was none.
inline std::optional<std::vector<RevisitOutcome>> UndoStep(Journal& journal) {
  std::vector<RevisitOutcome> outcomes;
  if (UndoLastSteps(journal, 1, [&](const RevisitOutcome& o) { outcomes.push_back(o); }) == 0) {
    return std::nullopt;
  }
  return outcomes;
}
inline std::optional<std::vector<RevisitOutcome>> RedoStep(Journal& journal) {
  std::vector<RevisitOutcome> outcomes;
  if (!RedoLastStep(journal, [&](const RevisitOutcome& o) { outcomes.push_back(o); })) {
    return std::nullopt;
  }
  return outcomes;
}

// The draft of the whole step `step`, as a run drafts it part by part; an invalid part fails
// the test.
inline StepDraft DraftOf(const Step& step, const std::string& spill_directory = "") {
  StepDraft draft(step, spill_directory);
  std::size_t directory = 0;
  for (const Member& member : step.members) {
    while (directory <= member.directory) {
      EXPECT_TRUE(draft.AddDirectory(step.directories[directory++])) << "an invalid directory";
    }
    EXPECT_TRUE(draft.AddMember(member)) << "an invalid member";
  }
  return draft;
}

// Records the whole step `step` in `journal`; raises as Journal::RecordStep.
inline std::uint64_t Record(Journal& journal, const Step& step) {
  return journal.RecordStep(DraftOf(step));
}

// The outcome of step `id`: applied, refused whole with `error`, or passed over.
inline void Applied(Journal& journal, const std::string& id) {
  journal.RecordOutcomes({{record::Outcome::Kind::kApplied, id, 0, 0, {}}});
}
inline void Refused(Journal& journal, const std::string& id, int error) {
  journal.RecordOutcomes({{record::Outcome::Kind::kRefused, id, 0, error, {}}});
}
inline void PassedOver(Journal& journal, const std::string& id) {
  journal.RecordOutcomes({{record::Outcome::Kind::kPassedOver, id, 0, 0, {}}});
}

// The step `found` read whole, as the Apply it undoes or redoes: its own fields, its members not
// refused, each with its directory and, where it differs from the first member's, its own new
// time, which is the step's.
inline Step Whole(const FoundStep& found) {
  Step step = found.Apply();
  FoundStep::Reader reader(found);
  const Directory* directory = nullptr;
  Member member;
  std::size_t last = ~std::size_t{0};
  while (reader.Next(directory, member)) {
    if (member.directory != last) {
      step.directories.push_back(*directory);
      last = member.directory;
    }
    member.directory = step.directories.size() - 1;
    if (step.members.empty()) step.to = *member.to;
    if (SameTime(*member.to, step.to)) member.to.reset();
    step.members.push_back(member);
  }
  return step;
}

// The step that an undo (or a redo) reaches, read whole; nothing when there is none.
inline std::optional<Step> NextUndo(const Journal& journal) {
  std::vector<FoundStep> steps = journal.NextUndoSteps(1);
  if (steps.empty()) return std::nullopt;
  return Whole(steps.front());
}
inline std::optional<Step> NextRedo(const Journal& journal) {
  std::optional<FoundStep> step = journal.NextRedoStep();
  if (!step) return std::nullopt;
  return Whole(*step);
}

// A step of one file, as the window's Apply records one: its directory named by path alone.
inline Step OneChange(std::string id, StepKind kind, std::string of, std::string_view path,
                      std::uint64_t device, std::uint64_t inode, const timespec& from,
                      const timespec& to, const timespec& when) {
  Step step;
  step.id = std::move(id);
  step.kind = kind;
  step.of = std::move(of);
  step.when = when;
  step.to = to;
  step.directories.push_back({std::string(DirectoryOf(path)), {}, device});
  step.members.push_back({0, std::string(BaseName(path)), inode, from, std::nullopt});
  return step;
}

// The text of the whole step `step` as the journal holds it: its body, then its own line; ""
// for a step that would not read back.
inline std::string TextOf(const Step& step) {
  record::BodyWriter writer;
  std::string text;
  std::size_t directory = 0;
  for (const Member& member : step.members) {
    while (directory <= member.directory && directory < step.directories.size()) {
      if (!writer.AddDirectory(step.directories[directory++], text)) return "";
    }
    if (!writer.AddMember(member, text)) return "";
  }
  const std::optional<std::string> line =
      record::StepLineText(step, writer.Members(), writer.Directories(), text.size());
  return line ? text + *line : "";
}

// The line of a change of one file in the earlier format, as that format's writer made it: the
// step's own fields, then the file's device, inode, old and new times and whole path.
inline std::string OldChangeLine(const Step& step) {
  // A time as its exact decimal value: {-2, 500000000} is "-1.500000000".
  const auto time = [](const timespec& t) {
    char text[48];
    if (t.tv_sec >= 0 || t.tv_nsec == 0) {
      const unsigned long long whole = t.tv_sec >= 0
                                           ? static_cast<unsigned long long>(t.tv_sec)
                                           : 0 - static_cast<unsigned long long>(t.tv_sec);
      std::snprintf(text, sizeof text, "%s%llu.%09ld", t.tv_sec < 0 ? "-" : "", whole, t.tv_nsec);
    } else {
      std::snprintf(text, sizeof text, "-%llu.%09ld",
                    static_cast<unsigned long long>(-(t.tv_sec + 1)), 1'000'000'000 - t.tv_nsec);
    }
    return std::string(text);
  };
  const Directory& directory = step.directories.front();
  const Member& member = step.members.front();
  std::string path = Join(directory.path, member.name);
  std::string escaped;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02x", byte);
    escaped += byte == '\\'                  ? std::string("\\\\")
               : byte < 0x20 || byte >= 0x7f ? hex
                                             : std::string(1, c);
  }
  const char* kinds[] = {"apply", "undo", "redo"};
  return "K1\tchange\t" + step.id + "\t" + kinds[static_cast<int>(step.kind)] + "\t" +
         (step.of.empty() ? "-" : step.of) + "\tdev=" + std::to_string(directory.file_device) +
         "\tino=" + std::to_string(member.inode) + "\tfrom=" + time(member.from) +
         "\tto=" + time(NewTimeOf(step, member)) + "\tat=" + time(step.when) + "\t" + escaped +
         "\n";
}

}  // namespace history_test

// Failures show a step as its record.
inline void PrintTo(const Step& step, std::ostream* out) {
  const std::string text = history_test::TextOf(step);
  *out << (text.empty() ? "a step that does not read back, " + step.id : text);
}

}  // namespace kalendo

#endif  // KALENDO_TESTS_CORE_HISTORY_FIXTURE_H_
