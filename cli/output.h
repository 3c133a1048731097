// How kalendo-cli writes names and lines.
//
// A name is written as its bytes, valid UTF-8 or not, so that it can be given back to the shell;
// only what would break the line format is escaped: a tab as \t, a newline as \n and a backslash
// as \\. With --null a line ends with a NUL instead of a newline and names are written raw, as
// find -print0 writes them. Messages on standard error always take the escaped form.

#ifndef KALENDO_CLI_OUTPUT_H_
#define KALENDO_CLI_OUTPUT_H_

#include <string>
#include <string_view>

namespace kalendo::cli {

// `name` with a tab, a newline and a backslash escaped.
//   EscapedName("a\tb\\c")  // "a\\tb\\\\c"
std::string EscapedName(std::string_view name);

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

// Writes "kalendo-cli: <what>: <reason>" to standard error, `what` escaped.
void Complain(std::string_view what, std::string_view reason);

}  // namespace kalendo::cli

#endif  // KALENDO_CLI_OUTPUT_H_
