// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/progress.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kalendo::cli {
namespace {

constexpr std::int64_t kRedrawNanoseconds = 100'000'000;  // ten drawings a second at most
constexpr std::int64_t kLookNanoseconds = 10'000'000;     // what a stride aims at between looks
constexpr std::uint32_t kMostStride = 4096;

// The longest line: "kalendo-cli: " and a phase's name, three counts of at most 20 digits each,
// and their words.
constexpr std::size_t kMostWidth = 160;

// The width of the line drawn on the terminal, 0 where none is; one for the whole program, as
// every phase and every message share the one line of the terminal.
std::size_t drawn_width = 0;
// Whether the line may still be drawn: until a write of it fails.
bool drawable = true;
// Whether standard output is a terminal, as a progress shown finds it: asked once, not at every
// line of output.
bool output_on_terminal = false;

std::int64_t Now() noexcept {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

// Writes the `size` bytes of `bytes` to standard error; false, and no drawing after, where that
// fails.
bool WriteLine(const char* bytes, std::size_t size) noexcept {
  if (std::fwrite(bytes, 1, size, stderr) == size) return true;
  drawable = false;
  return false;
}

}  // namespace

Progress::Progress(bool asked, std::string_view what) noexcept
    : shown_(asked && isatty(STDERR_FILENO) == 1), what_(what) {
  if (!shown_) return;
  started_ = looked_ = drawn_ = Now();
  output_on_terminal = isatty(STDOUT_FILENO) == 1;
}

Progress::~Progress() { End(); }

void Progress::Begin(std::string_view what, std::uint64_t total) noexcept {
  End();
  open_ = true;
  what_ = what;
  total_ = total;
  count_ = 0;
  unlooked_ = 0;
  if (shown_) started_ = looked_ = Now();
}

void Progress::End() noexcept {
  if (!open_) return;
  open_ = false;
  if (shown_) Draw(Now(), true);
}

void Progress::Look() noexcept {
  unlooked_ = 0;
  const std::int64_t now = Now();
  // The stride follows the files' pace: a look a hundredth of a second or so after the last.
  if (now - looked_ < kLookNanoseconds / 2) {
    stride_ = std::min(stride_ * 2, kMostStride);
  } else if (now - looked_ > kLookNanoseconds * 2) {
    stride_ = std::max(stride_ / 2, 1U);
  }
  looked_ = now;
  if (now - drawn_ >= kRedrawNanoseconds) Draw(now, false);
}

void Progress::Draw(std::int64_t now, bool end) noexcept {
  drawn_ = now;
  if (!drawable) return;
  char line[kMostWidth + 3];
  const auto counted = static_cast<unsigned long long>(count_);
  int length =
      std::snprintf(line, kMostWidth, "\rkalendo-cli: %.*s%s%llu", static_cast<int>(what_.size()),
                    what_.data(), what_.empty() ? "" : " ", counted);
  if (total_ != 0) {
    length += std::snprintf(line + length, kMostWidth - length, " of %llu",
                            static_cast<unsigned long long>(total_));
  }
  length += std::snprintf(line + length, kMostWidth - length, "%s",
                          (total_ != 0 ? total_ : count_) == 1 ? " file" : " files");
  if (const std::int64_t elapsed = now - started_; elapsed > 0) {
    const double rate = static_cast<double>(count_) * 1e9 / static_cast<double>(elapsed);
    length += std::snprintf(line + length, kMostWidth - length, ", %llu files/s",
                            static_cast<unsigned long long>(rate));
  }
  auto width = static_cast<std::size_t>(length) - 1;  // without the carriage return
  // Blanks over what is left of a longer line drawn before.
  for (; width < drawn_width; ++width) line[width + 1] = ' ';
  std::size_t size = width + 1;
  if (end) line[size++] = '\n';
  drawn_width = WriteLine(line, size) && !end ? width : 0;
}

void TakeAwayProgressLine() noexcept {
  if (drawn_width == 0) return;
  char blanks[kMostWidth + 2];
  blanks[0] = '\r';
  std::memset(blanks + 1, ' ', drawn_width);
  blanks[drawn_width + 1] = '\r';
  const std::size_t size = drawn_width + 2;
  drawn_width = 0;
  WriteLine(blanks, size);
}

void TakeAwayProgressLineForOutput() noexcept {
  if (output_on_terminal) TakeAwayProgressLine();
}

}  // namespace kalendo::cli
