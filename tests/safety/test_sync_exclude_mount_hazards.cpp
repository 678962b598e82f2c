// The hazard table of names a mirroring synchronisation (streamed, and
// previewed then processed) must leave alone: an exclude entry that names a
// source link (to a folder outside both roots, to a folder inside the
// source) facing a destination file, link or folder of that name, and a
// source folder that is a bind mount (of a destination folder: the pair
// overlaps and is refused before anything changes; of a folder outside
// both trees: not entered, its destination counterpart kept, the run
// logged and counted, never a plain success), and a destination mount
// point, left alone and logged the same way.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/sync/KEL_SyncManager.h"
#include "core/sync/KEL_SyncOperation.h"
#include "tests/support/BindMount.h"
#include "tests/support/SyncTrees.h"
#include "tests/support/TestEnv.h"

namespace test_sync_exclude_mount_hazards {

using qrxtest::ReadSyncTree;
using qrxtest::SyncTree;
using qrxtest::TempDir;

enum class Path { kStreamed, kPreview };

const char* PathName(Path path) { return path == Path::kStreamed ? "Streamed" : "Preview"; }

// What a run (both runs of a previewed one) ended with.
struct Outcome {
  bool refused = false;  // ended as an overlap before any action
  bool plainSuccess = false;
  uint32_t errors = 0;
  std::string log;
};

class ExcludeMountHazards : public ::testing::Test {
 protected:
  void SetUp() override { user.InitDefaultAdvancedOptions(); }

  // One run of `op` in a new manager; the state saved after a preview scan,
  // loaded before its processing.
  void RunOnce(const KEL_SyncOperation& op, Outcome* out) {
    KEL_SyncManager manager(&product, &user);
    ASSERT_EQ(manager.Init(&op, nullptr), 1);
    const std::string state = dir / "SyncState";
    if (op.GetProcessMode() == KEL_SYNC_PREVIEW_PROCESS) {
      ASSERT_EQ(manager.LoadState(state.c_str()), 1);
    }
    ASSERT_TRUE(qrxtest::RunSyncToEnd(&manager));
    const std::string text = manager.GetStatusString();
    out->refused = out->refused || text == "Source And Destination Overlap, Operation Aborted";
    const std::string plain = "Successfully Completed";  // of the scan or the run
    out->plainSuccess = text.size() > plain.size() &&
                        text.compare(text.size() - plain.size(), plain.size(), plain) == 0;
    out->errors += manager.GetErrorFiles();
    for (const std::string& line : qrxtest::SyncLogLines(&manager)) out->log += line + "\n";
    out->log += text + "\n";
    if (op.GetProcessMode() == KEL_SYNC_PREVIEW_SCAN && !out->refused) {
      ASSERT_EQ(manager.SaveState(state.c_str()), 1);
    }
  }

  // A mirror of src into dst; a previewed one processes what it previewed
  // unless the preview was refused.
  Outcome Mirror(Path path, const std::string& exclude = "") {
    KEL_SyncOperation op(&user);
    op.SetSourceDirectory((dir / "src").c_str());
    op.SetDestDirectory((dir / "dst").c_str());
    op.SetSyncMode(KEL_SYNC_MODE_SD);
    op.GetProcessOptions()->SetStreamCount(2);
    if (!exclude.empty()) op.GetExcludeDirs()->AddField(exclude.c_str(), "");
    op.SetProcessMode(path == Path::kStreamed ? KEL_SYNC_STREAM : KEL_SYNC_PREVIEW_SCAN);
    Outcome out;
    RunOnce(op, &out);
    if (path == Path::kPreview && !out.refused) {
      const bool scanPlain = out.plainSuccess;
      op.SetProcessMode(KEL_SYNC_PREVIEW_PROCESS);
      RunOnce(op, &out);
      out.plainSuccess = out.plainSuccess && scanPlain;
    }
    return out;
  }

  TempDir dir;
  KEL_QuorConfig product{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user{&product};
};

// --- an exclude entry naming a source link -----------------------------------------

enum class LinkTo { kOutsideBoth, kInsideSource };
enum class DestKind { kFile, kLink, kFolder };

class ExcludedSourceLink
    : public ExcludeMountHazards,
      public ::testing::WithParamInterface<std::tuple<Path, LinkTo, DestKind>> {};

// The excluded name stays on both sides as it was, whatever each side holds
// there, and the rest of the trees is mirrored.
TEST_P(ExcludedSourceLink, KeepsTheNameOnBothSides) {
  const auto [path, linkTo, destKind] = GetParam();
  dir.WriteFile("src/top.txt", "top");
  dir.WriteFile("src/inner/i.txt", "inner");
  dir.WriteFile("outside/cache/o.txt", "outside");
  dir.WriteFile("dst/gone.txt", "destination only");
  const std::string target =
      linkTo == LinkTo::kOutsideBoth ? dir / "outside/cache" : dir / "src/inner";
  ASSERT_EQ(::symlink(target.c_str(), (dir / "src/cache").c_str()), 0);
  switch (destKind) {
    case DestKind::kFile: dir.WriteFile("dst/cache", "destination data"); break;
    case DestKind::kLink:
      ASSERT_EQ(::symlink("elsewhere", (dir / "dst/cache").c_str()), 0);
      break;
    case DestKind::kFolder: dir.WriteFile("dst/cache/kept.bin", "destination cache"); break;
  }
  const SyncTree source = ReadSyncTree(dir / "src");
  const SyncTree outside = ReadSyncTree(dir / "outside");
  SyncTree kept;
  for (const auto& [rel, value] : ReadSyncTree(dir / "dst"))
    if (rel.compare(0, 5, "cache") == 0) kept[rel] = value;
  ASSERT_FALSE(kept.empty());

  const Outcome o = Mirror(path, dir / "src/cache");
  // Nothing was tried on the excluded name: no error.
  EXPECT_TRUE(o.plainSuccess) << o.log;
  SyncTree now = ReadSyncTree(dir / "dst");
  SyncTree nowKept;
  for (const auto& [rel, value] : now)
    if (rel.compare(0, 5, "cache") == 0) nowKept[rel] = value;
  EXPECT_EQ(nowKept, kept) << o.log;
  EXPECT_EQ(now.count("top.txt"), 1u) << o.log;
  EXPECT_EQ(now.count("gone.txt"), 0u) << o.log;
  EXPECT_EQ(ReadSyncTree(dir / "src"), source);
  EXPECT_EQ(ReadSyncTree(dir / "outside"), outside);
}

std::string LinkCaseName(const ::testing::TestParamInfo<std::tuple<Path, LinkTo, DestKind>>& info) {
  const char* to = std::get<1>(info.param) == LinkTo::kOutsideBoth ? "LinkOutsideBoth"
                                                                     : "LinkInsideSource";
  const DestKind kind = std::get<2>(info.param);
  const char* dest = kind == DestKind::kFile   ? "DestFile"
                     : kind == DestKind::kLink ? "DestLink"
                                               : "DestFolder";
  return std::string(PathName(std::get<0>(info.param))) + "_" + to + "_" + dest;
}

INSTANTIATE_TEST_SUITE_P(Table, ExcludedSourceLink,
                         ::testing::Combine(::testing::Values(Path::kStreamed, Path::kPreview),
                                            ::testing::Values(LinkTo::kOutsideBoth,
                                                              LinkTo::kInsideSource),
                                            ::testing::Values(DestKind::kFile, DestKind::kLink,
                                                              DestKind::kFolder)),
                         LinkCaseName);

// --- a source folder that is a bind mount -------------------------------------------

enum class Bound {
  kDestFolder,             // src/m shows dst/sub
  kOutsideFacingFolder,    // src/m shows outside/o; dst/m a folder with files
  kOutsideFacingFile,      // the same; dst/m a file
  kDestMountPoint,         // dst/m shows outside/o; the source has no m
};

class BoundSourceFolder : public ExcludeMountHazards,
                          public ::testing::WithParamInterface<std::tuple<Path, Bound>> {};

TEST_P(BoundSourceFolder, NeverEmptiesTheDestination) {
  const auto [path, bound] = GetParam();
  dir.WriteFile("src/top.txt", "top");
  dir.WriteFile("dst/sub/s1.txt", "destination sub 1");
  dir.WriteFile("dst/sub/deep/s2.txt", "destination sub 2");
  dir.WriteFile("outside/o/o1.txt", "outside");
  if (bound == Bound::kOutsideFacingFolder) dir.WriteFile("dst/m/d1.txt", "destination m");
  if (bound == Bound::kOutsideFacingFile) dir.WriteFile("dst/m", "destination m file");
  const std::string at = bound == Bound::kDestMountPoint ? dir / "dst/m" : dir / "src/m";
  ASSERT_EQ(::mkdir(at.c_str(), 0755), 0);
  const std::string from = bound == Bound::kDestFolder ? dir / "dst/sub" : dir / "outside/o";
  qrxtest::BindMount mount(from, at);
  if (!mount.ok()) GTEST_SKIP() << "mount --bind refused";
  const SyncTree dest = ReadSyncTree(dir / "dst");
  const SyncTree outside = ReadSyncTree(dir / "outside");

  const Outcome o = Mirror(path);
  const SyncTree now = ReadSyncTree(dir / "dst");
  EXPECT_FALSE(o.plainSuccess) << o.log;
  EXPECT_EQ(ReadSyncTree(dir / "outside"), outside) << o.log;
  if (bound == Bound::kDestFolder) {
    // The source shows a destination folder: the pair overlaps.
    EXPECT_TRUE(o.refused) << o.log;
    EXPECT_EQ(now, dest) << o.log;
    return;
  }
  // Not entered: its counterpart stays as it was, the rest is mirrored.
  EXPECT_FALSE(o.refused) << o.log;
  for (const auto& [rel, value] : dest) {
    if (rel.compare(0, 1, "m") != 0) continue;
    const auto it = now.find(rel);
    EXPECT_TRUE(it != now.end() && it->second == value) << rel << "\n" << o.log;
  }
  EXPECT_EQ(now.count("top.txt"), 1u) << o.log;
  EXPECT_EQ(now.count("sub"), 0u) << o.log;
  EXPECT_GT(o.errors, 0u) << o.log;
  EXPECT_NE(o.log.find(at + ": Skipped Mount Point"), std::string::npos) << o.log;
}

std::string BoundCaseName(const ::testing::TestParamInfo<std::tuple<Path, Bound>>& info) {
  const Bound bound = std::get<1>(info.param);
  const char* what = bound == Bound::kDestFolder            ? "BindOfDestFolder"
                     : bound == Bound::kOutsideFacingFolder ? "BindOfOutsideFacingFolder"
                     : bound == Bound::kOutsideFacingFile   ? "BindOfOutsideFacingFile"
                                                            : "DestMountPoint";
  return std::string(PathName(std::get<0>(info.param))) + "_" + what;
}

INSTANTIATE_TEST_SUITE_P(Table, BoundSourceFolder,
                         ::testing::Combine(::testing::Values(Path::kStreamed, Path::kPreview),
                                            ::testing::Values(Bound::kDestFolder,
                                                              Bound::kOutsideFacingFolder,
                                                              Bound::kOutsideFacingFile,
                                                              Bound::kDestMountPoint)),
                         BoundCaseName);

}  // namespace test_sync_exclude_mount_hazards
