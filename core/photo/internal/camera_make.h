// SPDX-License-Identifier: GPL-3.0-or-later
// Keeping exiv2 from decoding a camera's maker notes, which hold no capture time: exiv2 chooses
// how to decode them by the camera's make (Exif.Image.Make, in the first directory of the Exif
// block), and without a make keeps them as the bytes they are. Decoding the maker notes of a
// real camera (Canon's, Nikon's: hundreds of entries) costs many times what the rest of its
// Exif does. What else depends on the make is the camera's identity (camera_identity.h), so the
// make, the model and the body's serial number are read here from the block itself before the
// make is hidden; nothing of the maker notes is. The maker notes are often most of the Exif
// block's bytes, too, so where the start of the block tells where they lie they are not read at
// all.

#ifndef KALENDO_CORE_PHOTO_INTERNAL_CAMERA_MAKE_H_
#define KALENDO_CORE_PHOTO_INTERNAL_CAMERA_MAKE_H_

#include <cstddef>
#include <optional>

#include "core/photo/camera_identity.h"

namespace kalendo::photo_internal {

// The camera that the TIFF structure `tiff` (an Exif block), `size` bytes long, names, in either
// byte order: the first make and model of its first directory and the first serial number of its
// Exif directory, each an ASCII entry whose text lies wholly within the structure (an entry that
// points past it counts as missing). Nothing for a structure that is not one or names no camera.
std::optional<CameraIdentity> ReadCameraIdentity(const unsigned char* tiff, std::size_t size);

// Renumbers the make's entries in the first directory of the TIFF structure `tiff` (an Exif
// block), `size` bytes long, as a tag of no meaning, so that exiv2 finds no make. A structure
// that is not one, or whose first directory lies outside it, is left as it is for exiv2 to judge.
void HideCameraMake(unsigned char* tiff, std::size_t size) noexcept;

// Where the maker notes of the Exif block `tiff` lie, as offsets into it, when the first `size`
// bytes of the block hold its first directory and its Exif directory: the entry of the maker
// notes, and their bytes.
struct MakerNotes {
  std::size_t entry = 0;
  std::size_t start = 0;
  std::size_t size = 0;
};
std::optional<MakerNotes> FindMakerNotes(const unsigned char* tiff, std::size_t size) noexcept;

// Makes the maker notes' entry that `notes` found in `tiff` one of no bytes, so that exiv2 takes
// none of the bytes it named (left unread).
void EmptyMakerNotes(unsigned char* tiff, const MakerNotes& notes) noexcept;

}  // namespace kalendo::photo_internal

#endif  // KALENDO_CORE_PHOTO_INTERNAL_CAMERA_MAKE_H_
