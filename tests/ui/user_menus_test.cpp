// SPDX-License-Identifier: GPL-3.0-or-later
// kalendo --install-menus and --remove-menus, run as the program under a scratch home: the
// user's own scripts and Thunar actions survive byte for byte, Kalendo's come once and go again,
// a second run changes nothing, and a run that fails says why and changes nothing.

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>
#include <map>
#include <memory>
#include <set>

namespace {

// Runs the built program as a separate process and judges it by its exit code, its error text and
// the files it leaves. Each test starts in a new temporary home, lays out the user's files with
// Put, and runs the program through Kalendo, whose environment points every XDG folder into that
// home. Snapshot taken before and after shows whether a run touched anything, and ThunarIds reads
// the resulting list as strictly as Thunar would. The last test runs an installed script against a
// small kalendo of its own that records its arguments.
const QString kProgram = QStringLiteral(KALENDO_BINARY);
// These paths are relative to the scratch home and go through At(). Their first parts, data and
// config, are the folders that Environment() names in XDG_DATA_HOME and XDG_CONFIG_HOME.
const QString kScripts = u"data/nautilus/scripts"_qs;
const QString kOurScripts = u"data/nautilus/scripts/Kalendo"_qs;
const QString kThunarList = u"config/Thunar/uca.xml"_qs;
// The tests count these: each must be in the list once after an install, however often it ran, and
// not at all after a removal.
const QStringList kOurIds = {u"io.github.kalendo.kalendo-capture-time"_qs,
                             u"io.github.kalendo.kalendo-file-names"_qs};

// A user's own action as Thunar writes it, its declaration's odd order and its escapes included.
const QByteArray kUserAction =
    "<action>\n"
    "\t<icon>utilities-terminal</icon>\n"
    "\t<name>Compare &quot;both&quot; &amp; more</name>\n"
    "\t<unique-id>1541866012166307-1</unique-id>\n"
    "\t<command>meld %F</command>\n"
    "\t<description></description>\n"
    "\t<patterns>*</patterns>\n"
    "\t<startup-notify/>\n"
    "\t<other-files/>\n"
    "</action>\n";
// Must stay below kUserAction: constants of one file are set up in the order they stand, and an
// action defined later would still be empty here.
const QByteArray kUserList =
    "<?xml encoding=\"UTF-8\" version=\"1.0\"?>\n<actions>\n" + kUserAction + "</actions>\n";
// The list that Thunar's package installs, in the shape of Debian's: a document type, a comment,
// translated names.
const QByteArray kSystemAction =
    "  <action>\n"
    "    <icon>utilities-terminal</icon>\n"
    "    <patterns>*</patterns>\n"
    "    <name>Open Terminal Here</name>\n"
    "    <name xml:lang=\"de\">Terminal hier \xc3\xb6"
    "ffnen</name>\n"
    "    <command>exo-open --working-directory %f --launch TerminalEmulator</command>\n"
    "    <description>Example for a custom action</description>\n"
    "    <startup-notify/>\n"
    "    <directories/>\n"
    "  </action>\n";
// The document type, the comment and the blank lines around the action are there to be kept: after
// an install and a removal the copy must equal this byte for byte.
const QByteArray kSystemList =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE actions [\n"
    "  <!ELEMENT actions (action)+>\n"
    "]>\n"
    "<!-- the system's example actions -->\n"
    "<actions>\n\n" +
    kSystemAction + "\n</actions>\n";
const QByteArray kUserScript = "#!/bin/sh\n# the user's own\nexec true \"$@\"\n";

// A file that is missing or cannot be opened reads as empty, so a comparison with expected bytes
// fails on it.
QByteArray Contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes the folders above the file as needed. Without `permissions` the file keeps the mode it was
// created with.
void Put(const QString& path, const QByteArray& bytes, QFile::Permissions permissions = {}) {
  QVERIFY(QDir().mkpath(QFileInfo(path).path()));
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  QCOMPARE(file.write(bytes), bytes.size());
  file.close();
  if (permissions != QFile::Permissions()) QVERIFY(file.setPermissions(permissions));
}

// Every entry below `root` with its kind, mode, inode and bytes (a link's target), to tell
// whether a run changed anything at all.
std::map<QString, QString> Snapshot(const QString& root) {
  std::map<QString, QString> entries;
  // Hidden brings in dot files, System the FIFOs and dangling links that some tests set up. Links
  // are not followed, so what they point to is not walked through them.
  QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    // lstat describes a link itself, where stat would describe its target or fail on a dangling
    // one.
    struct stat status {};
    lstat(QFile::encodeName(path).constData(), &status);
    // The mode is in octal and includes the kind, as in 100644 for a plain file. The inode gives
    // away a file replaced by a new one of the same bytes, which the contents alone would not
    // show.
    QString state = QStringLiteral("%1 %2 ").arg(status.st_mode, 0, 8).arg(status.st_ino);
    if (S_ISLNK(status.st_mode)) {
      state += QFile::symLinkTarget(path);
    } else if (S_ISREG(status.st_mode)) {
      // Only plain files are read; opening a FIFO would wait for a writer. Hex keeps any bytes
      // distinct in a QString.
      state += QString::fromLatin1(Contents(path).toHex());
    }
    entries[QDir(root).relativeFilePath(path)] = state;
  }
  return entries;
}

// The unique ids of a list's actions, as Thunar reads it: its parser passes over the declaration
// and refuses the whole file at any element it does not know. Empty with `error` set for a list
// Thunar would not load.
QStringList ThunarIds(const QByteArray& bytes, QString* error) {
  // The elements allowed inside an action, the third level of the file.
  static const std::set<QString> kKnown = {
      u"icon"_qs,        u"name"_qs,        u"unique-id"_qs,      u"command"_qs,
      u"description"_qs, u"patterns"_qs,    u"startup-notify"_qs, u"directories"_qs,
      u"audio-files"_qs, u"image-files"_qs, u"other-files"_qs,    u"text-files"_qs,
      u"video-files"_qs};
  QByteArray readable = bytes;
  // Cuts the declaration off up to and including its "?>". QXmlStreamReader would refuse one with
  // the encoding before the version, as kUserList has it.
  if (readable.startsWith("<?xml")) readable.remove(0, readable.indexOf("?>") + 2);
  QXmlStreamReader reader(readable);
  QStringList ids;
  // The names of the open elements from the root down, such as actions, action, name. Its length
  // is the depth that decides which names are allowed.
  QStringList path;
  while (!reader.atEnd()) {
    reader.readNext();
    if (reader.isStartElement()) {
      path << reader.name().toString();
      // Level one must be actions, level two action, level three one of kKnown; anything deeper is
      // unknown.
      const bool known = path.size() == 1   ? path[0] == u"actions"
                         : path.size() == 2 ? path[1] == u"action"
                                            : path.size() == 3 && kKnown.contains(path[2]);
      if (!known) *error = u"unknown element <"_qs + path.join(u'/') + u">"_qs;
      if (path.size() == 3 && path[2] == u"unique-id") {
        // The end element is used up here and never reaches the branch below, so the path is
        // shortened by hand on the next line.
        ids << reader.readElementText();  // which ends on the element's end
        path.pop_back();
      }
    } else if (reader.isEndElement()) {
      path.pop_back();
    }
  }
  // A syntax error takes the place of an unknown element noted before.
  if (reader.hasError()) *error = reader.errorString();
  // `error` is not cleared here: it must come in empty, or a good list yields no ids.
  return error->isEmpty() ? ids : QStringList();
}

// The exit code stays -1 for a run that did not start, did not finish in time or crashed, so it
// matches neither the 0 nor the 1 that the tests expect.
struct Run {
  int exit_code = -1;
  QByteArray errors;
};

// QtTest calls init before each test and each data row, so no row sees the files of another. A
// slot whose name ends in _data fills the table for the slot of the same name.
class UserMenusTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void installTwiceThenRemove_data();
  void installTwiceThenRemove();
  void failureChangesNothing_data();
  void failureChangesNothing();
  void removeWithNothingInstalledMakesNothing();
  void foldersFallBackToTheHome();
  void twoInstallsAtOnce();
  void scriptPassesEachNameWhole_data();
  void scriptPassesEachNameWhole();

 private:
  // The environment of a run under the scratch home: its own XDG folders, the C locale.
  QProcessEnvironment Environment() const;
  // Runs kalendo with `arguments` under the scratch home, as uid 65534 where `as_nobody` says so.
  Run Kalendo(const QStringList& arguments, bool as_nobody = false) {
    return Kalendo(arguments, Environment(), as_nobody);
  }
  Run Kalendo(const QStringList& arguments, const QProcessEnvironment& environment,
              bool as_nobody = false);
  // Joins without any check, so `relative` has no slash in front.
  QString At(const QString& relative) const { return home_->path() + u'/' + relative; }

  // Replaced in init, which removes the directory of the test before with all that is in it.
  std::unique_ptr<QTemporaryDir> home_;
};

void UserMenusTest::init() {
  home_ = std::make_unique<QTemporaryDir>();
  QVERIFY(home_->isValid());
  // Made here so that XDG_CONFIG_DIRS names a folder that exists, though it holds no list until a
  // test puts one there.
  QVERIFY(QDir(home_->path()).mkpath(u"system"_qs));
}

QProcessEnvironment UserMenusTest::Environment() const {
  // Starts empty instead of copying the test's own environment, so a run sees only the variables
  // set below.
  QProcessEnvironment environment;
  environment.insert(u"PATH"_qs, u"/usr/bin:/bin"_qs);
  // Keeps system error texts in English: the failure rows look for "Permission denied".
  environment.insert(u"LC_ALL"_qs, u"C"_qs);
  environment.insert(u"HOME"_qs, home_->path());
  environment.insert(u"XDG_DATA_HOME"_qs, At(u"data"_qs));
  environment.insert(u"XDG_CONFIG_HOME"_qs, At(u"config"_qs));
  // Where Thunar's package would put its list: the run never reads the machine's own.
  environment.insert(u"XDG_CONFIG_DIRS"_qs, At(u"system"_qs));
  // Inside the home as well, so Snapshot would show anything written there.
  environment.insert(u"XDG_STATE_HOME"_qs, At(u"state"_qs));
  return environment;
}

Run UserMenusTest::Kalendo(const QStringList& arguments, const QProcessEnvironment& environment,
                           bool as_nobody) {
  QProcess process;
  process.setProcessEnvironment(environment);
  if (as_nobody) {
    // setpriv takes on the user and group, drops the other groups and then becomes the program, so
    // the exit code and the errors are kalendo's own.
    process.start(u"setpriv"_qs, QStringList{u"--reuid=65534"_qs, u"--regid=65534"_qs,
                                             u"--clear-groups"_qs, kProgram} +
                                     arguments);
  } else {
    process.start(kProgram, arguments);
  }
  Run run;
  // False when the program could not start or still runs after 30 seconds.
  if (!process.waitForFinished(30000)) return run;
  // A process ended by a signal has no exit code of its own to go by.
  run.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.errors = process.readAllStandardError();
  return run;
}

void UserMenusTest::installTwiceThenRemove_data() {
  QTest::addColumn<QByteArray>("list");     // the user's uca.xml; empty for none
  QTest::addColumn<QByteArray>("system");   // the system's Thunar/uca.xml; empty for none
  QTest::addColumn<QByteArray>("kept");     // what the list must hold besides ours
  QTest::addColumn<QByteArray>("removed");  // the list after the removal
  // Installing and removing must bring back the user's very bytes, odd declaration included.
  QTest::newRow("the user's own list") << kUserList << kSystemList << kUserAction << kUserList;
  QTest::newRow("no list: the system's is copied")
      << QByteArray() << kSystemList << kSystemAction << kSystemList;
  // The list made by the install is not deleted again; it stays, with no actions in it.
  QTest::newRow("no list anywhere") << QByteArray() << QByteArray() << QByteArray()
                                    << QByteArray(
                                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                           "<actions>\n</actions>\n");
  // The closed <actions/> has to be opened to take actions in. It stays open after the removal,
  // and no declaration is added.
  QTest::newRow("a list of no actions") << QByteArray("<actions/>\n") << QByteArray()
                                        << QByteArray() << QByteArray("<actions>\n</actions>\n");
}

void UserMenusTest::installTwiceThenRemove() {
  QFETCH(QByteArray, list);
  QFETCH(QByteArray, system);
  QFETCH(QByteArray, kept);
  QFETCH(QByteArray, removed);
  // The user's own script lies next to Kalendo's folder and has to outlast both the install and
  // the removal.
  Put(At(kScripts + u"/Mine"_qs), kUserScript,
      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  // An empty column means no file at all, not an empty one.
  if (!list.isEmpty()) Put(At(kThunarList), list);
  if (!system.isEmpty()) Put(At(u"system/Thunar/uca.xml"_qs), system);

  Run run = Kalendo({u"--install-menus"_qs});
  QVERIFY2(run.exit_code == 0 && run.errors.isEmpty(), run.errors.constData());
  for (const QString& name :
       {u"Set dates from the capture time"_qs, u"Set dates from the file names"_qs}) {
    const QFileInfo script(At(kOurScripts + u'/' + name));
    QVERIFY2(script.isFile() && script.isExecutable(), qPrintable(name));
  }
  const QByteArray installed = Contents(At(kThunarList));
  QString error;
  const QStringList ids = ThunarIds(installed, &error);
  QVERIFY2(error.isEmpty(), qPrintable(error));
  // An exact count, so an action added twice fails as much as one left out.
  for (const QString& id : kOurIds) QCOMPARE(ids.count(id), 1);
  // The action must be there as one unbroken run of bytes. In the rows with nothing to keep this
  // holds by itself.
  QVERIFY2(installed.contains(kept), installed.constData());
  QCOMPARE(Contents(At(kScripts + u"/Mine"_qs)), kUserScript);

  // Modes and inodes count too, so a second install may not even rewrite a file with the same
  // contents.
  const std::map<QString, QString> once = Snapshot(home_->path());
  run = Kalendo({u"--install-menus"_qs});
  QVERIFY2(run.exit_code == 0 && run.errors.isEmpty(), run.errors.constData());
  QVERIFY(Snapshot(home_->path()) == once);

  run = Kalendo({u"--remove-menus"_qs});
  QVERIFY2(run.exit_code == 0 && run.errors.isEmpty(), run.errors.constData());
  QCOMPARE(Contents(At(kThunarList)), removed);
  // The file was just found equal to `removed`, so this reads the list as it now stands.
  const QStringList left = ThunarIds(removed, &error);
  QVERIFY2(error.isEmpty(), qPrintable(error));
  for (const QString& id : kOurIds) QVERIFY(!left.contains(id));
  // The whole folder goes, not only the scripts in it; the scripts folder around it stays, with
  // the user's script.
  QVERIFY(!QFileInfo::exists(At(kOurScripts)));
  QCOMPARE(Contents(At(kScripts + u"/Mine"_qs)), kUserScript);

  const std::map<QString, QString> gone = Snapshot(home_->path());
  run = Kalendo({u"--remove-menus"_qs});
  QVERIFY2(run.exit_code == 0 && run.errors.isEmpty(), run.errors.constData());
  QVERIFY(Snapshot(home_->path()) == gone);
}

void UserMenusTest::failureChangesNothing_data() {
  QTest::addColumn<QString>("option");
  QTest::addColumn<QString>("fault");
  // A part of the message: enough to name the path and the cause, without the scratch home's
  // changing path.
  QTest::addColumn<QByteArray>("reason");
  const QString install = u"--install-menus"_qs;
  QTest::newRow("read-only Thunar folder")
      << install << u"read-only Thunar"_qs << QByteArray("Thunar/uca.xml': Permission denied");
  QTest::newRow("read-only scripts folder")
      << install << u"read-only scripts"_qs << QByteArray("scripts/Kalendo': Permission denied");
  QTest::newRow("list is a link") << install << u"list link"_qs
                                  << QByteArray("uca.xml': it is a symbolic link");
  // A removal rewrites the list as an install does, so it refuses the link as well.
  QTest::newRow("list is a link, removal")
      << u"--remove-menus"_qs << u"list link"_qs << QByteArray("uca.xml': it is a symbolic link");
  QTest::newRow("scripts folder is a dangling link")
      << install << u"dangling folder"_qs << QByteArray("Kalendo': it is a symbolic link");
  QTest::newRow("list is a FIFO") << install << u"list FIFO"_qs
                                  << QByteArray("uca.xml': it is not a file");
  QTest::newRow("list is no XML") << install << u"list broken"_qs << QByteArray("uca.xml': line 3");
  QTest::newRow("list is no list of actions")
      << install << u"list foreign"_qs << QByteArray("uca.xml': it is no list of actions");
}

void UserMenusTest::failureChangesNothing() {
  QFETCH(QString, option);
  QFETCH(QString, fault);
  QFETCH(QByteArray, reason);
  Put(At(kScripts + u"/Mine"_qs), kUserScript);
  // The target of the link in the two link rows. It is in the snapshot too, so a write through the
  // link would show.
  Put(At(u"elsewhere.xml"_qs), kUserList);
  bool as_nobody = false;
  if (fault == u"read-only Thunar" || fault == u"read-only scripts") {
    // Root writes into any folder: the run is the user 65534, who owns the home.
    if (geteuid() != 0 || QStandardPaths::findExecutable(u"setpriv"_qs).isEmpty()) {
      QSKIP("needs root and setpriv to run as uid 65534");
    }
    as_nobody = true;
    Put(At(kThunarList), kUserList);
    const QString folder = fault == u"read-only Thunar" ? At(u"config/Thunar"_qs) : At(kScripts);
    QDirIterator it(home_->path(), QDir::AllEntries | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    // QTemporaryDir makes its folder for the owner alone, so the other user could not even enter
    // the home without this.
    QVERIFY(chown(QFile::encodeName(home_->path()).constData(), 65534, 65534) == 0);
    while (it.hasNext()) {
      // lchown changes an entry itself and would not follow a link.
      QVERIFY(lchown(QFile::encodeName(it.next()).constData(), 65534, 65534) == 0);
    }
    // Done last, when the files are in place: the folder can still be listed and entered, but
    // nothing can be created in it.
    QVERIFY(chmod(QFile::encodeName(folder).constData(), 0555) == 0);
  } else if (fault == u"list link") {
    QVERIFY(QDir().mkpath(At(u"config/Thunar"_qs)));
    // A relative target counts from the link's own folder: two up from config/Thunar is the home,
    // where elsewhere.xml lies.
    QVERIFY(QFile::link(u"../../elsewhere.xml"_qs, At(kThunarList)));
  } else if (fault == u"dangling folder") {
    // Nothing named gone exists. The scripts folder that holds the link was made when Mine was put
    // there.
    QVERIFY(QFile::link(At(u"gone"_qs), At(kOurScripts)));
  } else if (fault == u"list FIFO") {
    QVERIFY(QDir().mkpath(At(u"config/Thunar"_qs)));
    // Simply opened for reading, a FIFO waits for a writer; a run caught in that would end at the
    // time limit with -1 in place of 1.
    QVERIFY(mkfifo(QFile::encodeName(At(kThunarList)).constData(), 0644) == 0);
  } else if (fault == u"list broken") {
    Put(At(kThunarList), "<actions>\n<action>\n</actoin>\n</actions>\n");
  } else if (fault == u"list foreign") {
    // Well-formed XML, so only the name of its root tells that it is not Thunar's.
    Put(At(kThunarList), "<?xml version=\"1.0\"?>\n<settings/>\n");
  }
  const std::map<QString, QString> before = Snapshot(home_->path());
  const Run run = Kalendo({option}, as_nobody);
  QCOMPARE(run.exit_code, 1);
  // Exactly one line: the fixed start, the row's reason and a single newline at the end.
  QVERIFY2(run.errors.startsWith("kalendo: cannot ") && run.errors.contains(reason) &&
               run.errors.endsWith('\n') && run.errors.count('\n') == 1,
           run.errors.constData());
  // With only one of the two folders read-only the other could still be written, so this also
  // catches an install that got halfway.
  QVERIFY(Snapshot(home_->path()) == before);
}

// Taking away what was never there makes no folder and writes no file.
void UserMenusTest::removeWithNothingInstalledMakesNothing() {
  const std::map<QString, QString> before = Snapshot(home_->path());
  const Run run = Kalendo({u"--remove-menus"_qs});
  QVERIFY2(run.exit_code == 0 && run.errors.isEmpty(), run.errors.constData());
  QVERIFY(Snapshot(home_->path()) == before);
}

// XDG asks for absolute folders: a relative one, or none, means the home's own, as Nautilus and
// Thunar take it.
void UserMenusTest::foldersFallBackToTheHome() {
  QProcessEnvironment environment = Environment();
  // Both cases in one run: the data folder is relative, the config folder not set at all.
  environment.insert(u"XDG_DATA_HOME"_qs, u"data"_qs);
  environment.remove(u"XDG_CONFIG_HOME"_qs);
  const Run run = Kalendo({u"--install-menus"_qs}, environment);
  QVERIFY2(run.exit_code == 0 && run.errors.isEmpty(), run.errors.constData());
  QVERIFY(QFileInfo(At(u".local/share/nautilus/scripts/Kalendo/Set dates from the file names"_qs))
              .isExecutable());
  QVERIFY(QFileInfo(At(u".config/Thunar/uca.xml"_qs)).isFile());
  // Nothing appears in the folders that the other tests name.
  QVERIFY(!QFileInfo::exists(At(u"data"_qs)) && !QFileInfo::exists(At(u"config"_qs)));
}

// Two runs at once each write a whole list beside it and rename it into place: the list that
// stays holds the user's action and Kalendo's once.
void UserMenusTest::twoInstallsAtOnce() {
  Put(At(kThunarList), kUserList);
  QProcess first;
  QProcess second;
  // Both are started before either is waited for, so that they overlap.
  for (QProcess* process : {&first, &second}) {
    process->setProcessEnvironment(Environment());
    process->start(kProgram, {u"--install-menus"_qs});
  }
  for (QProcess* process : {&first, &second}) {
    QVERIFY(process->waitForFinished(30000));
    QVERIFY2(process->exitCode() == 0, process->readAllStandardError().constData());
  }
  const QByteArray list = Contents(At(kThunarList));
  QString error;
  const QStringList ids = ThunarIds(list, &error);
  QVERIFY2(error.isEmpty(), qPrintable(error));
  // Whichever run ends last, neither may add the actions a second time.
  for (const QString& id : kOurIds) QCOMPARE(ids.count(id), 1);
  QVERIFY(list.contains(kUserAction));
  // Nothing else may lie beside the list, hidden files included: each run has to clear away what
  // it wrote on the way.
  QCOMPARE(QDir(At(u"config/Thunar"_qs))
               .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
           QStringList{u"uca.xml"_qs});
}

void UserMenusTest::scriptPassesEachNameWhole_data() {
  QTest::addColumn<QString>("script");
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<QByteArray>("selected");  // NAUTILUS_SCRIPT_SELECTED_FILE_PATHS; empty: unset
  QTest::addColumn<QStringList>("received");
  const QString photo = u"Set dates from the capture time"_qs;
  // Names that a shell script breaks by leaving out a quote: spaces in a row, a line break, a
  // leading dash, a pattern, a variable and both kinds of quotes.
  const QStringList odd = {u"two  spaces.jpg"_qs, u"line\nbreak.jpg"_qs, u"-n.jpg"_qs, u"*.jpg"_qs,
                           u"$HOME 'q' \"d\".jpg"_qs};
  // The -- before the names keeps one like -n.jpg from being read as an option.
  QTest::newRow("names as arguments")
      << photo << odd << QByteArray() << QStringList{u"--from-photo"_qs, u"--"_qs} + odd;
  QTest::newRow("file names action")
      << u"Set dates from the file names"_qs << QStringList{u"IMG_20220605_153332.jpg"_qs}
      << QByteArray() << QStringList{u"--from-name"_qs, u"--"_qs, u"IMG_20220605_153332.jpg"_qs};
  // Where arguments came, the list in the environment is left aside and not added to them.
  QTest::newRow("arguments before the list")
      << photo << QStringList{u"a b.jpg"_qs} << QByteArray("/elsewhere/c.jpg\n")
      << QStringList{u"--from-photo"_qs, u"--"_qs, u"a b.jpg"_qs};
  // One path to a line; the newline at the end makes no empty name, and *.jpg is passed on as it
  // stands.
  QTest::newRow("the list where no argument came")
      << photo << QStringList() << QByteArray("/p/a b.jpg\n/p/*.jpg\n/p/c.jpg\n")
      << QStringList{u"--from-photo"_qs, u"--"_qs, u"/p/a b.jpg"_qs, u"/p/*.jpg"_qs,
                     u"/p/c.jpg"_qs};
}

// The script hands kalendo each selected name as one argument, whatever it holds.
void UserMenusTest::scriptPassesEachNameWhole() {
  QFETCH(QString, script);
  QFETCH(QStringList, arguments);
  QFETCH(QByteArray, selected);
  QFETCH(QStringList, received);
  Run run = Kalendo({u"--install-menus"_qs});
  QVERIFY2(run.exit_code == 0, run.errors.constData());
  // A kalendo of the test's own, first in the path, writes its arguments one to a NUL.
  Put(At(u"bin/kalendo"_qs),
      "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$HOME/received\"\n",
      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  // A bare environment again, with the test's bin folder first in PATH, so the script finds that
  // kalendo by name before any other. HOME tells it where to write.
  QProcessEnvironment environment;
  environment.insert(u"PATH"_qs, At(u"bin"_qs) + u":/usr/bin:/bin"_qs);
  environment.insert(u"HOME"_qs, home_->path());
  if (!selected.isEmpty()) {
    environment.insert(u"NAUTILUS_SCRIPT_SELECTED_FILE_PATHS"_qs, QString::fromUtf8(selected));
  }
  QProcess process;
  process.setProcessEnvironment(environment);
  process.start(At(kOurScripts + u'/' + script), arguments);
  QVERIFY(process.waitForFinished(30000));
  QCOMPARE(process.exitCode(), 0);
  // NUL is the one byte that no argument can hold, so even a name with a line break comes back
  // whole.
  QByteArray got = Contents(At(u"received"_qs));
  QVERIFY(got.endsWith('\0'));
  // Each name ends in a NUL, so without this the split would add an empty name: "a", NUL, "b", NUL
  // would give three parts.
  got.chop(1);
  QStringList names;
  for (const QByteArray& name : got.split('\0')) names << QString::fromUtf8(name);
  QCOMPARE(names, received);
}

}  // namespace

// Runs under a QCoreApplication: the tests start processes and read files, and need no display.
QTEST_GUILESS_MAIN(UserMenusTest)
#include "user_menus_test.moc"
