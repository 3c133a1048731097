// SPDX-License-Identifier: GPL-3.0-or-later
// The body of a step as the journal holds it: a line for each directory, then a line for each of
// its members, in the step's order, the step's own line after them (record_codec.h). Written
// and read one part at a time, so that a step of millions of files is never held as text:
// (fields shown two spaces apart; in the file, a tab stands between them)
//   d  2049  1835008  2049  /home/ann/notes
//   f  1835041  1700000000.123456789  a.txt
//   f  1835057  1699990000  b.txt
//   t  1835060  1700000000  -3600  c.txt
// The body lines carry no tag: they are read only as the body of the step line after them. The
// kinds are:
//   d  a directory known by device and inode: its device, its inode ("-" for both where the
//      record names none), the device of the files that follow, its absolute path (any length,
//      without links)
//   r  a directory as 'd', its path told from the directory line's before it: the components of
//      that one's path to drop from its end, then the part to add ("" for none); written where
//      it is the shorter, so that a tree of any depth takes a record of its size, not of its
//      size times its depth
//   v  a directory known by the volume it lies on and its path below that volume's mount point,
//      for volumes whose inode numbers do not survive a remount: the volume, the path below the
//      mount point, its absolute path as it was reached
//   f  a file of the directory line before it that gets the step's new time: its inode, the time
//      it had, its name
//   t  a file that gets its own new time, written as a difference from the time it had: its
//      inode, the time it had, the difference, its name
//   F  a directory of the directory line before it whose own stamp gets the step's new time, as
//      'f' ("." never: a directory is the member of the one above it)
//   T  a directory whose own stamp gets its own new time, as 't'
// Records of before directories were members hold only 'f' and 't' members, which read as files.
// A time is seconds since the epoch with an optional nine-digit fraction, written as its exact
// decimal value ("-1.500000000" is one and a half seconds before the epoch); a path or name has
// a backslash doubled and every control byte, DEL and byte outside a well-formed UTF-8 sequence
// written as \xhh. For files of up to 24-byte names in one directory, with 8-digit inodes, a
// member takes at most 60 bytes.

#ifndef KALENDO_CORE_HISTORY_BODY_CODEC_H_
#define KALENDO_CORE_HISTORY_BODY_CODEC_H_

#include <time.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "core/history/internal/piece_lines.h"
#include "core/history/step.h"

namespace kalendo::record {

// Writes the lines of a step's body as its parts come, each checked as it is built: a part that
// would not read back as itself (a relative path or a NUL in one, a name of more than one
// component, a time whose nanoseconds lie outside [0, 1e9), a member before any directory) is
// refused and nothing of it written. The directory of a member is the one added last.
class BodyWriter {
 public:
  // Appends the line of `directory` to `out`; false, appending nothing, for one that would not
  // read back.
  bool AddDirectory(const Directory& directory, std::string& out);
  // Appends the line of `member` to `out`; false as AddDirectory.
  bool AddMember(const Member& member, std::string& out);

  std::size_t Directories() const noexcept { return directories_; }
  std::size_t Members() const noexcept { return members_; }

 private:
  std::string previous_path_;  // of the directory added last, which an 'r' line is told from
  std::size_t directories_ = 0;
  std::size_t members_ = 0;
};

// Reads the lines of a step's body one at a time, as BodyWriter wrote them.
class BodyParser {
 public:
  enum class Part { kNone, kDirectory, kMember };

  // For the body of a step whose own new time is `step_to`: a member's own time equal to it
  // reads back as the step's.
  explicit BodyParser(const timespec& step_to) noexcept : step_to_(step_to) {}

  // What the body line `line` (without its newline) holds, read into `directory` or `member`
  // (its `directory` the index of the directory read last); kNone, both left unset, for a
  // line that holds neither, or a member before any directory.
  Part Parse(std::string_view line, Directory& directory, Member& member);

  std::size_t Directories() const noexcept { return directories_; }
  std::size_t Members() const noexcept { return members_; }

 private:
  timespec step_to_;
  std::string previous_path_;
  std::size_t directories_ = 0;
  std::size_t members_ = 0;
};

// The parts of a step's body read from its text as that comes in pieces (from the journal, from
// a spool), one part at a time, so that no more than a piece and a line are held.
class BodyReader {
 public:
  // The body of a step whose own new time is `step_to`, its text given by `next_piece`.
  BodyReader(const timespec& step_to, PieceLines::NextPiece next_piece)
      : lines_(std::move(next_piece)), parser_(step_to) {}

  // The next part, read into `directory` or `member` as BodyParser::Parse reads it; kNone at the
  // end of the text and at a line that holds no part.
  BodyParser::Part Next(Directory& directory, Member& member);
  // Once Next gave kNone: whether that was the end of a text whose every line holds a part, the
  // last one ended by its newline.
  bool Whole() const noexcept { return !malformed_ && !lines_.EndedCut(); }

  std::size_t Directories() const noexcept { return parser_.Directories(); }
  std::size_t Members() const noexcept { return parser_.Members(); }

 private:
  PieceLines lines_;
  BodyParser parser_;
  bool malformed_ = false;
};

}  // namespace kalendo::record

#endif  // KALENDO_CORE_HISTORY_BODY_CODEC_H_
