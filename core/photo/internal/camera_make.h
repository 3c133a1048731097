// Keeping exiv2 from decoding a camera's maker notes, which hold no capture time: exiv2 chooses
// how to decode them by the camera's make (Exif.Image.Make, in the first directory of the Exif
// block), and without a make keeps them as the bytes they are. Decoding the maker notes of a
// real camera (Canon's, Nikon's: hundreds of entries) costs many times what the rest of its
// Exif does. Nothing else that is read depends on the make.

#ifndef KALENDO_CORE_PHOTO_INTERNAL_CAMERA_MAKE_H_
#define KALENDO_CORE_PHOTO_INTERNAL_CAMERA_MAKE_H_

#include <cstddef>

namespace kalendo::photo_internal {

// Renumbers the make's entries in the first directory of the TIFF structure `tiff` (an Exif
// block), `size` bytes long, as a tag of no meaning, so that exiv2 finds no make. A structure
// that is not one, or whose first directory lies outside it, is left as it is for exiv2 to judge.
void HideCameraMake(unsigned char* tiff, std::size_t size) noexcept;

}  // namespace kalendo::photo_internal

#endif  // KALENDO_CORE_PHOTO_INTERNAL_CAMERA_MAKE_H_
