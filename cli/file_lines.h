// SPDX-License-Identifier: GPL-3.0-or-later
// What the commands print of the files they take: a line's time fields, a failure's reason in
// the system's words, and the files that the command line's names stand for.

#ifndef KALENDO_CLI_FILE_LINES_H_
#define KALENDO_CLI_FILE_LINES_H_

#include <time.h>

#include <exception>
#include <string>
#include <string_view>

#include "cli/arguments.h"
#include "core/files/volume_clock.h"
#include "core/files/walk.h"
#include "core/time/datetext.h"
#include "core/time/exceptions.h"

namespace kalendo::cli {

// A failure's reason in the system's own words for its error numbers, as the walk and the file
// tools name them, whatever the failing step: "Permission denied" for a file as for a directory.
// A name that matches no entry is the system's ENOENT; an entry that is there but no ordinary
// file (a FIFO, a dangling link, a device) says so.
std::string ReasonOf(const Exception& error, std::string_view name);
std::string ReasonOf(const std::exception_ptr& error, std::string_view name);

// A file's time as get prints it: its stamp's number, and the stamp's text, or where the time has
// no stamp (outside 1980 to 2107 on its volume's clock) "-" and the regional text of the time
// itself; with `exact`, the exact text in place of either text.
std::string TimeFields(const timespec& time, const VolumeClock& clock,
                       const RegionalFormats& formats, bool exact = false);

// Gives `take` each file that the command line's names stand for, as the walk finds it: its
// operands, or the names of --files0-from's list, each walked as soon as it is read; with
// `take_directory`, each directory walked too, after everything below it.
void ForEachFile(const Arguments& arguments, int& failures, const TakeFile& take,
                 const TakeDirectory& take_directory = nullptr);

}  // namespace kalendo::cli

#endif  // KALENDO_CLI_FILE_LINES_H_
