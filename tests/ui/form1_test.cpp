// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/form1.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFrame>
#include <QHash>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPalette>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/files/directory.h"
#include "core/files/volumes.h"
#include "core/history/apply.h"
#include "core/history/journal.h"
#include "core/time/exceptions.h"
#include "tests/test_support.h"
#include "tests/ui/scratch_directory.h"
#include "ui/application.h"
#include "ui/directory_list_box.h"
#include "ui/drive_combo_box.h"
#include "ui/error_box.h"
#include "ui/file_list_box.h"
#include "ui/guard.h"
#include "ui/list_line_delegate.h"
#include "ui/mask_edit.h"
#include "ui/name_codec.h"

namespace kalendo {
namespace {

using kalendo::test_support::kNobody;
using kalendo::test_support::Pack;
using kalendo::test_support::Utc;

struct Box {
  QString caption;
  QString text;
  QMessageBox::Icon icon;
  friend bool operator==(const Box&, const Box&) = default;
};

// The window's description: every control with its kind, parent, place, caption, accessible
// name and place in the window's Tab order (-1: never focused by Tab).
struct ControlRow {
  const char* name;
  const char* kind;
  const char* parent;
  QRect place;
  const char* caption;
  const char* accessible_name;
  int tab;
};

constexpr const char* kDateTimeBlank = "__/__/____ __:__:__";
constexpr const char* kDosTimeBlank = "_________";

const ControlRow kControls[] = {
    {"label1", "label", "Form1", {8, 8, 59, 16}, "Directory", "Directory", -1},
    {"Label3", "label", "Form1", {328, 8, 71, 16}, "Current file", "Current file", -1},
    {"Label4", "label", "Form1", {328, 56, 32, 16}, "Time", "Time", -1},
    {"Label5", "label", "Form1", {328, 96, 62, 16}, "Dos Time", "Dos Time", -1},
    {"Label2", "label", "Form1", {168, 8, 24, 16}, "File", "File", -1},
    {"Bevel1", "bevel", "Form1", {8, 8, 145, 17}, nullptr, nullptr, -1},
    {"Bevel2", "bevel", "Form1", {168, 8, 145, 17}, nullptr, nullptr, -1},
    {"Bevel3", "bevel", "Form1", {328, 8, 161, 17}, nullptr, nullptr, -1},
    {"Panel3", "panel", "Form1", {8, 32, 305, 161}, nullptr, nullptr, -1},
    {"Panel2", "panel", "Form1", {328, 152, 161, 193}, nullptr, nullptr, -1},
    {"Label8", "label", "Panel2", {8, 48, 119, 16}, "Adapt according to", "Adapt according to", -1},
    {"Label9", "label", "Panel2", {8, 64, 44, 16}, "edited:", "edited:", -1},
    {"MaskEdit6",
     "mask",
     "Panel2",
     {8, 160, 145, 24},
     kDosTimeBlank,
     "Adapt according to edited, Dos Time",
     15},
    {"FileListBox1", "files", "Form1", {168, 40, 137, 145}, nullptr, "File", 0},
    {"DriveComboBox1", "drives", "Form1", {16, 160, 137, 22}, nullptr, "Drive", 1},
    {"DirectoryListBox1", "directories", "Form1", {16, 40, 137, 113}, nullptr, "Directory", 2},
    {"Edit1", "edit", "Form1", {328, 32, 161, 24}, "", "Current file", -1},
    {"Edit2", "edit", "Form1", {328, 72, 161, 24}, "", "Time", -1},
    {"Edit3", "edit", "Form1", {328, 112, 161, 24}, "", "Dos Time", -1},
    {"Panel1", "panel", "Form1", {8, 200, 313, 145}, nullptr, nullptr, -1},
    {"Label6",
     "label",
     "Panel1",
     {8, 56, 129, 16},
     "Timestamp from file",
     "Timestamp from file",
     -1},
    {"Label7",
     "label",
     "Panel1",
     {160, 56, 135, 16},
     "Derived system time",
     "Derived system time",
     -1},
    {"Borrow", "button", "Panel1", {8, 8, 73, 41}, "Borrow", "Borrow", 3},
    {"ToEdit", "button", "Panel1", {88, 8, 65, 41}, "ToEdit", "ToEdit, timestamp from file", 4},
    {"ToEdit2", "button", "Panel1", {240, 8, 65, 41}, "ToEdit", "ToEdit, derived system time", 5},
    {"MaskEdit1",
     "mask",
     "Panel1",
     {8, 80, 145, 24},
     kDateTimeBlank,
     "Timestamp from file, date and time",
     6},
    {"MaskEdit2",
     "mask",
     "Panel1",
     {8, 112, 145, 24},
     kDosTimeBlank,
     "Timestamp from file, Dos Time",
     7},
    {"MaskEdit3",
     "mask",
     "Panel1",
     {160, 80, 145, 24},
     kDateTimeBlank,
     "Derived system time, date and time",
     8},
    {"MaskEdit4",
     "mask",
     "Panel1",
     {160, 112, 145, 24},
     kDosTimeBlank,
     "Derived system time, Dos Time",
     9},
    {"Gettime", "button", "Panel1", {160, 8, 73, 41}, "Gettime", "Gettime", 10},
    {"Button1", "button", "Form1", {336, 240, 65, 33}, "time", "time", 11},
    {"Button2", "button", "Form1", {336, 160, 145, 33}, "Apply", "Apply", 12},
    {"MaskEdit5",
     "mask",
     "Form1",
     {336, 280, 145, 24},
     kDateTimeBlank,
     "Adapt according to edited, date and time",
     13},
    {"Button3", "button", "Form1", {416, 240, 65, 33}, "dostime", "dostime", 14},
};

std::string Bytes(const QByteArray& bytes) {
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QStringList Shown(const QAbstractItemView* view) {
  QStringList shown;
  const QAbstractItemModel* model = view->model();
  for (int row = 0; row < model->rowCount(); ++row) {
    shown << model->index(row, 0).data().toString();
  }
  return shown;
}

int RowOf(const QAbstractItemView* view, const QString& shown) {
  return static_cast<int>(Shown(view).indexOf(shown));
}

QPoint CentreOf(QAbstractItemView* view, int row) {
  const QModelIndex index = view->model()->index(row, 0);
  view->scrollTo(index);
  return view->visualRect(index).center();
}

void Click(QAbstractItemView* view, const QString& shown) {
  const int row = RowOf(view, shown);
  QVERIFY2(row >= 0, qPrintable(shown));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, CentreOf(view, row));
}

void DoubleClick(QAbstractItemView* view, const QString& shown) {
  const int row = RowOf(view, shown);
  QVERIFY2(row >= 0, qPrintable(shown));
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, CentreOf(view, row));
}

// This program as a copy that an ordinary user can start: the build tree may lie below a
// directory closed to other users (a checkout under /root), and the copy needs nothing from it.
class ProgramForNobody {
 public:
  ProgramForNobody() {
    QVERIFY(dir_.isValid());
    QVERIFY(chmod(QFile::encodeName(dir_.path()).constData(), 0755) == 0);
    program_ = dir_.filePath(QCoreApplication::applicationName());
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), program_));
    QVERIFY(chmod(QFile::encodeName(program_).constData(), 0755) == 0);
  }

  // Runs `test_function` of the copy as uid and gid 65534 and passes on its verdict.
  void Run(const char* test_function) const {
    QProcess child;
    child.setProgram(program_);
    child.setWorkingDirectory(dir_.path());
    child.setArguments({QString::fromLatin1(test_function)});
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.setChildProcessModifier([] {
      if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
          setresuid(kNobody, kNobody, kNobody) != 0) {
        _exit(125);
      }
    });
    child.start();
    QVERIFY(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
             output.constData());
  }

 private:
  QTemporaryDir dir_{QDir::tempPath() + u"/kalendo-nobody-XXXXXX"_qs};
  QString program_;
};

// Runs the current test function of this program again under `wrapper` (a command that starts
// the program given after its own arguments: strace, unshare), with `variable` set to `value`
// so that the test knows it is the run inside, and passes on its verdict.
void RunAgainUnder(const QStringList& wrapper, const QString& variable, const QString& value) {
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(variable, value);
  // LeakSanitizer cannot stop the threads of a traced process; this process still checks.
  environment.insert(u"ASAN_OPTIONS"_qs,
                     environment.value(u"ASAN_OPTIONS"_qs) + u":detect_leaks=0"_qs);
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(wrapper.first(),
              wrapper.mid(1) + QStringList{QCoreApplication::applicationFilePath(),
                                           QString::fromLatin1(QTest::currentTestFunction())});
  QVERIFY2(child.waitForStarted(),
           qPrintable(wrapper.first() + u" could not be started; scripts/setup.sh installs it"_qs));
  QVERIFY(child.waitForFinished(60000));
  const QByteArray output = child.readAll();
  QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
}

// Runs the current test function again in a mount namespace of its own, where it may mount
// without touching the machine's table; false, after a skip, where that is impossible.
bool RunInOwnMountNamespace() {
  if (geteuid() != 0) {
    QTest::qSkip("mounting needs root", __FILE__, __LINE__);
    return false;
  }
  if (const auto& refusal = test_support::MountNamespaceRefusal()) {
    QTest::qSkip(refusal->c_str(), __FILE__, __LINE__);
    return false;
  }
  RunAgainUnder({u"unshare"_qs, u"--mount"_qs, u"--propagation"_qs, u"private"_qs},
                u"KALENDO_OWN_MOUNTS"_qs, u"1"_qs);
  return true;
}

bool InOwnMountNamespace() { return !qgetenv("KALENDO_OWN_MOUNTS").isEmpty(); }

class Form1Test : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void window();
  void controls_data();
  void controls();
  void tabOrder();
  void startUpState();
  void maskFieldsShowRegionalDelimiters_data();
  void maskFieldsShowRegionalDelimiters();
  void showsStamp_data();
  void showsStamp();
  void writesColumnInOrder();
  void nestedEdit1Change();
  void keyboardMovesSelection();
  void staleColumn_data();
  void staleColumn();
  void listedNames_data();
  void listedNames();
  void hiddenEntriesNeverListed();
  void enteringSubdirectoryClearsColumn();
  void fileListLeavesCurrentDirectory();
  void enteringMountPathSelectsIt();
  void reenteringCurrentDirectoryKeepsSelection();
  void removedDirectory();
  void accessDenied_data();
  void accessDenied();
  void startUpRefusesDirectory_data();
  void startUpRefusesDirectory();
  void eachDriveKeepsItsDirectory();
  void caseTwinsShowAsTheyAre();
  void lineNeverReadsAsAnotherEntrysName();
  void fileNamedAsTheMaskIsNotListed();
  void startDirectoryReadError();
  void drivesFollowTheMountTable();
  void lazyUnmountMovesUp();
  void enteringHiddenVolumeShowsIt();
  void openPath_data();
  void openPath();
  void startOnPath_data();
  void startOnPath();
  void startOnPathReadsItOnce();
  void drop_data();
  void drop();
  void dropNeverMoves_data();
  void dropNeverMoves();
  void buttonsSayWhatTheyDo_data();
  void buttonsSayWhatTheyDo();
  void dropHeldByMaskedField();
  void applyOnVolumeThatCannotHoldTheTime();
  void refreshKey();
  void refreshKeyHeldByMaskedField();
  void everyControlHasANameOfItsOwn();
  void labelsNameTheirFields_data();
  void labelsNameTheirFields();
  void windowIconAtEverySize();
  void captionsReadInEveryLook_data();
  void captionsReadInEveryLook();
  void closeKeys_data();
  void closeKeys();
  void helpKey_data();
  void helpKey();
  void longUndoAndRedoShowProgress();

 private:
  void MakeFile(const QByteArray& name, std::time_t stamp);
  void MakeDirectory(const QByteArray& name);
  void Open(const RegionalFormats& formats = RegionalFormats{},
            const std::optional<std::string>& path = std::nullopt);
  void MakeFilesToOpen();
  template <typename T = QWidget>
  T* Find(const char* name) const {
    T* widget = form_->findChild<T*>(QString::fromLatin1(name));
    if (widget == nullptr) qFatal("no control %s", name);
    return widget;
  }
  QString Text(const char* name) const { return Find<QLineEdit>(name)->text(); }
  FileListBox* Files() const { return Find<FileListBox>("FileListBox1"); }
  DirectoryListBox* Directories() const { return Find<DirectoryListBox>("DirectoryListBox1"); }

  std::vector<Box> boxes_;
  MessageBoxFunction previous_box_;
  std::optional<ScratchDirectory> scratch_;
  std::string path_;  // the temporary directory, as the process's current directory names it
  std::unique_ptr<TForm1> form_;
  std::optional<ProgramForNobody> for_nobody_;
};

void Form1Test::initTestCase() {
  qputenv("TZ", "UTC");
  tzset();
  if (geteuid() == 0) for_nobody_.emplace();
}

void Form1Test::init() {
  boxes_.clear();
  previous_box_ = SetMessageBoxFunction(
      [this](const QString& caption, const QString& text, QMessageBox::Icon icon) {
        boxes_.push_back({caption, text, icon});
      });
  scratch_.emplace();
  path_ = scratch_->Path();
}

void Form1Test::cleanup() {
  form_.reset();
  scratch_.reset();
  SetMessageBoxFunction(previous_box_);
}

void Form1Test::MakeFile(const QByteArray& name, std::time_t stamp) {
  const std::string path = path_ + "/" + Bytes(name);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  QVERIFY(fd >= 0);
  close(fd);
  const timespec times[2] = {{stamp, 0}, {stamp, 0}};
  QVERIFY(utimensat(AT_FDCWD, path.c_str(), times, 0) == 0);
}

void Form1Test::MakeDirectory(const QByteArray& name) {
  QVERIFY(mkdir((path_ + "/" + Bytes(name)).c_str(), 0755) == 0);
}

void Form1Test::Open(const RegionalFormats& formats, const std::optional<std::string>& path) {
  form_ = std::make_unique<TForm1>(formats, nullptr, path);
  form_->show();
  QVERIFY(QTest::qWaitForWindowActive(form_.get()));
}

void Form1Test::window() {
  Open();
  QCOMPARE(form_->objectName(), u"Form1"_qs);
  QCOMPARE(form_->windowTitle(), u"Kalendo"_qs);
  QCOMPARE(form_->size(), QSize(493, 351));
  QCOMPARE(form_->minimumSize(), QSize(493, 351));
  QCOMPARE(form_->maximumSize(), QSize(493, 351));
  QVERIFY(!(form_->windowFlags() & Qt::WindowMaximizeButtonHint));
  QVERIFY(form_->windowFlags() & Qt::WindowMinimizeButtonHint);
  const QRect screen = form_->screen()->geometry();
  const QRect frame = form_->frameGeometry();
  QCOMPARE(frame.left(), (screen.width() - frame.width()) / 2);
  QCOMPARE(frame.top(), (screen.height() - frame.height()) / 2);
}

void Form1Test::controls_data() {
  QTest::addColumn<int>("row");
  for (std::size_t row = 0; row < std::size(kControls); ++row) {
    QTest::newRow(kControls[row].name) << static_cast<int>(row);
  }
}

void Form1Test::controls() {
  QFETCH(int, row);
  const ControlRow& expected = kControls[row];
  Open();

  QWidget* control = Find(expected.name);
  QCOMPARE(control->parentWidget()->objectName(), QString::fromLatin1(expected.parent));
  QCOMPARE(control->geometry(), expected.place);
  const QString kind = QString::fromLatin1(expected.kind);
  const QString class_name = QString::fromLatin1(control->metaObject()->className());
  if (kind == u"label"_qs) {
    QCOMPARE(class_name, u"QLabel"_qs);
    QCOMPARE(qobject_cast<QLabel*>(control)->text(), QString::fromLatin1(expected.caption));
  } else if (kind == u"bevel"_qs || kind == u"panel"_qs) {
    const auto* frame = qobject_cast<QFrame*>(control);
    QCOMPARE(class_name, u"QFrame"_qs);
    const bool bevel = kind == u"bevel"_qs;
    QCOMPARE(frame->frameShape(), bevel ? QFrame::Box : QFrame::Panel);
    QCOMPARE(frame->frameShadow(), bevel ? QFrame::Sunken : QFrame::Raised);
    QCOMPARE(frame->lineWidth(), 1);
    QCOMPARE(frame->autoFillBackground(), !bevel);
  } else if (kind == u"button"_qs) {
    QCOMPARE(class_name, u"QPushButton"_qs);
    QCOMPARE(qobject_cast<QPushButton*>(control)->text(), QString::fromLatin1(expected.caption));
  } else if (kind == u"edit"_qs) {
    QCOMPARE(class_name, u"QLineEdit"_qs);
    QVERIFY(!control->isEnabled());
    QCOMPARE(qobject_cast<QLineEdit*>(control)->text(), QString::fromLatin1(expected.caption));
  } else if (kind == u"mask"_qs) {
    QCOMPARE(class_name, u"kalendo::TMaskEdit"_qs);
    QCOMPARE(qobject_cast<QLineEdit*>(control)->text(), QString::fromLatin1(expected.caption));
  } else if (kind == u"files"_qs) {
    QCOMPARE(class_name, u"kalendo::FileListBox"_qs);
  } else if (kind == u"directories"_qs) {
    QCOMPARE(class_name, u"kalendo::DirectoryListBox"_qs);
  } else {
    QCOMPARE(class_name, u"kalendo::DriveComboBox"_qs);
  }
  if (expected.accessible_name != nullptr) {
    // Labels and buttons are read by their captions; a combo box on Linux reads its current
    // text as its name, so what it carries is checked there.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
    QVERIFY(accessible != nullptr);
    const QString name = control->accessibleName().isEmpty() ? accessible->text(QAccessible::Name)
                                                             : control->accessibleName();
    QCOMPARE(name, QString::fromLatin1(expected.accessible_name));
  }
  QCOMPARE(control->isEnabled() && (control->focusPolicy() & Qt::TabFocus) != 0, expected.tab >= 0);
}

void Form1Test::tabOrder() {
  Open();
  QStringList expected(static_cast<int>(std::size(kControls)));
  for (const ControlRow& row : kControls) {
    if (row.tab >= 0) expected[row.tab] = QString::fromLatin1(row.name);
  }
  expected.removeAll(QString());

  QStringList forward;
  for (qsizetype step = 0; step <= expected.size(); ++step) {
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus != nullptr);
    forward << focus->objectName();
    QTest::keyClick(focus, Qt::Key_Tab);
  }
  QCOMPARE(forward, expected + QStringList{expected.first()});

  // Backwards from the last control; wrapping backwards is left to the platform.
  Find(expected.last().toLatin1().constData())->setFocus(Qt::OtherFocusReason);
  QStringList backward;
  for (qsizetype step = 0; step < expected.size(); ++step) {
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus != nullptr);
    backward << focus->objectName();
    QTest::keyClick(focus, Qt::Key_Tab, Qt::ShiftModifier);
  }
  std::reverse(backward.begin(), backward.end());
  QCOMPARE(backward, expected);
}

void Form1Test::startUpState() {
  MakeFile("a.txt", Utc(1996, 3, 5, 14, 3, 4));
  MakeDirectory("sub");
  Open();

  QCOMPARE(Text("Edit1"), QString());
  QCOMPARE(Text("Edit2"), QString());
  QCOMPARE(Text("Edit3"), QString());
  QVERIFY(!Files()->selectionModel()->hasSelection());
  QCOMPARE(Shown(Files()), QStringList{u"a.txt"_qs});
  QCOMPARE(QApplication::focusWidget(), Files());
  QCOMPARE(CurrentDirectory(), path_);

  // The path from the volume's mount path down, then the subdirectories, one level deeper each.
  const std::vector<Volume> volumes = SystemVolumes();
  const int volume = VolumeOf(volumes, path_);
  QVERIFY(volume >= 0);
  const std::string& mount_path = volumes[static_cast<std::size_t>(volume)].mount_path;
  QStringList path{NameToDisplay(ToLowerAscii(mount_path))};
  const QString below =
      NameToDisplay(ToLowerAscii(std::string_view(path_).substr(mount_path.size())));
  path += below.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  const qsizetype current = path.size() - 1;
  QCOMPARE(Shown(Directories()), path + QStringList{u"sub"_qs});
  QCOMPARE(Directories()->currentIndex().row(), current);
  QVERIFY(Directories()->selectionModel()->isRowSelected(static_cast<int>(current)));
  for (int row = 0; row <= current + 1; ++row) {
    QCOMPARE(Directories()->model()->index(row, 0).data(kIndentRole).toInt(), 4 * row);
  }
  QCOMPARE(Find<QComboBox>("DriveComboBox1")->currentText(),
           NameToDisplay(VolumeCaption(volumes[static_cast<std::size_t>(volume)])));
  QVERIFY(boxes_.empty());
}

void Form1Test::maskFieldsShowRegionalDelimiters_data() {
  QTest::addColumn<QString>("date_delimiter");
  QTest::addColumn<QString>("time_delimiter");
  QTest::addColumn<QString>("date_and_time");

  QTest::newRow("defaults") << u"/"_qs << u":"_qs << u"__/__/____ __:__:__"_qs;
  QTest::newRow("german") << u"."_qs << u":"_qs << u"__.__.____ __:__:__"_qs;
  QTest::newRow("finnish") << u"."_qs << u"."_qs << u"__.__.____ __.__.__"_qs;
}

void Form1Test::maskFieldsShowRegionalDelimiters() {
  QFETCH(QString, date_delimiter);
  QFETCH(QString, time_delimiter);
  QFETCH(QString, date_and_time);
  RegionalFormats formats;
  formats.DateDelimiter = date_delimiter.toStdString();
  formats.TimeDelimiter = time_delimiter.toStdString();
  Open(formats);

  for (const char* name : {"MaskEdit1", "MaskEdit3", "MaskEdit5"}) {
    QCOMPARE(Text(name), date_and_time);
  }
  for (const char* name : {"MaskEdit2", "MaskEdit4", "MaskEdit6"}) {
    QCOMPARE(Text(name), QString::fromLatin1(kDosTimeBlank));
  }
}

void Form1Test::showsStamp_data() {
  QTest::addColumn<qint64>("stamp");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("dos_time");

  QTest::newRow("midnight 1980") << qint64{Utc(1980, 1, 1, 0, 0, 0)} << u"1/1/80"_qs
                                 << u"2162688"_qs;
  QTest::newRow("afternoon 1996") << qint64{Utc(1996, 3, 5, 14, 3, 4)} << u"3/5/96 2:03:04 pm"_qs
                                  << u"543518818"_qs;
  QTest::newRow("odd second goes down")
      << qint64{Utc(1996, 3, 5, 14, 3, 5)} << u"3/5/96 2:03:04 pm"_qs << u"543518818"_qs;
  QTest::newRow("negative from 2044")
      << qint64{Utc(2044, 1, 1, 0, 0, 0)} << u"1/1/44"_qs << u"-2145320960"_qs;
}

void Form1Test::showsStamp() {
  QFETCH(qint64, stamp);
  QFETCH(QString, text);
  QFETCH(QString, dos_time);
  MakeFile("other.txt", Utc(2000, 6, 1, 12, 0, 0));
  MakeFile("stamped.txt", static_cast<std::time_t>(stamp));
  Open();

  Click(Files(), u"stamped.txt"_qs);

  QCOMPARE(Text("Edit1"), u"stamped.txt"_qs);
  QCOMPARE(Text("Edit2"), text);
  QCOMPARE(Text("Edit3"), dos_time);
  QVERIFY(boxes_.empty());
}

void Form1Test::writesColumnInOrder() {
  MakeFile("a.txt", Utc(1996, 3, 5, 14, 3, 4));
  Open();
  QStringList writes;
  for (const char* name : {"Edit1", "Edit2", "Edit3"}) {
    connect(Find<QLineEdit>(name), &QLineEdit::textChanged, this,
            [&writes, name](const QString& text) {
              writes << QString::fromLatin1(name) + u"="_qs + text;
            });
  }

  Click(Files(), u"a.txt"_qs);

  // Edit1's own entry comes last: the handler that writes the other two runs before it.
  QCOMPARE(writes,
           (QStringList{u"Edit2=3/5/96 2:03:04 pm"_qs, u"Edit3=543518818"_qs, u"Edit1=a.txt"_qs}));
}

void Form1Test::nestedEdit1Change() {
  MakeFile("a.txt", Utc(1996, 3, 5, 14, 3, 4));
  Open();
  Click(Files(), u"a.txt"_qs);
  auto* edit1 = Find<QLineEdit>("Edit1");
  QSignalSpy changes(edit1, &QLineEdit::textChanged);

  edit1->setText(u"*.*"_qs);

  // The handler's write of the empty text ran it again, nested, before the first run ended.
  QCOMPARE(changes.count(), 2);
  QCOMPARE(changes[0][0].toString(), u""_qs);
  QCOMPARE(changes[1][0].toString(), u"*.*"_qs);
  QCOMPARE(Text("Edit1"), QString());
  QCOMPARE(Text("Edit2"), QString());
  QCOMPARE(Text("Edit3"), QString());

  edit1->setText(QString());
  QCOMPARE(changes.count(), 2);
}

void Form1Test::keyboardMovesSelection() {
  MakeFile("a.txt", Utc(1996, 3, 5, 14, 3, 4));
  MakeFile("b.txt", Utc(1980, 1, 1, 0, 0, 0));
  Open();
  QSignalSpy changes(Find<QLineEdit>("Edit1"), &QLineEdit::textChanged);

  QTest::keyClick(Files(), Qt::Key_Down);
  QCOMPARE(Text("Edit1"), u"a.txt"_qs);
  QTest::keyClick(Files(), Qt::Key_Down);
  QCOMPARE(Text("Edit1"), u"b.txt"_qs);
  QCOMPARE(Text("Edit3"), u"2162688"_qs);
  QCOMPARE(Find<QLineEdit>("Edit1")->selectedText(), u"b.txt"_qs);

  // Clicking the entry already selected writes nothing.
  Click(Files(), u"b.txt"_qs);
  QCOMPARE(changes.count(), 2);
}

void Form1Test::staleColumn_data() {
  QTest::addColumn<bool>("delete_after_listing");
  QTest::addColumn<qint64>("stamp");

  QTest::newRow("file deleted after listing") << true << qint64{Utc(2000, 1, 1, 0, 0, 0)};
  QTest::newRow("stamp before 1980") << false << qint64{Utc(1979, 12, 31, 23, 59, 58)};
}

void Form1Test::staleColumn() {
  QFETCH(bool, delete_after_listing);
  QFETCH(qint64, stamp);
  MakeFile("a.txt", Utc(1996, 3, 5, 14, 3, 4));
  MakeFile("b.txt", static_cast<std::time_t>(stamp));
  Open();
  Click(Files(), u"a.txt"_qs);
  if (delete_after_listing) QVERIFY(QFile::remove(QString::fromStdString(path_ + "/b.txt")));

  Click(Files(), u"b.txt"_qs);

  QCOMPARE(boxes_, (std::vector<Box>{{u"Kalendo"_qs, u"Invalid argument to date encode."_qs,
                                      QMessageBox::Critical}}));
  QCOMPARE(Text("Edit1"), u"b.txt"_qs);
  QCOMPARE(Text("Edit2"), u"3/5/96 2:03:04 pm"_qs);
  QCOMPARE(Text("Edit3"), u"543518818"_qs);
  QCOMPARE(Files()->selectionModel()->selectedRows().value(0).row(), RowOf(Files(), u"b.txt"_qs));
}

void Form1Test::listedNames_data() {
  QTest::addColumn<QString>("shown");
  QTest::addColumn<QString>("edit1");
  QTest::addColumn<QString>("dos_time");

  QTest::newRow("upper case") << u"readme.txt"_qs << u"readme.txt"_qs << u"543518818"_qs;
  QTest::newRow("not utf-8") << u"caf\uFFFD.txt"_qs << NameToText("caf\xE9.txt") << u"2162688"_qs;
  QTest::newRow("utf-8") << u"grüße.txt"_qs << u"grüße.txt"_qs << u"2162690"_qs;
}

void Form1Test::listedNames() {
  QFETCH(QString, shown);
  QFETCH(QString, edit1);
  QFETCH(QString, dos_time);
  MakeFile("README.TXT", Utc(1996, 3, 5, 14, 3, 4));
  MakeFile("caf\xE9.txt", Utc(1980, 1, 1, 0, 0, 0));
  MakeFile(
      "gr\xC3\xBC\xC3\x9F"
      "e.txt",
      Utc(1980, 1, 1, 0, 0, 4));
  MakeFile("Zeta.txt", Utc(2000, 1, 1, 0, 0, 0));
  MakeFile("b.txt", Utc(2000, 1, 1, 0, 0, 0));
  Open();
  QCOMPARE(Shown(Files()), (QStringList{u"b.txt"_qs, u"caf\uFFFD.txt"_qs, u"grüße.txt"_qs,
                                        u"readme.txt"_qs, u"zeta.txt"_qs}));

  Click(Files(), shown);

  QCOMPARE(Text("Edit1"), edit1);
  QCOMPARE(Text("Edit3"), dos_time);
  QVERIFY(boxes_.empty());
}

void Form1Test::hiddenEntriesNeverListed() {
  MakeFile(".hidden", Utc(1996, 3, 5, 14, 3, 4));
  MakeFile("shown.txt", Utc(1996, 3, 5, 14, 3, 4));
  MakeDirectory(".cache");
  MakeDirectory("Sub");
  MakeFile("Sub/.profile", Utc(1996, 3, 5, 14, 3, 4));
  MakeDirectory("Sub/.git");
  Open();
  QCOMPARE(Shown(Files()), QStringList{u"shown.txt"_qs});
  QCOMPARE(Shown(Directories()).last(), u"sub"_qs);
  QVERIFY(!Shown(Directories()).contains(u".cache"_qs));

  // Shown in lower case, entered by its real name.
  DoubleClick(Directories(), u"sub"_qs);

  QVERIFY(boxes_.empty());
  QCOMPARE(CurrentDirectory(), path_ + "/Sub");
  QCOMPARE(Shown(Files()), QStringList());
  QCOMPARE(Shown(Directories()).last(), u"sub"_qs);
}

void Form1Test::enteringSubdirectoryClearsColumn() {
  MakeFile("top.txt", Utc(1996, 3, 5, 14, 3, 4));
  MakeDirectory("sub");
  MakeFile("sub/inner.txt", Utc(1996, 3, 5, 14, 3, 4));
  Open();
  Click(Files(), u"top.txt"_qs);
  QCOMPARE(Text("Edit3"), u"543518818"_qs);

  DoubleClick(Directories(), u"sub"_qs);

  QVERIFY(boxes_.empty());
  QCOMPARE(Text("Edit1"), QString());
  QCOMPARE(Text("Edit2"), QString());
  QCOMPARE(Text("Edit3"), QString());
  QCOMPARE(CurrentDirectory(), path_ + "/sub");
  QCOMPARE(Shown(Files()), QStringList{u"inner.txt"_qs});
  QVERIFY(!Files()->selectionModel()->hasSelection());
  QCOMPARE(Directories()->currentIndex().data().toString(), u"sub"_qs);

  // Enter on the level above goes back up.
  Directories()->setCurrentIndex(
      Directories()->model()->index(Directories()->currentIndex().row() - 1, 0));
  QTest::keyClick(Directories(), Qt::Key_Return);
  QCOMPARE(CurrentDirectory(), path_);
  QCOMPARE(Shown(Files()), QStringList{u"top.txt"_qs});
}

void Form1Test::fileListLeavesCurrentDirectory() {
  MakeFile("top.txt", Utc(1996, 3, 5, 14, 3, 4));
  MakeDirectory("sub");
  MakeFile("sub/Inner.txt", Utc(1996, 3, 5, 14, 3, 4));
  QWidget window;
  auto* edit = new QLineEdit(&window);
  auto* files = new FileListBox(&window);
  files->SetFileEdit(edit);
  QCOMPARE(edit->text(), u"*.*"_qs);
  QCOMPARE(Shown(files), QStringList());
  edit->clear();

  // The directory list owns the current directory; the file list only lists what it is handed.
  DirectoryEntries sub = ListDirectory(path_ + "/sub");
  files->SetDirectory(path_ + "/sub", std::move(sub.ordinary_files), std::move(sub.file_has_twin));

  QCOMPARE(Shown(files), QStringList{u"inner.txt"_qs});
  QCOMPARE(edit->text(), u"*.*"_qs);
  QCOMPARE(CurrentDirectory(), path_);
}

void Form1Test::enteringMountPathSelectsIt() {
  Open();
  const QString mount_path = Shown(Directories()).first();

  DoubleClick(Directories(), mount_path);

  QVERIFY(boxes_.empty());
  QCOMPARE(NameToDisplay(ToLowerAscii(CurrentDirectory())), mount_path);
  QCOMPARE(Directories()->currentIndex().row(), 0);
  QVERIFY(Directories()->selectionModel()->isRowSelected(0));
}

void Form1Test::reenteringCurrentDirectoryKeepsSelection() {
  MakeFile("a.txt", Utc(1996, 3, 5, 14, 3, 4));
  Open();
  Click(Files(), u"a.txt"_qs);
  const QString current = Directories()->currentIndex().data().toString();

  DoubleClick(Directories(), current);

  QVERIFY(boxes_.empty());
  QCOMPARE(Text("Edit1"), u"a.txt"_qs);
  QCOMPARE(Text("Edit3"), u"543518818"_qs);
  QVERIFY(Files()->selectionModel()->hasSelection());
}

void Form1Test::removedDirectory() {
  MakeFile("a.txt", Utc(1996, 3, 5, 14, 3, 4));
  MakeDirectory("gone");
  Open();
  Click(Files(), u"a.txt"_qs);
  const QStringList directories = Shown(Directories());
  QVERIFY(rmdir((path_ + "/gone").c_str()) == 0);

  DoubleClick(Directories(), u"gone"_qs);

  QCOMPARE(boxes_,
           (std::vector<Box>{{u"Kalendo"_qs, u"Invalid filename."_qs, QMessageBox::Critical}}));
  QCOMPARE(Shown(Directories()), directories);
  QCOMPARE(Shown(Files()), QStringList{u"a.txt"_qs});
  QCOMPARE(Text("Edit1"), u"a.txt"_qs);
  QCOMPARE(Text("Edit3"), u"543518818"_qs);
  QCOMPARE(CurrentDirectory(), path_);
}

void Form1Test::accessDenied_data() {
  QTest::addColumn<int>("mode");
  QTest::newRow("may not enter") << 0;
  QTest::newRow("may enter, not read") << 0300;
}

void Form1Test::accessDenied() {
  QFETCH(int, mode);
  if (geteuid() == 0) {
    for_nobody_->Run("accessDenied");
    return;
  }
  MakeFile("a.txt", Utc(1996, 3, 5, 14, 3, 4));
  MakeDirectory("locked");
  QVERIFY(chmod((path_ + "/locked").c_str(), static_cast<mode_t>(mode)) == 0);
  Open();
  const QStringList directories = Shown(Directories());

  DoubleClick(Directories(), u"locked"_qs);

  QCOMPARE(boxes_,
           (std::vector<Box>{{u"Kalendo"_qs, u"File access denied."_qs, QMessageBox::Critical}}));
  QCOMPARE(Shown(Directories()), directories);
  QCOMPARE(Shown(Files()), QStringList{u"a.txt"_qs});
  QVERIFY(chmod((path_ + "/locked").c_str(), 0755) == 0);
}

void Form1Test::startUpRefusesDirectory_data() {
  QTest::addColumn<int>("mode");
  QTest::addColumn<int>("parent_mode");
  QTest::newRow("may enter, not read") << 0300 << 0755;
  QTest::newRow("parent may not be searched") << 0700 << 0;
}

void Form1Test::startUpRefusesDirectory() {
  QFETCH(int, mode);
  QFETCH(int, parent_mode);
  if (geteuid() == 0) {
    const QByteArray row = QByteArray(QTest::currentTestFunction()) + ':' + QTest::currentDataTag();
    for_nobody_->Run(row.constData());
    return;
  }
  MakeDirectory("parent");
  MakeDirectory("parent/start");
  const std::string parent = path_ + "/parent";
  const std::string start = parent + "/start";
  QVERIFY(chdir(start.c_str()) == 0);
  QVERIFY(chmod(start.c_str(), static_cast<mode_t>(mode)) == 0);
  QVERIFY(chmod(parent.c_str(), static_cast<mode_t>(parent_mode)) == 0);

  // The process is already there, yet the window must refuse a start directory that it could
  // not enter.
  std::string raised;
  try {
    TForm1 form{RegionalFormats{}};
  } catch (const EInOutError& error) {
    raised = error.Message();
  }

  QVERIFY(chmod(parent.c_str(), 0755) == 0);
  QVERIFY(chmod(start.c_str(), 0755) == 0);
  QCOMPARE(raised, "File access denied");
  QVERIFY(boxes_.empty());
}

void Form1Test::eachDriveKeepsItsDirectory() {
  // Needs a second volume that tests may write to and that the drive box lists: a RAM disk at
  // /mnt, in a mount namespace of the test's own.
  if (!InOwnMountNamespace()) {
    RunInOwnMountNamespace();
    return;
  }
  QVERIFY(mount("tmpfs", "/mnt", "tmpfs", 0, "size=4m,mode=755") == 0);
  const std::vector<Volume> volumes = SystemVolumes();
  const int home = VolumeOf(volumes, path_);
  const int other = VolumeOf(volumes, "/mnt");
  QVERIFY(other >= 0 && other != home);
  QCOMPARE(volumes[static_cast<std::size_t>(other)].mount_path, "/mnt");
  QTemporaryDir elsewhere(u"/mnt/form1_test-XXXXXX"_qs);
  QVERIFY(elsewhere.isValid());
  const QString elsewhere_name =
      NameToDisplay(ToLowerAscii(QDir(elsewhere.path()).dirName().toStdString()));
  MakeFile("a.txt", Utc(1996, 3, 5, 14, 3, 4));
  Open();
  Click(Files(), u"a.txt"_qs);
  auto* drives = Find<QComboBox>("DriveComboBox1");
  const auto choose = [&](int index) {
    drives->showPopup();
    QAbstractItemView* popup = drives->view();
    QTest::mouseClick(popup->viewport(), Qt::LeftButton, {},
                      popup->visualRect(popup->model()->index(index, 0)).center());
  };

  choose(home);
  QCOMPARE(Text("Edit1"), u"a.txt"_qs);  // the drive already shown: nothing happens

  choose(other);
  QCOMPARE(CurrentDirectory(), "/mnt");
  QCOMPARE(drives->currentIndex(), other);
  QCOMPARE(Text("Edit1"), QString());
  DoubleClick(Directories(), elsewhere_name);
  QCOMPARE(CurrentDirectory(), elsewhere.path().toStdString());

  choose(home);
  QCOMPARE(CurrentDirectory(), path_);
  choose(other);
  QCOMPARE(CurrentDirectory(), elsewhere.path().toStdString());
  QVERIFY(boxes_.empty());
}

// Names that differ only in case show as they are, and each line reads its own file, also when
// its file is gone: the lookup is exact and never falls over to the twin.
void Form1Test::caseTwinsShowAsTheyAre() {
  MakeFile("README.TXT", Utc(1996, 3, 5, 14, 3, 4));
  MakeFile("readme.txt", Utc(2000, 1, 1, 0, 0, 0));
  MakeFile("Other.TXT", Utc(1980, 1, 1, 0, 0, 0));
  Open();
  QCOMPARE(Shown(Files()), (QStringList{u"other.txt"_qs, u"README.TXT"_qs, u"readme.txt"_qs}));

  Click(Files(), u"README.TXT"_qs);
  QCOMPARE(Text("Edit1"), u"README.TXT"_qs);
  QCOMPARE(Text("Edit3"), u"543518818"_qs);
  Click(Files(), u"readme.txt"_qs);
  QCOMPARE(Text("Edit1"), u"readme.txt"_qs);
  QCOMPARE(Text("Edit2"), u"1/1/00"_qs);
  Click(Files(), u"other.txt"_qs);
  QCOMPARE(Text("Edit3"), u"2162688"_qs);
  QVERIFY(boxes_.empty());

  QVERIFY(unlink((path_ + "/README.TXT").c_str()) == 0);
  Click(Files(), u"README.TXT"_qs);

  QCOMPARE(boxes_, (std::vector<Box>{{u"Kalendo"_qs, u"Invalid argument to date encode."_qs,
                                      QMessageBox::Critical}}));
  QCOMPARE(Text("Edit1"), u"README.TXT"_qs);
  QCOMPARE(Text("Edit3"), u"2162688"_qs);  // stale: still the file shown before
}

// A file whose lower-case name is that of an entry that is no listed file (a dangling link, a
// directory, a FIFO) shows as it is, so that its line is never the other entry's exact name;
// the line still reads its own file.
void Form1Test::lineNeverReadsAsAnotherEntrysName() {
  MakeFile("Photo.JPG", Utc(1996, 3, 5, 14, 3, 4));
  MakeFile("Notes.TXT", Utc(1980, 1, 1, 0, 0, 0));
  MakeFile("Song.MP3", Utc(1980, 1, 1, 0, 0, 0));
  MakeFile("Alone.TXT", Utc(1980, 1, 1, 0, 0, 0));
  QVERIFY(symlink("nowhere", (path_ + "/photo.jpg").c_str()) == 0);
  QVERIFY(mkdir((path_ + "/notes.txt").c_str(), 0755) == 0);
  QVERIFY(mkfifo((path_ + "/song.mp3").c_str(), 0644) == 0);
  Open();

  QCOMPARE(Shown(Files()),
           (QStringList{u"alone.txt"_qs, u"Notes.TXT"_qs, u"Photo.JPG"_qs, u"Song.MP3"_qs}));
  Click(Files(), u"Photo.JPG"_qs);
  QCOMPARE(Text("Edit1"), u"Photo.JPG"_qs);
  QCOMPARE(Text("Edit3"), u"543518818"_qs);
  QVERIFY(boxes_.empty());
}

// The name field takes "*.*" for the mask, so a file of that name could never be shown.
void Form1Test::fileNamedAsTheMaskIsNotListed() {
  MakeFile("*.*", Utc(1996, 3, 5, 14, 3, 4));
  MakeFile("a.txt", Utc(1996, 3, 5, 14, 3, 4));
  Open();
  QCOMPARE(Shown(Files()), QStringList{u"a.txt"_qs});
}

// A start directory whose reading fails midway opens the window with what was read, and the box
// says why once the window is shown. The failure is injected by running this test function again
// under strace, which fails every read of that directory after its first.
void Form1Test::startDirectoryReadError() {
  const QByteArray faulted = qgetenv("KALENDO_FAULTED_DIRECTORY");
  if (!faulted.isEmpty()) {
    QVERIFY(chdir(faulted.constData()) == 0);
    Open();
    QTRY_COMPARE(boxes_.size(), 1u);
    QCOMPARE(boxes_[0], (Box{u"Kalendo"_qs, u"I/O error 5."_qs, QMessageBox::Critical}));
    QVERIFY(form_->isVisible());
    // One pass reads the directory for both lists, so the files of its first read are shown.
    QVERIFY(!Shown(Files()).isEmpty());
    QVERIFY(Shown(Files()).size() < 2000);
    return;
  }
  MakeDirectory("many");
  for (int i = 0; i < 2000; ++i) {
    MakeFile("many/file" + QByteArray::number(i) + ".txt", Utc(1996, 3, 5, 14, 3, 4));
  }
  const QString directory = QString::fromStdString(path_ + "/many");
  RunAgainUnder(
      {u"strace"_qs, u"--quiet=all"_qs, u"-o"_qs, u"/dev/null"_qs, u"-P"_qs, directory, u"-e"_qs,
       u"trace=getdents64"_qs, u"-e"_qs, u"inject=getdents64:error=EIO:when=2+"_qs},
      u"KALENDO_FAULTED_DIRECTORY"_qs, directory);
}

// A volume mounted while the window is open appears in the drive box, and goes when unmounted.
void Form1Test::drivesFollowTheMountTable() {
  if (!InOwnMountNamespace()) {
    RunInOwnMountNamespace();
    return;
  }
  QVERIFY(mount("tmpfs", "/mnt", "tmpfs", 0, "size=1m") == 0);
  QVERIFY(mkdir("/mnt/card", 0755) == 0);
  Open();
  auto* drives = Find<QComboBox>("DriveComboBox1");
  const auto captions = [drives] {
    QStringList list;
    for (int i = 0; i < drives->count(); ++i) list << drives->itemText(i);
    return list;
  };
  const QString current = drives->currentText();
  QVERIFY(!captions().contains(u"/mnt/card: [ - no volume label - ]"_qs));

  QVERIFY(mount("tmpfs", "/mnt/card", "tmpfs", 0, "size=1m") == 0);
  QTRY_VERIFY_WITH_TIMEOUT(captions().contains(u"/mnt/card: [ - no volume label - ]"_qs), 2000);
  QCOMPARE(drives->currentText(), current);  // the volume shown stays shown

  QVERIFY(umount("/mnt/card") == 0);
  QTRY_VERIFY_WITH_TIMEOUT(!captions().contains(u"/mnt/card: [ - no volume label - ]"_qs), 2000);
  QCOMPARE(drives->currentText(), current);
  QVERIFY(boxes_.empty());
}

// When the volume under the directory shown goes away lazily (a desktop's eject), the window moves
// to the nearest directory above it that still exists, and empties the column.
void Form1Test::lazyUnmountMovesUp() {
  if (!InOwnMountNamespace()) {
    RunInOwnMountNamespace();
    return;
  }
  QVERIFY(mount("tmpfs", "/mnt", "tmpfs", 0, "size=1m") == 0);
  QVERIFY(mkdir("/mnt/card", 0755) == 0);
  QVERIFY(mount("tmpfs", "/mnt/card", "tmpfs", 0, "size=1m") == 0);
  QVERIFY(mkdir("/mnt/card/DCIM", 0755) == 0);
  const int fd = open("/mnt/card/DCIM/img_0001.jpg", O_WRONLY | O_CREAT, 0644);
  QVERIFY(fd >= 0);
  close(fd);
  Open();
  Directories()->SetDirectory("/mnt/card/DCIM");
  QCOMPARE(CurrentDirectory(), "/mnt/card/DCIM");
  Click(Files(), u"img_0001.jpg"_qs);
  QCOMPARE(Text("Edit1"), u"img_0001.jpg"_qs);

  QVERIFY(umount2("/mnt/card", MNT_DETACH) == 0);

  QTRY_COMPARE_WITH_TIMEOUT(Directories()->Directory(), std::string("/mnt/card"), 2000);
  QCOMPARE(CurrentDirectory(), "/mnt/card");
  QCOMPARE(Text("Edit1"), QString());
  QCOMPARE(Shown(Files()), QStringList());  // nothing of the volume that is gone
  QVERIFY(boxes_.empty());
}

// F5 reads the directory again: new files appear, deleted ones go, the selected file stays
// selected with its stamp read anew.
// A volume that cannot hold the time asked for (nothing past 2038 here), which it would move to
// the end of its range: the file is left as it is and the window says so in the ordinary error
// box, still showing the file's own stamp; there is nothing to undo.
void Form1Test::applyOnVolumeThatCannotHoldTheTime() {
  if (!InOwnMountNamespace()) {
    RunInOwnMountNamespace();
    return;
  }
  const std::string volume = test_support::MountCoarseVolume(path_);
  QVERIFY2(!volume.empty(),
           "mkfs.ext3 or a loop device is missing; scripts/setup.sh installs e2fsprogs");
  // Unmounted however the test ends, the window first, so that the scratch directory can go.
  const auto unmount = qScopeGuard([&] {
    form_.reset();
    umount2(volume.c_str(), 0);
  });
  const std::string file = volume + "/a.jpg";
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  QVERIFY(fd >= 0);
  close(fd);
  const timespec before[2] = {{Utc(1996, 3, 5, 14, 3, 4), 0}, {Utc(1996, 3, 5, 14, 3, 4), 0}};
  QVERIFY(utimensat(AT_FDCWD, file.c_str(), before, 0) == 0);
  const auto modified = [&] {
    struct stat status {};
    if (stat(file.c_str(), &status) != 0) qFatal("cannot stat %s", file.c_str());
    return status.st_mtim.tv_sec;
  };
  Journal journal(path_ + "/state/kalendo/journal");
  form_ = std::make_unique<TForm1>(RegionalFormats{}, &journal, volume);
  form_->show();
  QVERIFY(QTest::qWaitForWindowActive(form_.get()));
  Click(Files(), u"a.jpg"_qs);
  Find<TMaskEdit>("MaskEdit6")->WriteText("-1933484032");  // 1 June 2050, 12:00

  QTest::mouseClick(Find<QPushButton>("Button2"), Qt::LeftButton);

  QCOMPARE(modified(), Utc(1996, 3, 5, 14, 3, 4));
  QCOMPARE(Text("Edit2"), u"3/5/96 2:03:04 pm"_qs);
  QCOMPARE(boxes_, (std::vector<Box>{{u"Kalendo"_qs,
                                      u"The stamp of a.jpg cannot be 2050-06-01T12:00:00+00:00: "
                                      u"its volume holds times from 1901-12-13T20:45:52+00:00 to "
                                      u"2038-01-19T03:14:07+00:00; it was left as it is."_qs,
                                      QMessageBox::Critical}}));
  QTest::keySequence(form_.get(), QKeySequence::Undo);
  QCOMPARE(modified(), Utc(1996, 3, 5, 14, 3, 4));
}

void Form1Test::refreshKey() {
  MakeFile("a.txt", Utc(1996, 3, 5, 14, 3, 4));
  MakeFile("gone.txt", Utc(1996, 3, 5, 14, 3, 4));
  Open();
  Click(Files(), u"a.txt"_qs);
  MakeFile("new.txt", Utc(1996, 3, 5, 14, 3, 4));
  QVERIFY(unlink((path_ + "/gone.txt").c_str()) == 0);
  const timespec times[2] = {{0, UTIME_OMIT}, {Utc(1980, 1, 1, 0, 0, 0), 0}};
  QVERIFY(utimensat(AT_FDCWD, (path_ + "/a.txt").c_str(), times, 0) == 0);
  QCOMPARE(Shown(Files()), (QStringList{u"a.txt"_qs, u"gone.txt"_qs}));

  QTest::keySequence(form_.get(), QKeySequence::Refresh);

  QCOMPARE(Shown(Files()), (QStringList{u"a.txt"_qs, u"new.txt"_qs}));
  QCOMPARE(Text("Edit1"), u"a.txt"_qs);
  QCOMPARE(Text("Edit3"), u"2162688"_qs);
  QVERIFY(boxes_.empty());
}

// A masked field changed by the user with a digit unfilled refuses F5, as it refuses a click on
// another control.
void Form1Test::refreshKeyHeldByMaskedField() {
  MakeFile("a.txt", Utc(1996, 3, 5, 14, 3, 4));
  Open();
  auto* field = Find<QLineEdit>("MaskEdit5");
  field->setFocus(Qt::TabFocusReason);
  QTest::keyClick(field, Qt::Key_1);
  MakeFile("new.txt", Utc(1996, 3, 5, 14, 3, 4));

  QTest::keySequence(form_.get(), QKeySequence::Refresh);

  QCOMPARE(boxes_.size(), 1u);
  QCOMPARE(boxes_[0].text, u"Invalid input value.  Use escape key to abandon changes."_qs);
  QCOMPARE(Shown(Files()), QStringList{u"a.txt"_qs});
}

// A volume that the box leaves out (here a RAM disk in a scratch directory) is shown once the
// user enters it by browsing, so that the box shows where the user is.
void Form1Test::enteringHiddenVolumeShowsIt() {
  if (!InOwnMountNamespace()) {
    RunInOwnMountNamespace();
    return;
  }
  MakeDirectory("ram");
  const std::string ram = path_ + "/ram";
  QVERIFY(mount("tmpfs", ram.c_str(), "tmpfs", 0, "size=1m") == 0);
  Open();
  auto* drives = Find<QComboBox>("DriveComboBox1");
  const QString caption = NameToDisplay(ram) + u": [ - no volume label - ]"_qs;
  QCOMPARE(drives->findText(caption), -1);

  DoubleClick(Directories(), u"ram"_qs);

  QCOMPARE(CurrentDirectory(), ram);
  QCOMPARE(drives->currentText(), caption);
  QVERIFY(boxes_.empty());
}

void Form1Test::openPath_data() {
  QTest::addColumn<QByteArray>("path");       // relative to the scratch directory, or absolute
  QTest::addColumn<QByteArray>("directory");  // where the window is then, relative
  QTest::addColumn<QString>("edit1");
  QTest::addColumn<QString>("box");  // "" for none
  QTest::newRow("a file") << QByteArray("sub/Photo.JPG") << QByteArray("sub") << u"photo.jpg"_qs
                          << QString();
  QTest::newRow("a file by its absolute path")
      << QByteArray("@/sub/Photo.JPG") << QByteArray("sub") << u"photo.jpg"_qs << QString();
  QTest::newRow("a file here") << QByteArray("top.txt") << QByteArray() << u"top.txt"_qs
                               << QString();
  QTest::newRow("a name that is not UTF-8") << QByteArray("sub/caf\xE9.txt") << QByteArray("sub")
                                            << NameToText("caf\xE9.txt") << QString();
  QTest::newRow("a directory") << QByteArray("sub") << QByteArray("sub") << QString() << QString();
  QTest::newRow("a hidden file") << QByteArray("sub/.hidden") << QByteArray("sub") << QString()
                                 << u"File not found."_qs;
  QTest::newRow("a FIFO") << QByteArray("fifo") << QByteArray() << QString()
                          << u"File not found."_qs;
  QTest::newRow("a dangling link")
      << QByteArray("dangling") << QByteArray() << QString() << u"File not found."_qs;
  QTest::newRow("nothing there") << QByteArray("missing/x.txt") << QByteArray() << QString()
                                 << u"File not found."_qs;
}

void Form1Test::MakeFilesToOpen() {
  MakeDirectory("sub");
  MakeFile("sub/Photo.JPG", Utc(1996, 3, 5, 14, 3, 4));
  MakeFile("sub/caf\xE9.txt", Utc(1996, 3, 5, 14, 3, 4));
  MakeFile("sub/.hidden", Utc(1996, 3, 5, 14, 3, 4));
  MakeFile("top.txt", Utc(1996, 3, 5, 14, 3, 4));
  QVERIFY(mkfifo((path_ + "/fifo").c_str(), 0644) == 0);
  QVERIFY(symlink("nowhere", (path_ + "/dangling").c_str()) == 0);
}

// What `kalendo PATH` does once the window is shown, as a click would.
void Form1Test::openPath() {
  QFETCH(QByteArray, path);
  QFETCH(QByteArray, directory);
  QFETCH(QString, edit1);
  QFETCH(QString, box);
  MakeFilesToOpen();
  Open();
  const std::string argument = path.startsWith('@') ? path_ + Bytes(path.mid(1)) : Bytes(path);

  Guarded([&] { form_->OpenPath(argument); });

  QCOMPARE(CurrentDirectory(), directory.isEmpty() ? path_ : path_ + "/" + Bytes(directory));
  QCOMPARE(Text("Edit1"), edit1);
  if (!edit1.isEmpty()) QCOMPARE(Text("Edit3"), u"543518818"_qs);
  QCOMPARE(boxes_.size(), box.isEmpty() ? 0u : 1u);
  if (!box.isEmpty()) QCOMPARE(boxes_[0].text, box);
}

void Form1Test::startOnPath_data() { openPath_data(); }

// Started on a path (made absolute, as the program makes it), the window starts where the path
// leads when it can, then opens it: the same outcome as opening the path in a window already
// shown.
void Form1Test::startOnPath() {
  QFETCH(QByteArray, path);
  QFETCH(QByteArray, directory);
  QFETCH(QString, edit1);
  QFETCH(QString, box);
  MakeFilesToOpen();
  const std::string argument =
      path.startsWith('@') ? path_ + Bytes(path.mid(1)) : path_ + "/" + Bytes(path);
  Open(RegionalFormats{}, argument);

  Guarded([&] { form_->OpenPath(argument); });

  QCOMPARE(CurrentDirectory(), directory.isEmpty() ? path_ : path_ + "/" + Bytes(directory));
  QCOMPARE(Text("Edit1"), edit1);
  if (!edit1.isEmpty()) QCOMPARE(Text("Edit3"), u"543518818"_qs);
  QCOMPARE(boxes_.size(), box.isEmpty() ? 0u : 1u);
  if (!box.isEmpty()) QCOMPARE(boxes_[0].text, box);
}

// `kalendo DIR` and `kalendo FILE` read the directory as often as a start inside it does: once,
// also where the directory lies on a volume that the drive box did not list before the start.
// Each start runs this test function again under strace, which logs every read of the directory.
void Form1Test::startOnPathReadsItOnce() {
  constexpr int kFiles = 3000;
  const QByteArray way = qgetenv("KALENDO_START_WAY");
  if (!way.isEmpty()) {
    const QByteArray directory = qgetenv("KALENDO_START_DIRECTORY");
    if (way == "volume") {
      QVERIFY(mount("tmpfs", directory.constData(), "tmpfs", 0, "size=4m") == 0);
      for (int i = 0; i < kFiles; ++i) {
        const QByteArray file = directory + "/file" + QByteArray::number(i) + ".txt";
        const int fd = open(file.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        QVERIFY(fd >= 0);
        close(fd);
      }
    }
    QVERIFY(chdir(way == "inside" ? directory.constData() : "/") == 0);
    const std::string argument = way == "file" ? Bytes(directory) + "/file7.txt" : Bytes(directory);
    if (way == "inside") {
      Open();
    } else {
      Open(RegionalFormats{}, argument);
      Guarded([&] { form_->OpenPath(argument); });
    }
    QCOMPARE(CurrentDirectory(), Bytes(directory));
    QCOMPARE(Text("Edit1"), way == "file" ? u"file7.txt"_qs : QString());
    QVERIFY(boxes_.empty());
    return;
  }
  MakeDirectory("many");
  for (int i = 0; i < kFiles; ++i) {
    MakeFile("many/file" + QByteArray::number(i) + ".txt", Utc(1996, 3, 5, 14, 3, 4));
  }
  MakeDirectory("volume");
  const auto count_reads = [this](const QByteArray& start, const std::string& directory,
                                  QStringList wrapper) {
    const QString log = QString::fromStdString(path_ + "/reads-" + Bytes(start));
    wrapper << QStringList{u"strace"_qs, u"--quiet=all"_qs,
                           u"-o"_qs,     log,
                           u"-P"_qs,     QString::fromStdString(directory),
                           u"-e"_qs,     u"trace=getdents64"_qs};
    qputenv("KALENDO_START_DIRECTORY", QByteArray::fromStdString(directory));
    RunAgainUnder(wrapper, u"KALENDO_START_WAY"_qs, QString::fromLatin1(start));
    qunsetenv("KALENDO_START_DIRECTORY");
    QFile file(log);
    return file.open(QIODevice::ReadOnly) ? static_cast<int>(file.readAll().count("getdents64("))
                                          : -1;
  };
  const int inside = count_reads("inside", path_ + "/many", {});
  QVERIFY2(inside >= 2, "a directory of 3000 files takes more than one read");
  QCOMPARE(count_reads("directory", path_ + "/many", {}), inside);
  QCOMPARE(count_reads("file", path_ + "/many", {}), inside);
  if (geteuid() != 0) QSKIP("a volume of its own needs root");
  if (const auto& refusal = test_support::MountNamespaceRefusal()) QSKIP(refusal->c_str());
  // The same names on a volume of their own take as many reads.
  QCOMPARE(count_reads("volume", path_ + "/volume",
                       {u"unshare"_qs, u"--mount"_qs, u"--propagation"_qs, u"private"_qs}),
           inside);
}

void Form1Test::drop_data() {
  QTest::addColumn<QStringList>("urls");  // "@" stands for the scratch directory
  QTest::addColumn<QString>("text");      // plain text instead, when there are no URLs
  QTest::addColumn<bool>("accepted");
  QTest::addColumn<QByteArray>("directory");
  QTest::addColumn<QString>("edit1");
  QTest::newRow("a file") << QStringList{u"file://@/sub/Photo.JPG"_qs} << QString() << true
                          << QByteArray("sub") << u"photo.jpg"_qs;
  QTest::newRow("a directory") << QStringList{u"file://@/sub"_qs} << QString() << true
                               << QByteArray("sub") << QString();
  QTest::newRow("two files: the first")
      << QStringList{u"file://@/top.txt"_qs, u"file://@/sub/Photo.JPG"_qs} << QString() << true
      << QByteArray() << u"top.txt"_qs;
  QTest::newRow("a web address") << QStringList{u"http://example.org/a.txt"_qs} << QString()
                                 << false << QByteArray() << QString();
  QTest::newRow("plain text") << QStringList() << u"top.txt"_qs << false << QByteArray()
                              << QString();
}

// A local file or directory dropped on the window opens as `kalendo PATH` does; anything else is
// refused before it lands.
void Form1Test::drop() {
  QFETCH(QStringList, urls);
  QFETCH(QString, text);
  QFETCH(bool, accepted);
  QFETCH(QByteArray, directory);
  QFETCH(QString, edit1);
  MakeDirectory("sub");
  MakeFile("sub/Photo.JPG", Utc(1996, 3, 5, 14, 3, 4));
  MakeFile("top.txt", Utc(1996, 3, 5, 14, 3, 4));
  Open();
  QMimeData data;
  if (urls.isEmpty()) {
    data.setText(text);
  } else {
    QList<QUrl> list;
    for (QString url : urls) list << QUrl(url.replace(u"@"_qs, QString::fromStdString(path_)));
    data.setUrls(list);
  }
  const QPoint point = Files()->mapTo(form_.get(), Files()->rect().center());
  QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(form_.get(), &enter);
  QCOMPARE(enter.isAccepted(), accepted);
  if (accepted) {
    QDropEvent drop(QPointF(point), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form_.get(), &drop);
  }

  QCOMPARE(CurrentDirectory(), directory.isEmpty() ? path_ : path_ + "/" + Bytes(directory));
  QCOMPARE(Text("Edit1"), edit1);
  QVERIFY(boxes_.empty());
}

void Form1Test::dropNeverMoves_data() {
  QTest::addColumn<Qt::DropActions>("offered");
  QTest::addColumn<bool>("accepted");
  QTest::addColumn<Qt::DropAction>("action");
  QTest::newRow("copy, move and link")
      << (Qt::CopyAction | Qt::MoveAction | Qt::LinkAction) << true << Qt::CopyAction;
  QTest::newRow("move and link") << (Qt::MoveAction | Qt::LinkAction) << true << Qt::LinkAction;
  QTest::newRow("move alone") << Qt::DropActions(Qt::MoveAction) << false << Qt::IgnoreAction;
}

// The window answers a drag with a copy, else a link, and refuses one that offers only a move: a
// source told "moved" may delete the file it dragged.
void Form1Test::dropNeverMoves() {
  QFETCH(Qt::DropActions, offered);
  QFETCH(bool, accepted);
  QFETCH(Qt::DropAction, action);
  MakeDirectory("sub");
  Open();
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path_ + "/sub"))});
  const QPoint point = Files()->mapTo(form_.get(), Files()->rect().center());
  QDragEnterEvent enter(point, offered, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(form_.get(), &enter);
  QDragMoveEvent move(point, offered, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(form_.get(), &move);
  QDropEvent drop(QPointF(point), offered, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(form_.get(), &drop);

  const QDropEvent* const events[] = {&enter, &move, &drop};
  for (const QDropEvent* event : events) {
    QCOMPARE(event->isAccepted(), accepted);
    if (accepted) QCOMPARE(event->dropAction(), action);
  }
  QCOMPARE(CurrentDirectory(), accepted ? path_ + "/sub" : path_);
  QVERIFY(boxes_.empty());
}

// A masked field that may not be left refuses a drop as it refuses a click on another control.
void Form1Test::dropHeldByMaskedField() {
  MakeDirectory("sub");
  Open();
  auto* field = Find<QLineEdit>("MaskEdit5");
  field->setFocus(Qt::TabFocusReason);
  QTest::keyClick(field, Qt::Key_1);
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path_ + "/sub"))});
  const QPoint point = Files()->mapTo(form_.get(), Files()->rect().center());
  QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(form_.get(), &enter);
  QDropEvent drop(QPointF(point), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);

  QCoreApplication::sendEvent(form_.get(), &drop);

  QCOMPARE(boxes_.size(), 1u);
  QCOMPARE(boxes_[0].text, u"Invalid input value.  Use escape key to abandon changes."_qs);
  QCOMPARE(CurrentDirectory(), path_);
  QCOMPARE(QApplication::focusWidget(), field);
}

void Form1Test::buttonsSayWhatTheyDo_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<QString>("description");
  QTest::newRow("Borrow") << u"Borrow"_qs
                          << u"Copies the current file's stamp into the pair of fields below"_qs;
  QTest::newRow("ToEdit") << u"ToEdit"_qs << u"Copies the file's stamp into the edited pair"_qs;
  QTest::newRow("ToEdit2") << u"ToEdit2"_qs << u"Copies the system time into the edited pair"_qs;
  QTest::newRow("Gettime") << u"Gettime"_qs
                           << u"Reads the system clock into the pair of fields below"_qs;
  QTest::newRow("time") << u"Button1"_qs << u"Converts the edited date and time into a DOS time"_qs;
  QTest::newRow("Apply") << u"Button2"_qs << u"Gives the current file the edited DOS time"_qs;
  QTest::newRow("dostime") << u"Button3"_qs
                           << u"Converts the edited DOS time into a date and time"_qs;
}

// The two "ToEdit" buttons share a caption; what they do tells them apart for a screen reader.
void Form1Test::buttonsSayWhatTheyDo() {
  QFETCH(QString, button);
  QFETCH(QString, description);
  Open();
  QAccessibleInterface* accessible =
      QAccessible::queryAccessibleInterface(Find<QPushButton>(button.toLatin1().constData()));
  QVERIFY(accessible != nullptr);
  QCOMPARE(accessible->text(QAccessible::Description), description);
}

// What a screen reader calls a control: its own accessible name, or else what its accessible
// interface makes of it (a button's caption, a field's label).
QString SpokenName(QWidget* control) {
  if (!control->accessibleName().isEmpty()) return control->accessibleName();
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
  return accessible == nullptr ? QString() : accessible->text(QAccessible::Name);
}

// Every field and button of the window, the disabled ones too, is called by a name that no other
// one has: two controls of one name cannot be told apart by ear.
void Form1Test::everyControlHasANameOfItsOwn() {
  Open();
  QHash<QString, QString> named;  // spoken name -> the control's object name
  for (QWidget* control : form_->findChildren<QWidget*>()) {
    // The drive box's drop-down list is a window of its own, read as the box's items.
    if (control->window() != form_.get()) continue;
    if (qobject_cast<QAbstractButton*>(control) == nullptr &&
        qobject_cast<QLineEdit*>(control) == nullptr &&
        qobject_cast<QAbstractItemView*>(control) == nullptr &&
        qobject_cast<QComboBox*>(control) == nullptr) {
      continue;
    }
    const QString name = SpokenName(control);
    const QString control_name = control->objectName();
    QVERIFY2(!name.isEmpty(), qPrintable(control_name));
    QVERIFY2(!named.contains(name), qPrintable(u"%1 and %2 are both called \"%3\""_qs.arg(
                                        named.value(name), control_name, name)));
    named.insert(name, control_name);
  }
  int fields = 0;
  for (const ControlRow& row : kControls) fields += row.tab >= 0 || QByteArray(row.kind) == "edit";
  QCOMPARE(named.size(), fields);
}

void Form1Test::labelsNameTheirFields_data() {
  QTest::addColumn<QString>("label");
  QTest::addColumn<QString>("field");
  // Qt's item views tell a screen reader of no label, so the lists carry their names themselves.
  QTest::addColumn<bool>("labelled");
  QTest::newRow("Directory") << u"label1"_qs << u"DirectoryListBox1"_qs << false;
  QTest::newRow("File") << u"Label2"_qs << u"FileListBox1"_qs << false;
  QTest::newRow("Current file") << u"Label3"_qs << u"Edit1"_qs << true;
  QTest::newRow("Time") << u"Label4"_qs << u"Edit2"_qs << true;
  QTest::newRow("Dos Time") << u"Label5"_qs << u"Edit3"_qs << true;
}

// A label that stands for one field is its buddy, so a screen reader hears the field by the
// label's caption; a label over two fields (Label6 to Label9) names neither, and those fields
// carry names of their own.
void Form1Test::labelsNameTheirFields() {
  QFETCH(QString, label);
  QFETCH(QString, field);
  QFETCH(bool, labelled);
  Open();
  auto* caption = Find<QLabel>(label.toLatin1().constData());
  QWidget* control = Find(field.toLatin1().constData());
  QCOMPARE(caption->buddy(), control);
  QCOMPARE(SpokenName(control), caption->text());
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
  QVERIFY(accessible != nullptr);
  const auto labels = accessible->relations(QAccessible::Label);
  QCOMPARE(
      std::any_of(labels.begin(), labels.end(),
                  [caption](const auto& relation) { return relation.first->object() == caption; }),
      labelled);
}

// The looks a user may start the program in: the toolkit's own, Fusion with a dark palette, and a
// dark style sheet given with -stylesheet.
enum class Look { kDefault, kDarkPalette, kDarkStyleSheet };

// Fusion's dark palette, as a dark desktop theme gives it.
QPalette DarkPalette() {
  QPalette palette;
  const QColor window(53, 53, 53);
  const QColor base(35, 35, 35);
  const QColor text(Qt::white);
  palette.setColor(QPalette::Window, window);
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Base, base);
  palette.setColor(QPalette::AlternateBase, window);
  palette.setColor(QPalette::Text, text);
  palette.setColor(QPalette::Button, window);
  palette.setColor(QPalette::ButtonText, text);
  palette.setColor(QPalette::Light, window.lighter(150));
  palette.setColor(QPalette::Midlight, window.lighter(125));
  palette.setColor(QPalette::Mid, window.darker(150));
  palette.setColor(QPalette::Dark, window.darker(200));
  palette.setColor(QPalette::Shadow, Qt::black);
  palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(127, 127, 127));
  palette.setColor(QPalette::Disabled, QPalette::Text, QColor(127, 127, 127));
  return palette;
}

// The widest gap in luminance (0 to 255) between the most common colour of `image`, its
// background, and any other pixel of it: 0 where nothing shows on the background.
int Contrast(const QImage& image) {
  QHash<QRgb, int> counts;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
  }
  const auto background =
      std::max_element(counts.keyValueBegin(), counts.keyValueEnd(),
                       [](const auto& a, const auto& b) { return a.second < b.second; });
  if (background == counts.keyValueEnd()) return 0;
  const int ground = qGray((*background).first);
  int widest = 0;
  for (auto pixel = counts.keyBegin(); pixel != counts.keyEnd(); ++pixel) {
    widest = std::max(widest, std::abs(qGray(*pixel) - ground));
  }
  return widest;
}

void Form1Test::captionsReadInEveryLook_data() {
  QTest::addColumn<Look>("look");
  QTest::addColumn<QString>("label");
  const struct {
    const char* name;
    Look look;
  } kLooks[] = {
      {"default", Look::kDefault},
      {"dark palette", Look::kDarkPalette},
      {"dark style sheet", Look::kDarkStyleSheet},
  };
  for (const auto& look : kLooks) {
    for (const ControlRow& row : kControls) {
      if (QByteArray(row.kind) != "label") continue;
      QTest::addRow("%s, %s", look.name, row.caption) << look.look << QString::fromLatin1(row.name);
    }
  }
}

// Each caption stands out from what lies behind it, in the window as it is drawn: the captions
// over the bevels once vanished under a style sheet that gives every widget a background.
void Form1Test::captionsReadInEveryLook() {
  QFETCH(Look, look);
  QFETCH(QString, label);
  const QString style = QApplication::style()->name();
  const QPalette palette = QApplication::palette();
  const auto restore = qScopeGuard([&] {
    qApp->setStyleSheet(QString());
    QApplication::setStyle(style);
    QApplication::setPalette(palette);
  });
  if (look == Look::kDarkPalette) {
    QApplication::setStyle(u"Fusion"_qs);
    QApplication::setPalette(DarkPalette());
  } else if (look == Look::kDarkStyleSheet) {
    qApp->setStyleSheet(u"QWidget { background: #202020; color: #e0e0e0; }"_qs);
  }
  Open();

  const auto* caption = Find<QLabel>(label.toLatin1().constData());
  const QImage drawn =
      form_->grab(QRect(caption->mapTo(form_.get(), QPoint(0, 0)), caption->size())).toImage();

  QVERIFY2(Contrast(drawn) >= 96, qPrintable(QString::number(Contrast(drawn))));
}

// Where the icon theme has no Kalendo icon, as here, the window still has one at each size
// that the program installs, drawn for that size rather than scaled from another.
void Form1Test::windowIconAtEverySize() {
  const QIcon icon = QApplication::windowIcon();
  for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    QVERIFY2(icon.availableSizes().contains(QSize(size, size)), qPrintable(QString::number(size)));
  }
}

void Form1Test::closeKeys_data() {
  QTest::addColumn<QKeySequence>("key");
  QTest::addColumn<QString>("focus");
  QTest::newRow("Ctrl+Q") << QKeySequence(Qt::CTRL | Qt::Key_Q) << u"FileListBox1"_qs;
  QTest::newRow("Ctrl+W") << QKeySequence(Qt::CTRL | Qt::Key_W) << u"FileListBox1"_qs;
  // A masked field takes Ctrl and a letter as a control character it refuses, but not these.
  QTest::newRow("Ctrl+Q in a masked field")
      << QKeySequence(Qt::CTRL | Qt::Key_Q) << u"MaskEdit5"_qs;
  QTest::newRow("Ctrl+W in a masked field")
      << QKeySequence(Qt::CTRL | Qt::Key_W) << u"MaskEdit5"_qs;
}

void Form1Test::closeKeys() {
  QFETCH(QKeySequence, key);
  QFETCH(QString, focus);
  Open();
  QWidget* control = Find(focus.toLatin1().constData());
  control->setFocus(Qt::TabFocusReason);
  QCOMPARE(QApplication::focusWidget(), control);

  QTest::keySequence(control, key);

  QVERIFY(!form_->isVisible());
  QVERIFY(boxes_.empty());
}

// Takes the addresses of one scheme in place of the desktop.
class UrlCatcher : public QObject {
  Q_OBJECT

 public:
  Q_INVOKABLE void Take(const QUrl& url) { taken.append(url); }
  QList<QUrl> taken;
};

void Form1Test::helpKey_data() {
  QTest::addColumn<bool>("viewer");
  QTest::newRow("the desktop opens the manual") << true;
  // As under the offscreen platform, which opens no address.
  QTest::newRow("nothing opens it") << false;
}

void Form1Test::helpKey() {
  QFETCH(bool, viewer);
  UrlCatcher catcher;
  if (viewer) QDesktopServices::setUrlHandler(u"man"_qs, &catcher, "Take");
  const auto restore = qScopeGuard([] { QDesktopServices::unsetUrlHandler(u"man"_qs); });
  Open();

  QTest::keyClick(form_.get(), Qt::Key_F1);

  if (viewer) {
    QCOMPARE(catcher.taken, QList<QUrl>{QUrl(u"man:kalendo(1)"_qs)});
    QVERIFY(boxes_.empty());
  } else {
    QCOMPARE(boxes_, (std::vector<Box>{{u"Kalendo"_qs,
                                        u"The manual cannot be opened here; in a terminal, run "
                                        u"man kalendo."_qs,
                                        QMessageBox::Critical}}));
  }
  QVERIFY(form_->isVisible());
}

// Takes note of each progress box as it goes: the text it showed last and how many buttons it
// offered.
class ProgressWatcher : public QObject {
 public:
  ProgressWatcher() { QCoreApplication::instance()->installEventFilter(this); }
  ~ProgressWatcher() override { QCoreApplication::instance()->removeEventFilter(this); }
  ProgressWatcher(const ProgressWatcher&) = delete;
  ProgressWatcher& operator=(const ProgressWatcher&) = delete;

  QStringList shown;
  qsizetype buttons = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* box = qobject_cast<QProgressDialog*>(watched);
    if (event->type() == QEvent::Hide && box != nullptr) {
      shown << box->labelText();
      buttons += box->findChildren<QAbstractButton*>().size();
    }
    return false;
  }
};

// A step of 20,000 files, made by a run, each change slowed so that an undo takes seconds: the
// undo and then the redo each show the box, without Cancel, up to the last file; a key that
// would close the window meanwhile is dropped; and every file has the time it should.
void Form1Test::longUndoAndRedoShowProgress() {
  if (qEnvironmentVariableIsEmpty("KALENDO_SLOW_STAMPS")) {
    RunAgainUnder(
        {u"strace"_qs, u"-f"_qs, u"-qq"_qs, u"--seccomp-bpf"_qs, u"-o"_qs, u"/dev/null"_qs,
         u"-e"_qs, u"trace=utimensat"_qs, u"-e"_qs, u"inject=utimensat:delay_exit=100"_qs},
        u"KALENDO_SLOW_STAMPS"_qs, u"1"_qs);
    return;
  }
  constexpr int kFiles = 20000;
  MakeDirectory("many");
  std::vector<std::string> names;
  std::vector<timespec> made;
  for (int i = 0; i < kFiles; ++i) {
    names.push_back(path_ + "/many/" + std::to_string(100000 + i) + ".jpg");
    const int fd = open(names.back().c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    QVERIFY(fd >= 0);
    struct stat status {};
    QVERIFY(fstat(fd, &status) == 0);
    made.push_back(status.st_mtim);
    close(fd);
  }
  Journal journal(path_ + "/.state/kalendo/journal");
  StampRun run({NameMatch::kExact, &journal}, Pack(2010, 1, 1, 0, 0, 0),
               [](std::string_view, const FileOutcome&) {});
  for (const std::string& name : names) run.Add(name);
  run.Finish();
  form_ = std::make_unique<TForm1>(RegionalFormats{}, &journal);
  form_->show();
  QVERIFY(QTest::qWaitForWindowActive(form_.get()));

  const struct {
    const char* name;
    QKeySequence::StandardKey key;
    const char* shown;
    bool stamped;  // the files have the run's time afterwards, else their own
  } kSteps[] = {
      {"undo", QKeySequence::Undo, "Undoing: 20000 files done", false},
      {"redo", QKeySequence::Redo, "Redoing: 20000 files done", true},
  };
  for (const auto& step : kSteps) {
    const ProgressWatcher watcher;
    QTimer::singleShot(800, form_.get(), [this] {
      QTest::keySequence(form_.get(), QKeySequence(Qt::CTRL | Qt::Key_W));
    });

    QTest::keySequence(form_.get(), step.key);

    QVERIFY2(watcher.shown == QStringList{QString::fromLatin1(step.shown)},
             qPrintable(QString::fromLatin1(step.name) + u": "_qs + watcher.shown.join(u", "_qs)));
    QCOMPARE(watcher.buttons, 0);
    QVERIFY2(form_->isVisible(), step.name);
    QVERIFY(boxes_.empty());
    QTest::qWait(900);  // the key sent during the step, had it been held, would have come now
    QVERIFY2(form_->isVisible(), step.name);
    for (int i = 0; i < kFiles; ++i) {
      struct stat status {};
      QVERIFY(stat(names[i].c_str(), &status) == 0);
      const timespec expected = step.stamped ? timespec{Utc(2010, 1, 1, 0, 0, 0), 0} : made[i];
      QVERIFY2(
          status.st_mtim.tv_sec == expected.tv_sec && status.st_mtim.tv_nsec == expected.tv_nsec,
          qPrintable(QString::fromLatin1(step.name) + u" "_qs + QString::fromStdString(names[i])));
    }
  }
}

}  // namespace
}  // namespace kalendo

int main(int argc, char** argv) {
  kalendo::TApplication application(argc, argv);
  kalendo::Form1Test test;
  return QTest::qExec(&test, argc, argv);
}
#include "form1_test.moc"
