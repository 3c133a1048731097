// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/photo/sourced_time.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/files/unique_fd.h"
#include "tests/core/file_fixture.h"
#include "tests/core/photo/photo_fixtures.h"

namespace kalendo {
namespace {

// The time of the sidecar below: 2019-05-31 10:53:27 UTC.
constexpr std::int64_t kSidecarSeconds = 1559300007;
// The timestamp must stay equal to kSidecarSeconds, from which the expected texts are built.
constexpr const char* kSidecar = R"({"title": "IMG.jpg",
  "photoTakenTime": {"timestamp": "1559300007"}})";

// What SourcedTimeOf gave, as one text: the sidecar's seconds, the capture time, or the reason.
std::string Text(const SourcedTime& time) {
  // The sidecar is looked at first, so a result that held both times would show as the sidecar's.
  // A sidecar that is set must hold seconds, as they are read without a check.
  if (time.sidecar) return "sidecar " + std::to_string(*time.sidecar->seconds);
  if (time.capture) return DescribeCaptureTime(*time.capture);
  return time.reason + (time.no_photo ? " [no photo]" : "");
}

// The two sources disagree on purpose, 2019 in the sidecar and 2021 in the Exif data, so the text
// shows which one was used.
TEST(SourcedTime, AsksTheSidecarBeforeOrAfterTheCaptureTimeAsTold) {
  photo_fixtures::Tags tags;
  tags.original = "2021:01:02 03:04:06";
  const std::string with_exif = photo_fixtures::Jpeg(tags);
  const std::string without = photo_fixtures::Jpeg({});
  const CaptureSources photo{true, false};
  // With both switched off the photo's own time is not asked for, and a failure speaks of the
  // sidecar: "it has no sidecar" instead of "it has no capture time".
  const CaptureSources none{false, false};
  const std::string sidecar = "sidecar " + std::to_string(kSidecarSeconds);
  const struct {
    const char* row;
    const char* file_name;
    // Rows that give a literal or kSidecar bind this reference to a temporary string, which lives
    // as long as the array because the array is initialized with braces.
    const std::string& bytes;
    const char* json;  // the sidecar beside it, IMG.jpg.json; none where null
    CaptureSources sources;
    SidecarPlace place;
    std::string time;
  } kCases[] = {
      {"the photo alone", "IMG.jpg", with_exif, kSidecar, photo, SidecarPlace::kNone,
       "2021-01-02 03:04:06 (Exif.Photo.DateTimeOriginal)"},
      {"the sidecar first", "IMG.jpg", with_exif, kSidecar, photo, SidecarPlace::kFirst, sidecar},
      {"the sidecar last, after a capture time", "IMG.jpg", with_exif, kSidecar, photo,
       SidecarPlace::kLast, "2021-01-02 03:04:06 (Exif.Photo.DateTimeOriginal)"},
      {"the sidecar last, where the photo has none", "IMG.jpg", without, kSidecar, photo,
       SidecarPlace::kLast, sidecar},
      {"the sidecar first, without one: the photo's", "IMG.jpg", with_exif, nullptr, photo,
       SidecarPlace::kFirst, "2021-01-02 03:04:06 (Exif.Photo.DateTimeOriginal)"},
      {"the sidecar alone", "IMG.jpg", without, kSidecar, none, SidecarPlace::kFirst, sidecar},
      {"neither: no sidecar says less than the photo", "IMG.jpg", without, nullptr, photo,
       SidecarPlace::kLast, "it has no capture time"},
      {"neither: a broken sidecar says more", "IMG.jpg", without, "{", photo, SidecarPlace::kLast,
       "its sidecar is no JSON"},
      {"the sidecar alone, none", "IMG.jpg", without, nullptr, none, SidecarPlace::kFirst,
       "it has no sidecar"},
      {"no photo at all", "notes.txt", "plain text", nullptr, photo, SidecarPlace::kNone,
       "it is no photo or video whose metadata Kalendo reads [no photo]"},
      {"a JSON file is no photo", "IMG.jpg.json", kSidecar, nullptr, photo, SidecarPlace::kLast,
       "it is a JSON file, no photo or video [no photo]"},
      {"a JSON file is looked into without a sidecar asked", "IMG.jpg.json", kSidecar, nullptr,
       photo, SidecarPlace::kNone,
       "it is no photo or video whose metadata Kalendo reads [no photo]"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.row);
    // A new directory for each row keeps the IMG.jpg.json of one row from being found by a later
    // row that expects none.
    ScratchDir dir;
    std::ofstream(dir / c.file_name, std::ios::binary) << c.bytes;
    // A row whose own file is IMG.jpg.json must leave json null, or this write would replace the
    // bytes written just above.
    if (c.json != nullptr) std::ofstream(dir / "IMG.jpg.json", std::ios::binary) << c.json;
    const UniqueFd dir_fd(open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The look is taken once the files are in place, and through the same directory descriptor
    // that SourcedTimeOf then gets to find the sidecar beside the file.
    const FileLook look = LookAtFileIn(dir_fd.Get(), c.file_name, NameMatch::kExact);
    EXPECT_EQ(Text(SourcedTimeOf(dir_fd.Get(), look, c.sources, c.place)), c.time);
  }
}

}  // namespace
}  // namespace kalendo
