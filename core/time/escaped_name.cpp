// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/time/escaped_name.h"

#include <cstddef>

#include "core/time/utf8.h"

namespace kalendo {
namespace {

// Whether the code point of the UTF-8 sequence `sequence` (of 1 to 4 bytes) must not reach a
// terminal raw: a control, DEL, a C1 control, or a format character that reorders or breaks lines.
bool IsHidden(std::string_view sequence) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(sequence[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x20 || lead == 0x7f) return true;
  if (sequence.size() == 2) return lead == 0xc2 && byte(1) <= 0x9f;  // U+0080 to U+009F
  if (sequence.size() == 3 && lead == 0xe2) {
    const unsigned code = (byte(1) & 0x3fu) << 6 | (byte(2) & 0x3fu);  // below U+2000: [0, 4095]
    return (code >= 0x028 && code <= 0x02e) || (code >= 0x066 && code <= 0x069);
  }
  return false;
}

void AppendHex(std::string& out, std::string_view bytes) {
  constexpr char kHex[] = "0123456789abcdef";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xf];
  }
}

}  // namespace

std::string EscapedName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    const char c = name[i];
    if (c >= 0x20 && c < 0x7f && c != '\\') {  // the common case: printable ASCII
      out += c;
      ++i;
      continue;
    }
    const std::size_t length = Utf8SequenceLength(name, i);
    const std::string_view sequence = name.substr(i, length);
    i += length;
    if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\\') {
      out += "\\\\";
    } else if ((length == 1 && static_cast<unsigned char>(c) >= 0x80) || IsHidden(sequence)) {
      AppendHex(out, sequence);
    } else {
      out += sequence;
    }
  }
  return out;
}

}  // namespace kalendo
