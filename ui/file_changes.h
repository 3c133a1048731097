// SPDX-License-Identifier: GPL-3.0-or-later
// The changes of one run to a user's own files, made all together or not at all.
//
// Each file is written whole beside its place first (a hidden temporary file in the same folder)
// and renamed over it only in Commit; a file that holds the bytes already is not written again.
// Removals, too, wait for Commit. Where the run ends before Commit, as it does when a step throws,
// the temporary files and every folder made on the way are taken away again, so that a failed run
// leaves the folders as it found them. Below a base folder, every folder and file is opened
// without following a symbolic link: one in the place of a folder or a file is refused, with that
// reason. Every failure throws EInOutError, whose message names the path and the system's reason:
//   "cannot write '/home/u/.config/Thunar/uca.xml': Permission denied"
// A rename that fails within Commit leaves the renames before it made.

#ifndef KALENDO_UI_FILE_CHANGES_H_
#define KALENDO_UI_FILE_CHANGES_H_

#include <sys/types.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "core/files/unique_fd.h"

namespace kalendo {

// A folder held open, so that every step below it stays in the folder that was checked.
struct Folder {
  std::string path;
  UniqueFd fd;
};

class FileChanges {
 public:
  FileChanges() = default;
  FileChanges(const FileChanges&) = delete;
  FileChanges& operator=(const FileChanges&) = delete;
  // Takes back whatever was made for changes that Commit never made.
  ~FileChanges();

  // The folder `path`, made with its parents where `create` says so; nullptr where it is missing
  // and is not to be made. The path itself may pass through symbolic links.
  Folder* Base(const std::string& path, bool create);
  // The folder `name` in `parent`, made where `create` says so; nullptr as Base.
  Folder* Child(Folder& parent, const char* name, bool create);

  // The bytes of the file `name` in `folder`, std::nullopt where there is none.
  std::optional<std::string> Read(const Folder& folder, const char* name) const;
  // The permission bits of the file `name` in `folder`, or `fallback` where there is none.
  mode_t ModeOf(const Folder& folder, const char* name, mode_t fallback) const;

  // Writes `bytes` with the permissions `mode` beside the file `name` in `folder`, to take its
  // place in Commit; nothing where the file holds them already.
  void Stage(Folder& folder, const char* name, const std::string& bytes, mode_t mode);
  // Removes the file `name` of `folder` in Commit, where there is one.
  void StageRemoval(Folder& folder, const char* name);
  // Removes the folder `name` of `parent` in Commit, where it is empty by then.
  void StageFolderRemoval(Folder& parent, const char* name);

  void Commit();

 private:
  struct Write {
    Folder* folder;
    std::string temp;
    std::string name;
    std::string path;
  };
  struct Removal {
    Folder* folder;
    std::string name;
    std::string path;
    int flags;  // AT_REMOVEDIR for a folder
  };

  void MakeParents(const std::string& path);

  std::deque<Folder> folders_;  // a deque, so that a Folder stays where the changes point to it
  std::vector<std::string> made_folders_;
  std::vector<Write> writes_;
  std::vector<Removal> removals_;
  bool committed_ = false;
};

}  // namespace kalendo

#endif  // KALENDO_UI_FILE_CHANGES_H_
