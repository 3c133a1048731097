// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/file_list_box.h"

#include <QLineEdit>
#include <QTest>
#include <string>
#include <vector>

#include "core/time/ascii.h"

namespace kalendo {
namespace {

// `names` sorted as a directory's listing hands them over, each flagged when another name is
// equal to it ignoring case.
void Fill(FileListModel& model, const QByteArrayList& names) {
  NameList list;
  for (const QByteArray& name : names) {
    list.Add(std::string_view(name.constData(), static_cast<std::size_t>(name.size())));
  }
  // Sorting comes before flagging because has_twin is indexed by row. Comparing neighbours is
  // enough only while the sort puts names equal ignoring case side by side.
  list.Sort();
  std::vector<bool> has_twin(list.size());
  for (std::size_t i = 1; i < list.size(); ++i) {
    // Both of a pair are flagged, so in a run of three equal names the middle one is set twice and
    // none is missed.
    if (EqualsIgnoringCase(list[i - 1], list[i])) has_twin[i - 1] = has_twin[i] = true;
  }
  model.Reset(std::move(list), std::move(has_twin));
}

// What a search from `start` found, as a line that names the search.
QString Answer(const QModelIndexList& found, int start, bool wrap) {
  // Row -1 stands for no match. A search from row 3 that wraps to the top reads "from row 3
  // wrapping: row 0", so a failed comparison shows which search went wrong.
  return QStringLiteral("from row %1%2: row %3")
      .arg(start)
      .arg(wrap ? QStringLiteral(" wrapping") : QString())
      .arg(found.isEmpty() ? -1 : found.first().row());
}

// Takes QAbstractListModel::match as the reference for FileListModel's match: two tests run both
// on the same rows and require equal answers. Another fixes the results of searches with other
// flags, roles or hit counts, and the last types into a shown FileListBox and reads the name
// field.
class FileListBoxTest : public QObject {
  Q_OBJECT

 private slots:
  void typeAheadFindsWhatTheBaseClassFinds_data();
  void typeAheadFindsWhatTheBaseClassFinds();
  void everyCharacterFoldsAsTheBaseClassFolds();
  void otherSearchesGoToTheBaseClass();
  void typingSelectsTheNextLineThatStartsSo_data();
  void typingSelectsTheNextLineThatStartsSo();
};

void FileListBoxTest::typeAheadFindsWhatTheBaseClassFinds_data() {
  QTest::addColumn<QByteArrayList>("names");
  QTest::addColumn<QString>("typed");

  const QByteArrayList letters = {"apple", "Banana", "cherry", "apricot", "b", "APRIL", "a"};
  QTest::newRow("a letter") << letters << u"a"_qs;
  QTest::newRow("upper case typed") << letters << u"AP"_qs;
  QTest::newRow("a name whole") << letters << u"b"_qs;
  QTest::newRow("matching nothing") << letters << u"q"_qs;
  // "apple" is a prefix of the typed text, not the reverse, so a comparison that stopped at the
  // end of the name would wrongly match.
  QTest::newRow("longer than every name") << letters << u"applesauce"_qs;
  const QByteArrayList mixed = {"File_001.TXT", "file_002.txt", "FILM", "fil", "File_", "_f"};
  QTest::newRow("mixed case") << mixed << u"fIlE_"_qs;
  QTest::newRow("punctuation") << mixed << u"_"_qs;
  const QByteArrayList twins = {"Readme", "README", "readme.txt", "rEADME", "read", "ReadMe2"};
  QTest::newRow("twins in lower case") << twins << u"readme"_qs;
  QTest::newRow("twins in upper case") << twins << u"README"_qs;
  // Characters by their bytes.
  const QByteArray stray = "\xFF";           // never in UTF-8
  const QByteArray kelvin = "\xE2\x84\xAA";  // U+212A KELVIN SIGN, which folds to k
  const QByteArray long_s = "\xC5\xBF";      // U+017F LATIN SMALL LETTER LONG S, to s
  const QByteArray mark = "\xEF\xBB\xBF";    // U+FEFF, the byte order mark
  const QByteArray e_acute = "\xC3\xA9";     // U+00E9
  // A lone E9 and the pair C0 AF are not valid UTF-8, while the last name is the upper-case form
  // of the second.
  const QByteArrayList bytes = {"caf\xE9",   "caf" + e_acute, "cafe",       stray + "abc",
                                "a\xC0\xAF", "caf",           "CAF\xC3\x89"};
  QTest::newRow("non-UTF-8 names") << bytes << u"caf"_qs;
  QTest::newRow("past a stray byte") << bytes << u"abc"_qs;
  QTest::newRow("a non-ASCII letter typed") << bytes << u"caf\u00C9"_qs;
  QTest::newRow("a replacement mark typed") << bytes << u"caf\uFFFD"_qs;
  // The Kelvin sign takes three bytes and its folded k one, so name and typed text cannot be
  // walked at the same byte offset. The last name is that sign cut short, which must not pass for
  // a k.
  const QByteArrayList folded = {kelvin + "ey", "key",         "Kettle", long_s + "un",
                                 "sun",         "Ke" + long_s, "kes",    kelvin.left(2)};
  QTest::newRow("Kelvin sign as k") << folded << u"K"_qs;
  QTest::newRow("long s as s") << folded << u"s"_qs;
  QTest::newRow("both within a name") << folded << u"kES"_qs;
  QTest::newRow("Kelvin sign typed") << folded << u"\u212Ae"_qs;
  // QString::fromUtf8 drops one byte order mark at the front and keeps any other. Decoded that
  // way, the first name reads "abc", while the third still starts with a mark. The fourth has only
  // two of the mark's three bytes.
  const QByteArrayList marked = {mark + "abc",      "abd",
                                 mark + mark + "a", mark.left(2) + "a",
                                 "x" + mark + "a",  mark + e_acute + "t" + e_acute};
  QTest::newRow("byte order mark at the start") << marked << u"ab"_qs;
  QTest::newRow("byte order mark twice") << marked << u"a"_qs;
  QTest::newRow("byte order mark inside") << marked << u"xa"_qs;
  QTest::newRow("byte order mark, then a non-ASCII letter") << marked << u"\u00C9"_qs;
  QTest::newRow("byte order mark typed") << marked << u"\uFEFFa"_qs;
}

// Every start row, with and without wrapping, as the view's type-ahead asks.
void FileListBoxTest::typeAheadFindsWhatTheBaseClassFinds() {
  QFETCH(QByteArrayList, names);
  QFETCH(QString, typed);

  FileListModel model;
  Fill(model, names);
  for (const bool wrap : {false, true}) {
    const Qt::MatchFlags flags =
        wrap ? Qt::MatchStartsWith | Qt::MatchWrap : Qt::MatchFlags(Qt::MatchStartsWith);
    for (int start = 0; start < model.rowCount(); ++start) {
      const QModelIndex from = model.index(start);
      // The qualified call bypasses the override, so both searches see the same model, start row
      // and flags.
      QCOMPARE(Answer(model.match(from, Qt::DisplayRole, typed, 1, flags), start, wrap),
               Answer(model.QAbstractListModel::match(from, Qt::DisplayRole, typed, 1, flags),
                      start, wrap));
    }
  }
}

// A name for every character of the Basic Multilingual Plane and every stray byte, each before
// an "x", found by every printable ASCII character typed before an "x".
void FileListBoxTest::everyCharacterFoldsAsTheBaseClassFolds() {
  QByteArrayList names;
  // The counter is wider than 16 bits so that it can pass 0xFFFF and end the loop. Surrogates are
  // skipped because they are not characters on their own and have no UTF-8 form.
  for (char32_t code = 1; code <= 0xFFFF; ++code) {
    if (code >= 0xD800 && code <= 0xDFFF) continue;
    names << QString::fromUcs4(&code, 1).toUtf8() + 'x';
  }
  for (int byte = 0x80; byte <= 0xFF; ++byte) names << QByteArray(1, static_cast<char>(byte)) + 'x';
  FileListModel model;
  Fill(model, names);
  for (char typed = ' '; typed <= '~'; ++typed) {
    const QString text = QString(QChar(typed)) + u'x';
    QList<int> found;
    // Collects every hit by asking for one at a time and restarting on the row after it. A hit on
    // the last row makes `from` equal to rowCount(), which ends the loop before an invalid index
    // is used.
    for (int from = 0; from < model.rowCount();) {
      const QModelIndexList next =
          model.match(model.index(from), Qt::DisplayRole, text, 1, Qt::MatchStartsWith);
      if (next.isEmpty()) break;
      found << next.first().row();
      if (next.first().row() < from) break;  // wrapped, which it was not asked to
      from = next.first().row() + 1;
    }
    // The reference asks for all hits at once, -1, from row 0; the row lists must agree in content
    // and order.
    QList<int> expected;
    for (const QModelIndex& index : model.QAbstractListModel::match(
             model.index(0), Qt::DisplayRole, text, -1, Qt::MatchStartsWith)) {
      expected << index.row();
    }
    QCOMPARE(found, expected);
  }
}

void FileListBoxTest::otherSearchesGoToTheBaseClass() {
  FileListModel model;
  Fill(model, {"Alpha", "beta", "alphabet"});
  const QModelIndex first = model.index(0);
  QCOMPARE(model.match(first, Qt::DisplayRole, u"alpha"_qs, -1, Qt::MatchStartsWith).size(), 2);
  QCOMPARE(model.match(first, Qt::DisplayRole, u"alpha"_qs, 1, Qt::MatchExactly).size(), 1);
  // No name here has a twin, and such names are shown in lower case, so "Alpha" reads "alpha".
  // That is why a case-sensitive "alpha" finds row 0 and a case-sensitive "A" finds nothing.
  QCOMPARE(model
               .match(first, Qt::DisplayRole, u"alpha"_qs, 1,
                      Qt::MatchStartsWith | Qt::MatchCaseSensitive)
               .first()
               .row(),
           0);
  QCOMPARE(
      model.match(first, Qt::DisplayRole, u"A"_qs, 1, Qt::MatchStartsWith | Qt::MatchCaseSensitive)
          .size(),
      0);
  QCOMPARE(model.match(first, Qt::ToolTipRole, u"alpha"_qs, 1, Qt::MatchStartsWith).size(), 0);
  // Every text starts with the empty string, so the search must stop at its own start row, 2.
  QCOMPARE(
      model.match(model.index(2), Qt::DisplayRole, QString(), 1, Qt::MatchStartsWith).first().row(),
      2);
}

void FileListBoxTest::typingSelectsTheNextLineThatStartsSo_data() {
  QTest::addColumn<QByteArray>("selected");  // the real name selected first, if any
  QTest::addColumn<QString>("keys");
  QTest::addColumn<QString>("field");  // what the name field shows after the keys

  QTest::newRow("a letter") << QByteArray() << u"g"_qs << u"gamma"_qs;
  QTest::newRow("upper case keys") << QByteArray() << u"GAMMA."_qs << u"gamma.txt"_qs;
  QTest::newRow("twins as they are") << QByteArray() << u"bet"_qs << u"Beta"_qs;
  // "Gamma" itself starts with g, so landing on "gamma.txt" shows that a first key searches from
  // the line after the selected one.
  QTest::newRow("from the line selected") << QByteArray("Gamma") << u"g"_qs << u"gamma.txt"_qs;
  QTest::newRow("wrapping to the top") << QByteArray("GAMMA2") << u"a"_qs << u"alpha"_qs;
  QTest::newRow("matching nothing") << QByteArray("beta") << u"q"_qs << u"beta"_qs;
  // The edit starts out empty, so the "*.*" expected here is put there by the box, and a failed
  // search must leave it.
  QTest::newRow("matching nothing, none selected") << QByteArray() << u"q"_qs << u"*.*"_qs;
}

void FileListBoxTest::typingSelectsTheNextLineThatStartsSo() {
  QFETCH(QByteArray, selected);
  QFETCH(QString, keys);
  QFETCH(QString, field);

  QLineEdit edit;
  FileListBox box;
  // The box works with the caller's edit, which is declared first and so destroyed after it.
  box.SetFileEdit(&edit);
  NameList names;
  for (const char* name : {"alpha", "Beta", "beta", "Gamma", "gamma.txt", "GAMMA2"}) {
    names.Add(name);
  }
  names.Sort();
  // The flags go by sorted row: rows 1 and 2 are "Beta" and "beta". A change to the names needs a
  // matching change here.
  box.SetDirectory("/nowhere", std::move(names), {false, true, true, false, false, false});
  box.show();
  box.setFocus();
  if (!selected.isEmpty()) {
    // Requires that the selection really moved; otherwise the keys would search from the wrong
    // line.
    QCOMPARE(box.SelectRealName(selected.toStdString()), FileListBox::Selection::kMoved);
  }
  // Keys sent without a delay add up to one search text: "GAMMA" still fits the line "gamma", and
  // the full stop then moves on to "gamma.txt".
  QTest::keyClicks(&box, keys);
  QCOMPARE(edit.text(), field);
}

}  // namespace
}  // namespace kalendo

QTEST_MAIN(kalendo::FileListBoxTest)
#include "file_list_box_test.moc"
