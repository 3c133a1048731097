// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/path.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace kalendo {
namespace {

TEST(Path, SplitsAtTheLastSlash) {
  const struct {
    std::string_view path, directory, base;
  } kCases[] = {
      {"photos/a.jpg", "photos", "a.jpg"},
      {"/home/ann/a.jpg", "/home/ann", "a.jpg"},
      {"a.jpg", ".", "a.jpg"},
      {"/a.jpg", "/", "a.jpg"},
      {"/", "/", ""},
      {"photos/", "photos", ""},
      {"", ".", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(DirectoryOf(c.path), c.directory);
    EXPECT_EQ(BaseName(c.path), c.base);
  }
}

TEST(Path, JoinsWithOneSlash) {
  EXPECT_EQ(Join("photos", "a.jpg"), "photos/a.jpg");
  EXPECT_EQ(Join("photos/", "a.jpg"), "photos/a.jpg");
  EXPECT_EQ(Join("/", "a.jpg"), "/a.jpg");
  EXPECT_EQ(Join("", "a.jpg"), "a.jpg");
}

TEST(Path, DropsTrailingSlashesButKeepsTheRoot) {
  const struct {
    std::string_view path, trimmed;
  } kCases[] = {
      {"photos//", "photos"}, {"photos", "photos"}, {"/home/ann/", "/home/ann"},
      {"///", "/"},           {"/", "/"},           {"", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(WithoutTrailingSlashes(c.path), c.trimmed);
  }
}

// The bytes two paths share, also where they part at, just before or just past a block's end,
// or one is all of the other; a compare a block at a time that miscounted there would keep a
// level of the directory chain that the next path does not share.
TEST(Path, CountsTheBytesTwoPathsShare) {
  const std::string long_part(600, 'd');
  const struct {
    std::string a, b;
    std::size_t shared;
  } kCases[] = {
      {"photos/2001/a", "photos/2002", 10},
      {"photos", "photos/2001", 6},
      {"photos/2001", "photos", 6},
      {"", "photos", 0},
      {"a", "b", 0},
      {"same", "same", 4},
      {long_part + "/x", long_part + "/y", 601},
      {long_part + "/x", long_part, 600},
      {long_part.substr(0, 255) + "x", long_part.substr(0, 255) + "y", 255},
      {long_part.substr(0, 256) + "x", long_part.substr(0, 256) + "y", 256},
      {long_part.substr(0, 257) + "x", long_part.substr(0, 257) + "y", 257},
      {long_part.substr(0, 512) + "x" + long_part, long_part.substr(0, 512) + "y" + long_part, 512},
      {"x" + long_part, "y" + long_part, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.a.substr(0, 20) + " " + std::to_string(c.a.size()));
    EXPECT_EQ(SharedPrefix(c.a, c.b), c.shared);
    EXPECT_EQ(SharedPrefix(c.b, c.a), c.shared);
  }
}

}  // namespace
}  // namespace kalendo
