#include "ui/mask_edit.h"

namespace kalendo {

TMaskEdit::TMaskEdit(QWidget* parent) : QLineEdit(parent) {}

void TMaskEdit::SetEditMask(const QString& edit_mask) {
  edit_mask_ = edit_mask;
  ShowBlank();
}

void TMaskEdit::SetRegionalFormats(const RegionalFormats& formats) {
  date_delimiter_ = QString::fromStdString(formats.DateDelimiter);
  time_delimiter_ = QString::fromStdString(formats.TimeDelimiter);
  ShowBlank();
}

void TMaskEdit::ShowBlank() {
  // The two fields behind the edit part count only among the mask's last four characters.
  QString edit_part = edit_mask_;
  QChar blank = QLatin1Char('_');
  const qsizetype size = edit_mask_.size();
  if (size >= 4 && edit_mask_[size - 2] == QLatin1Char(';') &&
      edit_mask_[size - 4] == QLatin1Char(';')) {
    blank = edit_mask_[size - 1];
    edit_part.truncate(size - 4);
  }
  QString shown;
  for (const QChar c : edit_part) {
    if (c == QLatin1Char('!')) continue;
    if (c == QLatin1Char('0')) {
      shown += blank;
    } else if (c == QLatin1Char('/')) {
      shown += date_delimiter_;
    } else if (c == QLatin1Char(':')) {
      shown += time_delimiter_;
    } else {
      shown += c;
    }
  }
  setText(shown);
}

}  // namespace kalendo
