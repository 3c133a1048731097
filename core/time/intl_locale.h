// SPDX-License-Identifier: GPL-3.0-or-later
// The regional settings of a POSIX locale, as the keys of an `intl` section.
//
// A locale's date format (D_FMT) becomes the short date pattern and the date delimiter, its time
// format (T_FMT) the time delimiter and the 12- or 24-hour and leading-zero choices, and its
// morning and afternoon strings the markers; a 12-hour clock whose morning or afternoon string
// is empty becomes the 24-hour clock, since its times would not tell 01:05 from 13:05. The settings
// are chosen so that the texts written under them read back: the short date pattern holds only the
// numeric day, month and year, in the locale's order and with a four-digit year, and each delimiter
// is one punctuation character
// ("/" and ":" where the locale has none). Month and weekday names and other text of the locale's
// date are left out; era and alternative-digit forms count as the plain ones. A long date pattern
// is never given, and a date format with a conversion that has no pattern letter gives no short
// date pattern. The user's settings are those of the process's LC_TIME locale, read when asked
// for.

#ifndef KALENDO_CORE_TIME_INTL_LOCALE_H_
#define KALENDO_CORE_TIME_INTL_LOCALE_H_

#include <string_view>

#include "core/time/datetext.h"

namespace kalendo {

// The `intl` keys for a locale's nl_langinfo texts D_FMT, T_FMT, AM_STR and PM_STR.
//   IntlSectionFromLanginfo("%d.%m.%Y", "%T", "", "")
//   // sShortDate dd.MM.yyyy, sDate ., sTime :, iTime 1, iTLZero 1, s1159 and s2359 empty
//   IntlSectionFromLanginfo("%Y年%m月%d日", "%H時%M分%S秒", "午前", "午後")
//   // sShortDate yyyy/MM/dd, sDate /, sTime :, iTime 1, iTLZero 1, s1159 午前, s2359 午後
IntlSection IntlSectionFromLanginfo(std::string_view d_fmt, std::string_view t_fmt,
                                    std::string_view am_str, std::string_view pm_str);

// The user's settings: IntlSectionFromLanginfo of the process's LC_TIME locale; empty for the C
// and POSIX locales, which mean that the user chose none, and for a locale that cannot be loaded.
IntlSection SystemIntlSection();

}  // namespace kalendo

#endif  // KALENDO_CORE_TIME_INTL_LOCALE_H_
