// A mirror previewed into a destination folder that did not exist yet, the
// preview kept, the destination made by someone else before the preview is
// processed: an empty folder made there, a folder holding a file of its own
// under a source file's name, or a link to a folder outside. A real folder at the planned place is used as a run uses the
// destination it finds: the unchanged sources go as planned and rsync -a
// gives the same tree; an entry in the way is told once and left as it is;
// a link at the planned place is no folder the preview planned: nothing
// is written through it.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/sync/KEL_SyncAction.h"
#include "core/sync/KEL_SyncOperation.h"
#include "tests/support/SyncTrees.h"
#include "tests/support/TestEnv.h"

namespace test_sync_saved_preview_hazards {

using qrxtest::ReadSyncTree;
using qrxtest::TempDir;

enum class Made { EmptyFolder, FilledFolder, LinkOutside };

class SavedPreviewLateDest : public ::testing::TestWithParam<Made> {
 protected:
  void SetUp() override { user.InitDefaultAdvancedOptions(); }

  KEL_SyncOperation Operation(const std::string& root, uint32_t processMode) {
    KEL_SyncOperation op(&user);
    op.SetSourceDirectory((dir / (root + "/src")).c_str());
    op.SetDestDirectory((dir / (root + "/dst")).c_str());
    op.SetSyncMode(KEL_SYNC_MODE_SD);
    op.SetProcessMode(processMode);
    op.GetProcessOptions()->SetStreamCount(2);
    return op;
  }

  void MakeSource(const std::string& root) {
    for (const char* file : {"src/top.txt", "src/a/f.txt", "src/a/b/g.txt", "src/c/h.txt"})
      dir.WriteFile(root + "/" + file, file);
  }

  // What comes to stand at the planned destination after the preview.
  void MakeDest(const std::string& root) {
    const std::string dst = dir / (root + "/dst");
    switch (GetParam()) {
      case Made::EmptyFolder:
        ASSERT_EQ(::mkdir(dst.c_str(), 0755), 0);
        return;
      case Made::FilledFolder:
        dir.WriteFile(root + "/dst/a/f.txt", "written by another hand");
        return;
      case Made::LinkOutside:
        ASSERT_EQ(::mkdir((dir / (root + "/outside")).c_str(), 0755), 0);
        dir.WriteFile(root + "/outside/o.txt", "outside, never touched");
        ASSERT_EQ(::symlink("outside", dst.c_str()), 0);
        return;
    }
  }

  TempDir dir;
  KEL_QuorConfig product{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user{&product};
};

std::string Lines(const qrxtest::SyncRunResult& run) {
  std::string text;
  for (const std::string& line : run.log) text += line + "\n";
  return text;
}

TEST_P(SavedPreviewLateDest, TheUnchangedSourcesGoAsPlanned) {
  MakeSource("ours");
  MakeSource("theirs");
  const std::string state = dir / "SyncState";
  const qrxtest::SyncRunResult scan = qrxtest::RunSyncOperation(
      &product, &user, Operation("ours", KEL_SYNC_PREVIEW_SCAN), state);
  ASSERT_EQ(scan.status, 1u) << Lines(scan);
  struct stat st {};
  ASSERT_NE(::lstat((dir / "ours/dst").c_str(), &st), 0);  // planned, not made
  MakeDest("ours");
  MakeDest("theirs");
  const qrxtest::SyncRunResult run = qrxtest::RunSyncOperation(
      &product, &user, Operation("ours", KEL_SYNC_PREVIEW_PROCESS), state);
  const std::string log = Lines(run);

  if (GetParam() == Made::LinkOutside) {
    // Not the folder the preview planned: refused, nothing reached through it.
    EXPECT_NE(run.status, 1u) << log;
    EXPECT_NE(log, "");
    EXPECT_EQ(ReadSyncTree(dir / "ours/outside"), ReadSyncTree(dir / "theirs/outside")) << log;
    return;
  }
  // rsync -a gives every file; the file a run did not see stays as found,
  // told once, and the run does not read as plain success.
  ASSERT_EQ(qrxtest::RunTool({"rsync", "-a", dir / "theirs/src/", dir / "theirs/dst/"}), 0);
  qrxtest::SyncTree expected = ReadSyncTree(dir / "theirs/dst");
  if (GetParam() == Made::FilledFolder) {
    expected["a/f.txt"] = "written by another hand";
    EXPECT_EQ(log, dir / "ours/dst/a/f.txt" + ": File Changed Since Scan\n");
    EXPECT_EQ(run.errors, 1u) << log;
    EXPECT_NE(run.status, 1u) << log;
  } else {
    EXPECT_EQ(log, "");
    EXPECT_EQ(run.errors, 0u) << log;
    EXPECT_EQ(run.status, 1u) << log << run.text;
  }
  EXPECT_EQ(ReadSyncTree(dir / "ours/dst"), expected) << log;
}

INSTANTIATE_TEST_SUITE_P(Table, SavedPreviewLateDest,
                         ::testing::Values(Made::EmptyFolder, Made::FilledFolder,
                                           Made::LinkOutside),
                         [](const ::testing::TestParamInfo<Made>& row) {
                           switch (row.param) {
                             case Made::EmptyFolder: return std::string("EmptyFolder");
                             case Made::FilledFolder: return std::string("FilledFolder");
                             default: return std::string("LinkOutside");
                           }
                         });

}  // namespace test_sync_saved_preview_hazards
