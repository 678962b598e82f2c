// FIFOs, sockets and device nodes made in a held folder: their mode and
// owner set through the node made, never through a link put under its
// name, and put in place only while the name still holds that node.

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>

#include "platform/file/KEL_FileOps.h"
#include "tests/support/TestEnv.h"

namespace {

using qrxtest::TempDir;

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

struct HookGuard {
  ~HookGuard() { KEL_SetNodeMadeHook(nullptr, nullptr); }
};

// Makes `name` in `dir` from the source node `source` with `bits`.
int Make(int dir, const char* name, const std::string& source, uint32_t bits, KEL_NodeId* made,
         uint32_t* error, uint32_t* lost = nullptr) {
  Fd src{::open(source.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC)};
  struct stat st {};
  if (src.fd < 0 || ::fstat(src.fd, &st) != 0) return -1;
  return KEL_MakeNodeAt(dir, name, src.fd, st, bits, lost, made, error);
}

TEST(NodeAt, ANodeGetsItsSourcesTypeModeOwnerAndTimes) {
  TempDir dir;
  const std::string fifo = dir / "fifo";
  const std::string device = dir / "null";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // (A change of owner clears set-id bits: the mode goes last.)
  ASSERT_EQ(::chown(fifo.c_str(), 1234, 5678), 0);
  ASSERT_EQ(::chmod(fifo.c_str(), 04751), 0);
  ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0640, makedev(1, 3)), 0);
  const struct timespec times[2] = {{1500000000, 123456789}, {1400000000, 987654321}};
  ASSERT_EQ(::utimensat(AT_FDCWD, fifo.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  const std::string out = dir / "out";
  ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
  Fd held{::open(out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  const uint32_t all = KEL_META_ALL_MOVE;
  struct Case {
    const char* source;
    const char* name;
    uint32_t bits;
    mode_t mode;  // expected permission bits
    uid_t uid;
  } cases[] = {
      // Set-id bits travel with the owner they belong to.
      {"fifo", "all", all, 04751, 1234},
      // Without the permission bits: the source's, set-id dropped.
      {"fifo", "plain", 0, 0751, 0},
      // Set-id bits without the owner are dropped as a file's are.
      {"fifo", "noowner", KEL_META_PERMISSIONS, 0751, 0},
      {"null", "device", all, 0640, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KEL_NodeId made;
    uint32_t error = 0;
    ASSERT_EQ(Make(held.fd, c.name, dir / c.source, c.bits, &made, &error), 1) << error;
    struct stat st {}, src {};
    ASSERT_EQ(::lstat((out + "/" + c.name).c_str(), &st), 0);
    ASSERT_EQ(::lstat((dir / c.source).c_str(), &src), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, src.st_mode & S_IFMT);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    EXPECT_EQ(st.st_uid, c.uid);
    EXPECT_EQ(st.st_rdev, src.st_rdev);
    EXPECT_EQ(static_cast<uint64_t>(st.st_ino), made.inode);
    if (c.bits & KEL_META_TIMES) {
      EXPECT_EQ(st.st_mtim.tv_sec, src.st_mtim.tv_sec);
      EXPECT_EQ(st.st_mtim.tv_nsec, src.st_mtim.tv_nsec);
    }
  }
}

// The name is swapped for a link to an outside file between the node's
// making and its metadata: the outside file keeps its mode, nothing is left.
TEST(NodeAt, ALinkSwappedInForTheNodeIsNeverFollowed) {
  TempDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::chmod(fifo.c_str(), 04777), 0);
  const std::string outside = dir.WriteFile("outside.txt", "outside");
  ASSERT_EQ(::chmod(outside.c_str(), 0644), 0);
  const std::string out = dir / "out";
  ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
  Fd held{::open(out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  HookGuard guard;
  KEL_SetNodeMadeHook(
      [](void* target, int dirFd, const char* name) {
        ::unlinkat(dirFd, name, 0);
        ::symlinkat(static_cast<const std::string*>(target)->c_str(), dirFd, name);
      },
      const_cast<std::string*>(&outside));
  KEL_NodeId made;
  uint32_t error = 0;
  EXPECT_EQ(Make(held.fd, "node", fifo, KEL_META_ALL_MOVE, &made, &error), 0);
  EXPECT_NE(error, 0u);
  struct stat st {};
  ASSERT_EQ(::stat(outside.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  // What took the name is not the program's: it stays where it was put.
  ASSERT_EQ(::lstat((out + "/node").c_str(), &st), 0) << "the link put there was removed";
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// The commit puts in place only the node made: an entry put under its
// temporary name meanwhile is refused and the final name stays free.
TEST(NodeAt, TheCommitTakesOnlyTheNodeMade) {
  TempDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0640), 0);
  const std::string out = dir / "out";
  ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
  Fd held{::open(out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  for (const bool swapped : {true, false}) {
    SCOPED_TRACE(swapped);
    KEL_NodeId made;
    uint32_t error = 0;
    ASSERT_EQ(Make(held.fd, "temp", fifo, 0, &made, &error), 1);
    if (swapped) {
      ASSERT_EQ(::unlinkat(held.fd, "temp", 0), 0);
      ASSERT_EQ(::symlinkat("/etc/passwd", held.fd, "temp"), 0);
    }
    EXPECT_EQ(KEL_CommitNodeAt(held.fd, "temp", "final", made, 0, &error), swapped ? 0 : 1);
    struct stat st {};
    EXPECT_EQ(::lstat((out + "/final").c_str(), &st) == 0 && S_ISFIFO(st.st_mode), !swapped);
    ::unlinkat(held.fd, "temp", 0);
  }
}

}  // namespace
