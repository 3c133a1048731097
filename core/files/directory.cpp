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

}  // namespace

bool IsHiddenName(std::string_view name) noexcept { return name.starts_with('.'); }

DirectoryEntries ListDirectory(std::string_view directory) {
  const std::string path(directory);
  DirectoryStream stream(path.c_str());
  DirectoryEntries entries;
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
        break;
    }
  }
  entries.error = stream.Error();
  entries.subdirectories.Sort();
  entries.ordinary_files.Sort();
  return entries;
}

void RaiseListingError(int error) {
  if (error != 0) RaiseDirectoryError(error);
}

void ChangeDirectory(std::string_view path) {
  const std::string target(path);
  {
    // A directory that may be entered but not read would show an empty list; refuse it before
    // moving, so that the current directory stays where it was.
    const DirectoryStream probe(target.c_str());
    if (!probe.IsOpen()) RaiseDirectoryError(errno);
  }
  if (chdir(target.c_str()) != 0) RaiseDirectoryError(errno);
}

std::string CurrentDirectory() {
  const std::unique_ptr<char, decltype(&std::free)> path(getcwd(nullptr, 0), &std::free);
  if (path == nullptr) RaiseDirectoryError(errno);
  return path.get();
}

}  // namespace kalendo
