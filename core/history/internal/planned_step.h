// SPDX-License-Identifier: GPL-3.0-or-later
// A step that a run or an undo plans as it looks at its files, before it is recorded: its record
// drafted part by part (step_draft.h), which the journal takes as it is written, and beside it,
// in a spool of its own, the same parts in a plain binary form with what the making needs that
// the record leaves out (a directory's path and part of the names told from the directory's
// before it, as the bytes they share and the rest): for each directory, the part of the names its
// files are reached and shown by and the device of its files as they were looked at; for each
// member, what the run noted of it. So the making reads back what it planned without parsing the
// record's text; the directories lie in a spool of their own, to be checked without reading the
// members. A new directory starts where that part of the names, the directory's identity or the
// files' device changes, so that the files of one directory walked share one line.

#ifndef KALENDO_CORE_HISTORY_INTERNAL_PLANNED_STEP_H_
#define KALENDO_CORE_HISTORY_INTERNAL_PLANNED_STEP_H_

#include <time.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/files/volume_clock.h"
#include "core/history/internal/spool.h"
#include "core/history/step.h"
#include "core/history/step_draft.h"

namespace kalendo {

class PlannedStep {
 public:
  // The directory of a member: what its record names, and where its files are reached and
  // shown.
  struct Place {
    std::string_view given;  // the directory part of the names of its files
    std::string_view path;   // absolute, without links
    const DirectoryIdentity& identity;
    std::uint64_t file_device = 0;  // as the record names it (see Directory)
    std::uint64_t device = 0;       // of its files, as they were looked at
    bool lost_on_remount = false;   // see FileOutcome
  };
  // What a run notes of a member for its outcome.
  struct Note {
    VolumeClock clock = VolumeClock::LocalTime();  // of its volume
    // Where its volume's grid keeps another time than the one asked: that time and the grid's
    // step (see FileOutcome); else grid 0.
    timespec asked{};
    long grid = 0;
  };

  PlannedStep(Step header, const std::string& spill_directory)
      : draft_(std::move(header), spill_directory),
        parts_(spill_directory),
        directories_(spill_directory) {}

  // Adds the member `member` of the directory of `place` (its `directory` index set here), to go
  // to `to`; false, adding nothing, for a part that would not read back. The first member's new
  // time becomes the step's; a member with another has its own. Raises EInOutError as
  // Spool::Append.
  bool Add(const Place& place, Member member, const timespec& to, const Note& note);

  bool Empty() const noexcept { return draft_.Files() == 0; }
  const StepDraft& Draft() const noexcept { return draft_; }

  // A directory or a member read back, with what was noted beside it.
  struct Part {
    bool is_member = false;
    bool left_out = false;  // of a directory the record leaves out, or a member of one (Reader)
    Directory directory;    // the one read last
    std::string given;
    std::uint64_t device = 0;
    bool lost_on_remount = false;
    Member member;  // for a member, its `to` always set
    Note note;
  };
  // The bytes of a spool as the values put in it, in order.
  class Values {
   public:
    explicit Values(const Spool& spool) : spool_(spool) {}
    bool AtEnd();
    template <typename Value>
    Value Take() {
      Value value{};
      if (piece_.size() >= sizeof value) {  // mostly: the piece holds all of it
        std::memcpy(&value, piece_.data(), sizeof value);
        piece_.remove_prefix(sizeof value);
      } else {
        TakeInto(&value, sizeof value);
      }
      return value;
    }
    void TakeBytes(std::string& out);
    // A field told from the same field before it, into `previous`, which holds that one.
    void TakeAfter(std::string& previous);
    timespec TakeTime();
    void TakeIdentity(DirectoryIdentity& identity);

   private:
    void TakeInto(void* out, std::size_t size);

    Spool::Reader spool_;
    std::string_view piece_;
  };

  // The path and the part of the names of the directory read last, which the next is told from.
  struct Told {
    std::string path;
    std::string given;
  };

  // The parts in order, those of the directories that `left_out` marks by index (none where it
  // is empty) marked left out.
  class Reader {
   public:
    explicit Reader(const PlannedStep& step, const std::vector<bool>& left_out = {})
        : parts_(step.parts_), directories_(step.directories_), left_out_(left_out) {}
    // The next part into `part`; false after the last.
    bool Next(Part& part);

   private:
    Values parts_;
    Values directories_;
    Told told_;
    const std::vector<bool>& left_out_;
    std::size_t directory_ = 0;  // the directories read
  };
  // The directories alone, in order, read into `part` (its member left as it is).
  class DirectoryReader {
   public:
    explicit DirectoryReader(const PlannedStep& step) : directories_(step.directories_) {}
    bool Next(Part& part);

   private:
    Values directories_;
    Told told_;
  };

 private:
  // The next directory of `directories` into `part`.
  static void ReadDirectory(Values& directories, Told& told, Part& part);
  void PutDirectory(const Place& place);
  void PutMember(const Member& member, const Note& note);

  StepDraft draft_;
  Spool parts_;                 // a mark for each directory, then its members
  Spool directories_;           // the directories, apart, so that they are read alone
  DirectoryIdentity identity_;  // of the directory added last
  std::string given_;           // its part of the names
  std::uint64_t device_ = 0;
  Told spooled_;      // of the directory spooled last
  std::string part_;  // the part being added
};

}  // namespace kalendo

#endif  // KALENDO_CORE_HISTORY_INTERNAL_PLANNED_STEP_H_
