#include "cli/commands.h"

#include <sys/stat.h>

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "cli/output.h"
#include "cli/walk.h"
#include "core/files/entry_kind.h"
#include "core/files/filestamp.h"
#include "core/history/apply.h"
#include "core/history/journal.h"
#include "core/time/datetime.h"
#include "core/time/exceptions.h"

namespace kalendo::cli {

const std::string_view kHelpText =
    R"(Usage: kalendo-cli get [-r] [--all] [--null] FILE...
  or:  kalendo-cli set [OPTION]... DOSTIME FILE...
  or:  kalendo-cli set [OPTION]... (--text TEXT | --reference REF | --now) FILE...
  or:  kalendo-cli convert DOSTIME
  or:  kalendo-cli convert --text TEXT
  or:  kalendo-cli undo [-v] [N]
Print or set the last-modified stamps of files as MS-DOS date-time numbers (DOSTIME)
and as date-time text under the regional settings of the locale.

  get        print each file's DOSTIME, its text and its name, tab-separated
  set        give each file the modification time of DOSTIME (which may be negative),
             of TEXT, of REF exactly, or of now; a file that reads as it already is
             left untouched; one run is one step of undo
  convert    print the text of DOSTIME, or the DOSTIME of TEXT
  undo       undo the newest N steps (1 by default) of this program or the window

      --text=TEXT       take the time that TEXT names
      --reference=REF   take REF's modification time, to the nanosecond
      --now             take the current time
  -r, --recursive       take the files below directories
      --all             take hidden entries below directories too
  -n, --dry-run         print what would change; change nothing
  -v, --verbose         print a line for each file changed: old and new stamps;
                        name what a walk skips
      --null            end lines with NUL and print names raw
      --no-journal      keep no record for undo
      --help            display this help and exit
      --version         output version information and exit

Exit status is 0 on success, 1 when a file failed or a value did not convert,
2 on a usage error.
)";

namespace {

std::string MessageOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const Exception& e) {
    return e.Message();
  }
}

// The core's message for a name that failed, "File not found" made plain for an entry that is
// there but no ordinary file (a FIFO, a dangling link, a device).
std::string ReasonFor(const std::string& name, const std::string& message) {
  if (message == "File not found" && LookAtPath(name.c_str())) {
    return "Not an ordinary file";
  }
  return message;
}

// A stamp as the window shows it: the number, and the text for one of 1980 to 2107.
std::string StampFields(DosTime stamp, const RegionalFormats& formats) {
  std::string fields = IntegerToText(stamp);
  fields += '\t';
  if (stamp != 0) fields += DateTimeToText(DosTimeToDateTime(stamp), formats);
  return fields;
}

std::vector<std::string> Files(const Arguments& arguments, int& failures) {
  return FilesOf(arguments.files, {arguments.recursive, arguments.all, arguments.verbose},
                 failures);
}

int Get(const Arguments& arguments, const RegionalFormats& formats) {
  int failures = 0;
  const LineWriter out(arguments.null);
  for (const std::string& name : Files(arguments, failures)) {
    try {
      const FileLook file = LookAtFile(name, NameMatch::kExactAlsoHidden);
      out.Write(StampFields(file.Stamp(), formats) + '\t' + out.Name(name));
    } catch (const Exception& error) {
      Complain(name, ReasonFor(name, error.Message()));
      ++failures;
    }
  }
  return failures == 0 ? kSuccess : kFailure;
}

// The time that `set` gives; raises the conversion's or the reference file's error.
StampTarget TargetOf(const Arguments& arguments, const RegionalFormats& formats) {
  if (arguments.text) return DateTimeToDosTime(TextToDateTime(*arguments.text, formats));
  if (arguments.now) return DateTimeToDosTime(CurrentDateTime());
  if (arguments.reference) {
    const FileLook file = LookAtFile(*arguments.reference, NameMatch::kExactAlsoHidden);
    return ExactTime{file.status.st_mtim, file.Stamp()};
  }
  return TextToInteger(*arguments.stamp);
}

int Set(const Arguments& arguments, const RegionalFormats& formats) {
  StampTarget target;
  try {
    target = TargetOf(arguments, formats);
  } catch (const EInOutError& error) {
    Complain(*arguments.reference, ReasonFor(*arguments.reference, error.Message()));
    return kFailure;
  } catch (const Exception& error) {
    Complain("set", error.Message());
    return kFailure;
  }
  int failures = 0;
  const std::vector<std::string> files = Files(arguments, failures);
  std::optional<Journal> journal;
  if (!arguments.no_journal) journal.emplace(Journal::DefaultPath());
  std::vector<FileTarget> targets;
  targets.reserve(files.size());
  for (const std::string& file : files) targets.push_back({file, target});
  RunOutcome run;
  try {
    run = ApplyToEach(targets, NameMatch::kExactAlsoHidden, journal ? &*journal : nullptr,
                      arguments.dry_run);
  } catch (const Exception& error) {
    Complain("set", error.Message());
    return kFailure;
  }
  const std::vector<FileOutcome>& outcomes = run.files;
  const LineWriter out(arguments.null);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const FileOutcome& outcome = outcomes[i];
    if (outcome.error) {
      Complain(files[i], ReasonFor(files[i], MessageOf(outcome.error)));
      ++failures;
      continue;
    }
    if (outcome.lost_on_remount && arguments.verbose) {
      Complain(files[i],
               "its volume has no name Kalendo can find; undo will not find it once "
               "the volume is mounted again");
    }
    if (outcome.stored_otherwise) {
      const std::string text = DateTimeToText(DosTimeToDateTime(outcome.to), formats);
      Complain("set", (arguments.dry_run ? "the volume would store " : "the volume stored ") +
                          text + " for " + out.Name(files[i]));
      if (!arguments.dry_run) ++failures;
    }
    if (outcome.outcome == ApplyOutcome::kChanged && (arguments.verbose || arguments.dry_run)) {
      out.Write(StampFields(outcome.from, formats) + '\t' + StampFields(outcome.to, formats) +
                '\t' + out.Name(files[i]));
    }
  }
  if (arguments.dry_run && journal) {
    std::fprintf(stderr, "kalendo-cli: the record for undo would take %llu bytes\n",
                 static_cast<unsigned long long>(run.record_bytes));
  }
  return failures == 0 ? kSuccess : kFailure;
}

int Convert(const Arguments& arguments, const RegionalFormats& formats) {
  try {
    if (arguments.text) {
      std::puts(IntegerToText(DateTimeToDosTime(TextToDateTime(*arguments.text, formats))).c_str());
    } else {
      std::puts(
          DateTimeToText(DosTimeToDateTime(TextToInteger(*arguments.stamp)), formats).c_str());
    }
  } catch (const Exception& error) {
    Complain("convert", error.Message());
    return kFailure;
  }
  return kSuccess;
}

int Undo(const Arguments& arguments) {
  long steps = 1;
  if (arguments.count) {
    try {
      steps = TextToInteger(*arguments.count);
    } catch (const Exception& error) {
      Complain("undo", error.Message());
      return kUsageError;
    }
    if (steps < 1) {
      Complain("undo", "the count must be at least 1");
      return kUsageError;
    }
  }
  Journal journal(Journal::DefaultPath());
  std::vector<std::vector<RevisitOutcome>> undone;
  try {
    undone = UndoLastSteps(journal, static_cast<std::size_t>(steps));
  } catch (const Exception& error) {
    Complain("undo", error.Message());
    return kFailure;
  }
  int failures = 0;
  for (const std::vector<RevisitOutcome>& outcomes : undone) {
    for (const RevisitOutcome& outcome : outcomes) {
      if (outcome.error) {
        Complain(outcome.path, MessageOf(outcome.error));
        ++failures;
      } else if (outcome.not_reached) {
        if (arguments.verbose) Complain(outcome.path, "not reached; left as it is");
      } else if (arguments.verbose) {
        std::puts(EscapedName(outcome.path).c_str());
      }
    }
  }
  if (undone.size() < static_cast<std::size_t>(steps)) {
    Complain("undo", "nothing to undo");
    return kFailure;
  }
  return failures == 0 ? kSuccess : kFailure;
}

}  // namespace

int RunCommand(const Arguments& arguments, const RegionalFormats& formats) {
  switch (arguments.command) {
    case Command::kHelp:
      std::fwrite(kHelpText.data(), 1, kHelpText.size(), stdout);
      return kSuccess;
    case Command::kVersion:
      std::printf("kalendo-cli %s\n", KALENDO_VERSION);
      return kSuccess;
    case Command::kGet:
      return Get(arguments, formats);
    case Command::kSet:
      return Set(arguments, formats);
    case Command::kConvert:
      return Convert(arguments, formats);
    case Command::kUndo:
      return Undo(arguments);
  }
  return kUsageError;
}

}  // namespace kalendo::cli
