// SPDX-License-Identifier: GPL-3.0-or-later
// The system calls the journal is made of, each with the journal's own handling of its failure:
// its two messages, writes and reads that go on through signals, directories made and made
// durable, and the check that a record has room before a byte of it is written.

#ifndef KALENDO_CORE_HISTORY_INTERNAL_JOURNAL_IO_H_
#define KALENDO_CORE_HISTORY_INTERNAL_JOURNAL_IO_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/time/exceptions.h"

namespace kalendo::journal_io {

inline constexpr std::string_view kWriteFailure = "Cannot record the stamp for undo: ";
inline constexpr std::string_view kReadFailure = "Cannot read the record of stamps: ";

// EInOutError `failure` + the reason (strerror of `error` unless given), the system's error
// number as the code; a write that found no room also names --no-journal. Raise raises it.
EInOutError Failure(std::string_view failure, int error, std::string_view reason = {});
[[noreturn]] void Raise(std::string_view failure, int error, std::string_view reason = {});

// Raises the failure to open `path` with `error`, naming a link for what it is rather than by
// the ELOOP that O_NOFOLLOW gives for it.
[[noreturn]] void RaiseOpenFailure(std::string_view failure, const std::string& path, int error);

// The status of the journal open as `fd`; raises `failure` unless it is a regular file.
struct stat RegularFileStatus(int fd, std::string_view failure);

// Takes the flock `operation` on `fd`, waiting through signals that interrupt the wait.
bool Lock(int fd, int operation) noexcept;

// Writes all of `text` at `fd`'s offset (its end, for O_APPEND); false with errno set.
bool WriteAll(int fd, std::string_view text) noexcept;

// Reads `size` bytes at `offset` into `out`; 0, or the system's error number (EIO for a file cut
// short while it is read).
int ReadAt(int fd, off_t offset, std::size_t size, char* out) noexcept;

// Makes the entry of `directory` in its own directory durable; false with errno set.
bool SyncDirectory(const std::string& directory) noexcept;

// Makes the missing directories of `directory` as mkdir -p does, the last with mode 0700, and
// gives those it made, outermost first; raises the write failure.
std::vector<std::string> MakeDirectories(const std::string& directory);

// Raises the write failure (ENOSPC, EFBIG) unless the volume of the journal open as `fd`, of
// `size` bytes, and the process's file size limit leave room for `bytes` more.
void CheckRoom(int fd, off_t size, std::uint64_t bytes);

}  // namespace kalendo::journal_io

#endif  // KALENDO_CORE_HISTORY_INTERNAL_JOURNAL_IO_H_
