// SPDX-License-Identifier: GPL-3.0-or-later
// The file managers' menus that live in the user's own folders.
//
// Nautilus and Thunar read no menu entries that a package installs: Nautilus runs the scripts in
// $XDG_DATA_HOME/nautilus/scripts (a folder there is a submenu), Thunar the custom actions of
// $XDG_CONFIG_HOME/Thunar/uca.xml, which also holds the user's own actions and Thunar's. Kalendo
// writes its two actions there on request, "Set dates from the capture time" and "Set dates from
// the file names", as the scripts Kalendo/<name> and as Thunar actions that carry a unique id of
// Kalendo's, and takes exactly those away again; everything else in those places stays as it is,
// byte for byte.
//
// Both are idempotent: what is there already is not written again. Each file is written whole
// beside its place and renamed over it, and every change is made only once all of them are ready,
// so a run that fails changes nothing. A symbolic link in any place Kalendo would write is
// refused, never followed. The folders are XDG's: XDG_DATA_HOME and XDG_CONFIG_HOME where they are
// absolute, else ~/.local/share and ~/.config; where the user has no uca.xml, the first
// Thunar/uca.xml of XDG_CONFIG_DIRS (by default /etc/xdg, where Thunar's package installs its own
// actions) is copied first, as Thunar itself starts from it.

#ifndef KALENDO_UI_USER_MENUS_H_
#define KALENDO_UI_USER_MENUS_H_

namespace kalendo {

// Writes the scripts and adds the actions. Throws EInOutError whose message names the file and
// the system's reason ("cannot write '...': Permission denied"), or the place in uca.xml that is
// no XML.
void InstallUserMenus();

// Removes the scripts (and their folder once empty) and the actions; throws as InstallUserMenus.
// Where nothing of Kalendo's is, nothing is written or made.
void RemoveUserMenus();

}  // namespace kalendo

#endif  // KALENDO_UI_USER_MENUS_H_
