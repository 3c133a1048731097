// SPDX-License-Identifier: GPL-3.0-or-later
// Drives a masked field with a random mask and delimiters through random writes, keys, typed
// characters, pastes, clicks and checks. Aborts when the shown text loses or gains positions
// (other than behind a long write into a field that keeps only its digits), when a position holds
// other than one code point, when the caret or the selection leaves the text, when a failed check
// names a filled position, or when a DosTime write of a text without the blank character does not
// read back unchanged.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/time/utf8.h"
#include "fuzz/fuzz_input.h"
#include "mask/mask_engine.h"

namespace {

using kalendo::MaskEngine;
using kalendo::fuzz::CodePointCount;
using kalendo::fuzz::IsWellFormed;

struct MaskChoice {
  std::string_view mask;
  std::size_t positions;
  std::size_t digits;  // digit positions; 0 when the text keeps its separators
  std::string_view blank;
  bool reads_back;  // a written text without the blank character reads back unchanged
};

constexpr MaskChoice kMasks[] = {
    {"!00/00/0000 00:00:00;1;_", 19, 0, "_", false},
    {"!000000000;0;_", 9, 9, "_", true},
    {"00-00;1;*", 5, 0, "*", false},
    {"!0 0:0;0;.", 5, 3, ".", false},
};

constexpr std::string_view kCharacters[] = {"0",  "5",  "9",    "/",    ":",
                                            " ",  "_",  "-",    ".",    "a",
                                            "年", "時", "\x16", "\xff", "\xf0\x9d\x84\x9e"};

void Require(bool condition) {
  if (!condition) std::abort();
}

// Mostly characters that mean something to a field, sometimes any code point at all (surrogates
// come out as stray bytes).
std::string Character(FuzzedDataProvider& data, std::string_view date, std::string_view time) {
  switch (data.ConsumeIntegralInRange(0, 3)) {
    case 0:
      return std::string(date);
    case 1:
      return std::string(time);
    case 2: {
      std::string encoded;
      kalendo::AppendUtf8(encoded, data.ConsumeIntegralInRange<char32_t>(0, 0x10FFFF));
      return encoded;
    }
    default:
      return std::string(data.PickValueInArray(kCharacters));
  }
}

std::string Text(FuzzedDataProvider& data, std::string_view date, std::string_view time) {
  if (data.ConsumeBool()) return data.ConsumeRandomLengthString(40);
  std::string text;
  for (int count = data.ConsumeIntegralInRange(0, 24); count > 0; --count) {
    text += Character(data, date, time);
  }
  return text;
}

// Writes a random text and gives the count of positions shown after it, which a write longer
// than a field that keeps only its digits extends.
std::size_t WriteText(FuzzedDataProvider& data, MaskEngine& engine, const MaskChoice& choice,
                      std::string_view date, std::string_view time) {
  const std::string text = Text(data, date, time);
  engine.SetText(text);
  const std::size_t written = CodePointCount(text);
  std::size_t length = choice.positions;
  if (choice.digits > 0 && written > choice.digits) length += written - choice.digits;
  if (choice.reads_back && text.find(choice.blank) == std::string::npos) {
    Require(engine.Text() == text);
  }
  Require(!engine.ChangedByUser());
  return length;
}

// Presses a random key, with or without Shift: no key is refused, and only Enter finds the text
// invalid.
void PressKey(FuzzedDataProvider& data, MaskEngine& engine) {
  const auto key = static_cast<MaskEngine::Key>(
      data.ConsumeIntegralInRange(0, static_cast<int>(MaskEngine::Key::kEnter)));
  const MaskEngine::Reply reply = engine.Press(key, data.ConsumeBool());
  Require(reply != MaskEngine::Reply::kRefused);
  Require(reply != MaskEngine::Reply::kInvalid || key == MaskEngine::Key::kEnter);
}

// Checks whether the field may be left: a failing check names a position the user left blank,
// where it puts the caret.
void CheckExit(MaskEngine& engine, const MaskChoice& choice) {
  const auto failing = engine.CheckExit();
  if (!failing) return;
  Require(*failing < choice.positions && engine.Caret() == *failing);
  const std::string& at = engine.ShownCharacters()[*failing];
  Require(at == choice.blank || at == " ");
  Require(engine.ChangedByUser());
}

// What every step keeps: `length` positions shown, each one code point, the caret and the
// selection within the text.
void RequireWellShown(const MaskEngine& engine, const MaskChoice& choice, std::size_t length) {
  const std::vector<std::string>& characters = engine.ShownCharacters();
  Require(characters.size() == length);
  std::string joined;
  // Stray bytes of neighbouring positions may join into one code point once concatenated, so
  // the joined texts are counted only when every position is a valid code point.
  bool all_valid = true;
  for (const std::string& character : characters) {
    Require(CodePointCount(character) == 1);
    all_valid = all_valid && IsWellFormed(character);
    joined += character;
  }
  if (all_valid) Require(CodePointCount(joined) == length);
  Require(engine.Caret() <= choice.positions);
  Require(engine.SelectionStart() + engine.SelectionLength() <= length);
  if (all_valid && choice.digits == 0) Require(CodePointCount(engine.Text()) == choice.positions);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  FuzzedDataProvider data(bytes, size);
  const MaskChoice& choice = data.PickValueInArray(kMasks);
  const std::string date = Character(data, "/", ":");
  const std::string time = Character(data, "/", ":");
  MaskEngine engine(choice.mask, date, time);
  Require(engine.PositionCount() == choice.positions);
  std::size_t length = choice.positions;

  for (int step = 0; step < 256 && data.remaining_bytes() > 0; ++step) {
    switch (data.ConsumeIntegralInRange(0, 6)) {
      case 0:
        length = WriteText(data, engine, choice, date, time);
        break;
      case 1:
        engine.TypeChar(Character(data, date, time));
        break;
      case 2:
        PressKey(data, engine);
        break;
      case 3:
        engine.Paste(Text(data, date, time));
        Require(!engine.ChangedByUser());
        break;
      case 4:
        engine.PlaceCaret(data.ConsumeIntegralInRange<std::size_t>(0, choice.positions + 3));
        break;
      case 5:
        engine.EnterField(data.ConsumeBool() ? MaskEngine::Entry::kByTab
                                             : MaskEngine::Entry::kOther);
        break;
      default:
        CheckExit(engine, choice);
        break;
    }
    RequireWellShown(engine, choice, length);
  }
  return 0;
}
