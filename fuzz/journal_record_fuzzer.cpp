// Reads the input as a line of the journal. Aborts when anything escapes the parser, when the
// input with and without a newline after it reads differently, or when a record read does not
// read back unchanged from its own line, or that line is not one line ending in its only
// newline.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "core/journal.h"
#include "fuzz/fuzz_input.h"

namespace {

using kalendo::ChangeRecordLine;
using kalendo::ParseChangeRecord;
using kalendo::StampChange;
using kalendo::fuzz::Check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  try {
    const std::optional<StampChange> change = ParseChangeRecord(line);
    if (!line.ends_with('\n')) Check(ParseChangeRecord(std::string(line) + '\n') == change);
    if (!change) return 0;
    const std::string written = ChangeRecordLine(*change);
    Check(written.find('\n') == written.size() - 1);
    Check(ParseChangeRecord(written) == change);
  } catch (...) {
    std::abort();
  }
  return 0;
}
