// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/history/record_codec.h"

#include <array>
#include <span>
#include <utility>

#include "core/files/path.h"
#include "core/history/internal/record_text.h"
#include "core/time/decimal.h"

namespace kalendo::record {
namespace {

constexpr std::string_view kOldTag = "K1";
constexpr std::string_view kTag = "K2";

// The table of the kinds of line that stand alone.
constexpr std::string_view kChangeName = "change";  // a step of one file (in K1: its whole line)
constexpr std::string_view kGroupName = "group";
constexpr std::string_view kMemberName = "member";  // K1 only
constexpr std::string_view kAppliedName = "applied";
constexpr std::string_view kRefusedName = "refused";
constexpr std::string_view kMemberRefusedName = "member-refused";
constexpr std::string_view kStoredName = "stored";
constexpr std::string_view kPassedOverName = "passed-over";

constexpr std::string_view OutcomeName(Outcome::Kind kind) noexcept {
  switch (kind) {
    case Outcome::Kind::kApplied:
      return kAppliedName;
    case Outcome::Kind::kRefused:
      return kRefusedName;
    case Outcome::Kind::kMemberRefused:
      return kMemberRefusedName;
    case Outcome::Kind::kStored:
      return kStoredName;
    case Outcome::Kind::kPassedOver:
      return kPassedOverName;
  }
  // Reached only for a value outside the enumeration. The switch has no default, so a compiler
  // with switch warnings on points here when a kind is added.
  return {};
}

constexpr std::string_view KindName(StepKind kind) noexcept {
  switch (kind) {
    case StepKind::kApply:
      return "apply";
    case StepKind::kUndo:
      return "undo";
    case StepKind::kRedo:
      return "redo";
  }
  return {};
}

// Searches through KindName, so each spelling stands in one place for writing and reading. A new
// kind must also join the list in this loop, or its lines are written but not read.
std::optional<StepKind> KindNamed(std::string_view name) noexcept {
  for (const auto kind : {StepKind::kApply, StepKind::kUndo, StepKind::kRedo}) {
    if (name == KindName(kind)) return kind;
  }
  return std::nullopt;
}

// The fields of a line after its tag, at most ten; the last takes the rest.
using Fields = std::span<const std::string_view>;

// The id, kind and `of` fields of a step line; false when they do not fit together.
bool ParseStepFields(std::string_view id, std::string_view kind, std::string_view of, Step& step) {
  const std::optional<StepKind> parsed = KindNamed(kind);
  // An apply refers to no other step and must say "-", while an undo or redo must name the id of
  // one. Everything is checked before `step` is touched, so a refused line leaves it as it was.
  if (!IsId(id) || !parsed || (*parsed == StepKind::kApply ? of != "-" : !IsId(of))) return false;
  step.id = id;
  step.kind = *parsed;
  if (*parsed != StepKind::kApply) step.of = of;
  return true;
}

// An old change line: the whole step of one file.
std::optional<Line> ParseOldChange(Fields f) {
  Step step;
  if (!ParseStepFields(f[1], f[2], f[3], step)) return std::nullopt;
  const auto device = LabelledNumber(f[4], "dev");
  const auto inode = LabelledNumber(f[5], "ino");
  const auto from = LabelledTime(f[6], "from", false);
  const auto to = LabelledTime(f[7], "to", false);
  const auto when = LabelledTime(f[8], "at", false);
  std::string path;
  if (!device || !inode || !from || !to || !when || !ParseEscaped(f[9], path) ||
      !path.starts_with('/') || !ValidName(BaseName(path))) {
    return std::nullopt;
  }
  step.when = *when;
  step.to = *to;
  step.directories.push_back({std::string(DirectoryOf(path)), {}, *device});
  step.members.push_back({0, std::string(BaseName(path)), *inode, *from, std::nullopt});
  return step;
}

std::optional<Line> ParseOldMember(Fields f) {
  const auto index = Number(f[2]);
  const auto device = LabelledNumber(f[3], "dev");
  const auto inode = LabelledNumber(f[4], "ino");
  const auto from = LabelledTime(f[5], "from", false);
  const auto to = LabelledTime(f[6], "to", false);
  std::string path;
  if (!IsId(f[1]) || !index || !device || !inode || !from || !to || !ParseEscaped(f[7], path) ||
      !path.starts_with('/') || !ValidName(BaseName(path))) {
    return std::nullopt;
  }
  return OldMember{std::string(f[1]), *index, std::move(path), *device, *inode, *from, *to};
}

std::optional<Line> ParseOldGroup(Fields f) {
  OldGroupLine group;
  group.step.group = true;
  const auto files = LabelledNumber(f[4], "files");
  const auto when = LabelledTime(f[5], "at", false);
  if (!ParseStepFields(f[1], f[2], f[3], group.step) || !files || *files == 0 || !when) {
    return std::nullopt;
  }
  group.step.when = *when;
  group.files = *files;
  return group;
}

// An old line: "K1", then its kind and fields.
std::optional<Line> ParseOldLine(Fields f) {
  if (f[0] == kChangeName && f.size() == 10) return ParseOldChange(f);
  if (f[0] == kMemberName && f.size() == 8) return ParseOldMember(f);
  if (f[0] == kGroupName && f.size() == 6) return ParseOldGroup(f);
  return std::nullopt;
}

std::optional<Outcome> ParseOutcome(Fields f) {
  if (f.size() < 2 || !IsId(f[1])) return std::nullopt;
  Outcome outcome;
  outcome.id = f[1];
  const auto error = [&](std::size_t i) {
    const auto value = WholeDecimal<int>(f[i]);
    return value && *value >= 0 ? value : std::nullopt;
  };
  if (f[0] == kAppliedName && f.size() == 2) {
    outcome.kind = Outcome::Kind::kApplied;
  } else if (f[0] == kPassedOverName && f.size() == 2) {
    outcome.kind = Outcome::Kind::kPassedOver;
  } else if (f[0] == kRefusedName && f.size() == 3 && error(2)) {
    outcome.kind = Outcome::Kind::kRefused;
    outcome.error = *error(2);
  } else if (f[0] == kMemberRefusedName && f.size() == 4 && Number(f[2]) && error(3)) {
    outcome.kind = Outcome::Kind::kMemberRefused;
    outcome.index = *Number(f[2]);
    outcome.error = *error(3);
  } else if (f[0] == kStoredName && f.size() == 4 && Number(f[2]) && ParseTime(f[3], true)) {
    outcome.kind = Outcome::Kind::kStored;
    outcome.index = *Number(f[2]);
    outcome.stored = *ParseTime(f[3], true);
  } else {
    return std::nullopt;
  }
  return outcome;
}

std::optional<Line> ParseStepLine(Fields f) {
  if ((f[0] != kGroupName && f[0] != kChangeName) || f.size() != 9) return std::nullopt;
  StepLine step_line;
  Step& step = step_line.step;
  step.group = f[0] == kGroupName;
  const auto when = LabelledTime(f[4], "at", false);
  const auto to = LabelledTime(f[5], "to", true);
  const auto files = LabelledNumber(f[6], "files");
  const auto directories = LabelledNumber(f[7], "dirs");
  const auto bytes = LabelledNumber(f[8], "bytes");
  if (!ParseStepFields(f[1], f[2], f[3], step) || !when || !to || !files || *files == 0 ||
      (!step.group && *files != 1) || !directories || !bytes) {
    return std::nullopt;
  }
  step.when = *when;
  step.to = *to;
  step_line.files = *files;
  step_line.directories = *directories;
  step_line.body_bytes = *bytes;
  return step_line;
}

}  // namespace

std::optional<std::string> StepLineText(const Step& step, std::size_t files,
                                        std::size_t directories, std::uint64_t body_bytes) {
  if (!IsId(step.id) || (step.kind == StepKind::kApply ? !step.of.empty() : !IsId(step.of)) ||
      !ValidTime(step.when) || !ValidTime(step.to) || files == 0 || (!step.group && files != 1)) {
    return std::nullopt;
  }
  std::string line(kTag);
  (line += '\t') += step.group ? kGroupName : kChangeName;
  ((line += '\t') += step.id) += '\t';
  line += KindName(step.kind);
  (line += '\t') += step.of.empty() ? std::string_view("-") : std::string_view(step.of);
  line += "\tat=";
  AppendTime(line, step.when, false);
  line += "\tto=";
  AppendTime(line, step.to, true);
  (line += "\tfiles=") += std::to_string(files);
  (line += "\tdirs=") += std::to_string(directories);
  (line += "\tbytes=") += std::to_string(body_bytes);
  line += '\n';
  return line;
}

std::optional<std::string> OutcomeLine(const Outcome& outcome) {
  const bool indexed =
      outcome.kind == Outcome::Kind::kMemberRefused || outcome.kind == Outcome::Kind::kStored;
  const bool refusal =
      outcome.kind == Outcome::Kind::kRefused || outcome.kind == Outcome::Kind::kMemberRefused;
  const bool stored = outcome.kind == Outcome::Kind::kStored;
  if (!IsId(outcome.id) || (refusal && outcome.error < 0) ||
      (stored && !ValidTime(outcome.stored))) {
    return std::nullopt;
  }
  std::string line(kTag);
  (line += '\t') += OutcomeName(outcome.kind);
  (line += '\t') += outcome.id;
  if (indexed) (line += '\t') += std::to_string(outcome.index);
  if (refusal) (line += '\t') += std::to_string(outcome.error);
  if (stored) {
    line += '\t';
    AppendTime(line, outcome.stored, true);
  }
  line += '\n';
  return line;
}

std::optional<Line> ParseLine(std::string_view line) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  const bool old = line.starts_with(kOldTag);
  if (!(old || line.starts_with(kTag)) || line.size() <= kTag.size() || line[kTag.size()] != '\t') {
    return std::nullopt;
  }
  line.remove_prefix(kTag.size() + 1);
  std::array<std::string_view, 10> fields;
  const Fields f(fields.data(), Split(line, fields));
  if (std::optional<Outcome> outcome = ParseOutcome(f)) return *outcome;
  if (old) return ParseOldLine(f);
  return ParseStepLine(f);
}

// Wants the members in index order, all with the id of the group line. One that is missing,
// repeated or from another step makes the whole group come out as nothing.
std::optional<Step> OldGroupStep(const OldGroupLine& line, std::vector<OldMember> members) {
  if (members.size() != line.files) return std::nullopt;
  Step step = line.step;
  // The first member's time stands for the step, and only members that differ keep their own.
  // Times of 100, 100 and 160 give a step time of 100 and a `to` on the third member alone.
  // front() needs at least one member, which the nonzero file count from ParseOldLine ensures.
  step.to = members.front().to;
  for (std::size_t i = 0; i < members.size(); ++i) {
    OldMember& member = members[i];
    if (member.id != step.id || member.index != i) return std::nullopt;
    const std::string_view directory = DirectoryOf(member.path);
    // Compares with the last directory only, so paths in /a, /b and /a again give three entries.
    // This keeps the members in their old order with indices that never go down, as StepReadsBack
    // demands. A change of device also starts a new entry, since file_device belongs to the
    // directory.
    if (step.directories.empty() || step.directories.back().path != directory ||
        step.directories.back().file_device != member.device) {
      step.directories.push_back({std::string(directory), {}, member.device});
    }
    std::optional<timespec> to;
    if (!SameTime(member.to, step.to)) to = member.to;
    step.members.push_back({step.directories.size() - 1, std::string(BaseName(member.path)),
                            member.inode, member.from, to});
  }
  return step;
}

}  // namespace kalendo::record
