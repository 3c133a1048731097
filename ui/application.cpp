// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/application.h"

#include <QCommandLineParser>
#include <QDir>
#include <QIcon>
#include <QStringList>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/files/directory.h"
#include "core/history/journal.h"
#include "core/time/exceptions.h"
#include "ui/error_box.h"
#include "ui/form1.h"
#include "ui/guard.h"
#include "ui/run_window.h"
#include "ui/toolkit_options.h"
#include "ui/user_menus.h"

namespace kalendo {

namespace {

constexpr int kNoDisplayExitCode = 255;
constexpr int kStartupErrorExitCode = 1;

// While the toolkit connects to the display its messages are held back: a platform that cannot
// start ends in a fatal message, which becomes one line and the exit code 255 instead of an abort.
// The line gives the platform plugin's own reason, such as "could not connect to display :1";
// the fatal message itself only says that no plugin could start.
class StartupMessageGate {
 public:
  StartupMessageGate() { previous_ = qInstallMessageHandler(&StartupMessageGate::Handle); }
  ~StartupMessageGate() {
    qInstallMessageHandler(previous_);
    for (const Message& held : Held()) previous_(held.type, QMessageLogContext(), held.text);
    Held().clear();
  }
  StartupMessageGate(const StartupMessageGate&) = delete;
  StartupMessageGate& operator=(const StartupMessageGate&) = delete;

 private:
  struct Message {
    QtMsgType type;
    bool from_platform;  // a warning of the platform plugins, whose categories are qt.qpa.*
    QString text;
  };

  static std::vector<Message>& Held() {
    static std::vector<Message> held;
    return held;
  }
  static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) {
      QStringList reasons;
      for (const Message& held : Held()) {
        if (held.from_platform) reasons.append(held.text.simplified());
      }
      const QString line = reasons.isEmpty()
                               ? QStringLiteral("kalendo: cannot open a display\n")
                               : QStringLiteral("kalendo: cannot open a display: %1\n")
                                     .arg(reasons.join(QStringLiteral("; ")));
      std::fputs(line.toLocal8Bit().constData(), stderr);
      std::_Exit(kNoDisplayExitCode);
    }
    const bool from_platform = (type == QtWarningMsg || type == QtCriticalMsg) &&
                               context.category != nullptr &&
                               std::string_view(context.category).starts_with("qt.qpa.");
    Held().push_back({type, from_platform, message});
  }

  QtMessageHandler previous_;
};

constexpr int kUsageExitCode = 2;

// What --version prints after the version, as the GNU programs print it.
constexpr char kNoticeText[] =
    "Copyright (C) " KALENDO_COPYRIGHT
    ".\n"
    "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

std::unique_ptr<TForm1> CreateMainWindow(const RegionalFormats& formats, Journal* journal,
                                         const std::optional<std::string>& path) {
  return std::make_unique<TForm1>(formats, journal, path);
}

// The command line: what it asks for, or the exit code when it is answered already (--help) or
// wrong.
struct CommandLine {
  bool journal = true;
  std::optional<std::string> path;  // the file or directory to start on, as its bytes
  std::optional<RunSources> run;    // the run window's sources, over `files`
  std::vector<std::string> files;
  std::optional<int> exit_code;
};

// The run window's options, each a source of the times it gives.
void AddRunWindowOptions(QCommandLineParser& parser) {
  parser.addOptions({
      {QStringLiteral("from-photo"),
       QStringLiteral("Give each FILE, and each photo or video below a folder, the time it was "
                      "taken, in a window of its own that shows the progress and the result.")},
      {QStringLiteral("from-name"),
       QStringLiteral("As --from-photo, with the time in each file's name (after its metadata's "
                      "with --from-photo).")},
      {QStringLiteral("from-sidecar"),
       QStringLiteral("As --from-photo, with the time of the Google Takeout JSON beside each "
                      "file, before any other.")},
  });
}

// The sources that the run window's options ask for; nothing for the stamp window.
std::optional<RunSources> RunWindowSources(const QCommandLineParser& parser) {
  const bool photo = parser.isSet(QStringLiteral("from-photo"));
  const bool name = parser.isSet(QStringLiteral("from-name"));
  const bool sidecar = parser.isSet(QStringLiteral("from-sidecar"));
  if (!photo && !name && !sidecar) return std::nullopt;
  return RunSources{{.metadata = photo, .name = name},
                    sidecar ? SidecarPlace::kFirst : SidecarPlace::kNone};
}

// The arguments that are no options, as their bytes: a name that is not UTF-8 keeps them, where
// the toolkit's texts would turn them into replacement marks. "--" ends the options.
std::vector<std::string> PositionalBytes(int argc, char** argv) {
  std::vector<std::string> positional;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (options && argument == "--") {
      options = false;
    } else if (!options || !argument.starts_with('-') || argument == "-") {
      positional.emplace_back(argument);
    }
  }
  return positional;
}

// The files of the command line: all of them for the run window; for the stamp window the one it
// starts on, the others named and left.
void TakeFiles(CommandLine& command_line, std::vector<std::string> positional) {
  if (command_line.run) {
    command_line.files = std::move(positional);
    return;
  }
  if (!positional.empty()) command_line.path = positional.front();
  for (std::size_t i = 1; i < positional.size(); ++i) {
    std::fprintf(stderr, "kalendo: ignoring the argument %s: one file is shown at a time\n",
                 positional[i].c_str());
  }
}

// --install-menus and --remove-menus, answered without a display.
class MenuOptions {
 public:
  explicit MenuOptions(QCommandLineParser& parser) {
    parser.addOption(install_);
    parser.addOption(remove_);
  }

  // Whether the command line asks for either; if so, sets the exit code of `command_line`: 0 when
  // done, 1 with the reason on standard error, 2 for both at once.
  bool Answer(const QCommandLineParser& parser, CommandLine* command_line) const {
    const bool install = parser.isSet(install_);
    const bool remove = parser.isSet(remove_);
    if (!install && !remove) return false;
    command_line->exit_code = ExitCode(install, remove);
    return true;
  }

 private:
  static int ExitCode(bool install, bool remove) {
    if (install && remove) {
      std::fputs(
          "kalendo: --install-menus and --remove-menus exclude each other\n"
          "Try 'kalendo --help' for more information.\n",
          stderr);
      return kUsageExitCode;
    }
    try {
      if (install) {
        InstallUserMenus();
      } else {
        RemoveUserMenus();
      }
    } catch (const Exception& error) {
      std::fprintf(stderr, "kalendo: %s\n", error.Message().c_str());
      return kStartupErrorExitCode;
    }
    return 0;
  }

  const QCommandLineOption install_{
      QStringLiteral("install-menus"),
      QStringLiteral("Add Kalendo's actions to the menus of Nautilus (a script) and Thunar (a "
                     "custom action) for this user, and exit.")};
  const QCommandLineOption remove_{
      QStringLiteral("remove-menus"),
      QStringLiteral("Take away what --install-menus added, and exit.")};
};

// Read before the display is opened, so that --help and a wrong option answer without one. The
// toolkit's own options are left for the application object, which takes them when it opens the
// display.
CommandLine ParseCommandLine(int argc, char** argv) {
  CommandLine command_line;
  ProgramArguments own = WithoutToolkitOptions(argc, argv);
  if (!own.option_without_value.empty()) {
    std::fprintf(stderr,
                 "kalendo: option '%s' needs a value\nTry 'kalendo --help' for more information.\n",
                 own.option_without_value.c_str());
    command_line.exit_code = kUsageExitCode;
    return command_line;
  }
  argc = static_cast<int>(own.argv.size()) - 1;
  argv = own.argv.data();
  // A core application opens no display, and gives the usage line the program's name.
  int core_argc = argc;
  const QCoreApplication core(core_argc, argv);
  const QStringList arguments = QCoreApplication::arguments();
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "Shows and changes the last-modified stamp of a file, as date and time and as a DOS "
      "date-time number. Every Apply is recorded in $XDG_STATE_HOME/kalendo/journal (by default "
      "~/.local/state/kalendo/journal), so that Ctrl+Z undoes it, also after a restart."));
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                QStringLiteral("Show this help and exit."));
  const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                   QStringLiteral("Show the version and exit."));
  const QCommandLineOption no_journal(
      QStringLiteral("no-journal"), QStringLiteral("Record nothing: Apply then cannot be undone."));
  parser.addOption(help);
  parser.addOption(version);
  parser.addOption(no_journal);
  AddRunWindowOptions(parser);
  const MenuOptions menus(parser);
  parser.addPositionalArgument(
      QStringLiteral("FILE"),
      QStringLiteral("A file to show, selected in its directory, or a directory to start in."),
      QStringLiteral("[FILE]"));
  if (!parser.parse(arguments)) {
    std::fprintf(stderr, "kalendo: %s\nTry 'kalendo --help' for more information.\n",
                 parser.errorText().toLocal8Bit().constData());
    command_line.exit_code = kUsageExitCode;
    return command_line;
  }
  if (parser.isSet(help)) {
    std::fputs(parser.helpText().toLocal8Bit().constData(), stdout);
    command_line.exit_code = 0;
    return command_line;
  }
  if (parser.isSet(version)) {
    std::printf("kalendo %s\n%s", KALENDO_VERSION, kNoticeText);
    command_line.exit_code = 0;
    return command_line;
  }
  if (menus.Answer(parser, &command_line)) return command_line;
  command_line.journal = !parser.isSet(no_journal);
  command_line.run = RunWindowSources(parser);
  TakeFiles(command_line, PositionalBytes(argc, argv));
  return command_line;
}

// Shows the run window over the command line's files until it is closed; gives the exit code.
int ExecRunWindow(TApplication& application, const CommandLine& command_line, Journal* journal) {
  RunWindow window(command_line.files, *command_line.run, journal);
  window.show();
  QTimer::singleShot(0, &window, [&window] { Guarded([&window] { window.Start(); }); });
  const int code = application.exec();
  return code != 0 ? code : window.ExitCode();
}

}  // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  // The display name is left unset: the platform would then append it to every other window's
  // title, and the start-up error box must read "Application Error" alone.
  setApplicationName(QStringLiteral("Kalendo"));
  setDesktopFileName(QStringLiteral(KALENDO_APP_ID));
  // The built-in images stand in where the icon theme has none of its own, such as before the
  // program is installed; they are PNGs at every size shipped, as Qt may have no SVG engine.
  QIcon built_in;
  const QDir images(QStringLiteral(":/kalendo/icons"));
  for (const QString& name : images.entryList(QDir::Files)) built_in.addFile(images.filePath(name));
  setWindowIcon(QIcon::fromTheme(QStringLiteral(KALENDO_APP_ID), built_in));
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  bool handled = true;
  Guarded([&] { handled = QApplication::notify(receiver, event); });
  return handled;
}

int RunApplication(int argc, char** argv, const RegionalFormats& formats) {
  const CommandLine command_line = ParseCommandLine(argc, argv);
  if (command_line.exit_code) return *command_line.exit_code;
  std::optional<Journal> journal;
  if (command_line.journal) journal.emplace(Journal::DefaultPath());
  std::unique_ptr<TApplication> application;
  {
    StartupMessageGate gate;
    application = std::make_unique<TApplication>(argc, argv);
  }
  try {
    if (command_line.run)
      return ExecRunWindow(*application, command_line, journal ? &*journal : nullptr);
    // Absolute, as the window may start in the path's own directory before it opens the path.
    std::optional<std::string> path = command_line.path;
    if (path && !path->starts_with('/')) *path = CurrentDirectory() + '/' + *path;
    const std::unique_ptr<TForm1> Form1 =
        CreateMainWindow(formats, journal ? &*journal : nullptr, path);
    Form1->show();
    // The argument is no start-up matter: what goes wrong with it shows in the ordinary box, over
    // the window, which stays where it started.
    if (path) {
      QTimer::singleShot(0, Form1.get(), [window = Form1.get(), path = *path] {
        Guarded([window, &path] { window->OpenPath(path); });
      });
    }
    return application->exec();
  } catch (const Exception& error) {
    ShowFallbackError(error, reinterpret_cast<std::uintptr_t>(&CreateMainWindow));
  } catch (const std::bad_alloc&) {
    ShowFallbackError(EOutOfMemory(), reinterpret_cast<std::uintptr_t>(&CreateMainWindow));
  }
  return kStartupErrorExitCode;
}

}  // namespace kalendo
