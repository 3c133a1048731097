// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/revisit_progress.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <utility>

namespace kalendo {

namespace {

constexpr qint64 kShowAfterMilliseconds = 500;
constexpr qint64 kRedrawMilliseconds = 100;

// What the window may not take while a step runs.
bool Dropped(const QEvent& event, bool to_window) {
  switch (event.type()) {
    case QEvent::Shortcut:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      return true;
    case QEvent::Close:
      return to_window;
    default:
      return event.isInputEvent();
  }
}

}  // namespace

RevisitProgress::RevisitProgress(QWidget& window, QString doing)
    : window_(window), doing_(std::move(doing)) {
  started_.start();
  QCoreApplication::instance()->installEventFilter(this);
}

RevisitProgress::~RevisitProgress() {
  // The last count is drawn before the box goes, so that it is the one seen last.
  if (box_) {
    Draw();
    box_->hide();
    // As after any box: the window that was active is active again, its focus where it was.
    if (active_) active_->activateWindow();
    if (focus_) focus_->setFocus(Qt::OtherFocusReason);
  }
  QCoreApplication::instance()->removeEventFilter(this);
}

void RevisitProgress::Count() {
  ++count_;
  const qint64 now = started_.elapsed();
  if (now < kShowAfterMilliseconds || now - drawn_at_ < kRedrawMilliseconds) return;
  drawn_at_ = now;
  if (!box_) {
    active_ = QApplication::activeWindow();
    focus_ = QApplication::focusWidget();
    // A range of 0 to 0 makes the bar a busy one: the core gives no total before it ends.
    box_ = std::make_unique<QProgressDialog>(QString(), QString(), 0, 0, &window_);
    box_->setCancelButton(nullptr);
    box_->setWindowTitle(window_.windowTitle());
    box_->setWindowModality(Qt::WindowModal);
    box_->setMinimumDuration(0);
    box_->setAutoClose(false);
    box_->setAutoReset(false);
  }
  Draw();
  box_->show();
  QCoreApplication::processEvents();
}

void RevisitProgress::Draw() {
  box_->setLabelText(QStringLiteral("%1: %2 files done").arg(doing_).arg(count_));
}

bool RevisitProgress::eventFilter(QObject* watched, QEvent* event) {
  return Dropped(*event, watched == &window_) || QObject::eventFilter(watched, event);
}

}  // namespace kalendo
