// SPDX-License-Identifier: GPL-3.0-or-later
// Reads the input as a journal, through a file of its own. Aborts when anything but the
// journal's own read error escapes the codec, the scan or the reading of a step's members; when
// a line's record does not read back unchanged from the line written for it, or that text is
// not one line; when the step that the input's last lines hold does not read back unchanged from
// its own text, written part by part; and when a step that undo or redo reaches is no Apply, or
// has a member without an absolute directory, a name of one component or a time (a stored
// outcome's among them) whose nanoseconds lie outside [0, 1e9).

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/history/body_codec.h"
#include "core/history/found_step.h"
#include "core/history/journal.h"
#include "core/history/record_codec.h"
#include "fuzz/fuzz_input.h"

namespace {

using kalendo::Directory;
using kalendo::FoundStep;
using kalendo::Member;
using kalendo::Step;
using kalendo::fuzz::Check;
namespace record = kalendo::record;

bool ValidTime(const timespec& time) { return time.tv_nsec >= 0 && time.tv_nsec < 1'000'000'000; }

void CheckStep(const FoundStep& step) {
  Check(step.Apply().kind == kalendo::StepKind::kApply);
  FoundStep::Reader reader(step);
  const Directory* directory = nullptr;
  Member member;
  while (reader.Next(directory, member)) {
    Check(directory != nullptr && directory->path.starts_with('/'));
    Check(!member.name.empty() && member.name.find('/') == std::string::npos);
    Check(member.to.has_value() && ValidTime(member.from) && ValidTime(*member.to));
  }
}

// The step that `text` holds, its own line last, read part by part; nothing for none.
std::optional<Step> StepOfText(std::string_view text) {
  if (!text.ends_with('\n')) return std::nullopt;
  const std::size_t start = text.rfind('\n', text.size() - 2);
  const std::size_t line_start = start == std::string_view::npos ? 0 : start + 1;
  const std::optional<record::Line> line = record::ParseLine(text.substr(line_start));
  const auto* step_line = line ? std::get_if<record::StepLine>(&*line) : nullptr;
  if (step_line == nullptr || step_line->body_bytes > line_start) return std::nullopt;
  std::string_view body = text.substr(line_start - step_line->body_bytes, step_line->body_bytes);
  record::BodyReader reader(step_line->step.to, [&body](std::string_view& piece) {
    if (body.empty()) return false;
    piece = body.substr(0, 3);  // pieces that cut lines, as a file's may
    body.remove_prefix(piece.size());
    return true;
  });
  Step step = step_line->step;
  Directory directory;
  Member member;
  for (record::BodyParser::Part part;
       (part = reader.Next(directory, member)) != record::BodyParser::Part::kNone;) {
    if (part == record::BodyParser::Part::kDirectory) {
      step.directories.push_back(directory);
    } else {
      step.members.push_back(member);
    }
  }
  if (!reader.Whole() || step.members.size() != step_line->files ||
      step.directories.size() != step_line->directories) {
    return std::nullopt;
  }
  return step;
}

// The text of `step` as the journal holds it, written part by part; "" for one refused.
std::string TextOf(const Step& step) {
  record::BodyWriter writer;
  std::string text;
  std::size_t directory = 0;
  for (const Member& member : step.members) {
    while (directory <= member.directory) {
      if (!writer.AddDirectory(step.directories[directory++], text)) return "";
    }
    if (!writer.AddMember(member, text)) return "";
  }
  const std::optional<std::string> line =
      record::StepLineText(step, writer.Members(), writer.Directories(), text.size());
  return line ? text + *line : "";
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
    const std::optional<std::string> written = record::OutcomeLine(*outcome);
    Check(written && written->find('\n') == written->size() - 1);
    const std::optional<record::Line> again = record::ParseLine(*written);
    Check(again && std::get_if<record::Outcome>(&*again) != nullptr &&
          *std::get_if<record::Outcome>(&*again) == *outcome);
  }
}

// The input as a journal file of its own, in memory where the system has tmpfs.
class JournalFile {
 public:
  explicit JournalFile(std::string_view text) {
    const char* directory = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    path_ = std::string(directory) + "/kalendo-fuzz-journal-" + std::to_string(getpid());
    const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Check(fd >= 0);
    for (std::size_t done = 0; done < text.size();) {
      const ssize_t written = write(fd, text.data() + done, text.size() - done);
      Check(written > 0);
      done += static_cast<std::size_t>(written);
    }
    close(fd);
  }
  ~JournalFile() { unlink(path_.c_str()); }
  JournalFile(const JournalFile&) = delete;
  JournalFile& operator=(const JournalFile&) = delete;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    CheckLine(text);
    if (const std::optional<Step> step = StepOfText(text)) {
      const std::string written = TextOf(*step);
      Check(!written.empty() && written.ends_with('\n'));
      Check(StepOfText(written) == step);
    }
    const JournalFile file(text);
    const kalendo::Journal journal(file.Path());
    for (const FoundStep& step : journal.NextUndoSteps(3)) CheckStep(step);
    if (const std::optional<FoundStep> step = journal.NextRedoStep()) CheckStep(*step);
  } catch (...) {
    Check(false);
  }
  return 0;
}
