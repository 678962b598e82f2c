// The destination side of the copy engine (copy, move on one disk, move to
// another disk): a destination level swapped for a link mid-run, the
// temporary node of a FIFO swapped for a link, hard-linked pairs inside the
// tree, a bind-mounted folder entered by a copy, and the metadata a move
// keeps. Every row asserts that nothing outside the tree changed and that
// what the run left out is counted (never a plain success).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/base/KEL_ProcessState.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/fileops/KEL_CopyManager.h"
#include "core/fileops/KEL_CopyOperation.h"
#include "platform/file/KEL_FileOps.h"
#include "tests/safety/SafetyRig.h"
#include "tests/support/TestEnv.h"

using qrxsafety::Hazard;
using qrxsafety::LogText;
using qrxsafety::RunToEnd;
using qrxsafety::SafetyTree;
using qrxsafety::SwapWhen;

namespace test_copy_dest_hazards {

using qrxsafety::Exists;

enum class Path { kCopy, kMoveSameDisk, kMoveCrossDisk };

const char* PathName(Path path) {
  switch (path) {
    case Path::kCopy: return "Copy";
    case Path::kMoveSameDisk: return "MoveSameDisk";
    case Path::kMoveCrossDisk: return "MoveCrossDisk";
  }
  return "?";
}

struct Outcome {
  uint32_t status = 99;
  uint32_t errors = 0;
  uint32_t files = 0;
  std::string log;
};

// An access ACL that gives user 4321 read access (the xattr's own form).
std::string ReadAclForUser4321() {
  struct Entry {
    uint16_t tag, perm;
    uint32_t id;
  };
  const uint32_t version = 2;
  const Entry entries[] = {{0x01, 6, ~0u}, {0x02, 4, 4321}, {0x04, 4, ~0u},
                           {0x10, 4, ~0u}, {0x20, 0, ~0u}};
  std::string value(reinterpret_cast<const char*>(&version), sizeof version);
  value.append(reinterpret_cast<const char*>(entries), sizeof entries);
  return value;
}

std::string Xattr(const std::string& path, const char* name) {
  char value[512];
  const ssize_t n = ::lgetxattr(path.c_str(), name, value, sizeof value);
  return n < 0 ? std::string() : std::string(value, static_cast<size_t>(n));
}

class CopyDestHazards : public ::testing::TestWithParam<Path> {
 protected:
  void SetUp() override {
    // The outside snapshot is taken; the swaps of these rows are their own.
    std::string why;
    ASSERT_TRUE(tree.Arm(Hazard::kFolderSwapped, &why)) << why;
  }
  void TearDown() override { KEL_SetNodeMadeHook(nullptr, nullptr); }

  Path path() const { return GetParam(); }
  bool Move() const { return path() != Path::kCopy; }
  // Skips the cross-disk row where no second file system can be had.
  bool Prepare() {
    std::string why;
    if (path() == Path::kMoveCrossDisk && !tree.DestOnOtherDisk(&why)) {
      skipped = why;
      return false;
    }
    return true;
  }

  // Runs the engine over in/ into dest/. `swap`, when set, runs once the
  // first file is done (files are slowed down meanwhile).
  Outcome Run(const std::function<void()>& swap = nullptr,
              const std::function<void(KEL_CopyManager&)>& setup = nullptr) {
    KEL_CopyOperation op(&user);
    op.GetProcessOptions()->SetDoMove(Move() ? 1 : 0);
    op.GetProcessOptions()->SetStreamCount(2);
    op.GetProcessOptions()->SetRetryCount(0);
    if (swap) op.GetProcessOptions()->SetFileDelay(10);
    // A folder of the input's name at the destination makes a move go file
    // by file instead of one rename of the whole folder.
    if (Move()) ::mkdir((tree.Dest() + "/in").c_str(), 0755);
    auto engine = std::make_unique<KEL_CopyManager>(nullptr, &user);
    EXPECT_EQ(engine->Init(&op, nullptr, {tree.Input()}, {}, tree.Dest().c_str()), 1);
    if (setup) setup(*engine);
    EXPECT_EQ(engine->StartProcess(), 1);
    KEL_CopyManager* raw = engine.get();
    std::unique_ptr<SwapWhen> when;
    if (swap) when = std::make_unique<SwapWhen>([raw] { return raw->GetTotalFiles() > 0; }, swap);
    EXPECT_TRUE(RunToEnd(raw));
    if (when) {
      EXPECT_TRUE(when->Fired());
    }
    when.reset();
    return Outcome{raw->GetProcessStatus(), raw->GetErrorFiles(), raw->GetTotalFiles(),
                   LogText(raw)};
  }

  SafetyTree tree;
  std::string skipped;
  KEL_QuorConfig product{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user{&product};
};

// dest/in, made or found by the run, is renamed away after the first file
// and a link to outside/ (which holds the same names) put in its place:
// nothing goes outside, nothing more goes into the folder moved away, and
// every file that did not arrive is an error (a move keeps its source).
TEST_P(CopyDestHazards, ADestinationLevelSwappedForALinkAfterTheFirstFile) {
  if (!Prepare()) GTEST_SKIP() << skipped;
  const std::string level = tree.Dest() + "/in";
  const std::string away = tree.Dest() + "/away";  // on the destination's disk
  const Outcome o = Run([&] {
    if (::rename(level.c_str(), away.c_str()) == 0) ::symlink(tree.Outside().c_str(), level.c_str());
  });
  EXPECT_EQ(tree.OutsideUnchanged(), "") << o.log;
  EXPECT_NE(o.log.find("Destination Directory Changed, Not Processed"), std::string::npos) << o.log;
  EXPECT_EQ(o.status, KEL_STATE_COMPLETED_ERRORS) << o.log;
  size_t arrived = 0, lost = 0;
  for (const std::string& rel : tree.InputFiles()) {
    const bool there = Exists(away + "/" + rel);
    arrived += there ? 1 : 0;
    if (!there && !Exists(tree.Input() + "/" + rel)) ++lost;
  }
  EXPECT_LT(arrived, tree.InputFiles().size()) << "the swap came after the run";
  EXPECT_EQ(lost, 0u) << "a source went without its copy\n" << o.log;
  // Each file that did not arrive is counted (folders refused add theirs).
  EXPECT_GE(o.errors, tree.InputFiles().size() - arrived) << o.log;
}

// The FIFO's temporary node is replaced by a link to an outside file right
// after it is made: its mode (set-uid, world-writable) never reaches the
// outside file and the link is never put in the FIFO's place.
TEST_P(CopyDestHazards, TheTemporaryNodeOfAFifoSwappedForALink) {
  if (path() == Path::kMoveSameDisk) GTEST_SKIP() << "a move on one disk renames the FIFO";
  if (!Prepare()) GTEST_SKIP() << skipped;
  const std::string fifo = tree.Input() + "/pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::chmod(fifo.c_str(), 04777), 0);
  struct Swap {
    std::string target;
    int done = 0;
  } swap{tree.Outside() + "/f0.txt"};
  KEL_SetNodeMadeHook(
      [](void* context, int dirFd, const char* name) {
        auto* s = static_cast<Swap*>(context);
        if (s->done++ == 0 && ::unlinkat(dirFd, name, 0) == 0)
          ::symlinkat(s->target.c_str(), dirFd, name);
      },
      &swap);
  const Outcome o = Run();
  KEL_SetNodeMadeHook(nullptr, nullptr);
  ASSERT_EQ(swap.done, 1) << o.log;
  EXPECT_EQ(tree.OutsideUnchanged(), "") << o.log;
  struct stat st {};
  const std::string copied = tree.Dest() + "/in/pipe";
  EXPECT_TRUE(::lstat(copied.c_str(), &st) != 0 || S_ISFIFO(st.st_mode)) << "the link went in";
  EXPECT_GT(o.errors, 0u) << o.log;
  EXPECT_EQ(o.status, KEL_STATE_COMPLETED_ERRORS) << o.log;
  EXPECT_TRUE(Exists(fifo) || S_ISFIFO(st.st_mode)) << "the FIFO went without its copy";
}

// Two names of one file inside the tree arrive as two names of one file,
// with the content, and a move takes both sources.
TEST_P(CopyDestHazards, AHardLinkedPairInsideTheTreeStaysLinked) {
  if (!Prepare()) GTEST_SKIP() << skipped;
  const std::string first = tree.Input() + "/pair-a.txt";
  const std::string second = tree.Input() + "/sub/pair-b.txt";
  {
    const int fd = ::open(first.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "paired", 6), 6);
    ::close(fd);
  }
  ASSERT_EQ(::link(first.c_str(), second.c_str()), 0);
  const Outcome o = Run();
  EXPECT_EQ(tree.OutsideUnchanged(), "") << o.log;
  EXPECT_EQ(o.status, KEL_STATE_COMPLETED) << o.log;
  EXPECT_EQ(o.errors, 0u) << o.log;
  struct stat a {}, b {};
  ASSERT_EQ(::lstat((tree.Dest() + "/in/pair-a.txt").c_str(), &a), 0) << o.log;
  ASSERT_EQ(::lstat((tree.Dest() + "/in/sub/pair-b.txt").c_str(), &b), 0) << o.log;
  EXPECT_EQ(a.st_ino, b.st_ino) << "the pair was split";
  EXPECT_EQ(a.st_nlink, 2u);
  EXPECT_EQ(qrxtest::ReadFile(tree.Dest() + "/in/sub/pair-b.txt"), "paired");
  if (Move()) {
    EXPECT_FALSE(Exists(first));
    EXPECT_FALSE(Exists(second));
  }
}

// A move keeps mode, owner, nanosecond times, an ACL entry and a user.
// attribute, on one disk (a rename) and to another (a copy).
TEST_P(CopyDestHazards, AMoveKeepsEveryMetadataBit) {
  if (!Move()) GTEST_SKIP() << "a copy keeps what its options name";
  if (!Prepare()) GTEST_SKIP() << skipped;
  const std::string file = tree.Input() + "/sub/meta.txt";
  {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "kept", 4), 4);
    ::close(fd);
  }
  ASSERT_EQ(::chown(file.c_str(), 1234, 5678), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  const std::string acl = ReadAclForUser4321();
  ASSERT_EQ(::setxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0)
      << std::strerror(errno);
  ASSERT_EQ(::setxattr(file.c_str(), "user.note", "hello", 5, 0), 0) << std::strerror(errno);
  const struct timespec times[2] = {{1500000000, 123456789}, {1400000000, 987654321}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  struct stat before {};
  ASSERT_EQ(::lstat(file.c_str(), &before), 0);
  const std::string aclBefore = Xattr(file, "system.posix_acl_access");

  const Outcome o = Run();
  EXPECT_EQ(o.status, KEL_STATE_COMPLETED) << o.log;
  const std::string moved = tree.Dest() + "/in/sub/meta.txt";
  struct stat after {};
  ASSERT_EQ(::lstat(moved.c_str(), &after), 0) << o.log;
  EXPECT_FALSE(Exists(file));
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_uid, 1234u);
  EXPECT_EQ(after.st_gid, 5678u);
  EXPECT_EQ(after.st_atim.tv_sec, times[0].tv_sec);
  EXPECT_EQ(after.st_atim.tv_nsec, times[0].tv_nsec);
  EXPECT_EQ(after.st_mtim.tv_sec, times[1].tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, times[1].tv_nsec);
  EXPECT_FALSE(aclBefore.empty());
  EXPECT_EQ(Xattr(moved, "system.posix_acl_access"), aclBefore);
  EXPECT_EQ(Xattr(moved, "user.note"), "hello");
}

INSTANTIATE_TEST_SUITE_P(Table, CopyDestHazards,
                         ::testing::Values(Path::kCopy, Path::kMoveSameDisk, Path::kMoveCrossDisk),
                         [](const ::testing::TestParamInfo<Path>& row) {
                           return std::string(PathName(row.param));
                         });

// A copy that enters mount points (its default) copies what a bind-mounted
// folder shows, and nothing outside changes.
TEST(CopyMountHazards, ACopyOverABindMountedFolderEntersIt) {
  SafetyTree tree;
  std::string why;
  if (!tree.Arm(Hazard::kBindFolder, &why)) GTEST_SKIP() << why;
  KEL_QuorConfig product{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user{&product};
  KEL_CopyOperation op(&user);
  op.GetProcessOptions()->SetStreamCount(2);
  auto engine = std::make_unique<KEL_CopyManager>(nullptr, &user);
  ASSERT_EQ(engine->Init(&op, nullptr, {tree.Input()}, {}, tree.Dest().c_str()), 1);
  ASSERT_EQ(engine->StartProcess(), 1);
  ASSERT_TRUE(RunToEnd(engine.get()));
  const std::string log = LogText(engine.get());
  EXPECT_EQ(tree.OutsideUnchanged(), "") << log;
  EXPECT_EQ(engine->GetProcessStatus(), KEL_STATE_COMPLETED) << log;
  EXPECT_EQ(qrxtest::ReadFile(tree.Dest() + "/in/mnt/m1.txt"), "mounted m1") << log;
  EXPECT_EQ(qrxtest::ReadFile(tree.Dest() + "/in/mnt/inner/m2.txt"), "mounted m2") << log;
}

}  // namespace test_copy_dest_hazards
