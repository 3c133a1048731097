#include "cli/output.h"

#include <cstdio>

namespace kalendo::cli {

std::string EscapedName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (const char c : name) {
    switch (c) {
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out += c;
    }
  }
  return out;
}

void LineWriter::Write(std::string_view line) const {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc(null_ ? '\0' : '\n', stdout);
}

void Complain(std::string_view what, std::string_view reason) {
  std::string line = "kalendo-cli: ";
  line += EscapedName(what);
  line += ": ";
  line += reason;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace kalendo::cli
