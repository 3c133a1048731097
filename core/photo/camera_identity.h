// The camera that took a photo, as its Exif names it: the make (tag 0x010F) and the model
// (0x0110) of the first directory, and the body's serial number (0xA431, of the Exif directory)
// where the camera writes one. Serial numbers that only a camera's maker notes hold are not read,
// so two bodies of one model without a BodySerialNumber cannot be told apart. Each text ends at
// its first NUL, as a TIFF text does, less the blanks and NULs that writers pad it with.

#ifndef KALENDO_CORE_PHOTO_CAMERA_IDENTITY_H_
#define KALENDO_CORE_PHOTO_CAMERA_IDENTITY_H_

#include <optional>
#include <string>
#include <string_view>

namespace kalendo {

struct CameraIdentity {
  std::string make;
  std::string model;
  std::string serial;  // empty where the photo names none

  friend bool operator==(const CameraIdentity&, const CameraIdentity&) = default;
};

// The camera of the tags' texts as read, each trimmed; nothing where neither a make nor a model
// is left, which names no camera.
//   CameraIdentityOf("Canon\0", "Canon EOS 5D ", "")  // {"Canon", "Canon EOS 5D", ""}
std::optional<CameraIdentity> CameraIdentityOf(std::string_view make, std::string_view model,
                                               std::string_view serial);

}  // namespace kalendo

#endif  // KALENDO_CORE_PHOTO_CAMERA_IDENTITY_H_
