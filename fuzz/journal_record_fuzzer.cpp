// Reads the input as records of the journal, in memory. Aborts when anything escapes the codec
// or the scan; when a line's record does not read back unchanged from the line written for it,
// or that text is not lines ending in newlines; when the step that the input's last lines hold
// does not read back unchanged from its own text; and when a step that undo or redo reaches is
// empty, or its files do not share one id and kind, lack an absolute path or have a time (a
// stored outcome's among them) whose nanoseconds lie outside [0, 1e9).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/history/journal.h"
#include "core/history/record_codec.h"
#include "fuzz/fuzz_input.h"

namespace {

using kalendo::StampChange;
using kalendo::StampStep;
using kalendo::fuzz::Check;
namespace record = kalendo::record;

void CheckStep(const std::optional<StampStep>& step) {
  if (!step) return;
  Check(!step->Empty());
  const std::vector<StampChange> changes = step->Changes();
  for (const StampChange& change : changes) {
    Check(change.id == changes.front().id && change.kind == StampChange::Kind::kApply);
    Check(change.path.starts_with('/'));
    for (const timespec& time : {change.from, change.to}) {
      Check(time.tv_nsec >= 0 && time.tv_nsec < 1'000'000'000);
    }
  }
  Check(step->Group() || step->Size() == 1);
}

// The step that `text` holds, its own line last, read as the store reads it.
std::optional<record::Step> StepOfText(std::string_view text) {
  if (!text.ends_with('\n')) return std::nullopt;
  const std::size_t start = text.rfind('\n', text.size() - 2);
  const std::size_t line_start = start == std::string_view::npos ? 0 : start + 1;
  const std::optional<record::Line> line = record::ParseLine(text.substr(line_start));
  const record::StepLine* step_line = line ? std::get_if<record::StepLine>(&*line) : nullptr;
  if (step_line == nullptr || step_line->body_bytes > line_start) return std::nullopt;
  return record::ParseStepBody(
      *step_line, text.substr(line_start - step_line->body_bytes, step_line->body_bytes));
}

void CheckLine(std::string_view line) {
  const std::optional<record::Line> parsed = record::ParseLine(line);
  if (!line.ends_with('\n')) {
    const std::optional<record::Line> with_newline = record::ParseLine(std::string(line) + '\n');
    Check(with_newline.has_value() == parsed.has_value());
    Check(!parsed || with_newline->index() == parsed->index());
  }
  if (!parsed) return;
  if (const auto* outcome = std::get_if<record::Outcome>(&*parsed)) {
    const std::string written = record::OutcomeLine(*outcome);
    Check(written.find('\n') == written.size() - 1);
    const std::optional<record::Line> again = record::ParseLine(written);
    Check(again && std::get_if<record::Outcome>(&*again) != nullptr &&
          *std::get_if<record::Outcome>(&*again) == *outcome);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    CheckLine(text);
    if (const std::optional<record::Step> step = StepOfText(text)) {
      const std::string written = record::StepText(*step);
      Check(!written.empty() && written.ends_with('\n'));
      Check(StepOfText(written) == step);
    }
    CheckStep(kalendo::NextUndoStepIn(text));
    CheckStep(kalendo::NextRedoStepIn(text));
  } catch (...) {
    Check(false);
  }
  return 0;
}
