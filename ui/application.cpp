#include "ui/application.h"

#include <locale.h>

#include <QIcon>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/exceptions.h"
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

std::unique_ptr<TForm1> CreateMainWindow(const RegionalFormats& formats) {
  return std::make_unique<TForm1>(formats);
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
  std::unique_ptr<TApplication> application;
  {
    StartupMessageGate gate;
    application = std::make_unique<TApplication>(argc, argv);
  }
  try {
    const std::unique_ptr<TForm1> Form1 = CreateMainWindow(formats);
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
