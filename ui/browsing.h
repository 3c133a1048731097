// SPDX-License-Identifier: GPL-3.0-or-later
// What the browsing controls and the window share: the mask that stands for "no file chosen" in
// the name field, and the size of the lists' lines and of the images beside the entries.
//
// Sizes are logical pixels; the window is laid out for them, so they do not follow the font.

#ifndef KALENDO_UI_BROWSING_H_
#define KALENDO_UI_BROWSING_H_

#include <QLatin1StringView>
#include <QSize>

#include "core/files/directory.h"

namespace kalendo {

// What the file list writes into the name field on every fill; the window empties its "Current
// file" column when the field holds it.
inline constexpr QLatin1StringView kFileMask(kFileListMask.data(), kFileListMask.size());

// The height of one entry of the directory and file lists.
inline constexpr int kLineHeight = 16;

// The size at which the directory list and the drive box show their images.
inline constexpr QSize kIconSize(16, 16);

}  // namespace kalendo

#endif  // KALENDO_UI_BROWSING_H_
