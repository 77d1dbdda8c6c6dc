/*
 * Checks that the common application data folder comes from DALVEX_COMMON_APPDATA or falls back to
 * /var/lib, that DataFolder is a directory carrying the set-group-ID bit, and that JoinPath puts
 * exactly one slash between its parts.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_folder.h"

namespace dalvex::platform {
namespace {

TEST(PathsTest, CommonFolderComesFromTheEnvironmentOrVarLib) {
  {
    testing::ScopedEnv env("DALVEX_COMMON_APPDATA", "/srv/data");
    EXPECT_EQ(CommonAppDataFolder(), "/srv/data");
  }
  {
    // An empty value falls back just like an unset variable.
    testing::ScopedEnv env("DALVEX_COMMON_APPDATA", "");
    EXPECT_EQ(CommonAppDataFolder(), "/var/lib");
  }
  testing::ScopedEnv env("DALVEX_COMMON_APPDATA", std::nullopt);
  EXPECT_EQ(CommonAppDataFolder(), "/var/lib");
}

TEST(PathsTest, DataFolderIsCreatedGroupShared) {
  testing::ScopedDataFolder folder;
  EXPECT_EQ(DataFolder(), folder.data());
  struct stat info {};
  ASSERT_EQ(::stat(folder.data().c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_TRUE(info.st_mode & S_ISGID) << "new files take the folder's group";
}

TEST(PathsTest, JoinPath) {
  EXPECT_EQ(JoinPath("/a", "b"), "/a/b");
  EXPECT_EQ(JoinPath("/a/", "b"), "/a/b");
  // An empty base still yields a rooted path.
  EXPECT_EQ(JoinPath("", "b"), "/b");
}

}  // namespace
}  // namespace dalvex::platform
