// SPDX-License-Identifier: GPL-3.0-or-later
// A run's progress on one line of standard error, as dd status=progress shows it: the files taken
// so far and their rate, "kalendo-cli: 120345 files, 48211 files/s", redrawn in place after a
// carriage return at most ten times a second, and only where standard error is a terminal;
// anywhere else it shows nothing, and the run is silent as without it.
//
// A run may go in phases, each with its own count and rate ("looked at 120345 files", then "set
// 5000 of 120000 files"); a phase ends its line with a newline, so that its last count stays on
// the screen. Every other write to the terminal takes the line away first
// (TakeAwayProgressLine), so that no message and no line of output starts in its middle; the
// next redraw puts it back below them.
//
// The line goes to standard error as a message does: a write that fails leaves the stream's
// error, which the program's end counts (output.h), and never stops the run; the line is then
// drawn no more.

#ifndef KALENDO_CLI_PROGRESS_H_
#define KALENDO_CLI_PROGRESS_H_

#include <cstdint>
#include <string_view>

namespace kalendo::cli {

class Progress {
 public:
  // A progress whose first phase `what` names ("" for none; a literal, as every phase's name),
  // shown where `asked` and standard error is a terminal.
  Progress(bool asked, std::string_view what) noexcept;
  // Ends the phase that is still open, as End does.
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Ends the open phase and begins one that `what` names, of `total` files where that is known
  // ("set 5 of 12 files"), else 0.
  void Begin(std::string_view what, std::uint64_t total = 0) noexcept;

  // Counts a file of the phase. The clock is read only every so many files, the more the faster
  // they come (about a hundred reads a second), so that a file costs an increment and a compare.
  void Count() noexcept {
    ++count_;
    if (shown_ && ++unlooked_ >= stride_) Look();
  }

  // Ends the phase: draws its last count and ends the line. Nothing more where it has ended.
  void End() noexcept;

 private:
  // Reads the clock, and redraws the line where the last drawing is a tenth of a second old.
  void Look() noexcept;
  // Draws the phase's line as it stands at `now` (in nanoseconds of the monotonic clock), and
  // with `end` ends it.
  void Draw(std::int64_t now, bool end) noexcept;

  bool shown_;
  bool open_ = true;  // a phase is under way
  std::string_view what_;
  std::uint64_t total_ = 0;
  std::uint64_t count_ = 0;
  std::uint32_t stride_ = 1;  // files between two looks at the clock: [1, 4096]
  std::uint32_t unlooked_ = 0;
  std::int64_t started_ = 0;  // of the phase
  std::int64_t looked_ = 0;
  std::int64_t drawn_ = 0;  // the line's last drawing, over the whole run
};

// Takes the progress line off the terminal, where one is drawn, before a message on standard
// error.
void TakeAwayProgressLine() noexcept;

// Takes the progress line off the terminal, where one is drawn, before a write to standard
// output, where that is a terminal too.
void TakeAwayProgressLineForOutput() noexcept;

}  // namespace kalendo::cli

#endif  // KALENDO_CLI_PROGRESS_H_
