// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/history/internal/reacher.h"

#include <stdlib.h>

#include <cerrno>
#include <variant>

#include "core/files/path.h"
#include "core/time/exceptions.h"

namespace kalendo {

std::string_view DirectoryPart(std::string_view name) noexcept {
  return name.substr(0, name.size() - BaseName(name).size());
}

void Reacher::Directory(std::string_view name) {
  if (!by_name_) {
    directory_ = chain_.Reach(DirectoryPart(name), follow_links_);
    if (directory_ < 0) throw EInOutError::FromErrno(errno, kFileNotFound);
    return;
  }
  const std::string part(DirectoryPart(name));
  char* resolved = realpath(part.empty() ? "." : part.c_str(), nullptr);
  if (resolved == nullptr) throw EInOutError::FromErrno(errno, kFileNotFound);
  by_name_path_ = resolved;
  free(resolved);
  if (stat(by_name_path_.c_str(), &by_name_status_) != 0) {
    throw EInOutError::FromErrno(errno, kFileNotFound);
  }
  directory_ = -1;
}

const std::string& Reacher::AbsolutePath() const noexcept {
  return by_name_ ? by_name_path_ : chain_.AbsolutePath();
}

const struct stat& Reacher::Status() const noexcept {
  return by_name_ ? by_name_status_ : chain_.Status();
}

FileLook Reacher::Look(std::string_view name, Takes takes) {
  if (by_name_) {
    FileLook look = LookAtFile(name, match_, takes);
    Directory(name);
    return look;
  }
  Directory(name);
  if (match_ == NameMatch::kSearch) return LookAtFile(name, match_, takes);
  return LookAtFileIn(directory_, BaseName(name), match_, takes);
}

HeldFile Reacher::Hold(std::string_view name, Takes takes) {
  if (by_name_) return HeldFile::Find(name, match_, takes);
  Directory(name);
  if (match_ == NameMatch::kSearch) return HeldFile::Find(name, match_, takes);
  return HeldFile::FindIn(directory_, BaseName(name), match_, takes);
}

bool IsDirectory(const struct stat& status, const DirectoryIdentity& identity) noexcept {
  const auto* inode = std::get_if<InodeIdentity>(&identity);
  return inode == nullptr || (status.st_dev == inode->device && status.st_ino == inode->inode);
}

}  // namespace kalendo
