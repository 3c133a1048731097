// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a command as an unprivileged container runs it, refused a mount namespace of its own: a
// seccomp filter, inherited by every process the command starts, fails each unshare(2) with
// EPERM, which `unshare --mount` meets too. Everything else passes, ptrace included, so that the
// tests that run a step under strace still do. Usage: refuse_mount_namespace COMMAND [ARG]...

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

// Fails unshare(2) with EPERM on x86-64 and lets every other call through; on another machine
// every call is let through, and the caller's check that the tests skipped finds no skip.
bool RefuseUnshare() {
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_unshare, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: refuse_mount_namespace COMMAND [ARG]...\n", stderr);
    return 2;
  }
  if (!RefuseUnshare()) {
    std::fprintf(stderr, "refuse_mount_namespace: no seccomp filter: %s\n", std::strerror(errno));
    return 1;
  }
  execvp(argv[1], argv + 1);
  std::fprintf(stderr, "refuse_mount_namespace: %s: %s\n", argv[1], std::strerror(errno));
  return 127;
}
