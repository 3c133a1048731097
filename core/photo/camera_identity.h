// SPDX-License-Identifier: GPL-3.0-or-later
// The camera that took a photo, as its Exif names it: the make (tag 0x010F) and the model
// (0x0110) of the first directory, and the body's serial number (0xA431, of the Exif directory)
// where the camera writes one. Serial numbers that only a camera's maker notes hold are not read,
// so two bodies of one model without a BodySerialNumber count as one camera. Each text ends at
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

// Whether two photos come from one camera: the same make and model and, where both name a serial
// number, the same one. A photo without one matches a body of its model with one, since editors
// and converters drop the tag as often as cameras leave it out.
bool SameCamera(const CameraIdentity& a, const CameraIdentity& b) noexcept;

// The camera as messages name it, the make left out where the model begins with it:
//   {"Canon", "Canon EOS 5D", "123"}  // "Canon EOS 5D (serial 123)"
//   {"NIKON CORPORATION", "NIKON D750", ""}  // "NIKON CORPORATION NIKON D750"
//   {"Apple", "iPhone 12", ""}  // "Apple iPhone 12"
std::string DescribeCamera(const CameraIdentity& camera);

}  // namespace kalendo

#endif  // KALENDO_CORE_PHOTO_CAMERA_IDENTITY_H_
