// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/history/internal/planned_step.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <variant>

#include "core/files/path.h"
#include "core/history/internal/journal_io.h"

namespace kalendo {
namespace {

// The parts of the spool: a mark where a directory starts, or a member; each directory, in its own
// spool, and each member as its fields in order, a byte string as its length and its bytes, a
// time as its seconds and nanoseconds.
enum : std::uint8_t { kDirectoryPart, kMemberPart };
enum : std::uint8_t { kNoIdentity, kInode, kVolume };

template <typename Value>
void Put(std::string& out, const Value& value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void PutBytes(std::string& out, std::string_view bytes) {
  Put(out, static_cast<std::uint32_t>(bytes.size()));  // a name or path holds less than 4 GiB
  out += bytes;
}

// `bytes` as told from `previous`, the same field of the directory put before it: the bytes it
// shares with that one, then the rest. A tree thousands of levels deep has each directory's path
// all but one level of the one before it, which would otherwise make a spool of the tree's depth
// squared. `previous` becomes `bytes`.
void PutAfter(std::string& out, std::string_view bytes, std::string& previous) {
  const std::size_t shared = SharedPrefix(previous, bytes);
  Put(out, static_cast<std::uint32_t>(shared));
  PutBytes(out, bytes.substr(shared));
  previous.resize(shared);
  previous += bytes.substr(shared);
}

void PutTime(std::string& out, const timespec& time) {
  Put(out, static_cast<std::int64_t>(time.tv_sec));
  Put(out, static_cast<std::uint32_t>(time.tv_nsec));  // [0, 1e9)
}

void PutIdentity(std::string& out, const DirectoryIdentity& identity) {
  if (const auto* inode = std::get_if<InodeIdentity>(&identity)) {
    Put(out, std::uint8_t{kInode});
    Put(out, inode->device);
    Put(out, inode->inode);
  } else if (const auto* volume = std::get_if<VolumeIdentity>(&identity)) {
    Put(out, std::uint8_t{kVolume});
    PutBytes(out, volume->volume);
    PutBytes(out, volume->below_mount);
  } else {
    Put(out, std::uint8_t{kNoIdentity});
  }
}

}  // namespace

void PlannedStep::PutDirectory(const Place& place) {
  part_.assign(1, static_cast<char>(kDirectoryPart));
  parts_.Append(part_);
  part_.clear();
  PutAfter(part_, place.path, spooled_.path);
  PutIdentity(part_, place.identity);
  Put(part_, place.file_device);
  PutAfter(part_, place.given, spooled_.given);
  Put(part_, place.device);
  Put(part_, static_cast<std::uint8_t>(place.lost_on_remount));
  directories_.Append(part_);
}

void PlannedStep::PutMember(const Member& member, const Note& note) {
  part_.clear();
  Put(part_, std::uint8_t{kMemberPart});
  PutBytes(part_, member.name);
  Put(part_, static_cast<std::uint8_t>(member.kind));
  Put(part_, member.inode);
  PutTime(part_, member.from);
  PutTime(part_, NewTimeOf(draft_.Header(), member));
  Put(part_, static_cast<std::uint8_t>(note.clock.IsLocalTime()));
  Put(part_, note.clock.MinutesEast());
  PutTime(part_, note.asked);
  Put(part_, note.grid);
  parts_.Append(part_);
}

bool PlannedStep::Add(const Place& place, Member member, const timespec& to, const Note& note) {
  const bool new_directory = draft_.Directories() == 0 || place.given != given_ ||
                             !(place.identity == identity_) || place.device != device_;
  if (new_directory) {
    if (!draft_.AddDirectory({std::string(place.path), place.identity, place.file_device})) {
      return false;
    }
    identity_ = place.identity;
    given_ = place.given;
    device_ = place.device;
    PutDirectory(place);
  }
  if (draft_.Files() == 0) draft_.Header().to = to;
  if (!SameTime(to, draft_.Header().to)) member.to = to;
  member.directory = draft_.Directories() - 1;
  if (!draft_.AddMember(member)) return false;
  PutMember(member, note);
  return true;
}

bool PlannedStep::Values::AtEnd() { return piece_.empty() && !spool_.Next(piece_); }

void PlannedStep::Values::TakeInto(void* out, std::size_t size) {
  auto* bytes = static_cast<char*>(out);
  while (size > 0) {
    // The spool holds what was put in it, unless its file was damaged under the run.
    if (AtEnd()) journal_io::Raise(journal_io::kWriteFailure, EIO);
    const std::size_t taken = std::min(size, piece_.size());
    std::memcpy(bytes, piece_.data(), taken);
    piece_.remove_prefix(taken);
    bytes += taken;
    size -= taken;
  }
}

void PlannedStep::Values::TakeBytes(std::string& out) {
  out.resize(Take<std::uint32_t>());
  TakeInto(out.data(), out.size());
}

void PlannedStep::Values::TakeAfter(std::string& previous) {
  const std::size_t shared = Take<std::uint32_t>();
  const std::size_t rest = Take<std::uint32_t>();
  // The spool holds what was put in it, unless its file was damaged under the run.
  if (shared > previous.size()) journal_io::Raise(journal_io::kWriteFailure, EIO);
  previous.resize(shared + rest);
  TakeInto(previous.data() + shared, rest);
}

timespec PlannedStep::Values::TakeTime() {
  timespec time{};
  time.tv_sec = static_cast<time_t>(Take<std::int64_t>());
  time.tv_nsec = static_cast<long>(Take<std::uint32_t>());
  return time;
}

void PlannedStep::Values::TakeIdentity(DirectoryIdentity& identity) {
  switch (Take<std::uint8_t>()) {
    case kInode: {
      InodeIdentity inode;
      inode.device = Take<std::uint64_t>();
      inode.inode = Take<std::uint64_t>();
      identity = inode;
      return;
    }
    case kVolume: {
      VolumeIdentity volume;
      TakeBytes(volume.volume);
      TakeBytes(volume.below_mount);
      identity = std::move(volume);
      return;
    }
    default:
      identity = std::monostate{};
  }
}

void PlannedStep::ReadDirectory(Values& directories, Told& told, Part& part) {
  directories.TakeAfter(told.path);
  part.directory.path = told.path;
  directories.TakeIdentity(part.directory.identity);
  part.directory.file_device = directories.Take<std::uint64_t>();
  directories.TakeAfter(told.given);
  part.given = told.given;
  part.device = directories.Take<std::uint64_t>();
  part.lost_on_remount = directories.Take<std::uint8_t>() != 0;
  part.is_member = false;
}

bool PlannedStep::DirectoryReader::Next(Part& part) {
  if (directories_.AtEnd()) return false;
  ReadDirectory(directories_, told_, part);
  return true;
}

bool PlannedStep::Reader::Next(Part& part) {
  if (parts_.AtEnd()) return false;
  if (parts_.Take<std::uint8_t>() == kDirectoryPart) {
    ReadDirectory(directories_, told_, part);
    part.left_out = !left_out_.empty() && left_out_[directory_++];
    return true;
  }
  parts_.TakeBytes(part.member.name);
  part.member.kind = static_cast<MemberKind>(parts_.Take<std::uint8_t>());
  part.member.inode = parts_.Take<std::uint64_t>();
  part.member.from = parts_.TakeTime();
  part.member.to = parts_.TakeTime();
  const bool local_time = parts_.Take<std::uint8_t>() != 0;
  const int minutes_east = parts_.Take<int>();
  part.note.clock = local_time ? VolumeClock::LocalTime() : VolumeClock::FixedOffset(minutes_east);
  part.note.asked = parts_.TakeTime();
  part.note.grid = parts_.Take<long>();
  part.is_member = true;
  return true;
}

}  // namespace kalendo
