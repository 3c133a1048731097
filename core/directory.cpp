#include "core/directory.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "core/exceptions.h"
#include "core/internal/direntry.h"

namespace kalendo {
namespace {

// To the directory box a path that leads to no directory is an invalid name, not a missing file.
[[noreturn]] void RaiseDirectoryError(int error) {
  throw EInOutError::FromErrno(error, kInvalidFilename);
}

// The first 16 bytes of `name`, lowered, as two big-endian numbers, so that comparing the numbers
// compares those bytes by CaseInsensitiveLess; a shorter name is padded with zero bytes, which
// no name holds.
struct SortKey {
  std::uint64_t high, low;
  std::uint32_t index;
};

SortKey SortKeyOf(std::string_view name, std::uint32_t index) noexcept {
  std::uint64_t words[2] = {0, 0};
  const std::size_t n = std::min<std::size_t>(name.size(), 16);
  for (std::size_t i = 0; i < n; ++i) {
    const auto byte = static_cast<unsigned char>(LowerAscii(name[i]));
    words[i / 8] |= static_cast<std::uint64_t>(byte) << (56 - 8 * (i % 8));
  }
  return {words[0], words[1], index};
}

// Sorts by CaseInsensitiveLess. In a large directory the sort is what a list costs beyond reading
// it, so it compares packed prefixes and looks at whole names only when those are equal.
void SortNames(std::vector<std::string>& names) {
  std::vector<SortKey> keys;
  keys.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    keys.push_back(SortKeyOf(names[i], static_cast<std::uint32_t>(i)));
  }
  std::sort(keys.begin(), keys.end(), [&names](const SortKey& a, const SortKey& b) {
    if (a.high != b.high) return a.high < b.high;
    if (a.low != b.low) return a.low < b.low;
    return CaseInsensitiveLess(names[a.index], names[b.index]);
  });
  std::vector<std::string> sorted;
  sorted.reserve(names.size());
  for (const SortKey& key : keys) sorted.push_back(std::move(names[key.index]));
  names = std::move(sorted);
}

DirectoryListing ListEntries(std::string_view directory, EntryKind kind) {
  const std::string path(directory);
  DirectoryStream stream(path.c_str());
  DirectoryListing listing;
  for (const dirent* entry; (entry = stream.Next()) != nullptr;) {
    if (kind == EntryKind::kOrdinaryFile && std::string_view(entry->d_name) == kFileListMask) {
      continue;
    }
    if (KindOfEntry(stream.Fd(), *entry) == kind) listing.names.emplace_back(entry->d_name);
  }
  listing.error = stream.Error();
  SortNames(listing.names);
  return listing;
}

}  // namespace

bool IsHiddenName(std::string_view name) noexcept { return name.starts_with('.'); }

DirectoryListing ListOrdinaryFiles(std::string_view directory) {
  return ListEntries(directory, EntryKind::kOrdinaryFile);
}

DirectoryListing ListSubdirectories(std::string_view directory) {
  return ListEntries(directory, EntryKind::kSubdirectory);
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
