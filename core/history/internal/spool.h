// SPDX-License-Identifier: GPL-3.0-or-later
// Bytes written once and read back in order, for the parts of a step that a run gathers before
// it records and makes them: held in memory up to kInMemory bytes, past that in an unnamed file
// of their own (O_TMPFILE), which goes with the spool or with the process, so that a run of any
// size takes the same memory. Reading back gives the bytes in pieces of at most kPiece bytes.

#ifndef KALENDO_CORE_HISTORY_INTERNAL_SPOOL_H_
#define KALENDO_CORE_HISTORY_INTERNAL_SPOOL_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/files/unique_fd.h"

namespace kalendo {

class Spool {
 public:
  static constexpr std::size_t kInMemory = 1 << 20;
  static constexpr std::size_t kPiece = 1 << 20;

  // A spool whose file, if one is needed, lies in `directory` (the journal's, so that it takes
  // room where the record will) or, where that cannot hold one, in $TMPDIR or /tmp.
  explicit Spool(std::string directory) : directory_(std::move(directory)) {}

  // Appends `bytes`; raises EInOutError "Cannot record the stamp for undo: <reason>" when its
  // file cannot be made or written.
  void Append(std::string_view bytes);
  std::uint64_t Size() const noexcept { return in_file_ + memory_.size(); }

  // The bytes from the start, a piece at a time.
  class Reader {
   public:
    explicit Reader(const Spool& spool) : spool_(spool) {}
    // The next piece into `piece`, valid until the next call; false after the last. Raises
    // EInOutError as Append when the file cannot be read.
    bool Next(std::string_view& piece);

   private:
    const Spool& spool_;
    std::uint64_t offset_ = 0;  // in the file, then in the memory past it
    std::string buffer_;
  };

 private:
  // Moves the bytes held in memory to the file, made at the first call.
  void Spill();

  std::string directory_;
  std::string memory_;  // the bytes past the file's
  UniqueFd file_;
  std::uint64_t in_file_ = 0;
};

}  // namespace kalendo

#endif  // KALENDO_CORE_HISTORY_INTERNAL_SPOOL_H_
