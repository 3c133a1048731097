// SPDX-License-Identifier: GPL-3.0-or-later
// The lines of a text that comes in pieces (a file read a piece at a time, a spool), for readers
// of a step's body and of the outcome lines after it: each line without its newline, a line
// that spans two pieces put together, and a last line without a newline never given.

#ifndef KALENDO_CORE_HISTORY_INTERNAL_PIECE_LINES_H_
#define KALENDO_CORE_HISTORY_INTERNAL_PIECE_LINES_H_

#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace kalendo {

class PieceLines {
 public:
  // Gives the next piece of the text into its argument, valid until the next call; false after
  // the last.
  using NextPiece = std::function<bool(std::string_view&)>;

  explicit PieceLines(NextPiece next) : next_(std::move(next)) {}

  // The next line, valid until the next call; false at the end of the text.
  bool Next(std::string_view& line);
  // Once Next gave false: whether the text ended in bytes after its last newline.
  bool EndedCut() const noexcept { return !carry_.empty(); }

 private:
  NextPiece next_;
  std::string_view piece_;  // the rest of the current piece
  std::string carry_;       // the start of a line that the piece before ended in
  bool carried_ = false;    // the line given last is carry_'s
};

}  // namespace kalendo

#endif  // KALENDO_CORE_HISTORY_INTERNAL_PIECE_LINES_H_
