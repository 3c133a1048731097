// SPDX-License-Identifier: GPL-3.0-or-later
// A step of the core run with one system call made to fail, to wait or to kill it, for what the
// kernel will not do on demand (EIO or EINTR on an open, a failed directory read, a slow call that
// leaves room for a race, a crash at a given step).
//
// The step runs in tests/core/io_error_probe under strace's fault injection, in a child process,
// so the test process itself is never traced. strace is required: where it cannot be started the
// test fails, it does not skip.

#ifndef KALENDO_TESTS_CORE_FAULT_INJECTION_H_
#define KALENDO_TESTS_CORE_FAULT_INJECTION_H_

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

namespace kalendo {

struct InjectedFault {
  const char* syscall;           // "openat"
  const char* error;             // "EIO"; nullptr for a call that only waits (see `delay_us`)
  const char* path;              // only the calls on this path count; nullptr for every call
  const char* when = nullptr;    // which of those calls: "2" the second, "2+" from it on; all
  long delay_us = 0;             // how long each such call waits before it runs
  const char* signal = nullptr;  // "SIGKILL": sent as such a call is entered; it never runs
};

// io_error_probe running under strace, started with `args` while `fault` holds.
class FaultedProbe {
 public:
  FaultedProbe(const InjectedFault& fault, const std::vector<std::string>& args) {
    // LeakSanitizer cannot stop the threads of a traced process; the test process still checks.
    const char* asan_options = getenv("ASAN_OPTIONS");
    const std::string probe_asan_options =
        "ASAN_OPTIONS=" + std::string(asan_options != nullptr ? asan_options : "") +
        ":detect_leaks=0";
    const std::string syscall = fault.syscall;
    std::string inject = "inject=" + syscall;
    if (fault.error != nullptr) inject += std::string(":error=") + fault.error;
    if (fault.delay_us > 0) inject += ":delay_enter=" + std::to_string(fault.delay_us);
    if (fault.signal != nullptr) inject += std::string(":signal=") + fault.signal;
    if (fault.when != nullptr) inject += std::string(":when=") + fault.when;
    std::vector<std::string> command = {"strace", "--quiet=all",      "-o", "/dev/null",
                                        "-E",     probe_asan_options, "-e", "trace=" + syscall};
    if (fault.path != nullptr) command.insert(command.end(), {"-P", fault.path});
    command.insert(command.end(), {"-e", inject, KALENDO_IO_ERROR_PROBE});
    command.insert(command.end(), args.begin(), args.end());
    signal_ = fault.signal;
    std::vector<char*> argv;
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);

    int fds[2];
    if (pipe(fds) != 0) {
      ADD_FAILURE() << "pipe: " << errno;
      return;
    }
    child_ = fork();
    if (child_ == 0) {
      dup2(fds[1], STDOUT_FILENO);
      close(fds[0]);
      close(fds[1]);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    close(fds[1]);
    output_ = fds[0];
  }
  ~FaultedProbe() {
    if (child_ > 0) Finish();
  }
  FaultedProbe(const FaultedProbe&) = delete;
  FaultedProbe& operator=(const FaultedProbe&) = delete;

  // The next line the probe prints, without its newline; "" once it has ended.
  std::string ReadLine() {
    std::string line;
    char c;
    for (ssize_t n; (n = read(output_, &c, 1)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 || c == '\n') break;
      line += c;
    }
    return line;
  }

  // The rest of what the probe prints, once it has ended.
  std::string Finish() {
    std::string output;
    char buffer[256];
    for (ssize_t n; output_ >= 0 && (n = read(output_, buffer, sizeof buffer)) != 0;) {
      if (n > 0) {
        output.append(buffer, static_cast<std::size_t>(n));
      } else if (errno != EINTR) {
        break;
      }
    }
    if (output_ >= 0) close(output_);
    output_ = -1;
    int status = 0;
    if (child_ < 0 || waitpid(child_, &status, 0) != child_) {
      ADD_FAILURE() << "the probe could not be started: " << errno;
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
      ADD_FAILURE() << "strace could not be started; scripts/setup.sh installs it";
    } else if (WIFSIGNALED(status) && signal_ != nullptr &&
               "SIG" + std::string(sigabbrev_np(WTERMSIG(status))) == signal_) {
      // The injected signal ended the probe, and strace with it; the output tells how far it got.
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      ADD_FAILURE() << "strace or the probe failed, status " << status;
    }
    child_ = -1;
    return output;
  }

 private:
  pid_t child_ = -1;
  int output_ = -1;
  const char* signal_ = nullptr;
};

// What io_error_probe printed, run with `args` while `fault` holds.
//   ProbeUnderFault({"openat", "EIO", "/proc/self/mountinfo"}, {"volumes"})
//   // "code 5: I/O error 5\n"
inline std::string ProbeUnderFault(const InjectedFault& fault,
                                   const std::vector<std::string>& args) {
  return FaultedProbe(fault, args).Finish();
}

}  // namespace kalendo

#endif  // KALENDO_TESTS_CORE_FAULT_INJECTION_H_
