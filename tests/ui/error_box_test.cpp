// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/error_box.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <new>
#include <vector>

#include "core/time/exceptions.h"
#include "ui/application.h"
#include "ui/guard.h"

namespace kalendo {
namespace {

struct Box {
  QString caption;
  QString text;
  QMessageBox::Icon icon;
};

// An object whose event processing raises, as a handler run by a control's event would.
class Raising : public QObject {
 public:
  bool event(QEvent* event) override {
    if (event->type() == QEvent::User) throw EConvertError("Invalid argument to time encode");
    return QObject::event(event);
  }
};

class ErrorBoxTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void reportError_data();
  void reportError();
  void guardTurnsMemoryExhaustionIntoOutOfMemory();
  void applicationIsTheLastNet();
  void pressedButtonPopsUpWithoutClick();
  void focusComesBack();
  void fallbackError_data();
  void fallbackError();

 private:
  std::vector<Box> boxes_;
  MessageBoxFunction previous_;
};

void ErrorBoxTest::init() {
  boxes_.clear();
  previous_ = SetMessageBoxFunction(
      [this](const QString& caption, const QString& text, QMessageBox::Icon icon) {
        boxes_.push_back({caption, text, icon});
      });
}

void ErrorBoxTest::cleanup() { SetMessageBoxFunction(previous_); }

void ErrorBoxTest::reportError_data() {
  QTest::addColumn<QString>("message");
  QTest::addColumn<QString>("text");

  QTest::newRow("plain") << u"Invalid argument to date encode"_qs
                         << u"Invalid argument to date encode."_qs;
  QTest::newRow("inner full stop and blanks")
      << u"Invalid input value.  Use escape key"_qs << u"Invalid input value.  Use escape key."_qs;
  QTest::newRow("second full stop") << u"Disk full."_qs << u"Disk full.."_qs;
  QTest::newRow("empty") << QString() << u"."_qs;
}

void ErrorBoxTest::reportError() {
  QFETCH(QString, message);
  QFETCH(QString, text);

  ReportError(Exception(message.toStdString()));

  QCOMPARE(boxes_.size(), 1u);
  QCOMPARE(boxes_[0].caption, u"Kalendo"_qs);
  QCOMPARE(boxes_[0].text, text);
  QCOMPARE(boxes_[0].icon, QMessageBox::Critical);
}

void ErrorBoxTest::guardTurnsMemoryExhaustionIntoOutOfMemory() {
  bool after_throw = false;
  Guarded([&] {
    throw std::bad_alloc();
    after_throw = true;
  });
  QVERIFY(!after_throw);
  QCOMPARE(boxes_.size(), 1u);
  QCOMPARE(boxes_[0].text, u"Out of memory."_qs);
}

void ErrorBoxTest::applicationIsTheLastNet() {
  Raising raising;
  QEvent event(QEvent::User);
  QVERIFY(QCoreApplication::sendEvent(&raising, &event));
  QCOMPARE(boxes_.size(), 1u);
  QCOMPARE(boxes_[0].text, u"Invalid argument to time encode."_qs);
}

void ErrorBoxTest::pressedButtonPopsUpWithoutClick() {
  QWidget window;
  auto* button = new QPushButton(u"Apply"_qs, &window);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QSignalSpy clicked(button, &QPushButton::clicked);

  QTest::mousePress(button, Qt::LeftButton);
  QVERIFY(button->isDown());
  ReportError(EConvertError("Invalid argument to date encode"));
  QVERIFY(!button->isDown());
  QTest::mouseRelease(button, Qt::LeftButton);

  QCOMPARE(clicked.count(), 0);
}

void ErrorBoxTest::focusComesBack() {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* first = new QLineEdit(&window);
  auto* second = new QLineEdit(&window);
  layout->addWidget(first);
  layout->addWidget(second);
  window.show();
  QVERIFY(QTest::qWaitForWindowActive(&window));
  second->setFocus();

  // A real box takes the focus and the activation while it is up.
  SetMessageBoxFunction(
      [&](const QString&, const QString&, QMessageBox::Icon) { first->setFocus(); });
  ReportError(EConvertError("Invalid argument to date encode"));

  QCOMPARE(QApplication::activeWindow(), &window);
  QCOMPARE(QApplication::focusWidget(), second);
}

void ErrorBoxTest::fallbackError_data() {
  QTest::addColumn<QString>("class_name");
  QTest::addColumn<QString>("message");
  QTest::addColumn<QString>("last_lines");

  QTest::newRow("full stop added")
      << u"EInOutError"_qs << u"Invalid filename"_qs << u"Invalid filename.\n"_qs;
  QTest::newRow("full stop kept") << u"Exception"_qs << u"Disk full."_qs << u"Disk full.\n"_qs;
  QTest::newRow("empty message") << u"Exception"_qs << QString() << u"\n"_qs;
}

void ErrorBoxTest::fallbackError() {
  QFETCH(QString, class_name);
  QFETCH(QString, message);
  QFETCH(QString, last_lines);

  if (class_name == u"EInOutError"_qs) {
    ShowFallbackError(EInOutError(kInvalidFilename), reinterpret_cast<std::uintptr_t>(&Beep));
  } else {
    ShowFallbackError(Exception(message.toStdString()), reinterpret_cast<std::uintptr_t>(&Beep));
  }

  QCOMPARE(boxes_.size(), 1u);
  QCOMPARE(boxes_[0].caption, u"Application Error"_qs);
  QCOMPARE(boxes_[0].icon, QMessageBox::Critical);
  const QRegularExpression form(u"^Exception "_qs + class_name +
                                u" in\nmodule error_box_test at [0-9A-F]{4}:[0-9A-F]{4}\\.\n"_qs +
                                QRegularExpression::escape(last_lines) + u"$"_qs);
  QVERIFY2(form.match(boxes_[0].text).hasMatch(), qPrintable(boxes_[0].text));
}

}  // namespace
}  // namespace kalendo

int main(int argc, char** argv) {
  kalendo::TApplication application(argc, argv);
  kalendo::ErrorBoxTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "error_box_test.moc"
