// SPDX-License-Identifier: GPL-3.0-or-later
// Where to click a character of a line edit in a test.

#ifndef KALENDO_TESTS_UI_FIELD_POINTS_H_
#define KALENDO_TESTS_UI_FIELD_POINTS_H_

#include <QLineEdit>
#include <QPoint>

namespace kalendo {

// A point in the left or right half of the character at UTF-16 offset `offset`: the toolkit's
// nearest boundary moves from `offset` to `offset + 1` at the character's middle.
inline QPoint CharacterPoint(QLineEdit* edit, int offset, bool right_half = false) {
  const int y = edit->height() / 2;
  int middle = 0;
  while (middle < edit->width() && edit->cursorPositionAt({middle, y}) <= offset) ++middle;
  return {right_half ? middle + 1 : middle - 1, y};
}

}  // namespace kalendo

#endif  // KALENDO_TESTS_UI_FIELD_POINTS_H_
