// SPDX-License-Identifier: GPL-3.0-or-later
// Scratch directories for tests that touch the file system (on tmpfs too, for trees of many
// files), and ways to run a step of such a test as an ordinary user or with mounts of its own.
//
// Tests run as root in CI, where permissions do not bind; a step that needs an ordinary user's
// view runs in a child process as uid and gid 65534 and hands its result back through a pipe.
// Run by another user, the step runs directly. A step that mounts a file system runs in a child
// process with a mount namespace of its own, so the machine's mount table is never touched.

#ifndef KALENDO_TESTS_CORE_FILE_FIXTURE_H_
#define KALENDO_TESTS_CORE_FILE_FIXTURE_H_

#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "core/files/clock_table.h"
#include "tests/test_support.h"

namespace kalendo {

using test_support::kNobody;

inline bool RunningAsRoot() { return geteuid() == 0; }

// A fresh directory under the test's temporary directory, open to every user for searching and
// reading, removed with everything in it when the object goes.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = testing::TempDir() + "kalendo-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp: " << errno;
    path_ = pattern;
    chmod(path_.c_str(), 0755);
  }
  ~ScratchDir() {
    // Directories a test closed to its owner are opened again so that everything can go.
    nftw(
        path_.c_str(),
        [](const char* path, const struct stat* status, int type, FTW*) {
          if (type == FTW_D || type == FTW_DNR) chmod(path, status->st_mode | S_IRWXU);
          return 0;
        },
        16, FTW_PHYS);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

// A fresh directory on tmpfs (/dev/shm), removed with everything in it when the object goes;
// none where there is no tmpfs with `inodes` inodes free.
class TmpfsDir {
 public:
  explicit TmpfsDir(std::uint64_t inodes) {
    struct statvfs volume {};
    if (statvfs("/dev/shm", &volume) != 0 || volume.f_favail < inodes) return;
    std::string pattern = "/dev/shm/kalendo-test-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TmpfsDir() {
    if (!path_.empty()) std::filesystem::remove_all(path_);
  }
  TmpfsDir(const TmpfsDir&) = delete;
  TmpfsDir& operator=(const TmpfsDir&) = delete;

  // "" for none.
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// How a child process is set up before it runs a step.
enum class ChildSetup {
  kOrdinaryUser,  // uid and gid 65534, no supplementary groups
  kOwnMounts,     // a mount namespace of its own, so its mounts never reach the machine's table
};

// The result of `step()`, run in a child process set up as `setup` says.
template <typename Step>
auto InChildProcess(ChildSetup setup, Step step) -> decltype(step()) {
  using Result = decltype(step());
  static_assert(std::is_trivially_copyable_v<Result>);
  int fds[2];
  if (pipe(fds) != 0) {
    ADD_FAILURE() << "pipe: " << errno;
    return Result{};
  }
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    if (setup == ChildSetup::kOrdinaryUser &&
        (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
         setresuid(kNobody, kNobody, kNobody) != 0)) {
      _exit(3);
    }
    if (setup == ChildSetup::kOwnMounts &&
        (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr))) {
      _exit(5);
    }
    const Result result = step();
    const bool written = write(fds[1], &result, sizeof result) == sizeof result;
    _exit(written ? 0 : 4);
  }
  close(fds[1]);
  Result result{};
  const bool complete = child > 0 && read(fds[0], &result, sizeof result) == sizeof result;
  close(fds[0]);
  int status = 0;
  if (child > 0) waitpid(child, &status, 0);
  EXPECT_TRUE(complete && WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the step in a child process failed, status " << status;
  return result;
}

// The result of `step()`, run as uid and gid 65534 when the test runs as root.
template <typename Step>
auto AsOrdinaryUser(Step step) -> decltype(step()) {
  if (!RunningAsRoot()) return step();
  return InChildProcess(ChildSetup::kOrdinaryUser, step);
}

// Returns to the current directory of the moment of construction when it goes.
class CurrentDirectoryGuard {
 public:
  CurrentDirectoryGuard() : fd_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~CurrentDirectoryGuard() {
    if (fd_ < 0) return;
    EXPECT_EQ(fchdir(fd_), 0);
    close(fd_);
  }
  CurrentDirectoryGuard(const CurrentDirectoryGuard&) = delete;
  CurrentDirectoryGuard& operator=(const CurrentDirectoryGuard&) = delete;

 private:
  int fd_;
};

// For the life of the object, the process's clock table takes the volume that holds `path` for
// one of type `fs_type` mounted with `super_options`, sys_tz being UTC; every other device is in
// no mount line.
class ScopedVolumeType {
 public:
  ScopedVolumeType(const std::string& path, const std::string& fs_type,
                   const std::string& super_options) {
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    const std::string line = "40 1 " + std::to_string(major(status.st_dev)) + ":" +
                             std::to_string(minor(status.st_dev)) + " / /media/card rw - " +
                             fs_type + " /dev/sdz1 " + super_options + "\n";
    before_ = ReplaceClockSources(
        {[line] { return std::optional<std::string>(line); }, [] { return 0; }});
  }
  ~ScopedVolumeType() { ReplaceClockSources(std::move(before_)); }
  ScopedVolumeType(const ScopedVolumeType&) = delete;
  ScopedVolumeType& operator=(const ScopedVolumeType&) = delete;

 private:
  ClockSources before_;
};

}  // namespace kalendo

#endif  // KALENDO_TESTS_CORE_FILE_FIXTURE_H_
