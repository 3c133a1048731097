// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/time/field_form.h"

#include "core/time/ascii.h"

namespace kalendo {
namespace {

// The settings' delimiter when it is one punctuation character, else `fallback`.
std::string Punctuation(std::string_view delimiter, std::string_view fallback) {
  const bool own = delimiter.size() == 1 && IsAsciiPunctuation(delimiter[0]);
  return std::string(own ? delimiter : fallback);
}

// The settings under which DateTimeToText and TextToDateTime write and read the form: "/" and ":"
// in a pattern stand for the delimiters, so no delimiter needs quoting.
RegionalFormats FormatsOf(const FieldForm& form) {
  RegionalFormats formats;
  formats.DateDelimiter = form.date_delimiter;
  formats.TimeDelimiter = form.time_delimiter;
  switch (form.order) {
    case DateOrder::kMonthDayYear:
      formats.ShortDatePattern = "MM/dd/yyyy";
      break;
    case DateOrder::kDayMonthYear:
      formats.ShortDatePattern = "dd/MM/yyyy";
      break;
    case DateOrder::kYearMonthDay:
      formats.ShortDatePattern = "yyyy/MM/dd";
      break;
  }
  formats.ShortTimePattern = "hh:mm";
  formats.LongTimePattern = "hh:mm:ss";
  return formats;
}

}  // namespace

FieldForm FieldFormOf(const RegionalFormats& formats) {
  return {DateOrderOf(formats.ShortDatePattern), Punctuation(formats.DateDelimiter, "/"),
          Punctuation(formats.TimeDelimiter, ":")};
}

std::string FieldText(TDateTime t, const FieldForm& form) {
  return DateTimeToText(t, FormatsOf(form));
}

TDateTime FieldDateTime(std::string_view text, const FieldForm& form) {
  return TextToDateTime(text, FormatsOf(form));
}

}  // namespace kalendo
