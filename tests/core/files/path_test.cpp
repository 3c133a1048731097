// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/path.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kalendo
