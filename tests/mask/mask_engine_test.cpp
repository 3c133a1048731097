// SPDX-License-Identifier: GPL-3.0-or-later
#include "mask/mask_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/time/utf8.h"

namespace kalendo {
namespace {

// Drives a MaskEngine as a program and a user would, and checks what it shows, reads back, selects
// and answers. Most tests write a text with SetText, let Play turn a short script into clicks,
// keys, typed characters and pastes, and then compare the state left behind. Tables use "/" and
// ":"; Localize has to translate the written text, the script and the expected display with the
// same delimiters the engine was built with. Positions are counted in code points, so caret and
// selection numbers hold for every delimiter set.
constexpr std::string_view kDateTimeMask = "!00/00/0000 00:00:00;1;_";
// Nine digit positions without separators. Under this mask a text sits at the right end and blanks
// in front of it are left out when read: "-1" shows as "_______-1" and reads back as "-1".
constexpr std::string_view kDosTimeMask = "!000000000;0;_";
// Fills all 19 positions, so any blank in a later display was put there by an edit.
constexpr const char* kFull = "03/05/1996 14:03:04";
constexpr const char* kTemplate = "__/__/____ __:__:__";

// Strings instead of single chars, because a delimiter such as "年" takes three bytes in UTF-8 yet
// fills one position.
struct Delimiters {
  const char* date;
  const char* time;
};

// Every table written with "/" and ":" runs again under other regional delimiters; each pair
// differs, so a typed time delimiter never passes for a date delimiter.
constexpr Delimiters kDelimiterSets[] = {{"/", ":"}, {".", ":"}, {"年", "時"}};
// Localize leaves a text unchanged with this pair, which suits tests that must type exactly what
// the table says.
constexpr Delimiters kSlashColon = {"/", ":"};

// Going byte by byte does not break multibyte text: in UTF-8 the bytes of "/" and ":" never occur
// inside a longer sequence. With {"年", "時"}, "03/05" becomes "03年05".
std::string Localize(std::string_view text, const Delimiters& delimiters) {
  std::string out;
  for (const char c : text) {
    if (c == '/') {
      out += delimiters.date;
    } else if (c == ':') {
      out += delimiters.time;
    } else {
      out += c;
    }
  }
  return out;
}

// A byte that starts no well-formed sequence becomes an entry of its own, so the loop advances by
// at least one byte and keeps malformed text whole. "5年" gives "5" and "年".
std::vector<std::string> CodePoints(std::string_view text) {
  std::vector<std::string> points;
  for (std::size_t pos = 0; pos < text.size(); pos += Utf8SequenceLength(text, pos)) {
    points.emplace_back(text.substr(pos, Utf8SequenceLength(text, pos)));
  }
  return points;
}

// What the field shows, its positions joined as a display draws them.
std::string Shown(const MaskEngine& engine) {
  // Joining loses the borders between positions. Stray bytes from neighbouring positions can merge
  // into one code point, so the number of positions must come from ShownCharacters().
  std::string text;
  for (const std::string& character : engine.ShownCharacters()) text += character;
  return text;
}

// Runs a script of user actions, steps separated by "|", and returns one letter per key or typed
// character: "." handled, "B" refused (a beep), "X" a failed check. Steps: "@N" clicks position N
// of the focused field,
// "tab" enters the field by Tab, "<Key>" or "<S-Key>" presses a key (with Shift), "paste:TEXT"
// pastes, "write:TEXT" is a program write; any other step types its characters one by one. Texts
// are localized.
std::string Play(MaskEngine& engine, std::string_view script, const Delimiters& delimiters) {
  using Key = MaskEngine::Key;
  static const struct {
    std::string_view name;
    Key key;
  } kKeys[] = {{"Del", Key::kDelete},  {"BS", Key::kBackspace}, {"Left", Key::kLeft},
               {"Right", Key::kRight}, {"Home", Key::kHome},    {"End", Key::kEnd},
               {"Up", Key::kUp},       {"Down", Key::kDown},    {"Esc", Key::kEscape},
               {"Enter", Key::kEnter}};
  const auto letter = [](MaskEngine::Reply reply) {
    switch (reply) {
      case MaskEngine::Reply::kDone:
        return '.';
      case MaskEngine::Reply::kRefused:
        return 'B';
      case MaskEngine::Reply::kInvalid:
        return 'X';
    }
    // Reached only for a value outside the cases above. No table expects "?", so such a reply
    // fails the comparison.
    return '?';
  };
  std::string replies;
  while (!script.empty()) {
    // find returns npos for the last step; min turns that into the end of the script.
    const std::size_t bar = std::min(script.find('|'), script.size());
    std::string_view s = script.substr(0, bar);
    // Removing more than the view holds is undefined, hence the min. For "@0|5/3" the first round
    // drops three characters; the second finds no bar and drops the remaining three, which ends
    // the loop.
    script.remove_prefix(std::min(bar + 1, script.size()));
    // Clicks, Tab, pastes and writes add no letter to the replies, so "@0|9|paste:1|<Esc>" yields
    // just "..", for the typed 9 and Escape. A lone "@" is too short for a click and is typed.
    if (s.size() > 1 && s[0] == '@') {
      engine.PlaceCaret(std::stoul(std::string(s.substr(1))));
    } else if (s == "tab") {
      engine.EnterField(MaskEngine::Entry::kByTab);
    } else if (s.starts_with("paste:")) {
      engine.Paste(Localize(s.substr(6), delimiters));
    } else if (s.starts_with("write:")) {
      engine.SetText(Localize(s.substr(6), delimiters));
    } else if (s.size() > 2 && s.front() == '<' && s.back() == '>') {
      // "<S-Right>" becomes "S-Right", then shift is set and "Right" is looked up.
      std::string_view name = s.substr(1, s.size() - 2);
      const bool shift = name.starts_with("S-");
      if (shift) name.remove_prefix(2);
      bool found = false;
      for (const auto& k : kKeys) {
        if (k.name != name) continue;
        replies += letter(engine.Press(k.key, shift));
        found = true;
      }
      // Without this a misspelt key would be skipped, and the row would fail only through its
      // replies, or not at all if it ignores them.
      EXPECT_TRUE(found) << "no key " << name;
    } else {
      // Splitting comes after localizing, so a three-byte delimiter reaches TypeChar as one
      // character and gives one reply.
      for (const std::string& c : CodePoints(Localize(s, delimiters))) {
        replies += letter(engine.TypeChar(c));
      }
    }
  }
  return replies;
}

// Nothing is written before the checks, so they see the state straight after construction. Blank
// positions show the mask's blank character but read back as spaces, as "**-**" and "  -  " show.
TEST(MaskEngine, ParsesMaskAndStartsBlank) {
  const struct {
    std::string_view mask;
    const char* date;
    const char* time;
    std::size_t positions;
    const char* shown;
    const char* text;
  } kCases[] = {
      {kDateTimeMask, "/", ":", 19, kTemplate, "  /  /       :  :  "},
      {kDateTimeMask, ".", "-", 19, "__.__.____ __-__-__", "  .  .       -  -  "},
      {kDateTimeMask, "年", "時", 19, "__年__年____ __時__時__", "  年  年       時  時  "},
      // Only the first code point of a delimiter shows; an empty one leaves the mask's own.
      {kDateTimeMask, "年月", "", 19, "__年__年____ __:__:__", "  年  年       :  :  "},
      {kDosTimeMask, "/", ":", 9, "_________", ""},
      // No "!": leading blanks are read as spaces, not dropped.
      {"000;0", "/", ":", 3, "___", "   "},
      {"00-00;1;*", "/", ":", 5, "**-**", "  -  "},
      // A ";" before the last four characters is a separator like any other character.
      {"0;0000", "/", ":", 6, "_;____", " ;    "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.mask) + " " + c.date + " " + c.time);
    const MaskEngine engine(c.mask, c.date, c.time);
    EXPECT_EQ(engine.PositionCount(), c.positions);
    EXPECT_EQ(Shown(engine), c.shown);
    EXPECT_EQ(engine.Text(), c.text);
    EXPECT_FALSE(engine.ChangedByUser());
  }
}

// The written text is cut at the mask's separators, and each group is set against the right end of
// its positions: "96" becomes "__96", and "04 pm" keeps only "pm". If a separator is missing, the
// rest falls into the current group: "03-05-1996 14:03:04" has no date delimiter, so its last two
// characters, "04", land in the first group and all others stay blank.
TEST(MaskEngine, WriteFitsDateTimeGroupByGroup) {
  const struct {
    const char* written;
    const char* shown;
  } kCases[] = {
      {kFull, kFull},
      {"05/03/1996", "05/03/1996 __:__:__"},
      {"5/3/96 2:03:04 pm", "_5/_3/__96 _2:03:pm"},
      {"03/05/1996 14:03:04 extra", "03/05/1996 14:03:ra"},
      {"03-05-1996 14:03:04", "04/__/____ __:__:__"},
      {"", kTemplate},
      // Groups count code points.
      {"1ä5/3/1996", "ä5/_3/1996 __:__:__"},
  };
  for (const Delimiters& d : kDelimiterSets) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(Localize(c.written, d));
      MaskEngine engine(kDateTimeMask, d.date, d.time);
      engine.SetText(Localize(c.written, d));
      EXPECT_EQ(Shown(engine), Localize(c.shown, d));
      // Guards against counting bytes: a delimiter of three bytes must still take one position.
      EXPECT_EQ(CodePoints(Shown(engine)).size(), 19u);
    }
  }
}

TEST(MaskEngine, ReadBackOfShortYearShiftsOnRewrite) {
  for (const Delimiters& d : kDelimiterSets) {
    SCOPED_TRACE(d.date);
    MaskEngine first(kDateTimeMask, d.date, d.time);
    first.SetText(Localize("5/3/96 2:03:04 pm", d));
    const std::string text = first.Text();
    EXPECT_EQ(text, Localize(" 5/ 3/  96  2:03:pm", d));

    MaskEngine second(kDateTimeMask, d.date, d.time);
    second.SetText(text);
    // The year reads back as "  96", and its first space is taken for the separator between date
    // and time. The year group is therefore empty, and " 96  2" goes to the hour, which keeps the
    // last two characters and shows "_2".
    EXPECT_EQ(Shown(second), Localize("_5/_3/____ _2:03:pm", d));

    // With every group full, the display survives the trip.
    first.SetText(Localize(kFull, d));
    second.SetText(first.Text());
    EXPECT_EQ(Shown(second), Localize(kFull, d));
  }
}

// Texts longer than the mask are kept whole: "1000013824" shows ten characters in a field of nine
// positions. A written space stays a space and survives in front, as in " 12", whereas a written
// "_" counts as a blank: it is dropped in front and reads as a space in "1_2".
TEST(MaskEngine, WriteAndReadDosTime) {
  const struct {
    const char* written;
    const char* shown;
    const char* text;
  } kCases[] = {
      {"", "_________", ""},
      {"2162688", "__2162688", "2162688"},
      {"-1", "_______-1", "-1"},
      {"543518818", "543518818", "543518818"},
      {"1000013824", "1000013824", "1000013824"},
      {" 12", "______ 12", " 12"},
      {"1ä", "_______1ä", "1ä"},
      {"\xff"
       "1",
       "_______\xff"
       "1",
       "\xff"
       "1"},
      // Blank characters in the text itself do not survive the trip.
      {"_12", "_______12", "12"},
      {"1_2", "______1_2", "1 2"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.written);
    MaskEngine engine(kDosTimeMask, "/", ":");
    engine.SetText(c.written);
    EXPECT_EQ(Shown(engine), c.shown);
    EXPECT_EQ(engine.Text(), c.text);
  }
}

// The "!" decides the side. Over the digit positions of "00-00", "123" becomes "*1-23" with it and
// "12-3*" without it; the second reads back as "123 ", because blanks at the right end are kept as
// spaces.
TEST(MaskEngine, WriteUnderOtherMasks) {
  const struct {
    std::string_view mask;
    const char* written;
    const char* shown;
    const char* text;
  } kCases[] = {
      // Without "!" a group is padded and cut on its right.
      {"00-00;1;*", "1-2345", "1*-23", "1 -23"},
      // A field that keeps only its digit positions lays the text over them.
      {"!00-00;0;*", "123", "*1-23", "123"},
      {"00-00;0;*", "123", "12-3*", "123 "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.mask) + " " + c.written);
    MaskEngine engine(c.mask, "/", ":");
    engine.SetText(c.written);
    EXPECT_EQ(Shown(engine), c.shown);
    EXPECT_EQ(engine.Text(), c.text);
  }
}

TEST(MaskEngine, ShownCharactersKeepStrayBytesApart) {
  // A stray lead byte as the delimiter, then a group cut down to two stray continuation bytes:
  // the joined text reads as one code point where the field has three positions.
  MaskEngine engine(kDateTimeMask, "\xe5", ":");
  // The second group is "x\xb9\xb4" and keeps its last two bytes. Behind the delimiter byte they
  // spell the three bytes of "年".
  engine.SetText("12\xe5x\xb9\xb4");
  const std::vector<std::string> expected = {"1", "2", "\xe5", "\xb9", "\xb4", "\xe5"};
  const std::vector<std::string>& shown = engine.ShownCharacters();
  // Has to be an assertion that stops the test, since the next line reaches six elements into the
  // vector.
  ASSERT_EQ(shown.size(), 19u);
  EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + 6), expected);
  // Three positions merge into one code point, so 19 positions count as 17.
  EXPECT_EQ(CodePoints(Shown(engine)).size(), 17u);
}

// Typing steps over a separator at once: a digit at position 1 leaves the caret at 3. Paste steps
// over it only when another character follows, so "0305" ends at 5, on the separator. In "03/05"
// the pasted separator itself uses up position 3 as a blank; 0 goes to 4, 5 goes to 6, and the
// caret ends at 7.
TEST(MaskEngine, UserEditing) {
  const struct {
    const char* name;
    std::string_view mask;
    const char* written;
    const char* steps;
    const char* shown;
    std::size_t caret;
    bool changed;
    const char* replies;
  } kCases[] = {
      {"digit replaces and steps over a separator", kDateTimeMask, kFull, "@1|7",
       "07/05/1996 14:03:04", 3, true, "."},
      {"digits fill the field", kDateTimeMask, "", "@0|03051996140304", kFull, 19, true,
       ".............."},
      {"nothing is added behind the last position", kDateTimeMask, kFull, "@18|99",
       "03/05/1996 14:03:09", 19, true, ".B"},
      {"a letter is refused", kDateTimeMask, kFull, "@0|a", kFull, 0, false, "B"},
      {"Ctrl+C, Ctrl+V and Ctrl+X are refused", kDateTimeMask, kFull, "@0|\x03\x16\x18", kFull, 0,
       false, "BBB"},
      {"the next separator moves the caret behind it", kDateTimeMask, "", "@0|5/3",
       "5_/3_/____ __:__:__", 4, true, "..."},
      {"the blank between date and time is a separator", kDateTimeMask, kFull, "@6| ", kFull, 11,
       false, "."},
      {"a separator other than the next one is refused", kDateTimeMask, kFull, "@0|:", kFull, 0,
       false, "B"},
      {"a character typed on a separator is dropped", kDateTimeMask, kFull, "@2|7", kFull, 3, false,
       "."},
      {"a selection is blanked, then the digit lands on its start", kDateTimeMask, kFull,
       "@0|<S-Right>|<S-Right>|7", "7_/_5/1996 14:03:04", 1, true, "..."},
      {"after Tab the first digit blanks the field", kDateTimeMask, kFull, "tab|1",
       "1_/__/____ __:__:__", 1, true, "."},
      {"after Tab a refused character still blanks the field", kDateTimeMask, kFull, "tab|x",
       kTemplate, 0, true, "B"},
      {"Delete blanks at the caret", kDateTimeMask, kFull, "@4|<Del>", "03/0_/1996 14:03:04", 4,
       true, "."},
      {"Delete on a separator does nothing", kDateTimeMask, kFull, "@2|<Del>", kFull, 2, false,
       "."},
      {"Delete blanks the selected digit positions", kDateTimeMask, kFull,
       "@4|<S-Right>|<S-Right>|<Del>", "03/0_/__96 14:03:04", 4, true, "..."},
      {"Backspace blanks the previous digit position", kDateTimeMask, kFull, "@3|<BS>",
       "0_/05/1996 14:03:04", 1, true, "."},
      {"Backspace at the first position does nothing", kDateTimeMask, kFull, "@0|<BS>", kFull, 0,
       false, "."},
      {"Backspace behind the last position", kDateTimeMask, kFull, "<End>|<BS>",
       "03/05/1996 14:03:0_", 18, true, ".."},
      {"Right steps over a separator", kDateTimeMask, kFull, "@1|<Right>", kFull, 3, false, "."},
      {"Left steps over a separator", kDateTimeMask, kFull, "@3|<Left>", kFull, 1, false, "."},
      {"Left from a separator", kDateTimeMask, kFull, "@2|<Left>", kFull, 1, false, "."},
      {"Left stops at the first position", kDateTimeMask, kFull, "@0|<Left>", kFull, 0, false, "."},
      {"Right stops behind the last position", kDateTimeMask, kFull, "@18|<Right>|<Right>", kFull,
       19, false, ".."},
      {"End goes behind the last position", kDateTimeMask, kFull, "@7|<End>", kFull, 19, false,
       "."},
      {"Home goes to the first position", kDateTimeMask, kFull, "@7|<Home>", kFull, 0, false, "."},
      {"Up and Down do nothing", kDateTimeMask, kFull, "@7|<Up>|<Down>", kFull, 7, false, ".."},
      {"paste steps over separators", kDateTimeMask, "", "@0|paste:0305", "03/05/____ __:__:__", 5,
       false, ""},
      {"a pasted non-digit becomes blank", kDateTimeMask, kFull, "@0|paste:1a2",
       "1_/25/1996 14:03:04", 4, false, ""},
      {"a pasted separator moves on to the next position", kDateTimeMask, "", "@0|paste:03/05",
       "03/_0/5___ __:__:__", 7, false, ""},
      {"paste drops what passes the end", kDateTimeMask, kFull, "@17|paste:98765",
       "03/05/1996 14:03:98", 19, false, ""},
      {"paste starts at the start of a selection", kDateTimeMask, kFull, "tab|paste:12",
       "12/05/1996 14:03:04", 2, false, ""},
      {"paste clears the changed flag and is what Escape keeps", kDateTimeMask, kFull,
       "@0|9|paste:1|<Esc>", "91/05/1996 14:03:04", 2, false, ".."},
      {"Escape brings back the written text", kDateTimeMask, kFull, "@0|99|<Del>|<Esc>", kFull, 3,
       false, "...."},
      {"Escape brings back the text shown on entry", kDateTimeMask, kFull, "@0|1|tab|2|<Esc>",
       "13/05/1996 14:03:04", 1, false, "..."},
      {"a program write clears the changed flag", kDateTimeMask, kFull,
       "@0|9|write:05/03/1996|<Esc>", "05/03/1996 __:__:__", 1, false, ".."},
      {"Enter fails on the first blank digit position", kDateTimeMask, "05/03/1996", "@0|1|<Enter>",
       "15/03/1996 __:__:__", 11, true, ".X"},
      {"Enter in a complete field does nothing", kDateTimeMask, kFull, "@0|1|<Enter>",
       "13/05/1996 14:03:04", 1, true, ".."},
      {"Enter in an unchanged field does not check", kDateTimeMask, "", "@0|<Enter>", kTemplate, 0,
       false, "."},
      {"only nine of ten digits can be overwritten", kDosTimeMask, "1000013824", "@8|77",
       "1000013874", 9, true, ".B"},
      {"End stays before a tenth digit", kDosTimeMask, "1000013824", "<End>|5", "1000013824", 9,
       false, ".B"},
      {"after Tab a tenth digit is kept", kDosTimeMask, "1000013824", "tab|5", "5________4", 1,
       true, "."},
      {"a written minus is overwritten", kDosTimeMask, "-1", "@7|5", "_______51", 8, true, "."},
      {"a DosTime paste stops after nine positions", kDosTimeMask, "", "@6|paste:12345",
       "______123", 9, false, ""},
  };
  for (const Delimiters& d : kDelimiterSets) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + " under " + d.date + d.time);
      MaskEngine engine(c.mask, d.date, d.time);
      // Sets the text that Escape brings back and leaves the changed flag clear, so a true flag at
      // the end comes from the script alone.
      engine.SetText(Localize(c.written, d));
      // The script runs inside this comparison, so it must come before the state checks below. A
      // mismatch in the replies does not stop those checks.
      EXPECT_EQ(Play(engine, c.steps, d), c.replies);
      EXPECT_EQ(Shown(engine), Localize(c.shown, d));
      EXPECT_EQ(engine.Caret(), c.caret);
      EXPECT_EQ(engine.ChangedByUser(), c.changed);
    }
  }
}

TEST(MaskEngine, TypingFollowsTheDelimitersShown) {
  const struct {
    const char* date;
    const char* typed;
    std::size_t caret;
    const char* replies;
  } kCases[] = {
      {"年", "5年", 3, ".."},
      {"年", "5/", 1, ".B"},
      {".", "5.", 3, ".."},
      {".", "5/", 1, ".B"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.date) + " " + c.typed);
    MaskEngine engine(kDateTimeMask, c.date, ":");
    // The script is passed with kSlashColon so that it is not translated. Under "年" a typed "/"
    // must be refused with the caret still at 1, while a typed "年" moves it from 1 to 3, behind
    // the delimiter at 2.
    EXPECT_EQ(Play(engine, std::string("@0|") + c.typed, kSlashColon), c.replies);
    EXPECT_EQ(engine.Caret(), c.caret);
  }
}

// A selection includes the position it began on and the one the caret is on. Shift+Right from 1
// skips the separator to 3 and covers 1 to 3, a length of 3. Shift+Left twice from 4 ends at 1
// with a length of 4, and the caret stays at the moving end.
TEST(MaskEngine, Selection) {
  const struct {
    const char* name;
    std::string_view mask;
    const char* written;
    const char* steps;
    std::size_t start;
    std::size_t length;
    std::size_t caret;
  } kCases[] = {
      {"the caret's position is selected", kDateTimeMask, kFull, "@4", 4, 1, 4},
      {"a clicked separator is selected", kDateTimeMask, kFull, "@2", 2, 1, 2},
      {"behind the last position nothing is selected", kDateTimeMask, kFull, "<End>", 19, 0, 19},
      {"a click past the end goes behind the last position", kDateTimeMask, kFull, "@40", 19, 0,
       19},
      {"Shift+Right selects across a separator", kDateTimeMask, kFull, "@1|<S-Right>", 1, 3, 3},
      {"Shift+Left selects to the left", kDateTimeMask, kFull, "@4|<S-Left>|<S-Left>", 1, 4, 1},
      {"Shift back to the start selects one position", kDateTimeMask, kFull,
       "@4|<S-Right>|<S-Left>", 4, 1, 4},
      {"Tab selects the whole text", kDateTimeMask, kFull, "tab", 0, 19, 0},
      {"Tab selects all of a long DosTime", kDosTimeMask, "1000013824", "tab", 0, 10, 0},
      {"a move ends the selection", kDateTimeMask, kFull, "tab|<Right>", 1, 1, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    MaskEngine engine(c.mask, "/", ":");
    engine.SetText(c.written);
    // Replies are not compared here, but an unknown key name in a script still fails the test
    // inside Play.
    Play(engine, c.steps, kSlashColon);
    EXPECT_EQ(engine.SelectionStart(), c.start);
    EXPECT_EQ(engine.SelectionLength(), c.length);
    EXPECT_EQ(engine.Caret(), c.caret);
  }
}

// The check applies only while the user's change flag is set, and it looks for a blank or a space
// at a digit position, not for digits as such. With "05/03/1996" written and one digit typed, the
// date fills positions 0 to 9 and the separator is 10, so the first failure is 11.
TEST(MaskEngine, ExitCheckNamesFirstFailingPosition) {
  const struct {
    const char* name;
    std::string_view mask;
    const char* written;
    const char* steps;
    // No value means that the field may be left.
    std::optional<std::size_t> failing;
  } kCases[] = {
      {"an unchanged blank field is not checked", kDateTimeMask, "", "", std::nullopt},
      {"a pasted field is not checked", kDateTimeMask, "", "@0|paste:1", std::nullopt},
      {"a complete field passes", kDateTimeMask, kFull, "@0|1", std::nullopt},
      {"a date without a time fails on the hour", kDateTimeMask, "05/03/1996", "@0|1", 11},
      {"a blank before eight digits fails on the first position", kDosTimeMask, "12345678", "@3|9",
       0},
      {"a space at a digit position fails", kDosTimeMask, " 12345678", "@1|1", 0},
      {"letters and a minus written by the program pass", kDosTimeMask, "-1234567a", "@1|9",
       std::nullopt},
      {"letters in a date and time pass", kDateTimeMask, "ab/cd/efgh ij:kl:mn", "@0|1",
       std::nullopt},
      {"Escape makes the field leavable", kDateTimeMask, "05/03/1996", "@0|1|<Esc>", std::nullopt},
  };
  for (const Delimiters& d : kDelimiterSets) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + " under " + d.date + d.time);
      MaskEngine engine(c.mask, d.date, d.time);
      engine.SetText(Localize(c.written, d));
      Play(engine, c.steps, d);
      // Taken before CheckExit, because a failing check moves the caret. The display must stay the
      // same either way.
      const std::size_t caret = engine.Caret();
      const std::string shown = Shown(engine);
      EXPECT_EQ(engine.CheckExit(), c.failing);
      EXPECT_EQ(Shown(engine), shown);
      if (c.failing) {
        // On failure the caret goes to the blank position and selects it, ready to be filled. The
        // changed flag stays set, so the next attempt to leave is checked again.
        EXPECT_EQ(engine.Caret(), *c.failing);
        EXPECT_EQ(engine.SelectionStart(), *c.failing);
        EXPECT_EQ(engine.SelectionLength(), 1u);
        EXPECT_TRUE(engine.ChangedByUser());
      } else {
        EXPECT_EQ(engine.Caret(), caret);
      }
    }
  }
}

TEST(MaskEngine, FailedExitCheckHoldsUntilFilledOrEscaped) {
  MaskEngine engine(kDosTimeMask, "/", ":");
  engine.SetText("12345678");
  Play(engine, "@3|9", kSlashColon);
  ASSERT_EQ(engine.CheckExit(), 0u);
  // Clicking elsewhere does not lift the failure: the next check reports position 0 again and
  // brings the caret back there.
  engine.PlaceCaret(5);
  EXPECT_EQ(engine.CheckExit(), 0u);
  EXPECT_EQ(Shown(engine), "_12945678");

  // No click comes first: the 7 lands on position 0 only because the failed check put the caret
  // there.
  Play(engine, "7", kSlashColon);
  EXPECT_EQ(Shown(engine), "712945678");
  EXPECT_EQ(engine.CheckExit(), std::nullopt);

  // A passed check does not clear the changed flag, so blanking a position afterwards fails again.
  Play(engine, "@0|<Del>", kSlashColon);
  ASSERT_EQ(engine.CheckExit(), 0u);
  // Escape returns to the written text, not to "712945678", which had passed the check. It also
  // clears the changed flag, so the field can be left although its first position is blank.
  Play(engine, "<Esc>", kSlashColon);
  EXPECT_EQ(Shown(engine), "_12345678");
  EXPECT_EQ(engine.Text(), "12345678");
  EXPECT_EQ(engine.CheckExit(), std::nullopt);
}

}  // namespace
}  // namespace kalendo
