// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/history/internal/journal_trim.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdint>

#include "core/files/path.h"
#include "core/files/unique_fd.h"
#include "core/history/internal/backward_scanner.h"
#include "core/history/internal/journal_io.h"
#include "core/history/journal.h"

namespace kalendo {
namespace {

// How far apart the appends that count the journal's steps lie, at least.
constexpr std::uint64_t kMinCheckStep = 64 << 10;

// The undo and redo records kept beyond the newest kMaxSteps Applies, at most, so that undoing
// and redoing one Apply again and again does not grow the journal without end.
constexpr std::size_t kMaxStepsOfAnyKind = 4 * Journal::kMaxSteps;

// The journal is copied in pieces of this size.
constexpr std::size_t kCopyPiece = 1 << 20;

// Where the journal open as `fd`, of `size` bytes, is cut to keep its newest kMaxSteps Applies
// and no more than kMaxStepsOfAnyKind steps in all; 0 when it holds no more than that. Counting
// reads each step's own line, not its body.
off_t CutOffset(int fd, off_t size) {
  BackwardScanner scanner(fd, size);
  std::size_t applies = 0;
  std::size_t steps = 0;
  off_t kept = 0;
  for (ScannedRecord record; scanner.Next(record);) {
    if (!record.is_step) continue;
    if (record.line.step.kind == StepKind::kApply) ++applies;
    if (applies > Journal::kMaxSteps || ++steps > kMaxStepsOfAnyKind) return kept;
    kept = record.start;
  }
  return 0;
}

}  // namespace

bool PassesCheckPoint(off_t before, off_t after) noexcept {
  const std::uint64_t step =
      std::max(kMinCheckStep, std::bit_floor(static_cast<std::uint64_t>(before)) / 16);
  return static_cast<std::uint64_t>(before) / step != static_cast<std::uint64_t>(after) / step;
}

void TrimToNewest(const std::string& path, int fd, off_t size) {
  const off_t cut = CutOffset(fd, size);
  if (cut == 0) return;
  const std::string temporary = path + ".new";
  const UniqueFd out(
      open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out.IsOpen()) return;
  bool copied = true;
  std::string chunk;
  for (off_t at = cut; copied && at < size;) {
    chunk.resize(static_cast<std::size_t>(std::min<off_t>(size - at, kCopyPiece)));
    copied = journal_io::ReadAt(fd, at, chunk.size(), chunk.data()) == 0 &&
             journal_io::WriteAll(out.Get(), chunk);
    at += static_cast<off_t>(chunk.size());
  }
  if (!copied || fsync(out.Get()) != 0 || rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
    return;
  }
  journal_io::SyncDirectory(std::string(DirectoryOf(path)));
}

}  // namespace kalendo
