#include "ui/form1.h"

#include <QScreen>

#include "core/datetime.h"
#include "core/filestamp.h"
#include "ui/guard.h"
#include "ui/mask_edit.h"
#include "ui/name_codec.h"
#include "ui_form1.h"

namespace kalendo {

namespace {

// The window is laid out in pixels for a 13-pixel system font; DejaVu Sans at 12 pixels is the
// size at which every caption fits its control.
constexpr int kFontPixelSize = 12;
const QString kFontFamily = QStringLiteral("DejaVu Sans");
const QString kFileMask = QStringLiteral("*.*");

}  // namespace

TForm1::TForm1(const RegionalFormats& formats, QWidget* parent)
    : QWidget(parent), formats_(formats), ui_(std::make_unique<Ui::TForm1>()) {
  QFont font(kFontFamily);
  font.setPixelSize(kFontPixelSize);
  setFont(font);
  ui_->setupUi(this);
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  for (TMaskEdit* edit : findChildren<TMaskEdit*>()) edit->SetRegionalFormats(formats_);
  connect(ui_->Edit1, &QLineEdit::textChanged, this,
          [this] { Guarded([this] { Edit1Change(); }); });

  ui_->FileListBox1->SetFileEdit(ui_->Edit1);
  ui_->DriveComboBox1->SetDirList(ui_->DirectoryListBox1);
  ui_->DirectoryListBox1->SetFileList(ui_->FileListBox1);
  ui_->FileListBox1->setFocus(Qt::OtherFocusReason);
}

TForm1::~TForm1() = default;

void TForm1::Edit1Change() {
  if (ui_->Edit1->text() == kFileMask) {
    ui_->Edit1->setText(QString());
    ui_->Edit2->setText(QString());
    ui_->Edit3->setText(QString());
  }
  if (ui_->Edit1->text().isEmpty()) return;
  ShowCurrentFile();
}

void TForm1::ShowCurrentFile() {
  const DosTime stamp = GetFileDosTime(TextToName(ui_->Edit1->text()));
  const TDateTime value = DosTimeToDateTime(stamp);
  ui_->Edit2->setText(QString::fromStdString(DateTimeToText(value, formats_)));
  ui_->Edit3->setText(QString::fromStdString(IntegerToText(stamp)));
}

void TForm1::showEvent(QShowEvent* event) {
  if (!placed_) {
    placed_ = true;
    const QRect screen = this->screen()->geometry();
    const QSize frame = frameGeometry().size();
    move(screen.left() + std::max(0, (screen.width() - frame.width()) / 2),
         screen.top() + std::max(0, (screen.height() - frame.height()) / 2));
  }
  QWidget::showEvent(event);
}

}  // namespace kalendo
