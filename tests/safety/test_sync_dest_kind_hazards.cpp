// A mirroring synchronisation (streamed, and previewed then processed)
// against `rsync -a --delete` run on a twin of the same trees, where the
// destination holds something else under the name of a source folder: a
// mount point (the scan does not enter it: neither filled nor emptied,
// logged once and counted, so compared with rsync told to leave that name
// alone), a link to a folder outside both trees, a link leading nowhere, a
// file or a FIFO (replaced by the folder in the same run, nothing below
// the link's target touched), and a destination folder that does not exist
// yet (made by the run that processes, never by its preview).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/sync/KEL_SyncAction.h"
#include "core/sync/KEL_SyncOperation.h"
#include "tests/support/BindMount.h"
#include "tests/support/SyncTrees.h"
#include "tests/support/TestEnv.h"

namespace test_sync_dest_kind_hazards {

using qrxtest::ReadSyncTree;
using qrxtest::SyncTree;
using qrxtest::TempDir;

enum class Path { kStreamed, kPreview };

enum class Facing {
  kMountPoint,     // dst/sub a tmpfs holding t
  kLinkOutside,    // dst/sub -> a folder outside both trees
  kLinkNowhere,    // dst/sub -> a name that does not exist
  kFile,           // dst/sub a file
  kFifo,           // dst/sub a FIFO
  kMissingDest,    // no dst at all (its parent exists)
};

const char* FacingName(Facing facing) {
  switch (facing) {
    case Facing::kMountPoint: return "DestMountPoint";
    case Facing::kLinkOutside: return "DestLinkToFolderOutside";
    case Facing::kLinkNowhere: return "DestLinkLeadingNowhere";
    case Facing::kFile: return "DestFile";
    case Facing::kFifo: return "DestFifo";
    case Facing::kMissingDest: return "MissingDest";
  }
  return "?";
}

class SyncDestKind : public ::testing::TestWithParam<std::tuple<Path, Facing>> {
 protected:
  void SetUp() override { user.InitDefaultAdvancedOptions(); }

  // The trees below `root`: src (top.txt, sub/a.txt, sub/deep/d.txt), dst
  // with `facing` under the name sub beside a file only it holds, and
  // outside/o.txt. The mount point's twin is a plain folder holding t.
  void MakeTrees(const std::string& root, Facing facing, bool twin) {
    dir.WriteFile(root + "/src/top.txt", "top");
    dir.WriteFile(root + "/src/sub/a.txt", "a");
    dir.WriteFile(root + "/src/sub/deep/d.txt", "deep d");
    dir.WriteFile(root + "/outside/o.txt", "outside, never touched");
    if (facing == Facing::kMissingDest) return;
    dir.WriteFile(root + "/dst/gone.txt", "destination only");
    const std::string sub = dir / (root + "/dst/sub");
    switch (facing) {
      case Facing::kMountPoint:
        if (twin) {
          dir.WriteFile(root + "/dst/sub/t", "on the other disk");
        } else {
          ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
          mount = std::make_unique<qrxtest::TmpfsMount>(sub);
          if (mount->ok()) dir.WriteFile(root + "/dst/sub/t", "on the other disk");
        }
        break;
      case Facing::kLinkOutside:
        ASSERT_EQ(::symlink("../outside", sub.c_str()), 0);
        break;
      case Facing::kLinkNowhere: ASSERT_EQ(::symlink("nowhere", sub.c_str()), 0); break;
      case Facing::kFile: dir.WriteFile(root + "/dst/sub", "a file named like the folder"); break;
      case Facing::kFifo: ASSERT_EQ(::mkfifo(sub.c_str(), 0644), 0); break;
      case Facing::kMissingDest: break;
    }
  }

  KEL_SyncOperation Operation(uint32_t processMode) {
    KEL_SyncOperation op(&user);
    op.SetSourceDirectory((dir / "ours/src").c_str());
    op.SetDestDirectory((dir / "ours/dst").c_str());
    op.SetSyncMode(KEL_SYNC_MODE_SD);
    op.SetProcessMode(processMode);
    op.GetProcessOptions()->SetStreamCount(2);
    return op;
  }

  TempDir dir;
  std::unique_ptr<qrxtest::TmpfsMount> mount;
  KEL_QuorConfig product{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user{&product};
};

std::string Lines(const std::vector<std::string>& log) {
  std::string text;
  for (const std::string& line : log) text += line + "\n";
  return text;
}

TEST_P(SyncDestKind, GivesThePeersTreeOrTheDecidedRefusal) {
  const auto [path, facing] = GetParam();
  MakeTrees("ours", facing, false);
  MakeTrees("theirs", facing, true);
  if (mount && !mount->ok()) GTEST_SKIP() << "mount refused: " << mount->err();
  // The mount point is left alone: rsync is told to leave the name alone.
  std::vector<std::string> peer = {"rsync", "-a", "--delete"};
  if (facing == Facing::kMountPoint) peer.push_back("--exclude=/sub/");
  peer.push_back(dir / "theirs/src/");
  peer.push_back(dir / "theirs/dst/");
  ASSERT_EQ(qrxtest::RunTool(peer), 0);

  const std::string state = dir / "SyncState";
  qrxtest::SyncRunResult r;
  std::string log;
  uint32_t scanStatus = 1;  // of the preview
  if (path == Path::kPreview) {
    const SyncTree before = ReadSyncTree(dir / "ours/dst");
    KEL_SyncOperation scan = Operation(KEL_SYNC_PREVIEW_SCAN);
    r = qrxtest::RunSyncOperation(&product, &user, scan, state);
    log += Lines(r.log) + r.text + "\n";
    scanStatus = r.status;
    // A preview changes nothing on disk.
    struct stat st {};
    if (facing == Facing::kMissingDest)
      EXPECT_NE(::lstat((dir / "ours/dst").c_str(), &st), 0) << log;
    else
      EXPECT_EQ(ReadSyncTree(dir / "ours/dst"), before) << log;
  }
  KEL_SyncOperation run =
      Operation(path == Path::kPreview ? KEL_SYNC_PREVIEW_PROCESS : KEL_SYNC_STREAM);
  r = qrxtest::RunSyncOperation(&product, &user, run, state);
  log += Lines(r.log) + r.text + "\n";

  EXPECT_EQ(ReadSyncTree(dir / "ours/dst"), ReadSyncTree(dir / "theirs/dst")) << log;
  EXPECT_EQ(ReadSyncTree(dir / "ours/src"), ReadSyncTree(dir / "theirs/src")) << log;
  EXPECT_EQ(ReadSyncTree(dir / "ours/outside"), ReadSyncTree(dir / "theirs/outside")) << log;
  EXPECT_EQ(log.find("Changed, Not Processed"), std::string::npos) << log;
  EXPECT_EQ(log.find("Cannot"), std::string::npos) << log;
  if (facing == Facing::kMountPoint) {
    // Logged once with the mount point (by the scan), and never a plain
    // success.
    const std::string line = dir / "ours/dst/sub: Skipped Mount Point";
    size_t count = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
    EXPECT_EQ(count, 1u) << log;
    EXPECT_NE(path == Path::kPreview ? scanStatus : r.status, 1u) << log;
  } else {
    EXPECT_EQ(scanStatus, 1u) << log;
    EXPECT_EQ(r.status, 1u) << log;
    EXPECT_EQ(r.errors, 0u) << log;
  }
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<Path, Facing>>& info) {
  return std::string(std::get<0>(info.param) == Path::kStreamed ? "Streamed_" : "Preview_") +
         FacingName(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Table, SyncDestKind,
                         ::testing::Combine(::testing::Values(Path::kStreamed, Path::kPreview),
                                            ::testing::Values(Facing::kMountPoint,
                                                              Facing::kLinkOutside,
                                                              Facing::kLinkNowhere, Facing::kFile,
                                                              Facing::kFifo,
                                                              Facing::kMissingDest)),
                         CaseName);

}  // namespace test_sync_dest_kind_hazards
