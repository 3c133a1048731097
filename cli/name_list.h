// SPDX-License-Identifier: GPL-3.0-or-later
// A list of names read from a file, as --files0-from reads it: each name ended by a NUL byte,
// as find -print0 writes them, so that a name may hold any byte but NUL (a newline, a tab, bytes
// that are no UTF-8). A last name without its NUL counts too. The list is read as it is taken,
// one name held at a time, so that a list of any length takes no more memory than its longest
// name; it is not read twice, so a pipe serves as well as a file.

#ifndef KALENDO_CLI_NAME_LIST_H_
#define KALENDO_CLI_NAME_LIST_H_

#include <functional>
#include <string>

namespace kalendo::cli {

// Gives `take` each name of the list in the file `path` ("-": standard input), in order. A
// zero-length name is complained of as "<path>:<its number, from 1>: invalid zero-length file
// name" and the list goes on; a list that cannot be opened or read is complained of with the
// system's reason and ends there. Each complaint is counted in `failures`.
void ForEachNameIn(const std::string& path, int& failures,
                   const std::function<void(const std::string&)>& take);

}  // namespace kalendo::cli

#endif  // KALENDO_CLI_NAME_LIST_H_
