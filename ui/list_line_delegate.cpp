// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/list_line_delegate.h"

namespace kalendo {

ListLineDelegate::ListLineDelegate(int line_height, QObject* parent)
    : QStyledItemDelegate(parent), line_height_(line_height) {}

void ListLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
  QStyleOptionViewItem indented = option;
  indented.rect.setLeft(option.rect.left() + index.data(kIndentRole).toInt());
  QStyledItemDelegate::paint(painter, indented, index);
}

QSize ListLineDelegate::sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  const QSize natural = QStyledItemDelegate::sizeHint(option, index);
  return {natural.width() + index.data(kIndentRole).toInt(), line_height_};
}

}  // namespace kalendo
