// SPDX-License-Identifier: GPL-3.0-or-later
// The locks of the bytes of the journal's lock file that tell a step in flight from one whose
// process died: a step holds an open-file-description lock on a byte chosen by its id from
// before its record until its outcome, and the kernel drops it when the process dies; undo and
// redo hold byte 0 from their choice of a step to its outcome, so that two never choose one.

#ifndef KALENDO_CORE_HISTORY_INTERNAL_STEP_LOCKS_H_
#define KALENDO_CORE_HISTORY_INTERNAL_STEP_LOCKS_H_

#include <string_view>

namespace kalendo::step_locks {

// Takes, waiting for it, the lock of step `id` on the lock file open as `fd`; false with errno
// set.
bool LockStep(int fd, std::string_view id) noexcept;
// Takes, waiting for it, the lock that undo and redo share; false with errno set.
bool LockRevisits(int fd) noexcept;
// Whether some process holds the lock of step `id` on the lock file open as `fd`.
bool StepLocked(int fd, std::string_view id) noexcept;

}  // namespace kalendo::step_locks

#endif  // KALENDO_CORE_HISTORY_INTERNAL_STEP_LOCKS_H_
