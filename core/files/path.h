// SPDX-License-Identifier: GPL-3.0-or-later
// A path's text split and joined at its slashes: no look at the file system, no normalising of
// "." and "..", no resolving of links. A path is bytes, "/" the only separator; several slashes
// in a row are one where a split needs it, as the system reads them.

#ifndef KALENDO_CORE_FILES_PATH_H_
#define KALENDO_CORE_FILES_PATH_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace kalendo {

// The directory that `path` is in: "." for a bare name, "/" for a name right below the root.
//   DirectoryOf("photos/a.jpg")  // "photos"
//   DirectoryOf("a.jpg")         // "."
//   DirectoryOf("/a.jpg")        // "/"
std::string_view DirectoryOf(std::string_view path) noexcept;

// The last component of `path`, after its last slash; the whole of a path without one.
//   BaseName("photos/a.jpg")  // "a.jpg"
//   BaseName("photos/")       // ""
std::string_view BaseName(std::string_view path) noexcept;

// `name` inside `directory`, with one slash between them.
//   Join("photos", "a.jpg")   // "photos/a.jpg"
//   Join("photos/", "a.jpg")  // "photos/a.jpg"
//   Join("/", "a.jpg")        // "/a.jpg"
std::string Join(std::string_view directory, std::string_view name);

// `path` without the slashes that end it; the root stays "/".
//   WithoutTrailingSlashes("photos//")  // "photos"
//   WithoutTrailingSlashes("///")       // "/"
std::string_view WithoutTrailingSlashes(std::string_view path) noexcept;

// How many bytes `a` and `b` share from their start, found a block at a time, so that paths of
// thousands of levels compared one after another cost a few block compares each, not a loop over
// their bytes.
//   SharedPrefix("photos/2001/a", "photos/2002")  // 10
//   SharedPrefix("photos", "photos/2001")         // 6
std::size_t SharedPrefix(std::string_view a, std::string_view b) noexcept;

}  // namespace kalendo

#endif  // KALENDO_CORE_FILES_PATH_H_
