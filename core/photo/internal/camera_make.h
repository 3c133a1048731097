// SPDX-License-Identifier: GPL-3.0-or-later
// Keeping exiv2 from decoding what holds no capture time: of a JPEG's Exif block, exiv2 is given
// only the entries of the Exif directory that a capture time is read from. It decodes every entry
// it is given (each into a key and a value of their own), the camera's maker notes by the camera's
// make (Exif.Image.Make, in the first directory), which for a real camera (Canon's, Nikon's:
// hundreds of entries) costs many times what the rest of its Exif does, and the thumbnail's
// directory with a copy of the thumbnail. What else depends on the first directory is the
// camera's identity (camera_identity.h), so the make, the model and the body's serial number are
// read here from the block itself before it is cut down; nothing of the maker notes is. The maker
// notes are often most of the Exif block's bytes, too, so where the start of the block tells where
// they lie they are not read at all.

#ifndef KALENDO_CORE_PHOTO_INTERNAL_CAMERA_MAKE_H_
#define KALENDO_CORE_PHOTO_INTERNAL_CAMERA_MAKE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/photo/camera_identity.h"

namespace kalendo::photo_internal {

// The camera that the TIFF structure `tiff` (an Exif block), `size` bytes long, names, in either
// byte order: the first make and model of its first directory and the first serial number of its
// Exif directory, each an ASCII entry whose text lies wholly within the structure (an entry that
// points past it counts as missing). Nothing for a structure that is not one or names no camera.
std::optional<CameraIdentity> ReadCameraIdentity(const unsigned char* tiff, std::size_t size);

// Cuts the TIFF structure `tiff` (an Exif block), `size` bytes long, down to what exiv2 needs of
// it for the tags `exif_tags` of its Exif directory: its first directory keeps only its pointers
// to the Exif directory and names no directory after it (the thumbnail's), and the Exif directory
// that ReadCameraIdentity finds keeps only the entries of `exif_tags`, in their order, so that a
// tag that is there twice keeps its first. The entries kept move to the start of their directory,
// whose count then names them alone; the values stay where they are. A structure that is not one,
// or whose first directory lies outside it, is left as it is for exiv2 to judge, and so is an Exif
// directory that shares bytes with the first.
void KeepOnlyExifEntries(unsigned char* tiff, std::size_t size,
                         std::span<const std::uint16_t> exif_tags) noexcept;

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
