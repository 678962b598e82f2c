// Inputs spelled with a ".." component after a link: T/lnk/.. names T by
// its text, but the kernel reads it from where lnk leads (another folder).
// Every engine that changes files refuses such an input with a log line of
// its own and an error of the run, and carries on with its other inputs:
// nothing of T (or of the link's side) is copied, moved, deleted,
// organised or synchronised, and the run never reads as plain success.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/base/KEL_ProcessState.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/delete/KEL_DelManager.h"
#include "core/delete/KEL_DelOperation.h"
#include "core/fileops/KEL_CopyManager.h"
#include "core/fileops/KEL_CopyOperation.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/organizer/KEL_HsmAction.h"
#include "core/organizer/KEL_HsmEngine.h"
#include "core/organizer/KEL_HsmOperationList.h"
#include "core/organizer/KEL_HsmPreviewProc.h"
#include "core/organizer/KEL_HsmPreviewScan.h"
#include "core/sync/KEL_SyncManager.h"
#include "core/sync/KEL_SyncOperation.h"
#include "core/tasks/KEL_Operation.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/containers/KEL_List.h"
#include "tests/safety/SafetyRig.h"
#include "tests/support/BindMount.h"
#include "tests/support/TestEnv.h"

namespace test_dotdot_input_hazards {

using qrxsafety::LogText;
using qrxsafety::RunToEnd;

enum class Engine {
  kCopy,
  kMoveSameDisk,
  kMoveCrossDisk,
  kDelete,
  kOrganiserMove,
  kOrganiserMovePreview,
};

struct Row {
  const char* what;
  Engine engine;
  const char* refusedText;  // the run's log text for a refused input
};

const Row kRows[] = {
    {"copy", Engine::kCopy, "Not Copied"},
    {"move on one disk", Engine::kMoveSameDisk, "Not Moved"},
    {"move across disks", Engine::kMoveCrossDisk, "Not Moved"},
    {"delete", Engine::kDelete, "Not Deleted"},
    {"organiser move", Engine::kOrganiserMove, "Not Organized"},
    // The preview scan refuses the input; what it lists is then moved.
    {"organiser move, previewed", Engine::kOrganiserMovePreview, "Not Organized"},
};

struct Outcome {
  uint32_t status = 99;
  uint32_t errors = 0;
  std::string log;
  std::string text;  // the status line (the synchronisation's)
};

// Content of every file below `root` by relative path (links not followed).
std::map<std::string, std::string> FilesBelow(const std::string& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_symlink(ec)) {
      out[std::filesystem::relative(it->path(), root).string()] = "link";
    } else if (it->is_regular_file(ec)) {
      out[std::filesystem::relative(it->path(), root).string()] =
          qrxtest::ReadFile(it->path().string());
    }
  }
  return out;
}

class DotDotInputHazards : public ::testing::Test {
 protected:
  // top/T with a file, a folder and lnk -> top/other/inner; top/V, a plain
  // input; top/dest, where copies, moves and the organiser's files go.
  void Build() {
    top.WriteFile("T/a.txt", "ta");
    top.WriteFile("T/sub/b.txt", "tb");
    top.WriteFile("other/inner/c.txt", "oc");
    top.WriteFile("other/o.txt", "oo");
    ASSERT_EQ(::symlink((top / "other/inner").c_str(), (top / "T/lnk").c_str()), 0);
    top.WriteFile("V/v.txt", "goes");
    ASSERT_EQ(::mkdir((top / "dest").c_str(), 0755), 0);
  }

  Outcome RunCopy(bool move, const std::vector<std::string>& dirs,
                  const std::vector<std::string>& files) {
    KEL_CopyOperation op(&user);
    op.GetProcessOptions()->SetDoMove(move ? 1 : 0);
    op.GetProcessOptions()->SetStreamCount(2);
    op.GetProcessOptions()->SetRetryCount(0);
    auto engine = std::make_unique<KEL_CopyManager>(nullptr, &user);
    EXPECT_EQ(engine->Init(&op, nullptr, dirs, files, (top / "dest").c_str()), 1);
    EXPECT_EQ(engine->StartProcess(), 1);
    EXPECT_TRUE(RunToEnd(engine.get()));
    return Outcome{engine->GetProcessStatus(), engine->GetErrorFiles(), LogText(engine.get()),
                   engine->GetStatusString()};
  }

  Outcome RunDelete(const std::vector<std::string>& dirs, const std::vector<std::string>& files) {
    KEL_DelOperation op(&user);
    auto engine = std::make_unique<KEL_DelManager>(&product, &user);
    KEL_List<uint32_t> d, f;
    for (const std::string& dir : dirs) d.AddItem(KEL_INPUT_DIRECTORY, dir.c_str());
    for (const std::string& file : files) f.AddItem(1, file.c_str());
    EXPECT_EQ(engine->Init(&params, &op, &d, &f), 1);
    EXPECT_EQ(engine->StartProcess(), 1);
    EXPECT_TRUE(RunToEnd(engine.get()));
    return Outcome{engine->GetProcessStatus(), engine->GetErrorFiles(), LogText(engine.get()),
                   engine->GetStatusString()};
  }

  // The organiser's run, or its preview scan (whose outcome is returned)
  // followed by the processing of what the scan listed.
  Outcome RunOrganiser(const std::vector<std::string>& dirs, const std::vector<std::string>& files,
                       bool preview = false) {
    KEL_HsmOperationList list(&user);
    KEL_HsmOperation* op = nullptr;
    EXPECT_EQ(list.AddOperation("op", &op), 1);
    op->GetAction()->SetType(KEL_HSM_MOVE_TO);
    EXPECT_EQ(op->GetAction()->SetValue((top / "dest").c_str()), 1);
    op->GetOptions()->SetStreamCount(2);
    if (preview) {
      qrxtest::TempDir work;
      const std::string state = work / "HsmState";
      Outcome out;
      {
        KEL_HsmPreviewScan scan(nullptr, &user);
        EXPECT_EQ(scan.Init(&list, nullptr, dirs, files), 1);
        qrxsafety::ScanAndSaveState(&scan, state);
        out = Outcome{scan.GetProcessStatus(), scan.GetErrorFiles(), LogText(&scan),
                      scan.GetStatusString()};
      }
      auto proc = std::make_unique<KEL_HsmPreviewProc>(nullptr, &user);
      EXPECT_EQ(proc->Init(&list), 1);
      EXPECT_EQ(proc->LoadState(state.c_str()), 1);
      EXPECT_EQ(proc->StartProcess(), 1);
      EXPECT_TRUE(RunToEnd(proc.get()));
      EXPECT_EQ(proc->GetErrorFiles(), 0u) << LogText(proc.get());
      return out;
    }
    auto engine = std::make_unique<KEL_HsmEngine>(nullptr, &user);
    EXPECT_EQ(engine->Init(&list, nullptr, dirs, files), 1);
    EXPECT_EQ(engine->StartProcess(), 1);
    EXPECT_TRUE(RunToEnd(engine.get()));
    return Outcome{engine->GetProcessStatus(), engine->GetErrorFiles(), LogText(engine.get()),
                   engine->GetStatusString()};
  }

  Outcome RunSync(const std::string& source, const std::string& dest) {
    KEL_SyncOperation op(&user);
    op.SetSourceDirectory(source.c_str());
    op.SetDestDirectory(dest.c_str());
    op.SetSyncMode(KEL_SYNC_MODE_SD);
    op.SetProcessMode(KEL_SYNC_STREAM);
    auto engine = std::make_unique<KEL_SyncManager>(&product, &user);
    EXPECT_EQ(engine->Init(&op, nullptr), 1);
    EXPECT_EQ(engine->StartProcess(), 1);
    EXPECT_TRUE(RunToEnd(engine.get()));
    return Outcome{engine->GetProcessStatus(), engine->GetErrorFiles(), LogText(engine.get()),
                   engine->GetStatusString()};
  }

  qrxtest::TempDir top;
  KEL_QuorConfig product{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user{&product};
  KEL_ConfigObj params{"Params"};
};

// T/lnk/.. (and a file spelled through it) given beside the plain input V:
// the first two are refused and logged, V goes as usual, and the run ends
// with errors.
TEST_F(DotDotInputHazards, AnInputThroughALinkAndDotDotIsRefusedAndTheRestGoes) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    Build();
    if (HasFatalFailure()) return;
    std::unique_ptr<qrxtest::TmpfsMount> mounted;
    if (row.engine == Engine::kMoveCrossDisk) {
      mounted = std::make_unique<qrxtest::TmpfsMount>(top / "dest");
      if (!mounted->ok()) {
        ADD_FAILURE() << "tmpfs mount refused: " << std::strerror(mounted->err());
        continue;
      }
    }
    const qrxsafety::Snapshot before[] = {qrxsafety::TakeSnapshot(top / "T"),
                                          qrxsafety::TakeSnapshot(top / "other")};
    const std::string refusedDir = top / "T/lnk/..";
    const std::string refusedFile = top / "T/lnk/../o.txt";
    const std::vector<std::string> dirs = {refusedDir, top / "V"};
    const std::vector<std::string> files = {refusedFile};
    Outcome out;
    switch (row.engine) {
      case Engine::kCopy: out = RunCopy(false, dirs, files); break;
      case Engine::kMoveSameDisk:
      case Engine::kMoveCrossDisk: out = RunCopy(true, dirs, files); break;
      case Engine::kDelete: out = RunDelete(dirs, files); break;
      case Engine::kOrganiserMove: out = RunOrganiser(dirs, files); break;
      case Engine::kOrganiserMovePreview: out = RunOrganiser(dirs, files, true); break;
    }

    const std::string why = std::string(row.refusedText) + " - the path has a \"..\" component | ";
    EXPECT_EQ(out.log, why + refusedFile + "\n" + why + refusedDir + "\n");
    EXPECT_EQ(out.status, static_cast<uint32_t>(KEL_STATE_COMPLETED_ERRORS)) << out.log;
    EXPECT_EQ(out.errors, 2u) << out.log;
    // Neither reading of the refused inputs was touched.
    EXPECT_EQ(qrxsafety::CompareSnapshots(before[0], qrxsafety::TakeSnapshot(top / "T")), "");
    EXPECT_EQ(qrxsafety::CompareSnapshots(before[1], qrxsafety::TakeSnapshot(top / "other")), "");
    // The plain input went its way, and nothing else arrived.
    const std::map<std::string, std::string> arrived = FilesBelow(top / "dest");
    switch (row.engine) {
      case Engine::kCopy:
        EXPECT_EQ(qrxtest::ReadFile(top / "V/v.txt"), "goes");
        EXPECT_EQ(arrived, (std::map<std::string, std::string>{{"V/v.txt", "goes"}}));
        break;
      case Engine::kMoveSameDisk:
      case Engine::kMoveCrossDisk:
        EXPECT_FALSE(qrxsafety::Exists(top / "V")) << "the plain input's folder goes too";
        EXPECT_EQ(arrived, (std::map<std::string, std::string>{{"V/v.txt", "goes"}}));
        break;
      case Engine::kDelete:
        EXPECT_FALSE(qrxsafety::Exists(top / "V"));
        EXPECT_TRUE(arrived.empty());
        break;
      case Engine::kOrganiserMove:
      case Engine::kOrganiserMovePreview:
        EXPECT_FALSE(qrxsafety::Exists(top / "V/v.txt"));
        EXPECT_EQ(arrived.size(), 1u);
        EXPECT_TRUE(!arrived.empty() && arrived.begin()->second == "goes");
        break;
    }
    mounted.reset();
    qrxtest::RemoveTree(top / "T");
    qrxtest::RemoveTree(top / "other");
    qrxtest::RemoveTree(top / "V");
    qrxtest::RemoveTree(top / "dest");
  }
}

// With no other input the run has nothing to do: it still ends with the
// refusal as its error, never as a plain success, and changes nothing.
TEST_F(DotDotInputHazards, ARunLeftWithNoInputEndsWithTheRefusal) {
  Build();
  if (HasFatalFailure()) return;
  const std::vector<std::string> dirs = {top / "T/lnk/.."};
  for (const Row& row : kRows) {
    if (row.engine == Engine::kMoveCrossDisk) continue;  // the same as on one disk here
    SCOPED_TRACE(row.what);
    const qrxsafety::Snapshot before = qrxsafety::TakeSnapshot(top.path());
    Outcome out;
    switch (row.engine) {
      case Engine::kCopy: out = RunCopy(false, dirs, {}); break;
      case Engine::kMoveSameDisk:
      case Engine::kMoveCrossDisk: out = RunCopy(true, dirs, {}); break;
      case Engine::kDelete: out = RunDelete(dirs, {}); break;
      case Engine::kOrganiserMove: out = RunOrganiser(dirs, {}); break;
      case Engine::kOrganiserMovePreview: out = RunOrganiser(dirs, {}, true); break;
    }
    EXPECT_EQ(out.log, std::string(row.refusedText) + " - the path has a \"..\" component | " +
                           dirs[0] + "\n");
    EXPECT_EQ(out.status, static_cast<uint32_t>(KEL_STATE_COMPLETED_ERRORS)) << out.log;
    EXPECT_EQ(out.errors, 1u) << out.log;
    EXPECT_EQ(qrxsafety::CompareSnapshots(before, qrxsafety::TakeSnapshot(top.path())), "");
  }
}

// A synchronisation has one pair: a root spelled through a link and ".."
// (the source, or the destination a mirror would fill and prune) is refused
// and the run does nothing.
TEST_F(DotDotInputHazards, ASyncRootThroughALinkAndDotDotIsRefused) {
  struct SyncRow {
    const char* what;
    std::string source, dest;
    std::string refused;
  };
  const SyncRow rows[] = {
      {"source", top / "T/lnk/..", top / "dest", top / "T/lnk/.."},
      {"destination", top / "V", top / "T/lnk/..", top / "T/lnk/.."},
  };
  Build();
  if (HasFatalFailure()) return;
  for (const SyncRow& row : rows) {
    SCOPED_TRACE(row.what);
    const qrxsafety::Snapshot before = qrxsafety::TakeSnapshot(top.path());
    const Outcome out = RunSync(row.source, row.dest);
    EXPECT_EQ(out.log, "Not Synchronized - the path has a \"..\" component | " + row.refused + "\n");
    EXPECT_EQ(out.status, static_cast<uint32_t>(KEL_STATE_ABORTED)) << out.log;
    EXPECT_EQ(out.text, "The Path Has A \"..\" Component, Operation Aborted");
    EXPECT_EQ(qrxsafety::CompareSnapshots(before, qrxsafety::TakeSnapshot(top.path())), "");
  }
}

}  // namespace test_dotdot_input_hazards
