// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/time/intl_locale.h"

#include <langinfo.h>
#include <locale.h>

#include <clocale>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/time/ascii.h"
#include "core/time/utf8.h"

namespace kalendo {
namespace {

// One piece of a strftime format: a literal code point, a conversion with a pattern equivalent,
// or any other conversion (other flags, widths, era names).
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

// The era (E) and alternative-digit (O) forms that write the same field as the plain conversion,
// in other digits or counted from another era; the pattern writes that field in its own digits.
bool IsPlainUnder(char modifier, char letter) {
  return std::string_view(modifier == 'E' ? "CyY" : "CdeHImMSy").find(letter) !=
         std::string_view::npos;
}

// A conversion as written after its %.
struct Conversion {
  char flag = 0;         // one of "-_0^#", else 0
  bool widened = false;  // a field width is given
  char modifier = 0;     // E or O, else 0
  char letter = 0;
};

// The conversion that starts at `pos`, just after its %, which moves past it; nothing where the
// format ends before its letter.
std::optional<Conversion> ReadConversion(std::string_view format, std::size_t& pos) {
  Conversion conversion;
  if (pos < format.size() &&
      std::string_view("-_0^#").find(format[pos]) != std::string_view::npos) {
    conversion.flag = format[pos++];
  }
  while (pos < format.size() && IsAsciiDigit(format[pos])) {
    ++pos;
    conversion.widened = true;
  }
  if (pos < format.size() && (format[pos] == 'E' || format[pos] == 'O')) {
    conversion.modifier = format[pos++];
  }
  if (pos >= format.size()) return std::nullopt;
  conversion.letter = format[pos++];
  return conversion;
}

// Adds the tokens of `format`, a composite conversion's own in its place.
void Tokenize(std::string_view format, std::vector<Token>& tokens);

// Adds the tokens of `conversion`: a composite's own, a conversion with a pattern equivalent as
// itself, any other as kOther.
void AddConversion(const Conversion& conversion, std::vector<Token>& tokens) {
  const char letter = conversion.letter;
  const bool plain = !conversion.widened &&
                     (conversion.modifier == 0 || IsPlainUnder(conversion.modifier, letter));
  if (conversion.flag == 0 && plain) {
    if (letter == '%') {
      tokens.push_back({Token::kLiteral, 0, false, "%"});
    } else if (const std::string_view composite = CompositeOf(letter);
               conversion.modifier == 0 && !composite.empty()) {
      Tokenize(composite, tokens);
    } else if (letter == 'y' && !tokens.empty() && tokens.back().kind == Token::kConversion &&
               tokens.back().letter == 'C') {
      // The century and the year of the century together write the whole year.
      tokens.back().letter = 'Y';
    } else {
      tokens.push_back({Token::kConversion, letter, false, {}});
    }
  } else if (conversion.flag == '-' && plain && (letter == 'd' || letter == 'e' || letter == 'm')) {
    tokens.push_back({Token::kConversion, letter, true, {}});
  } else {
    tokens.push_back({Token::kOther, letter, false, {}});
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
    const std::optional<Conversion> conversion = ReadConversion(format, pos);
    if (!conversion) {
      tokens.push_back({Token::kOther, 0, false, {}});
      return;
    }
    AddConversion(*conversion, tokens);
  }
}

bool IsWeekday(const Token& token) {
  return token.kind == Token::kConversion && (token.letter == 'a' || token.letter == 'A');
}

// The one punctuation character, blanks beside it aside, that stands between `tokens[first]` and
// `tokens[second]`; nothing when other text or a conversion stands there, or no punctuation.
std::optional<std::string> PunctuationBetween(const std::vector<Token>& tokens, std::size_t first,
                                              std::size_t second) {
  std::optional<std::string> punctuation;
  for (std::size_t i = first + 1; i < second; ++i) {
    if (tokens[i].kind != Token::kLiteral) return std::nullopt;
    if (tokens[i].text == " ") continue;
    if (punctuation || tokens[i].text.size() != 1 || !IsAsciiPunctuation(tokens[i].text[0])) {
      return std::nullopt;
    }
    punctuation = std::string(tokens[i].text);
  }
  return punctuation;
}

// The date delimiter: the punctuation between the first two fields of the date (its conversions
// other than a weekday), else "/".
//   "%d.%m.%Y" gives "."; "%d. %b %Y" gives "."; "%d/%m-%Y" gives "/"; "%Y年%m月%d日" gives "/"
std::string DateDelimiterOf(const std::vector<Token>& tokens) {
  std::optional<std::size_t> first;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].kind == Token::kLiteral || IsWeekday(tokens[i])) continue;
    if (first) return PunctuationBetween(tokens, *first, i).value_or("/");
    first = i;
  }
  return "/";
}

// The fields of a date's tokens and the text between them, as ShortDatePatternOf walks them.
class DateFieldWalk {
 public:
  // `joint` stands for the date delimiter in the pattern.
  DateFieldWalk(std::string_view date_delimiter, std::string_view joint)
      : date_delimiter_(date_delimiter), joint_(joint) {}

  // Takes the next token; false for a conversion that has no pattern letter.
  bool Take(const Token& token) {
    if (token.kind == Token::kLiteral) {
      text_ += token.text;
      return true;
    }
    if (IsWeekday(token)) {
      keeps_joints_ = false;
      return true;
    }
    const std::size_t fields = order_.size();
    if (token.kind != Token::kConversion || !TakeField(token)) return false;
    TakeJoint(fields);
    return true;
  }

  // The pattern of the fields taken; nothing without one.
  std::optional<std::string> Pattern() const;

 private:
  bool TakeField(const Token& token);
  void TakeJoint(std::size_t fields);

  const std::string_view date_delimiter_;
  const std::string_view joint_;
  std::string day_;    // "d" or "dd" once met
  std::string month_;  // "M" or "MM" once met as a number
  bool month_by_name_ = false;
  bool year_ = false;
  std::string order_;                // 'd', 'm' and 'y' as first met
  std::vector<std::string> joints_;  // the locale's own text between two fields
  bool keeps_joints_ = true;
  std::string text_;  // since the last field
};

// Takes a conversion of the day, the month or the year, which counts where it is the first of
// its field; false for any other conversion.
bool DateFieldWalk::TakeField(const Token& token) {
  switch (token.letter) {
    case 'd':
    case 'e':
      if (!day_.empty()) return true;
      day_ = token.unpadded || token.letter == 'e' ? "d" : "dd";
      order_ += 'd';
      return true;
    case 'm':
    case 'b':
    case 'h':
    case 'B':
      if (!month_.empty() || month_by_name_) return true;
      if (token.letter == 'm') {
        month_ = token.unpadded ? "M" : "MM";
      } else {
        month_by_name_ = true;
      }
      order_ += 'm';
      return true;
    case 'y':
    case 'Y':
      if (year_) return true;
      year_ = true;
      order_ += 'y';
      return true;
    default:
      return false;
  }
}

// Takes the text before the field just taken, `fields` the count of fields before it. The
// joints are kept while each field is a new one, no month is written by name, no text stands
// before the first field and each joint is the date delimiter alone, blanks beside it aside.
void DateFieldWalk::TakeJoint(std::size_t fields) {
  std::string bare;
  for (const char c : text_) {
    if (c != ' ') bare += c;
  }
  keeps_joints_ = keeps_joints_ && order_.size() > fields && !month_by_name_ &&
                  (fields == 0 ? text_.empty() : bare == date_delimiter_);
  if (keeps_joints_ && fields > 0) {
    std::string own;  // blanks and the one delimiter
    for (const char c : text_) own += c == ' ' ? std::string_view(" ") : joint_;
    joints_.push_back(std::move(own));
  }
  text_.clear();
}

std::optional<std::string> DateFieldWalk::Pattern() const {
  if (order_.empty()) return std::nullopt;
  const bool keeps_joints = keeps_joints_ && text_.empty();
  const std::string month = month_by_name_ ? (day_ == "d" ? "M" : "MM") : month_;
  std::string pattern;
  for (std::size_t i = 0; i < order_.size(); ++i) {
    if (i > 0) pattern += keeps_joints ? std::string_view(joints_[i - 1]) : joint_;
    pattern += order_[i] == 'd' ? day_ : order_[i] == 'm' ? month : "yyyy";
  }
  return pattern;
}

// The numeric short date pattern: day, month and year in the order in which the locale writes
// them, each once, with a four-digit year whatever the locale's year is, so that the text reads
// back. A date of numbers alone, each two joined by the date delimiter with or without blanks
// beside it, keeps those joints, which read back; any other date (a month or weekday name, other
// text, two different delimiters) is joined by the bare date delimiter, since texts read only
// numbers joined by the date delimiter. A month written by name takes the padding of the day.
// Nothing when a conversion has no pattern letter or the date has no field.
//   "%d. %m. %y" gives "dd. MM. yyyy"; "%A, %d %B, %Y" gives "dd/MM/yyyy" under "/"
std::optional<std::string> ShortDatePatternOf(const std::vector<Token>& tokens,
                                              std::string_view date_delimiter,
                                              std::string_view time_delimiter) {
  // The pattern reads "/" as the date delimiter, so "/" stands in for a delimiter that the
  // pattern would read otherwise: a quote, or a ":" that is not the time delimiter.
  const bool read_otherwise = date_delimiter == "'" || date_delimiter == "\"" ||
                              (date_delimiter == ":" && time_delimiter != ":");
  DateFieldWalk walk(date_delimiter, read_otherwise ? "/" : date_delimiter);
  for (const Token& token : tokens) {
    if (!walk.Take(token)) return std::nullopt;
  }
  return walk.Pattern();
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

  // The time delimiter is the punctuation between the hours and the minutes, else ":".
  char hour = 0;
  std::string time_delimiter = ":";
  for (std::size_t i = 0; i < time.size(); ++i) {
    if (time[i].kind == Token::kConversion &&
        std::string_view("HIkl").find(time[i].letter) != std::string_view::npos) {
      hour = time[i].letter;
      std::size_t next = i + 1;
      while (next < time.size() && time[next].kind == Token::kLiteral) ++next;
      if (next < time.size() && time[next].kind == Token::kConversion && time[next].letter == 'M') {
        time_delimiter = PunctuationBetween(time, i, next).value_or(":");
      }
      break;
    }
  }
  const std::string date_delimiter = DateDelimiterOf(date);
  if (auto pattern = ShortDatePatternOf(date, date_delimiter, time_delimiter)) {
    intl["sShortDate"] = std::move(*pattern);
  }
  intl["sDate"] = date_delimiter;
  intl["sTime"] = time_delimiter;
  // A 12-hour time without its marker names two times, so a locale whose morning or afternoon
  // marker is empty is shown on the 24-hour clock.
  const bool hours_of_day = HasConversion(time, "Hk") && !HasConversion(time, "p");
  intl["iTime"] = hours_of_day || am_str.empty() || pm_str.empty() ? "1" : "0";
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
