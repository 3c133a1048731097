// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/directory.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "core/files/directory_stream.h"
#include "core/files/entry_kind.h"
#include "core/time/exceptions.h"

namespace kalendo {
namespace {

// To the directory box a path that leads to no directory is an invalid name, not a missing file.
[[noreturn]] void RaiseDirectoryError(int error) {
  throw EInOutError::FromErrno(error, kInvalidFilename);
}

// Marks each of `names` that equals one of `others` ignoring case. Both are sorted by
// CaseInsensitiveLess, which orders names by their lower-case form first, so one walk over both
// finds every pair.
void MarkTwinsAmong(const NameList& names, const NameList& others, std::vector<bool>& twins) {
  std::size_t other = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    while (other < others.size() && !EqualsIgnoringCase(others[other], names[i]) &&
           CaseInsensitiveLess(others[other], names[i])) {
      ++other;
    }
    if (other < others.size() && EqualsIgnoringCase(others[other], names[i])) twins[i] = true;
  }
}

}  // namespace

bool IsHiddenName(std::string_view name) noexcept { return name.starts_with('.'); }

DirectoryEntries ListDirectory(std::string_view directory) {
  const std::string path(directory);
  DirectoryStream stream(path.c_str());
  DirectoryEntries entries;
  NameList others;  // neither listed file nor subdirectory, hidden ones aside
  for (const dirent* entry; (entry = stream.Next()) != nullptr;) {
    switch (KindOfEntry(stream.Fd(), *entry)) {
      case EntryKind::kOrdinaryFile:
        if (std::string_view(entry->d_name) != kFileListMask) {
          entries.ordinary_files.Add(entry->d_name);
        }
        break;
      case EntryKind::kSubdirectory:
        entries.subdirectories.Add(entry->d_name);
        break;
      case EntryKind::kOther:
        if (!IsHiddenName(entry->d_name)) others.Add(entry->d_name);
        break;
    }
  }
  entries.error = stream.Error();
  entries.subdirectories.Sort();
  others.Sort();
  // A file's twins among the files the sort finds, where the order puts them side by side; those
  // among the other entries one walk over each list finds.
  entries.file_has_twin = entries.ordinary_files.Sort();
  MarkTwinsAmong(entries.ordinary_files, entries.subdirectories, entries.file_has_twin);
  MarkTwinsAmong(entries.ordinary_files, others, entries.file_has_twin);
  return entries;
}

void RaiseListingError(int error) {
  if (error != 0) RaiseDirectoryError(error);
}

int EnterDirectory(const std::string& path) noexcept {
  {
    // A directory that may be entered but not read would show an empty list; refuse it before
    // moving, so that the current directory stays where it was.
    const DirectoryStream probe(path.c_str());
    if (!probe.IsOpen()) return errno;
  }
  return chdir(path.c_str()) == 0 ? 0 : errno;
}

void ChangeDirectory(std::string_view path) {
  if (const int error = EnterDirectory(std::string(path)); error != 0) RaiseDirectoryError(error);
}

std::string CurrentDirectory() {
  const std::unique_ptr<char, decltype(&std::free)> path(getcwd(nullptr, 0), &std::free);
  if (path == nullptr) RaiseDirectoryError(errno);
  return path.get();
}

}  // namespace kalendo
