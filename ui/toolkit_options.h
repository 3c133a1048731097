// SPDX-License-Identifier: GPL-3.0-or-later
// The toolkit's own command-line options, which every Qt program takes (`-style Fusion`,
// `-platform offscreen`, `-reverse`), told apart from the program's own arguments.
//
// QApplication takes these options out of the command line itself, but only once it opens the
// display; the command line is read before that, and a QCoreApplication neither removes them nor
// knows them, so its parser would read `-style` as the bundled short options s, t, y, l, e. Each is
// recognised in the forms Qt takes: `-opt`, `--opt`, and for one with a value also `-opt value`
// and `-opt=value`. Options of Qt's platform plugins other than X11's are left out. "--" ends the
// options: what follows is the program's.

#ifndef KALENDO_UI_TOOLKIT_OPTIONS_H_
#define KALENDO_UI_TOOLKIT_OPTIONS_H_

#include <string>
#include <vector>

namespace kalendo {

struct ProgramArguments {
  // The program's name and the arguments that are not the toolkit's, in their order, then a null
  // pointer, as main's argv.
  std::vector<char*> argv;
  // The toolkit's option that ended the command line without its value, as written; else empty.
  std::string option_without_value;
};

// The command line `argc`, `argv` without the toolkit's options and their values; the pointers
// are argv's own.
//   {"kalendo", "-style", "Fusion", "photos"}  ->  {"kalendo", "photos"}
ProgramArguments WithoutToolkitOptions(int argc, char** argv);

}  // namespace kalendo

#endif  // KALENDO_UI_TOOLKIT_OPTIONS_H_
