// SPDX-License-Identifier: GPL-3.0-or-later
// The behaviour of a masked entry field, without any window.
//
// A mask such as "!00/00/0000 00:00:00;1;_" fixes the field's positions: "0" is a digit position,
// "/" and ":" are separators showing the regional date and time delimiters, a blank is a separator
// showing a space, any other character is a separator showing itself, and "!" takes no position
// but right-aligns the field. Behind the edit part, among the mask's last four characters, follow
// ";" and the save-separators flag ("0" keeps only the digit positions in the field's text), then
// ";" and the blank character shown at unfilled positions (both fields are optional, "1" and "_").
//
// `MaskEngine` holds what the field shows, one code point per position, the caret and selection,
// the changed-by-user flag and the text that Escape brings back, and applies every rule of typing,
// deleting, moving, pasting and checking. All positions count code points, never bytes. A field
// that keeps only its digit positions shows a written text longer than the mask whole; any other
// field always shows exactly one character per position.
//
// The engine never beeps, raises or touches a clipboard: it tells its caller when a key is refused
// (the caller beeps) and when the exit check fails (the caller beeps and raises EDBEditError).
// It knows nothing of focus either; the caller reports how the field was entered.

#ifndef KALENDO_MASK_MASK_ENGINE_H_
#define KALENDO_MASK_MASK_ENGINE_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kalendo {

class MaskEngine {
 public:
  enum class Key { kDelete, kBackspace, kLeft, kRight, kHome, kEnd, kUp, kDown, kEscape, kEnter };

  enum class Reply {
    kDone,     // handled; a key that does nothing here is handled too
    kRefused,  // the key was refused: the caller beeps
    kInvalid,  // Enter found a digit position unfilled: the caller beeps and raises the error
  };

  enum class Entry {
    kByTab,  // selects the whole text
    kOther,  // keeps the caret; a mouse entry then places it with `PlaceCaret`
  };

  // A field with mask `edit_mask`; "/" shows the first code point of `date_delimiter` and ":" that
  // of `time_delimiter` (the mask's own character when a delimiter is empty). It starts as if the
  // program had written the empty text.
  //   MaskEngine("!00/00/0000 00:00:00;1;_", ".", ":")  // shows "__.__.____ __:__:__"
  MaskEngine(std::string_view edit_mask, std::string_view date_delimiter,
             std::string_view time_delimiter);

  // A program write: fits `text` onto the positions and makes the result the restore text; the
  // field then counts as not changed by the user.
  //   "5/3/96 2:03:04 pm"  // shows "_5/_3/__96 _2:03:pm"
  //   "2162688"            // with "!000000000;0;_" shows "__2162688"
  void SetText(std::string_view text);

  // The field's text: blank characters read as spaces; a field that keeps only its digit
  // positions gives just those, and drops its leading blank characters when right-aligned.
  //   "__/__/____ __:__:__"  // reads "  /  /       :  :  "
  //   "_______-1"            // with "!000000000;0;_" reads "-1"
  std::string Text() const;

  // The user types one code point: a digit fills the caret's position, the next separator's
  // character moves behind it, anything else is refused; a range selected first turns blank.
  Reply TypeChar(std::string_view character);
  // The user presses a key; `shift` matters for Left and Right only. Escape brings back the
  // restore text of a field changed by the user; Enter runs the exit check in place.
  Reply Press(Key key, bool shift = false);
  // The user pastes `text` over the positions from the caret (the start of a selected range) on;
  // a paste counts as a program write for the changed flag and the restore text.
  void Paste(std::string_view text);
  // A mouse click on position `position` (behind the last position when larger).
  void PlaceCaret(std::size_t position) noexcept;
  // The user enters the field: the shown text becomes the restore text. Not to be called when the
  // focus comes back after a failed exit check.
  void EnterField(Entry entry);
  // The check before the focus leaves the field: nothing when the field may be left (it is not
  // changed by the user, or no digit position holds the blank character or a space); otherwise the
  // first failing position, on which the caret then stands.
  std::optional<std::size_t> CheckExit() noexcept;

  // What the field shows, one code point per position (more positions after a long write). A
  // display built from these keeps the positions apart even when a stray byte of one position
  // would join the bytes of the next into one code point.
  const std::vector<std::string>& ShownCharacters() const noexcept { return shown_; }
  std::size_t PositionCount() const noexcept { return kinds_.size(); }
  // The caret, from 0 to `PositionCount()` (behind the last position).
  std::size_t Caret() const noexcept { return caret_; }
  // The code points shown selected: the caret's position, or the range that Shift or Tab selected.
  std::size_t SelectionStart() const noexcept { return selection_begin_; }
  std::size_t SelectionLength() const noexcept { return selection_end_ - selection_begin_; }
  bool ChangedByUser() const noexcept { return changed_by_user_; }

 private:
  bool IsDigitPosition(std::size_t position) const noexcept;
  std::size_t NextDigitPosition(std::size_t position) const noexcept;
  std::size_t PreviousDigitPosition(std::size_t position) const noexcept;
  std::size_t FirstDigitPositionFrom(std::size_t position) const noexcept;
  bool IsRangeSelected() const noexcept { return SelectionLength() > 1; }

  void Collapse(std::size_t position) noexcept;
  void Extend(std::size_t position) noexcept;
  void SelectAll() noexcept;
  // Blanks the digit positions of the selection and collapses it to its start.
  void BlankSelection();

  // The write rule of a field whose text holds its separators: group by group, each group ending
  // at the first occurrence of its separator.
  std::vector<std::string> FitGroups(const std::vector<std::string>& text) const;
  // The write rule of a field whose text holds only its digit positions.
  std::vector<std::string> LayDigits(std::vector<std::string> text) const;

  // For each position: the separator it shows, or empty for a digit position.
  std::vector<std::string> kinds_;
  bool right_aligned_ = false;
  bool save_separators_ = true;
  std::string blank_ = "_";

  std::vector<std::string> shown_;
  std::vector<std::string> restore_;
  bool changed_by_user_ = false;

  std::size_t anchor_ = 0;
  std::size_t caret_ = 0;
  std::size_t selection_begin_ = 0;
  std::size_t selection_end_ = 0;
};

}  // namespace kalendo

#endif  // KALENDO_MASK_MASK_ENGINE_H_
