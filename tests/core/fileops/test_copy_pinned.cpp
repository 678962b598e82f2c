// Sources read through the run's held input, and links that keep their own
// times.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <memory>

#include "core/fileops/KEL_WriteThread.h"
#include "core/pipeline/KEL_PinnedFile.h"
#include "platform/file/KEL_FileOps.h"
#include "tests/core/fileops/CopyRunRig.h"
#include "tests/support/BindMount.h"

using copytest::Outcome;

namespace {

// Fixture for tests that may register a read-end hook through a free function rather than on an
// operation object, so the registration is not tied to the life of any one run.
class CopyPinned : public copytest::CopyRig {
 protected:
  void TearDown() override {
    // The hook's context can point at a local of the test body, so the registration is dropped
    // before the base class tears down; left in place, a later copy could call into a dead stack
    // frame.
    KEL_SetCopyReadEndHook(nullptr, nullptr);
    CopyRig::TearDown();
  }
};

// Uses lstat so that the times are the link's own, not its target's. A failed lstat is reported
// but does not stop the caller, which then gets a zeroed time.
struct timespec LinkMtime(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mtim;
}

TEST_F(CopyPinned, LinksKeepTheirOwnTimesWhenTimesAreKept) {
  // Each row pairs the options with the expected result: a copy keeps link times only when
  // KEL_META_TIMES is set, while a move across filesystems keeps them even with no bits set.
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
    // WriteFile takes a path relative to the temporary folder, so the folder's prefix and the
    // slash after it are cut off: "<dir>/top0" becomes "top0".
    dir.WriteFile(top.substr(dir.path().size() + 1) + "/target.txt", "target");
    ASSERT_EQ(symlink("target.txt", (top + "/link").c_str()), 0);
    // The first entry is the access time and the second the modification time; only the second is
    // compared below. Without AT_SYMLINK_NOFOLLOW the call would stamp target.txt and leave the
    // link with its creation time.
    const struct timespec old[2] = {{1000000000, 123456789}, {1100000000, 987654321}};
    ASSERT_EQ(utimensat(AT_FDCWD, (top + "/link").c_str(), old, AT_SYMLINK_NOFOLLOW), 0);
    std::unique_ptr<qrxtest::TmpfsMount> tmpfs;
    // Mounting a tmpfs over dest puts it on another filesystem, where a plain rename cannot carry
    // the link across.
    if (c.otherDisk) {
      tmpfs = std::make_unique<qrxtest::TmpfsMount>(dest);
      if (!tmpfs->ok()) GTEST_SKIP() << "tmpfs refused";
    }
    KEL_CopyOperation op(&user);
    op.GetProcessOptions()->SetDoMove(c.move);
    op.GetProcessOptions()->SetCopyMetaData(c.bits);
    const Outcome o = Run(op, {top}, {}, dest);
    ASSERT_EQ(o.errors, 0u);
    // The counter was already advanced, so the folder of this pass is round - 1: in the first pass
    // round is 1 and the folder is top0.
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
  // Each level adds 201 bytes with its slash, so 30 levels give 6,030, beyond Linux's PATH_MAX of
  // 4,096. The tree is therefore built relative to a descriptor, holding just the current level
  // open. A failed open ends the loop and is caught by the check after it.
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

namespace {

// Once a source was read, its folder is swapped for a link to another
// folder holding a file of the same name with other metadata: the copy's
// mode, times and attributes are still the file's that was read, and the
// other file is left as it was.
TEST_F(CopyPinned, MetadataComesFromTheFileReadNeverThroughASwappedFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "the move case needs a tmpfs";
  struct Case {
    const char* what;
    int move;
    int verify;
    size_t size;
  } cases[] = {
      {"copy through the kernel", 0, 0, 1000},
      {"copy, verified, small", 0, 1, 1000},
      {"copy, verified, large", 0, 1, 3 << 20},
      {"move to another disk", 1, 0, 1000},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "r" + std::to_string(round++);
    const std::string top = dir / (name + "top");
    // Both files get identical bytes, so only mode, times and attributes can show which one the
    // metadata came from.
    const std::string file = dir.WriteFile(name + "top/sub/f.bin", copytest::Bytes(c.size, 5));
    const std::string theirs = dir.WriteFile(name + "other/f.bin", copytest::Bytes(c.size, 5));
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    ASSERT_EQ(chmod(theirs.c_str(), 0604), 0);
    ASSERT_EQ(setxattr(file.c_str(), "user.note", "mine", 4, 0), 0);
    ASSERT_EQ(setxattr(theirs.c_str(), "user.note", "theirs", 6, 0), 0);
    const struct timespec mine[2] = {{1200000000, 11}, {1200000000, 12}};
    const struct timespec other[2] = {{1300000000, 21}, {1300000000, 22}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), mine, 0), 0);
    ASSERT_EQ(utimensat(AT_FDCWD, theirs.c_str(), other, 0), 0);
    // Taken after all the setup calls, since each chmod, setxattr or utimensat on the file also
    // moves its change time.
    struct stat theirsBefore {};
    ASSERT_EQ(stat(theirs.c_str(), &theirsBefore), 0);
    const std::string dest = dir / (name + "dest");
    ASSERT_EQ(mkdir(dest.c_str(), 0755), 0);
    std::unique_ptr<qrxtest::TmpfsMount> tmpfs;
    if (c.move) {
      tmpfs = std::make_unique<qrxtest::TmpfsMount>(dest);
      ASSERT_TRUE(tmpfs->ok());
    }
    // On the first call it renames sub away and puts a link to the other folder in its place, so
    // the path top/sub/f.bin now leads to the other file. Later calls are only counted.
    struct Hook {
      std::string sub, away, other;
      int calls = 0;
      static void OnReadEnd(void* self, const char*) {
        auto* h = static_cast<Hook*>(self);
        if (h->calls++ != 0) return;
        if (rename(h->sub.c_str(), h->away.c_str()) == 0) symlink(h->other.c_str(), h->sub.c_str());
      }
    } hook{top + "/sub", top + "/sub.away", dir / (name + "other")};
    KEL_CopyOperation op(&user);
    op.GetProcessOptions()->SetDoMove(c.move);
    op.GetProcessOptions()->SetDoVerify(c.verify);
    op.GetProcessOptions()->SetCopyMetaData(KEL_META_TIMES | KEL_META_PERMISSIONS);
    const Outcome o = Run(op, {top}, {}, dest, [&](KEL_CopyManager&) {
      KEL_SetCopyReadEndHook(&Hook::OnReadEnd, &hook);
    });
    KEL_SetCopyReadEndHook(nullptr, nullptr);
    // The tree holds one file, so one call is expected; with none, the swap would never have
    // happened and the checks below would prove nothing.
    ASSERT_EQ(hook.calls, 1) << o.text;
    const std::string copied = dest + "/" + name + "top/sub/f.bin";
    struct stat st {};
    ASSERT_EQ(stat(copied.c_str(), &st), 0) << o.text;
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, mine[1].tv_sec);
    EXPECT_EQ(st.st_mtim.tv_nsec, mine[1].tv_nsec);
    if (c.move) {
      char value[16] = {};
      // The returned length tells the two apart as well: 4 for "mine", 6 for "theirs". The zeroed
      // buffer keeps the value terminated, as attributes carry no ending null.
      EXPECT_EQ(getxattr(copied.c_str(), "user.note", value, sizeof value), 4);
      EXPECT_STREQ(value, "mine");
    }
    // The other folder's file is untouched.
    struct stat theirsAfter {};
    ASSERT_EQ(stat(theirs.c_str(), &theirsAfter), 0);
    EXPECT_EQ(theirsAfter.st_mode, theirsBefore.st_mode);
    EXPECT_EQ(theirsAfter.st_mtim.tv_sec, theirsBefore.st_mtim.tv_sec);
    // The change time cannot be set back by utimensat, so it also reveals a write that stored the
    // same mode or times again.
    EXPECT_EQ(theirsAfter.st_ctim.tv_nsec, theirsBefore.st_ctim.tv_nsec);
    EXPECT_EQ(qrxtest::ReadFile(theirs), copytest::Bytes(c.size, 5));
  }
}

}  // namespace
