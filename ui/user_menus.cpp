// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/user_menus.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/files/user_folders.h"
#include "core/time/escaped_name.h"
#include "core/time/exceptions.h"
#include "ui/file_changes.h"

namespace kalendo {

namespace {

struct MenuAction {
  const char* name;         // the menu entry's text, and the script's name
  const char* option;       // the option of kalendo that the action runs
  const char* unique_id;    // how Kalendo knows its own action among Thunar's
  const char* description;  // Thunar's line under the name
};

constexpr MenuAction kActions[] = {
    {"Set dates from the capture time", "--from-photo", "io.github.kalendo.kalendo-capture-time",
     "Give each selected file the time its photo or video was taken"},
    {"Set dates from the file names", "--from-name", "io.github.kalendo.kalendo-file-names",
     "Give each selected file the time its name gives"},
};

constexpr const char* kScriptFolder = "Kalendo";  // Nautilus shows a folder as a submenu
constexpr const char* kThunarFile = "uca.xml";
constexpr mode_t kScriptMode = 0755;
constexpr mode_t kConfigMode = 0644;

// Nautilus runs a script with the selected files as its arguments, each whole, and also lists
// their paths in the environment, one a line, which cannot hold a name with a newline: the list is
// read only where no argument came. A name that begins with a dash stays a name after "--".
std::string ScriptText(const MenuAction& action) {
  return std::string(
             "#!/bin/sh\n"
             "# Written by \"kalendo --install-menus\"; \"kalendo --remove-menus\" takes it away.\n"
             "if [ \"$#\" -eq 0 ] && [ -n \"${NAUTILUS_SCRIPT_SELECTED_FILE_PATHS-}\" ]; then\n"
             "  old_ifs=$IFS\n"
             "  IFS='\n"
             "'\n"
             "  set -f\n"
             "  set -- $NAUTILUS_SCRIPT_SELECTED_FILE_PATHS\n"
             "  set +f\n"
             "  IFS=$old_ifs\n"
             "fi\n"
             "exec kalendo ") +
         action.option + " -- \"$@\"\n";
}

// One action as Thunar itself writes it, with only the elements Thunar knows: it refuses the
// whole file at an element it does not know. Thunar quotes each name of %F for its shell.
QString ThunarActionText(const MenuAction& action) {
  return QStringLiteral(
             "<action>\n"
             "\t<icon>%1</icon>\n"
             "\t<name>%2</name>\n"
             "\t<unique-id>%3</unique-id>\n"
             "\t<command>kalendo %4 %F</command>\n"
             "\t<description>%5</description>\n"
             "\t<patterns>*</patterns>\n"
             "\t<directories/>\n"
             "\t<image-files/>\n"
             "\t<video-files/>\n"
             "</action>\n")
      .arg(QStringLiteral(KALENDO_APP_ID), QString::fromUtf8(action.name),
           QString::fromUtf8(action.unique_id), QString::fromUtf8(action.option),
           QString::fromUtf8(action.description));
}

[[noreturn]] void RaiseNoThunarList(const std::string& path, std::string_view reason) {
  throw EConvertError("cannot read '" + EscapedName(path) + "': " + std::string(reason));
}

// Where uca.xml holds what: the character ranges of Kalendo's own actions, each with the line end
// after it, and where a new action goes.
struct ThunarLayout {
  struct Range {
    qsizetype begin;
    qsizetype end;
  };
  std::vector<Range> ours;
  qsizetype insert_at = 0;  // the start of </actions>
  // A root written as <actions/>, which has no inside to insert into.
  std::optional<Range> empty_root;
};

bool IsOurId(const QString& unique_id) {
  return std::any_of(std::begin(kActions), std::end(kActions), [&](const MenuAction& action) {
    return unique_id == QString::fromUtf8(action.unique_id);
  });
}

// The layout of a list, taken tag by tag; the depth counts the elements open, 1 inside <actions>.
class ThunarScan {
 public:
  explicit ThunarScan(const QString& text) : text_(text) {}

  void Start(QStringView name, qsizetype tag_begin, const std::string& path) {
    ++depth_;
    if (depth_ == 1) {
      if (name != u"actions") RaiseNoThunarList(path, "it is no list of actions");
      root_begin_ = tag_begin;
    } else if (depth_ == 2 && name == u"action") {
      action_begin_ = tag_begin;
      unique_id_.clear();
    }
    in_unique_id_ = depth_ == 3 && name == u"unique-id";
  }
  void Text(QStringView text) {
    if (in_unique_id_) unique_id_ += text;
  }
  void End(QStringView name, qsizetype tag_begin, qsizetype tag_end) {
    in_unique_id_ = false;
    if (depth_ == 2 && name == u"action" && IsOurId(unique_id_)) {
      const bool line_end = tag_end < text_.size() && text_[tag_end] == u'\n';
      layout_.ours.push_back({action_begin_, tag_end + (line_end ? 1 : 0)});
    } else if (depth_ == 1 && tag_begin == root_begin_) {
      // <actions/> gives its end element no text of its own.
      layout_.empty_root = ThunarLayout::Range{root_begin_, tag_end};
    } else if (depth_ == 1) {
      layout_.insert_at = tag_begin;
    }
    --depth_;
  }
  const ThunarLayout& Layout() const { return layout_; }

 private:
  const QString& text_;
  ThunarLayout layout_;
  int depth_ = 0;
  qsizetype root_begin_ = 0;
  qsizetype action_begin_ = 0;
  bool in_unique_id_ = false;
  QString unique_id_;
};

ThunarLayout ReadThunarLayout(const QString& text, const std::string& path) {
  // The declaration that Thunar writes names its encoding before its version, which XML does not
  // allow and Thunar's own parser passes over; the reader gets blanks in its place, so that every
  // offset stays the text's own.
  QString readable = text;
  if (readable.startsWith(QStringLiteral("<?xml"))) {
    const qsizetype end = readable.indexOf(QStringLiteral("?>"));
    if (end > 0) readable.replace(0, end + 2, QString(end + 2, u' '));
  }
  ThunarScan scan(text);
  QXmlStreamReader reader(readable);
  while (!reader.atEnd()) {
    const QXmlStreamReader::TokenType token = reader.readNext();
    // The reader's offset is exact just past a tag's '>', as no tag holds a '<' of its own; its
    // offset before a token may already have looked ahead.
    const qsizetype tag_end = reader.characterOffset();
    const qsizetype tag_begin = readable.lastIndexOf(u'<', tag_end - 1);
    if (token == QXmlStreamReader::StartElement) scan.Start(reader.name(), tag_begin, path);
    if (token == QXmlStreamReader::Characters) scan.Text(reader.text());
    if (token == QXmlStreamReader::EndElement) scan.End(reader.name(), tag_begin, tag_end);
  }
  if (reader.hasError()) {
    RaiseNoThunarList(path, "line " + std::to_string(reader.lineNumber()) + ": " +
                                reader.errorString().toStdString());
  }
  return scan.Layout();
}

QString WithoutOurActions(const QString& text, const std::string& path) {
  const ThunarLayout layout = ReadThunarLayout(text, path);
  QString result = text;
  for (auto range = layout.ours.rbegin(); range != layout.ours.rend(); ++range) {
    result.remove(range->begin, range->end - range->begin);
  }
  return result;
}

// The actions go last, each as one block that WithoutOurActions takes out again whole, so that
// an install and a removal give the user's file back as it was.
QString WithOurActions(const QString& text, const std::string& path) {
  QString result = WithoutOurActions(text, path);
  const ThunarLayout layout = ReadThunarLayout(result, path);
  QString ours;
  for (const MenuAction& action : kActions) ours += ThunarActionText(action);
  if (layout.empty_root) {
    const auto [begin, end] = *layout.empty_root;
    result.replace(begin, end - begin,
                   QStringLiteral("<actions>\n") + ours + QStringLiteral("</actions>"));
  } else {
    result.insert(layout.insert_at, ours);
  }
  return result;
}

// The list in UTF-8, as Thunar writes it; a file that is not would change under a rewrite.
QString ThunarText(const std::string& bytes, const std::string& path) {
  QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
  if (text.toUtf8().toStdString() != bytes) RaiseNoThunarList(path, "it is not UTF-8");
  return text;
}

// The folder that `variable` names, as XDG_DATA_HOME names "~/.local/share" (see
// XdgBaseFolder); raises where there is no home folder either.
std::string XdgFolder(const char* variable, const char* below_home) {
  std::optional<std::string> folder = XdgBaseFolder(variable, below_home);
  if (!folder) throw EInOutError::WithMessage(ENOENT, "cannot find the home folder");
  return std::move(*folder);
}

// The first Thunar/uca.xml of the system's configuration folders (XDG_CONFIG_DIRS, by default
// /etc/xdg), as Thunar would start from it, else a list of no actions.
std::string ThunarDefaults() {
  const char* variable = std::getenv("XDG_CONFIG_DIRS");
  const QString folders = variable != nullptr && variable[0] != '\0' ? QFile::decodeName(variable)
                                                                     : QStringLiteral("/etc/xdg");
  for (const QString& folder : folders.split(u':')) {
    if (!folder.startsWith(u'/')) continue;
    QFile defaults(folder + QStringLiteral("/Thunar/") + QLatin1String(kThunarFile));
    if (defaults.open(QIODevice::ReadOnly)) return defaults.readAll().toStdString();
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n</actions>\n";
}

}  // namespace

void InstallUserMenus() {
  FileChanges changes;
  Folder* data = changes.Base(XdgFolder("XDG_DATA_HOME", ".local/share"), true);
  Folder* nautilus = changes.Child(*data, "nautilus", true);
  Folder* scripts = changes.Child(*changes.Child(*nautilus, "scripts", true), kScriptFolder, true);
  for (const MenuAction& action : kActions) {
    changes.Stage(*scripts, action.name, ScriptText(action), kScriptMode);
  }
  Folder* thunar =
      changes.Child(*changes.Base(XdgFolder("XDG_CONFIG_HOME", ".config"), true), "Thunar", true);
  const std::string path = thunar->path + '/' + kThunarFile;
  const std::optional<std::string> current = changes.Read(*thunar, kThunarFile);
  const QString text = ThunarText(current ? *current : ThunarDefaults(), path);
  changes.Stage(*thunar, kThunarFile, WithOurActions(text, path).toUtf8().toStdString(),
                changes.ModeOf(*thunar, kThunarFile, kConfigMode));
  changes.Commit();
}

void RemoveUserMenus() {
  FileChanges changes;
  if (Folder* data = changes.Base(XdgFolder("XDG_DATA_HOME", ".local/share"), false)) {
    Folder* nautilus = changes.Child(*data, "nautilus", false);
    Folder* scripts = nautilus ? changes.Child(*nautilus, "scripts", false) : nullptr;
    Folder* ours = scripts ? changes.Child(*scripts, kScriptFolder, false) : nullptr;
    if (ours) {
      for (const MenuAction& action : kActions) changes.StageRemoval(*ours, action.name);
      changes.StageFolderRemoval(*scripts, kScriptFolder);
    }
  }
  if (Folder* config = changes.Base(XdgFolder("XDG_CONFIG_HOME", ".config"), false)) {
    if (Folder* thunar = changes.Child(*config, "Thunar", false)) {
      const std::string path = thunar->path + '/' + kThunarFile;
      if (const std::optional<std::string> current = changes.Read(*thunar, kThunarFile)) {
        changes.Stage(*thunar, kThunarFile,
                      WithoutOurActions(ThunarText(*current, path), path).toUtf8().toStdString(),
                      changes.ModeOf(*thunar, kThunarFile, kConfigMode));
      }
    }
  }
  changes.Commit();
}

}  // namespace kalendo
