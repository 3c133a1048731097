// SPDX-License-Identifier: GPL-3.0-or-later
// How the browsing lists draw a line: a fixed line height, and an entry indented by its level.

#ifndef KALENDO_UI_LIST_LINE_DELEGATE_H_
#define KALENDO_UI_LIST_LINE_DELEGATE_H_

#include <QStyledItemDelegate>

namespace kalendo {

// The role under which a model gives an entry's indent in pixels (an int; none means 0).
inline constexpr int kIndentRole = Qt::UserRole + 1;

class ListLineDelegate : public QStyledItemDelegate {
 public:
  ListLineDelegate(int line_height, QObject* parent);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  int line_height_;
};

}  // namespace kalendo

#endif  // KALENDO_UI_LIST_LINE_DELEGATE_H_
