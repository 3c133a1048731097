// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/photo/capture_sources.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/core/file_fixture.h"
#include "tests/core/photo/photo_fixtures.h"

namespace kalendo {
namespace {

TEST(CaptureSources, TakesTheMetadataFirstThenTheNameAsAsked) {
  photo_fixtures::Tags tags;
  tags.original = "2021:01:02 03:04:06";
  const std::string with_exif = photo_fixtures::Jpeg(tags);
  const std::string without = photo_fixtures::Jpeg({});
  const CaptureSources metadata{true, false};
  const CaptureSources name{false, true};
  const CaptureSources both{true, true};
  const struct {
    const char* row;
    const char* file_name;
    const std::string& bytes;
    CaptureSources sources;
    const char* time;  // as DescribeCaptureTime gives it; else the reason
  } kCases[] = {
      {"metadata", "IMG_20220605_153332.jpg", with_exif, metadata,
       "2021-01-02 03:04:06 (Exif.Photo.DateTimeOriginal)"},
      {"name", "IMG_20220605_153332.jpg", with_exif, name, "2022-06-05 15:33:32 (file name)"},
      {"both, the metadata first", "IMG_20220605_153332.jpg", with_exif, both,
       "2021-01-02 03:04:06 (Exif.Photo.DateTimeOriginal)"},
      {"both, the name where the metadata has none", "IMG_20220605_153332.jpg", without, both,
       "2022-06-05 15:33:32 (file name)"},
      {"metadata alone has none", "IMG_20220605_153332.jpg", without, metadata,
       "has no capture time"},
      {"neither: the metadata's reason", "holiday.jpg", without, both, "has no capture time"},
      {"neither: a name's date says more", "IMG-20220605-WA0001.jpg", without, both,
       "has a date but no time in its name"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.row);
    ScratchDir dir;
    std::ofstream(dir / c.file_name, std::ios::binary) << c.bytes;
    const HeldFile file = HeldFile::Find(dir / c.file_name, NameMatch::kExact);
    const CaptureReading reading = CaptureTimeOf(file, c.sources);
    EXPECT_EQ(reading.time ? DescribeCaptureTime(*reading.time) : reading.Reason(), c.time);
  }
}

}  // namespace
}  // namespace kalendo
