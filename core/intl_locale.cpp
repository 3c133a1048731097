#include "core/intl_locale.h"

#include <langinfo.h>
#include <locale.h>

#include <clocale>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/ascii.h"
#include "core/utf8.h"

namespace kalendo {
namespace {

// One piece of a strftime format: a literal code point, a conversion with a pattern equivalent,
// or any other conversion (flags, widths, era and alternative-digit forms).
struct Token {
  enum Kind { kLiteral, kConversion, kOther } kind;
  char letter;            // the conversion letter
  bool unpadded;          // the "-" flag on a day or month
  std::string_view text;  // the code point of a literal
};

// Composite conversions, written out so that their delimiters count as literal text.
std::string_view CompositeOf(char letter) {
  switch (letter) {
    case 'D':
      return "%m/%d/%y";
    case 'F':
      return "%Y-%m-%d";
    case 'T':
      return "%H:%M:%S";
    case 'R':
      return "%H:%M";
    case 'r':
      return "%I:%M:%S %p";
    default:
      return {};
  }
}

void Tokenize(std::string_view format, std::vector<Token>& tokens) {
  std::size_t pos = 0;
  while (pos < format.size()) {
    if (format[pos] != '%') {
      const std::size_t length = Utf8SequenceLength(format, pos);
      tokens.push_back({Token::kLiteral, 0, false, format.substr(pos, length)});
      pos += length;
      continue;
    }
    ++pos;
    char flag = 0;
    if (pos < format.size() &&
        std::string_view("-_0^#").find(format[pos]) != std::string_view::npos) {
      flag = format[pos++];
    }
    bool modified = false;
    while (pos < format.size() && IsAsciiDigit(format[pos])) {
      ++pos;
      modified = true;
    }
    if (pos < format.size() && (format[pos] == 'E' || format[pos] == 'O')) {
      ++pos;
      modified = true;
    }
    if (pos >= format.size()) {
      tokens.push_back({Token::kOther, 0, false, {}});
      return;
    }
    const char letter = format[pos++];
    if (flag == 0 && !modified) {
      if (const std::string_view composite = CompositeOf(letter); !composite.empty()) {
        Tokenize(composite, tokens);
      } else {
        tokens.push_back({Token::kConversion, letter, false, {}});
      }
    } else if (flag == '-' && !modified && (letter == 'd' || letter == 'e' || letter == 'm')) {
      tokens.push_back({Token::kConversion, letter, true, {}});
    } else {
      tokens.push_back({Token::kOther, letter, false, {}});
    }
  }
}

// The pattern letters of a date conversion, or nothing when it has none.
std::optional<std::string_view> DateLettersOf(const Token& token) {
  if (token.kind != Token::kConversion) return std::nullopt;
  if (token.unpadded) return token.letter == 'm' ? "M" : "d";
  switch (token.letter) {
    case 'd':
      return "dd";
    case 'e':
      return "d";
    case 'm':
      return "MM";
    case 'y':
      return "yy";
    case 'Y':
      return "yyyy";
    case 'b':
    case 'h':
      return "MMM";
    case 'B':
      return "MMMM";
    case 'a':
      return "ddd";
    case 'A':
      return "dddd";
    default:
      return std::nullopt;
  }
}

// The first code point after `tokens[from]` that is neither a conversion nor a blank.
std::optional<std::string> DelimiterAfter(const std::vector<Token>& tokens, std::size_t from) {
  for (std::size_t i = from + 1; i < tokens.size(); ++i) {
    if (tokens[i].kind == Token::kLiteral && tokens[i].text != " ") {
      return std::string(tokens[i].text);
    }
  }
  return std::nullopt;
}

// Literal text goes into the pattern as it is unless a pattern would read something in it: a
// letter, a quote, or a "/" or ":" that the delimiters would replace. Such text is quoted, and a
// single quote in it is written between double quotes.
void AppendLiteral(std::string_view run, std::string_view date_delimiter,
                   std::string_view time_delimiter, std::string& pattern) {
  bool needs_quotes = false;
  for (const char c : run) {
    needs_quotes = needs_quotes || IsAsciiLetter(c) || c == '\'' || c == '"' ||
                   (c == '/' && date_delimiter != "/") || (c == ':' && time_delimiter != ":");
  }
  if (!needs_quotes) {
    pattern += run;
    return;
  }
  bool open = false;
  for (const char c : run) {
    if (c == '\'') {
      if (open) pattern += '\'';
      open = false;
      pattern += "\"'\"";
    } else {
      if (!open) pattern += '\'';
      open = true;
      pattern += c;
    }
  }
  if (open) pattern += '\'';
}

std::optional<std::string> ShortDatePatternOf(const std::vector<Token>& tokens,
                                              std::string_view date_delimiter,
                                              std::string_view time_delimiter) {
  std::string pattern;
  std::string run;
  for (const Token& token : tokens) {
    if (token.kind == Token::kLiteral) {
      run += token.text;
      continue;
    }
    if (token.kind == Token::kConversion && token.letter == '%') {
      run += '%';
      continue;
    }
    const std::optional<std::string_view> letters = DateLettersOf(token);
    if (!letters) return std::nullopt;
    AppendLiteral(run, date_delimiter, time_delimiter, pattern);
    run.clear();
    std::string field(*letters);
    // A run of a letter would merge with the same letter before it; the other case keeps the
    // two fields apart.
    if (!pattern.empty() && pattern.back() == field.front()) {
      for (char& c : field) c = LowerAscii(c) == c ? UpperAscii(c) : LowerAscii(c);
    }
    pattern += field;
  }
  AppendLiteral(run, date_delimiter, time_delimiter, pattern);
  return pattern;
}

bool HasConversion(const std::vector<Token>& tokens, std::string_view letters) {
  for (const Token& token : tokens) {
    if (token.kind == Token::kConversion && letters.find(token.letter) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

// The locales that mean that the user chose no regional settings.
bool MeansNoSettings(std::string_view name) {
  return name == "C" || name == "POSIX" || name.starts_with("C.");
}

}  // namespace

IntlSection IntlSectionFromLanginfo(std::string_view d_fmt, std::string_view t_fmt,
                                    std::string_view am_str, std::string_view pm_str) {
  IntlSection intl;
  std::vector<Token> date;
  std::vector<Token> time;
  Tokenize(d_fmt, date);
  Tokenize(t_fmt, time);

  for (std::size_t i = 0; i < date.size(); ++i) {
    if (date[i].kind != Token::kLiteral) {
      if (auto delimiter = DelimiterAfter(date, i)) intl["sDate"] = std::move(*delimiter);
      break;
    }
  }
  char hour = 0;
  for (std::size_t i = 0; i < time.size(); ++i) {
    if (time[i].kind == Token::kConversion &&
        std::string_view("HIkl").find(time[i].letter) != std::string_view::npos) {
      hour = time[i].letter;
      if (auto delimiter = DelimiterAfter(time, i)) intl["sTime"] = std::move(*delimiter);
      break;
    }
  }
  const auto date_delimiter = intl.find("sDate");
  const auto time_delimiter = intl.find("sTime");
  if (auto pattern =
          ShortDatePatternOf(date, date_delimiter == intl.end() ? "/" : date_delimiter->second,
                             time_delimiter == intl.end() ? ":" : time_delimiter->second)) {
    intl["sShortDate"] = std::move(*pattern);
  }
  intl["iTime"] = HasConversion(time, "Hk") && !HasConversion(time, "p") ? "1" : "0";
  intl["iTLZero"] = hour == 'H' || hour == 'I' ? "1" : "0";
  intl["s1159"] = std::string(am_str);
  intl["s2359"] = std::string(pm_str);
  return intl;
}

IntlSection SystemIntlSection() {
  const char* current = std::setlocale(LC_TIME, nullptr);
  const std::string name = current ? current : "C";
  if (MeansNoSettings(name)) return {};
  const std::unique_ptr<std::remove_pointer_t<locale_t>, decltype(&freelocale)> locale(
      newlocale(LC_TIME_MASK, name.c_str(), locale_t{}), &freelocale);
  if (!locale) return {};
  return IntlSectionFromLanginfo(
      nl_langinfo_l(D_FMT, locale.get()), nl_langinfo_l(T_FMT, locale.get()),
      nl_langinfo_l(AM_STR, locale.get()), nl_langinfo_l(PM_STR, locale.get()));
}

}  // namespace kalendo
