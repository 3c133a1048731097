// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/commands.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "cli/capture.h"
#include "cli/file_lines.h"
#include "cli/output.h"
#include "cli/progress.h"
#include "cli/set_command.h"
#include "core/files/directory_chain.h"
#include "core/files/filestamp.h"
#include "core/files/path.h"
#include "core/files/volume_clock.h"
#include "core/history/journal.h"
#include "core/history/revisit.h"
#include "core/time/datetime.h"
#include "core/time/exceptions.h"
#include "core/time/stamp_text.h"
#include "core/time/wall_time.h"

namespace kalendo::cli {

// RunCommand prints this text as it stands, line breaks and indentation included. In a raw string
// a closing parenthesis directly followed by a double quote ends the literal, so the text must not
// contain that pair.
const std::string_view kHelpText =
    R"(Usage: kalendo-cli get [-r] [--all] [--null] [--exact] [--photo] FILE...
  or:  kalendo-cli get [OPTION]... --files0-from=F
  or:  kalendo-cli set [OPTION]... DOSTIME FILE...
  or:  kalendo-cli set [OPTION]... (--text TEXT | --reference REF | --now) FILE...
  or:  kalendo-cli set [OPTION]... --shift [+|-]DURATION FILE...
  or:  kalendo-cli set [OPTION]... (--from-photo | --from-name | --from-sidecar)... FILE...
  or:  kalendo-cli set [OPTION]... [DOSTIME] --files0-from=F
  or:  kalendo-cli set -r --dirs-from-newest [OPTION]... DIRECTORY...
  or:  kalendo-cli convert DOSTIME
  or:  kalendo-cli convert --text TEXT
  or:  kalendo-cli undo [-v] [--progress] [N]
Print or set the last-modified stamps of files as MS-DOS date-time numbers (DOSTIME)
and as date-time text under the regional settings of the locale.

  get        print each file's DOSTIME, its text and its name, tab-separated
  set        give each file the modification time of DOSTIME (which may be negative),
             of TEXT, of REF exactly, or of now, or move each file's time by
             DURATION, as finely as its volume keeps times; a file that has that
             time already is left untouched; a directory named gets its own
             stamp; one run is one step of undo
  convert    print the text of DOSTIME, or the DOSTIME of TEXT
  undo       undo the newest N steps (1 by default) of this program or the window

      --text=TEXT       take the time that TEXT names: a date and time as get
                        prints it (the year with four digits), ISO 8601 to
                        the nanosecond (2024-03-05T14:03:04.5, with Z or
                        +01:00 for an instant), or @SECONDS since 1970
      --reference=REF   take REF's modification time, to the nanosecond
      --now             take the current time
      --shift=DURATION  move each time by DURATION in days, hours, minutes and
                        seconds, in that order: 1h, -30m, +2d3h, 90s; after
                        --from-photo, --from-name or --from-sidecar, move each
                        capture time
      --from-photo      take the time each photo or video was taken, as its
                        Exif, XMP or movie header gives it
      --from-name       take the time in each file's name, as phones name
                        photos: IMG_20220605_153332.jpg; after --from-photo,
                        only where the file carries none
      --from-sidecar    take the time of the JSON that Google Takeout writes
                        beside each file (photoTakenTime); before or after
                        --from-photo, first or only where the file has none
      --name-date       with --from-name, take a name's date without a time
                        (IMG-20220605-WA0001.jpg) at 00:00:00
      --video-time=WHEN read a movie header's time as utc (the default, as
                        the format defines it) or as local time, as some phones
                        write it
      --capture-zone=ZONE
                        after --from-photo or --from-name, read a capture time
                        without an offset as the time of ZONE (Asia/Tokyo,
                        +05:30), daylight saving and all
      --clock-from=FILE=TIME
                        FILE was taken at TIME: move the capture time of each
                        photo of FILE's camera (Exif make, model and serial)
                        by that difference, as --shift would, and leave the
                        other photos as they are; implies --from-photo
      --exact           with get, print each time as ISO 8601 to the nanosecond
                        with its UTC offset, which set --text reads back
      --photo           with get, print each file's capture time before its
                        name (ISO 8601, or - where it has none)
      --files0-from=F   with get or set, take the files' names from F (- for
                        standard input), each ended by a NUL, as find -print0
                        writes them, in place of FILE operands
  -r, --recursive       take the files below directories
      --all             take hidden entries below directories too
      --dirs            with -r, give the directories their time too, after
                        their files
      --dirs-from-newest
                        with -r, once the files are set, give each directory
                        the newest time of its entries, deepest first; alone,
                        change the directories only
  -n, --dry-run         print what would change; change nothing
  -v, --verbose         print a line for each file changed: old and new stamps;
                        name what a walk skips
      --null            end lines with NUL and print names raw
      --progress        with get, set or undo, show on standard error, where it
                        is a terminal, how many files the run has taken and how
                        fast, as one line redrawn ten times a second
      --no-journal      keep no record for undo
      --help            display this help and exit
      --version         output version information and exit

Exit status is 0 on success, 1 when a file failed or a value did not convert,
2 on a usage error.
)";

namespace {

// What --version prints after the version, as the GNU programs print it.
constexpr std::string_view kNoticeText =
    "Copyright (C) " KALENDO_COPYRIGHT
    ".\n"
    "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

// The DOSTIME that a text of the command line names, an instant read on the process's own clock;
// raises EConvertError for a time that has none.
DosTime StampOfText(const std::string& text, const RegionalFormats& formats) {
  // The kind of time decides the way to a DOSTIME: DOS fields are packed at once and returned
  // without the test for 0 below, a wall time is converted from its own fields, and only an
  // instant needs a clock to become local time.
  const NamedTime time = ReadStampText(text, formats);
  if (const auto* fields = std::get_if<DosFields>(&time)) return fields->Pack();
  const DosTime stamp = std::holds_alternative<WallTime>(time)
                            ? StampOfWallTime(std::get<WallTime>(time))
                            : VolumeClock::LocalTime().StampOf(std::get<timespec>(time).tv_sec);
  // 0 serves as the mark for a time without a DOSTIME. It cannot be mistaken for a date, as months
  // and days count from 1: even 1980-01-01 00:00:00 packs to 33 * 65536 = 2162688.
  if (stamp == 0) {
    throw EConvertError("'" + text + "' has no DOSTIME: it lies outside the years 1980 to 2107");
  }
  return stamp;
}

// The directory of the file that `name` names, reached in `directories` (links followed, as the
// system follows them in a name), so that a file of any depth is read past the system's path
// limit, as set reaches it; raises as LookAtFile.
int DirectoryOf(DirectoryChain& directories, std::string_view name) {
  // Cuts the base name off the end and keeps the slash: "a/b/c.txt" has 9 characters, less 5 for
  // "c.txt", which leaves "a/b/". A bare name leaves an empty text.
  const int directory = directories.Reach(name.substr(0, name.size() - BaseName(name).size()));
  // errno has to be read straight after the failed Reach, before another call can overwrite it.
  if (directory < 0) throw EInOutError::FromErrno(errno, kFileNotFound);
  return directory;
}

// Prints one line for each file it can read. A file that fails is reported and counted and the run
// goes on, so one bad name costs only its own line and turns the exit status to 1 at the end.
int Get(const Arguments& arguments, const RegionalFormats& formats) {
  int failures = 0;
  const LineWriter out(arguments.null);
  DirectoryChain directories;  // one chain for all, so that a walk opens each directory once
  Progress progress(arguments.progress, "");
  // ForEachFile gets `failures` by reference as well, so what it counts there and what the
  // callback counts add up to one exit status.
  ForEachFile(arguments, failures, [&](const std::string& name, bool) -> std::optional<timespec> {
    // Counted before the file is read, so that a file that fails is part of the progress count
    // too.
    progress.Count();
    try {
      const int directory = DirectoryOf(directories, name);
      // The file is looked up by its base name in the open directory, not by its whole path; the
      // same descriptor and look then serve CaptureColumnOf.
      const FileLook file = LookAtFileIn(directory, BaseName(name), NameMatch::kExactAlsoHidden,
                                         Takes::kFilesAndDirectories);
      // The line is put together in full before anything is written. If the capture column raises,
      // the catch below reports the file and no half line reaches the output. The order is the
      // time fields, the capture time if asked for, and the name last.
      std::string line =
          TimeFields(file.status.st_mtim, file.clock, formats, arguments.exact) + '\t';
      if (arguments.photo) {
        line += CaptureColumnOf(directory, file, CaptureSourcesOf(arguments)) + '\t';
      }
      out.Write(line + out.Name(name));
    } catch (const Exception& error) {
      Complain("cannot read the stamp of", name, ReasonOf(error, name));
      ++failures;
    }
    // Get changes no file and has no time to hand back, whether the file was read or not.
    return std::nullopt;
  });
  return failures == 0 ? kSuccess : kFailure;
}

// `text` chooses the direction: with --text the DOSTIME is printed, otherwise the text of the
// DOSTIME. The second branch dereferences `stamp` untested and so relies on ParseArguments having
// refused a command line with neither.
int Convert(const Arguments& arguments, const RegionalFormats& formats) {
  try {
    if (arguments.text) {
      std::puts(IntegerToText(StampOfText(*arguments.text, formats)).c_str());
    } else {
      std::puts(
          DateTimeToText(DosTimeToDateTime(TextToInteger(*arguments.stamp)), formats).c_str());
    }
  } catch (const Exception& error) {
    // A value that does not convert, such as a DOSTIME that is no number, ends here with status 1;
    // status 2 is kept for usage errors.
    Complain("convert", error.Message());
    return kFailure;
  }
  return kSuccess;
}

// UndoLastSteps does the work and hands each outcome to `report`, which prints and counts. The
// exit status is a failure if the call raises, if fewer steps than asked were undone, or if a file
// reported an error.
int Undo(const Arguments& arguments) {
  Journal journal(Journal::DefaultPath());
  int failures = 0;
  Progress progress(arguments.progress, "");
  const auto report = [&](const RevisitOutcome& outcome) {
    progress.Count();
    // The error is tested first, as it is the only outcome shown without --verbose and the only
    // one counted as a failure. A file that was left as it is does not change the exit status.
    if (outcome.error) {
      Complain(outcome.path, ReasonOf(outcome.error, ""));
      ++failures;
    } else if (outcome.left == RevisitOutcome::Left::kNotReached) {
      if (arguments.verbose) Complain(outcome.path, "not reached; left as it is");
    } else if (outcome.left == RevisitOutcome::Left::kByAnotherRun) {
      if (arguments.verbose) {
        Complain(outcome.path, "another run of Kalendo changed it since; left as it is");
      }
    } else if (arguments.verbose) {
      // A file put back is named on standard output, with its name escaped, while errors and
      // skipped files go through Complain.
      WriteOut(EscapedName(outcome.path) + '\n');
    }
  };
  std::size_t undone = 0;
  try {
    undone = UndoLastSteps(journal, static_cast<std::size_t>(arguments.count), report);
    // The progress line and Complain share standard error, so the line is ended before the message
    // below can be written.
    progress.End();
  } catch (const Exception& error) {
    Complain("undo", error.Message());
    return kFailure;
  }
  // Asking for more steps than there are is a failure even when some were undone: with N of 3 and
  // a result of 2, those two stay undone, the message follows and the status is 1.
  if (undone < static_cast<std::size_t>(arguments.count)) {
    Complain("undo", "nothing to undo");
    return kFailure;
  }
  return failures == 0 ? kSuccess : kFailure;
}

}  // namespace

// The switch does not look at `arguments.error`, so a caller has to test it first: `command`
// starts as kHelp, and a line that failed to parse could otherwise run as a command.
int RunCommand(const Arguments& arguments, const RegionalFormats& formats) {
  // There is no default case, so a compiler that checks switches over enums can point out a
  // Command added without a branch here.
  switch (arguments.command) {
    case Command::kHelp:
      WriteOut(kHelpText);
      return kSuccess;
    case Command::kVersion:
      WriteOut("kalendo-cli " KALENDO_VERSION "\n");
      WriteOut(kNoticeText);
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
  // Reached only by a value that is none of the enumerators, since each case above returns.
  return kUsageError;
}

}  // namespace kalendo::cli
