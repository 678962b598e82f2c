// The times of the folders a mirror keeps, against rsync -a run on a twin
// of the same tree: the source folders' times changed between two runs
// with no file in them changed (nothing written into those folders on the
// second run), a folder that gets a new file beside them. Streamed, and
// previewed then processed from the saved preview.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/sync/KEL_SyncAction.h"
#include "core/sync/KEL_SyncOperation.h"
#include "tests/support/SyncTrees.h"
#include "tests/support/TestEnv.h"

namespace test_sync_folder_time_hazards {

using qrxtest::TempDir;

// relative folder path ("." for the root) -> its modification time.
using Times = std::map<std::string, std::string>;

void ReadTimesInto(const std::string& root, const std::string& rel, Times* out) {
  struct stat st {};
  if (::lstat((rel.empty() ? root : root + "/" + rel).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return;
  (*out)[rel.empty() ? "." : rel] =
      std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
  for (const std::string& name : qrxtest::ListDir(rel.empty() ? root : root + "/" + rel))
    ReadTimesInto(root, rel.empty() ? name : rel + "/" + name, out);
}

Times ReadTimes(const std::string& root) {
  Times times;
  ReadTimesInto(root, "", &times);
  return times;
}

std::string Show(const Times& times) {
  std::string text;
  for (const auto& [name, when] : times) text += "  " + name + ": " + when + "\n";
  return text;
}

class SyncFolderTime : public ::testing::TestWithParam<uint32_t> {
 protected:
  void SetUp() override { user.InitDefaultAdvancedOptions(); }

  void MakeTree(const std::string& root) {
    for (const char* file : {"src/a/f.txt", "src/a/b/g.txt", "src/c/h.txt", "src/grow/i.txt"})
      dir.WriteFile(root + "/" + file, file);
    ASSERT_EQ(::mkdir((dir / (root + "/src/empty")).c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir / (root + "/dst")).c_str(), 0755), 0);
  }

  // Between the runs: folders given other times, nothing in them changed;
  // a new file in grow.
  void ChangeTree(const std::string& root) {
    for (const char* folder : {"src/a", "src/a/b", "src/c", "src/empty", "src"})
      qrxtest::SetFileTime(dir / (root + "/" + folder), 1700000000);
    dir.WriteFile(root + "/src/grow/new.txt", "new");
  }

  void Mirror() {
    KEL_SyncOperation op(&user);
    op.SetSourceDirectory((dir / "ours/src").c_str());
    op.SetDestDirectory((dir / "ours/dst").c_str());
    op.SetSyncMode(KEL_SYNC_MODE_SD);
    op.GetProcessOptions()->SetStreamCount(2);
    const std::string state = dir / "SyncState";
    std::string log;
    if (GetParam() == KEL_SYNC_PREVIEW_PROCESS) {
      op.SetProcessMode(KEL_SYNC_PREVIEW_SCAN);
      const qrxtest::SyncRunResult scan = qrxtest::RunSyncOperation(&product, &user, op, state);
      for (const std::string& line : scan.log) log += line + "\n";
    }
    op.SetProcessMode(GetParam());
    const qrxtest::SyncRunResult run = qrxtest::RunSyncOperation(&product, &user, op, state);
    for (const std::string& line : run.log) log += line + "\n";
    EXPECT_EQ(run.status, 1u) << log << run.text;
    EXPECT_EQ(run.errors, 0u) << log;
  }

  static void Peer(const std::string& root) {
    ASSERT_EQ(qrxtest::RunTool({"rsync", "-a", root + "/src/", root + "/dst/"}), 0);
  }

  TempDir dir;
  KEL_QuorConfig product{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user{&product};
};

TEST_P(SyncFolderTime, EveryFolderTakesTheSourceTimesAsRsyncGivesThem) {
  MakeTree("ours");
  MakeTree("theirs");
  Mirror();
  Peer(dir / "theirs");
  ChangeTree("ours");
  ChangeTree("theirs");
  Mirror();
  Peer(dir / "theirs");
  const Times ours = ReadTimes(dir / "ours/dst"), theirs = ReadTimes(dir / "theirs/dst");
  // rsync gives every folder it wrote nothing into its source's time (grow
  // it sets before it writes the new file there); the mirror gives every
  // folder its source's time.
  Times theirsKept = theirs, sourceKept = ReadTimes(dir / "theirs/src");
  theirsKept.erase("grow");
  sourceKept.erase("grow");
  EXPECT_EQ(theirsKept, sourceKept) << Show(theirs);
  EXPECT_EQ(ours, ReadTimes(dir / "ours/src")) << "ours:\n" << Show(ours);
}

INSTANTIATE_TEST_SUITE_P(Paths, SyncFolderTime,
                         ::testing::Values(KEL_SYNC_STREAM, KEL_SYNC_PREVIEW_PROCESS),
                         [](const ::testing::TestParamInfo<uint32_t>& row) {
                           return std::string(row.param == KEL_SYNC_STREAM ? "Streamed"
                                                                           : "Previewed");
                         });

}  // namespace test_sync_folder_time_hazards
