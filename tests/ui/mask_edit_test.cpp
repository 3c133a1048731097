// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/mask_edit.h"

#include <QClipboard>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "tests/ui/field_points.h"
#include "ui/application.h"
#include "ui/error_box.h"

namespace kalendo {
namespace {

// Drives the masked edit field in a real window with synthetic keys and clicks, and checks its
// text, selection, focus, beeps and error boxes. Each test calls Open for a fresh Host, and most
// then write a text, enter the field and play a script of keys. Before each row init swaps the
// message box and beep functions for recorders, so a failed exit check is counted instead of
// blocking the run, and cleanup puts the old functions back. Positions count characters of the
// mask, while the Qt calls count UTF-16 units.
const QString kDateTimeMask = u"!00/00/0000 00:00:00;1;_"_qs;
// Nine digit positions without separators. This field reads back without its blanks, "__2162688"
// as "2162688", while the date field gives spaces for them.
const QString kDosTimeMask = u"!000000000;0;_"_qs;
// Compared whole with the recorded box text, so the two spaces after the first period matter.
const QString kExitError = u"Invalid input value.  Use escape key to abandon changes."_qs;

// A window with a date-and-time field, a DosTime field and a button, in that Tab order.
struct Host {
  Host(const QString& date_delimiter, const QString& time_delimiter) {
    RegionalFormats formats;
    formats.DateDelimiter = date_delimiter.toStdString();
    formats.TimeDelimiter = time_delimiter.toStdString();
    // A fixed family and pixel size keep the width of the characters independent of the desktop's
    // font settings.
    window.setFont([] {
      QFont font(u"DejaVu Sans"_qs);
      font.setPixelSize(12);
      return font;
    }());
    // The window is the parent and deletes all three. Their order of creation is the Tab order,
    // and Tab on the button wraps round to the date field, which the typing test relies on.
    date = new TMaskEdit(&window);
    dos = new TMaskEdit(&window);
    button = new QPushButton(u"Apply"_qs, &window);
    date->setGeometry(8, 8, 145, 24);
    dos->setGeometry(8, 40, 145, 24);
    button->setGeometry(8, 72, 145, 33);
    date->SetEditMask(kDateTimeMask);
    dos->SetEditMask(kDosTimeMask);
    // Puts the regional delimiters in place of the "/" and ":" of the mask.
    for (TMaskEdit* field : {date, dos}) field->SetRegionalFormats(formats);
    window.resize(200, 120);
  }
  QWidget window;
  TMaskEdit* date;
  TMaskEdit* dos;
  QPushButton* button;
};

// Where position `position` of `text` starts, in UTF-16 units.
int Utf16Offset(const QString& text, int position) {
  int offset = 0;
  for (int i = 0; i < position; ++i) offset += text.at(offset).isHighSurrogate() ? 2 : 1;
  return offset;
}

// Plays `script` on `widget`: steps separated by "|", each a key name from the table below or
// a text typed character by character.
void Play(QWidget* widget, const QString& script) {
  // Names are matched against a whole step. A text that equals a name, such as "End", is pressed
  // as that key, and a text cannot contain "|".
  static const std::map<QString, std::pair<Qt::Key, Qt::KeyboardModifiers>> kKeys = {
      {u"Left"_qs, {Qt::Key_Left, Qt::NoModifier}},
      {u"Right"_qs, {Qt::Key_Right, Qt::NoModifier}},
      {u"S-Left"_qs, {Qt::Key_Left, Qt::ShiftModifier}},
      {u"S-Right"_qs, {Qt::Key_Right, Qt::ShiftModifier}},
      {u"Home"_qs, {Qt::Key_Home, Qt::NoModifier}},
      {u"End"_qs, {Qt::Key_End, Qt::NoModifier}},
      {u"Up"_qs, {Qt::Key_Up, Qt::NoModifier}},
      {u"Down"_qs, {Qt::Key_Down, Qt::NoModifier}},
      {u"Del"_qs, {Qt::Key_Delete, Qt::NoModifier}},
      {u"BS"_qs, {Qt::Key_Backspace, Qt::NoModifier}},
      {u"Esc"_qs, {Qt::Key_Escape, Qt::NoModifier}},
      {u"Enter"_qs, {Qt::Key_Return, Qt::NoModifier}},
      {u"S-Ins"_qs, {Qt::Key_Insert, Qt::ShiftModifier}},
      {u"C-V"_qs, {Qt::Key_V, Qt::ControlModifier}},
      {u"C-C"_qs, {Qt::Key_C, Qt::ControlModifier}},
      {u"C-X"_qs, {Qt::Key_X, Qt::ControlModifier}},
  };
  // Empty parts are skipped, so an empty script presses nothing.
  for (const QString& step : script.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
    if (const auto key = kKeys.find(step); key != kKeys.end()) {
      QTest::keyClick(widget, key->second.first, key->second.second);
      continue;
    }
    // Code point by code point, so that a character outside the BMP arrives as one key.
    for (const char32_t point : step.toUcs4()) {
      // The event carries the text itself and no real key code, since QTest::keyClick takes a key
      // or a single char and could not send a character of two UTF-16 units.
      QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString::fromUcs4(&point, 1),
                          Qt::NoModifier);
    }
  }
}

// Qt Test calls init and cleanup around each data row, so window, boxes and beeps start afresh for
// each.
class MaskEditTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void writeShowsAndReads_data();
  void writeShowsAndReads();
  void textChangedOnlyOnChange();
  void typing_data();
  void typing();
  void clickPlacesCaret_data();
  void clickPlacesCaret();
  void exitCheckOnTab_data();
  void exitCheckOnTab();
  void enterChecksInPlace_data();
  void enterChecksInPlace();
  void pressOnAnotherControl_data();
  void pressOnAnotherControl();
  void anotherWindowIsNoExit();

 private:
  void Open(const QString& date_delimiter = u"/"_qs, const QString& time_delimiter = u":"_qs);

  std::unique_ptr<Host> host_;
  std::vector<QString> boxes_;
  int beeps_ = 0;
  MessageBoxFunction previous_box_;
  BeepFunction previous_beep_;
};

void MaskEditTest::init() {
  boxes_.clear();
  beeps_ = 0;
  // Setting a function returns the one before it, which cleanup needs. The recorder keeps only the
  // text and returns at once, so no modal loop runs.
  previous_box_ = SetMessageBoxFunction(
      [this](const QString&, const QString& text, QMessageBox::Icon) { boxes_.push_back(text); });
  previous_beep_ = SetBeepFunction([this] { ++beeps_; });
}

void MaskEditTest::cleanup() {
  // The window goes first, while the recorders are still in place, so nothing its end might set
  // off reaches the real box or beep.
  host_.reset();
  SetMessageBoxFunction(previous_box_);
  SetBeepFunction(previous_beep_);
}

void MaskEditTest::Open(const QString& date_delimiter, const QString& time_delimiter) {
  host_ = std::make_unique<Host>(date_delimiter, time_delimiter);
  host_->window.show();
  // Focus and key handling depend on an active window, so showing it is not enough.
  QVERIFY(QTest::qWaitForWindowActive(&host_->window));
}

void MaskEditTest::writeShowsAndReads_data() {
  QTest::addColumn<bool>("dos_field");
  QTest::addColumn<QString>("date_delimiter");
  QTest::addColumn<QString>("written");
  QTest::addColumn<QString>("shown");
  QTest::addColumn<QString>("read");

  // A null text means that nothing is written, so the row shows the field as the mask leaves it.
  // The seven spaces read in the middle are four for the year, the mask's own space and two for
  // the hour.
  QTest::newRow("start-up date and time")
      << false << u"/"_qs << QString() << u"__/__/____ __:__:__"_qs << u"  /  /       :  :  "_qs;
  QTest::newRow("start-up DosTime") << true << u"/"_qs << QString() << u"_________"_qs << QString();
  QTest::newRow("full date and time") << false << u"/"_qs << u"03/05/1996 14:03:04"_qs
                                      << u"03/05/1996 14:03:04"_qs << u"03/05/1996 14:03:04"_qs;
  // The written text ends before the time, so the time positions stay blank: "_" on screen, spaces
  // when read.
  QTest::newRow("date only") << false << u"/"_qs << u"05/03/1996"_qs << u"05/03/1996 __:__:__"_qs
                             << u"05/03/1996   :  :  "_qs;
  QTest::newRow("regional date delimiter")
      << false << u"."_qs << u"07.06.1995 13:05:08"_qs << u"07.06.1995 13:05:08"_qs
      << u"07.06.1995 13:05:08"_qs;
  // The delimiter takes two UTF-16 units but only one position of the mask.
  QTest::newRow("delimiter outside the BMP")
      << false << u"\U0001D11E"_qs << u"07\U0001D11E06\U0001D11E1995"_qs
      << u"07\U0001D11E06\U0001D11E1995 __:__:__"_qs << u"07\U0001D11E06\U0001D11E1995   :  :  "_qs;
  // Seven digits in nine positions are set to the right, with two blanks in front.
  QTest::newRow("seven digits") << true << u"/"_qs << u"2162688"_qs << u"__2162688"_qs
                                << u"2162688"_qs;
  // The minus lands on a digit position and is still shown and read back: a written text is not
  // held to digits.
  QTest::newRow("minus one") << true << u"/"_qs << u"-1"_qs << u"_______-1"_qs << u"-1"_qs;
  // One digit more than the mask has positions; nothing is cut off.
  QTest::newRow("ten digits") << true << u"/"_qs << u"1000013824"_qs << u"1000013824"_qs
                              << u"1000013824"_qs;
}

void MaskEditTest::writeShowsAndReads() {
  QFETCH(bool, dos_field);
  QFETCH(QString, date_delimiter);
  QFETCH(QString, written);
  QFETCH(QString, shown);
  QFETCH(QString, read);
  Open(date_delimiter);
  TMaskEdit* field = dos_field ? host_->dos : host_->date;

  // Tests for null, not for empty, to tell "write nothing" from writing an empty text.
  if (!written.isNull()) field->WriteText(written.toStdString());

  QCOMPARE(field->text(), shown);
  QCOMPARE(QString::fromStdString(field->ReadText()), read);
  // Writing from the program does not count as an edit by the user.
  QVERIFY(!field->isModified());
}

void MaskEditTest::textChangedOnlyOnChange() {
  Open();
  QSignalSpy changes(host_->dos, &QLineEdit::textChanged);

  host_->dos->WriteText("2162688");
  // Writes the same text again, which must not signal a second change.
  host_->dos->WriteText("2162688");
  QCOMPARE(changes.count(), 1);

  // A refused key changes nothing; a typed digit changes one position.
  QTest::mouseClick(host_->dos, Qt::LeftButton, {}, CharacterPoint(host_->dos, 4, false));
  // The click put the caret on the 6 at position 4. The x is refused with a beep, and the 3 takes
  // the place of the 6, which gives one signal more.
  Play(host_->dos, u"x|3"_qs);
  QCOMPARE(changes.count(), 2);
  QCOMPARE(changes.last().at(0).toString(), u"__2132688"_qs);
  QCOMPARE(beeps_, 1);
}

void MaskEditTest::typing_data() {
  QTest::addColumn<QString>("date_delimiter");
  QTest::addColumn<int>("click");  // the position clicked to enter; -1 enters by Tab
  QTest::addColumn<QString>("script");
  QTest::addColumn<QString>("clipboard");
  QTest::addColumn<QString>("shown");
  QTest::addColumn<QString>("selected");
  QTest::addColumn<int>("selection_start");  // in UTF-16 units of text()
  QTest::addColumn<int>("beeps");
  QTest::addColumn<bool>("modified");

  const QString none;
  // Entering by Tab selects the whole text, whereas a click selects one character.
  QTest::newRow("tab selects all")
      << u"/"_qs << -1 << QString() << none << u"03/05/1996 14:03:04"_qs
      << u"03/05/1996 14:03:04"_qs << 0 << 0 << false;
  // The first digit replaces the full selection and so blanks the rest. The digits go to positions
  // 0, 1, 3 and 4, and the caret steps over the separator at 5 to 6.
  QTest::newRow("first digit after tab blanks all")
      << u"/"_qs << -1 << u"0705"_qs << none << u"07/05/____ __:__:__"_qs << u"_"_qs << 6 << 0
      << true;
  QTest::newRow("digits overwrite and step over separators")
      << u"/"_qs << 0 << u"1106"_qs << none << u"11/06/1996 14:03:04"_qs << u"1"_qs << 6 << 0
      << true;
  // The 1 goes to position 0 and the caret to 1. The typed "/" leaves the 3 there alone and moves
  // on to position 3.
  QTest::newRow("typed separator jumps behind it")
      << u"/"_qs << 0 << u"1/"_qs << none << u"13/05/1996 14:03:04"_qs << u"0"_qs << 3 << 0 << true;
  // The next blank of the mask is at position 10, so the caret lands at 11. Only the caret moves,
  // and the field stays unmodified.
  QTest::newRow("typed blank jumps to the time")
      << u"/"_qs << 6 << u" "_qs << none << u"03/05/1996 14:03:04"_qs << u"1"_qs << 11 << 0
      << false;
  // The caret is on position 3, which starts at unit 4, because the separator before it takes two
  // units.
  QTest::newRow("separator outside the BMP")
      << u"\U0001D11E"_qs << 0 << u"1\U0001D11E"_qs << none
      << u"13\U0001D11E05\U0001D11E1996 14:03:04"_qs << u"0"_qs << 4 << 0 << true;
  // The 9 is lost without a beep, and the caret only steps on to position 3.
  QTest::newRow("typing on a clicked separator drops the character")
      << u"/"_qs << 2 << u"9"_qs << none << u"03/05/1996 14:03:04"_qs << u"0"_qs << 3 << 0 << false;
  // Four refused keys, four beeps, and the text stays as it was.
  QTest::newRow("letter and Ctrl+V, Ctrl+C, Ctrl+X refused")
      << u"/"_qs << 0 << u"a|C-V|C-C|C-X"_qs << none << u"03/05/1996 14:03:04"_qs << u"0"_qs << 0
      << 4 << false;
  // End puts the caret behind the last of the 19 positions, where nothing is selected and a digit
  // is refused.
  QTest::newRow("nothing after the last position")
      << u"/"_qs << 0 << u"End|7"_qs << none << u"03/05/1996 14:03:04"_qs << QString() << 19 << 1
      << false;
  QTest::newRow("delete blanks, the caret stays")
      << u"/"_qs << 3 << u"Del"_qs << none << u"03/_5/1996 14:03:04"_qs << u"_"_qs << 3 << 0
      << true;
  // From position 3 it steps back over the separator at 2 and blanks the digit at 1.
  QTest::newRow("backspace blanks the previous digit")
      << u"/"_qs << 3 << u"BS"_qs << none << u"0_/05/1996 14:03:04"_qs << u"_"_qs << 1 << 0 << true;
  QTest::newRow("arrows step over separators, up and down do nothing")
      << u"/"_qs << 1 << u"Right|Up|Down"_qs << none << u"03/05/1996 14:03:04"_qs << u"0"_qs << 3
      << 0 << false;
  QTest::newRow("left steps back over a separator, shift+left selects")
      << u"/"_qs << 6 << u"Left|S-Left"_qs << none << u"03/05/1996 14:03:04"_qs << u"05"_qs << 3
      << 0 << false;
  // Three steps from position 3 select up to position 7, as the separator at 5 is passed along
  // with a digit. The 8 blanks 3, 4, 6 and 7, keeps the separator and goes to 3.
  QTest::newRow("shift selects, a digit blanks the range")
      << u"/"_qs << 3 << u"S-Right|S-Right|S-Right|8"_qs << none << u"03/8_/__96 14:03:04"_qs
      << u"_"_qs << 4 << 0 << true;
  QTest::newRow("home") << u"/"_qs << 12 << u"Home"_qs << none << u"03/05/1996 14:03:04"_qs
                        << u"0"_qs << 0 << 0 << false;
  // Escape restores the text and clears the modified mark, but the caret stays where typing took
  // it.
  QTest::newRow("escape brings back the text")
      << u"/"_qs << 0 << u"99|Esc"_qs << none << u"03/05/1996 14:03:04"_qs << u"0"_qs << 3 << 0
      << false;
  // Each pasted character uses up one digit position, and one that is no digit leaves a blank: 1
  // to 0, a to 1, 2 to 3, "/" to 4, 3 to 6. The paste does not mark the field as modified.
  QTest::newRow("shift+insert pastes over the positions")
      << u"/"_qs << 0 << u"S-Ins"_qs << u"1a2/3"_qs << u"1_/2_/3996 14:03:04"_qs << u"9"_qs << 7
      << 0 << false;
}

void MaskEditTest::typing() {
  QFETCH(QString, date_delimiter);
  QFETCH(int, click);
  QFETCH(QString, script);
  QFETCH(QString, clipboard);
  QFETCH(QString, shown);
  QFETCH(QString, selected);
  QFETCH(int, selection_start);
  QFETCH(int, beeps);
  QFETCH(bool, modified);
  Open(date_delimiter);
  TMaskEdit* field = host_->date;
  field->WriteText(u"03/05/1996 14:03:04"_qs.replace(u"/"_qs, date_delimiter).toStdString());
  if (!clipboard.isNull()) QGuiApplication::clipboard()->setText(clipboard);

  if (click < 0) {
    // The focus starts on the button, the last control, so that Tab wraps round to the date field.
    host_->button->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(host_->button, Qt::Key_Tab);
  } else {
    QTest::mouseClick(field, Qt::LeftButton, {},
                      CharacterPoint(field, Utf16Offset(field->text(), click), false));
  }
  QCOMPARE(QApplication::focusWidget(), field);
  Play(field, script);

  QCOMPARE(field->text(), shown);
  QCOMPARE(field->selectedText(), selected);
  // Without a selection selectionStart() is -1, so the cursor position is compared instead.
  QCOMPARE(selected.isEmpty() ? field->cursorPosition() : field->selectionStart(), selection_start);
  QCOMPARE(beeps_, beeps);
  QCOMPARE(field->isModified(), modified);
  QVERIFY(boxes_.empty());
}

void MaskEditTest::clickPlacesCaret_data() {
  QTest::addColumn<int>("position");
  QTest::addColumn<bool>("right_half");

  // The first position, one inside the date, the blank between date and time, and the last one.
  for (const int position : {0, 4, 10, 18}) {
    for (const bool right_half : {false, true}) {
      QTest::addRow("position %d, %s half", position, right_half ? "right" : "left")
          << position << right_half;
    }
  }
}

void MaskEditTest::clickPlacesCaret() {
  QFETCH(int, position);
  QFETCH(bool, right_half);
  Open();
  host_->date->WriteText("03/05/1996 14:03:04");

  QTest::mouseClick(host_->date, Qt::LeftButton, {},
                    CharacterPoint(host_->date, position, right_half));

  // A plain line edit puts the caret at the nearest gap, so the right half of position 4 would
  // give 5. Here both halves must select the character that was clicked.
  QCOMPARE(host_->date->selectionStart(), position);
  QCOMPARE(host_->date->selectedText(), host_->date->text().mid(position, 1));
}

void MaskEditTest::exitCheckOnTab_data() {
  QTest::addColumn<bool>("dos_field");
  QTest::addColumn<QString>("written");
  QTest::addColumn<int>("click");
  QTest::addColumn<QString>("script");
  QTest::addColumn<bool>("backwards");
  QTest::addColumn<int>("failing");  // the position the caret goes to; -1: the focus leaves

  // Typing leaves "13/05/1996 __:__:__", whose first blank is at position 11.
  QTest::newRow("changed with a blank") << false << u"03/05/1996"_qs << 0 << u"1"_qs << false << 11;
  QTest::newRow("changed with a blank, shift+tab")
      << false << u"03/05/1996"_qs << 0 << u"1"_qs << true << 11;
  QTest::newRow("blanked by delete")
      << false << u"03/05/1996 14:03:04"_qs << 4 << u"Del"_qs << false << 4;
  QTest::newRow("changed and complete")
      << false << u"03/05/1996 14:03:04"_qs << 0 << u"1"_qs << false << -1;
  // Blanks alone do not hold the focus; the check needs a change by the user.
  QTest::newRow("not changed, with blanks")
      << false << u"03/05/1996"_qs << 0 << QString() << false << -1;
  QTest::newRow("changed, then escape")
      << false << u"03/05/1996"_qs << 0 << u"1|Esc"_qs << false << -1;
  // The pasted 12 leaves the time blank, yet the focus may go, in line with a paste not marking
  // the field as modified.
  QTest::newRow("blanks left by a paste")
      << false << u"03/05/1996"_qs << 0 << u"S-Ins"_qs << false << -1;
  // Eight digits in nine positions leave position 0 blank, and the typed 3 makes the field
  // changed.
  QTest::newRow("DosTime with a leading blank")
      << true << u"10551296"_qs << 5 << u"3"_qs << false << 0;
  // Nine characters fill the field, so no blank is left, and the minus is not held against it.
  QTest::newRow("a minus written by the program passes")
      << true << u"-12345678"_qs << 5 << u"3"_qs << false << -1;
}

void MaskEditTest::exitCheckOnTab() {
  QFETCH(bool, dos_field);
  QFETCH(QString, written);
  QFETCH(int, click);
  QFETCH(QString, script);
  QFETCH(bool, backwards);
  QFETCH(int, failing);
  Open();
  TMaskEdit* field = dos_field ? host_->dos : host_->date;
  field->WriteText(written.toStdString());
  // Kept as shown, before any key is played, to compare with what Escape brings back.
  const QString written_shown = field->text();
  // Only the row that pastes uses this.
  QGuiApplication::clipboard()->setText(u"12"_qs);
  QTest::mouseClick(field, Qt::LeftButton, {}, CharacterPoint(field, click, false));
  Play(field, script);
  const QString shown = field->text();

  QTest::keyClick(field, Qt::Key_Tab, backwards ? Qt::ShiftModifier : Qt::NoModifier);

  if (failing < 0) {
    QVERIFY(QApplication::focusWidget() != field);
    QVERIFY(boxes_.empty());
    QCOMPARE(beeps_, 0);
    return;
  }
  QCOMPARE(QApplication::focusWidget(), field);
  QCOMPARE(boxes_, std::vector<QString>{kExitError});
  QCOMPARE(beeps_, 1);
  // A failed check moves the caret to the first blank and leaves the text and the modified mark
  // alone.
  QCOMPARE(field->selectionStart(), failing);
  QCOMPARE(field->selectedText(), u"_"_qs);
  QCOMPARE(field->text(), shown);
  QVERIFY(field->isModified());

  // Every further try fails the same way, until Escape.
  QTest::keyClick(field, Qt::Key_Tab);
  QCOMPARE(boxes_.size(), 2u);
  QCOMPARE(QApplication::focusWidget(), field);
  QTest::keyClick(field, Qt::Key_Escape);
  QCOMPARE(field->text(), written_shown);
  QTest::keyClick(field, Qt::Key_Tab);
  QVERIFY(QApplication::focusWidget() != field);
  QCOMPARE(boxes_.size(), 2u);
}

void MaskEditTest::enterChecksInPlace_data() {
  QTest::addColumn<QString>("written");
  QTest::addColumn<bool>("fails");

  // Shown as "__2162688", so the check finds its first blank at position 0.
  QTest::newRow("a blank left") << u"2162688"_qs << true;
  QTest::newRow("complete") << u"543518818"_qs << false;
}

void MaskEditTest::enterChecksInPlace() {
  QFETCH(QString, written);
  QFETCH(bool, fails);
  Open();
  host_->dos->WriteText(written.toStdString());
  QTest::mouseClick(host_->dos, Qt::LeftButton, {}, CharacterPoint(host_->dos, 5, false));
  Play(host_->dos, u"1"_qs);

  QTest::keyClick(host_->dos, Qt::Key_Return);

  QCOMPARE(QApplication::focusWidget(), host_->dos);
  QCOMPARE(boxes_.size(), fails ? 1u : 0u);
  QCOMPARE(beeps_, fails ? 1 : 0);
  // After a failure the caret is on the first blank. After a pass it stays at 6, where typing at
  // position 5 left it.
  QCOMPARE(host_->dos->selectionStart(), fails ? 0 : 6);
  QVERIFY(host_->dos->isModified());
}

void MaskEditTest::pressOnAnotherControl_data() {
  QTest::addColumn<QString>("written");
  QTest::addColumn<bool>("double_click");
  QTest::addColumn<bool>("fails");

  QTest::newRow("click, check fails") << u"10551296"_qs << false << true;
  QTest::newRow("double click, check fails") << u"10551296"_qs << true << true;
  QTest::newRow("click, check passes") << u"543518818"_qs << false << false;
}

void MaskEditTest::pressOnAnotherControl() {
  QFETCH(QString, written);
  QFETCH(bool, double_click);
  QFETCH(bool, fails);
  Open();
  // Counts clicks that reach the button, to show that a refused press does not trigger it.
  QSignalSpy clicks(host_->button, &QPushButton::clicked);
  host_->dos->WriteText(written.toStdString());
  QTest::mouseClick(host_->dos, Qt::LeftButton, {}, CharacterPoint(host_->dos, 5, false));
  Play(host_->dos, u"1"_qs);

  if (double_click) {
    QTest::mouseDClick(host_->button, Qt::LeftButton);
  } else {
    QTest::mouseClick(host_->button, Qt::LeftButton);
  }

  // With nine digits there is no blank, so the same press moves the focus and clicks the button.
  if (!fails) {
    QCOMPARE(QApplication::focusWidget(), host_->button);
    QCOMPARE(clicks.count(), 1);
    QVERIFY(boxes_.empty());
    return;
  }
  QCOMPARE(clicks.count(), 0);
  // The refused press must not leave the button looking pressed either.
  QVERIFY(!host_->button->isDown());
  QCOMPARE(QApplication::focusWidget(), host_->dos);
  QCOMPARE(host_->dos->selectionStart(), 0);
  // The boxes here open no modal loop, so each press of a double click reaches the window.
  QCOMPARE(boxes_, std::vector<QString>(double_click ? 2 : 1, kExitError));
  QCOMPARE(beeps_, double_click ? 2 : 1);

  // A press on a control that takes no focus, or on the field itself, is no exit.
  QTest::mouseClick(&host_->window, Qt::LeftButton, {}, QPoint(180, 110));
  QTest::mouseClick(host_->dos, Qt::LeftButton, {}, CharacterPoint(host_->dos, 3, false));
  QCOMPARE(boxes_.size(), double_click ? 2u : 1u);
  QCOMPARE(host_->dos->selectionStart(), 3);

  // Escape takes back the change, so the next press on the button passes and counts as the first
  // click.
  QTest::keyClick(host_->dos, Qt::Key_Escape);
  QTest::mouseClick(host_->button, Qt::LeftButton);
  QCOMPARE(clicks.count(), 1);
  QCOMPARE(QApplication::focusWidget(), host_->button);
}

void MaskEditTest::anotherWindowIsNoExit() {
  Open();
  host_->dos->WriteText("10551296");
  QTest::mouseClick(host_->dos, Qt::LeftButton, {}, CharacterPoint(host_->dos, 5, false));
  Play(host_->dos, u"3"_qs);
  // Changed and with a leading blank: the exit check would fail if the switch of windows below
  // counted as an exit.
  QCOMPARE(host_->dos->text(), u"_10553296"_qs);

  QWidget other;
  other.resize(100, 100);
  other.show();
  other.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&other));
  host_->window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&host_->window));

  QVERIFY(boxes_.empty());
  QCOMPARE(beeps_, 0);
  QCOMPARE(QApplication::focusWidget(), host_->dos);
  QVERIFY(host_->dos->isModified());
  // Coming back was no new entry: Escape still brings back the text from before the edit.
  QTest::keyClick(host_->dos, Qt::Key_Escape);
  // Had the return been taken for a new entry, the text to restore would be the edited
  // "_10553296".
  QCOMPARE(host_->dos->text(), u"_10551296"_qs);
}

}  // namespace
}  // namespace kalendo

// Written out because the widgets run under the program's own TApplication, which the Qt Test main
// macros would not create. It must exist before the first widget and outlive the test object.
int main(int argc, char** argv) {
  kalendo::TApplication application(argc, argv);
  kalendo::MaskEditTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "mask_edit_test.moc"
