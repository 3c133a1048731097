// SPDX-License-Identifier: GPL-3.0-or-later
// The program's error display: the box for an error that a handler raised, the start-up error
// box, and the beep.
//
// Every box goes through one replaceable function, so tests see each caption, text and icon
// without a modal loop; the beep is replaceable the same way. The boxes hold no state.

#ifndef KALENDO_UI_ERROR_BOX_H_
#define KALENDO_UI_ERROR_BOX_H_

#include <QMessageBox>
#include <QString>
#include <cstdint>
#include <functional>

#include "core/time/exceptions.h"

namespace kalendo {

// Shows a modal box with one OK button over the active window, or without an owner when there
// is none.
using MessageBoxFunction =
    std::function<void(const QString& caption, const QString& text, QMessageBox::Icon icon)>;
using BeepFunction = std::function<void()>;

// Installs `function` for every later box (an empty one brings back the real box); returns the
// function it replaces.
MessageBoxFunction SetMessageBoxFunction(MessageBoxFunction function);
// Installs `function` for every later beep (an empty one brings back the system beep).
BeepFunction SetBeepFunction(BeepFunction function);

// Sounds the beep.
void Beep();

// The box for an error that escaped a handler: caption the application's display name cut to 63
// characters, text the message and ".", critical icon. Any mouse grab is released and a pressed
// button pops up without its click; afterwards the window that was active is active again and
// the focus is back where it was.
void ReportError(const Exception& error);

// The "Application Error" box for an error outside any handler, naming the error's class, the
// program file and `code_address` (shown relative to the program's load address).
void ShowFallbackError(const Exception& error, std::uintptr_t code_address);

}  // namespace kalendo

#endif  // KALENDO_UI_ERROR_BOX_H_
