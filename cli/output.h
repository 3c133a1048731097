// SPDX-License-Identifier: GPL-3.0-or-later
// How kalendo-cli writes names, lines and messages, and how it ends its output.
//
// A name is written escaped (core/time/escaped_name.h), so that no byte of it acts on a terminal
// or breaks the line format and it reads back exactly. With --null a line ends with a NUL instead
// of a newline and names are written raw, as find -print0 writes them. Messages on standard error
// always take the escaped form. Each write takes a progress line away first (progress.h).

#ifndef KALENDO_CLI_OUTPUT_H_
#define KALENDO_CLI_OUTPUT_H_

#include <functional>
#include <string>
#include <string_view>

#include "core/time/escaped_name.h"

namespace kalendo::cli {

// Writes `text` to standard output as it is; a write that fails keeps its reason for EndOutput.
void WriteOut(std::string_view text);

// Writes lines to standard output, ended by a newline or, with `null`, a NUL.
class LineWriter {
 public:
  explicit LineWriter(bool null) noexcept : null_(null) {}

  // The name as a line's last field.
  std::string Name(std::string_view name) const {
    return null_ ? std::string(name) : EscapedName(name);
  }
  // Writes `line` and its end.
  void Write(std::string_view line) const;

 private:
  bool null_;
};

// Writes "kalendo-cli: <what>: <reason>" to standard error, both escaped: a reason may quote
// what the user typed.
void Complain(std::string_view what, std::string_view reason);

// Writes "kalendo-cli: <context> <name>: <reason>", `name` and `reason` escaped:
// "cannot set the stamp of".
void Complain(std::string_view context, std::string_view name, std::string_view reason);

// Runs `command` under the program's last guard and gives its exit code: an exception that
// escapes it is named on standard error as "kalendo-cli: <what>", escaped ("kalendo-cli: memory
// exhausted" for an allocation that failed, as coreutils says), and the code is then kFailure.
int Guarded(const std::function<int()>& command);

// Flushes and closes standard output and standard error, as a program ends: kFailure after
// "kalendo-cli: write error: <reason>" when standard output could not be written (a full disk,
// /dev/full, a closed pipe), kFailure also when any message of the run (a warning, a verbose
// line) could not be written to standard error, else `code`.
int EndOutput(int code);

}  // namespace kalendo::cli

#endif  // KALENDO_CLI_OUTPUT_H_
