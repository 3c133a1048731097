// SPDX-License-Identifier: GPL-3.0-or-later
// The form of the stamp workbench's date-and-time fields under the user's regional settings.
//
// The fields have one shape in every locale: a date of two-digit day and month and four-digit
// year joined by the date delimiter, a blank, and a time of two-digit hours on the 24-hour clock,
// minutes and seconds joined by the time delimiter. The settings decide only the delimiters and
// the order of the date: day, month, year and month, day, year are kept; a date that the settings
// begin with its year (year, month, day or year, day, month) is held as year, month, day, so that
// a year always fills a group of four digits and never lands in a day's two. Each delimiter is the
// settings' own when that is one ASCII punctuation character, else "/" and ":", so that a text of
// the form always reads back. Markers, names and any other text of the settings never appear.
// As in the column, a time under one second is left out and the date stands alone.
//
// Where the settings' own date and time already have this shape (de_DE, fr_FR, en_GB) the form's
// texts are exactly those of DateTimeToText.

#ifndef KALENDO_CORE_TIME_FIELD_FORM_H_
#define KALENDO_CORE_TIME_FIELD_FORM_H_

#include <string>
#include <string_view>

#include "core/time/datetext.h"
#include "core/time/datetime.h"

namespace kalendo {

struct FieldForm {
  DateOrder order = DateOrder::kMonthDayYear;
  std::string date_delimiter = "/";
  std::string time_delimiter = ":";

  friend bool operator==(const FieldForm&, const FieldForm&) = default;
};

// The form of the fields under `formats`.
//   FieldFormOf(LoadRegionalFormats({{"sShortDate", "d.M.yy"}, {"sDate", "."}}))
//   // {kDayMonthYear, ".", ":"}
FieldForm FieldFormOf(const RegionalFormats& formats);

// `t` in the form, the time left out when under one second.
//   FieldText(MakeDate(1996, 3, 5) + MakeTime(14, 3, 4, 0), {DateOrder::kYearMonthDay, "-", ":"})
//   // "1996-03-05 14:03:04"
std::string FieldText(TDateTime t, const FieldForm& form);

// The date and time of a field's text, read as TextToDateTime reads it under the form's order and
// delimiters; raises EConvertError "'%s' is not a valid date and time" with the whole text.
TDateTime FieldDateTime(std::string_view text, const FieldForm& form);

}  // namespace kalendo

#endif  // KALENDO_CORE_TIME_FIELD_FORM_H_
