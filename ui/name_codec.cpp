// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/name_codec.h"

#include "core/time/utf8.h"

namespace kalendo {

namespace {

constexpr char16_t kEscapeBase = 0xDC00;  // a byte b in [0x80, 0xFF] becomes U+DC00 + b
constexpr char32_t kReplacement = 0xFFFD;

char32_t DecodeSequence(std::string_view bytes) noexcept {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  switch (bytes.size()) {
    case 1:
      return byte(0);
    case 2:
      return (char32_t{byte(0) & 0x1Fu} << 6) | (byte(1) & 0x3Fu);
    case 3:
      return (char32_t{byte(0) & 0x0Fu} << 12) | (char32_t{byte(1) & 0x3Fu} << 6) |
             (byte(2) & 0x3Fu);
    default:
      return (char32_t{byte(0) & 0x07u} << 18) | (char32_t{byte(1) & 0x3Fu} << 12) |
             (char32_t{byte(2) & 0x3Fu} << 6) | (byte(3) & 0x3Fu);
  }
}

}  // namespace

QString NameToText(std::string_view name) {
  QString text;
  text.reserve(static_cast<qsizetype>(name.size()));
  for (std::size_t pos = 0; pos < name.size();) {
    const std::size_t length = Utf8SequenceLength(name, pos);
    const auto lead = static_cast<unsigned char>(name[pos]);
    if (length == 1 && lead >= 0x80) {
      text += QChar(static_cast<char16_t>(kEscapeBase + lead));
    } else {
      const char32_t code_point = DecodeSequence(name.substr(pos, length));
      const char32_t units[] = {code_point};
      text += QString::fromUcs4(units, 1);
    }
    pos += length;
  }
  return text;
}

std::string TextToName(const QString& text) {
  std::string name;
  name.reserve(static_cast<std::size_t>(text.size()));
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i].unicode();
    if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      AppendUtf8(name, QChar::surrogateToUcs4(unit, text[i + 1].unicode()));
      ++i;
    } else if (unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF) {
      name += static_cast<char>(unit - kEscapeBase);
    } else if (QChar::isSurrogate(unit)) {
      AppendUtf8(name, kReplacement);
    } else {
      AppendUtf8(name, unit);
    }
  }
  return name;
}

QString NameToDisplay(std::string_view name) {
  return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

}  // namespace kalendo
