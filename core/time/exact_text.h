// SPDX-License-Identifier: GPL-3.0-or-later
// The exact text of an instant: the one form that names any instant to the nanosecond and reads
// back as it through the strict reader (stamp_text.h), so that a tree's times can be printed and
// given back exactly. It is ISO 8601 in the process's time zone with its UTC offset there; an
// instant outside years 1 to 9999 is written as @SECONDS with its fraction.

#ifndef KALENDO_CORE_TIME_EXACT_TEXT_H_
#define KALENDO_CORE_TIME_EXACT_TEXT_H_

#include <time.h>

#include <string>

#include "core/time/wall_time.h"

namespace kalendo {

// `time` as the exact text, with the fraction's digits that `digits` asks for, or as
// @SECONDS.NNNNNNNNN outside years 1 to 9999; pure but for the process's time zone.
//   under TZ=Europe/Berlin, {1709643785, 750000000}:
//   FractionDigits::kNine    "2024-03-05T14:03:05.750000000+01:00"
//   FractionDigits::kNeeded  "2024-03-05T14:03:05.75+01:00"
std::string ExactText(const timespec& time, FractionDigits digits);

}  // namespace kalendo

#endif  // KALENDO_CORE_TIME_EXACT_TEXT_H_
