// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the last-modified stamp of a named file as a `DosTime`, and holding the file to set
// its time.
//
// A name is a byte string as the file system holds it, resolved against the process's current
// directory; a directory part is taken as given and only the last component is matched. When an
// entry of exactly that name exists, that entry alone decides: an ordinary file (see
// directory.h; a link stands for its target) is found, and a directory where the lookup takes
// directories (Takes); anything else (a FIFO, a dangling link, an entry that cannot be looked
// at) matches nothing. Only when there is no such
// entry does a search go on: to the first ordinary file equal to the name ignoring the case of a
// to z, and (when reading only) to the first that the name matches as a "*" / "?" wildcard,
// ignoring case. A name with an embedded NUL, or longer than PATH_MAX - 1 bytes, names no file,
// and no shorter form of it is tried. A directory that cannot be read whole gives no match.
// The stamp is the modification time as the clock of the file's volume reads it (see
// volume_clock.h and clock_table.h), the seconds rounded down to even: on a vfat or msdos volume
// the fields the volume itself stores, elsewhere local time (the process's time zone; call
// tzset() after changing TZ). A time is set as an instant on a held file; which instant a stamp
// stands for is the volume clock's to say (VolumeClock::InstantToApply, which Apply uses).
// Reading reports failure only as -1; finding a file to look at or hold raises.

#ifndef KALENDO_CORE_FILES_FILESTAMP_H_
#define KALENDO_CORE_FILES_FILESTAMP_H_

#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/files/time_keeping.h"
#include "core/files/unique_fd.h"
#include "core/files/volume_clock.h"
#include "core/time/datetime.h"

namespace kalendo {

// How a name is matched: by the search above, or as the exact name of an entry alone (for a name
// read from the directory itself, which must never fall over to another file of similar name),
// or as exactly that name with a hidden one counted too (for a name a user gave as it stands on a
// command line, where "hidden" means nothing).
enum class NameMatch { kSearch, kExact, kExactAlsoHidden };

// Which entries a name may stand for: ordinary files alone, as the window lists them; a directory
// too, for a name a user gives to read or set that directory's own stamp; or a directory alone,
// for one recorded as a directory. A search (NameMatch::kSearch) finds ordinary files alone.
enum class Takes { kFiles, kFilesAndDirectories, kDirectories };

// The stamp of the first ordinary file that `name` matches; -1 when none does, 0 when its time
// lies outside 1980 to 2107.
DosTime GetFileDosTime(std::string_view name, NameMatch match = NameMatch::kSearch) noexcept;

// The ordinary file (or directory, where taken) that `name` names, as a look finds it without
// taking hold of it (only its
// status is read), for a run that decides about many files before it changes any; by the time it
// is held it may be another file, which a HeldFile found then tells by its device, inode and time.
struct FileLook {
  std::string entry_name;  // the entry's own name
  struct stat status {};
  VolumeClock clock = VolumeClock::LocalTime();  // the clock of the file's volume
  TimeKeeping keeping = TimeKeeping::kExact;     // how finely its volume keeps times

  bool IsDirectory() const noexcept { return S_ISDIR(status.st_mode); }
  // The stamp of its modification time, as GetFileDosTime reads it.
  DosTime Stamp() const noexcept { return clock.StampOf(status.st_mtim.tv_sec); }
};

// The file that `name` names, found as HeldFile::Find finds it; raises as Find does.
FileLook LookAtFile(std::string_view name, NameMatch match, Takes takes = Takes::kFiles);
// As LookAtFile, `name` relative to the directory open as `dir_fd` (AT_FDCWD for the current
// one), so that a file deeper than the system's path limit is reached through its directory; a
// search (NameMatch::kSearch) then takes only the exact name.
FileLook LookAtFileIn(int dir_fd, std::string_view name, NameMatch match,
                      Takes takes = Takes::kFiles);

// The file at `path` (relative to the directory open as `dir_fd`, links followed) opened for
// reading when it is the very file of `expected` (its device and inode), as a file looked at or
// held is read without being held by that descriptor: the access time kept where the reader owns
// the file, no terminal taken, no wait for a writer. Not open, with errno set, otherwise (ESTALE
// where the path names another file now). With `status`, the status of the file opened.
UniqueFd OpenForReadingIf(int dir_fd, std::string_view path, const struct stat& expected,
                          struct stat* status = nullptr) noexcept;

// An ordinary file (or directory, where taken) found by name and held without being opened for
// reading or writing, so that its time is read and set on that very file, whatever takes its name
// meanwhile; let go with the object. Nothing of the file but its modification time changes here
// (not its access time, data, size or mode), and nothing is created.
class HeldFile {
 public:
  // The ordinary file that `name` names under `match`, found as GetFileDosTime finds it but with
  // no wildcards; its path is the entry's own name alone (a run knows the directory). Raises
  // EInOutError through the system's error number: "File not found" when no ordinary file
  // matches, "File access denied" for an entry that may not be looked at, "I/O error %d"
  // otherwise.
  static HeldFile Find(std::string_view name, NameMatch match, Takes takes = Takes::kFiles);
  // As Find, `name` relative to the directory open as `dir_fd`, as LookAtFileIn.
  static HeldFile FindIn(int dir_fd, std::string_view name, NameMatch match,
                         Takes takes = Takes::kFiles);

  // The name of the entry it was found by (a link stays the link; the file held is its target).
  const std::string& EntryName() const noexcept { return entry_name_; }
  std::uint64_t Device() const noexcept { return status_.st_dev; }
  std::uint64_t Inode() const noexcept { return status_.st_ino; }
  // The modification time, as found or as last set here.
  const timespec& Modified() const noexcept { return status_.st_mtim; }
  // The clock of the file's volume, as it was when the file was found.
  const VolumeClock& Clock() const noexcept { return clock_; }
  // How finely the file's volume keeps times.
  TimeKeeping Keeping() const noexcept { return keeping_; }
  // What a look at the file sees now, its entry's name the one it was found by: for a decision
  // made on the file held as one made on a look.
  FileLook Look() const { return {entry_name_, status_, clock_, keeping_}; }

  // Gives the file the modification time `time`, its access time kept, then, with `read_back`,
  // reads back the time the volume stored (Modified); 0, or the system's error number of a
  // refusal. Without a read-back, or when it fails, Modified is `time`.
  int SetModified(const timespec& time, bool read_back = true) noexcept;

  // The file held, opened again for reading through the descriptor that holds it (never by its
  // name, which may name another file by now), so that reading it leaves its access time where
  // the system lets the reader (its owner) ask that; not open, with errno set, when the system
  // refuses.
  UniqueFd OpenForReading() const noexcept;

 private:
  HeldFile() = default;

  UniqueFd fd_;
  std::string entry_name_;
  struct stat status_ {};
  VolumeClock clock_ = VolumeClock::LocalTime();
  TimeKeeping keeping_ = TimeKeeping::kExact;
};

}  // namespace kalendo

#endif  // KALENDO_CORE_FILES_FILESTAMP_H_
