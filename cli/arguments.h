// SPDX-License-Identifier: GPL-3.0-or-later
// The command line of kalendo-cli, read without running anything.
//
// GNU conventions: options anywhere among the operands, long options by any unique prefix and
// with "=VALUE" or the next argument as value, short options clustered ("-rv"), "--" ending the
// options and "-" an operand. An argument of a minus sign and decimal digits only is an operand,
// never an option, since every DOSTIME from 2044 on is negative (no option of ours is a digit).
// Every usage error is found here, as one message; what is wrong with a value that a conversion
// reads (a DOSTIME that is no number, a TEXT that is no date) is left to the conversion.

#ifndef KALENDO_CLI_ARGUMENTS_H_
#define KALENDO_CLI_ARGUMENTS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/time/zone_clock.h"

namespace kalendo::cli {

enum class Command { kHelp, kVersion, kGet, kSet, kConvert, kUndo };

// Which own stamps of the directories walked a set gives after their files: none, the run's
// time (--dirs), or each one's newest entry's (--dirs-from-newest).
enum class DirectoryStamps { kNone, kRunTime, kNewest };

// A --clock-from FILE=TIME: FILE was taken at TIME, both as written.
struct ClockFrom {
  std::string file;
  std::string time;

  friend bool operator==(const ClockFrom&, const ClockFrom&) = default;
};

struct Arguments {
  Command command = Command::kHelp;
  std::optional<std::string> stamp;      // DOSTIME, as written
  std::optional<std::string> text;       // --text
  std::optional<std::string> reference;  // --reference
  std::optional<std::int64_t> shift;     // --shift, in seconds, not 0
  bool from_photo = false;               // set --from-photo: each file's own capture time
  bool from_name = false;                // set --from-name: the time in each file's name
  bool from_sidecar = false;             // set --from-sidecar: the time of Google Takeout's JSON
  bool sidecar_first = false;            // --from-sidecar given before the other sources
  bool name_date = false;                // --name-date: a name's date alone, at 00:00:00
  bool photo = false;                    // get --photo: the capture time as a column
  bool exact = false;                    // get --exact: the exact text in place of the text
  std::optional<bool> local_video_time;  // --video-time: local (true) or utc (false)
  // --capture-zone: the zone of the capture times that carry none
  std::optional<NamedZone> capture_zone;
  // --clock-from, each as given: the clock of each FILE's camera moved to its TIME
  std::vector<ClockFrom> clock_from;
  bool now = false;
  bool recursive = false;
  bool all = false;
  bool dry_run = false;
  bool verbose = false;
  bool null = false;
  bool no_journal = false;
  bool progress = false;  // --progress: a count and rate on a terminal's standard error
  DirectoryStamps directories = DirectoryStamps::kNone;
  std::int64_t count = 1;  // undo's N
  std::vector<std::string> files;
  std::optional<std::string> files0_from;  // --files0-from: the files' names read from FILE
  // The usage error, as "<what>: <reason>"; empty for a command line that reads.
  std::string error;
};

// The name a command is given by.
std::string_view CommandName(Command command);

// The command line `args` (argv without the program's name).
//   ParseArguments({"set", "-v", "-2145320960", "a.txt"})  // kSet, verbose, stamp "-2145320960"
Arguments ParseArguments(const std::vector<std::string>& args);

// The seconds of a --shift DURATION, [+|-] then d, h, m and s, each at most once and in that
// order; nothing for any other text. Zero is the caller's to refuse.
//   DurationSeconds("+2d3h")  // 183600
//   DurationSeconds("-30m")   // -1800
std::optional<std::int64_t> DurationSeconds(std::string_view text);

}  // namespace kalendo::cli

#endif  // KALENDO_CLI_ARGUMENTS_H_
