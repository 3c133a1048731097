// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/history/step.h"

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>

namespace kalendo {

std::string NewStepId() {
  std::uint64_t bits = 0;
  ssize_t got;
  do {
    got = getrandom(&bits, sizeof bits, 0);
  } while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(sizeof bits)) {
    // Where getrandom is refused (an old kernel, a sandbox), the clock, the process and a count
    // still tell the ids of all processes apart, mixed by splitmix64.
    static std::uint64_t count = 0;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    bits = static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000 +
           static_cast<std::uint64_t>(now.tv_nsec) + (static_cast<std::uint64_t>(getpid()) << 40) +
           ++count * 0x9e3779b97f4a7c15;
    bits = (bits ^ (bits >> 30)) * 0xbf58476d1ce4e5b9;
    bits = (bits ^ (bits >> 27)) * 0x94d049bb133111eb;
    bits ^= bits >> 31;
  }
  constexpr char kHex[] = "0123456789abcdef";
  constexpr std::size_t kLength = 16;
  std::string id(kLength, '0');
  for (std::size_t i = 0; i < kLength; ++i) id[i] = kHex[(bits >> (60 - 4 * i)) & 0xf];
  return id;
}

timespec StepTimeNow() noexcept {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

}  // namespace kalendo
