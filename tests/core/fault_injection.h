// A step of the core run with one system call made to fail, for the errors that the kernel will
// not give on demand (EIO or EINTR on an open, EACCES from getcwd).
//
// The step runs in tests/core/io_error_probe under strace's fault injection, in a child process,
// so the test process itself is never traced. strace is required: where it cannot be started the
// test fails, it does not skip.

#ifndef KALENDO_TESTS_CORE_FAULT_INJECTION_H_
#define KALENDO_TESTS_CORE_FAULT_INJECTION_H_

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

namespace kalendo {

struct InjectedFault {
  const char* syscall;  // "openat"
  const char* error;    // "EIO"
  const char* path;     // only the calls on this path fail; nullptr for every call
};

// What io_error_probe printed, run with `args` while `fault` fails the system call.
//   ProbeUnderFault({"openat", "EIO", "/proc/self/mountinfo"}, {"volumes"})
//   // "code 5: I/O error 5\n"
inline std::string ProbeUnderFault(const InjectedFault& fault,
                                   const std::vector<std::string>& args) {
  // LeakSanitizer cannot stop the threads of a traced process; the test process still checks.
  const char* asan_options = getenv("ASAN_OPTIONS");
  const std::string probe_asan_options =
      "ASAN_OPTIONS=" + std::string(asan_options != nullptr ? asan_options : "") +
      ":detect_leaks=0";
  const std::string syscall = fault.syscall;
  std::vector<std::string> command = {"strace", "--quiet=all",      "-o", "/dev/null",
                                      "-E",     probe_asan_options, "-e", "trace=" + syscall};
  if (fault.path != nullptr) command.insert(command.end(), {"-P", fault.path});
  command.insert(command.end(),
                 {"-e", "inject=" + syscall + ":error=" + fault.error, KALENDO_IO_ERROR_PROBE});
  command.insert(command.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);

  int fds[2];
  if (pipe(fds) != 0) {
    ADD_FAILURE() << "pipe: " << errno;
    return "";
  }
  const pid_t child = fork();
  if (child == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(fds[1]);
  std::string output;
  char buffer[256];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) != 0;) {
    if (n > 0) {
      output.append(buffer, static_cast<std::size_t>(n));
    } else if (errno != EINTR) {
      break;
    }
  }
  close(fds[0]);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) {
    ADD_FAILURE() << "the probe could not be started: " << errno;
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
    ADD_FAILURE() << "strace could not be started; scripts/setup.sh installs it";
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "strace or the probe failed, status " << status;
  }
  return output;
}

}  // namespace kalendo

#endif  // KALENDO_TESTS_CORE_FAULT_INJECTION_H_
