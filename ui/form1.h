// The main window: the browsing controls, the "Current file" column and the stamp workbench.
//
// The controls, their places, captions and tab order are described in form1.ui. The window is
// built under the regional settings it is given, which stay fixed for its life. Building it
// links the browsing controls, which fills the file list and so leaves the column empty.
// `Edit1Change` keeps the column in step with the name in `Edit1`; the workbench's buttons do
// nothing yet.

#ifndef KALENDO_UI_FORM1_H_
#define KALENDO_UI_FORM1_H_

#include <QWidget>
#include <memory>

#include "core/datetext.h"

namespace Ui {
class TForm1;
}

namespace kalendo {

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  // Raises EInOutError when the browsing controls cannot take the current directory.
  explicit TForm1(const RegionalFormats& formats, QWidget* parent = nullptr);
  ~TForm1() override;

  // The change handler of `Edit1`: "*.*" empties the column; any other name is shown.
  void Edit1Change();
  // Shows the stamp of the file named in `Edit1` in `Edit2` and `Edit3`; raises EConvertError
  // when the stamp names no date and time, and then writes neither.
  void ShowCurrentFile();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  const RegionalFormats formats_;
  std::unique_ptr<Ui::TForm1> ui_;
  bool placed_ = false;
};

}  // namespace kalendo

#endif  // KALENDO_UI_FORM1_H_
