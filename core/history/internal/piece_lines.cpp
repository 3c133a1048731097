// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/history/internal/piece_lines.h"

namespace kalendo {

bool PieceLines::Next(std::string_view& line) {
  if (carried_) {
    carry_.clear();
    carried_ = false;
  }
  for (;;) {
    const std::size_t newline = piece_.find('\n');
    if (newline != std::string_view::npos) {
      const std::string_view part = piece_.substr(0, newline);
      piece_.remove_prefix(newline + 1);
      if (carry_.empty()) {
        line = part;
        return true;
      }
      carry_.append(part);
      line = carry_;
      carried_ = true;
      return true;
    }
    carry_.append(piece_);
    piece_ = {};
    if (!next_(piece_)) {
      piece_ = {};
      return false;
    }
  }
}

}  // namespace kalendo
