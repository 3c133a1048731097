// SPDX-License-Identifier: GPL-3.0-or-later
// The names Google Takeout gives the JSON file (the "sidecar") that it writes beside each photo
// or video it exports, which holds the item's true time while the export gives every file the
// day of the export.
//
// An item's JSON is named after the item, NAME.EXT.json or, in newer exports,
// NAME.EXT.supplemental-metadata.json; the part before ".json" is cut to 46 characters, counted
// in UTF-16 units as the exporter counts them, so that ".supplemental-me.json", ".s.json",
// "..json" and a cut inside NAME.EXT itself all occur. A character that the cut would halve (the
// second unit of a pair beyond the 46th) is left out whole, so that the name stays UTF-8. The
// counter " (N)" that the export adds to a second item of the same name stands before the
// extension in the item's name and after the cut in the JSON's: IMG(1).JPG takes
// IMG.JPG(1).json or IMG.JPG.supplemental-metadata(1).json. An edited copy (IMG-edited.JPG, or
// in the export's language -bearbeitet, -modifié, -editado, -modificato) shares the original's
// JSON, and a live photo's video (IMG_1234.MP4) the JSON of its still (IMG_1234.HEIC.json). What
// is left out: the names of an album's own metadata.json, and edited copies whose suffix was cut.

#ifndef KALENDO_CORE_PHOTO_SIDECAR_NAMES_H_
#define KALENDO_CORE_PHOTO_SIDECAR_NAMES_H_

#include <string>
#include <string_view>
#include <vector>

namespace kalendo {

// A name the JSON of a file may have, and the name of the item the JSON then describes.
struct SidecarName {
  std::string json;      // the JSON's own name: "IMG.JPG(1).json"
  std::string original;  // the item's name as Takeout's "title" gives it: "IMG.JPG"
  // Whether the name was cut to the limit: then files whose names begin alike share it, and only
  // the JSON's title tells whose it is (TitleNamesFile).
  bool cut = false;

  friend bool operator==(const SidecarName&, const SidecarName&) = default;
};

// The names the JSON of the file named `file_name` (its own name, without a directory) may have,
// the likeliest first, each once.
//   SidecarNamesOf("IMG(1).JPG")  // "IMG(1).JPG.json", "IMG.JPG(1).json", ...
std::vector<SidecarName> SidecarNamesOf(std::string_view file_name);

// Whether a JSON whose "title" is `title` describes the file `file_name` through `name`: its title
// is the item's name, or, as Takeout also cuts a long name of the file itself, the file's name
// without its extension begins the title's and both end in the same extension.
//   TitleNamesFile("holiday-by-the-sea.jpg", "holiday-by-th.jpg", name)  // true
bool TitleNamesFile(std::string_view title, std::string_view file_name, const SidecarName& name);

// Whether `name` is that of a JSON file, such as a sidecar (".json" in any letter case).
bool IsJsonName(std::string_view name) noexcept;

}  // namespace kalendo

#endif  // KALENDO_CORE_PHOTO_SIDECAR_NAMES_H_
