// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "cli/commands.h"
#include "cli/progress.h"

namespace kalendo::cli {
namespace {

// The error number of the first write to standard output that failed; 0 while none has. A write
// larger than the stream's buffer fails as it is made, and the flush at the end then has no reason
// left to give.
int first_write_error = 0;

}  // namespace

void WriteOut(std::string_view text) {
  TakeAwayProgressLineForOutput();
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() && first_write_error == 0) {
    first_write_error = errno;
  }
}

void LineWriter::Write(std::string_view line) const {
  WriteOut(line);
  WriteOut(null_ ? std::string_view("\0", 1) : std::string_view("\n"));
}

void Complain(std::string_view what, std::string_view reason) {
  std::string line = "kalendo-cli: ";
  line += EscapedName(what);
  line += ": ";
  line += EscapedName(reason);
  line += '\n';
  TakeAwayProgressLine();
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void Complain(std::string_view context, std::string_view name, std::string_view reason) {
  std::string line = "kalendo-cli: ";
  line += context;
  line += ' ';
  line += EscapedName(name);
  line += ": ";
  line += EscapedName(reason);
  line += '\n';
  TakeAwayProgressLine();
  std::fwrite(line.data(), 1, line.size(), stderr);
}

int Guarded(const std::function<int()>& command) {
  try {
    return command();
  } catch (const std::bad_alloc&) {
    std::fputs("kalendo-cli: memory exhausted\n", stderr);  // nothing more is allocated here
  } catch (const std::exception& error) {
    std::fprintf(stderr, "kalendo-cli: %s\n", EscapedName(error.what()).c_str());
  } catch (...) {
    std::fputs("kalendo-cli: an error of no known kind\n", stderr);
  }
  return kFailure;
}

int EndOutput(int code) {
  // The error of a write that failed stays with the stream; the flush and close give its reason.
  errno = 0;
  const bool had_error = std::ferror(stdout) != 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int flush_error = errno;
  const bool closed = std::fclose(stdout) == 0;
  const int close_error = errno;
  const int error = first_write_error != 0 ? first_write_error
                    : flush_error != 0     ? flush_error
                                           : close_error;
  if (had_error || !flushed || !closed) {
    if (error != 0) {
      std::fprintf(stderr, "kalendo-cli: write error: %s\n", std::strerror(error));
    } else {
      std::fputs("kalendo-cli: write error\n", stderr);
    }
    code = kFailure;
  }
  // Standard error is unbuffered: a message that could not be written has failed already, and
  // only the stream's error remembers it.
  const bool stderr_failed = std::ferror(stderr) != 0;
  if (std::fclose(stderr) != 0 || stderr_failed) code = kFailure;
  return code;
}

}  // namespace kalendo::cli
