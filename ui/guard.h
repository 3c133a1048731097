// SPDX-License-Identifier: GPL-3.0-or-later
// The guard around every dispatch from a control's event to a handler.
//
// An error that escapes the handler is shown in the error box and the dispatch ends as if the
// handler had finished, so no exception crosses a frame of the toolkit. Only the program's own
// errors are caught; memory exhaustion counts as one of them.

#ifndef KALENDO_UI_GUARD_H_
#define KALENDO_UI_GUARD_H_

#include <new>
#include <utility>

#include "core/time/exceptions.h"
#include "ui/error_box.h"

namespace kalendo {

// Runs `action`; an `Exception` it raises goes to ReportError, and so does std::bad_alloc as
// EOutOfMemory "Out of memory".
template <typename Action>
void Guarded(Action&& action) noexcept {
  try {
    std::forward<Action>(action)();
  } catch (const Exception& error) {
    ReportError(error);
  } catch (const std::bad_alloc&) {
    ReportError(EOutOfMemory());
  }
}

}  // namespace kalendo

#endif  // KALENDO_UI_GUARD_H_
