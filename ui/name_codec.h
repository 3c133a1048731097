// SPDX-License-Identifier: GPL-3.0-or-later
// File names between the file system's bytes and the window's texts.
//
// A name is a byte string that need not be UTF-8. `NameToText` keeps every byte: well-formed
// UTF-8 is decoded, and each byte that starts no well-formed sequence becomes the lone surrogate
// U+DC80 to U+DCFF, which `TextToName` turns back into that very byte. So a name written into a
// field and read back finds the same directory entry. `NameToDisplay` is for showing a name
// only: undecodable bytes show as the replacement mark U+FFFD.

#ifndef KALENDO_UI_NAME_CODEC_H_
#define KALENDO_UI_NAME_CODEC_H_

#include <QString>
#include <string>
#include <string_view>

namespace kalendo {

// The text of `name`, lossless:
//   NameToText("caf\xE9")  // u"caf\xDCE9"
QString NameToText(std::string_view name);

// The bytes of `text`; the inverse of `NameToText`. A surrogate that `NameToText` never gives
// (unpaired and outside U+DC80 to U+DCFF) is written as U+FFFD.
std::string TextToName(const QString& text);

// `name` for display, undecodable bytes as U+FFFD.
QString NameToDisplay(std::string_view name);

}  // namespace kalendo

#endif  // KALENDO_UI_NAME_CODEC_H_
