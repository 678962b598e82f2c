// Mount points and bind aliases met by copies and moves: a cycle through a
// bind mount of the tree's own parent is told and counted, a folder moved
// into its own subfolder through another name is refused, and a whole move
// sees a mount inside its input however the input is spelled.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/base/KEL_ProcessState.h"
#include "core/fileops/KEL_CopyManager.h"
#include "tests/core/fileops/CopyRunRig.h"

namespace {

using copytest::CopyRig;
using copytest::Outcome;

class CopyMounts : public CopyRig {
 protected:
  void TearDown() override {
    for (auto it = mounts.rbegin(); it != mounts.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
    CopyRig::TearDown();
  }
  // false (the test skips) when the kernel refuses the bind mount.
  bool Bind(const std::string& from, const std::string& to) {
    if (::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
    mounts.push_back(to);
    return true;
  }
  static bool Logged(const Outcome& o, const std::string& line) {
    return std::find(o.log.begin(), o.log.end(), line) != o.log.end();
  }
  std::vector<std::string> mounts;
};

TEST_F(CopyMounts, ACopyThatEntersMountsTellsAndCountsACycleBackToItsOwnTree) {
  const std::string src = dir / "src";
  dir.WriteFile("src/a.txt", "a");
  dir.WriteFile("src/sub/b.txt", "b");
  ASSERT_EQ(mkdir((src + "/sub/loop").c_str(), 0755), 0);
  if (!Bind(src, src + "/sub/loop")) GTEST_SKIP() << "bind mount refused";
  KEL_CopyOperation op(&user);
  const Outcome o = Run(op, {src}, {}, dir / "dest");
  EXPECT_TRUE(Logged(o, src + "/sub/loop | Skipped Directory Cycle")) << o.text;
  EXPECT_EQ(o.status, KEL_STATE_COMPLETED_ERRORS) << o.text;
  EXPECT_EQ(o.errors, 1u) << o.text;
  EXPECT_EQ(qrxtest::ReadFile(dir / "dest/src/sub/b.txt"), "b");
}

TEST_F(CopyMounts, AFolderMovedIntoItsOwnSubfolderThroughABindAliasIsRefused) {
  const std::string src = dir / "src";
  dir.WriteFile("src/sub/f.txt", "f");
  ASSERT_EQ(mkdir((dir / "alias").c_str(), 0755), 0);
  if (!Bind(src, dir / "alias")) GTEST_SKIP() << "bind mount refused";
  for (const int move : {1, 0}) {
    SCOPED_TRACE(move);
    KEL_CopyOperation op(&user);
    op.GetProcessOptions()->SetDoMove(move);
    const Outcome o = Run(op, {src}, {}, dir / "alias/sub/into");
    EXPECT_EQ(o.text, "Init failed");
    EXPECT_EQ(qrxtest::ReadFile(src + "/sub/f.txt"), "f");
    struct stat st {};
    EXPECT_NE(lstat((src + "/sub/into").c_str(), &st), 0);
  }
}

TEST_F(CopyMounts, AWholeMoveSeesAMountInsideHoweverTheInputIsSpelled) {
  dir.WriteFile("real/src/f.txt", "f");
  dir.WriteFile("other/m.txt", "mounted");
  ASSERT_EQ(mkdir((dir / "real/src/mnt").c_str(), 0755), 0);
  if (!Bind(dir / "other", dir / "real/src/mnt")) GTEST_SKIP() << "bind mount refused";
  ASSERT_EQ(symlink((dir / "real").c_str(), (dir / "alias").c_str()), 0);
  KEL_CopyOperation op(&user);
  op.GetProcessOptions()->SetDoMove(1);
  const Outcome o = Run(op, {dir / "alias/src"}, {}, dir / "dest");
  // The mount point stays where it is, said so; the file moved.
  EXPECT_TRUE(Logged(o, dir / "alias/src/mnt | Skipped Mount Point")) << o.text;
  EXPECT_EQ(o.status, KEL_STATE_COMPLETED_ERRORS) << o.text;
  EXPECT_GT(o.errors, 0u);
  EXPECT_EQ(qrxtest::ReadFile(dir / "real/src/mnt/m.txt"), "mounted");
  EXPECT_EQ(qrxtest::ReadFile(dir / "dest/src/f.txt"), "f");
}

}  // namespace
