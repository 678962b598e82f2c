// The entries a synchronisation finishes in a held folder: changed through
// a descriptor of the entry held, so a temporary name
// swapped for a link between the calls changes nothing the link leads to,
// and the node is put in place only while its name still holds it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/sync/KEL_SyncNode.h"
#include "platform/file/KEL_FileOps.h"
#include "tests/support/TestEnv.h"

namespace {

using qrxtest::TempDir;

struct OpenFolder {
  explicit OpenFolder(const std::string& path)
      : fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~OpenFolder() {
    if (fd >= 0) ::close(fd);
  }
  int fd;
};

TEST(SyncNode, ANameSwappedForALinkLeadsTheMetadataNowhereAndIsNotCommitted) {
  TempDir dir;
  const std::string outside = dir.WriteFile("outside/program", "outside file");
  ASSERT_EQ(::chmod(outside.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((dir / "dst").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 04777), 0);
  ASSERT_EQ(::chmod((dir / "pipe").c_str(), 04777), 0);
  struct stat source {};
  ASSERT_EQ(::lstat((dir / "pipe").c_str(), &source), 0);
  OpenFolder dst(dir / "dst");
  ASSERT_EQ(::mkfifo((dir / "dst/.tmp.part").c_str(), 0600), 0);
  KEL_FileIdentity identity;
  uint32_t error = 0;
  ASSERT_EQ(KEL_FileIdentityOfPath((dir / "dst/.tmp.part").c_str(), &identity, &error), 1);
  KEL_HeldNode node;
  ASSERT_EQ(node.Open(dst.fd, ".tmp.part", identity, &error), 1) << error;
  EXPECT_TRUE(node.IsAt(dst.fd, ".tmp.part"));
  // Someone who can write in the destination swaps the name for a link.
  ASSERT_EQ(::rename((dir / "dst/.tmp.part").c_str(), (dir / "aside").c_str()), 0);
  ASSERT_EQ(::symlink(outside.c_str(), (dir / "dst/.tmp.part").c_str()), 0);
  EXPECT_EQ(node.SetMetaData(source, (dir / "pipe").c_str(),
                             KEL_META_OWNER | KEL_META_PERMISSIONS | KEL_META_TIMES, &error),
            1)
      << error;
  struct stat after {};
  ASSERT_EQ(::stat(outside.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0755u) << "the link's target keeps its mode";
  ASSERT_EQ(::lstat((dir / "aside").c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 04777u) << "the node made took the metadata";
  EXPECT_EQ(after.st_mtim.tv_sec, source.st_mtim.tv_sec);
  EXPECT_FALSE(node.IsAt(dst.fd, ".tmp.part")) << "the link is not the node made";
}

TEST(SyncNode, AnEntryIsHeldOnlyWhileItIsTheFileExpected) {
  TempDir dir;
  dir.WriteFile("dst/p.txt", "content");
  OpenFolder dst(dir / "dst");
  KEL_FileIdentity expected;
  uint32_t error = 0;
  ASSERT_EQ(KEL_FileIdentityOfPath((dir / "dst/p.txt").c_str(), &expected, &error), 1);
  // Replaced by another file, or by a link to it: refused.
  dir.WriteFile("other.txt", "other");
  ASSERT_EQ(::rename((dir / "other.txt").c_str(), (dir / "dst/p.txt").c_str()), 0);
  KEL_HeldNode replaced;
  EXPECT_EQ(replaced.Open(dst.fd, "p.txt", expected, &error), 0);
  ASSERT_EQ(KEL_FileIdentityOfPath((dir / "dst/p.txt").c_str(), &expected, &error), 1);
  KEL_HeldNode same;
  EXPECT_EQ(same.Open(dst.fd, "p.txt", expected, &error), 1) << error;
  struct stat source {};
  ASSERT_EQ(::stat((dir / "dst/p.txt").c_str(), &source), 0);
  source.st_mode = (source.st_mode & S_IFMT) | 0600;
  EXPECT_EQ(same.SetMetaData(source, nullptr, KEL_META_PERMISSIONS, &error), 1) << error;
  struct stat after {};
  ASSERT_EQ(::stat((dir / "dst/p.txt").c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0600u);
}

}  // namespace
