// SPDX-License-Identifier: GPL-3.0-or-later
#include "mask/mask_engine.h"

#include <algorithm>

#include "core/time/ascii.h"
#include "core/time/utf8.h"

namespace kalendo {
namespace {

std::vector<std::string> CodePoints(std::string_view text) {
  std::vector<std::string> points;
  // Ends only because each sequence length is at least one byte. Every element of the result later
  // fills one position of the field.
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t length = Utf8SequenceLength(text, pos);
    points.emplace_back(text.substr(pos, length));
    pos += length;
  }
  return points;
}

bool IsDigit(std::string_view character) noexcept {
  // The size test comes first, so an empty text or a multi-byte character is no digit and
  // character[0] is never read from an empty text.
  return character.size() == 1 && IsAsciiDigit(character[0]);
}

// The delimiter's first code point; an empty one leaves the mask's own character.
std::string Delimiter(std::string_view delimiter, std::string_view fallback) {
  // The result must not be empty as long as the fallback is not, since an empty kind marks a digit
  // position.
  return std::string(delimiter.empty() ? fallback : Utf8Prefix(delimiter, 1));
}

// Appends text[begin, end) fitted to `count` code points: a right-aligned group is padded and cut
// on its left, any other on its right.
void AppendFitted(std::vector<std::string>& out, const std::vector<std::string>& text,
                  std::size_t begin, std::size_t end, std::size_t count, bool right_aligned,
                  const std::string& blank) {
  const std::size_t length = end - begin;
  if (length >= count) {
    // With a count of 2, "123" becomes "23" right-aligned and "12" otherwise; a lone "5" becomes
    // blank and "5", or "5" and blank.
    const std::size_t first = right_aligned ? end - count : begin;
    out.insert(out.end(), text.begin() + first, text.begin() + first + count);
  } else if (right_aligned) {
    out.insert(out.end(), count - length, blank);
    out.insert(out.end(), text.begin() + begin, text.begin() + end);
  } else {
    out.insert(out.end(), text.begin() + begin, text.begin() + end);
    out.insert(out.end(), count - length, blank);
  }
}

}  // namespace

MaskEngine::MaskEngine(std::string_view edit_mask, std::string_view date_delimiter,
                       std::string_view time_delimiter) {
  const std::vector<std::string> mask = CodePoints(edit_mask);
  // A ";" further to the front is a separator of the edit part like any other character.
  const std::size_t tail = mask.size() > 4 ? mask.size() - 4 : 0;
  const auto edit_end = std::find(mask.begin() + tail, mask.end(), ";");
  if (edit_end != mask.end()) {
    // In "00-00;1;*" the search starts at index 5 and finds the ";" there, then the second at 7:
    // the flag is "1" and the blank character "*". Comparing flag_end with edit_end + 2 first also
    // ensures that edit_end[1] exists.
    const auto flag_end = std::find(edit_end + 1, mask.end(), ";");
    save_separators_ = !(flag_end == edit_end + 2 && edit_end[1] == "0");
    if (flag_end != mask.end() && flag_end + 1 != mask.end()) blank_ = flag_end[1];
  }
  const std::string date = Delimiter(date_delimiter, "/");
  const std::string time = Delimiter(time_delimiter, ":");
  for (auto it = mask.begin(); it != edit_end; ++it) {
    // "!" only sets the alignment and takes no position. A "0" becomes an empty kind, a digit
    // position; anything else is a separator that holds its own text.
    if (*it == "!") {
      right_aligned_ = true;
    } else if (*it == "0") {
      kinds_.emplace_back();
    } else {
      kinds_.push_back(*it == "/" ? date : *it == ":" ? time : *it);
    }
  }
  // Comes last because laying out even an empty text needs the finished kinds, the alignment, the
  // flag and the blank character.
  SetText("");
}

// False at the end of the mask and behind it, so callers may ask about a caret that stands at
// PositionCount().
bool MaskEngine::IsDigitPosition(std::size_t position) const noexcept {
  return position < kinds_.size() && kinds_[position].empty();
}

std::size_t MaskEngine::NextDigitPosition(std::size_t position) const noexcept {
  // May ask for one past the end; FirstDigitPositionFrom brings that back to PositionCount().
  return FirstDigitPositionFrom(std::min(position, PositionCount()) + 1);
}

// Gives `position` itself when no digit position lies before it, which Backspace uses to tell that
// there is nothing to blank.
std::size_t MaskEngine::PreviousDigitPosition(std::size_t position) const noexcept {
  for (std::size_t i = position; i-- > 0;) {
    if (IsDigitPosition(i)) return i;
  }
  return position;
}

std::size_t MaskEngine::FirstDigitPositionFrom(std::size_t position) const noexcept {
  const std::size_t n = PositionCount();
  while (position < n && !IsDigitPosition(position)) ++position;
  return std::min(position, n);
}

// The resting state: one position is selected under the caret, none when the caret is at the end.
void MaskEngine::Collapse(std::size_t position) noexcept {
  anchor_ = caret_ = selection_begin_ = position;
  selection_end_ = position < PositionCount() ? position + 1 : position;
}

// The anchor stays put and both ends are included: anchor 2 and position 5 select [2, 6), and so
// do anchor 5 and position 2.
void MaskEngine::Extend(std::size_t position) noexcept {
  caret_ = position;
  selection_begin_ = std::min(anchor_, position);
  selection_end_ = std::min(std::max(anchor_, position) + 1, PositionCount());
}

void MaskEngine::SelectAll() noexcept {
  // The caret stays at the start, where a typed character is handled.
  caret_ = selection_begin_ = 0;
  // With the anchor at the end, a following Shift+Right shrinks the selection from its front.
  anchor_ = PositionCount();
  selection_end_ = shown_.size();
}

// Separators within the selection stay, and a selection without a digit position does not count as
// a change.
void MaskEngine::BlankSelection() {
  const std::size_t end = std::min(selection_end_, PositionCount());
  for (std::size_t i = selection_begin_; i < end; ++i) {
    if (!IsDigitPosition(i)) continue;
    shown_[i] = blank_;
    changed_by_user_ = true;
  }
  Collapse(selection_begin_);
}

// Splits the text at the mask's separators and fits each piece to its group. Under "!00/00/0000"
// with blank "_", "1/2/2024" becomes "_1/_2/2024". When a separator is not found, the rest of the
// text goes to the current group and the later groups are blank.
std::vector<std::string> MaskEngine::FitGroups(const std::vector<std::string>& text) const {
  std::vector<std::string> fitted;
  fitted.reserve(PositionCount());
  std::size_t begin = 0;  // the first character of `text` not fitted yet
  std::size_t group = 0;  // digit positions since the last separator
  for (const std::string& kind : kinds_) {
    if (kind.empty()) {
      ++group;
      continue;
    }
    const auto found = std::find(text.begin() + begin, text.end(), kind);
    const std::size_t end = found - text.begin();
    AppendFitted(fitted, text, begin, end, group, right_aligned_, blank_);
    fitted.push_back(kind);
    // A missing separator counts as appended to the text, and so as fitted with it.
    begin = found == text.end() ? text.size() : end + 1;
    group = 0;
  }
  AppendFitted(fitted, text, begin, text.size(), group, right_aligned_, blank_);
  for (std::size_t i = 0; i < fitted.size(); ++i) {
    if (IsDigitPosition(i) && fitted[i] == " ") fitted[i] = blank_;
  }
  return fitted;
}

std::vector<std::string> MaskEngine::LayDigits(std::vector<std::string> text) const {
  // Digit positions are the empty kinds. Padding up to their count keeps `next` within the text
  // below and the subtraction in reserve() from wrapping.
  const std::size_t digits = std::count(kinds_.begin(), kinds_.end(), std::string());
  if (text.size() < digits) {
    text.insert(right_aligned_ ? text.begin() : text.end(), digits - text.size(), blank_);
  }
  std::vector<std::string> laid;
  laid.reserve(PositionCount() + text.size() - digits);
  auto next = text.begin();
  for (const std::string& kind : kinds_) laid.push_back(kind.empty() ? *next++ : kind);
  // A text longer than the digit positions is shown whole.
  laid.insert(laid.end(), next, text.end());
  return laid;
}

void MaskEngine::SetText(std::string_view text) {
  const std::vector<std::string> points = CodePoints(text);
  shown_ = save_separators_ ? FitGroups(points) : LayDigits(points);
  // The text set becomes what Escape returns to, and clearing the change flag lets CheckExit pass
  // it even with blanks in it.
  restore_ = shown_;
  changed_by_user_ = false;
  Collapse(caret_);
}

std::string MaskEngine::Text() const {
  std::string text;
  // Leading blanks are dropped only from right-aligned text without separators: "_____1_23" gives
  // "1 23". With separators kept, each blank becomes a space, so "_1/_2/2024" gives " 1/ 2/2024".
  bool leading = right_aligned_ && !save_separators_;
  for (std::size_t i = 0; i < shown_.size(); ++i) {
    // Positions behind the mask exist only in a field that keeps its digit positions alone.
    if (!save_separators_ && i < PositionCount() && !IsDigitPosition(i)) continue;
    if (shown_[i] == blank_) {
      if (!leading) text += ' ';
    } else {
      leading = false;
      text += shown_[i];
    }
  }
  return text;
}

MaskEngine::Reply MaskEngine::TypeChar(std::string_view character) {
  // The caret moves on to a digit position here, so a digit typed over a selection that starts at
  // a separator is still entered.
  if (IsRangeSelected()) {
    BlankSelection();
    Collapse(FirstDigitPositionFrom(caret_));
  }
  const std::size_t n = PositionCount();
  // On a separator the typed character is not entered; it only moves the caret to the next digit
  // position.
  if (caret_ < n && !IsDigitPosition(caret_)) {
    Collapse(NextDigitPosition(caret_));
    return Reply::kDone;
  }
  if (IsDigit(character)) {
    if (caret_ == n) return Reply::kRefused;
    shown_[caret_] = character[0];
    changed_by_user_ = true;
    Collapse(NextDigitPosition(caret_));
    return Reply::kDone;
  }
  // Typing the next separator jumps behind it: in "00/00/0000" a "/" typed at position 0 puts the
  // caret at 3. Only the nearest separator is compared, so a later one is refused.
  for (std::size_t i = caret_ + 1; i < n; ++i) {
    if (IsDigitPosition(i)) continue;
    if (shown_[i] != character) break;
    Collapse(i + 1);
    return Reply::kDone;
  }
  return Reply::kRefused;
}

MaskEngine::Reply MaskEngine::Press(Key key, bool shift) {
  switch (key) {
    case Key::kDelete:
      if (IsRangeSelected()) {
        BlankSelection();
      } else if (IsDigitPosition(caret_)) {
        // The caret stays where it is, unlike with Backspace, which moves to the position it
        // blanks.
        shown_[caret_] = blank_;
        changed_by_user_ = true;
      }
      break;
    case Key::kBackspace:
      if (IsRangeSelected()) {
        BlankSelection();
      } else if (const std::size_t previous = PreviousDigitPosition(caret_); previous < caret_) {
        shown_[previous] = blank_;
        changed_by_user_ = true;
        Collapse(previous);
      }
      break;
    case Key::kLeft:
    case Key::kRight: {
      const std::size_t target =
          key == Key::kLeft ? PreviousDigitPosition(caret_) : NextDigitPosition(caret_);
      if (shift) {
        Extend(target);
      } else {
        Collapse(target);
      }
      break;
    }
    case Key::kHome:
      Collapse(0);
      break;
    case Key::kEnd:
      Collapse(PositionCount());
      break;
    case Key::kUp:
    case Key::kDown:
      break;
    case Key::kEscape:
      // Without a change by the user, Escape leaves the text, the caret and the selection alone.
      if (changed_by_user_) {
        shown_ = restore_;
        changed_by_user_ = false;
        Collapse(caret_);
      }
      break;
    case Key::kEnter:
      // Tests whether a position is present, not its value, so a blank at position 0 is invalid
      // too. CheckExit has then already moved the caret there.
      if (CheckExit()) return Reply::kInvalid;
      break;
  }
  return Reply::kDone;
}

void MaskEngine::Paste(std::string_view text) {
  const std::size_t n = PositionCount();
  std::size_t position = selection_begin_;
  for (const std::string& point : CodePoints(text)) {
    position = FirstDigitPositionFrom(position);
    if (position == n) break;
    // A character that is no digit blanks a position instead of being skipped: into "00/00" from
    // the start, "1203" gives "12/03", but "12/03" gives "12/_0".
    shown_[position++] = IsDigit(point) ? point : blank_;
  }
  // A paste counts as a newly set text, not as typing: Escape does not undo it and CheckExit does
  // not examine it.
  restore_ = shown_;
  changed_by_user_ = false;
  Collapse(position);
}

void MaskEngine::PlaceCaret(std::size_t position) noexcept {
  Collapse(std::min(position, PositionCount()));
}

void MaskEngine::EnterField(Entry entry) {
  // Escape goes back to the text as it was on entry.
  restore_ = shown_;
  if (entry == Entry::kByTab) SelectAll();
}

std::optional<std::size_t> MaskEngine::CheckExit() noexcept {
  if (!changed_by_user_) return std::nullopt;
  for (std::size_t i = 0; i < PositionCount(); ++i) {
    // A space counts as blank as well, because LayDigits keeps the spaces of a text where
    // FitGroups replaces them.
    if (IsDigitPosition(i) && (shown_[i] == blank_ || shown_[i] == " ")) {
      Collapse(i);
      return i;
    }
  }
  return std::nullopt;
}

}  // namespace kalendo
