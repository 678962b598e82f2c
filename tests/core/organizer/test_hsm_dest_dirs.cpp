// The destination folders a run reached are held for all its workers: a
// file into a known folder takes the held folder while the folder's path
// from the action folder still leads to it with no link on the way. A
// folder (or a level above it) moved out of the tree and a link put in its
// place, even one back to the very folder, is never written through.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "core/organizer/KEL_HsmDestDirs.h"
#include "tests/support/TestEnv.h"

namespace test_hsm_dest_dirs {

bool FolderIdentity(const std::string& path, uint64_t* device, uint64_t* inode) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  *device = st.st_dev;
  *inode = st.st_ino;
  return true;
}

enum class Change { kNone, kLinkedBack, kParentLinkedBack, kLinkedOutside, kRemade };

}  // namespace test_hsm_dest_dirs

using test_hsm_dest_dirs::Change;

TEST(HsmDestDirs, AHeldFolderIsTakenOnlyWhileItsPathLeadsToItWithoutALink) {
  qrxtest::TempDir dir;
  const struct {
    Change change;
    bool held;  // the folder is still taken (the one made, or the new one)
  } cases[] = {{Change::kNone, true},
               {Change::kLinkedBack, false},
               {Change::kParentLinkedBack, false},
               {Change::kLinkedOutside, false},
               {Change::kRemade, true}};
  for (const auto& c : cases) {
    const std::string tag = "c" + std::to_string(static_cast<int>(c.change));
    SCOPED_TRACE(tag);
    const std::string action = dir / (tag + "/out");
    const std::string away = dir / (tag + "/away");
    dir.WriteFile(tag + "/outside/keep.txt", "outside");
    const std::string dest = action + "/in/sub/f.txt";
    KEL_HsmDestDirs dirs(nullptr);
    uint32_t code = 0;
    ASSERT_EQ(dirs.ValidateDestPath(dest.c_str(), action.c_str(), &code), 1);
    // Made once: every later file of the folder gets the held one.
    const KEL_HsmHeldDestRef first = dirs.HoldFolder(dest.c_str(), action.c_str(), &code);
    ASSERT_TRUE(first);
    EXPECT_EQ(dirs.HoldFolder((action + "/in/sub/g.txt").c_str(), action.c_str(), &code), first);
    const std::string level = action + "/in/sub";
    const std::string parent = action + "/in";
    switch (c.change) {
      case Change::kNone:
        break;
      case Change::kLinkedBack:
        ASSERT_EQ(::rename(level.c_str(), away.c_str()), 0);
        ASSERT_EQ(::symlink(away.c_str(), level.c_str()), 0);
        break;
      case Change::kParentLinkedBack:
        ASSERT_EQ(::rename(parent.c_str(), away.c_str()), 0);
        ASSERT_EQ(::symlink(away.c_str(), parent.c_str()), 0);
        break;
      case Change::kLinkedOutside:
        ASSERT_EQ(::rename(level.c_str(), away.c_str()), 0);
        ASSERT_EQ(::symlink((dir / (tag + "/outside")).c_str(), level.c_str()), 0);
        break;
      case Change::kRemade:
        ASSERT_EQ(::rename(level.c_str(), away.c_str()), 0);
        ASSERT_EQ(::mkdir(level.c_str(), 0755), 0);
        break;
    }
    // Another worker, or the same one, asks for the folder again.
    code = 0;
    const KEL_HsmHeldDestRef again = dirs.HoldFolder(dest.c_str(), action.c_str(), &code);
    EXPECT_EQ(static_cast<bool>(again), c.held);
    if (!c.held) {
      EXPECT_NE(code, 1u);
      EXPECT_NE(code, 0u);
      continue;
    }
    // The folder the path names now, never the one moved away.
    uint64_t device = 0, inode = 0;
    ASSERT_TRUE(test_hsm_dest_dirs::FolderIdentity(level, &device, &inode));
    EXPECT_EQ(again->device, device);
    EXPECT_EQ(again->inode, inode);
    EXPECT_EQ(again == first, c.change == Change::kNone);
  }
}

// The action folder itself holds the files of a flat destination; a
// destination outside the action folder is the user's path as named.
TEST(HsmDestDirs, TheActionFolderAndAFolderOutsideItAreHeldAsTheUsersPaths) {
  qrxtest::TempDir dir;
  const std::string action = dir / "out";
  KEL_HsmDestDirs dirs(nullptr);
  uint32_t code = 0;
  ASSERT_EQ(dirs.ValidateDestPath((action + "/a/f.txt").c_str(), action.c_str(), &code), 1);
  const KEL_HsmHeldDestRef flat = dirs.HoldFolder((action + "/g.txt").c_str(), action.c_str(), &code);
  ASSERT_TRUE(flat);
  uint64_t device = 0, inode = 0;
  ASSERT_TRUE(test_hsm_dest_dirs::FolderIdentity(action, &device, &inode));
  EXPECT_EQ(flat->inode, inode);
  const std::string other = dir / "elsewhere";
  ASSERT_EQ(dirs.ValidateDestPath((other + "/f.txt").c_str(), action.c_str(), &code), 1);
  const KEL_HsmHeldDestRef outside = dirs.HoldFolder((other + "/f.txt").c_str(), action.c_str(), &code);
  ASSERT_TRUE(outside);
  ASSERT_TRUE(test_hsm_dest_dirs::FolderIdentity(other, &device, &inode));
  EXPECT_EQ(outside->inode, inode);
  // Gone since: not taken.
  ASSERT_EQ(::rmdir(other.c_str()), 0);
  EXPECT_FALSE(dirs.HoldFolder((other + "/f.txt").c_str(), action.c_str(), &code));
}
