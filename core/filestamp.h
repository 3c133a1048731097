// Reading and setting the last-modified stamp of a named file as a `DosTime`.
//
// A name is a byte string as the file system holds it, resolved against the process's current
// directory; a directory part is taken as given and only the last component is matched: first
// the entry of exactly that name, then one equal to it ignoring the case of a to z, and (when
// reading only) a "*" / "?" wildcard match ignoring case. Only ordinary files match (see
// directory.h); a link stands for its target. A name ends at an embedded NUL and keeps at most
// PATH_MAX - 1 bytes. The stamp is the modification time in local time (the process's time zone;
// call tzset() after changing TZ), the seconds rounded down to even. Setting stores an instant, so
// a stamp that names no valid date and time cannot be set, and a time in a daylight-saving gap
// reads back as the C library's mktime places it.
// Neither operation reports failure: a caller learns the outcome only from the stamp it reads.

#ifndef KALENDO_CORE_FILESTAMP_H_
#define KALENDO_CORE_FILESTAMP_H_

#include <string_view>

#include "core/datetime.h"

namespace kalendo {

// The stamp of the first ordinary file that `name` matches; -1 when none does, 0 when its time
// lies outside 1980 to 2107.
DosTime GetFileDosTime(std::string_view name) noexcept;

// Gives the ordinary file that `name` names (exactly or ignoring case, no wildcards) the
// modification time `stamp`: the same file that GetFileDosTime reads for that name. Nothing else
// of the file changes (not its access time, data, size or mode), nothing is created and nothing is
// opened. A stamp whose fields name no valid date and time (0, month 0, 30 February, a seconds
// field of 30), a missing file and a refusal of the system all leave everything as it was,
// silently.
void SetFileDosTime(std::string_view name, DosTime stamp) noexcept;

}  // namespace kalendo

#endif  // KALENDO_CORE_FILESTAMP_H_
