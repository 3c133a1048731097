// SPDX-License-Identifier: GPL-3.0-or-later
// The pieces every line of the journal is made of, for the codecs of its lines (record_codec.h)
// and of a step's body (body_codec.h): ids, times as exact decimals, escaped bytes and
// tab-separated fields. Each piece has one writer and one reader here, and the reader takes back
// exactly what the writer gives.

#ifndef KALENDO_CORE_HISTORY_INTERNAL_RECORD_TEXT_H_
#define KALENDO_CORE_HISTORY_INTERNAL_RECORD_TEXT_H_

#include <time.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kalendo::record {

inline constexpr long kNanosecondsPerSecond = 1'000'000'000;

// Whether `text` is a step's id: 16 lowercase hex digits.
bool IsId(std::string_view text) noexcept;

// Whether the nanoseconds of `time` lie in [0, 1e9), as every time written must.
constexpr bool ValidTime(const timespec& time) noexcept {
  return time.tv_nsec >= 0 && time.tv_nsec < kNanosecondsPerSecond;
}

// Appends `time` as its exact decimal value, as a person reads it: {-2, 500000000} is
// "-1.500000000"; with `short_form` a whole second drops its fraction ("1700000000").
void AppendTime(std::string& out, const timespec& time, bool short_form);
// The time a text of AppendTime gives; the fraction may be left out only with `short_form`.
std::optional<timespec> ParseTime(std::string_view text, bool short_form) noexcept;

// a - b and a + b, or nothing where the result does not fit.
std::optional<timespec> Difference(const timespec& a, const timespec& b) noexcept;
std::optional<timespec> Sum(const timespec& a, const timespec& b) noexcept;

// Appends `bytes` with a backslash doubled and every byte that could break a line or a field, or
// hide in a text editor, written as \xhh: controls, DEL and bytes that start no well-formed UTF-8
// sequence.
void AppendEscaped(std::string& out, std::string_view bytes);
// Reads into `bytes` (its old content dropped, its room kept) what an escaped field stands for;
// false for a field with a raw control byte, an unknown escape or a NUL, none of which a field
// written holds.
bool ParseEscaped(std::string_view field, std::string& bytes);

// Splits `line` at its tabs into `fields` and gives how many it found; the last of them takes
// the rest of the line, tabs and all, once all but one are taken.
//   Split("a\tb\tc", three)  // 3: "a", "b", "c"
//   Split("a\tb\tc", two)    // 2: "a", "b\tc"
std::size_t Split(std::string_view line, std::span<std::string_view> fields) noexcept;

// A whole decimal number, as the journal writes counts, devices and inodes.
std::optional<std::uint64_t> Number(std::string_view text) noexcept;
// The value of a "name=value" field, and that value read as a number or a time.
std::optional<std::string_view> Labelled(std::string_view field, std::string_view name) noexcept;
std::optional<std::uint64_t> LabelledNumber(std::string_view field, std::string_view name) noexcept;
std::optional<timespec> LabelledTime(std::string_view field, std::string_view name,
                                     bool short_form) noexcept;

// Whether `name` is one component (not empty, no '/', no NUL, neither "." nor "..", which would
// name the directory itself or the one above it), and whether `path` is an absolute path without
// NUL, as a member's name and a directory's path must be.
bool ValidName(std::string_view name) noexcept;
bool ValidDirectoryPath(std::string_view path) noexcept;

}  // namespace kalendo::record

#endif  // KALENDO_CORE_HISTORY_INTERNAL_RECORD_TEXT_H_
