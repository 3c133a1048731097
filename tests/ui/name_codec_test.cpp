// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/name_codec.h"

#include <QTest>
#include <string>

namespace kalendo {
namespace {

QByteArray Bytes(const std::string& name) {
  return QByteArray(name.data(), static_cast<qsizetype>(name.size()));
}

std::string Name(const QByteArray& bytes) {
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

class NameCodecTest : public QObject {
  Q_OBJECT

 private slots:
  void keepsEveryByte_data();
  void keepsEveryByte();
  void strayLowSurrogatesFromElsewhere();
  void everyByteAlone();
};

void NameCodecTest::keepsEveryByte_data() {
  QTest::addColumn<QByteArray>("name");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("display");

  const QString fffd(QChar(0xFFFD));
  QTest::newRow("ascii") << QByteArray("readme.txt") << u"readme.txt"_qs << u"readme.txt"_qs;
  QTest::newRow("utf-8") << QByteArray(
                                "gr\xC3\xBC\xC3\x9F"
                                "e")
                         << u"grüße"_qs << u"grüße"_qs;
  QTest::newRow("four-byte sequence")
      << QByteArray("\xF0\x9F\x93\x85.txt") << u"\U0001F4C5.txt"_qs << u"\U0001F4C5.txt"_qs;
  QTest::newRow("latin-1 byte") << QByteArray("caf\xE9.txt") << u"caf\xDCE9.txt"_qs
                                << u"caf"_qs + fffd + u".txt"_qs;
  QTest::newRow("overlong slash") << QByteArray("a\xC0\xAF") << u"a\xDCC0\xDCAF"_qs
                                  << QString::fromUtf8("a\xC0\xAF");
  QTest::newRow("encoded surrogate") << QByteArray("\xED\xA0\x80") << u"\xDCED\xDCA0\xDC80"_qs
                                     << QString::fromUtf8("\xED\xA0\x80");
  QTest::newRow("cut sequence") << QByteArray("x\xE2\x82") << u"x\xDCE2\xDC82"_qs
                                << QString::fromUtf8("x\xE2\x82");
  QTest::newRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80")
                                  << u"\xDCF4\xDC90\xDC80\xDC80"_qs
                                  << QString::fromUtf8("\xF4\x90\x80\x80");
}

void NameCodecTest::keepsEveryByte() {
  QFETCH(QByteArray, name);
  QFETCH(QString, text);
  QFETCH(QString, display);

  QCOMPARE(NameToText(Name(name)), text);
  QCOMPARE(Bytes(TextToName(text)), name);
  QCOMPARE(NameToDisplay(Name(name)), display);
}

void NameCodecTest::strayLowSurrogatesFromElsewhere() {
  // A lone high surrogate, or a low one outside the escapes, is no byte of any name.
  QCOMPARE(Bytes(TextToName(u"a"_qs + QChar(0xD800) + u"b"_qs)), QByteArray("a\xEF\xBF\xBD"
                                                                            "b"));
  QCOMPARE(Bytes(TextToName(QString(QChar(0xDC7F)))), QByteArray("\xEF\xBF\xBD"));
}

void NameCodecTest::everyByteAlone() {
  for (int byte = 1; byte < 256; ++byte) {
    const std::string name(1, static_cast<char>(byte));
    QCOMPARE(TextToName(NameToText(name)), name);
  }
}

}  // namespace
}  // namespace kalendo

QTEST_GUILESS_MAIN(kalendo::NameCodecTest)
#include "name_codec_test.moc"
