// SPDX-License-Identifier: GPL-3.0-or-later
// The texts in which photos write a date and time, and a UTC offset.
//
// Exif writes "YYYY:MM:DD HH:MM:SS" (some writers use '-' in the date or 'T' between date and
// time, or pad with spaces and NULs), its sub-seconds as bare decimal digits ("123" is .123 s)
// and its offset as "+HH:MM". XMP writes ISO 8601: "YYYY-MM-DDThh:mm[:ss[.s+]][Z|±hh:mm]"; some
// writers put the Exif form there instead ("YYYY:MM:DD hh:mm:ss"), which exiftool reads, and so
// is it read, with a fraction and a zone where they follow. A text of blanks, zeros or colons,
// which cameras write for a clock never set, names no time.

#ifndef KALENDO_CORE_PHOTO_EXIF_DATE_H_
#define KALENDO_CORE_PHOTO_EXIF_DATE_H_

#include <optional>
#include <string_view>

#include "core/time/datetime.h"

namespace kalendo {

// A date and time as a text names it, checked to be a valid one of years 1 to 9999.
struct DateTimeText {
  DateParts date{};
  TimeParts time{};  // millisecond 0 unless the text has a fraction
  // An XMP text's own zone designator ("Z", "+02:00"), empty where it has none.
  std::string_view zone;
};

// The date and time of an Exif text; nothing for any other text.
//   ParseExifDateTime("2022:06:05 15:33:32")  // {2022, 6, 5}, {15, 33, 32, 0}
//   ParseExifDateTime("    :  :     :  :  ")  // nothing
std::optional<DateTimeText> ParseExifDateTime(std::string_view text) noexcept;

// The date and time of an XMP text, with its fraction and zone designator; a date without a time
// gives nothing.
//   ParseXmpDateTime("2022-06-05T15:33:32.5+02:00")  // ..., {15, 33, 32, 500}, zone "+02:00"
//   ParseXmpDateTime("2022:06:05 15:33:32")          // ..., {15, 33, 32, 0}, no zone
std::optional<DateTimeText> ParseXmpDateTime(std::string_view text) noexcept;

// The millisecond of Exif sub-seconds, further digits cut off; nothing for a text without a
// leading digit (spaces before it allowed).
//   MillisecondOfSubSeconds("5")     // 500
//   MillisecondOfSubSeconds("1234")  // 123
std::optional<int> MillisecondOfSubSeconds(std::string_view text) noexcept;

// The minutes east of UTC of "+HH:MM" or "-HH:MM" within ±14:00, trailing NULs and spaces
// allowed; "Z" as well where `allow_z`; nothing for any other text.
//   MinutesEastOfOffset("-05:30", false)  // -330
//   MinutesEastOfOffset("+15:00", false)  // nothing
//   MinutesEastOfOffset("   :  ", false)  // nothing
std::optional<int> MinutesEastOfOffset(std::string_view text, bool allow_z) noexcept;

}  // namespace kalendo

#endif  // KALENDO_CORE_PHOTO_EXIF_DATE_H_
