// SPDX-License-Identifier: GPL-3.0-or-later
// The application object and the program's start-up.
//
// `TApplication` carries the program's name and icon and is the last net for errors: one that
// escapes the processing of any event is shown in the error box and the event counts as handled.
// `RunApplication` starts the program in its fixed order and gives its exit code: 0 after the
// main window is closed (the run window's: 1 when its run could not be carried out, see
// run_window.h), 1 after an error outside any event (shown in the "Application Error"
// box), 255 when no display can be opened (one line on standard error that gives the reason the
// toolkit gave, no box).

#ifndef KALENDO_UI_APPLICATION_H_
#define KALENDO_UI_APPLICATION_H_

#include <QApplication>

#include "core/time/datetext.h"

namespace kalendo {

class TApplication : public QApplication {
 public:
  TApplication(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;
};

// Creates the application, builds the main window under `formats`, runs the message loop.
int RunApplication(int argc, char** argv, const RegionalFormats& formats);

}  // namespace kalendo

#endif  // KALENDO_UI_APPLICATION_H_
