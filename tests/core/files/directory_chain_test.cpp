// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/directory_chain.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/core/file_fixture.h"

namespace kalendo {
namespace {

// A chain's absolute path follows it down, through links and "..", and back up past them, in
// the order one chain reaches the paths.
TEST(DirectoryChain, KnowsTheAbsolutePathOfEachDirectoryItReaches) {
  ScratchDir scratch;
  char* resolved = realpath(scratch.Path().c_str(), nullptr);
  ASSERT_NE(resolved, nullptr);
  const std::string root = resolved;
  free(resolved);
  ASSERT_EQ(mkdir((root + "/a").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((root + "/a/b").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((root + "/a/b/c").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((root + "/p").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((root + "/p/q").c_str(), 0755), 0);
  ASSERT_EQ(symlink("a/b", (root + "/link").c_str()), 0);
  ASSERT_EQ(symlink("../../p", (root + "/a/b/away").c_str()), 0);

  struct Reach {
    std::string path;
    std::string absolute;
  };
  const std::vector<Reach> reaches = {
      {root + "/a/b/c", root + "/a/b/c"},
      {root + "/link/c", root + "/a/b/c"},  // through the link
      {root + "/link", root + "/a/b"},      // up to the link itself
      {root + "/a", root + "/a"},           // back up past it
      {root + "/a/b/../b/c", root + "/a/b/c"},
      {root + "/a/b/..", root + "/a"},
      {root + "/link/c/..", root + "/a/b"},
      {root, root},
      {"/", "/"},
      {root + "/a/b/away/q", root + "/p/q"},  // a link out of the directories above it
      {root + "/a/b/c", root + "/a/b/c"},     // and back
      {root + "/a/b", root + "/a/b"},
  };
  DirectoryChain chain;
  for (const Reach& reach : reaches) {
    SCOPED_TRACE(reach.path);
    ASSERT_GE(chain.Reach(reach.path), 0);
    EXPECT_EQ(chain.AbsolutePath(), reach.absolute);
    struct stat status;
    ASSERT_EQ(stat(reach.absolute.c_str(), &status), 0);
    EXPECT_EQ(chain.Status().st_ino, status.st_ino);
  }
}

}  // namespace
}  // namespace kalendo
