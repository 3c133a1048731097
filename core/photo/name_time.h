// SPDX-License-Identifier: GPL-3.0-or-later
// The capture time in the name phones, cameras and apps give a photo or video, as a second source
// beside the file's metadata: IMG_20220605_153332.jpg, PXL_20220605_153332123.jpg,
// signal-2022-06-05-15-33-32-123.jpg, "Screenshot 2022-06-05 at 3.33.32 PM.png" and the rest of
// one table of patterns (name_time.cpp), each with the maker that writes it. A name matches a
// pattern from its start, letter case of a prefix ignored, and a pattern that ends in a number
// must not be followed by a digit (IMG_20220605_1533321.jpg names no time); the rest (a counter,
// " (1)", "_HDR", the extension) is free. A 12-hour clock's hour (1 to 12) counts only with its
// AM or PM. A name's time is a wall-clock time without offset, but for the makers that write UTC
// (a Pixel's PXL_ names): that time has the offset +00:00, an exact instant. Some names carry a
// date and no time (IMG-20220605-WA0001.jpg, as WhatsApp names a photo); they give a time only
// when the date alone is asked for.

#ifndef KALENDO_CORE_PHOTO_NAME_TIME_H_
#define KALENDO_CORE_PHOTO_NAME_TIME_H_

#include <string_view>

#include "core/photo/capture_time.h"

namespace kalendo {

// Whether a name with a date and no time gives that date at 00:00:00 (marked date_only).
enum class NameDate { kRefused, kAccepted };

// The capture time in `name`, a file's own name without its directory; kNoTimeInName,
// kOnlyDateInName (unless `date_only` accepts it) or kOutOfRange when it has none.
//   CaptureTimeOfName("IMG_20220605_153332.jpg", NameDate::kRefused)  // 2022-06-05 15:33:32
CaptureReading CaptureTimeOfName(std::string_view name, NameDate date_only);

}  // namespace kalendo

#endif  // KALENDO_CORE_PHOTO_NAME_TIME_H_
