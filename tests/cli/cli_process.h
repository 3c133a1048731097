// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a program as a process of its own, as a user's shell would: its arguments, its directory
// and environment, its output gathered, its exit status.

#ifndef KALENDO_TESTS_CLI_CLI_PROCESS_H_
#define KALENDO_TESTS_CLI_CLI_PROCESS_H_

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace kalendo::process_test {

// The line that follows every usage error of kalendo-cli.
inline const std::string kTryHelp = "Try 'kalendo-cli --help' for more information.\n";

struct Result {
  std::string out;
  std::string err;
  int code = -1;
};

// Reads the child's standard output `out` and standard error `err` into `result` as they come,
// so that a child that writes much to either never waits on the other, then closes them.
inline void DrainBoth(int out, int err, Result& result) {
  pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  std::string* texts[2] = {&result.out, &result.err};
  char buffer[65536];
  for (int open = 2; open > 0;) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        texts[i]->append(buffer, got);
        continue;
      }
      close(fds[i].fd);
      fds[i].fd = -1;
      --open;
    }
  }
}

// A new pseudo-terminal's controlling end, its other end (ptsname) ready to be opened; -1 where
// none can be had.
inline int OpenTerminal() {
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal >= 0 && grantpt(terminal) == 0 && unlockpt(terminal) == 0) return terminal;
  if (terminal >= 0) close(terminal);
  ADD_FAILURE() << "no pseudo-terminal: " << errno;
  return -1;
}

// How a run's process is set up: its environment (beside XDG_STATE_HOME and HOME), what its
// standard input reads, where its standard output and standard error go, and how much memory it
// may map.
struct RunOptions {
  std::vector<std::string> env = {"TZ=UTC0", "LC_ALL=C"};
  std::string input = "";       // the file standard input reads; the caller's own where empty
  bool stdout_to_full = false;  // /dev/full, where every write fails with ENOSPC
  bool stderr_to_full = false;
  // A pseudo-terminal's controlling end (OpenTerminal), whose other end, raw (no newline becomes
  // a carriage return and a newline), is standard error, so that the run sees a terminal there:
  // `err` gathers its bytes. Closed once the run ends.
  int stderr_terminal = -1;
  bool stdout_to_terminal = false;  // with it, standard output on that terminal too, as in a shell
  rlim_t address_space = RLIM_INFINITY;  // the most virtual memory it may map (ulimit -v)
};

// The other end of the pseudo-terminal `terminal`, raw, open until the caller closes it; the
// terminal stays readable while it is open, also before the child opens its own.
inline int RawTerminalEnd(int terminal) {
  const char* name = ptsname(terminal);
  const int end = name != nullptr ? open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
  termios mode{};
  if (end < 0 || tcgetattr(end, &mode) != 0) {
    ADD_FAILURE() << "the pseudo-terminal's other end: " << errno;
    return end;
  }
  cfmakeraw(&mode);
  tcsetattr(end, TCSANOW, &mode);
  return end;
}

// What `binary` gives for `args`, run in `directory` with the environment of `options`.
inline Result RunBinary(const std::string& binary, const std::vector<std::string>& args,
                        const std::string& directory, const std::string& state,
                        const RunOptions& options = {}) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) ADD_FAILURE() << "pipe";
  const int terminal_end =
      options.stderr_terminal >= 0 ? RawTerminalEnd(options.stderr_terminal) : -1;
  const pid_t pid = fork();
  if (pid == 0) {
    if (!options.input.empty()) {
      const int input = open(options.input.c_str(), O_RDONLY);
      if (input < 0 || dup2(input, 0) < 0) _exit(126);
    }
    if (options.stdout_to_full) {
      const int full = open("/dev/full", O_WRONLY);
      dup2(full, 1);
    } else if (options.stdout_to_terminal && terminal_end >= 0) {
      dup2(terminal_end, 1);
    } else {
      dup2(out[1], 1);
    }
    if (options.stderr_to_full) {
      const int full = open("/dev/full", O_WRONLY);
      dup2(full, 2);
    } else if (terminal_end >= 0) {
      dup2(terminal_end, 2);
    } else {
      dup2(err[1], 2);
    }
    close(out[0]);
    close(err[0]);
    if (chdir(directory.c_str()) != 0) _exit(126);
    const rlimit address_space{options.address_space, options.address_space};
    if (setrlimit(RLIMIT_AS, &address_space) != 0) _exit(126);
    std::vector<char*> argv = {const_cast<char*>(binary.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> settings = options.env;
    settings.push_back("XDG_STATE_HOME=" + state);
    settings.push_back("HOME=/nonexistent");
    std::vector<char*> env;
    for (std::string& setting : settings) env.push_back(setting.data());
    env.push_back(nullptr);
    execve(binary.c_str(), argv.data(), env.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  Result result;
  if (options.stderr_terminal >= 0) {
    // The terminal reads as ended (EIO) once every process holding its other end has closed it.
    close(terminal_end);
    close(err[0]);
    DrainBoth(out[0], options.stderr_terminal, result);
  } else {
    DrainBoth(out[0], err[0], result);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace kalendo::process_test

#endif  // KALENDO_TESTS_CLI_CLI_PROCESS_H_
