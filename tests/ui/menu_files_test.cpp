// SPDX-License-Identifier: GPL-3.0-or-later
// The file managers' menu files as the build installs them: each is read as the key file its
// file manager reads, with the keys that reader needs, and every command it holds starts the
// installed program with the selection.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <map>
#include <set>
#include <utility>

namespace {

using Group = std::map<QString, QString>;

// A key file as the desktop's readers take it: groups of "key=value" lines, comments and blank
// lines between them. Anything else, a key outside a group or one given twice, is an error, as it
// is to GLib's reader, which Nemo and the file-manager actions use.
struct KeyFile {
  std::map<QString, Group> groups;
  QString error;  // empty for a file read whole
};

KeyFile ReadKeyFile(const QByteArray& bytes) {
  KeyFile file;
  static const QRegularExpression kGroup(QStringLiteral("^\\[([^\\[\\]]+)\\]$"));
  static const QRegularExpression kEntry(
      QStringLiteral("^([A-Za-z0-9-]+(\\[[^\\]]+\\])?) *= *(.*)$"));
  Group* group = nullptr;
  int number = 0;
  for (const QByteArray& raw : bytes.split('\n')) {
    ++number;
    const QString line = QString::fromUtf8(raw);
    if (line.isEmpty() || line.startsWith(u'#')) continue;
    const QString where = QStringLiteral("line %1: ").arg(number);
    if (const QRegularExpressionMatch match = kGroup.match(line); match.hasMatch()) {
      const auto [it, added] = file.groups.try_emplace(match.captured(1));
      if (!added) file.error = where + u"the group comes twice"_qs;
      group = &it->second;
    } else if (const QRegularExpressionMatch entry = kEntry.match(line); entry.hasMatch()) {
      if (group == nullptr) {
        file.error = where + u"a key outside a group"_qs;
      } else if (!group->try_emplace(entry.captured(1), entry.captured(3)).second) {
        file.error = where + u"the key comes twice"_qs;
      }
    } else {
      file.error = where + u"neither a group nor a key"_qs;
    }
    if (!file.error.isEmpty()) return file;
  }
  return file;
}

// A list value, "a;b;" as the desktop's formats write it.
QStringList ListOf(const QString& value) {
  QStringList items = value.split(u';');
  if (!items.isEmpty() && items.back().isEmpty()) items.pop_back();
  return items;
}

enum class Format { kApplication, kServiceMenu, kNemoAction, kFileManagerAction };

}  // namespace

Q_DECLARE_METATYPE(Format)

namespace {

struct Action {
  QString name;
  QString exec;
  friend bool operator<(const Action& a, const Action& b) {
    return std::pair(a.name, a.exec) < std::pair(b.name, b.exec);
  }
};

// What a reader of `format` finds in `file`: its actions, and each key it requires that is
// missing. An action group that no list names is a problem too: its reader never shows it.
struct Reading {
  std::set<Action> actions;
  QStringList problems;
};

Reading Read(const KeyFile& file, Format format) {
  Reading reading;
  std::set<QString> used;
  const auto group = [&](const QString& name) -> const Group& {
    static const Group kNone;
    used.insert(name);
    const auto it = file.groups.find(name);
    if (it != file.groups.end()) return it->second;
    reading.problems << u"no group ["_qs + name + u"]"_qs;
    return kNone;
  };
  const auto key = [&](const Group& in, const QString& name) {
    const auto it = in.find(name);
    if (it != in.end() && !it->second.isEmpty()) return it->second;
    reading.problems << u"no key "_qs + name;
    return QString();
  };
  const auto expect = [&](const Group& in, const QString& name, const QString& value) {
    if (key(in, name) != value) reading.problems << name + u" is not "_qs + value;
  };
  // The actions that the list `list_key` of `entry` names, as groups `prefix` + id.
  const auto listed = [&](const Group& entry, const QString& list_key, const QString& prefix) {
    for (const QString& id : ListOf(key(entry, list_key))) {
      const Group& action = group(prefix + id);
      // A file-manager action's name is the entry's; a profile is one way to run it.
      const Group& named = format == Format::kFileManagerAction ? entry : action;
      reading.actions.insert({key(named, u"Name"_qs), key(action, u"Exec"_qs)});
      if (format == Format::kFileManagerAction) key(action, u"MimeTypes"_qs);
    }
  };
  switch (format) {
    case Format::kApplication: {
      const Group& entry = group(u"Desktop Entry"_qs);
      expect(entry, u"Type"_qs, u"Application"_qs);
      reading.actions.insert({key(entry, u"Name"_qs), key(entry, u"Exec"_qs)});
      for (const QString& type :
           {u"image/*"_qs, u"video/*"_qs, u"application/octet-stream"_qs, u"inode/directory"_qs}) {
        if (!ListOf(key(entry, u"MimeType"_qs)).contains(type))
          reading.problems << u"no "_qs + type;
      }
      listed(entry, u"Actions"_qs, u"Desktop Action "_qs);
      break;
    }
    case Format::kServiceMenu: {
      const Group& entry = group(u"Desktop Entry"_qs);
      expect(entry, u"Type"_qs, u"Service"_qs);
      expect(entry, u"X-KDE-ServiceTypes"_qs, u"KonqPopupMenu/Plugin"_qs);
      // all/allfiles would leave the folders out.
      expect(entry, u"MimeType"_qs, u"image/*;video/*;inode/directory;"_qs);
      listed(entry, u"Actions"_qs, u"Desktop Action "_qs);
      break;
    }
    case Format::kNemoAction: {
      const Group& entry = group(u"Nemo Action"_qs);
      key(entry, u"Selection"_qs);
      if (!entry.contains(u"Extensions"_qs) && !entry.contains(u"Mimetypes"_qs)) {
        reading.problems << u"neither Extensions nor Mimetypes"_qs;
      }
      // Nemo splits the command line as a shell would; in quotes each name stays whole.
      expect(entry, u"Quote"_qs, u"double"_qs);
      reading.actions.insert({key(entry, u"Name"_qs), key(entry, u"Exec"_qs)});
      break;
    }
    case Format::kFileManagerAction: {
      const Group& entry = group(u"Desktop Entry"_qs);
      expect(entry, u"Type"_qs, u"Action"_qs);
      listed(entry, u"Profiles"_qs, u"X-Action-Profile "_qs);
      break;
    }
  }
  for (const auto& [name, keys] : file.groups) {
    if (!used.contains(name)) reading.problems << u"no list names ["_qs + name + u"]"_qs;
  }
  return reading;
}

class MenuFilesTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void readersFindTheirActions_data();
  void readersFindTheirActions();
  void applicationEntryValidates();

 private:
  QTemporaryDir destdir_;
  QString share_;
};

void MenuFilesTest::initTestCase() {
  QVERIFY(destdir_.isValid());
  QProcess install;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(u"DESTDIR"_qs, destdir_.path());
  install.setProcessEnvironment(environment);
  install.start(QStringLiteral(KALENDO_CMAKE),
                {u"--install"_qs, QStringLiteral(KALENDO_BUILD_DIR), u"--prefix"_qs, u"/usr"_qs});
  QVERIFY(install.waitForFinished(120000));
  QVERIFY2(install.exitCode() == 0, install.readAllStandardError().constData());
  share_ = destdir_.path() + u"/usr/share/"_qs;
}

void MenuFilesTest::readersFindTheirActions_data() {
  QTest::addColumn<QString>("file");  // below share/
  QTest::addColumn<Format>("format");
  QTest::addColumn<QStringList>("actions");  // name, command, name, command...
  const QString photo = u"Set dates from the capture time"_qs;
  const QString name = u"Set dates from the file names"_qs;
  const QString by_photo = u"kalendo --from-photo %F"_qs;
  const QString by_name = u"kalendo --from-name %F"_qs;
  QTest::newRow("the program's entry")
      << u"applications/io.github.kalendo.kalendo.desktop"_qs << Format::kApplication
      << QStringList{u"Kalendo"_qs, u"kalendo %f"_qs, photo, by_photo, name, by_name};
  QTest::newRow("Dolphin") << u"kio/servicemenus/io.github.kalendo.kalendo.desktop"_qs
                           << Format::kServiceMenu
                           << QStringList{
                                  photo,           by_photo, name, by_name, u"Open in Kalendo"_qs,
                                  u"kalendo %f"_qs};
  QTest::newRow("Nemo, capture time") << u"nemo/actions/kalendo-capture-time.nemo_action"_qs
                                      << Format::kNemoAction << QStringList{photo, by_photo};
  QTest::newRow("Nemo, file names") << u"nemo/actions/kalendo-file-names.nemo_action"_qs
                                    << Format::kNemoAction << QStringList{name, by_name};
  QTest::newRow("file-manager actions")
      << u"file-manager/actions/io.github.kalendo.kalendo.desktop"_qs << Format::kFileManagerAction
      << QStringList{photo, by_photo};
}

void MenuFilesTest::readersFindTheirActions() {
  QFETCH(QString, file);
  QFETCH(Format, format);
  QFETCH(QStringList, actions);
  QFile menu(share_ + file);
  QVERIFY2(menu.open(QIODevice::ReadOnly), qPrintable(menu.fileName()));
  const KeyFile keys = ReadKeyFile(menu.readAll());
  QVERIFY2(keys.error.isEmpty(), qPrintable(keys.error));
  const Reading reading = Read(keys, format);
  QVERIFY2(reading.problems.isEmpty(), qPrintable(reading.problems.join(u"; "_qs)));
  const std::set<Action>& found = reading.actions;
  std::set<Action> wanted;
  for (qsizetype i = 0; i + 1 < actions.size(); i += 2) wanted.insert({actions[i], actions[i + 1]});
  QCOMPARE(found.size(), wanted.size());
  for (const Action& action : wanted) {
    QVERIFY2(found.contains(action), qPrintable(action.name + u": "_qs + action.exec));
  }
  // Each command's program is the one the package installs.
  for (const Action& action : found) {
    const QFileInfo program(destdir_.path() + u"/usr/bin/"_qs + action.exec.section(u' ', 0, 0));
    QVERIFY2(program.isFile() && program.isExecutable(), qPrintable(action.exec));
  }
}

// The one format desktop-file-validate knows; the others are service files of their own readers.
void MenuFilesTest::applicationEntryValidates() {
  const QString validator = QStandardPaths::findExecutable(u"desktop-file-validate"_qs);
  if (validator.isEmpty()) QSKIP("desktop-file-validate (desktop-file-utils) is not installed");
  QProcess validate;
  validate.start(validator, {share_ + u"applications/io.github.kalendo.kalendo.desktop"_qs});
  QVERIFY(validate.waitForFinished(30000));
  const QByteArray findings = validate.readAllStandardOutput() + validate.readAllStandardError();
  QVERIFY2(validate.exitCode() == 0 && findings.isEmpty(), findings.constData());
}

}  // namespace

QTEST_GUILESS_MAIN(MenuFilesTest)
#include "menu_files_test.moc"
