// Sources read through the run's held input, and links that keep their own
// times.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/pipeline/KEL_PinnedFile.h"
#include "platform/file/KEL_FileOps.h"
#include "tests/core/fileops/CopyRunRig.h"
#include "tests/support/BindMount.h"

using copytest::Outcome;

namespace {

class CopyPinned : public copytest::CopyRig {};

struct timespec LinkMtime(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mtim;
}

TEST_F(CopyPinned, LinksKeepTheirOwnTimesWhenTimesAreKept) {
  struct Case {
    const char* what;
    int move;
    uint32_t bits;
    bool otherDisk;
    bool kept;
  } cases[] = {
      {"copy keeping times", 0, KEL_META_TIMES, false, true},
      {"copy without times", 0, 0, false, false},
      {"move to another disk", 1, 0, true, true},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string top = dir / ("top" + std::to_string(round));
    const std::string dest = dir / ("dest" + std::to_string(round));
    ++round;
    ASSERT_EQ(mkdir(top.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dest.c_str(), 0755), 0);
    dir.WriteFile(top.substr(dir.path().size() + 1) + "/target.txt", "target");
    ASSERT_EQ(symlink("target.txt", (top + "/link").c_str()), 0);
    const struct timespec old[2] = {{1000000000, 123456789}, {1100000000, 987654321}};
    ASSERT_EQ(utimensat(AT_FDCWD, (top + "/link").c_str(), old, AT_SYMLINK_NOFOLLOW), 0);
    std::unique_ptr<qrxtest::TmpfsMount> tmpfs;
    if (c.otherDisk) {
      tmpfs = std::make_unique<qrxtest::TmpfsMount>(dest);
      if (!tmpfs->ok()) GTEST_SKIP() << "tmpfs refused";
    }
    KEL_CopyOperation op(&user);
    op.GetProcessOptions()->SetDoMove(c.move);
    op.GetProcessOptions()->SetCopyMetaData(c.bits);
    const Outcome o = Run(op, {top}, {}, dest);
    ASSERT_EQ(o.errors, 0u);
    const std::string copied = dest + "/top" + std::to_string(round - 1) + "/link";
    const struct timespec now = LinkMtime(copied);
    if (c.kept) {
      EXPECT_EQ(now.tv_sec, old[1].tv_sec);
      EXPECT_EQ(now.tv_nsec, old[1].tv_nsec);
    } else {
      EXPECT_NE(now.tv_sec, old[1].tv_sec);
    }
  }
}

}  // namespace

namespace {

TEST_F(CopyPinned, WhatIsTooDeepForAPathIsCountedAsAnError) {
  const std::string top = dir / "top";
  ASSERT_EQ(mkdir(top.c_str(), 0755), 0);
  // 30 levels of 200 bytes, each with a file: about 6,000 bytes of path.
  int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY);
  const std::string component(200, 'd');
  for (int i = 0; i < 30 && fd >= 0; ++i) {
    ASSERT_EQ(mkdirat(fd, component.c_str(), 0755), 0);
    const int f = openat(fd, "f.txt", O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(f, 0);
    close(f);
    const int next = openat(fd, component.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
  }
  ASSERT_GE(fd, 0);
  close(fd);
  const std::string dest = dir / "dest";
  ASSERT_EQ(mkdir(dest.c_str(), 0755), 0);
  KEL_CopyOperation op(&user);
  const Outcome o = Run(op, {top}, {}, dest);
  EXPECT_GT(o.errors, 0u);
  EXPECT_EQ(o.status, KEL_STATE_COMPLETED_ERRORS) << o.text;
  // The temporary folder's removal walks by path: the deep part goes here.
  for (const std::string& name : {std::string("top"), std::string("dest")}) {
    KEL_PinnedDir parent(open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    uint64_t removed = 0, left = 0;
    uint32_t error = 0;
    EXPECT_EQ(KEL_PinnedRemoveTree(parent, name.c_str(), name.c_str(), nullptr, nullptr, &removed,
                                   &left, &error),
              1)
        << error;
  }
}

}  // namespace
