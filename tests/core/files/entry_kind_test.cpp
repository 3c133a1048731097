// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/entry_kind.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>

#include "core/files/directory_stream.h"
#include "tests/core/file_fixture.h"

namespace kalendo {
namespace {

// One entry of every kind that a walk or a list meets, and how each is classified.
TEST(EntryKind, ClassifiesEveryKindOfEntryAndSaysWhatTheOthersAre) {
  ScratchDir dir;
  const auto at = [&dir](const char* name) { return dir / name; };
  std::ofstream(at("file")) << "x";
  std::ofstream(at(".hidden")) << "x";
  ASSERT_EQ(mkdir(at("sub").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(at("fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink("file", at("filelink").c_str()), 0);
  ASSERT_EQ(symlink("sub", at("dirlink").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", at("dangling").c_str()), 0);
  ASSERT_EQ(symlink("fifo", at("fifolink").c_str()), 0);

  const struct Expected {
    EntryKind kind;
    bool link, dangling;
    std::string_view what;
    EntryKind in_lists;  // KindOfEntry: hidden names are neither
  } kFile{EntryKind::kOrdinaryFile, false, false, "", EntryKind::kOrdinaryFile};
  const std::map<std::string, Expected> kCases = {
      {"file", kFile},
      {".hidden", {EntryKind::kOrdinaryFile, false, false, "", EntryKind::kOther}},
      {"sub", {EntryKind::kSubdirectory, false, false, "", EntryKind::kSubdirectory}},
      {"fifo", {EntryKind::kOther, false, false, "a FIFO", EntryKind::kOther}},
      {"filelink", {EntryKind::kOrdinaryFile, true, false, "", EntryKind::kOrdinaryFile}},
      {"dirlink", {EntryKind::kSubdirectory, true, false, "", EntryKind::kSubdirectory}},
      {"dangling", {EntryKind::kOther, true, true, "a dangling link", EntryKind::kOther}},
      {"fifolink", {EntryKind::kOther, true, false, "a FIFO", EntryKind::kOther}},
  };
  std::size_t seen = 0;
  DirectoryStream stream(dir.Path().c_str());
  for (const dirent* entry; (entry = stream.Next()) != nullptr;) {
    const auto it = kCases.find(entry->d_name);
    if (it == kCases.end()) continue;
    SCOPED_TRACE(entry->d_name);
    ++seen;
    const Expected& expected = it->second;
    for (const EntryLook look :
         {LookAtEntry(stream.Fd(), *entry), *LookAtPath(at(entry->d_name).c_str())}) {
      EXPECT_EQ(look.kind, expected.kind);
      EXPECT_EQ(look.link, expected.link);
      EXPECT_EQ(look.dangling, expected.dangling);
      EXPECT_EQ(look.what, expected.what);
    }
    EXPECT_EQ(KindOfEntry(stream.Fd(), *entry), expected.in_lists);
  }
  EXPECT_EQ(seen, kCases.size());
  EXPECT_FALSE(LookAtPath(at("missing").c_str()).has_value());
}

}  // namespace
}  // namespace kalendo
