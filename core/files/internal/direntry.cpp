#include "core/files/internal/direntry.h"

#include <fcntl.h>

#include "core/files/directory.h"

namespace kalendo {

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
  const std::string_view name = entry.d_name;
  if (IsHiddenName(name)) return EntryKind::kOther;
  switch (entry.d_type) {
    case DT_REG:
      return EntryKind::kOrdinaryFile;
    case DT_DIR:
      return EntryKind::kSubdirectory;
    case DT_LNK:
    case DT_UNKNOWN: {
      struct stat status;
      if (fstatat(dir_fd, entry.d_name, &status, 0) != 0) return EntryKind::kOther;
      return KindOfEntry(name, status.st_mode);
    }
    default:
      return EntryKind::kOther;
  }
}

}  // namespace kalendo
