// Reads the input as a line of the journal, then as a whole journal. Aborts when anything
// escapes the parser, when the input with and without a newline after it reads differently, when
// a record read does not read back unchanged from its own line, or that line is not one line
// ending in its only newline; and when a step that undo or redo reaches in the journal is empty,
// or its files do not share one id and kind, as a group's members must.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "core/history/journal.h"
#include "fuzz/fuzz_input.h"

namespace {

using kalendo::ChangeRecordLine;
using kalendo::Journal;
using kalendo::ParseChangeRecord;
using kalendo::StampChange;
using kalendo::StampStep;
using kalendo::fuzz::Check;

void CheckStep(const std::optional<StampStep>& step) {
  if (!step) return;
  Check(!step->changes.empty());
  for (const StampChange& change : step->changes) {
    Check(change.id == step->changes.front().id && change.kind == StampChange::Kind::kApply);
    Check(change.path.starts_with('/'));
  }
  Check(step->group || step->changes.size() == 1);
}

// The journal file the input is written to, one for the life of the process.
const std::string& JournalPath() {
  static const std::string path = [] {
    std::string pattern = "/tmp/kalendo-journal-fuzz-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) std::abort();
    close(fd);
    return pattern;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  try {
    const std::optional<StampChange> change = ParseChangeRecord(line);
    if (!line.ends_with('\n')) Check(ParseChangeRecord(std::string(line) + '\n') == change);
    if (change) {
      const std::string written = ChangeRecordLine(*change);
      Check(written.find('\n') == written.size() - 1);
      Check(ParseChangeRecord(written) == change);
    }
    const int fd = open(JournalPath().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size) || close(fd) != 0) {
      std::abort();
    }
    const Journal journal(JournalPath());
    CheckStep(journal.NextUndoStep());
    CheckStep(journal.NextRedoStep());
  } catch (...) {
    std::abort();
  }
  return 0;
}
