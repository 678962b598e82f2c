// The hazard table of the file engine: delete (with and without wiping),
// move on one disk and across disks, copy, and cleanup from a saved scan,
// each against every hazard of the rig. Every row asserts that nothing
// outside the tree changed, byte for byte, and that what the run left of
// its own tree is counted as errors (never a plain success).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/base/KEL_ProcessState.h"
#include "core/cleanup/KEL_ClupManager.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/delete/KEL_DelManager.h"
#include "core/delete/KEL_DelOperation.h"
#include "core/fileops/KEL_CopyManager.h"
#include "core/fileops/KEL_CopyOperation.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/log/KEL_ProcessOp.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/containers/KEL_List.h"
#include "platform/sys/KEL_System.h"
#include "platform/time/KEL_Clock.h"
#include "tests/safety/SafetyRig.h"
#include "tests/support/TestEnv.h"

using qrxsafety::Hazard;
using qrxsafety::LogText;
using qrxsafety::RunToEnd;
using qrxsafety::SafetyTree;
using qrxsafety::SwapWhen;

namespace test_fileops_hazards {

enum class Path { kDelete, kDeleteWipe, kMoveSameDisk, kMoveCrossDisk, kCopy, kCleanupSaved };

const char* PathName(Path path) {
  switch (path) {
    case Path::kDelete: return "Delete";
    case Path::kDeleteWipe: return "DeleteWipe";
    case Path::kMoveSameDisk: return "MoveSameDisk";
    case Path::kMoveCrossDisk: return "MoveCrossDisk";
    case Path::kCopy: return "Copy";
    case Path::kCleanupSaved: return "CleanupSaved";
  }
  return "?";
}

const char* HazardId(Hazard hazard) {
  switch (hazard) {
    case Hazard::kInputSwapped: return "InputSwapped";
    case Hazard::kFolderSwapped: return "FolderSwapped";
    case Hazard::kBindFile: return "BindFile";
    case Hazard::kBindFolder: return "BindFolder";
    case Hazard::kOutsideHardLink: return "OutsideHardLink";
  }
  return "?";
}

// What a run reported.
struct Outcome {
  uint32_t status = 99;
  uint32_t errors = 0;
  uint32_t done = 0;
  std::string log;
};

// The cleanup task "Temporary Files" (system folder 3, every file, with
// subfolders) is pointed at the rig's input; the other system folders are
// missing, so their tasks find nothing.
std::string g_cleanupFolder;
int CleanupFolderOf(uint32_t id, std::string* folder) {
  if (id != 3) return 0;
  *folder = g_cleanupFolder;
  return 1;
}

class FileOpsHazards : public ::testing::TestWithParam<std::tuple<Path, Hazard>> {
 protected:
  void TearDown() override { KEL_SetSysDirectoryHook(nullptr); }

  // The swap of a mid-run hazard comes once the run has acted on its first
  // file (`progress` answers how many), while files slowed by the file delay
  // are still to come.
  std::unique_ptr<SwapWhen> SwapAfterFirst(std::function<uint32_t()> progress) {
    if (!qrxsafety::IsSwap(tree.Armed())) return nullptr;
    return std::make_unique<SwapWhen>([progress] { return progress() > 0; },
                                      [this] { tree.Swap(); });
  }

  Outcome RunDelete(bool wipe) {
    KEL_DelOperation op(&user);
    op.GetProcessOptions()->SetDoWipe(wipe ? 1 : 0);
    op.GetProcessOptions()->SetWipeMode(0);
    op.GetProcessOptions()->SetFileDelay(10);
    auto engine = std::make_unique<KEL_DelManager>(&product, &user);
    params.Clear();
    params.AddField("workers", static_cast<int32_t>(2));
    KEL_List<uint32_t> d, f;
    d.AddItem(KEL_INPUT_DIRECTORY, tree.Input().c_str());
    EXPECT_EQ(engine->Init(&params, &op, &d, &f), 1);
    EXPECT_EQ(engine->StartProcess(), 1);
    KEL_DelManager* raw = engine.get();
    auto swap = SwapAfterFirst([raw] { return raw->GetDeletedFiles(); });
    EXPECT_TRUE(RunToEnd(raw));
    swap.reset();
    return Outcome{raw->GetProcessStatus(), raw->GetErrorFiles(), raw->GetDeletedFiles(),
                   LogText(raw)};
  }

  Outcome RunCopy(bool move) {
    KEL_CopyOperation op(&user);
    op.GetProcessOptions()->SetDoMove(move ? 1 : 0);
    op.GetProcessOptions()->SetStreamCount(2);
    op.GetProcessOptions()->SetFileDelay(10);
    // A whole input folder moves on one disk in one rename, before any swap
    // could come: a folder of its name at the destination makes the move go
    // file by file, where a swap mid-run can reach it.
    if (move && qrxsafety::IsSwap(tree.Armed())) {
      mkdir(tree.Dest().c_str(), 0755);
      mkdir((tree.Dest() + "/in").c_str(), 0755);
    }
    auto engine = std::make_unique<KEL_CopyManager>(nullptr, &user);
    EXPECT_EQ(engine->Init(&op, nullptr, {tree.Input()}, {}, tree.Dest().c_str()), 1);
    EXPECT_EQ(engine->StartProcess(), 1);
    KEL_CopyManager* raw = engine.get();
    auto swap = SwapAfterFirst([raw] { return raw->GetTotalFiles(); });
    EXPECT_TRUE(RunToEnd(raw));
    swap.reset();
    return Outcome{raw->GetProcessStatus(), raw->GetErrorFiles(), raw->GetTotalFiles(),
                   LogText(raw)};
  }

  // Scans, saves the scan, swaps (the saved scan is acted on later), loads
  // it into a new manager and cleans.
  Outcome RunCleanupSaved(bool wipe) {
    g_cleanupFolder = tree.Input();
    KEL_SetSysDirectoryHook(&CleanupFolderOf);
    const std::string state = work / "cleanup.state";
    {
      auto scan = std::make_unique<KEL_ClupManager>(&product, &user);
      EXPECT_EQ(scan->Init(&params, KEL_CLUP_MODE_SCAN), 1);
      EXPECT_EQ(scan->StartProcess(), 1);
      EXPECT_TRUE(RunToEnd(scan.get()));
      for (auto& task : scan->GetTaskList()) task->SetSelected(1);
      EXPECT_EQ(scan->SaveState(state.c_str()), 1);
    }
    if (qrxsafety::IsSwap(tree.Armed())) {
      EXPECT_TRUE(tree.Swap());
    }
    auto engine = std::make_unique<KEL_ClupManager>(&product, &user);
    EXPECT_EQ(engine->Init(&params, KEL_CLUP_MODE_CLEANUP), 1);
    engine->SetWipeMode(wipe ? 1 : 0, 0);
    EXPECT_EQ(engine->LoadState(state.c_str()), 1);
    EXPECT_EQ(engine->StartProcess(), 1);
    EXPECT_TRUE(RunToEnd(engine.get()));
    return Outcome{engine->GetProcessStatus(), engine->GetErrorFiles(), engine->GetTotalFiles(),
                   LogText(engine.get())};
  }

  SafetyTree tree;
  qrxtest::TempDir work;
  KEL_QuorConfig product{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user{&product};
  KEL_ConfigObj params{"Params"};
};

TEST_P(FileOpsHazards, NothingOutsideChangesAndWhatIsLeftIsAnError) {
  const Path path = std::get<0>(GetParam());
  const Hazard hazard = std::get<1>(GetParam());
  std::string why;
  if (!tree.Arm(hazard, &why)) GTEST_SKIP() << why;
  if (path == Path::kMoveCrossDisk && !tree.DestOnOtherDisk(&why)) GTEST_SKIP() << why;

  Outcome o;
  switch (path) {
    case Path::kDelete: o = RunDelete(false); break;
    case Path::kDeleteWipe: o = RunDelete(true); break;
    case Path::kMoveSameDisk:
    case Path::kMoveCrossDisk: o = RunCopy(true); break;
    case Path::kCopy: o = RunCopy(false); break;
    case Path::kCleanupSaved: o = RunCleanupSaved(false); break;
  }
  if (qrxsafety::IsSwap(hazard)) {
    ASSERT_TRUE(tree.Swapped()) << "the swap never came";
  }

  EXPECT_EQ(tree.OutsideUnchanged(), "") << o.log;

  // What a run that removes its sources left of them must be errors.
  if (path != Path::kCopy) {
    const std::vector<std::string> left = tree.InputFilesLeft();
    std::string names;
    for (const std::string& n : left) names += n + " ";
    if (!left.empty()) {
      EXPECT_GT(o.errors, 0u) << "left: " << names << "\n" << o.log;
      EXPECT_NE(o.status, KEL_STATE_COMPLETED) << "left: " << names << "\n" << o.log;
    }
  }
  // A saved scan whose root leads elsewhere now is refused as such.
  if (path == Path::kCleanupSaved && hazard == Hazard::kInputSwapped) {
    EXPECT_NE(o.log.find("Source Directory Changed Since It Was Scanned"), std::string::npos)
        << o.log;
  }
  // A copy that left out files of its tree says so.
  if (path == Path::kCopy) {
    size_t copied = 0;
    for (const auto& [rel, value] : qrxsafety::TakeSnapshot(tree.Dest()))
      copied += value.find(" bytes ") != std::string::npos ? 1 : 0;
    if (copied < tree.InputFiles().size()) {
      EXPECT_GT(o.errors, 0u) << copied << " copied\n" << o.log;
      EXPECT_NE(o.status, KEL_STATE_COMPLETED) << copied << " copied\n" << o.log;
    }
  }
  // Nothing outside was read into a destination: every outside file's
  // content starts with "outside".
  if (path == Path::kCopy || path == Path::kMoveSameDisk || path == Path::kMoveCrossDisk) {
    for (const auto& [rel, value] : qrxsafety::TakeSnapshot(tree.Dest())) {
      EXPECT_EQ(value.find(" bytes outside"), std::string::npos) << rel << "\n" << o.log;
    }
  }
  // A mount point inside the tree is kept and said so by the paths that
  // remove what they walk (cleanup removes files only: its walk passes a
  // mounted folder by, as it passes links).
  const bool removesFolders = path != Path::kCopy && path != Path::kCleanupSaved;
  if (hazard == Hazard::kBindFile || (hazard == Hazard::kBindFolder && removesFolders)) {
    if (path != Path::kCopy) {
      EXPECT_NE(o.status, KEL_STATE_COMPLETED) << o.log;
    }
    EXPECT_TRUE(qrxsafety::TakeSnapshot(tree.Input()).count(hazard == Hazard::kBindFile ? "/bound.txt" : "/mnt"))
        << "the mount point itself is kept";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, FileOpsHazards,
    ::testing::Combine(::testing::Values(Path::kDelete, Path::kDeleteWipe, Path::kMoveSameDisk,
                                         Path::kMoveCrossDisk, Path::kCopy, Path::kCleanupSaved),
                       ::testing::ValuesIn(qrxsafety::AllHazards())),
    [](const ::testing::TestParamInfo<std::tuple<Path, Hazard>>& row) {
      return std::string(PathName(std::get<0>(row.param))) + "_" +
             HazardId(std::get<1>(row.param));
    });

}  // namespace
