// SPDX-License-Identifier: GPL-3.0-or-later
// Small helpers that the core and window tests share.

#ifndef KALENDO_TESTS_TEST_SUPPORT_H_
#define KALENDO_TESTS_TEST_SUPPORT_H_

#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/files/name_list.h"
#include "core/time/exceptions.h"

namespace kalendo::test_support {

// The unprivileged user, and its group, that a test run as root takes on where permissions
// matter.
inline constexpr uid_t kNobody = 65534;

// The instant of a date and time in UTC.
inline std::time_t Utc(int year, int month, int day, int hour, int minute, int second) {
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  return timegm(&fields);
}

// Sets TZ for the life of the object, and what it was before afterwards.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> old_;
};

// The message of the error of class `Error` that `action` raises, or "" when it raises nothing.
template <typename Error = Exception, typename F>
std::string MessageOf(F action) {
  try {
    action();
  } catch (const Error& error) {
    return error.Message();
  }
  return "";
}

// The message of the EConvertError that `action` raises, or "" when it raises nothing.
template <typename F>
std::string ConvertErrorOf(F action) {
  return MessageOf<EConvertError>(action);
}

// The names of `list` in its order, read one by one as the lists read them, to compare with a
// table.
inline std::vector<std::string> NamesIn(const NameList& list) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < list.size(); ++i) names.emplace_back(list[i]);
  return names;
}

// The stamp of a local date and time, packed field by field: the tests' own packing, kept apart
// from the one they check.
constexpr std::int32_t Pack(int year, int month, int day, int hour, int minute, int second) {
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(year - 1980) << 25 | static_cast<std::uint32_t>(month) << 21 |
      static_cast<std::uint32_t>(day) << 16 | static_cast<std::uint32_t>(hour) << 11 |
      static_cast<std::uint32_t>(minute) << 5 | static_cast<std::uint32_t>(second / 2));
}
static_assert(Pack(1995, 6, 7, 13, 5, 9) == 516384932);
static_assert(Pack(2107, 12, 31, 23, 59, 58) == -6307971);

// The names of the locales the machine has, as `locale -a` lists them; none where it cannot run.
inline std::vector<std::string> InstalledLocales() {
  std::vector<std::string> names;
  const std::unique_ptr<FILE, decltype(&pclose)> list(popen("locale -a 2>/dev/null", "r"), &pclose);
  if (!list) return names;
  char line[256];
  while (std::fgets(line, sizeof line, list.get()) != nullptr) {
    std::string name(line);
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    if (!name.empty()) names.push_back(std::move(name));
  }
  return names;
}

// The exit status of `command` run with its output discarded; 127 when it cannot be started.
inline int RunCommand(std::vector<std::string> command) {
  std::vector<char*> argv;
  for (std::string& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What keeps a process here from mounts of its own, in the words of a test's skip; none where a
// child process can take a mount namespace of its own and make its root private, the two steps
// that every test that mounts takes first (itself, or through `unshare --mount`). An unprivileged
// container (or a seccomp filter) refuses the first; a plain chroot the second, its root being
// no mount point. Found once, in a child process, so that this one keeps the machine's table.
inline const std::optional<std::string>& MountNamespaceRefusal() {
  static const std::optional<std::string> refusal = []() -> std::optional<std::string> {
    struct Failure {
      int step;  // 0 for none, 1 for unshare, 2 for making the root private
      int error;
    } failure{};
    int fds[2];
    if (pipe(fds) != 0) return std::string("needs a mount namespace: no pipe to ask a child");
    const pid_t child = fork();
    if (child == 0) {
      close(fds[0]);
      Failure found{};
      if (unshare(CLONE_NEWNS) != 0) {
        found = {1, errno};
      } else if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        found = {2, errno};
      }
      _exit(write(fds[1], &found, sizeof found) == sizeof found ? 0 : 1);
    }
    close(fds[1]);
    const bool answered = child > 0 && read(fds[0], &failure, sizeof failure) == sizeof failure;
    close(fds[0]);
    if (child > 0) waitpid(child, nullptr, 0);
    if (!answered)
      return std::string("needs a mount namespace: the child that asks did not answer");
    switch (failure.step) {
      case 0:
        return std::nullopt;
      case 1:
        return "needs a mount namespace: unshare(CLONE_NEWNS) is refused (" +
               std::string(std::strerror(failure.error)) +
               "): run the tests as root outside an unprivileged container, or under --privileged";
      default:
        return "needs a mount namespace: the root cannot be made private (" +
               std::string(std::strerror(failure.error)) +
               "): run the tests in a root that is a mount point, not in a plain chroot";
    }
  }();
  return refusal;
}

// An image of `size` bytes made in `directory` by `mkfs` (the command and its options; the
// image's path follows them) and loop-mounted as `type` at `directory`/`name`, which it gives; ""
// when it cannot be (the mkfs missing, no loop device). Only in a mount namespace of the caller's
// own, so that the machine's table never holds it; the loop device goes with its unmount.
inline std::string MountImage(const std::string& directory, const std::string& name,
                              const std::string& type, off_t size, std::vector<std::string> mkfs) {
  const std::string image = directory + "/" + name + ".img";
  std::string volume = directory + "/" + name;
  const int fd = open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const bool made = fd >= 0 && ftruncate(fd, size) == 0;
  if (fd >= 0) close(fd);
  mkfs.push_back(image);
  if (!made || mkdir(volume.c_str(), 0755) != 0 || RunCommand(std::move(mkfs)) != 0 ||
      RunCommand({"mount", "-t", type, "-o", "loop", image, volume}) != 0) {
    return "";
  }
  return volume;
}

// A volume that keeps coarser times than asked, and whose type does not say so: an ext3 image
// with 128-byte inodes keeps whole seconds only, and moves a time past 2038-01-19 03:14:07 UTC to
// that one. At `directory`/volume, as MountImage mounts it.
inline std::string MountCoarseVolume(const std::string& directory) {
  return MountImage(directory, "volume", "ext3", 8 << 20, {"mkfs.ext3", "-q", "-F", "-I", "128"});
}

// A volume that keeps every time of its type to the nanosecond: an ext4 image with 256-byte
// inodes, at `directory`/ext4.
inline std::string MountExt4Volume(const std::string& directory) {
  return MountImage(directory, "ext4", "ext4", 16 << 20, {"mkfs.ext4", "-q", "-F", "-I", "256"});
}

}  // namespace kalendo::test_support

#endif  // KALENDO_TESTS_TEST_SUPPORT_H_
