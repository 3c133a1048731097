// The masked entry field of the stamp workbench.
//
// A field carries its `EditMask`, an edit part followed by ";" and the save-separators flag and
// ";" and the blank character: "!00/00/0000 00:00:00;1;_" for a date and time,
// "!000000000;0;_" for a `DosTime`. It shows the mask's blank display: every digit position as
// the blank character, "/" and ":" as the regional date and time delimiters. Typing, program
// writes and reading by the mask's rules are not here yet.

#ifndef KALENDO_UI_MASK_EDIT_H_
#define KALENDO_UI_MASK_EDIT_H_

#include <QLineEdit>
#include <QString>

#include "core/datetext.h"

namespace kalendo {

class TMaskEdit : public QLineEdit {
  Q_OBJECT
  Q_PROPERTY(QString EditMask READ EditMask WRITE SetEditMask)

 public:
  explicit TMaskEdit(QWidget* parent = nullptr);

  const QString& EditMask() const noexcept { return edit_mask_; }
  void SetEditMask(const QString& edit_mask);
  // The delimiters that the separator positions show.
  void SetRegionalFormats(const RegionalFormats& formats);

 private:
  void ShowBlank();

  QString edit_mask_;
  QString date_delimiter_ = QStringLiteral("/");
  QString time_delimiter_ = QStringLiteral(":");
};

}  // namespace kalendo

#endif  // KALENDO_UI_MASK_EDIT_H_
