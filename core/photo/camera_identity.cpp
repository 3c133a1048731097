// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/photo/camera_identity.h"

namespace kalendo {
namespace {

// A tag's text to its first NUL, less the blanks after it.
std::string Trimmed(std::string_view text) {
  // Without a NUL, find gives npos and substr keeps the whole text.
  text = text.substr(0, text.find('\0'));
  const std::size_t end = text.find_last_not_of(' ');
  // "Canon " has its last non-blank at 4, so 5 characters stay; text of blanks alone becomes
  // empty.
  return std::string(text.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

}  // namespace

std::optional<CameraIdentity> CameraIdentityOf(std::string_view make, std::string_view model,
                                               std::string_view serial) {
  CameraIdentity camera{Trimmed(make), Trimmed(model), Trimmed(serial)};
  // Tested after trimming, so padding alone counts as missing, and a serial number alone is not
  // enough.
  if (camera.make.empty() && camera.model.empty()) return std::nullopt;
  return camera;
}

bool SameCamera(const CameraIdentity& a, const CameraIdentity& b) noexcept {
  // Not transitive: serials "1" and "2" each match an empty one but not each other, so grouping by
  // this depends on order.
  return a.make == b.make && a.model == b.model &&
         (a.serial.empty() || b.serial.empty() || a.serial == b.serial);
}

std::string DescribeCamera(const CameraIdentity& camera) {
  // With one part empty, joining gives the other without a stray blank.
  std::string text = camera.make.empty() || camera.model.empty() ? camera.make + camera.model
                     : camera.model.starts_with(camera.make)     ? camera.model
                                                                 : camera.make + " " + camera.model;
  if (!camera.serial.empty()) text += " (serial " + camera.serial + ")";
  return text;
}

}  // namespace kalendo
