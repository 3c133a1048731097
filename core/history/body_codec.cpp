// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/history/body_codec.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/files/path.h"
#include "core/history/internal/record_text.h"

namespace kalendo::record {
namespace {

constexpr char kInodeDirectory = 'd';
constexpr char kRelativeDirectory = 'r';  // a 'd' whose path is told from the one before
constexpr char kVolumeDirectory = 'v';
constexpr char kSharedTimeFile = 'f';
constexpr char kOwnTimeFile = 't';
constexpr char kSharedTimeDirectory = 'F';
constexpr char kOwnTimeDirectory = 'T';

// How `path` is told from `previous`: the components of `previous` to drop from its end, and
// the part to add after them ("" for none); as in a walk, where the next directory is mostly a
// subdirectory or a sibling of the one before.
//   PathFrom("/a/b/c", "/a/b/d/e")  // {1, "d/e"}
std::pair<std::size_t, std::string_view> PathFrom(std::string_view previous,
                                                  std::string_view path) {
  std::size_t shared = 0;  // the bytes of the components both paths start with
  for (std::size_t i = 1; i <= std::min(previous.size(), path.size()); ++i) {
    if (i < previous.size() && i < path.size() && previous[i] != path[i]) break;
    const bool end_of_previous = i == previous.size() || previous[i] == '/';
    const bool end_of_path = i == path.size() || path[i] == '/';
    if (end_of_previous && end_of_path) shared = i;
    if (i == previous.size() || i == path.size()) break;
  }
  const std::string_view rest = previous.substr(shared);
  const std::size_t up = static_cast<std::size_t>(std::count(rest.begin(), rest.end(), '/'));
  std::string_view added = path.substr(shared);
  if (added.starts_with('/')) added.remove_prefix(1);
  return {up, added};
}

// The path told by dropping `up` components from the end of `previous` and adding `added`;
// nothing when `previous` has fewer.
std::optional<std::string> PathAfter(std::string_view previous, std::size_t up,
                                     std::string_view added) {
  std::string_view kept = previous;
  for (std::size_t i = 0; i < up; ++i) {
    if (kept == "/") return std::nullopt;
    kept = DirectoryOf(kept);
  }
  std::string path(kept);
  if (!added.empty()) {
    if (path != "/") path += '/';
    path += added;
  }
  return path;
}

bool ReadsBack(const Directory& directory) noexcept {
  if (!ValidDirectoryPath(directory.path)) return false;
  const auto* volume = std::get_if<VolumeIdentity>(&directory.identity);
  return volume == nullptr ||
         (volume->below_mount.starts_with('/') && volume->volume.find('\0') == std::string::npos &&
          volume->below_mount.find('\0') == std::string::npos && directory.file_device == 0);
}

bool ReadsBack(const Member& member) noexcept {
  return ValidName(member.name) && ValidTime(member.from) &&
         (!member.to || (ValidTime(*member.to) && Difference(*member.to, member.from)));
}

void AppendVolumeLine(std::string& out, const Directory& directory, const VolumeIdentity& volume) {
  (out += kVolumeDirectory) += '\t';
  AppendEscaped(out, volume.volume);
  out += '\t';
  AppendEscaped(out, volume.below_mount);
  out += '\t';
  AppendEscaped(out, directory.path);
  out += '\n';
}

// The line of `directory`, told from the path of the directory before it where that is shorter.
void AppendInodeLine(std::string& out, const Directory& directory, std::string_view previous) {
  std::pair<std::size_t, std::string_view> relative{0, {}};
  if (!previous.empty()) relative = PathFrom(previous, directory.path);
  const bool told_from_previous =
      !previous.empty() && relative.second.size() + 8 < directory.path.size();
  (out += told_from_previous ? kRelativeDirectory : kInodeDirectory) += '\t';
  if (const auto* inode = std::get_if<InodeIdentity>(&directory.identity)) {
    ((out += std::to_string(inode->device)) += '\t') += std::to_string(inode->inode);
  } else {
    out += "-\t-";
  }
  (out += '\t') += std::to_string(directory.file_device);
  out += '\t';
  if (told_from_previous) {
    (out += std::to_string(relative.first)) += '\t';
    AppendEscaped(out, relative.second);
  } else {
    AppendEscaped(out, directory.path);
  }
  out += '\n';
}

// The identity and files' device of a 'd' or 'r' line, fields 1 to 3.
bool ParseInodeFields(std::span<const std::string_view> f, Directory& directory) {
  const auto file_device = Number(f[3]);
  if (!file_device) return false;
  directory.file_device = *file_device;
  directory.identity = std::monostate{};
  if (f[1] == "-" && f[2] == "-") return true;
  const auto device = Number(f[1]);
  const auto inode = Number(f[2]);
  if (!device || !inode) return false;
  directory.identity = InodeIdentity{*device, *inode};
  return true;
}

bool ParseVolumeFields(std::span<const std::string_view> f, Directory& directory) {
  VolumeIdentity volume;
  if (!ParseEscaped(f[1], volume.volume) || !ParseEscaped(f[2], volume.below_mount) ||
      !volume.below_mount.starts_with('/')) {
    return false;
  }
  directory.identity = std::move(volume);
  directory.file_device = 0;
  return true;
}

// The directory of the fields `f` of a directory line, the path of the one before it
// `previous` ("" for none).
bool ParseDirectoryLine(std::span<const std::string_view> f, std::string_view previous,
                        Directory& directory) {
  if (f[0].size() != 1) return false;
  const char kind = f[0][0];
  const bool relative = kind == kRelativeDirectory;
  const bool fields =
      (kind == kVolumeDirectory && f.size() == 4 && ParseVolumeFields(f, directory)) ||
      (kind == kInodeDirectory && f.size() == 5 && ParseInodeFields(f, directory)) ||
      (relative && f.size() == 6 && !previous.empty() && ParseInodeFields(f, directory));
  if (!fields || !ParseEscaped(f.back(), directory.path)) return false;
  if (relative) {
    const std::optional<std::size_t> up = Number(f[4]);
    std::optional<std::string> path = up ? PathAfter(previous, *up, directory.path) : std::nullopt;
    if (!path) return false;
    directory.path = std::move(*path);
  }
  return ValidDirectoryPath(directory.path);
}

bool ParseMemberLine(std::span<const std::string_view> f, Member& member) {
  if (f[0].size() != 1) return false;
  const char tag = f[0][0];
  const bool own = tag == kOwnTimeFile || tag == kOwnTimeDirectory;
  const bool shared = tag == kSharedTimeFile || tag == kSharedTimeDirectory;
  if (!(own ? f.size() == 5 : shared && f.size() == 4)) return false;
  const auto inode = Number(f[1]);
  const auto from = ParseTime(f[2], true);
  if (!inode || !from || !ParseEscaped(f.back(), member.name) || !ValidName(member.name)) {
    return false;
  }
  member.inode = *inode;
  member.from = *from;
  member.to.reset();
  member.kind = tag == kSharedTimeDirectory || tag == kOwnTimeDirectory ? MemberKind::kDirectory
                                                                        : MemberKind::kFile;
  if (!own) return true;
  const auto difference = ParseTime(f[3], true);
  if (difference) member.to = Sum(*from, *difference);
  return member.to.has_value();
}

}  // namespace

bool BodyWriter::AddDirectory(const Directory& directory, std::string& out) {
  if (!ReadsBack(directory)) return false;
  if (const auto* volume = std::get_if<VolumeIdentity>(&directory.identity)) {
    AppendVolumeLine(out, directory, *volume);
  } else {
    AppendInodeLine(out, directory, previous_path_);
  }
  previous_path_ = directory.path;
  ++directories_;
  return true;
}

bool BodyWriter::AddMember(const Member& member, std::string& out) {
  if (directories_ == 0 || !ReadsBack(member)) return false;
  const bool directory = member.kind == MemberKind::kDirectory;
  if (member.to) {
    out += directory ? kOwnTimeDirectory : kOwnTimeFile;
  } else {
    out += directory ? kSharedTimeDirectory : kSharedTimeFile;
  }
  out += '\t';
  (out += std::to_string(member.inode)) += '\t';
  AppendTime(out, member.from, true);
  if (member.to) {
    out += '\t';
    AppendTime(out, *Difference(*member.to, member.from), true);
  }
  out += '\t';
  AppendEscaped(out, member.name);
  out += '\n';
  ++members_;
  return true;
}

BodyParser::Part BodyParser::Parse(std::string_view line, Directory& directory, Member& member) {
  std::array<std::string_view, 6> fields;
  const std::span<const std::string_view> f(fields.data(), Split(line, fields));
  if (directories_ > 0 && ParseMemberLine(f, member)) {
    // A member's own time equal to the step's reads back as the step's.
    if (member.to && SameTime(*member.to, step_to_)) member.to.reset();
    member.directory = directories_ - 1;
    ++members_;
    return Part::kMember;
  }
  if (ParseDirectoryLine(f, previous_path_, directory)) {
    previous_path_ = directory.path;
    ++directories_;
    return Part::kDirectory;
  }
  return Part::kNone;
}

BodyParser::Part BodyReader::Next(Directory& directory, Member& member) {
  std::string_view line;
  if (malformed_ || !lines_.Next(line)) return BodyParser::Part::kNone;
  const BodyParser::Part part = parser_.Parse(line, directory, member);
  malformed_ = part == BodyParser::Part::kNone;
  return part;
}

}  // namespace kalendo::record
