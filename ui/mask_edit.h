// SPDX-License-Identifier: GPL-3.0-or-later
// The masked entry field of the stamp workbench.
//
// A field carries its `EditMask`, an edit part followed by ";" and the save-separators flag and
// ";" and the blank character: "!00/00/0000 00:00:00;1;_" for a date and time,
// "!000000000;0;_" for a `DosTime`. Every rule of typing, deleting, moving, pasting, writing,
// reading and checking is the MaskEngine's; this widget feeds it the keys, clicks and focus
// changes and shows what it holds, the caret's position selected while the field has the focus;
// isModified() tells whether the user has changed the field since the last program write, paste
// or Escape.
// Qt's own input mask, undo, context menu, drag and drop and middle-button paste are not used.
// The field is laid out left to right whatever the application's layout direction.
//
// While a field changed by the user has the focus it holds it: Tab, Shift+Tab and a mouse press
// on another control of the window first run the exit check, and when a digit position is
// unfilled the press is discarded, the caret goes to that position, the beep sounds and
// EDBEditError goes to the error box. A focus change to another window is not checked.

#ifndef KALENDO_UI_MASK_EDIT_H_
#define KALENDO_UI_MASK_EDIT_H_

#include <QLineEdit>
#include <QString>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/time/datetext.h"
#include "mask/mask_engine.h"

namespace kalendo {

class TMaskEdit : public QLineEdit {
  Q_OBJECT
  Q_PROPERTY(QString EditMask READ EditMask WRITE SetEditMask)

 public:
  explicit TMaskEdit(QWidget* parent = nullptr);
  ~TMaskEdit() override;

  const QString& EditMask() const noexcept { return edit_mask_; }
  // Both setters start the field afresh, as if the program had written the empty text.
  void SetEditMask(const QString& edit_mask);
  // The delimiters that the separator positions show.
  void SetRegionalFormats(const RegionalFormats& formats);

  // A program write, fitted to the mask; never fails and never runs the exit check.
  //   WriteText("2162688")  // a DosTime field shows "__2162688"
  void WriteText(std::string_view text);
  // The field's text by the mask's read rule (text() is what it shows).
  //   a DosTime field showing "_______-1" reads "-1"
  std::string ReadText() const;

  // Raises EDBEditError, after the caret and the beep, when the field may not be left.
  void CheckExit();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void Rebuild();
  // Shows the engine's text and its selection.
  void Sync();
  // Whether the key was the field's: keys it has no use for go on to its parent.
  bool HandleKey(const QKeyEvent& event);

  // The exit check under the guard: true when the field may be left.
  bool MayLeave();
  // Whether a mouse press that the window receives at `point` would give the focus to another
  // control.
  bool PressLeavesField(QPoint point) const;
  // The position under `point`, for a click.
  std::size_t PositionAt(QPoint point);

  QString edit_mask_;
  std::string date_delimiter_ = "/";
  std::string time_delimiter_ = ":";
  MaskEngine engine_;
  // Where each position starts in text(), in UTF-16 units, and where the last one ends.
  std::vector<int> offsets_;
  // A mouse press was refused: the rest of its click (release, double click) goes nowhere.
  bool discarding_click_ = false;
  // The exit check just failed: the next focus-in is the field getting its focus back, no entry.
  bool held_focus_ = false;
};

}  // namespace kalendo

#endif  // KALENDO_UI_MASK_EDIT_H_
