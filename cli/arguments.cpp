// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/arguments.h"

#include <getopt.h>

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>

#include "core/photo/exif_date.h"
#include "core/time/ascii.h"
#include "core/time/time_zone.h"

namespace kalendo::cli {
namespace {

// The options, by the value getopt_long gives for each; the short ones are their own letter.
enum Option : int {
  kRecursive = 'r',
  kDryRun = 'n',
  kVerbose = 'v',
  kHelp = 256,
  kVersion,
  kText,
  kReference,
  kShift,
  kNow,
  kAll,
  kNull,
  kNoJournal,
  kFromPhoto,
  kFromName,
  kFromSidecar,
  kNameDate,
  kVideoTime,
  kPhoto,
  kExact,
  kFiles0From,
  kCaptureZone,
  kDirs,
  kDirsFromNewest,
  kClockFrom,
  kProgress,
};

constexpr option kLongOptions[] = {
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {"text", required_argument, nullptr, kText},
    {"reference", required_argument, nullptr, kReference},
    {"shift", required_argument, nullptr, kShift},
    {"now", no_argument, nullptr, kNow},
    {"recursive", no_argument, nullptr, kRecursive},
    {"all", no_argument, nullptr, kAll},
    {"dry-run", no_argument, nullptr, kDryRun},
    {"verbose", no_argument, nullptr, kVerbose},
    {"null", no_argument, nullptr, kNull},
    {"no-journal", no_argument, nullptr, kNoJournal},
    {"from-photo", no_argument, nullptr, kFromPhoto},
    {"from-name", no_argument, nullptr, kFromName},
    {"from-sidecar", no_argument, nullptr, kFromSidecar},
    {"name-date", no_argument, nullptr, kNameDate},
    {"video-time", required_argument, nullptr, kVideoTime},
    {"photo", no_argument, nullptr, kPhoto},
    {"exact", no_argument, nullptr, kExact},
    {"files0-from", required_argument, nullptr, kFiles0From},
    {"capture-zone", required_argument, nullptr, kCaptureZone},
    {"dirs", no_argument, nullptr, kDirs},
    {"dirs-from-newest", no_argument, nullptr, kDirsFromNewest},
    {"clock-from", required_argument, nullptr, kClockFrom},
    {"progress", no_argument, nullptr, kProgress},
    {nullptr, 0, nullptr, 0},
};

// Operands are given back in order ("-"), a missing value is told apart (":").
constexpr char kShortOptions[] = "-:rnv";

std::string NameOf(int option) {
  for (const struct option& o : kLongOptions) {
    if (o.val == option && o.name != nullptr) return std::string("--") + o.name;
  }
  return "";
}

// Which commands take each option.
bool Applies(int option, Command command) {
  switch (option) {
    case kText:
      return command == Command::kSet || command == Command::kConvert;
    case kReference:
    case kShift:
    case kNow:
    case kDryRun:
    case kNoJournal:
    case kFromPhoto:
    case kFromName:
    case kFromSidecar:
    case kNameDate:
    case kCaptureZone:
    case kDirs:
    case kDirsFromNewest:
    case kClockFrom:
      return command == Command::kSet;
    case kPhoto:
    case kExact:
      return command == Command::kGet;
    case kVideoTime:
    case kRecursive:
    case kAll:
    case kNull:
    case kFiles0From:
      return command == Command::kGet || command == Command::kSet;
    case kProgress:
      return command == Command::kGet || command == Command::kSet || command == Command::kUndo;
    case kVerbose:
      return command != Command::kConvert;
    default:  // --help and --version
      return true;
  }
}

bool IsNegativeNumber(std::string_view arg) {
  return arg.size() > 1 && arg[0] == '-' &&
         std::all_of(arg.begin() + 1, arg.end(), [](char c) { return IsAsciiDigit(c); });
}

std::optional<Command> CommandNamed(std::string_view name) {
  if (name == "get") return Command::kGet;
  if (name == "set") return Command::kSet;
  if (name == "convert") return Command::kConvert;
  if (name == "undo") return Command::kUndo;
  return std::nullopt;
}

// The usage error at which getopt_long stopped with '?' or ':', `arg` the argument it read last.
// No short option of ours takes a value, so only an unknown letter is a short option's error.
std::string OptionError(int result, std::string_view arg) {
  if (result == '?' && optopt != 0 && optopt != kRecursive && optopt != kDryRun &&
      optopt != kVerbose && optopt < kHelp) {
    return "-" + std::string(1, static_cast<char>(optopt)) + ": unknown option";
  }
  const std::string_view name = arg.substr(2, arg.find('=') - 2);
  int matches = 0;
  std::string found;
  for (const option& o : kLongOptions) {
    if (o.name == nullptr || !std::string_view(o.name).starts_with(name)) continue;
    ++matches;
    found = std::string("--") + o.name;
    if (name == o.name) {
      matches = 1;
      break;
    }
  }
  if (matches > 1) return std::string(arg) + ": ambiguous option";
  if (matches == 0) return std::string(arg) + ": unknown option";
  return found + (result == ':' ? ": needs a value" : ": takes no value");
}

// The count of undo: a whole number from 1, in decimal digits only.
std::optional<std::int64_t> CountOf(std::string_view text) {
  if (text.empty() || text.size() > 9 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return IsAsciiDigit(c); })) {
    return std::nullopt;
  }
  std::int64_t count = 0;
  for (const char c : text) count = count * 10 + (c - '0');  // [0, 999999999]
  if (count < 1) return std::nullopt;
  return count;
}

// Whether a set takes each file's time from the file itself.
bool FromCaptureTime(const Arguments& result) {
  return result.from_photo || result.from_name || result.from_sidecar;
}

// How many options give a set's time outright. A capture time is a source of its own, which a
// shift then moves, so a shift counts only without one.
int OptionSources(const Arguments& result) {
  return result.text.has_value() + result.reference.has_value() + result.now +
         (result.shift.has_value() && !FromCaptureTime(result));
}

// The options of the directories' own stamps: after -r alone, and --dirs with one time for all
// (or a shift of each one's own), as a directory has no capture time.
std::string CheckDirectoryOptions(const Arguments& result) {
  if (result.directories == DirectoryStamps::kNone) return "";
  const std::string name =
      result.directories == DirectoryStamps::kRunTime ? "--dirs" : "--dirs-from-newest";
  if (!result.recursive) return name + ": needs -r";
  if (result.directories == DirectoryStamps::kRunTime && FromCaptureTime(result)) {
    return "--dirs: a directory has no capture time; use --dirs-from-newest";
  }
  return "";
}

// What --clock-from excludes and needs: it works out a shift of its own; the camera of a file is
// read from its metadata, and a sidecar's time is no camera's clock.
std::string CheckClockFrom(const Arguments& result) {
  if (result.clock_from.empty()) return "";
  if (OptionSources(result) > 0) return "--clock-from: excludes --text, --reference and --now";
  if (result.shift) return "--clock-from: excludes --shift, whose difference it works out itself";
  if (result.from_sidecar) return "--clock-from: excludes --from-sidecar";
  if (!result.from_photo) return "--clock-from: needs --from-photo beside --from-name";
  return "";
}

// The options of the time that exclude or need each other.
std::string CheckTimeOptions(const Arguments& result) {
  if (std::string error = CheckClockFrom(result); !error.empty()) return error;
  const int sources = OptionSources(result);
  if (sources > 1) return "set: --text, --reference, --now and --shift exclude each other";
  if (FromCaptureTime(result) && sources > 0) {
    return "set: --from-photo, --from-name and --from-sidecar exclude --text, --reference and "
           "--now";
  }
  if (result.name_date && !result.from_name) return "--name-date: needs --from-name";
  if (result.local_video_time.has_value() && !result.from_photo && !result.photo) {
    return "--video-time: needs --from-photo or --photo";
  }
  if (result.capture_zone && !result.from_photo && !result.from_name) {
    return "--capture-zone: needs --from-photo or --from-name";
  }
  return CheckDirectoryOptions(result);
}

// Whether the command's first operand is its DOSTIME: for a set or a convert whose time no
// option gives.
bool TakesStamp(const Arguments& result) {
  switch (result.command) {
    case Command::kSet:
      // Directories dated by their newest entries need no time of the command line; its files
      // then keep theirs.
      return OptionSources(result) == 0 && !FromCaptureTime(result) &&
             result.directories != DirectoryStamps::kNewest;
    case Command::kConvert:
      return !result.text;
    default:
      return false;
  }
}

// The count of an undo, its one operand where it has one.
std::string TakeCount(Arguments& result, const std::vector<std::string>& operands) {
  if (operands.size() > 1) return operands[1] + ": undo takes one count";
  if (operands.empty()) return "";
  const auto count = CountOf(operands.front());
  if (!count) return "undo: the count must be a whole number from 1";
  result.count = *count;
  return "";
}

// What is left to check once the options are read: each command's operands.
std::string CheckOperands(Arguments& result, std::vector<std::string> operands) {
  // --clock-from alone moves the capture times of the photos.
  if (!result.clock_from.empty() && !FromCaptureTime(result)) result.from_photo = true;
  if (std::string error = CheckTimeOptions(result); !error.empty()) return error;
  const std::string command(CommandName(result.command));
  if (TakesStamp(result)) {
    if (operands.empty()) return command + ": no DOSTIME given";
    result.stamp = operands.front();
    operands.erase(operands.begin());
  }
  switch (result.command) {
    case Command::kGet:
    case Command::kSet:
      result.files = std::move(operands);
      if (result.files0_from && !result.files.empty()) {
        return result.files.front() + ": file operands cannot be combined with --files0-from";
      }
      if (result.files.empty() && !result.files0_from) return command + ": no file given";
      return "";
    case Command::kConvert:
      if (!operands.empty()) return operands.front() + ": one value is converted at a time";
      return "";
    case Command::kUndo:
      return TakeCount(result, operands);
    case Command::kHelp:
    case Command::kVersion:
      return "";
  }
  return "";
}

// The options without a value that each turn on one switch of the arguments.
constexpr std::pair<int, bool Arguments::*> kSwitches[] = {
    {kNow, &Arguments::now},
    {kRecursive, &Arguments::recursive},
    {kAll, &Arguments::all},
    {kDryRun, &Arguments::dry_run},
    {kVerbose, &Arguments::verbose},
    {kNull, &Arguments::null},
    {kNoJournal, &Arguments::no_journal},
    {kFromPhoto, &Arguments::from_photo},
    {kFromName, &Arguments::from_name},
    {kNameDate, &Arguments::name_date},
    {kPhoto, &Arguments::photo},
    {kExact, &Arguments::exact},
    {kProgress, &Arguments::progress},
};

// The duration of --shift into `shift`: a whole number of seconds other than 0; else the usage
// error.
std::string ReadShift(const std::string& value, std::optional<std::int64_t>& shift) {
  const auto seconds = DurationSeconds(value);
  if (!seconds) return "--shift: '" + value + "' is no duration such as 1h, -30m or +2d3h";
  if (*seconds == 0) return "--shift: '" + value + "' moves nothing";
  shift = seconds;
  return "";
}

// The clock of --video-time into `local_video_time`: utc or local; else the usage error.
std::string ReadVideoTime(const std::string& value, std::optional<bool>& local_video_time) {
  if (value != "utc" && value != "local") {
    return "--video-time: '" + value + "' is neither utc nor local";
  }
  local_video_time = value == "local";
  return "";
}

// The zone of --capture-zone into `zone`: +hh:mm or -hh:mm within 14 hours (the rule of a
// photo's own offset), else a zone that TZ could name; else the usage error.
std::string ReadCaptureZone(const std::string& value, std::optional<NamedZone>& zone) {
  if (value.starts_with('+') || value.starts_with('-')) {
    if (const std::optional<int> minutes_east = MinutesEastOfOffset(value, false)) {
      zone = NamedZone{value, minutes_east};
      return "";
    }
  } else if (!value.empty() && IsKnownTimeZone(value, ZoneDirectory())) {
    zone = NamedZone{value, std::nullopt};
    return "";
  }
  return "--capture-zone: '" + value + "' names no time zone";
}

// The FILE=TIME of --clock-from into `clocks`, split at the last '=' (a name may hold one);
// else the usage error. What TIME names is read when the run starts.
std::string ReadClockFrom(const std::string& value, std::vector<ClockFrom>& clocks) {
  const std::size_t split = value.rfind('=');
  if (split == std::string::npos || split == 0) {
    return "--clock-from: '" + value + "' is no FILE=TIME";
  }
  clocks.push_back({value.substr(0, split), value.substr(split + 1)});
  return "";
}

// What a scan of the command line finds, option by option and operand by operand.
struct Scan {
  Arguments result;
  std::optional<Command> command;
  std::vector<std::string> operands;
  std::vector<int> given;  // the options, in order
  bool help = false;
  bool version = false;
  std::string error;  // the first usage error, which ends the scan

  void Operand(std::string value) {
    if (command) {
      operands.push_back(std::move(value));
    } else if (!(command = CommandNamed(value))) {
      error = value + ": unknown command";
    }
  }

  void Option(int option, const std::string& value);

  // The command line once scanned: --help or --version met before any error, else the error,
  // else each option's and each operand's check against the command.
  Arguments Finish();
};

void Scan::Option(int option, const std::string& value) {
  given.push_back(option);
  for (const auto& [switch_option, member] : kSwitches) {
    if (option == switch_option) {
      result.*member = true;
      return;
    }
  }
  switch (option) {
    case kHelp:
      help = true;
      break;
    case kVersion:
      version = true;
      break;
    case kText:
      result.text = value;
      break;
    case kReference:
      result.reference = value;
      break;
    case kShift:
      error = ReadShift(value, result.shift);
      break;
    case kVideoTime:
      error = ReadVideoTime(value, result.local_video_time);
      break;
    case kFiles0From:
      result.files0_from = value;
      break;
    case kCaptureZone:
      error = ReadCaptureZone(value, result.capture_zone);
      break;
    case kDirs:
    case kDirsFromNewest: {
      const DirectoryStamps stamps =
          option == kDirs ? DirectoryStamps::kRunTime : DirectoryStamps::kNewest;
      if (result.directories != DirectoryStamps::kNone && result.directories != stamps) {
        error = "set: --dirs and --dirs-from-newest exclude each other";
      }
      result.directories = stamps;
      break;
    }
    case kClockFrom:
      error = ReadClockFrom(value, result.clock_from);
      break;
    case kFromSidecar:
      // The sources are asked in the order given; the name stays the photo's stand-in.
      if (!result.from_sidecar) result.sidecar_first = !result.from_photo && !result.from_name;
      result.from_sidecar = true;
      break;
    default:
      break;
  }
}

Arguments Scan::Finish() {
  if (help || version) {
    result.command = help ? Command::kHelp : Command::kVersion;
    return result;
  }
  if (error.empty() && !command) error = "no command given";
  if (!error.empty()) {
    result.error = std::move(error);
    return result;
  }
  result.command = *command;
  for (const int option : given) {
    if (!Applies(option, *command)) {
      result.error = NameOf(option) + ": not an option of " + std::string(CommandName(*command));
      return result;
    }
  }
  result.error = CheckOperands(result, std::move(operands));
  return result;
}

}  // namespace

std::string_view CommandName(Command command) {
  switch (command) {
    case Command::kGet:
      return "get";
    case Command::kSet:
      return "set";
    case Command::kConvert:
      return "convert";
    case Command::kUndo:
      return "undo";
    case Command::kHelp:
      return "--help";
    case Command::kVersion:
      return "--version";
  }
  return "";
}

std::optional<std::int64_t> DurationSeconds(std::string_view text) {
  std::int64_t sign = 1;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    if (text[0] == '-') sign = -1;
    text.remove_prefix(1);
  }
  if (text == "0") return 0;
  constexpr std::string_view kUnits = "dhms";
  constexpr std::int64_t kUnitSeconds[] = {86400, 3600, 60, 1};
  std::size_t next_unit = 0;  // units come in order, each at most once
  std::int64_t seconds = 0;
  while (!text.empty()) {
    std::size_t digits = 0;
    std::int64_t value = 0;
    while (digits < text.size() && IsAsciiDigit(text[digits])) {
      if (digits == 9) return std::nullopt;         // beyond any two stamps' distance
      value = value * 10 + (text[digits++] - '0');  // [0, 999999999]
    }
    if (digits == 0 || digits == text.size()) return std::nullopt;
    const std::size_t unit = kUnits.find(text[digits], next_unit);
    if (unit == std::string_view::npos) return std::nullopt;
    seconds += value * kUnitSeconds[unit];  // at most 4 * 999999999 * 86400, far within 2^63
    next_unit = unit + 1;
    text.remove_prefix(digits + 1);
  }
  if (next_unit == 0) return std::nullopt;
  return sign * seconds;
}

Arguments ParseArguments(const std::vector<std::string>& args) {
  // A negative number goes to getopt_long as a placeholder that is no option, known by its
  // address, so that it comes back as an operand (or a value) with its own text.
  std::vector<std::string> copies(args.size() + 1, "0");
  std::vector<std::pair<const char*, std::size_t>> placeholders;
  std::vector<char*> argv = {copies.back().data()};
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (IsNegativeNumber(args[i])) {
      placeholders.emplace_back(copies[i].data(), i);
    } else {
      copies[i] = args[i];
    }
    argv.push_back(copies[i].data());
  }
  argv.push_back(nullptr);
  const auto text_of = [&](const char* arg) {
    for (const auto& [placeholder, index] : placeholders) {
      if (arg == placeholder) return args[index];
    }
    return std::string(arg);
  };

  Scan scan;
  optind = 0;  // a fresh scan, also for a second command line in the same process
  opterr = 0;
  const int argc = static_cast<int>(argv.size() - 1);
  for (int c; scan.error.empty() &&
              (c = getopt_long(argc, argv.data(), kShortOptions, kLongOptions, nullptr)) != -1;) {
    if (c == '?' || c == ':') {
      scan.error = OptionError(c, argv[optind - 1]);
    } else if (c == 1) {
      scan.Operand(text_of(optarg));
    } else {
      scan.Option(c, optarg != nullptr ? text_of(optarg) : "");
    }
  }
  // After "--", getopt_long leaves the rest as operands.
  for (int i = optind; scan.error.empty() && i < argc; ++i) scan.Operand(text_of(argv[i]));
  return scan.Finish();
}

}  // namespace kalendo::cli
