// SPDX-License-Identifier: GPL-3.0-or-later
// A fresh temporary directory made the process's current directory for one window test: the
// browsing controls start in it and bare names resolve against it. When the object goes, the
// earlier current directory comes back and the scratch directory is removed.

#ifndef KALENDO_TESTS_UI_SCRATCH_DIRECTORY_H_
#define KALENDO_TESTS_UI_SCRATCH_DIRECTORY_H_

#include <unistd.h>

#include <QTemporaryDir>
#include <QtGlobal>
#include <string>

#include "core/files/directory.h"

namespace kalendo {

class ScratchDirectory {
 public:
  ScratchDirectory() : previous_(CurrentDirectory()) {
    if (!dir_.isValid() || chdir(dir_.path().toLocal8Bit().constData()) != 0) {
      qFatal("cannot enter a scratch directory");
    }
    path_ = CurrentDirectory();
  }
  ~ScratchDirectory() {
    if (chdir(previous_.c_str()) != 0) qFatal("cannot return to %s", previous_.c_str());
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  // The scratch directory as the process's current directory names it.
  const std::string& Path() const { return path_; }
  // The current directory from before.
  const std::string& Previous() const { return previous_; }

 private:
  std::string previous_;
  QTemporaryDir dir_;
  std::string path_;
};

}  // namespace kalendo

#endif  // KALENDO_TESTS_UI_SCRATCH_DIRECTORY_H_
