// SPDX-License-Identifier: GPL-3.0-or-later
// The records of a journal read from its end backwards, newest first, each step's own line read
// and its body skipped, so that the newest steps cost the same in a long journal as in a short
// one. Reading never trusts the file: a cut last line, a line that does not parse, a record of a
// later format, a step whose body does not lie before it and an old group that lacks a member
// are passed over.

#ifndef KALENDO_CORE_HISTORY_INTERNAL_BACKWARD_SCANNER_H_
#define KALENDO_CORE_HISTORY_INTERNAL_BACKWARD_SCANNER_H_

#include <limits.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/history/record_codec.h"

namespace kalendo {

// The longest line that stands alone in a journal of ours: an old change line of a path of
// PATH_MAX - 1 bytes, each escaped to four, and its other fields. The body lines of a step may be
// longer; they are read as the step's body, never as lines of their own.
inline constexpr std::size_t kMaxLineLength = 4 * PATH_MAX + 256;

// Lines of a journal open as `fd`, of `size` bytes, read backwards from its end, newest first,
// each without its newline and with the offset where it starts. The part after the last newline
// is a line cut short and never given; so are lines longer than kMaxLineLength. A run of more
// than 64 MiB without a newline ends the reading as if the journal began after it (a hole, a file
// of something else: a body line may be that long only in a step whose write was cut short,
// which a crash leaves at the journal's end). JumpTo goes on before a line start.
class BackwardLines {
 public:
  BackwardLines(int fd, off_t size) noexcept : fd_(fd), begin_(size) {}

  // The next line into `line` and its start into `offset`; false at the start, at a gap and on
  // a failed read (see Error).
  bool Next(std::string& line, off_t& offset);
  // Goes on with the line that ends just before `offset`, a line start at or before the last
  // line given; false, going on as before, when no line ends there.
  bool JumpTo(off_t offset);
  // The system's error number of a failed read, 0 otherwise.
  int Error() const noexcept { return error_; }

 private:
  // Gives the line that the pending bytes end in; false when it is none to give.
  bool TakeLine(std::size_t newline, std::string& line, off_t& offset);
  // Reads the chunk before the pending bytes; false at a gap or a failed read.
  bool ReadChunk();

  int fd_;
  off_t begin_;  // pending_ holds bytes [begin_, ...), up to the newline before the line
                 // given last
  std::string pending_;
  std::size_t chunk_ = 4 << 10;  // the next read's size: small at first, as the answer usually
                                 // lies in the last few lines, then growing
  std::uint64_t gap_ = 0;        // bytes read since the last newline
  bool cut_ = true;              // the line being gathered is the one after the last newline
  bool overlong_ = false;        // the line being gathered is too long and its bytes are dropped
  bool done_ = false;            // the first line of the journal was given
  int error_ = 0;
};

// One record of a journal, read backwards: a step or an outcome. A step of the current format
// is its own line, its body still in the journal; a step of the earlier format is read whole.
struct ScannedRecord {
  bool is_step = false;
  record::Outcome outcome;
  record::StepLine line;  // for a step: its own fields, and where its body lies
  bool whole = false;     // the step's directories and members are in line.step
  off_t start = 0;        // where the record starts: its body, for a step
  off_t end = 0;          // just past its own line, where its outcome lines may start
};

// The records of a journal, newest first (see BackwardLines for what is passed over).
class BackwardScanner {
 public:
  BackwardScanner(int fd, off_t size) noexcept : lines_(fd, size) {}

  bool Next(ScannedRecord& record);
  int Error() const noexcept { return lines_.Error(); }

 private:
  // The record of the line `line` at `offset`; false for a line that holds none.
  bool Take(std::string& line, off_t offset, ScannedRecord& record);
  // Reads the members of an old group, which lie just before its line, last first.
  bool ReadOldGroup(const record::OldGroupLine& group, ScannedRecord& record);

  BackwardLines lines_;
  std::string pending_line_;
  off_t pending_offset_ = -1;
};

}  // namespace kalendo

#endif  // KALENDO_CORE_HISTORY_INTERNAL_BACKWARD_SCANNER_H_
