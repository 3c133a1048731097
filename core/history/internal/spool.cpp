// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/history/internal/spool.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/history/internal/journal_io.h"

namespace kalendo {
namespace {

// An unnamed file in `directory`, or a named one removed at once where the file system takes no
// unnamed files; not open, with errno set, when neither can be made.
UniqueFd UnnamedFileIn(const std::string& directory) {
  UniqueFd fd(open(directory.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600));
  if (fd.IsOpen() || (errno != EOPNOTSUPP && errno != EISDIR)) return fd;
  std::string name = directory + "/.kalendo-XXXXXX";
  fd.Reset(mkostemp(name.data(), O_CLOEXEC));
  if (fd.IsOpen()) unlink(name.c_str());
  return fd;
}

}  // namespace

void Spool::Append(std::string_view bytes) {
  memory_ += bytes;
  if (memory_.size() >= kInMemory) Spill();
}

void Spool::Spill() {
  if (!file_.IsOpen()) {
    file_ = UnnamedFileIn(directory_);
    if (!file_.IsOpen()) {
      const char* temporary = getenv("TMPDIR");
      file_ = UnnamedFileIn(temporary != nullptr && temporary[0] == '/' ? temporary : "/tmp");
    }
    if (!file_.IsOpen()) journal_io::Raise(journal_io::kWriteFailure, errno);
  }
  if (!journal_io::WriteAll(file_.Get(), memory_)) {
    journal_io::Raise(journal_io::kWriteFailure, errno);
  }
  in_file_ += memory_.size();
  memory_.clear();
}

bool Spool::Reader::Next(std::string_view& piece) {
  if (offset_ < spool_.in_file_) {
    const std::size_t size =
        static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, spool_.in_file_ - offset_));
    buffer_.resize(size);
    if (const int error = journal_io::ReadAt(spool_.file_.Get(), static_cast<off_t>(offset_), size,
                                             buffer_.data())) {
      journal_io::Raise(journal_io::kWriteFailure, error);
    }
    offset_ += size;
    piece = buffer_;
    return true;
  }
  const std::uint64_t in_memory = offset_ - spool_.in_file_;
  if (in_memory >= spool_.memory_.size()) return false;
  piece = std::string_view(spool_.memory_).substr(static_cast<std::size_t>(in_memory));
  offset_ += piece.size();
  return true;
}

}  // namespace kalendo
