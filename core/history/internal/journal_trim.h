// SPDX-License-Identifier: GPL-3.0-or-later
// How the journal keeps to its size: it holds the newest Journal::kMaxSteps Applies (a run is
// one, however many files it holds; an outcome is none) and the undos and redos after them, and
// past that it is rewritten to them through a temporary file, fsync and rename, so that a crash
// at any moment leaves the old or the new journal whole. Only an append that passes a check
// point reads the journal's steps to count them, so counting costs a read of the journal once in
// every sixteenth of its size appended, at most.

#ifndef KALENDO_CORE_HISTORY_INTERNAL_JOURNAL_TRIM_H_
#define KALENDO_CORE_HISTORY_INTERNAL_JOURNAL_TRIM_H_

#include <sys/types.h>

#include <string>

namespace kalendo {

// Whether an append that took the journal from `before` to `after` bytes passes a point where
// its steps are counted: a multiple of the check step, 64 KiB or a sixteenth of the journal's
// size rounded down to a power of two, whichever is more.
bool PassesCheckPoint(off_t before, off_t after) noexcept;

// Rewrites the journal at `path`, open as `fd` with `size` bytes, to its newest steps, when it
// holds more than it keeps; steps are cut whole, their bodies with them. The caller holds the
// journal's lock. A rewrite that fails leaves the journal as it was, to be tried again at the
// next check: the record that led to it is already durable.
void TrimToNewest(const std::string& path, int fd, off_t size);

}  // namespace kalendo

#endif  // KALENDO_CORE_HISTORY_INTERNAL_JOURNAL_TRIM_H_
