// The hazard table of the organiser (direct and previewed, copy, move and
// delete) and of the mirroring synchronisation (streamed and previewed
// then processed): a folder of the scan swapped for a link after the scan
// (after the first file in a streamed run), the input folder itself
// swapped, and a destination level swapped for a link after the first
// file. Every row asserts that nothing outside the tree changed, byte for
// byte, that nothing outside was read into a destination, and that what
// the run left undone is counted as errors (never a plain success).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/log/KEL_ProcessOp.h"
#include "core/organizer/KEL_HsmAction.h"
#include "core/organizer/KEL_HsmEngine.h"
#include "core/organizer/KEL_HsmOperationList.h"
#include "core/organizer/KEL_HsmPreviewProc.h"
#include "core/organizer/KEL_HsmPreviewScan.h"
#include "core/sync/KEL_SyncManager.h"
#include "core/sync/KEL_SyncOperation.h"
#include "core/tasks/KEL_ProcessState.h"
#include "platform/time/KEL_Clock.h"
#include "tests/safety/SafetyRig.h"
#include "tests/support/TestEnv.h"

using qrxsafety::Hazard;
using qrxsafety::LogText;
using qrxsafety::RunToEnd;
using qrxsafety::SafetyTree;
using qrxsafety::SwapWhen;

namespace test_sync_organizer_hazards {

enum class Path {
  kOrgCopy,
  kOrgMove,
  kOrgDelete,
  kOrgCopyPreview,
  kOrgMovePreview,
  kOrgDeletePreview,
  kSyncStreamed,
  kSyncPreview,
};

// The rig's swaps, and a destination level swapped for a link to the
// outside tree's folder of the same names after the first file.
enum class Row { kFolderSwapped, kInputSwapped, kDestLevelSwapped };

const char* PathName(Path path) {
  switch (path) {
    case Path::kOrgCopy: return "OrganiserCopy";
    case Path::kOrgMove: return "OrganiserMove";
    case Path::kOrgDelete: return "OrganiserDelete";
    case Path::kOrgCopyPreview: return "OrganiserCopyPreview";
    case Path::kOrgMovePreview: return "OrganiserMovePreview";
    case Path::kOrgDeletePreview: return "OrganiserDeletePreview";
    case Path::kSyncStreamed: return "SyncStreamed";
    case Path::kSyncPreview: return "SyncPreviewThenProcess";
  }
  return "?";
}

const char* RowName(Row row) {
  switch (row) {
    case Row::kFolderSwapped: return "FolderSwapped";
    case Row::kInputSwapped: return "InputSwapped";
    case Row::kDestLevelSwapped: return "DestLevelSwapped";
  }
  return "?";
}

bool IsSync(Path path) { return path == Path::kSyncStreamed || path == Path::kSyncPreview; }
bool IsPreview(Path path) {
  return path == Path::kOrgCopyPreview || path == Path::kOrgMovePreview ||
         path == Path::kOrgDeletePreview || path == Path::kSyncPreview;
}
bool IsDelete(Path path) { return path == Path::kOrgDelete || path == Path::kOrgDeletePreview; }
bool IsCopy(Path path) { return path == Path::kOrgCopy || path == Path::kOrgCopyPreview; }

struct Outcome {
  uint32_t status = 99;
  uint32_t errors = 0;
  std::string log;
};

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

class SyncOrganizerHazards : public ::testing::TestWithParam<std::tuple<Path, Row>> {
 protected:
  // The destination level the row swaps: where the files of in/sub land.
  std::string DestLevel(Path path) const {
    return IsSync(path) ? tree.Dest() + "/sub" : tree.Dest() + "/in/sub";
  }

  // Sets the row up; false with `why` when the row does not apply.
  bool Arm(Path path, Row row, std::string* why) {
    if (row == Row::kDestLevelSwapped) {
      if (IsDelete(path)) {
        *why = "a delete writes nothing";
        return false;
      }
      // The level exists before the run; a mirror also deletes a file
      // there whose name the outside tree holds too.
      const std::string level = DestLevel(path);
      std::error_code made;
      std::filesystem::create_directories(level, made);
      if (made) return false;
      if (IsSync(path)) {
        WriteFile(level + "/extra.txt", "destination extra");
        WriteFile(tree.Outside() + "/sub/extra.txt", "outside extra");
      }
      // Armed as a folder swap that never comes: only the snapshot is taken.
      return tree.Arm(Hazard::kFolderSwapped, why);
    }
    return tree.Arm(row == Row::kInputSwapped ? Hazard::kInputSwapped : Hazard::kFolderSwapped,
                    why);
  }

  // Performs the row's swap once.
  void Swap(Path path, Row row) {
    if (row != Row::kDestLevelSwapped) {
      tree.Swap();
      return;
    }
    std::lock_guard<std::mutex> lock(swapMutex);
    if (destSwapped) return;
    const std::string level = DestLevel(path);
    destSwapped = ::rename(level.c_str(), (tree.Aside() + "/dlevel").c_str()) == 0 &&
                  ::symlink((tree.Outside() + "/sub").c_str(), level.c_str()) == 0;
  }
  bool Swapped(Row row) const { return row == Row::kDestLevelSwapped ? destSwapped : tree.Swapped(); }

  // The swap after the first file (`progress` counts them).
  std::unique_ptr<SwapWhen> SwapAfterFirst(Path path, Row row, std::function<uint32_t()> progress) {
    return std::make_unique<SwapWhen>([progress] { return progress() > 0; },
                                      [this, path, row] { Swap(path, row); });
  }

  void MakeList(KEL_HsmOperationList* list, Path path) {
    KEL_HsmOperation* op = nullptr;
    ASSERT_EQ(list->AddOperation("op", &op), 1);
    const uint32_t type = IsDelete(path) ? KEL_HSM_DELETE
                          : IsCopy(path) ? KEL_HSM_COPY_TO
                                         : KEL_HSM_MOVE_TO;
    op->GetAction()->SetType(type);
    ASSERT_EQ(op->GetAction()->SetValue(IsDelete(path) ? "" : tree.Dest().c_str()), 1);
    op->GetOptions()->SetStreamCount(2);
    op->GetOptions()->SetFileDelay(10);
    op->GetOptions()->SetOverwriteMode(KEL_OVERWRITE_ALWAYS);
  }

  Outcome RunOrganiser(Path path, Row row) {
    KEL_HsmOperationList list(&user);
    MakeList(&list, path);
    if (!IsPreview(path)) {
      auto engine = std::make_unique<KEL_HsmEngine>(nullptr, &user);
      EXPECT_EQ(engine->Init(&list, nullptr, {tree.Input()}, {}), 1);
      EXPECT_EQ(engine->StartProcess(), 1);
      KEL_HsmEngine* raw = engine.get();
      auto swap = SwapAfterFirst(path, row, [raw] { return raw->GetProcessFiles(); });
      EXPECT_TRUE(RunToEnd(raw));
      swap.reset();
      return Outcome{raw->GetProcessStatus(), raw->GetErrorFiles(), LogText(raw)};
    }
    const std::string state = work / "HsmState";
    {
      KEL_HsmPreviewScan scan(nullptr, &user);
      EXPECT_EQ(scan.Init(&list, nullptr, {tree.Input()}, {}), 1);
      EXPECT_EQ(scan.StartProcess(), 1);
      EXPECT_TRUE(RunToEnd(&scan));
      EXPECT_EQ(scan.SaveState(state.c_str()), 1);
    }
    if (row != Row::kDestLevelSwapped) Swap(path, row);
    auto proc = std::make_unique<KEL_HsmPreviewProc>(nullptr, &user);
    EXPECT_EQ(proc->Init(&list), 1);
    EXPECT_EQ(proc->LoadState(state.c_str()), 1);
    EXPECT_EQ(proc->StartProcess(), 1);
    KEL_HsmPreviewProc* raw = proc.get();
    std::unique_ptr<SwapWhen> swap;
    if (row == Row::kDestLevelSwapped)
      swap = SwapAfterFirst(path, row, [raw] { return raw->GetTotalFiles(); });
    EXPECT_TRUE(RunToEnd(raw));
    swap.reset();
    return Outcome{raw->GetProcessStatus(), raw->GetErrorFiles(), LogText(raw)};
  }

  Outcome RunSync(Path path, Row row) {
    KEL_SyncOperation op(&user);
    op.SetSourceDirectory(tree.Input().c_str());
    op.SetDestDirectory(tree.Dest().c_str());
    op.SetSyncMode(KEL_SYNC_MODE_SD);
    op.GetProcessOptions()->SetStreamCount(2);
    op.GetProcessOptions()->SetFileDelay(10);
    const std::string state = work / "SyncState";
    if (path == Path::kSyncPreview) {
      op.SetProcessMode(KEL_SYNC_PREVIEW_SCAN);
      KEL_SyncManager scan(&product, &user);
      EXPECT_EQ(scan.Init(&op, nullptr), 1);
      EXPECT_EQ(scan.StartProcess(), 1);
      EXPECT_TRUE(RunToEnd(&scan));
      EXPECT_EQ(scan.SaveState(state.c_str()), 1);
      if (row != Row::kDestLevelSwapped) Swap(path, row);
      op.SetProcessMode(KEL_SYNC_PREVIEW_PROCESS);
    } else {
      op.SetProcessMode(KEL_SYNC_STREAM);
    }
    auto engine = std::make_unique<KEL_SyncManager>(&product, &user);
    EXPECT_EQ(engine->Init(&op, nullptr), 1);
    if (path == Path::kSyncPreview) {
      EXPECT_EQ(engine->LoadState(state.c_str()), 1);
    }
    EXPECT_EQ(engine->StartProcess(), 1);
    KEL_SyncManager* raw = engine.get();
    std::unique_ptr<SwapWhen> swap;
    if (path == Path::kSyncStreamed || row == Row::kDestLevelSwapped)
      swap = SwapAfterFirst(path, row, [raw] { return raw->GetOutputFiles(); });
    EXPECT_TRUE(RunToEnd(raw));
    swap.reset();
    return Outcome{raw->GetProcessStatus(), raw->GetErrorFiles(), LogText(raw)};
  }

  SafetyTree tree;
  qrxtest::TempDir work;
  std::mutex swapMutex;
  bool destSwapped = false;
  KEL_QuorConfig product{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user{&product};
};

TEST_P(SyncOrganizerHazards, NothingOutsideChangesAndWhatIsLeftIsAnError) {
  const Path path = std::get<0>(GetParam());
  const Row row = std::get<1>(GetParam());
  std::string why;
  if (!Arm(path, row, &why)) GTEST_SKIP() << why;
  user.InitDefaultAdvancedOptions();

  const Outcome o = IsSync(path) ? RunSync(path, row) : RunOrganiser(path, row);
  ASSERT_TRUE(Swapped(row)) << "the swap never came\n" << o.log;

  EXPECT_EQ(tree.OutsideUnchanged(), "") << o.log;
  // Nothing outside was read into the destination.
  for (const auto& [rel, value] : qrxsafety::TakeSnapshot(tree.Dest())) {
    EXPECT_EQ(value.find(" bytes outside"), std::string::npos) << rel << "\n" << o.log;
  }
  // What the run left undone of its own tree is counted, never a plain
  // success: sources a move or delete left, files a copy did not make.
  size_t undone = 0;
  if (!IsCopy(path) && !IsSync(path)) {
    undone = tree.InputFilesLeft().size();
  } else {
    size_t landed = 0;
    for (const auto& [rel, value] : qrxsafety::TakeSnapshot(tree.Dest()))
      landed += value.find(" bytes in ") != std::string::npos ? 1 : 0;
    undone = tree.InputFiles().size() - std::min(landed, tree.InputFiles().size());
  }
  if (undone > 0) {
    EXPECT_GT(o.errors, 0u) << undone << " undone\n" << o.log;
    EXPECT_NE(o.status, KEL_STATE_COMPLETED) << undone << " undone\n" << o.log;
  }
}

std::string RowTestName(const ::testing::TestParamInfo<std::tuple<Path, Row>>& info) {
  return std::string(PathName(std::get<0>(info.param))) + "_" + RowName(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(
    Table, SyncOrganizerHazards,
    ::testing::Combine(::testing::Values(Path::kOrgCopy, Path::kOrgMove, Path::kOrgDelete,
                                         Path::kOrgCopyPreview, Path::kOrgMovePreview,
                                         Path::kOrgDeletePreview, Path::kSyncStreamed,
                                         Path::kSyncPreview),
                       ::testing::Values(Row::kFolderSwapped, Row::kInputSwapped,
                                         Row::kDestLevelSwapped)),
    RowTestName);

}  // namespace
