// SPDX-License-Identifier: GPL-3.0-or-later
// The small images of the browsing controls: folders by their place in the directory list and
// volumes by their kind. Drawn at run time on a 16 x 16 grid, sharp at any size and scale; the
// controls show them at kIconSize (browsing.h).

#ifndef KALENDO_UI_ICONS_H_
#define KALENDO_UI_ICONS_H_

#include <QIcon>

#include "core/files/volumes.h"

namespace kalendo {

enum class FolderKind {
  kOpen,     // a level above the current directory
  kCurrent,  // the current directory
  kClosed,   // a subdirectory of the current directory
};

const QIcon& FolderIcon(FolderKind kind);
const QIcon& VolumeIcon(VolumeKind kind);

}  // namespace kalendo

#endif  // KALENDO_UI_ICONS_H_
