// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/error_box.h"

#include <dlfcn.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <QWidget>
#include <utility>

namespace kalendo {

namespace {

// This counts UTF-16 units, which is what QString::left measures; a shorter caption passes through
// whole.
constexpr qsizetype kMaxCaptionLength = 63;

// exec() runs an event loop of its own and returns only once the box is closed, so whatever
// ReportError does after the call happens after the user has answered.
void ShowRealBox(const QString& caption, const QString& text, QMessageBox::Icon icon) {
  QMessageBox box(icon, caption, text, QMessageBox::Ok, QApplication::activeWindow());
  box.exec();
}

// The static is built on first use, so a caller running during start-up still finds a working box.
// The reference lets the setter swap the function in place.
MessageBoxFunction& CurrentBox() {
  static MessageBoxFunction function = ShowRealBox;
  return function;
}

BeepFunction& CurrentBeep() {
  static BeepFunction function = [] { QApplication::beep(); };
  return function;
}

// Cancels a mouse action in progress, so that the release after the box produces no click.
void CancelMouseMode() {
  if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
  // A button that is no longer down ignores the mouse release that follows, and setDown itself
  // emits no click.
  for (QWidget* widget : QApplication::allWidgets()) {
    auto* button = qobject_cast<QAbstractButton*>(widget);
    if (button != nullptr && button->isDown()) button->setDown(false);
  }
}

// Two groups of four hex digits: the address's offset in the program file, as a selector and
// an offset would be shown.
QString CodeAddressText(std::uintptr_t code_address) {
  // Where the lookup below fails, the absolute address stays and is shown instead.
  std::uintptr_t offset = code_address;
  Dl_info info{};
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the number is the code address to look up.
  if (dladdr(reinterpret_cast<void*>(code_address), &info) != 0 && info.dli_fbase != nullptr) {
    offset -= reinterpret_cast<std::uintptr_t>(info.dli_fbase);
  }
  // Each group keeps 16 bits, padded with zeros: offset 0x12ABCD gives "0012:ABCD". Bits above the
  // lower 32 are not shown.
  const auto group = [](std::uintptr_t value) {
    return QStringLiteral("%1").arg(value & 0xFFFF, 4, 16, QLatin1Char('0')).toUpper();
  };
  return group(offset >> 16) + QLatin1Char(':') + group(offset);
}

}  // namespace

MessageBoxFunction SetMessageBoxFunction(MessageBoxFunction function) {
  // Calling an empty std::function throws, so an empty argument is replaced before it is stored.
  if (!function) function = ShowRealBox;
  return std::exchange(CurrentBox(), std::move(function));
}

BeepFunction SetBeepFunction(BeepFunction function) {
  if (!function) function = [] { QApplication::beep(); };
  return std::exchange(CurrentBeep(), std::move(function));
}

void Beep() { CurrentBeep()(); }

void ReportError(const Exception& error) {
  CancelMouseMode();
  // Events run while the box is open and may delete either widget; a QPointer then turns null and
  // the restoring step is skipped.
  const QPointer<QWidget> active = QApplication::activeWindow();
  const QPointer<QWidget> focus = QApplication::focusWidget();
  const QString caption = QGuiApplication::applicationDisplayName().left(kMaxCaptionLength);
  CurrentBox()(caption, QString::fromStdString(error.Message()) + QLatin1Char('.'),
               QMessageBox::Critical);
  if (active) active->activateWindow();
  if (focus) focus->setFocus(Qt::OtherFocusReason);
}

void ShowFallbackError(const Exception& error, std::uintptr_t code_address) {
  const QString message = QString::fromStdString(error.Message());
  // "Disk full" gains a stop, while "Disk full." and an empty message stay as they are.
  const bool needs_stop = !message.isEmpty() && !message.endsWith(QLatin1Char('.'));
  const QString module = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
  // One arg() call with all the values fills the places in a single pass, so a "%1" inside the
  // message is shown as it is.
  const QString text = QStringLiteral("Exception %1 in\nmodule %2 at %3.\n%4%5\n")
                           .arg(QString::fromLatin1(error.ClassName()),
                                QFileInfo(module).fileName(), CodeAddressText(code_address),
                                message, needs_stop ? QStringLiteral(".") : QString());
  CurrentBox()(QStringLiteral("Application Error"), text, QMessageBox::Critical);
}

}  // namespace kalendo
