// The command line of kalendo-cli, read without running anything.
//
// GNU conventions: options anywhere among the operands, long options by any unique prefix and
// with "=VALUE" or the next argument as value, short options clustered ("-rv"), "--" ending the
// options and "-" an operand. A minus sign followed by digits where a DOSTIME is due is that
// value, since every stamp from 2044 on is negative. What is wrong with the command line is one
// message; what is wrong with a value (a DOSTIME that is no number) is left to the conversion.

#ifndef KALENDO_CLI_ARGUMENTS_H_
#define KALENDO_CLI_ARGUMENTS_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kalendo::cli {

enum class Command { kHelp, kVersion, kGet, kSet, kConvert, kUndo };

struct Arguments {
  Command command = Command::kHelp;
  std::optional<std::string> stamp;      // DOSTIME, as written
  std::optional<std::string> text;       // --text
  std::optional<std::string> reference;  // --reference
  bool now = false;
  bool recursive = false;
  bool all = false;
  bool dry_run = false;
  bool verbose = false;
  bool null = false;
  bool no_journal = false;
  std::optional<std::string> count;  // undo's N, as written
  std::vector<std::string> files;
  // The usage error, as "<what>: <reason>"; empty for a command line that reads.
  std::string error;
};

// The name a command is given by.
std::string_view CommandName(Command command);

// The command line `args` (argv without the program's name).
//   ParseArguments({"set", "-v", "-2145320960", "a.txt"})  // kSet, verbose, stamp "-2145320960"
Arguments ParseArguments(const std::vector<std::string>& args);

}  // namespace kalendo::cli

#endif  // KALENDO_CLI_ARGUMENTS_H_
