// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/entry_kind.h"

#include <fcntl.h>

#include "core/files/directory.h"

namespace kalendo {
namespace {

std::string_view WhatIs(mode_t mode) noexcept {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a regular file";
}

EntryLook LookOfMode(mode_t mode, bool link) noexcept {
  const EntryKind kind = KindOfMode(mode);
  return {kind, link, false, kind == EntryKind::kOther ? WhatIs(mode) : std::string_view()};
}

// The entry `name` of the directory `dir_fd`, whose own status (links not followed) has `mode`.
EntryLook LookOfStatus(int dir_fd, const char* name, mode_t mode) noexcept {
  if (!S_ISLNK(mode)) return LookOfMode(mode, false);
  struct stat target;
  if (fstatat(dir_fd, name, &target, 0) != 0)
    return {EntryKind::kOther, true, true, "a dangling link"};
  return LookOfMode(target.st_mode, true);
}

}  // namespace

EntryKind KindOfEntry(std::string_view name, mode_t mode) noexcept {
  if (IsHiddenName(name)) return EntryKind::kOther;
  return KindOfMode(mode);
}

EntryKind KindOfMode(mode_t mode) noexcept {
  if (S_ISREG(mode)) return EntryKind::kOrdinaryFile;
  if (S_ISDIR(mode)) return EntryKind::kSubdirectory;
  return EntryKind::kOther;
}

EntryKind KindOfEntry(int dir_fd, const dirent& entry) noexcept {
  if (IsHiddenName(entry.d_name)) return EntryKind::kOther;
  switch (entry.d_type) {
    case DT_REG:
      return EntryKind::kOrdinaryFile;
    case DT_DIR:
      return EntryKind::kSubdirectory;
    case DT_LNK:
    case DT_UNKNOWN: {
      struct stat status;
      if (fstatat(dir_fd, entry.d_name, &status, 0) != 0) return EntryKind::kOther;
      return KindOfMode(status.st_mode);
    }
    default:
      return EntryKind::kOther;
  }
}

EntryLook LookAtEntry(int dir_fd, const dirent& entry) noexcept {
  switch (entry.d_type) {
    case DT_REG:
      return {EntryKind::kOrdinaryFile, false, false, {}};
    case DT_DIR:
      return {EntryKind::kSubdirectory, false, false, {}};
    case DT_FIFO:
      return {EntryKind::kOther, false, false, "a FIFO"};
    case DT_SOCK:
      return {EntryKind::kOther, false, false, "a socket"};
    case DT_CHR:
    case DT_BLK:
      return {EntryKind::kOther, false, false, "a device"};
    case DT_LNK:
      return LookOfStatus(dir_fd, entry.d_name, S_IFLNK);
    default: {
      struct stat status;
      if (fstatat(dir_fd, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return {EntryKind::kOther, false, false, "cannot be looked at"};
      }
      return LookOfStatus(dir_fd, entry.d_name, status.st_mode);
    }
  }
}

std::optional<EntryLook> LookAtPath(const char* path) noexcept {
  struct stat status;
  if (fstatat(AT_FDCWD, path, &status, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return LookOfStatus(AT_FDCWD, path, status.st_mode);
}

}  // namespace kalendo
