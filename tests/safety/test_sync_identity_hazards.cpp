// The hazard table of folders known by identity, for the mirroring
// synchronisation (streamed, and previewed then processed) and the
// organiser's copy (direct, and previewed then processed): the input and
// the destination nested under names that do not show it (a bind mount of
// a folder of the one tree as the other's root, both ways, and a link to
// such a folder), and a destination folder mounted over after the scan
// decided on it. A nested pair is refused before any file changes (a
// previewed run: nested between the preview and its processing); nothing
// is written into a mounted-over folder, and what the run left undone is
// counted. Nothing outside the chosen trees changes in any row.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <tuple>

#include "core/base/KEL_ProcessState.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/organizer/KEL_HsmAction.h"
#include "core/organizer/KEL_HsmEngine.h"
#include "core/organizer/KEL_HsmOperationList.h"
#include "core/organizer/KEL_HsmPreviewProc.h"
#include "core/organizer/KEL_HsmPreviewScan.h"
#include "core/sync/KEL_SyncManager.h"
#include "core/sync/KEL_SyncOperation.h"
#include "tests/safety/SafetyRig.h"
#include "tests/support/BindMount.h"
#include "tests/support/TestEnv.h"

using qrxsafety::Hazard;
using qrxsafety::LogText;
using qrxsafety::RunToEnd;
using qrxsafety::SafetyTree;
using qrxsafety::SwapWhen;
using qrxsafety::TakeSnapshot;

namespace test_sync_identity_hazards {

enum class Path { kSyncStreamed, kSyncPreview, kOrgCopy, kOrgCopyPreview };

enum class Row {
  kDestBindOfInputFolder,   // the destination root: a bind mount of in/sub
  kInputBindOfDestFolder,   // the input root: a bind mount of dest/x
  kDestLinkIntoInput,       // the destination root: a link to in/sub
  kInputLinkIntoDest,       // the input root: a link to dest/x
  kDestFolderMountedOver,   // a destination folder the scan saw, mounted over
  kDestFolderReplaced,      // one the preview saw, renamed away, a new folder made
};

const char* PathName(Path path) {
  switch (path) {
    case Path::kSyncStreamed: return "SyncStreamed";
    case Path::kSyncPreview: return "SyncPreviewThenProcess";
    case Path::kOrgCopy: return "OrganiserCopy";
    case Path::kOrgCopyPreview: return "OrganiserCopyPreview";
  }
  return "?";
}

const char* RowName(Row row) {
  switch (row) {
    case Row::kDestBindOfInputFolder: return "DestBindOfInputFolder";
    case Row::kInputBindOfDestFolder: return "InputBindOfDestFolder";
    case Row::kDestLinkIntoInput: return "DestLinkIntoInput";
    case Row::kInputLinkIntoDest: return "InputLinkIntoDest";
    case Row::kDestFolderMountedOver: return "DestFolderMountedOver";
    case Row::kDestFolderReplaced: return "DestFolderReplaced";
  }
  return "?";
}

bool IsSync(Path path) { return path == Path::kSyncStreamed || path == Path::kSyncPreview; }
bool IsPreview(Path path) { return path == Path::kSyncPreview || path == Path::kOrgCopyPreview; }
bool InputIsAlias(Row row) {
  return row == Row::kInputBindOfDestFolder || row == Row::kInputLinkIntoDest;
}

struct Outcome {
  bool refused = false;  // the run never started, or ended as an overlap
  uint32_t status = 99;
  uint32_t errors = 0;
  std::string text;
  std::string log;
};

class SyncIdentityHazards : public ::testing::TestWithParam<std::tuple<Path, Row>> {
 protected:
  // The alias the row names a root by, below the rig's base.
  std::string Alias() const { return tree.Base() + "/alias"; }
  std::string Input(Row row) const { return InputIsAlias(row) ? Alias() : tree.Input(); }
  std::string Dest(Row row) const {
    return row == Row::kDestBindOfInputFolder || row == Row::kDestLinkIntoInput ? Alias()
                                                                                : tree.Dest();
  }
  // The destination folder the mount row mounts over: where in/sub lands.
  std::string MountedLevel(Path path) const {
    return IsSync(path) ? tree.Dest() + "/sub" : tree.Dest() + "/in/sub";
  }

  // Before the run (a previewed run: before the preview), the alias is a
  // plain folder of its own and the mount row's level exists.
  bool Prepare(Path path, Row row, std::string* why) {
    std::error_code made;
    std::filesystem::create_directories(tree.Dest() + "/x", made);
    std::ofstream(tree.Dest() + "/x/d1.txt") << "destination x d1";
    std::ofstream(tree.Dest() + "/top.txt") << "destination top";
    if (row == Row::kDestFolderMountedOver || row == Row::kDestFolderReplaced) {
      std::filesystem::create_directories(MountedLevel(path), made);
      std::ofstream(MountedLevel(path) + "/extra.txt") << "destination extra";
    } else {
      std::filesystem::create_directories(Alias(), made);
      if (InputIsAlias(row)) std::ofstream(Alias() + "/a1.txt") << "alias a1";
    }
    if (made) {
      *why = made.message();
      return false;
    }
    // Armed as a swap that never comes: only the outside snapshot is taken.
    return tree.Arm(Hazard::kFolderSwapped, why);
  }

  // Makes the alias name the other tree's folder. false with `why` when
  // the kernel refuses the mount.
  bool Nest(Row row, std::string* why) {
    const std::string target =
        InputIsAlias(row) ? tree.Dest() + "/x" : tree.Input() + "/sub";
    if (row == Row::kDestBindOfInputFolder || row == Row::kInputBindOfDestFolder) {
      mount = std::make_unique<qrxtest::BindMount>(target, Alias());
      if (!mount->ok()) *why = "mount --bind refused";
      return mount->ok();
    }
    std::filesystem::remove_all(Alias());
    return ::symlink(target.c_str(), Alias().c_str()) == 0;
  }

  // Mounts an empty file system over the destination level, once.
  void MountOver(Path path) {
    if (!mountedOver) mountedOver = std::make_unique<qrxtest::TmpfsMount>(MountedLevel(path));
  }
  bool MountedOver() const { return mountedOver && mountedOver->ok(); }

  // The row's change at its time: a nesting before a direct run, or
  // between a preview and its processing; the mount after the first file
  // of a direct run, or between a preview and its processing.
  std::function<void()> midRun;

  Outcome RunSync(Path path, Row row) {
    KEL_SyncOperation op(&user);
    op.SetSourceDirectory(Input(row).c_str());
    op.SetDestDirectory(Dest(row).c_str());
    op.SetSyncMode(KEL_SYNC_MODE_SD);
    op.GetProcessOptions()->SetStreamCount(2);
    op.GetProcessOptions()->SetFileDelay(10);
    const std::string state = work / "SyncState";
    if (path == Path::kSyncPreview) {
      op.SetProcessMode(KEL_SYNC_PREVIEW_SCAN);
      KEL_SyncManager scan(&product, &user);
      EXPECT_EQ(scan.Init(&op, nullptr), 1);
      qrxsafety::ScanAndSaveState(&scan, state);
      between();
      op.SetProcessMode(KEL_SYNC_PREVIEW_PROCESS);
    } else {
      op.SetProcessMode(KEL_SYNC_STREAM);
      between();
    }
    before = Trees();
    auto engine = std::make_unique<KEL_SyncManager>(&product, &user);
    EXPECT_EQ(engine->Init(&op, nullptr), 1);
    if (path == Path::kSyncPreview) {
      EXPECT_EQ(engine->LoadState(state.c_str()), 1);
    }
    EXPECT_EQ(engine->StartProcess(), 1);
    KEL_SyncManager* raw = engine.get();
    std::unique_ptr<SwapWhen> swap;
    if (midRun) swap = std::make_unique<SwapWhen>([raw] { return raw->GetOutputFiles() > 0; }, midRun);
    EXPECT_TRUE(RunToEnd(raw));
    swap.reset();
    Outcome o{false, raw->GetProcessStatus(), raw->GetErrorFiles(), raw->GetStatusString(),
              LogText(raw)};
    o.refused = o.text == "Source And Destination Overlap, Operation Aborted";
    return o;
  }

  Outcome RunOrganiser(Path path, Row row) {
    KEL_HsmOperationList list(&user);
    KEL_HsmOperation* op = nullptr;
    EXPECT_EQ(list.AddOperation("op", &op), 1);
    op->GetAction()->SetType(KEL_HSM_COPY_TO);
    EXPECT_EQ(op->GetAction()->SetValue(Dest(row).c_str()), 1);
    op->GetOptions()->SetStreamCount(2);
    op->GetOptions()->SetFileDelay(10);
    op->GetOptions()->SetOverwriteMode(KEL_OVERWRITE_ALWAYS);
    Outcome o;
    if (!IsPreview(path)) {
      between();
      before = Trees();
      auto engine = std::make_unique<KEL_HsmEngine>(nullptr, &user);
      if (engine->Init(&list, nullptr, {Input(row)}, {}) != 1) {
        o.refused = reports.Has("Source And Destination Overlap - " + Input(row) + " - " +
                                Dest(row));
        return o;
      }
      EXPECT_EQ(engine->StartProcess(), 1);
      KEL_HsmEngine* raw = engine.get();
      std::unique_ptr<SwapWhen> swap;
      if (midRun)
        swap = std::make_unique<SwapWhen>([raw] { return raw->GetProcessFiles() > 0; }, midRun);
      EXPECT_TRUE(RunToEnd(raw));
      swap.reset();
      return Outcome{false, raw->GetProcessStatus(), raw->GetErrorFiles(), raw->GetStatusString(),
                     LogText(raw)};
    }
    const std::string state = work / "HsmState";
    {
      KEL_HsmPreviewScan scan(nullptr, &user);
      EXPECT_EQ(scan.Init(&list, nullptr, {Input(row)}, {}), 1);
      qrxsafety::ScanAndSaveState(&scan, state);
    }
    between();
    before = Trees();
    auto proc = std::make_unique<KEL_HsmPreviewProc>(nullptr, &user);
    EXPECT_EQ(proc->Init(&list), 1);
    if (proc->LoadState(state.c_str()) != 1) {
      o.refused =
          reports.Has("Source And Destination Overlap - " + Input(row) + " - " + Dest(row));
      return o;
    }
    EXPECT_EQ(proc->StartProcess(), 1);
    EXPECT_TRUE(RunToEnd(proc.get()));
    return Outcome{false, proc->GetProcessStatus(), proc->GetErrorFiles(),
                   proc->GetStatusString(), LogText(proc.get())};
  }

  // Both chosen trees as they are (the alias's own mount seen once).
  qrxsafety::Snapshot Trees() const {
    qrxsafety::Snapshot all;
    for (const char* side : {"in", "dest"}) {
      for (const auto& [rel, value] : TakeSnapshot(tree.Base() + "/" + side))
        all[std::string(side) + rel] = value;
    }
    return all;
  }

  std::function<void()> between = [] {};
  SafetyTree tree;
  qrxtest::TempDir work;
  qrxtest::ReportCapture reports;
  qrxsafety::Snapshot before;
  std::unique_ptr<qrxtest::BindMount> mount;
  std::unique_ptr<qrxtest::TmpfsMount> mountedOver;
  KEL_QuorConfig product{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user{&product};
};

// A pair nested under other names is refused before anything changes.
class NestedRoots : public SyncIdentityHazards {};

TEST_P(NestedRoots, AreRefusedBeforeAnyFileChanges) {
  const Path path = std::get<0>(GetParam());
  const Row row = std::get<1>(GetParam());
  std::string why;
  if (!Prepare(path, row, &why)) GTEST_SKIP() << why;
  user.InitDefaultAdvancedOptions();
  bool nested = false;
  between = [&] { nested = Nest(row, &why); };
  const Outcome o = IsSync(path) ? RunSync(path, row) : RunOrganiser(path, row);
  if (!nested) GTEST_SKIP() << why;
  if (path == Path::kOrgCopy && row == Row::kInputLinkIntoDest) {
    // An input that is a link is the link, never the folder it leads to:
    // the organiser copies the link itself, nothing nests and nothing is
    // written into the folder it names.
    EXPECT_EQ(o.status, KEL_STATE_COMPLETED) << o.text << "\n" << o.log;
    EXPECT_EQ(qrxsafety::CompareSnapshots(before, Trees()), "added: dest/alias\n") << o.log;
    std::error_code error;
    EXPECT_EQ(std::filesystem::read_symlink(tree.Dest() + "/alias", error).string(),
              tree.Dest() + "/x");
    EXPECT_EQ(tree.OutsideUnchanged(), "") << o.log;
    return;
  }
  EXPECT_TRUE(o.refused) << o.text << "\n" << o.log;
  EXPECT_EQ(qrxsafety::CompareSnapshots(before, Trees()), "") << o.log;
  EXPECT_EQ(tree.OutsideUnchanged(), "") << o.log;
}

std::string TestName(const ::testing::TestParamInfo<std::tuple<Path, Row>>& info) {
  return std::string(PathName(std::get<0>(info.param))) + "_" + RowName(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(
    Table, NestedRoots,
    ::testing::Combine(::testing::Values(Path::kSyncStreamed, Path::kSyncPreview, Path::kOrgCopy,
                                         Path::kOrgCopyPreview),
                       ::testing::Values(Row::kDestBindOfInputFolder, Row::kInputBindOfDestFolder,
                                         Row::kDestLinkIntoInput, Row::kInputLinkIntoDest)),
    TestName);

// A destination folder the scan decided on, mounted over later (after the
// first file of a direct run, between a preview and its processing), gets
// nothing; its files are counted as undone.
class MountedOverDestination : public SyncIdentityHazards {};

TEST_P(MountedOverDestination, ReceivesNothingAndTheFilesAreCounted) {
  const Path path = std::get<0>(GetParam());
  const Row row = Row::kDestFolderMountedOver;
  std::string why;
  if (!Prepare(path, row, &why)) GTEST_SKIP() << why;
  user.InitDefaultAdvancedOptions();
  if (IsPreview(path))
    between = [&] { MountOver(path); };
  else
    midRun = [&] { MountOver(path); };
  const Outcome o = IsSync(path) ? RunSync(path, row) : RunOrganiser(path, row);
  if (!MountedOver()) GTEST_SKIP() << "mounting a tmpfs refused";
  EXPECT_TRUE(qrxtest::ListDir(MountedLevel(path)).empty()) << o.log;
  EXPECT_GT(o.errors, 0u) << o.log;
  EXPECT_NE(o.status, KEL_STATE_COMPLETED) << o.log;
  EXPECT_NE(o.log.find("Destination Directory Changed, Not Processed"), std::string::npos)
      << o.log;
  EXPECT_EQ(tree.OutsideUnchanged(), "") << o.log;
  // The input is read, never changed.
  const qrxsafety::Snapshot now = Trees();
  for (const auto& [rel, value] : before) {
    if (rel.compare(0, 3, "in/") != 0) continue;
    const auto it = now.find(rel);
    EXPECT_TRUE(it != now.end() && it->second == value) << rel;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, MountedOverDestination,
                         ::testing::Combine(::testing::Values(Path::kSyncStreamed,
                                                              Path::kSyncPreview, Path::kOrgCopy,
                                                              Path::kOrgCopyPreview),
                                            ::testing::Values(Row::kDestFolderMountedOver)),
                         TestName);

// A destination folder the preview saw, renamed away and another plain
// folder made under its name before the processing (no mount involved):
// the actions into it are refused before any file there changes, the new
// folder gets nothing, the old one keeps what it had, and they are counted.
class ReplacedDestination : public SyncIdentityHazards {};

TEST_P(ReplacedDestination, ReceivesNothingAndTheFilesAreCounted) {
  const Path path = std::get<0>(GetParam());
  const Row row = Row::kDestFolderReplaced;
  std::string why;
  if (!Prepare(path, row, &why)) GTEST_SKIP() << why;
  user.InitDefaultAdvancedOptions();
  const std::string level = MountedLevel(path);
  const std::string away = level + ".away";
  between = [&] {
    ASSERT_EQ(::rename(level.c_str(), away.c_str()), 0);
    ASSERT_EQ(::mkdir(level.c_str(), 0755), 0);
  };
  const Outcome o = IsSync(path) ? RunSync(path, row) : RunOrganiser(path, row);
  EXPECT_EQ(qrxtest::ListDir(level), std::vector<std::string>{}) << o.log;
  EXPECT_GT(o.errors, 0u) << o.log;
  EXPECT_NE(o.status, KEL_STATE_COMPLETED) << o.log;
  EXPECT_NE(o.log.find("Destination Directory Changed, Not Processed"), std::string::npos)
      << o.log;
  EXPECT_EQ(tree.OutsideUnchanged(), "") << o.log;
  // The input and the folder renamed away are as they were.
  const std::string awayRel = away.substr(tree.Base().size() + 1);
  const qrxsafety::Snapshot now = Trees();
  for (const auto& [rel, value] : before) {
    if (rel.compare(0, 3, "in/") != 0 && rel.compare(0, awayRel.size(), awayRel) != 0) continue;
    const auto it = now.find(rel);
    EXPECT_TRUE(it != now.end() && it->second == value) << rel;
  }
  EXPECT_EQ(qrxtest::ReadFile(away + "/extra.txt"), "destination extra");
}

INSTANTIATE_TEST_SUITE_P(Table, ReplacedDestination,
                         ::testing::Combine(::testing::Values(Path::kSyncPreview,
                                                              Path::kOrgCopyPreview),
                                            ::testing::Values(Row::kDestFolderReplaced)),
                         TestName);

}  // namespace test_sync_identity_hazards
