#include "ui/application.h"

#include <locale.h>

#include <QCommandLineParser>
#include <QIcon>
#include <QStringList>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/exceptions.h"
#include "core/journal.h"
#include "core/time_zone.h"
#include "ui/error_box.h"
#include "ui/form1.h"
#include "ui/guard.h"

namespace kalendo {

namespace {

constexpr int kNoDisplayExitCode = 255;
constexpr int kStartupErrorExitCode = 1;

// While the toolkit connects to the display its messages are held back: a platform that cannot
// start ends in a fatal message, which becomes one line and the exit code 255 instead of an abort.
class StartupMessageGate {
 public:
  StartupMessageGate() { previous_ = qInstallMessageHandler(&StartupMessageGate::Handle); }
  ~StartupMessageGate() {
    qInstallMessageHandler(previous_);
    for (const auto& [type, message] : Held()) previous_(type, QMessageLogContext(), message);
    Held().clear();
  }
  StartupMessageGate(const StartupMessageGate&) = delete;
  StartupMessageGate& operator=(const StartupMessageGate&) = delete;

 private:
  static std::vector<std::pair<QtMsgType, QString>>& Held() {
    static std::vector<std::pair<QtMsgType, QString>> held;
    return held;
  }
  static void Handle(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtFatalMsg) {
      std::fputs("kalendo: cannot open a display\n", stderr);
      std::_Exit(kNoDisplayExitCode);
    }
    Held().emplace_back(type, message);
  }

  QtMessageHandler previous_;
};

// The locale setting that names no installed locale, in the order the C library reads them, as
// "VARIABLE=value".
std::string MissingLocale() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LC_NUMERIC", "LC_TIME", "LC_COLLATE",
                               "LC_MONETARY", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') continue;
    const locale_t locale = newlocale(LC_ALL_MASK, value, locale_t{});
    if (locale == locale_t{}) return std::string(variable) + "=" + value;
    freelocale(locale);
    // LC_ALL overrides every other setting.
    if (std::string_view(variable) == "LC_ALL") break;
  }
  return "of the environment";
}

constexpr int kUsageExitCode = 2;

std::unique_ptr<TForm1> CreateMainWindow(const RegionalFormats& formats, Journal* journal) {
  return std::make_unique<TForm1>(formats, journal);
}

// The command line: what it asks for, or the exit code when it is answered already (--help) or
// wrong.
struct CommandLine {
  bool journal = true;
  std::optional<int> exit_code;
};

// Read before the display is opened, so that --help and a wrong option answer without one.
CommandLine ParseCommandLine(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "Shows and changes the last-modified stamp of a file, as date and time and as a DOS "
      "date-time number. Every Apply is recorded in $XDG_STATE_HOME/kalendo/journal (by default "
      "~/.local/state/kalendo/journal), so that Ctrl+Z undoes it, also after a restart."));
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                QStringLiteral("Show this help and exit."));
  const QCommandLineOption no_journal(
      QStringLiteral("no-journal"), QStringLiteral("Record nothing: Apply then cannot be undone."));
  parser.addOption(help);
  parser.addOption(no_journal);
  CommandLine command_line;
  if (!parser.parse(arguments) || !parser.positionalArguments().isEmpty()) {
    const QString error = parser.positionalArguments().isEmpty()
                              ? parser.errorText()
                              : QStringLiteral("no file names are taken");
    std::fprintf(stderr, "kalendo: %s\nTry 'kalendo --help' for more information.\n",
                 error.toLocal8Bit().constData());
    command_line.exit_code = kUsageExitCode;
  } else if (parser.isSet(help)) {
    std::fputs(parser.helpText().toLocal8Bit().constData(), stdout);
    command_line.exit_code = 0;
  }
  command_line.journal = !parser.isSet(no_journal);
  return command_line;
}

}  // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  // The display name is left unset: the platform would then append it to every other window's
  // title, and the start-up error box must read "Application Error" alone.
  setApplicationName(QStringLiteral("Kalendo"));
  QIcon icon(QStringLiteral(":/kalendo/kalendo-32.png"));
  icon.addFile(QStringLiteral(":/kalendo/kalendo.svg"));
  setWindowIcon(icon);
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  bool handled = true;
  Guarded([&] { handled = QApplication::notify(receiver, event); });
  return handled;
}

void TakeLocaleFromEnvironment() {
  if (std::setlocale(LC_ALL, "") == nullptr) {
    std::fprintf(stderr, "kalendo: locale %s not found; using the built-in date and time formats\n",
                 MissingLocale().c_str());
  }
  const char* tz = std::getenv("TZ");
  if (tz != nullptr && !IsKnownTimeZone(tz, ZoneDirectory())) {
    std::fprintf(stderr, "kalendo: time zone TZ=%s not found; using UTC\n", tz);
  }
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
    const std::unique_ptr<TForm1> Form1 = CreateMainWindow(formats, journal ? &*journal : nullptr);
    Form1->show();
    return application->exec();
  } catch (const Exception& error) {
    ShowFallbackError(error, reinterpret_cast<std::uintptr_t>(&CreateMainWindow));
  } catch (const std::bad_alloc&) {
    ShowFallbackError(EOutOfMemory(), reinterpret_cast<std::uintptr_t>(&CreateMainWindow));
  }
  return kStartupErrorExitCode;
}

}  // namespace kalendo
