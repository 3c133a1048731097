// The entries of a directory read in one pass, and the kind of each entry as the stamp lookup and
// the lists see it.
//
// Private to the files library, as everything under its internal/ folder is: the stamp lookup and
// the lists classify entries here and nowhere else, so every listed file is a file that the lookup
// finds. The kind comes from d_type wherever that answers; only links and entries of unknown type
// cost a status lookup (links followed).

#ifndef KALENDO_CORE_FILES_INTERNAL_DIRENTRY_H_
#define KALENDO_CORE_FILES_INTERNAL_DIRENTRY_H_

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <string_view>

namespace kalendo {

enum class EntryKind { kOrdinaryFile, kSubdirectory, kOther };

// The kind of an entry named `name` whose status, links followed, has `mode`.
EntryKind KindOfEntry(std::string_view name, mode_t mode) noexcept;

// The kind of an entry whose status, links followed, has `mode`, whatever its name.
EntryKind KindOfMode(mode_t mode) noexcept;

// The kind of `entry`, read from the directory open as `dir_fd`.
EntryKind KindOfEntry(int dir_fd, const dirent& entry) noexcept;

// A directory open for one pass over its entries; closed with the object. A directory that cannot
// be opened gives no entries; `Error` tells why a pass ended early.
class DirectoryStream {
 public:
  explicit DirectoryStream(const char* path) noexcept
      : dir_(opendir(path)), error_(dir_ != nullptr ? 0 : errno) {}
  ~DirectoryStream() {
    if (dir_ != nullptr) closedir(dir_);
  }
  DirectoryStream(const DirectoryStream&) = delete;
  DirectoryStream& operator=(const DirectoryStream&) = delete;

  bool IsOpen() const noexcept { return dir_ != nullptr; }
  // The descriptor that names are looked up relative to; only while open.
  int Fd() const noexcept { return dirfd(dir_); }
  // The next entry, or null at the end and when opening or reading failed.
  const dirent* Next() noexcept {
    if (dir_ == nullptr) return nullptr;
    // readdir gives null both at the end and on failure; only errno tells them apart.
    errno = 0;
    const dirent* entry = readdir(dir_);
    if (entry == nullptr) error_ = errno;
    return entry;
  }
  // The system's error number when the directory could not be opened or a read failed, so that
  // the entries seen are not all there are; 0 otherwise.
  int Error() const noexcept { return error_; }

 private:
  DIR* dir_;
  int error_;
};

}  // namespace kalendo

#endif  // KALENDO_CORE_FILES_INTERNAL_DIRENTRY_H_
