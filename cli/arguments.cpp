#include "cli/arguments.h"

#include <algorithm>
#include <string_view>

#include "core/time/ascii.h"

namespace kalendo::cli {
namespace {

enum class Option {
  kHelp,
  kVersion,
  kText,
  kReference,
  kNow,
  kRecursive,
  kAll,
  kDryRun,
  kVerbose,
  kNull,
  kNoJournal,
};

struct OptionName {
  std::string_view name;
  char short_name;  // '\0' for none
  bool takes_value;
  Option option;
};

constexpr OptionName kOptions[] = {
    {"help", '\0', false, Option::kHelp},
    {"version", '\0', false, Option::kVersion},
    {"text", '\0', true, Option::kText},
    {"reference", '\0', true, Option::kReference},
    {"now", '\0', false, Option::kNow},
    {"recursive", 'r', false, Option::kRecursive},
    {"all", '\0', false, Option::kAll},
    {"dry-run", 'n', false, Option::kDryRun},
    {"verbose", 'v', false, Option::kVerbose},
    {"null", '\0', false, Option::kNull},
    {"no-journal", '\0', false, Option::kNoJournal},
};

// Which commands take each option.
bool Applies(Option option, Command command) {
  switch (option) {
    case Option::kHelp:
    case Option::kVersion:
      return true;
    case Option::kText:
      return command == Command::kSet || command == Command::kConvert;
    case Option::kReference:
    case Option::kNow:
    case Option::kDryRun:
      return command == Command::kSet;
    case Option::kRecursive:
    case Option::kAll:
    case Option::kNull:
      return command == Command::kGet || command == Command::kSet;
    case Option::kVerbose:
      return command != Command::kConvert;
    case Option::kNoJournal:
      return command == Command::kSet;
  }
  return false;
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

Arguments ParseArguments(const std::vector<std::string>& args) {
  Arguments result;
  std::optional<Command> command;
  std::vector<std::string> operands;
  std::vector<std::pair<Option, std::string>> given;  // each option with its spelling
  const auto fail = [&](std::string error) {
    result.error = std::move(error);
    return result;
  };
  const auto set = [&](Option option, std::string spelling, std::optional<std::string> value) {
    given.emplace_back(option, std::move(spelling));
    switch (option) {
      case Option::kHelp:
        result.command = Command::kHelp;
        break;
      case Option::kVersion:
        result.command = Command::kVersion;
        break;
      case Option::kText:
        result.text = std::move(value);
        break;
      case Option::kReference:
        result.reference = std::move(value);
        break;
      case Option::kNow:
        result.now = true;
        break;
      case Option::kRecursive:
        result.recursive = true;
        break;
      case Option::kAll:
        result.all = true;
        break;
      case Option::kDryRun:
        result.dry_run = true;
        break;
      case Option::kVerbose:
        result.verbose = true;
        break;
      case Option::kNull:
        result.null = true;
        break;
      case Option::kNoJournal:
        result.no_journal = true;
        break;
    }
  };
  bool options_end = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A DOSTIME (or undo's count) is due while no operand has come yet.
    const bool value_due =
        command && operands.empty() && (*command == Command::kSet || *command == Command::kConvert);
    if (options_end || arg == "-" || arg.empty() || arg[0] != '-' ||
        (value_due && IsNegativeNumber(arg))) {
      if (!command) {
        command = CommandNamed(arg);
        if (!command) return fail(arg + ": unknown command");
      } else {
        operands.push_back(arg);
      }
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    if (arg.starts_with("--")) {
      const std::size_t equals = arg.find('=');
      const std::string name = arg.substr(2, equals == std::string::npos ? equals : equals - 2);
      const OptionName* found = nullptr;
      int matches = 0;
      for (const OptionName& option : kOptions) {
        if (option.name == name) {
          found = &option;
          matches = 1;
          break;
        }
        if (option.name.starts_with(name)) {
          found = &option;
          ++matches;
        }
      }
      if (matches == 0) return fail(arg + ": unknown option");
      if (matches > 1) return fail(arg + ": ambiguous option");
      std::optional<std::string> value;
      if (found->takes_value) {
        if (equals != std::string::npos) {
          value = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
          value = args[++i];
        } else {
          return fail("--" + std::string(found->name) + ": needs a value");
        }
      } else if (equals != std::string::npos) {
        return fail("--" + std::string(found->name) + ": takes no value");
      }
      set(found->option, "--" + std::string(found->name), std::move(value));
      continue;
    }
    for (std::size_t j = 1; j < arg.size(); ++j) {
      const auto found = std::find_if(std::begin(kOptions), std::end(kOptions),
                                      [&](const OptionName& o) { return o.short_name == arg[j]; });
      if (found == std::end(kOptions))
        return fail("-" + std::string(1, arg[j]) + ": unknown option");
      set(found->option, "--" + std::string(found->name), std::nullopt);
      if (found->takes_value) return fail("--" + std::string(found->name) + ": needs a value");
    }
  }
  for (const Option first : {Option::kHelp, Option::kVersion}) {
    for (const auto& entry : given) {
      if (entry.first != first) continue;
      result.command = first == Option::kHelp ? Command::kHelp : Command::kVersion;
      return result;
    }
  }
  if (!command) return fail("no command given");
  result.command = *command;
  for (const auto& [option, spelling] : given) {
    if (!Applies(option, *command))
      return fail(spelling + ": not an option of " + std::string(CommandName(*command)));
  }
  const int sources = result.text.has_value() + result.reference.has_value() + result.now;
  if (sources > 1) return fail("set: --text, --reference and --now exclude each other");
  switch (*command) {
    case Command::kGet:
      result.files = std::move(operands);
      if (result.files.empty()) return fail("get: no file given");
      break;
    case Command::kSet:
      if (sources == 0) {
        if (operands.empty()) return fail("set: no DOSTIME given");
        result.stamp = operands.front();
        operands.erase(operands.begin());
      }
      result.files = std::move(operands);
      if (result.files.empty()) return fail("set: no file given");
      break;
    case Command::kConvert:
      if (result.text) {
        if (!operands.empty()) return fail(operands.front() + ": one value is converted at a time");
      } else {
        if (operands.empty()) return fail("convert: no DOSTIME given");
        if (operands.size() > 1) return fail(operands[1] + ": one value is converted at a time");
        result.stamp = operands.front();
      }
      break;
    case Command::kUndo:
      if (operands.size() > 1) return fail(operands[1] + ": undo takes one count");
      if (!operands.empty()) result.count = operands.front();
      break;
    case Command::kHelp:
    case Command::kVersion:
      break;
  }
  return result;
}

}  // namespace kalendo::cli
