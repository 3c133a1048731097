// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/files/directory.h"
#include "core/files/filestamp.h"
#include "core/history/journal.h"
#include "core/time/datetext.h"
#include "core/time/datetime.h"
#include "core/time/field_form.h"
#include "core/time/intl_locale.h"
#include "tests/core/photo/photo_fixtures.h"
#include "tests/test_support.h"
#include "tests/ui/field_points.h"
#include "tests/ui/scratch_directory.h"
#include "ui/application.h"
#include "ui/error_box.h"
#include "ui/file_list_box.h"
#include "ui/form1.h"
#include "ui/mask_edit.h"

namespace kalendo {
namespace {

using kalendo::test_support::Pack;
using kalendo::test_support::Utc;

// Box text expected when a masked field is left with edits its exit check refuses;
// exitCheckHoldsApply shows that Escape then brings back the earlier text.
const QString kExitError = u"Invalid input value.  Use escape key to abandon changes."_qs;
// What an untouched day-first field reads back: each blank position becomes a space while the
// separators stay. The seven spaces before the first colon are four of the year, the gap and two
// of the hour.
const QString kBlankRead = u"'  /  /       :  :  ' is not a valid date and time."_qs;

// Day, month, four-digit year and the 24-hour clock: the texts fit the date-and-time fields.
RegionalFormats FittingFormats() {
  // With these patterns the column's text and the field's text have the same shape, so 5 March
  // 1996, 14:03:04 is "05/03/1996 14:03:04" in both.
  RegionalFormats formats;
  formats.ShortDatePattern = "dd/mm/yyyy";
  formats.ShortTimePattern = "hh:mm";
  formats.LongTimePattern = "hh:mm:ss";
  return formats;
}

// The settings of the system locale `name`, as the program loads them at start-up; nothing when
// the machine lacks the locale.
std::optional<RegionalFormats> LocaleFormats(const char* name) {
  // The name is copied because setlocale may reuse the buffer it returns, and the next call would
  // then change what is restored below.
  const std::string saved = std::setlocale(LC_TIME, nullptr);
  // A failed setlocale leaves the locale as it was, so this return has nothing to restore.
  if (std::setlocale(LC_TIME, name) == nullptr) return std::nullopt;
  const RegionalFormats formats = LoadRegionalFormats(SystemIntlSection());
  std::setlocale(LC_TIME, saved.c_str());
  return formats;
}

// The parts of a file's status that a change of stamp must set or leave alone. Both times keep
// their nanoseconds, so a write that rounds one of them shows.
struct Stat {
  timespec modified;
  timespec accessed;
  off_t size;
  mode_t mode;
};

// Drives a real TForm1 over a scratch directory with clicks and keys, then checks the fields, the
// boxes and the files on disk. Qt Test runs each private slot as a test, once for each row of the
// slot named like it with _data, and puts init and cleanup around every such run. A test usually
// makes its files, calls Open, selects a file and presses buttons. Boxes and beeps go to recorders
// instead of the user, so no modal box stops a run.
class CommandsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void workbenchKeepsTheStampInEveryLocale_data();
  void workbenchKeepsTheStampInEveryLocale();
  void fieldsStayLeftToRight();
  void failuresAtStartUp_data();
  void failuresAtStartUp();
  void dostimeWritesText_data();
  void dostimeWritesText();
  void borrowWithoutFile();
  void borrowAfterStaleRefresh();
  void midnightFile();
  void gettimeCarriesOverUnchanged();
  void applyChangesOnlyTheStamp();
  void applyOfStampNamingNoTime_data();
  void applyOfStampNamingNoTime();
  void exitCheckHoldsApply_data();
  void exitCheckHoldsApply();
  void applyRefused_data();
  void applyRefused();
  void applyToCaseTwin();
  void undoBringsBackTheNanoseconds();
  void undoAfterRestart();
  void undoFromTheFileListShowsTheTimeItBroughtBack();
  void undoRefusedWhenChangedSince_data();
  void undoRefusedWhenChangedSince();
  void undoEntersTheFilesDirectory();
  void undoKeyStaysInMaskedField();
  void nothingToUndo();
  void undoToATimeWithoutStampShowsOneBox();
  void journalThatCannotBeWritten();
  void borrowCaptureTimeReachesTheStamp_data();
  void borrowCaptureTimeReachesTheStamp();
  void borrowCaptureTimeOfAFileWithoutOne_data();
  void borrowCaptureTimeOfAFileWithoutOne();
  void videoTimeOfTheMenu();

 private:
  // Files a test wants to select are made before this call, or before the window next reads the
  // directory, since the list shows what was there when it was read.
  void Open(const RegionalFormats& formats = FittingFormats());
  void MakeFile(const char* name, std::time_t stamp, const QByteArray& data = {});
  Stat StatOf(const char* name) const;
  void SelectFile(const QString& name);
  // A real click rather than a direct call, so that a masked field holding the focus runs its exit
  // check before the button acts. Button1 is "time" (MaskEdit5 to MaskEdit6), Button3 is "dostime"
  // (the way back) and Button2 is Apply, which writes the stamp in MaskEdit6 to the selected file.
  void Press(const char* button) { QTest::mouseClick(Find<QPushButton>(button), Qt::LeftButton); }
  // Clicks `position` of field `name` and types `keys` there.
  void TypeInto(const char* name, int position, const QString& keys);
  template <typename T = QWidget>
  T* Find(const char* name) const {
    // The lookup goes by object name and class together. A miss ends the whole run through qFatal,
    // so callers use the result without a null check.
    T* widget = form_->findChild<T*>(QString::fromLatin1(name));
    if (widget == nullptr) qFatal("no control %s", name);
    return widget;
  }
  TMaskEdit* Field(const char* name) const { return Find<TMaskEdit>(name); }
  // The text as displayed, blanks included as underscores. Edit1, Edit2 and Edit3 hold the
  // selected file's name, date text and stamp; Borrow copies the last two into MaskEdit1 and
  // MaskEdit2, and ToEdit carries those on to MaskEdit5 and MaskEdit6.
  QString Shown(const char* name) const { return Find<QLineEdit>(name)->text(); }
  // The text as the program reads it, which differs from the display where positions are blank: an
  // untouched MaskEdit6 shows nine underscores but reads as an empty text.
  QString Read(const char* name) const { return QString::fromStdString(Field(name)->ReadText()); }

  // The text of each box since init, in order. Tests compare the whole vector, so an extra box
  // fails them as surely as a missing one.
  std::vector<QString> boxes_;
  int beeps_ = 0;
  // The functions that init displaced. cleanup puts them back, since the recorders capture this
  // object and must not outlive it.
  MessageBoxFunction previous_box_;
  BeepFunction previous_beep_;
  std::optional<ScratchDirectory> scratch_;
  std::string path_;
  // Optional so that a test can replace it, as a restart or an unwritable path needs. The form
  // keeps a pointer to it, so replace it only while no form is open.
  std::optional<Journal> journal_;
  // Declared after the journal, so that it is destroyed first even without cleanup; the form must
  // not outlast the journal it points to.
  std::unique_ptr<TForm1> form_;
};

// Local time is UTC for the whole run, which lets the instants from Utc() stand directly for the
// local dates and times that the fields show. tzset makes the C library take up the new value.
void CommandsTest::initTestCase() {
  qputenv("TZ", "UTC");
  tzset();
}

// Every row starts from empty records, a fresh directory and a fresh journal. The recorders are in
// place before any form exists, so boxes shown while a window opens are caught too.
void CommandsTest::init() {
  boxes_.clear();
  beeps_ = 0;
  previous_box_ = SetMessageBoxFunction(
      [this](const QString&, const QString& text, QMessageBox::Icon) { boxes_.push_back(text); });
  previous_beep_ = SetBeepFunction([this] { ++beeps_; });
  scratch_.emplace();
  path_ = scratch_->Path();
  // The journal lies inside the scratch directory, so a test neither reads nor changes the undo
  // history of the user who runs it.
  journal_.emplace(path_ + "/.state/kalendo/journal");
}

// Runs after a failed check as well, which is why tests leave the window and the layout direction
// for it to undo. The form goes first, as it uses the journal, the directory and the recorders;
// the former box and beep functions return last, when nothing is left that could call the
// recorders.
void CommandsTest::cleanup() {
  form_.reset();
  QApplication::setLayoutDirection(Qt::LeftToRight);
  journal_.reset();
  scratch_.reset();
  SetMessageBoxFunction(previous_box_);
  SetBeepFunction(previous_beep_);
}

void CommandsTest::Open(const RegionalFormats& formats) {
  // A null pointer opens the window without a journal. The address stays that of the member, so
  // the form sees whichever journal the test put there before opening.
  form_ = std::make_unique<TForm1>(formats, journal_ ? &*journal_ : nullptr);
  form_->show();
  // Focus and key events need an active window, so the wait comes before any of them. A failure
  // here returns from this helper only; the test itself goes on, already marked as failed.
  QVERIFY(QTest::qWaitForWindowActive(form_.get()));
}

// Creates a file below the scratch directory with the given modification time; `name` may contain
// a subdirectory that already exists. The times are set last, because writing the data would move
// the modification time to now.
void CommandsTest::MakeFile(const char* name, std::time_t stamp, const QByteArray& data) {
  const std::string path = path_ + "/" + name;
  // O_EXCL makes a name used twice in one test fail instead of emptying the earlier file.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0640);
  QVERIFY(fd >= 0);
  QCOMPARE(write(fd, data.constData(), static_cast<std::size_t>(data.size())), data.size());
  close(fd);
  // The access time differs from the stamp, so that a write of both would show.
  const timespec times[2] = {{stamp + 3600, 500}, {stamp, 0}};
  // utimensat takes the access time first and the modification time second. The access time is an
  // hour and 500 ns past the stamp, so neither its seconds nor its nanoseconds can pass for the
  // other's.
  QVERIFY(utimensat(AT_FDCWD, path.c_str(), times, 0) == 0);
}

Stat CommandsTest::StatOf(const char* name) const {
  struct stat info {};
  // Ends the run when the file is missing, as no test could go on with an invented status.
  if (stat((path_ + "/" + name).c_str(), &info) != 0) qFatal("cannot stat %s", name);
  return {info.st_mtim, info.st_atim, info.st_size, info.st_mode};
}

// Selects a line as a user does, by clicking it. `name` must be written as the list shows it,
// which is in lower case even when the name on disk is not: IMG_0001.JPG is selected as
// "img_0001.jpg".
void CommandsTest::SelectFile(const QString& name) {
  QAbstractItemView* files = Find<FileListBox>("FileListBox1");
  // Searches from the first row for one exact match; an empty result means that the list never
  // read the file.
  const QModelIndexList found = files->model()->match(files->model()->index(0, 0), Qt::DisplayRole,
                                                      name, 1, Qt::MatchExactly);
  QVERIFY2(!found.isEmpty(), qPrintable(name));
  // Item views take mouse events on their viewport, and visualRect gives coordinates in it.
  QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, files->visualRect(found[0]).center());
  // Confirms that the click reached the form and not just the list, so later steps can rely on the
  // file being current.
  QCOMPARE(Shown("Edit1"), name);
}

// Keys replace the characters from `position` on and skip the separators: "7" at position 1 turns
// "05/03/1996" into "07/03/1996", and "01011979000000" at position 0 fills "01/01/1979 00:00:00".
// With empty `keys` it only gives the field the focus.
void CommandsTest::TypeInto(const char* name, int position, const QString& keys) {
  TMaskEdit* field = Field(name);
  QTest::mouseClick(field, Qt::LeftButton, {}, CharacterPoint(field, position));
  // Without this check, keys could go to another widget and the test would fail later for a reason
  // hard to trace.
  QCOMPARE(QApplication::focusWidget(), field);
  QTest::keyClicks(field, keys);
}

// Each row gives a locale and the texts its fields must show. The day 25 and the day 31 cannot be
// months, so a swapped day and month shows at once.
void CommandsTest::workbenchKeepsTheStampInEveryLocale_data() {
  QTest::addColumn<QString>("locale");
  QTest::addColumn<QString>("borrowed");    // the file's 25 March 1996, 14:03:04
  QTest::addColumn<QString>("converted");   // "dostime" of 31 December 1999, 23:59:58
  QTest::addColumn<QString>("blank");       // the field at start-up
  QTest::addColumn<bool>("as_the_column");  // the texts are the column's own

  // Serves the month-first rows as well, since a blank field looks the same whether the day or the
  // month comes first.
  const QString day_first = u"__/__/____ __:__:__"_qs;
  const QString year_first = u"____/__/__ __:__:__"_qs;
  // Once "03/25/1996 02:03:PM", which "time" refused.
  QTest::newRow("en_US") << u"en_US.UTF-8"_qs << u"03/25/1996 14:03:04"_qs
                         << u"12/31/1999 23:59:58"_qs << day_first << false;
  // Once "_3/25/__96 _2:03:pm".
  QTest::newRow("C.UTF-8") << u"C.UTF-8"_qs << u"03/25/1996 14:03:04"_qs
                           << u"12/31/1999 23:59:58"_qs << day_first << false;
  // Once "96/03/__25 14:03:04", the year cut into the day.
  QTest::newRow("ja_JP") << u"ja_JP.UTF-8"_qs << u"1996/03/25 14:03:04"_qs
                         << u"1999/12/31 23:59:58"_qs << year_first << false;
  QTest::newRow("ko_KR") << u"ko_KR.UTF-8"_qs << u"1996/03/25 14:03:04"_qs
                         << u"1999/12/31 23:59:58"_qs << year_first << false;
  QTest::newRow("zh_CN") << u"zh_CN.UTF-8"_qs << u"1996/03/25 14:03:04"_qs
                         << u"1999/12/31 23:59:58"_qs << year_first << false;
  // Here the separators of the field change too, to hyphens, in the blank field as well as in the
  // filled one.
  QTest::newRow("hu_HU") << u"hu_HU.UTF-8"_qs << u"1996-03-25 14:03:04"_qs
                         << u"1999-12-31 23:59:58"_qs << u"____-__-__ __:__:__"_qs << false;
  QTest::newRow("ar_EG") << u"ar_EG.UTF-8"_qs << u"25/03/1996 14:03:04"_qs
                         << u"31/12/1999 23:59:58"_qs << day_first << false;
  QTest::newRow("hi_IN") << u"hi_IN.UTF-8"_qs << u"25/03/1996 14:03:04"_qs
                         << u"31/12/1999 23:59:58"_qs << day_first << false;
  // From this row on the column's own text already has the field's shape, so the test also
  // requires the two texts to be equal.
  QTest::newRow("ms_MY") << u"ms_MY.UTF-8"_qs << u"25/03/1996 14:03:04"_qs
                         << u"31/12/1999 23:59:58"_qs << day_first << true;
  QTest::newRow("en_GB") << u"en_GB.UTF-8"_qs << u"25/03/1996 14:03:04"_qs
                         << u"31/12/1999 23:59:58"_qs << day_first << true;
  QTest::newRow("de_DE") << u"de_DE.UTF-8"_qs << u"25.03.1996 14:03:04"_qs
                         << u"31.12.1999 23:59:58"_qs << u"__.__.____ __:__:__"_qs << true;
  QTest::newRow("fr_FR") << u"fr_FR.UTF-8"_qs << u"25/03/1996 14:03:04"_qs
                         << u"31/12/1999 23:59:58"_qs << day_first << true;
}

// Borrow, ToEdit and "time" give back the file's own DosTime, and "dostime" and "time" go round;
// where the column's texts already have the fields' shape the fields take them unchanged.
void CommandsTest::workbenchKeepsTheStampInEveryLocale() {
  QFETCH(QString, locale);
  QFETCH(QString, borrowed);
  QFETCH(QString, converted);
  QFETCH(QString, blank);
  QFETCH(bool, as_the_column);
  const std::optional<RegionalFormats> formats = LocaleFormats(locale.toLatin1().constData());
  if (!formats) QSKIP("the locale is not installed; scripts/setup.sh installs locales-all");
  MakeFile("a.txt", Utc(1996, 3, 25, 14, 3, 4));
  // The expected stamp is computed from the date and not read from the window: 25 March 1996,
  // 14:03:04 packs to 544829538.
  const QString stamp = QString::fromStdString(
      IntegerToText(DateTimeToDosTime(MakeDate(1996, 3, 25) + MakeTime(14, 3, 4, 0))));
  Open(*formats);
  QCOMPARE(Shown("MaskEdit1"), blank);
  SelectFile(u"a.txt"_qs);

  Press("Borrow");
  QCOMPARE(Shown("MaskEdit1"), borrowed);
  QCOMPARE(Read("MaskEdit1"), borrowed);
  QCOMPARE(Shown("MaskEdit2"), stamp);
  // Only rows marked so can be held to this; elsewhere the column follows the locale's own pattern
  // and the field its fixed-width form.
  if (as_the_column) QCOMPARE(Shown("MaskEdit1"), Shown("Edit2"));
  Press("ToEdit");
  // Overwrites the borrowed stamp, so that finding it again proves that "time" computed it from
  // the date text.
  Field("MaskEdit6")->WriteText("0");
  Press("Button1");
  QCOMPARE(Read("MaskEdit6"), stamp);

  // Every part but the year is near its upper limit, and the second is even, so the two-second
  // steps of a stamp lose nothing: it packs to 664780669 and must come back as the same number.
  const DosTime new_year = DateTimeToDosTime(MakeDate(1999, 12, 31) + MakeTime(23, 59, 58, 0));
  Field("MaskEdit6")->WriteText(IntegerToText(new_year));
  Press("Button3");
  QCOMPARE(Shown("MaskEdit5"), converted);
  if (as_the_column) {
    QCOMPARE(Shown("MaskEdit5"),
             QString::fromStdString(DateTimeToText(DosTimeToDateTime(new_year), *formats)));
  }
  // Cleared again for the same reason: the stamp below must come from the text that "dostime"
  // wrote.
  Field("MaskEdit6")->WriteText("0");
  Press("Button1");
  QCOMPARE(Read("MaskEdit6"), QString::fromStdString(IntegerToText(new_year)));

  const TDateTime before = CurrentDateTime();
  Press("Gettime");
  const TDateTime after = CurrentDateTime();
  const TDateTime now = FieldDateTime(Field("MaskEdit3")->ReadText(), FieldFormOf(*formats));
  // The field shows whole seconds, so the time read back may lie up to one second before the
  // click. A TDateTime counts days, which makes a second 1/86400.
  QVERIFY(now >= before - 1.0 / 86400 && now <= after);
  QVERIFY(boxes_.empty());
}

// Under a right-to-left layout the fields still show and take their positions left to right.
void CommandsTest::fieldsStayLeftToRight() {
  const std::optional<RegionalFormats> formats = LocaleFormats("ar_EG.UTF-8");
  if (!formats) QSKIP("the locale is not installed; scripts/setup.sh installs locales-all");
  QApplication::setLayoutDirection(Qt::RightToLeft);  // cleanup() turns it back
  Open(*formats);
  // Shows that the right-to-left layout took effect on an ordinary field; otherwise the checks on
  // the masked fields would prove nothing.
  QCOMPARE(Find<QWidget>("Edit2")->layoutDirection(), Qt::RightToLeft);
  for (const char* name : {"MaskEdit1", "MaskEdit5", "MaskEdit6"}) {
    QCOMPARE(Field(name)->layoutDirection(), Qt::LeftToRight);
  }
  // 543518818 is 5 March 1996, 14:03:04. Typing "2" at position 0 must then turn the day 05 into
  // 25, not touch the other end of the field.
  Field("MaskEdit6")->WriteText("543518818");
  Press("Button3");
  TypeInto("MaskEdit5", 0, u"2"_qs);
  QCOMPARE(Shown("MaskEdit5"), u"25/03/1996 14:03:04"_qs);
  // The caret stands behind the first position, at the field's left.
  const QRect caret = Field("MaskEdit5")->inputMethodQuery(Qt::ImCursorRectangle).toRect();
  // A mirrored field would put the caret near the right edge; the left quarter leaves room for
  // margins and font widths.
  QVERIFY(caret.center().x() < Field("MaskEdit5")->width() / 4);
}

void CommandsTest::failuresAtStartUp_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<bool>("file_selected");
  QTest::addColumn<QString>("box");

  // The three buttons run on blank fields. "time" complains of the date text, the other two of the
  // empty stamp.
  QTest::newRow("time") << u"Button1"_qs << false << kBlankRead;
  QTest::newRow("dostime") << u"Button3"_qs << false << u"'' is not a valid integer value."_qs;
  QTest::newRow("apply") << u"Button2"_qs << true << u"'' is not a valid integer value."_qs;
  // A null QString stands for no box at all: with no file selected, Apply ends before it even
  // reads the blank stamp.
  QTest::newRow("apply without a file") << u"Button2"_qs << false << QString();
}

void CommandsTest::failuresAtStartUp() {
  QFETCH(QString, button);
  QFETCH(bool, file_selected);
  QFETCH(QString, box);
  MakeFile("a.txt", Utc(1996, 3, 5, 14, 3, 4));
  Open();
  if (file_selected) SelectFile(u"a.txt"_qs);
  const Stat before = StatOf("a.txt");

  Press(button.toLatin1().constData());

  // isNull tells the row without a box from one whose box would be empty.
  QCOMPARE(boxes_, box.isNull() ? std::vector<QString>{} : std::vector<QString>{box});
  // A failed command leaves both fields blank, and the checks after this show that the file's
  // times did not move either.
  QCOMPARE(Shown("MaskEdit5"), u"__/__/____ __:__:__"_qs);
  QCOMPARE(Shown("MaskEdit6"), u"_________"_qs);
  const Stat after = StatOf("a.txt");
  QCOMPARE(after.modified.tv_sec, before.modified.tv_sec);
  QCOMPARE(after.accessed.tv_nsec, before.accessed.tv_nsec);
}

void CommandsTest::dostimeWritesText_data() {
  QTest::addColumn<bool>("fitting_formats");
  QTest::addColumn<QString>("shown");
  QTest::addColumn<QString>("read");

  QTest::newRow("text fits the field")
      << true << u"05/03/1996 14:03:04"_qs << u"05/03/1996 14:03:04"_qs;
  // Once "3/5/96 2:03:04 pm", cut and shifted group by group into "_3/_5/__96 _2:03:pm".
  QTest::newRow("default formats")
      << false << u"03/05/1996 14:03:04"_qs << u"03/05/1996 14:03:04"_qs;
}

void CommandsTest::dostimeWritesText() {
  QFETCH(bool, fitting_formats);
  QFETCH(QString, shown);
  QFETCH(QString, read);
  Open(fitting_formats ? FittingFormats() : RegionalFormats{});
  // The number packs year 16 (1996 less 1980), month 3, day 5, hour 14, minute 3 and 2 for the
  // seconds, which are stored halved.
  TypeInto("MaskEdit6", 0, u"543518818"_qs);

  Press("Button3");

  QVERIFY(boxes_.empty());
  QCOMPARE(Shown("MaskEdit5"), shown);
  QCOMPARE(Read("MaskEdit5"), read);
  QCOMPARE(Read("MaskEdit6"), u"543518818"_qs);
}

void CommandsTest::borrowWithoutFile() {
  Open();
  // Puts texts in the column without selecting a file, which shows that Borrow depends on a
  // selection and not on what the column happens to hold.
  Find<QLineEdit>("Edit2")->setText(u"05/03/1996 14:03:04"_qs);
  Find<QLineEdit>("Edit3")->setText(u"543518818"_qs);

  Press("Borrow");

  QCOMPARE(Shown("MaskEdit1"), u"__/__/____ __:__:__"_qs);
  QCOMPARE(Shown("MaskEdit2"), u"_________"_qs);
  QVERIFY(boxes_.empty());
}

void CommandsTest::borrowAfterStaleRefresh() {
  MakeFile("a.txt", Utc(1996, 3, 5, 14, 3, 4));
  MakeFile("b.txt", Utc(2000, 1, 1, 0, 0, 0));
  Open();
  SelectFile(u"a.txt"_qs);
  // The list was read before this, so it still offers b.txt. Selecting it changes the name field,
  // but the refresh of its date and stamp fails with a box.
  QVERIFY(QFile::remove(QString::fromStdString(path_ + "/b.txt")));
  SelectFile(u"b.txt"_qs);
  QCOMPARE(boxes_, std::vector<QString>{u"Invalid argument to date encode."_qs});

  Press("Borrow");

  // Borrow takes what the column shows, which after the failed refresh is still the date and stamp
  // of a.txt, and raises no second box.
  QCOMPARE(Shown("MaskEdit1"), u"05/03/1996 14:03:04"_qs);
  QCOMPARE(Shown("MaskEdit2"), u"543518818"_qs);
  QCOMPARE(boxes_.size(), 1u);
}

// Follows a date text without a time through the fields. Midnight is left out of the text, so the
// time positions stay blank and "time" refuses the result, although the stamp beside it is sound.
void CommandsTest::midnightFile() {
  MakeFile("midnight.txt", Utc(1980, 1, 1, 0, 0, 0));
  Open();
  SelectFile(u"midnight.txt"_qs);
  QCOMPARE(Shown("Edit2"), u"01/01/1980"_qs);

  Press("Borrow");
  Press("ToEdit");

  QCOMPARE(Shown("MaskEdit5"), u"01/01/1980 __:__:__"_qs);
  // Midnight of 1 January 1980 is month 1 and day 1 alone: 2097152 + 65536 = 2162688, seven digits
  // set to the right of nine positions.
  QCOMPARE(Shown("MaskEdit6"), u"__2162688"_qs);
  Press("Button1");
  QCOMPARE(boxes_, std::vector<QString>{u"'01/01/1980   :  :  ' is not a valid date and time."_qs});
  // The refused conversion leaves the earlier stamp in place.
  QCOMPARE(Shown("MaskEdit6"), u"__2162688"_qs);
}

// Follows the current time from Gettime through ToEdit2 and Apply to the file. The clock is read
// before and after the click, and the stamp must lie between the two readings.
void CommandsTest::gettimeCarriesOverUnchanged() {
  MakeFile("a.txt", Utc(1996, 3, 5, 14, 3, 4));
  Open();
  SelectFile(u"a.txt"_qs);
  const TDateTime before = CurrentDateTime();

  Press("Gettime");

  const TDateTime after = CurrentDateTime();
  const DosTime stamp = TextToInteger(Field("MaskEdit4")->ReadText());
  // DosTime numbers grow with time within one sign: a clock from 2044 on gives negative ones.
  QVERIFY(stamp >= DateTimeToDosTime(before) && stamp <= DateTimeToDosTime(after));
  QCOMPARE(Read("MaskEdit4"), QString::fromStdString(IntegerToText(stamp)));
  const TDateTime shown = TextToDateTime(Field("MaskEdit3")->ReadText(), FittingFormats());
  const double second = 1.0 / 86400;
  // The shown text has lost its fraction of a second, hence the one second of slack at the lower
  // end only.
  QVERIFY(shown >= before - second && shown <= after);

  Press("ToEdit2");
  QCOMPARE(Shown("MaskEdit5"), Shown("MaskEdit3"));
  QCOMPARE(Read("MaskEdit6"), Read("MaskEdit4"));

  Press("Button2");
  QVERIFY(boxes_.empty());
  // Read back from the disk through the relative name, which works because the program's current
  // directory is the scratch directory.
  QCOMPARE(GetFileDosTime("a.txt"), stamp);
  QCOMPARE(Shown("Edit3"), Read("MaskEdit4"));
}

void CommandsTest::applyChangesOnlyTheStamp() {
  MakeFile("a.txt", Utc(1996, 3, 5, 14, 3, 4), "some data");
  MakeFile("b.txt", Utc(2000, 1, 1, 0, 0, 0));
  Open();
  // Taken before the file is selected, so that the window's own reading of the file is covered by
  // the comparison as well.
  const Stat before = StatOf("a.txt");
  SelectFile(u"a.txt"_qs);

  Press("Borrow");
  Press("ToEdit");
  // Changes the day from 05 to 07 in place, which adds 2 * 65536 to the stamp and gives 543649890.
  TypeInto("MaskEdit5", 1, u"7"_qs);
  Press("Button1");
  const DosTime stamp = DateTimeToDosTime(MakeDate(1996, 3, 7) + MakeTime(14, 3, 4, 0));
  QCOMPARE(Read("MaskEdit6"), QString::fromStdString(IntegerToText(stamp)));
  Press("Button2");

  QVERIFY(boxes_.empty());
  QCOMPARE(Shown("Edit1"), u"a.txt"_qs);
  QCOMPARE(Shown("Edit2"), u"07/03/1996 14:03:04"_qs);
  QCOMPARE(Shown("Edit3"), QString::fromStdString(IntegerToText(stamp)));
  const Stat after = StatOf("a.txt");
  QCOMPARE(after.modified.tv_sec, Utc(1996, 3, 7, 14, 3, 4));
  QCOMPARE(after.accessed.tv_sec, before.accessed.tv_sec);
  QCOMPARE(after.accessed.tv_nsec, before.accessed.tv_nsec);
  QCOMPARE(after.size, before.size);
  QCOMPARE(after.mode, before.mode);
  QFile file(QString::fromStdString(path_ + "/a.txt"));
  QVERIFY(file.open(QIODevice::ReadOnly));
  QCOMPARE(file.readAll(), QByteArray("some data"));
  // A file that is not selected keeps its time.
  QCOMPARE(StatOf("b.txt").modified.tv_sec, Utc(2000, 1, 1, 0, 0, 0));
}

void CommandsTest::applyOfStampNamingNoTime_data() {
  QTest::addColumn<QString>("field");
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("button");
  QTest::addColumn<QString>("stamp");
  QTest::addColumn<QString>("box");

  // "time" gives 0 for a year before 1980.
  QTest::newRow("zero from a date before 1980")
      << u"MaskEdit5"_qs << u"01011979000000"_qs << u"Button1"_qs << u"0"_qs
      << u"Invalid argument to date encode."_qs;
  // Replaces the lowest five bits, 2 here, by 30. Seconds are stored halved, so this means second
  // 60, and the stamp 543518846 has a good date but no valid time.
  QTest::newRow("seconds field of 30")
      << u"MaskEdit6"_qs << QString::number((543518818 & ~0x1F) | 30) << QString() << QString()
      << u"Invalid argument to time encode."_qs;
}

void CommandsTest::applyOfStampNamingNoTime() {
  QFETCH(QString, field);
  QFETCH(QString, typed);
  QFETCH(QString, button);
  QFETCH(QString, stamp);
  QFETCH(QString, box);
  MakeFile("a.txt", Utc(1996, 3, 5, 14, 3, 4));
  Open();
  SelectFile(u"a.txt"_qs);
  const Stat before = StatOf("a.txt");
  TypeInto(field.toLatin1().constData(), 0, typed);
  // Rows with a null button type the stamp directly, so there is nothing to convert and no
  // converted stamp to check.
  if (!button.isNull()) Press(button.toLatin1().constData());
  if (!stamp.isNull()) QCOMPARE(Read("MaskEdit6"), stamp);
  // Blank the column, so that a refresh would show.
  Find<QLineEdit>("Edit2")->setText(QString());
  Find<QLineEdit>("Edit3")->setText(QString());

  Press("Button2");

  // The error the refresh would have given had the stamp been written; nothing is shown anew.
  QCOMPARE(boxes_, std::vector<QString>{box});
  QCOMPARE(StatOf("a.txt").modified.tv_sec, before.modified.tv_sec);
  QCOMPARE(Shown("Edit2"), QString());
  QCOMPARE(Shown("Edit3"), QString());
}

void CommandsTest::exitCheckHoldsApply_data() {
  QTest::addColumn<bool>("double_click");
  QTest::newRow("click") << false;
  QTest::newRow("double click") << true;
}

void CommandsTest::exitCheckHoldsApply() {
  QFETCH(bool, double_click);
  // The stamp of this date has eight digits, so it leaves the first of the nine positions blank;
  // the exit check below depends on that.
  MakeFile("a.txt", Utc(1980, 5, 1, 0, 0, 0));
  MakeFile("b.txt", Utc(1996, 3, 5, 14, 3, 4));
  Open();
  SelectFile(u"a.txt"_qs);
  Press("Borrow");
  Press("ToEdit");
  QCOMPARE(Shown("MaskEdit6"), u"_10551296"_qs);
  // Moves to another file with the borrowed stamp still in the field, so that a write that slips
  // through would show on b.txt.
  SelectFile(u"b.txt"_qs);
  // Position 5 holds the 1 of 10551296. The edit makes the field's text the user's own, and its
  // exit check now minds the blank in front.
  TypeInto("MaskEdit6", 5, u"3"_qs);
  QCOMPARE(Shown("MaskEdit6"), u"_10553296"_qs);

  if (double_click) {
    QTest::mouseDClick(Find<QPushButton>("Button2"), Qt::LeftButton);
  } else {
    Press("Button2");
  }

  // The boxes here open no modal loop, so each press of a double click reaches the window.
  const int presses = double_click ? 2 : 1;
  QCOMPARE(boxes_, std::vector<QString>(presses, kExitError));
  QCOMPARE(beeps_, presses);
  // The refused exit returns the focus to the field and selects the offending blank, so the user
  // can type straight over it.
  QCOMPARE(QApplication::focusWidget(), Field("MaskEdit6"));
  QCOMPARE(Field("MaskEdit6")->selectionStart(), 0);
  QCOMPARE(Field("MaskEdit6")->selectedText(), u"_"_qs);
  // Apply did not run: both the file and the column still carry the old stamp.
  QCOMPARE(GetFileDosTime("b.txt"), 543518818);
  QCOMPARE(Shown("Edit3"), u"543518818"_qs);

  // Escape abandons the edit. The text is the program's own again, and the same leading blank no
  // longer holds up Apply.
  QTest::keyClick(Field("MaskEdit6"), Qt::Key_Escape);
  QCOMPARE(Shown("MaskEdit6"), u"_10551296"_qs);
  Press("Button2");

  QCOMPARE(boxes_.size(), static_cast<std::size_t>(presses));
  QCOMPARE(GetFileDosTime("b.txt"), 10551296);
  QCOMPARE(Shown("Edit3"), u"10551296"_qs);
}

void CommandsTest::applyRefused_data() {
  QTest::addColumn<QString>("refusal");
  QTest::addColumn<QString>("box");
  // The deleted file stays in the list, so Apply can still be pressed for it.
  QTest::newRow("deleted after the list was read") << u"deleted"_qs << u"File not found."_qs;
  QTest::newRow("immutable") << u"immutable"_qs << u"File access denied."_qs;
}

// The system refuses the new stamp: the box says why, the file keeps its stamp, and the column
// shows what it showed, since nothing changed.
void CommandsTest::applyRefused() {
  QFETCH(QString, refusal);
  QFETCH(QString, box);
  if (refusal == u"immutable"_qs && geteuid() != 0) QSKIP("only root makes a file immutable");
  MakeFile("a.txt", Utc(1996, 3, 5, 14, 3, 4));
  Open();
  SelectFile(u"a.txt"_qs);
  // All nine positions are typed, zeros first, so the exit check finds no blank and lets Apply go
  // ahead.
  TypeInto("MaskEdit6", 0, u"002162688"_qs);
  const std::string path = path_ + "/a.txt";
  // Opened before the refusal is set up: through the descriptor the file's status can still be
  // read after unlink has removed its name.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  long flags = 0;
  if (refusal == u"deleted"_qs) {
    QVERIFY(unlink(path.c_str()) == 0);
  } else {
    QVERIFY(ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0);
    const long immutable = flags | FS_IMMUTABLE_FL;
    QVERIFY(ioctl(fd, FS_IOC_SETFLAGS, &immutable) == 0);
  }

  Press("Button2");

  // Cleared before any comparison, since a failed one returns at once and would leave a file that
  // the scratch directory cannot remove.
  if (refusal == u"immutable"_qs) QVERIFY(ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  struct stat status {};
  QVERIFY(fstat(fd, &status) == 0);
  close(fd);
  QCOMPARE(boxes_, std::vector<QString>{box});
  QCOMPARE(status.st_mtim.tv_sec, Utc(1996, 3, 5, 14, 3, 4));
  QCOMPARE(Shown("Edit2"), u"05/03/1996 14:03:04"_qs);
  QCOMPARE(Shown("Edit3"), u"543518818"_qs);
}

// Two files whose names differ only in case: each line applies to its own file.
void CommandsTest::applyToCaseTwin() {
  MakeFile("README.TXT", Utc(1996, 3, 5, 14, 3, 4));
  MakeFile("readme.txt", Utc(2000, 1, 1, 0, 0, 0));
  Open();
  SelectFile(u"readme.txt"_qs);
  // Tells which twin was selected; the other one would show a date in 1996. The time is midnight,
  // so the text has none.
  QCOMPARE(Shown("Edit2"), u"01/01/2000"_qs);
  TypeInto("MaskEdit6", 0, u"002162688"_qs);

  Press("Button2");

  QVERIFY(boxes_.empty());
  QCOMPARE(StatOf("readme.txt").modified.tv_sec, Utc(1980, 1, 1, 0, 0, 0));
  QCOMPARE(StatOf("README.TXT").modified.tv_sec, Utc(1996, 3, 5, 14, 3, 4));
  QCOMPARE(Shown("Edit3"), u"2162688"_qs);
}

// Gives `name` the modification time `seconds`.`nanoseconds`, the access time left.
void SetModified(const std::string& path, time_t seconds, long nanoseconds) {
  // UTIME_OMIT makes the system leave the access time alone and ignore the seconds beside it.
  const timespec times[2] = {{0, UTIME_OMIT}, {seconds, nanoseconds}};
  QVERIFY(utimensat(AT_FDCWD, path.c_str(), times, 0) == 0);
}

// A stamp holds neither odd seconds nor nanoseconds, so the old time can only come back from what
// the journal recorded. The test applies an unchanged stamp, then a new one, then undoes and
// redoes the latter.
void CommandsTest::undoBringsBackTheNanoseconds() {
  MakeFile("a.txt", Utc(1996, 3, 5, 14, 3, 4));
  SetModified(path_ + "/a.txt", Utc(2020, 5, 17, 10, 20, 31), 123456789);
  Open();
  SelectFile(u"a.txt"_qs);
  QCOMPARE(Find<QPushButton>("Button2")->toolTip(), u"Ctrl+Z undoes an Apply"_qs);
  Press("Borrow");
  Press("ToEdit");
  Press("Button2");  // nothing edited: the file keeps its time, odd second and nanoseconds
  QCOMPARE(StatOf("a.txt").modified.tv_nsec, 123456789L);
  Field("MaskEdit6")->WriteText("2162688");
  Press("Button2");
  QCOMPARE(StatOf("a.txt").modified.tv_sec, Utc(1980, 1, 1, 0, 0, 0));
  // The focus is on the button and not in a masked field, which would keep Ctrl+Z to itself.
  QCOMPARE(QApplication::focusWidget(), Find<QPushButton>("Button2"));

  QTest::keySequence(form_.get(), QKeySequence::Undo);

  QVERIFY(boxes_.empty());
  QCOMPARE(StatOf("a.txt").modified.tv_sec, Utc(2020, 5, 17, 10, 20, 31));
  QCOMPARE(StatOf("a.txt").modified.tv_nsec, 123456789L);
  QCOMPARE(Shown("Edit1"), u"a.txt"_qs);
  // The file is back at second 31, but the column shows 30, the time its stamp can express.
  QCOMPARE(Shown("Edit2"), u"17/05/2020 10:20:30"_qs);

  // Redo writes the stamp again, and the column follows.
  QTest::keySequence(form_.get(), QKeySequence::Redo);

  QCOMPARE(StatOf("a.txt").modified.tv_sec, Utc(1980, 1, 1, 0, 0, 0));
  QCOMPARE(Shown("Edit3"), u"2162688"_qs);
  QCOMPARE(beeps_, 0);
}

// A click on the file list's empty part leaves its file unselected but named in the name field;
// undo then selects it again, and the time shown is the one it brought back.
void CommandsTest::undoFromTheFileListShowsTheTimeItBroughtBack() {
  MakeFile("a.txt", Utc(1996, 3, 5, 14, 3, 4));
  Open();
  SelectFile(u"a.txt"_qs);
  Field("MaskEdit6")->WriteText("2162688");
  Press("Button2");
  QCOMPARE(Shown("Edit3"), u"2162688"_qs);
  QAbstractItemView* files = Find<FileListBox>("FileListBox1");
  // Four pixels in from the lower left corner lies below the single line of the list, so the click
  // lands on no file.
  QTest::mouseClick(files->viewport(), Qt::LeftButton, {},
                    QPoint(4, files->viewport()->height() - 4));
  QCOMPARE(QApplication::focusWidget(), files);

  QTest::keySequence(form_.get(), QKeySequence::Undo);

  QCOMPARE(StatOf("a.txt").modified.tv_sec, Utc(1996, 3, 5, 14, 3, 4));
  QCOMPARE(Shown("Edit1"), u"a.txt"_qs);
  QCOMPARE(Shown("Edit2"), u"05/03/1996 14:03:04"_qs);
  QVERIFY(boxes_.empty());
}

void CommandsTest::undoAfterRestart() {
  MakeFile("a.txt", Utc(1996, 3, 5, 14, 3, 4));
  // An odd second and 42 ns again, so that the time restored after the restart must come from the
  // journal on disk.
  SetModified(path_ + "/a.txt", Utc(1996, 3, 5, 14, 3, 5), 42);
  Open();
  SelectFile(u"a.txt"_qs);
  TypeInto("MaskEdit6", 0, u"002162688"_qs);
  Press("Button2");
  // The form is closed first, because the journal it points to is replaced on the next line.
  form_.reset();
  journal_.emplace(path_ + "/.state/kalendo/journal");  // a new start, the same journal

  Open();
  // No file has been selected in the new window; the undo finds a.txt through the journal and
  // selects it itself.
  QTest::keySequence(form_.get(), QKeySequence::Undo);

  QVERIFY(boxes_.empty());
  QCOMPARE(StatOf("a.txt").modified.tv_sec, Utc(1996, 3, 5, 14, 3, 5));
  QCOMPARE(StatOf("a.txt").modified.tv_nsec, 42L);
  QCOMPARE(Shown("Edit1"), u"a.txt"_qs);
}

void CommandsTest::undoRefusedWhenChangedSince_data() {
  QTest::addColumn<bool>("replaced");
  QTest::newRow("touched by someone else") << false;
  QTest::newRow("replaced by another file of the same name") << true;
}

// Undo writes only when the file still is as Apply left it. Here it has changed in one of two
// ways, and undo must report that and keep its hands off.
void CommandsTest::undoRefusedWhenChangedSince() {
  QFETCH(bool, replaced);
  MakeFile("a.txt", Utc(1996, 3, 5, 14, 3, 4));
  Open();
  SelectFile(u"a.txt"_qs);
  TypeInto("MaskEdit6", 0, u"002162688"_qs);
  Press("Button2");
  const std::string path = path_ + "/a.txt";
  if (replaced) {
    // The new file carries exactly the time that Apply set, so comparing times would not notice
    // the exchange; the file's identity has to differ.
    MakeFile("a.new", Utc(1980, 1, 1, 0, 0, 0));
    QVERIFY(rename((path_ + "/a.new").c_str(), path.c_str()) == 0);
  } else {
    SetModified(path, Utc(2001, 1, 1, 0, 0, 0), 0);
  }
  const Stat before = StatOf("a.txt");

  QTest::keySequence(form_.get(), QKeySequence::Undo);

  QCOMPARE(boxes_, std::vector<QString>{u"The stamp of a.txt has changed since Kalendo set it; "
                                        u"it was left as it is."_qs});
  QCOMPARE(StatOf("a.txt").modified.tv_sec, before.modified.tv_sec);
  // The refused entry is not offered a second time: this undo finds nothing, which is a beep
  // without a box.
  QTest::keySequence(form_.get(), QKeySequence::Undo);  // passed over: nothing left
  QCOMPARE(beeps_, 1);
  QCOMPARE(boxes_.size(), 1u);
}

void CommandsTest::undoEntersTheFilesDirectory() {
  QVERIFY(mkdir((path_ + "/Photos").c_str(), 0755) == 0);
  MakeFile("Photos/IMG_0001.JPG", Utc(2019, 7, 1, 12, 0, 0));
  MakeFile("top.txt", Utc(2000, 1, 1, 0, 0, 0));
  Open();
  auto* directories = Find<QAbstractItemView>("DirectoryListBox1");
  // The directory list also shows names in lower case, so Photos is looked up as "photos".
  const QModelIndexList photos = directories->model()->match(
      directories->model()->index(0, 0), Qt::DisplayRole, u"photos"_qs, 1, Qt::MatchExactly);
  QVERIFY(!photos.isEmpty());
  QTest::mouseDClick(directories->viewport(), Qt::LeftButton, {},
                     directories->visualRect(photos[0]).center());
  SelectFile(u"img_0001.jpg"_qs);
  TypeInto("MaskEdit6", 0, u"002162688"_qs);
  Press("Button2");
  // Back up to the directory above.
  const QModelIndex above = directories->model()->index(directories->model()->rowCount() - 2, 0);
  QTest::mouseDClick(directories->viewport(), Qt::LeftButton, {},
                     directories->visualRect(above).center());
  QCOMPARE(CurrentDirectory(), path_);
  // Going up leaves no file selected, so the name found after the undo must have come from the
  // undo.
  QCOMPARE(Shown("Edit1"), QString());

  QTest::keySequence(form_.get(), QKeySequence::Undo);

  QVERIFY(boxes_.empty());
  // Undo enters the directory of the file before it selects it; the disk keeps its capitals while
  // the list shows lower case.
  QCOMPARE(CurrentDirectory(), path_ + "/Photos");
  QCOMPARE(Shown("Edit1"), u"img_0001.jpg"_qs);
  QCOMPARE(Shown("Edit2"), u"01/07/2019 12:00:00"_qs);
  QCOMPARE(StatOf("Photos/IMG_0001.JPG").modified.tv_sec, Utc(2019, 7, 1, 12, 0, 0));
}

// A user typing in a masked field never undoes a stamp by reflex: there Ctrl+Z is a refused
// control character, as it always was.
void CommandsTest::undoKeyStaysInMaskedField() {
  MakeFile("a.txt", Utc(1996, 3, 5, 14, 3, 4));
  Open();
  SelectFile(u"a.txt"_qs);
  TypeInto("MaskEdit6", 0, u"002162688"_qs);
  Press("Button2");
  // Types nothing; the click alone moves the focus into the masked field.
  TypeInto("MaskEdit5", 0, QString());

  QTest::keySequence(Field("MaskEdit5"), QKeySequence::Undo);

  // The field answers the key with its own beep, and the file keeps the applied time of 1980.
  QCOMPARE(beeps_, 1);
  QCOMPARE(StatOf("a.txt").modified.tv_sec, Utc(1980, 1, 1, 0, 0, 0));
}

// With an empty journal both keys beep, once each, and neither shows a box.
void CommandsTest::nothingToUndo() {
  MakeFile("a.txt", Utc(1996, 3, 5, 14, 3, 4));
  Open();
  QTest::keySequence(form_.get(), QKeySequence::Undo);
  QTest::keySequence(form_.get(), QKeySequence::Redo);
  QCOMPARE(beeps_, 2);
  QVERIFY(boxes_.empty());
}

void CommandsTest::journalThatCannotBeWritten() {
  MakeFile("a.txt", Utc(1996, 3, 5, 14, 3, 4));
  // The journal's directory is a file: nothing can be recorded there.
  MakeFile("state", Utc(1996, 3, 5, 14, 3, 4));
  // Replaces the journal from init before the window opens and takes its address. The path runs
  // through the plain file `state`, so the system answers ENOTDIR.
  journal_.emplace(path_ + "/state/kalendo/journal");
  Open();
  SelectFile(u"a.txt"_qs);
  TypeInto("MaskEdit6", 0, u"002162688"_qs);

  Press("Button2");

  // The system's reason reads in the messages' language of the locale the test runs under.
  QCOMPARE(boxes_, std::vector<QString>{u"Cannot record the stamp for undo: "_qs +
                                        QString::fromLocal8Bit(std::strerror(ENOTDIR)) + u"."_qs});
  // The stamp is not written when it cannot be recorded, so there is never an applied change that
  // undo does not know of.
  QCOMPARE(StatOf("a.txt").modified.tv_sec, Utc(1996, 3, 5, 14, 3, 4));
}

// Undo brings back a time before 1980, which has no stamp: the refresh of the file it selects
// says so once.
void CommandsTest::undoToATimeWithoutStampShowsOneBox() {
  MakeFile("a.txt", Utc(1975, 1, 1, 0, 0, 0));
  MakeFile("b.txt", Utc(2000, 1, 1, 0, 0, 0));
  Open();
  SelectFile(u"a.txt"_qs);
  Field("MaskEdit6")->WriteText("2162688");
  Press("Button2");
  SelectFile(u"b.txt"_qs);  // the undo then moves the selection back to a.txt
  // Selecting a.txt, whose time has no stamp either, has already raised this same box; only what
  // the undo raises is to be counted.
  boxes_.clear();

  QTest::keySequence(form_.get(), QKeySequence::Undo);

  QCOMPARE(StatOf("a.txt").modified.tv_sec, Utc(1975, 1, 1, 0, 0, 0));
  QCOMPARE(boxes_, std::vector<QString>{u"Invalid argument to date encode."_qs});
}

// The bytes of a JPEG taken at `original` (Exif's text), with its sub-seconds and offset.
QByteArray Photo(const char* original, const char* subsec = nullptr, const char* offset = nullptr) {
  // A null argument leaves its tag as the fixture has it, so Photo(nullptr) is a JPEG without a
  // capture time in its tags.
  photo_fixtures::Tags tags;
  if (original != nullptr) tags.original = original;
  if (subsec != nullptr) tags.subsec = subsec;
  if (offset != nullptr) tags.offset = offset;
  return QByteArray::fromStdString(photo_fixtures::Jpeg(tags));
}

void CommandsTest::borrowCaptureTimeReachesTheStamp_data() {
  QTest::addColumn<QString>("name");  // on disk
  QTest::addColumn<QByteArray>("data");
  QTest::addColumn<bool>("by_menu");  // the context menu's item, else its key
  QTest::addColumn<QString>("borrowed");
  QTest::addColumn<int>("stamp");
  QTest::addColumn<qint64>("modified");  // afterwards; the zone is UTC
  // Second 33 becomes 32, as a stamp counts in steps of two seconds, and the sub-seconds are
  // dropped as well.
  QTest::newRow("sub-seconds") << u"sub.jpg"_qs << Photo("2022:06:05 15:33:33", "400") << false
                               << u"05/06/2022 15:33:32"_qs << Pack(2022, 6, 5, 15, 33, 32)
                               << qint64{Utc(2022, 6, 5, 15, 33, 32)};
  // The camera's 15:33:32 at nine hours ahead of UTC is 06:33:32 in the UTC zone of the test.
  QTest::newRow("offset") << u"tokyo.jpg"_qs << Photo("2022:06:05 15:33:32", nullptr, "+09:00")
                          << true << u"05/06/2022 06:33:32"_qs << Pack(2022, 6, 5, 6, 33, 32)
                          << qint64{Utc(2022, 6, 5, 6, 33, 32)};
  // The photo has no time in its tags, so the digits of its name supply it: 09:10:11, rounded down
  // to the even second 10.
  QTest::newRow("name") << u"IMG_20190708_091011.jpg"_qs << Photo(nullptr) << false
                        << u"08/07/2019 09:10:10"_qs << Pack(2019, 7, 8, 9, 10, 10)
                        << qint64{Utc(2019, 7, 8, 9, 10, 10)};
  // A movie header counts seconds since 1904, and these are read as UTC unless the menu says
  // otherwise.
  QTest::newRow("movie") << u"clip.mp4"_qs
                         << QByteArray::fromStdString(photo_fixtures::Movie(
                                photo_fixtures::Since1904(Utc(2020, 2, 3, 4, 5, 6))))
                         << true << u"03/02/2020 04:05:06"_qs << Pack(2020, 2, 3, 4, 5, 6)
                         << qint64{Utc(2020, 2, 3, 4, 5, 6)};
}

// The capture time goes through the fields as a borrowed stamp does: ToEdit, Apply, Ctrl+Z.
void CommandsTest::borrowCaptureTimeReachesTheStamp() {
  QFETCH(QString, name);
  QFETCH(QByteArray, data);
  QFETCH(bool, by_menu);
  QFETCH(QString, borrowed);
  QFETCH(int, stamp);
  QFETCH(qint64, modified);
  // Differs from the capture time of every row, so both the Apply and the undo are visible. Its
  // second is even, and the undo must bring it back exactly.
  const std::time_t copied = Utc(2024, 1, 15, 9, 0, 0);
  MakeFile(qPrintable(name), copied, data);
  Open();
  SelectFile(name.toLower());  // as the list shows every name
  QAction* action = Find<QAction>("BorrowCapture");
  // The action belongs to the file list, where it serves as an item of its context menu.
  QVERIFY(Find<FileListBox>("FileListBox1")->actions().contains(action));
  QCOMPARE(action->shortcut(), QKeySequence(u"Ctrl+B"_qs));
  if (by_menu) {
    action->trigger();
  } else {
    // The key reaches the command from a masked field too, which takes no Ctrl+B of its own.
    TypeInto("MaskEdit3", 0, QString());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_B, Qt::ControlModifier);
  }
  QCOMPARE(Shown("MaskEdit1"), borrowed);
  QCOMPARE(Read("MaskEdit1"), borrowed);
  // The expected number comes from Pack, the tests' own packing, and so does not lean on the
  // conversion under test.
  QCOMPARE(Read("MaskEdit2"), QString::number(stamp));
  Press("ToEdit");
  QCOMPARE(Read("MaskEdit5"), borrowed);
  Press("Button2");
  QVERIFY(boxes_.empty());
  QCOMPARE(qint64{StatOf(qPrintable(name)).modified.tv_sec}, modified);
  QCOMPARE(Shown("Edit3"), Read("MaskEdit2"));

  QTest::keySequence(form_.get(), QKeySequence::Undo);

  QVERIFY(boxes_.empty());
  QCOMPARE(StatOf(qPrintable(name)).modified.tv_sec, copied);
}

void CommandsTest::borrowCaptureTimeOfAFileWithoutOne_data() {
  QTest::addColumn<QString>("name");  // on disk; the box names it as the list shows it
  QTest::addColumn<QByteArray>("data");
  QTest::addColumn<QString>("box");
  QTest::newRow("no tags") << u"plain.jpg"_qs << Photo(nullptr)
                           << u"plain.jpg has no capture time."_qs;
  QTest::newRow("text") << u"notes.txt"_qs << QByteArray("Kalendo\n")
                        << u"notes.txt is no photo or video whose metadata Kalendo reads."_qs;
  // Sixty bytes end inside the metadata, which must count as damage and not as a photo that lacks
  // a time.
  QTest::newRow("cut") << u"cut.jpg"_qs << Photo("2022:06:05 15:33:32").left(60)
                       << u"cut.jpg has metadata that cannot be read: the file is damaged."_qs;
  // The name holds the eight digits of a date, but what follows is WA0001 and no time, and no
  // midnight is made up for it.
  QTest::newRow("date alone") << u"IMG-20220605-WA0001.jpg"_qs << Photo(nullptr)
                              << u"img-20220605-wa0001.jpg has a date but no time in its name."_qs;
}

// The reason is the ordinary box, and the fields keep what they held.
void CommandsTest::borrowCaptureTimeOfAFileWithoutOne() {
  QFETCH(QString, name);
  QFETCH(QByteArray, data);
  QFETCH(QString, box);
  MakeFile(qPrintable(name), Utc(2024, 1, 15, 9, 0, 0), data);
  Open();
  SelectFile(name.toLower());  // as the list shows every name
  // Fills the fields with the file's own stamp, so that a failed command that blanked or changed
  // them would show.
  Press("Borrow");
  const QString fields = Shown("MaskEdit1");

  QTest::keyClick(form_.get(), Qt::Key_B, Qt::ControlModifier);

  QCOMPARE(boxes_, std::vector<QString>{box});
  QCOMPARE(Shown("MaskEdit1"), fields);
  // The two texts can be compared as shown: a stamp of 2024 starts from 44 * 33554432 =
  // 1476395008, ten digits, so no blank pads the field.
  QCOMPARE(Shown("MaskEdit2"), Shown("Edit3"));
}

// The menu's checkable item reads a movie header as local time, off when the window opens.
void CommandsTest::videoTimeOfTheMenu() {
  // Turns the zone back to UTC when the test returns, a failed check included; later tests take
  // local time to be UTC.
  struct ZoneGuard {
    ZoneGuard() {
      qputenv("TZ", "Europe/Berlin");
      tzset();
    }
    ~ZoneGuard() {
      qputenv("TZ", "UTC");
      tzset();
    }
  } berlin;
  // The header holds 04:05:06. Berlin is an hour ahead of UTC in February, so the two readings of
  // the header differ.
  MakeFile("clip.mp4", Utc(2024, 1, 15, 9, 0, 0),
           QByteArray::fromStdString(
               photo_fixtures::Movie(photo_fixtures::Since1904(Utc(2020, 2, 3, 4, 5, 6)))));
  Open();
  SelectFile(u"clip.mp4"_qs);
  QAction* local = Find<QAction>("LocalVideoTime");
  QVERIFY(local->isCheckable());
  QVERIFY(!local->isChecked());
  Find<QAction>("BorrowCapture")->trigger();
  QCOMPARE(Read("MaskEdit1"), u"03/02/2020 05:05:06"_qs);  // 04:05:06 UTC, in CET

  // Triggering a checkable action turns it on; the next borrow then takes the header's 04:05:06 as
  // Berlin time and shows it unshifted.
  local->trigger();
  Find<QAction>("BorrowCapture")->trigger();

  QVERIFY(local->isChecked());
  QCOMPARE(Read("MaskEdit1"), u"03/02/2020 04:05:06"_qs);
  QVERIFY(boxes_.empty());
}

}  // namespace
}  // namespace kalendo

// The program's own application object is built first, since the test creates widgets and those
// need one. The result of qExec is the exit status: 0 when no test failed.
int main(int argc, char** argv) {
  kalendo::TApplication application(argc, argv);
  kalendo::CommandsTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "commands_test.moc"
