// SPDX-License-Identifier: GPL-3.0-or-later
// Reads the input as a command line, its arguments separated by NUL bytes. Aborts when anything
// escapes, when reading it twice gives two answers, or when a command line that reads breaks what
// the commands rely on: a get or set with files, set with exactly one source of its time (a
// capture time, which a --shift may move, counting as one), files as operands or from a list and
// never both, a --shift of seconds that are not 0, an undo count from 1, the options of a capture
// time only beside the ones they qualify, --clock-from only for a set from the photos without a
// --shift or a sidecar and with a FILE, --progress only for a command over files, every file one
// of the arguments, and no negative number taken for an option.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cli/arguments.h"
#include "fuzz/fuzz_input.h"

namespace {

using kalendo::cli::Arguments;
using kalendo::cli::Command;
using kalendo::cli::DirectoryStamps;
using kalendo::cli::ParseArguments;
using kalendo::fuzz::Check;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool Same(const Arguments& a, const Arguments& b) {
  return a.command == b.command && a.stamp == b.stamp && a.text == b.text &&
         a.reference == b.reference && a.shift == b.shift && a.now == b.now &&
         a.recursive == b.recursive && a.all == b.all && a.dry_run == b.dry_run &&
         a.verbose == b.verbose && a.null == b.null && a.no_journal == b.no_journal &&
         a.progress == b.progress && a.from_photo == b.from_photo && a.from_name == b.from_name &&
         a.from_sidecar == b.from_sidecar && a.sidecar_first == b.sidecar_first &&
         a.name_date == b.name_date && a.photo == b.photo && a.exact == b.exact &&
         a.local_video_time == b.local_video_time && a.capture_zone == b.capture_zone &&
         a.clock_from == b.clock_from && a.directories == b.directories && a.count == b.count &&
         a.files == b.files && a.files0_from == b.files0_from && a.error == b.error;
}

// The arguments of the input, separated by NUL bytes, at most 64 of them.
std::vector<std::string> ArgumentsOf(std::string_view input) {
  std::vector<std::string> args;
  while (!input.empty() && args.size() < 64) {
    const std::size_t end = input.find('\0');
    args.emplace_back(input.substr(0, end));
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
  }
  return args;
}

// A minus sign and digits is an operand, so a digit is an unknown option only inside a cluster
// of other letters ("-r5").
void CheckUnknownOption(const std::string& error, const std::vector<std::string>& args) {
  if (error.size() <= 2 || error[0] != '-' || !IsDigit(error[1]) ||
      !error.ends_with(": unknown option")) {
    return;
  }
  Check(std::any_of(args.begin(), args.end(), [&](const std::string& arg) {
    return arg.size() > 1 && arg[0] == '-' && arg[1] != '-' &&
           !std::all_of(arg.begin() + 1, arg.end(), IsDigit) &&
           arg.find(error[1]) != std::string::npos;
  }));
}

// What a command line that reads gives its command: files for a get or a set and for no other,
// as operands or as the list of --files0-from and never both, and exactly the sources of its time
// that the command takes.
void CheckCommand(const Arguments& arguments) {
  const bool files = arguments.files0_from ? arguments.files.empty() : !arguments.files.empty();
  const bool capture = arguments.from_photo || arguments.from_name || arguments.from_sidecar;
  const int fixed = arguments.stamp.has_value() + arguments.text.has_value() +
                    arguments.reference.has_value() + arguments.now;
  const int sources = fixed + arguments.shift.has_value() + capture;
  switch (arguments.command) {
    case Command::kGet:
      Check(files && sources == 0);
      break;
    case Command::kSet:
      // Folders dated by their newest entries need no time of their own.
      Check(files && (capture ? fixed == 0
                              : sources == 1 || (sources == 0 && arguments.directories ==
                                                                     DirectoryStamps::kNewest)));
      break;
    case Command::kConvert:
      Check(arguments.files.empty() && !arguments.files0_from && sources == 1 &&
            (arguments.stamp.has_value() || arguments.text.has_value()));
      break;
    case Command::kUndo:
      Check(arguments.count >= 1 && arguments.files.empty() && !arguments.files0_from &&
            sources == 0);
      break;
    case Command::kHelp:
    case Command::kVersion:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> args =
      ArgumentsOf(std::string_view(reinterpret_cast<const char*>(data), size));
  const Arguments arguments = ParseArguments(args);
  Check(Same(arguments, ParseArguments(args)));
  if (!arguments.error.empty()) {
    CheckUnknownOption(arguments.error, args);
    return 0;
  }
  for (const std::string& file : arguments.files) {
    Check(std::find(args.begin(), args.end(), file) != args.end());
  }
  // --help and --version win over every other option, checked or not.
  if (arguments.command != Command::kHelp && arguments.command != Command::kVersion) {
    Check(!arguments.name_date || arguments.from_name);
    Check(!arguments.local_video_time.has_value() || arguments.from_photo || arguments.photo);
    Check(!arguments.photo || arguments.command == Command::kGet);
    Check(!arguments.exact || arguments.command == Command::kGet);
    Check(!arguments.capture_zone || arguments.from_photo || arguments.from_name);
    Check(arguments.clock_from.empty() ||
          (arguments.command == Command::kSet && arguments.from_photo && !arguments.shift &&
           !arguments.from_sidecar));
    for (const kalendo::cli::ClockFrom& clock : arguments.clock_from) Check(!clock.file.empty());
    Check(!arguments.progress || arguments.command != Command::kConvert);
    Check(arguments.directories == DirectoryStamps::kNone ||
          (arguments.command == Command::kSet && arguments.recursive));
    Check(arguments.directories != DirectoryStamps::kRunTime ||
          !(arguments.from_photo || arguments.from_name || arguments.from_sidecar));
  }
  CheckCommand(arguments);
  if (arguments.shift) Check(*arguments.shift != 0);
  return 0;
}
