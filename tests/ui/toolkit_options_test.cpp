// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/toolkit_options.h"

#include <QTest>
#include <vector>

namespace kalendo {
namespace {

class ToolkitOptionsTest : public QObject {
  Q_OBJECT

 private slots:
  void leavesTheProgramItsOwn_data();
  void leavesTheProgramItsOwn();
};

void ToolkitOptionsTest::leavesTheProgramItsOwn_data() {
  QTest::addColumn<QByteArrayList>("arguments");  // after the program's name
  QTest::addColumn<QByteArrayList>("left");
  QTest::addColumn<QByteArray>("without_value");
  using List = QByteArrayList;
  QTest::newRow("none") << List{"photos"} << List{"photos"} << QByteArray();
  QTest::newRow("value apart") << List{"-style", "Fusion", "photos"} << List{"photos"}
                               << QByteArray();
  QTest::newRow("value joined") << List{"-style=Fusion", "photos"} << List{"photos"}
                                << QByteArray();
  QTest::newRow("two dashes") << List{"--platform", "offscreen", "--style=Fusion", "photos"}
                              << List{"photos"} << QByteArray();
  QTest::newRow("the value looks like an option")
      << List{"-qwindowtitle", "--help", "photos"} << List{"photos"} << QByteArray();
  QTest::newRow("without a value")
      << List{"-reverse", "--sync", "-nograb", "photos"} << List{"photos"} << QByteArray();
  QTest::newRow("every one with a value") << List{"-platform",
                                                  "a",
                                                  "-platformpluginpath",
                                                  "b",
                                                  "-platformtheme",
                                                  "c",
                                                  "-plugin",
                                                  "d",
                                                  "-qwindowgeometry",
                                                  "e",
                                                  "-qwindowicon",
                                                  "f",
                                                  "-qwindowtitle",
                                                  "g",
                                                  "-session",
                                                  "h",
                                                  "-display",
                                                  "i",
                                                  "-geometry",
                                                  "j",
                                                  "-style",
                                                  "k",
                                                  "-stylesheet",
                                                  "l",
                                                  "-qmljsdebugger=m",
                                                  "photos"}
                                          << List{"photos"} << QByteArray();
  QTest::newRow("ours kept in place")
      << List{"--no-journal", "-style", "Fusion", "-v", "photos", "--frobnicate"}
      << List{"--no-journal", "-v", "photos", "--frobnicate"} << QByteArray();
  QTest::newRow("a name that only begins like one")
      << List{"-styles", "-reversed"} << List{"-styles", "-reversed"} << QByteArray();
  QTest::newRow("no value joined to one without")
      << List{"-reverse=1"} << List{"-reverse=1"} << QByteArray();
  QTest::newRow("after --, the program's")
      << List{"--", "-style", "Fusion", "-reverse"} << List{"--", "-style", "Fusion", "-reverse"}
      << QByteArray();
  QTest::newRow("a dash alone is a name")
      << List{"-", "-style", "Fusion"} << List{"-"} << QByteArray();
  QTest::newRow("the value missing")
      << List{"photos", "-style"} << List{"photos"} << QByteArray("-style");
  QTest::newRow("the value missing, two dashes")
      << List{"--geometry"} << List{} << QByteArray("--geometry");
}

// Each toolkit option goes with its value, wherever it stands; the program's own arguments stay
// as they were, in their order.
void ToolkitOptionsTest::leavesTheProgramItsOwn() {
  QFETCH(QByteArrayList, arguments);
  QFETCH(QByteArrayList, left);
  QFETCH(QByteArray, without_value);
  arguments.prepend("kalendo");
  std::vector<char*> argv;
  for (QByteArray& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  const ProgramArguments own =
      WithoutToolkitOptions(static_cast<int>(argv.size()) - 1, argv.data());

  QByteArrayList got;
  QCOMPARE(own.argv.front(), argv.front());
  QCOMPARE(own.argv.back(), nullptr);
  for (std::size_t i = 1; i + 1 < own.argv.size(); ++i) got << QByteArray(own.argv[i]);
  QCOMPARE(got, left);
  QCOMPARE(QByteArray::fromStdString(own.option_without_value), without_value);
}

}  // namespace
}  // namespace kalendo

QTEST_APPLESS_MAIN(kalendo::ToolkitOptionsTest)
#include "toolkit_options_test.moc"
