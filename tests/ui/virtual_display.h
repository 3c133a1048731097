// SPDX-License-Identifier: GPL-3.0-or-later
// A private X server (Xvfb) for a test that starts the real program, and the two things such a
// test does with the program's windows: find one by its title and ask it to close.

#ifndef KALENDO_TESTS_UI_VIRTUAL_DISPLAY_H_
#define KALENDO_TESTS_UI_VIRTUAL_DISPLAY_H_

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

namespace kalendo {

class VirtualDisplay {
 public:
  using Window = unsigned long;  // an X window id; 0 names none

  // Starts the server on a display number it picks itself; Name() is empty when it cannot run.
  VirtualDisplay();
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // ":N", for DISPLAY.
  const QByteArray& Name() const { return name_; }
  bool Connect();

  // The shown top-level window titled `title`; 0 when there is none.
  Window FindWindow(const QString& title);
  // As FindWindow, waiting up to 15 seconds for the window to appear.
  Window WaitForWindow(const QString& title);
  // Asks the window to close, as a window manager's close button does.
  void Close(Window window);

 private:
  QProcess server_;
  QByteArray name_;
  void* display_ = nullptr;
};

}  // namespace kalendo

#endif  // KALENDO_TESTS_UI_VIRTUAL_DISPLAY_H_
