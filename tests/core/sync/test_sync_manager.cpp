// The synchronisation manager and its workers on the two-tree fixture: the
// final trees of every mode streamed with 1 and 4 workers, the preview scan,
// its state file and the preview process with a partial selection, injected
// copy failures and the error limits, stopping, and a saved command run.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/commands/KEL_Command.h"
#include "core/commands/KEL_CommandList.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/rules/KEL_SearchRuleFactory.h"
#include "core/rules/KEL_SearchRuleName.h"
#include "core/sync/KEL_SyncCommandOperation.h"
#include "core/sync/KEL_SyncManager.h"
#include "core/sync/KEL_SyncOperation.h"
#include "core/sync/KEL_SyncReport.h"
#include "core/sync/KEL_SyncActionQueue.h"
#include "core/sync/KEL_SyncWorker.h"
#include "core/engines/KEL_BuiltinEngines.h"
#include "core/tasks/KEL_TaskManager.h"
#include "core/userdata/KEL_QuorUserData.h"
#include "platform/file/KEL_FileOps.h"
#include "platform/file/KEL_TempDestFile.h"
#include "platform/fault/KEL_FaultInject.h"
#include "tests/support/SavedCommandRun.h"
#include "tests/support/SyncTrees.h"
#include "tests/support/TestEnv.h"

namespace test_sync_manager {

using qrxtest::SyncTrees;
using qrxtest::TempDir;
using Tree = qrxtest::SyncTree;

Tree ReadTree(const std::string& root) { return qrxtest::ReadSyncTree(root, true); }

bool Deletes(uint32_t mode) { return qrxtest::SyncModeDeletes(mode); }

// What the fixture's two trees hold after a complete synchronisation.
void ExpectedTrees(uint32_t mode, Tree* source, Tree* dest) {
  // Modes 5 to 7 are the compressing ones. Copied files gain ".gz" in their name and "gz:" before
  // their expected text, so in mode 5 missing.txt is awaited as "missing.txt.gz" holding
  // "gz:missing". In both maps "/" stands for a folder and "->" starts the target of a link.
  const bool gz = mode >= 5;
  const std::string g = gz ? ".gz" : "";
  const std::string c = gz ? "gz:" : "";
  Tree s = {{"missing.txt", "missing"},     {"src_newer.txt", "source newer"},
            {"dst_newer.txt", "old"},       {"same.txt", "same"},
            {"month.txt", "february"},      {"case.txt", "lower"},
            {"already.tgz", "compressed"},  {"link.txt", "->missing.txt"},
            {"dirlink", "->sonly_dir"},     {"sonly_dir", "/"},
            {"sonly_dir/a.txt", "a"},       {"sonly_dir/inner", "/"},
            {"sonly_dir/inner/b.txt", "bb"}, {"sonly_dir/inner/c.dat", "ccc"},
            {"both_dir", "/"},              {"both_dir/x.txt", "x"},
            {"both_dir/new.txt", "new"},    {"excl_src", "/"},
            {"excl_src/e.txt", "excluded"}};
  // Entries without the c prefix are the ones the run must leave as they were: same.txt and
  // both_dir/x.txt keep plain text even under a ".gz" name. already.tgz keeps both its name and
  // its text in the compressing modes too. The excluded excl_src has no entry here, while excl_dst
  // stays untouched.
  Tree d = {{"missing.txt" + g, c + "missing"},
            {"src_newer.txt" + g, c + "source newer"},
            {"dst_newer.txt" + g, "destination newer"},
            {"same.txt" + g, "same"},
            {"month.txt" + g, c + "february"},
            {"case.txt" + g, c + "lower"},
            {"already.tgz", "compressed"},
            {"link.txt", "->missing.txt"},
            {"sonly_dir", "/"},
            {"sonly_dir/a.txt" + g, c + "a"},
            {"sonly_dir/inner", "/"},
            {"sonly_dir/inner/b.txt" + g, c + "bb"},
            {"sonly_dir/inner/c.dat" + g, c + "ccc"},
            {"both_dir", "/"},
            {"both_dir/x.txt" + g, "x"},
            {"both_dir/new.txt" + g, c + "new"},
            {"donly.skip", "refused by the rule"},
            {"excl_dst", "/"},
            {"excl_dst/g.txt", "excluded"}};
  // A folder link that is not followed goes across as a link.
  d["dirlink"] = "->sonly_dir";
  // The file the rule refuses stays in the removed folder, and the folder
  // with it.
  d["donly_dir"] = "/";
  d["donly_dir/z.skip"] = "z";
  // In the compressing modes a keep.txt.gz is awaited on both sides with its plain text, so it is
  // neither compressed a second time nor removed as a file without a partner.
  if (gz) {
    s["keep.txt.gz"] = "kept";
    d["keep.txt.gz"] = "kept";
  }
  // Modes 0 and 5 let the older source overwrite the newer destination, so mode 5 ends with
  // "gz:old" here. The other modes keep "destination newer" from the table above.
  if (mode == 0 || mode == 5) d["dst_newer.txt" + g] = c + "old";
  // Modes 3 and 4 also work towards the source: the newer destination text replaces "old" there,
  // and the destination keeps its own file.
  if (mode == 3 || mode == 4) s["dst_newer.txt"] = "destination newer";
  // Without deletion the entries known only to the destination survive. CASE.TXT counts as one of
  // them beside the source's case.txt, so names that differ only in case are two separate files.
  if (!Deletes(mode)) {
    d["CASE.TXT" + g] = "upper";
    d["donly.txt" + g] = "destination only";
    d["donly_dir"] = "/";
    d["donly_dir/f1.txt"] = "f1";
    d["donly_dir/z.skip"] = "z";
    d["donly_dir/sub"] = "/";
    d["donly_dir/sub/f2.txt"] = "f2";
  }
  // Mode 4 alone brings destination-only entries into the source. donly.skip and donly_dir/z.skip
  // are left out because the rule refuses them, and excl_dst because it is excluded, so this list
  // is shorter than the one above.
  if (mode == 4) {
    s["CASE.TXT"] = "upper";
    s["donly.txt"] = "destination only";
    s["donly_dir"] = "/";
    s["donly_dir/f1.txt"] = "f1";
    s["donly_dir/sub"] = "/";
    s["donly_dir/sub/f2.txt"] = "f2";
  }
  *source = s;
  *dest = d;
}

class SyncManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { user_.InitDefaultAdvancedOptions(); }
  // Armed faults belong to the whole process, not to a manager. Disarming here also covers a test
  // that an ASSERT ended before its own disarm call, which would otherwise leave the next test
  // failing its file operations.
  void TearDown() override { KEL_FaultDisarmAll(); }

  // Sets up the run that ExpectedTrees describes: the exclusions and the rule below have to match
  // its tables. The function returns void because ASSERT_EQ leaves a failed function with a plain
  // return, which a value-returning function would not compile.
  void Configure(KEL_SyncOperation* op, const SyncTrees& trees, uint32_t mode,
                 uint32_t processMode, uint32_t workers) {
    op->SetSourceDirectory(trees.source.c_str());
    op->SetDestDirectory(trees.dest.c_str());
    op->SetSyncMode(mode);
    op->SetProcessMode(processMode);
    op->GetProcessOptions()->SetStreamCount(workers);
    // Exclusions are given as full paths, one on each side, so they must be built from the same
    // roots as the source and destination directories set above.
    op->GetExcludeDirs()->AddField((trees.source + "/excl_src").c_str(), "");
    op->GetExcludeDirs()->AddField((trees.dest + "/excl_dst").c_str(), "");
    KEL_SearchRule* rule = nullptr;
    // The rule is created by name through the factory, and the casts below rely on "NAME" yielding
    // a KEL_SearchRuleName. With this operator and value, files ending in ".skip" are refused,
    // which is why donly.skip and z.skip outlive even a deleting mode.
    ASSERT_EQ(op->GetSearchRules()->AddRule(&factory_, "NAME", &rule), 1);
    static_cast<KEL_SearchRuleName*>(rule)->SetOperator(KEL_RULE_OP_NS);
    static_cast<KEL_SearchRuleName*>(rule)->SetValue(".skip");
  }

  // Starts the run and waits for its thread, then ends it as the task
  // manager does.
  static void Run(KEL_SyncManager* manager) { ASSERT_EQ(qrxtest::RunSyncToEnd(manager), 1); }

  std::vector<std::string> Log(KEL_SyncManager* manager) { return qrxtest::SyncLogLines(manager); }

  // A source folder of `count` small files beside an empty destination,
  // synchronised "SAD" without rules by one worker: each file is one copy,
  // one block write and one metadata call, in the folder's order.
  void Flat(const TempDir& root, uint32_t count, KEL_SyncOperation* op) {
    // The text carries the file's number, so a caller can check that each copy holds its own
    // file's content and not a neighbour's.
    for (uint32_t i = 0; i < count; ++i)
      root.WriteFile("src/f" + std::to_string(i) + ".txt", "file " + std::to_string(i));
    ASSERT_EQ(::mkdir((root / "dst").c_str(), 0755), 0);
    op->SetSourceDirectory((root / "src").c_str());
    op->SetDestDirectory((root / "dst").c_str());
    op->SetSyncMode(KEL_SYNC_MODE_SAD);
    op->SetProcessMode(KEL_SYNC_STREAM);
    op->GetProcessOptions()->SetStreamCount(1);
  }

  // Waits until a started run has copied `bytes`.
  static void WaitForSyncSpace(KEL_SyncManager* manager, uint64_t bytes) {
    // The wait also ends after 60 seconds without the bytes having arrived, and does not tell the
    // caller which of the two happened. The steady clock keeps the limit independent of changes to
    // the system time.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (manager->GetSyncReport()->GetSyncSpace() < bytes &&
           std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }

  // The order of these three members matters: user_ takes the address of product_, and factory_
  // that of user_. Members are built in the order they are declared and destroyed in reverse, so
  // each one outlives its user. GoogleTest makes a new fixture object per test, so limits set on
  // user_ do not carry over.
  KEL_QuorConfig product_{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorUserData user_{&product_};
  KEL_SearchRuleFactory factory_{&user_};
};

TEST_F(SyncManagerTest, StreamedRunOfEveryModeGivesTheTreesItsModeSays) {
  // Eight modes with one and four workers make sixteen runs. Each has its own temporary folder,
  // since a run changes the trees that the next one would start from.
  for (uint32_t mode = 0; mode <= 7; ++mode) {
    for (uint32_t workers : {1u, 4u}) {
      SCOPED_TRACE("mode " + std::to_string(mode) + ", workers " + std::to_string(workers));
      TempDir root;
      const SyncTrees trees = qrxtest::MakeSyncTrees(root.path(), mode >= 5);
      // 0640 differs from the 0644 a new file gets under the common umask of 022, so the
      // permission check further down cannot pass merely because of the defaults.
      ASSERT_EQ(::chmod((trees.source + "/missing.txt").c_str(), 0640), 0);
      KEL_SyncOperation op(&user_);
      Configure(&op, trees, mode, KEL_SYNC_STREAM, workers);
      op.SetSyncPermissions(1);
      KEL_SyncManager manager(&product_, &user_);
      ASSERT_EQ(manager.Init(&op, nullptr), 1);
      Run(&manager);
      EXPECT_EQ(manager.GetProcessStatus(), 1u) << manager.GetStatusString();
      EXPECT_EQ(manager.GetStatusString(), "Synchronization Successfully Completed");
      // A clean run leaves nothing in the process log, so each line found is reported as a failure
      // with its text.
      for (const std::string& line : Log(&manager)) ADD_FAILURE() << line;
      Tree source, dest;
      ExpectedTrees(mode, &source, &dest);
      EXPECT_EQ(ReadTree(trees.source), source);
      EXPECT_EQ(ReadTree(trees.dest), dest);
      // File times travel with every copy, permissions as asked.
      struct stat a {}, b {};
      ASSERT_EQ(::stat((trees.source + "/missing.txt").c_str(), &a), 0);
      ASSERT_EQ(::stat((trees.dest + "/missing.txt" + (mode >= 5 ? ".gz" : "")).c_str(), &b), 0);
      EXPECT_EQ(a.st_mtime, b.st_mtime);
      // The mask 07777 drops the file type bits that stat returns in the same field and keeps the
      // permission, set-id and sticky bits.
      EXPECT_EQ(b.st_mode & 07777, 0640u) << "permissions were asked for";
      // No temporary file stays behind.
      for (const auto& [path, content] : ReadTree(trees.dest))
        EXPECT_EQ(path.find(".part"), std::string::npos) << path;
    }
  }
}

TEST_F(SyncManagerTest, PreviewScanThenProcessDoesOnlyTheSelectedActions) {
  // In the first round two actions are deselected between loading and processing. The second round
  // processes the same kind of list untouched and has to reach the full result of the mode.
  for (bool selectAll : {false, true}) {
    SCOPED_TRACE(selectAll ? "all selected" : "some deselected");
    TempDir root;
    const SyncTrees trees = qrxtest::MakeSyncTrees(root.path(), false);
    const std::string state = root / "SyncState";
    KEL_SyncOperation op(&user_);
    Configure(&op, trees, KEL_SYNC_MODE_SD, KEL_SYNC_PREVIEW_SCAN, 2);
    {
      KEL_SyncManager scan(&product_, &user_);
      ASSERT_EQ(scan.Init(&op, nullptr), 1);
      Run(&scan);
      EXPECT_EQ(scan.GetStatusString(), "Scanning Successfully Completed");
      EXPECT_GT(scan.GetSyncReport()->GetActionCount(), 0u);
      // Saving hands the actions over to the file: the report is empty afterwards, as the next
      // check shows. The scanning manager ends with this block, so the processing manager can get
      // its actions only from the state file.
      ASSERT_EQ(scan.SaveState(state.c_str()), 1);
      EXPECT_EQ(scan.GetSyncReport()->GetActionCount(), 0u);
    }
    // Read after the scan and before the processing, so the comparison at the end shows that
    // carrying out the actions left the source alone.
    const Tree sourceBefore = ReadTree(trees.source);
    op.SetProcessMode(KEL_SYNC_PREVIEW_PROCESS);
    KEL_SyncManager proc(&product_, &user_);
    ASSERT_EQ(proc.Init(&op, nullptr), 1);
    // The loaded actions go into the report of the manager that will run them. This has to come
    // after Init in this sequence and before Run, with the selection changed in between.
    ASSERT_EQ(proc.LoadState(state.c_str()), 1);
    KEL_SyncReport* report = proc.GetSyncReport();
    for (tagKEL_SYNC_ACTION* a = report->GetFirstAction(); a; a = KEL_SyncReport::GetNextAction(a)) {
      // An action may have no name, and building a std::string from a null pointer is undefined,
      // hence the empty default. The comparison uses the bare name, so "f2.txt" hits the file in
      // donly_dir/sub without its path.
      const std::string name = a->name ? a->name : "";
      if (!selectAll && (name == "missing.txt" || name == "f2.txt")) a->selected = 0;
    }
    Run(&proc);
    Tree source, dest;
    ExpectedTrees(KEL_SYNC_MODE_SD, &source, &dest);
    if (!selectAll) {
      // The kept file keeps its folders; their removal is a counted failure.
      dest.erase("missing.txt");
      // f1.txt is not put back into the expected tree: its deletion stayed selected, so it must be
      // gone although its folder remains. Only f2.txt and the folders above it are kept by the
      // deselection.
      dest["donly_dir"] = "/";
      dest["donly_dir/sub"] = "/";
      dest["donly_dir/sub/f2.txt"] = "f2";
      EXPECT_EQ(proc.GetProcessStatus(), 22u);
    } else {
      EXPECT_EQ(proc.GetProcessStatus(), 1u) << proc.GetStatusString();
      EXPECT_EQ(proc.GetProgress(), 100u);
    }
    EXPECT_EQ(ReadTree(trees.source), sourceBefore);
    EXPECT_EQ(ReadTree(trees.dest), dest);
  }
}

TEST_F(SyncManagerTest, PreviewOfIdenticalTreesIsEmpty) {
  TempDir root;
  const SyncTrees trees = qrxtest::MakeSyncTrees(root.path(), false);
  KEL_SyncOperation op(&user_);
  // A first streamed run brings the trees into agreement, and the same operation then scans them.
  // They are equal only as far as the rules go: donly.skip, excl_dst and donly_dir with its z.skip
  // still exist only in the destination, and the scan must not list them.
  Configure(&op, trees, KEL_SYNC_MODE_SD, KEL_SYNC_STREAM, 1);
  {
    KEL_SyncManager first(&product_, &user_);
    ASSERT_EQ(first.Init(&op, nullptr), 1);
    Run(&first);
  }
  op.SetProcessMode(KEL_SYNC_PREVIEW_SCAN);
  KEL_SyncManager scan(&product_, &user_);
  ASSERT_EQ(scan.Init(&op, nullptr), 1);
  Run(&scan);
  EXPECT_EQ(scan.GetProcessStatus(), 1u);
  EXPECT_EQ(scan.GetStatusString(), "Scanning Successfully Completed");
  EXPECT_EQ(scan.GetSyncReport()->GetActionCount(), 0u);
}

TEST_F(SyncManagerTest, UnsupportedTypeEndsAPreviewProcessOnlyWhenSelected) {
  for (uint32_t selected : {0u, 1u}) {
    TempDir root;
    const SyncTrees trees = qrxtest::MakeSyncTrees(root.path(), false);
    KEL_SyncOperation op(&user_);
    Configure(&op, trees, KEL_SYNC_MODE_SD, KEL_SYNC_PREVIEW_PROCESS, 1);
    KEL_SyncManager proc(&product_, &user_);
    ASSERT_EQ(proc.Init(&op, nullptr), 1);
    KEL_SyncReport* report = proc.GetSyncReport();
    // The action is built by hand instead of being loaded, as the scan of this mode is not relied
    // on to produce this type. It is filled in completely before AddAction puts it into the
    // report's list.
    tagKEL_SYNC_ACTION* a = report->NewAction();
    ASSERT_NE(a, nullptr);
    a->type = KEL_SYNC_DELETE_SOURCE;
    a->selected = selected;
    a->sourceId = static_cast<int32_t>(report->GetPathId(trees.source.c_str()));
    a->destId = -1;
    // 11 is the length of "missing.txt", passed separately from the text, so both have to be
    // changed together.
    ASSERT_EQ(report->SetActionName(a, "missing.txt", 11), 1);
    report->AddAction(a);
    qrxtest::ReportCapture capture;
    Run(&proc);
    // A selected unsupported action ends the run with status 0 and a reported message. A
    // deselected one is passed over without its type being complained about, and the run completes
    // with status 1. The file survives in both rounds.
    EXPECT_EQ(proc.GetProcessStatus(), selected ? 0u : 1u);
    EXPECT_EQ(capture.Has("Unsupported sync action type - 5"), selected == 1);
    EXPECT_TRUE(qrxtest::ReadFile(trees.source + "/missing.txt") == "missing");
  }
}

TEST_F(SyncManagerTest, FailedCopiesKeepTheOldFileAndCountTowardsTheLimits) {
  struct Case {
    const char* what;
    KEL_FaultKind kind;
    int err;
    uint32_t count;  // 0: every call
    uint32_t status;
    // -1 means that no abort code is checked, for the cases where the run goes on to its end
    // despite the failures.
    int abortCode;
    const char* logged;  // a process-log text every failed copy shows
  };
  // Write failures appear twice because the error number decides the outcome. With EIO the run
  // carries on and ends with status 22, while ENOSPC aborts it with status 24 and code 106, since
  // a full disk would fail the following copies as well.
  const Case cases[] = {
      {"open", KEL_FAULT_OPEN, EACCES, 0, 22, -1, nullptr},
      {"read", KEL_FAULT_READ, EIO, 0, 22, -1, "Error Reading File"},
      {"short read", KEL_FAULT_SHORTREAD, EIO, 0, 22, -1, "Error Reading File (End Of File)"},
      {"write", KEL_FAULT_WRITE, EIO, 0, 22, -1, nullptr},
      {"disk full", KEL_FAULT_WRITE, ENOSPC, 0, 24, 106, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir root;
    const SyncTrees trees = qrxtest::MakeSyncTrees(root.path(), false);
    const Tree destBefore = ReadTree(trees.dest);
    KEL_SyncOperation op(&user_);
    Configure(&op, trees, KEL_SYNC_MODE_SAD, KEL_SYNC_STREAM, 1);
    KEL_SyncManager manager(&product_, &user_);
    ASSERT_EQ(manager.Init(&op, nullptr), 1);
    // The scanner's own walk opens folders: fail only file data from here.
    KEL_FaultArm(c.kind, 1, c.err, c.count);
    Run(&manager);
    KEL_FaultDisarmAll();
    EXPECT_EQ(manager.GetProcessStatus(), c.status) << manager.GetStatusString();
    if (c.abortCode >= 0) {
      EXPECT_EQ(manager.GetAbortError(), c.abortCode);
    }
    if (c.logged) {
      const std::vector<std::string> log = Log(&manager);
      EXPECT_FALSE(log.empty());
      for (const std::string& line : log)
        EXPECT_NE(line.find(c.logged), std::string::npos) << line;
    }
    // The mode does not delete, so each entry from before must still be there. Files and links
    // must also have their old content, which shows that a failed overwrite did not touch the
    // existing file. New entries are allowed, apart from temporary names.
    const Tree after = ReadTree(trees.dest);
    for (const auto& [path, content] : destBefore) {
      auto it = after.find(path);
      ASSERT_NE(it, after.end()) << path;
      if (content != "/") {
        EXPECT_EQ(it->second, content) << path;
      }
    }
    for (const auto& [path, content] : after)
      EXPECT_EQ(path.find(".part"), std::string::npos) << path;
  }
}

TEST_F(SyncManagerTest, ConsecutiveFailuresAbortAfterTheLimit) {
  user_.SetMaxConsErrors(3);
  TempDir root;
  const SyncTrees trees = qrxtest::MakeSyncTrees(root.path(), false);
  KEL_SyncOperation op(&user_);
  Configure(&op, trees, KEL_SYNC_MODE_SAD, KEL_SYNC_STREAM, 1);
  KEL_SyncManager manager(&product_, &user_);
  ASSERT_EQ(manager.Init(&op, nullptr), 1);
  // The fault hits every write from the first on. One worker keeps the failures in a single
  // sequence, so the count at the abort is exact.
  KEL_FaultArm(KEL_FAULT_WRITE, 1, EIO, 0);
  Run(&manager);
  KEL_FaultDisarmAll();
  EXPECT_EQ(manager.GetProcessStatus(), 24u);
  EXPECT_EQ(manager.GetAbortError(), 131);
  // A limit of 3 tolerates three failures in a row, and the fourth one aborts. Status 24 is the
  // same as for a full disk; code 131 tells the two apart.
  EXPECT_EQ(manager.GetErrorFiles(), 4u);
}

TEST_F(SyncManagerTest, MirrorFromAMissingSourceDeletesNothing) {
  TempDir root;
  const SyncTrees trees = qrxtest::MakeSyncTrees(root.path(), false);
  // With the source gone, every destination file looks like one that has no partner, which a
  // mirror would normally delete. An unreadable source must not be taken for an empty one.
  qrxtest::RemoveTree(trees.source);
  const Tree before = ReadTree(trees.dest);
  KEL_SyncOperation op(&user_);
  Configure(&op, trees, KEL_SYNC_MODE_SD, KEL_SYNC_STREAM, 2);
  KEL_SyncManager manager(&product_, &user_);
  ASSERT_EQ(manager.Init(&op, nullptr), 1);
  Run(&manager);
  EXPECT_EQ(ReadTree(trees.dest), before);
}

TEST_F(SyncManagerTest, StopInALargeFileLeavesNoPartialFile) {
  TempDir root;
  const SyncTrees trees = qrxtest::MakeSyncTrees(root.path(), false);
  // The fixture's other files hold only a few bytes each, so once the run has copied 1 MiB it must
  // be inside this 64 MiB file.
  qrxtest::WriteFileAt(trees.source + "/big.bin", std::string(64u << 20, 'b'), 1000000);
  KEL_SyncOperation op(&user_);
  Configure(&op, trees, KEL_SYNC_MODE_SAD, KEL_SYNC_STREAM, 1);
  op.GetProcessOptions()->SetBlockDelay(20);  // slow enough to stop inside
  KEL_SyncManager manager(&product_, &user_);
  ASSERT_EQ(manager.Init(&op, nullptr), 1);
  ASSERT_EQ(manager.StartProcess(), 1);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (manager.GetSyncReport()->GetSyncSpace() < (1u << 20) &&
         std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  manager.StopProcess(1);
  EXPECT_EQ(manager.GetProcessStatus(), 17u);
  EXPECT_EQ(manager.GetStatusString(), "Synchronization Canceled");
  // The copy the stop cut short is logged as stopped, not counted as failed.
  EXPECT_EQ(manager.GetErrorFiles(), 0u);
  const std::vector<std::string> log = Log(&manager);
  ASSERT_EQ(log.size(), 1u) << testing::PrintToString(log);
  EXPECT_EQ(log[0], trees.source + "/big.bin: Stopped");
  // Fails only when big.bin exists with a size other than the full 64 MiB. The file is read only
  // if the tree lists it, as the second half of the condition is skipped otherwise.
  EXPECT_FALSE(ReadTree(trees.dest).count("big.bin") &&
               qrxtest::ReadFile(trees.dest + "/big.bin").size() != (64u << 20));
  for (const auto& [path, content] : ReadTree(trees.dest))
    EXPECT_EQ(path.find(".part"), std::string::npos) << path;
}

TEST_F(SyncManagerTest, ASuccessBetweenFailuresResetsTheConsecutiveCount) {
  // Three failed writes, a success, three failed metadata copies, a success:
  // six failures, never more than three in a row.
  user_.SetMaxConsErrors(3);
  TempDir root;
  KEL_SyncOperation op(&user_);
  // Traced by position with one worker: files 1 to 3 fail on writing, and file 4 succeeds with the
  // first metadata call. Files 5 to 7 fail on metadata calls 2 to 4, and file 8 succeeds. Without
  // the reset at file 4, file 5 would be the fourth failure in a row and abort the run.
  Flat(root, 8, &op);
  KEL_SyncManager manager(&product_, &user_);
  ASSERT_EQ(manager.Init(&op, nullptr), 1);
  KEL_FaultArm(KEL_FAULT_WRITE, 1, EIO, 3);
  KEL_FaultArm(KEL_FAULT_META_TIMES, 2, EPERM, 3);
  Run(&manager);
  KEL_FaultDisarmAll();
  EXPECT_EQ(manager.GetProcessStatus(), 22u) << manager.GetStatusString();
  EXPECT_EQ(manager.GetStatusString(), "Synchronization Completed With Errors");
  EXPECT_EQ(manager.GetErrorFiles(), 6u);
  EXPECT_EQ(manager.GetOutputFiles(), 2u);
  // A copy whose times could not be set stays; a failed write leaves none.
  EXPECT_EQ(qrxtest::ListDir(root / "dst").size(), 5u);
}

TEST_F(SyncManagerTest, AnOwnerThatCannotBeSetKeepsTheCopyAndCountsAnError) {
  TempDir root;
  KEL_SyncOperation op(&user_);
  Flat(root, 3, &op);
  op.SetSyncOwner(1);
  KEL_SyncManager manager(&product_, &user_);
  ASSERT_EQ(manager.Init(&op, nullptr), 1);
  KEL_FaultArm(KEL_FAULT_META_OWNER, 1, EPERM, 0);
  Run(&manager);
  const uint32_t ownerCalls = KEL_FaultCalls(KEL_FAULT_META_OWNER);
  KEL_FaultDisarmAll();
  // Three files give exactly three calls, so a refused owner change is not tried again.
  EXPECT_EQ(ownerCalls, 3u);
  EXPECT_EQ(manager.GetProcessStatus(), 22u) << manager.GetStatusString();
  EXPECT_EQ(manager.GetErrorFiles(), 3u);
  for (uint32_t i = 0; i < 3; ++i)
    EXPECT_EQ(qrxtest::ReadFile(root / ("dst/f" + std::to_string(i) + ".txt")),
              "file " + std::to_string(i));
  for (const std::string& line : Log(&manager))
    EXPECT_NE(line.find("Cannot Copy File Meta Data"), std::string::npos) << line;
}

// The destination walk of a folder reads it while the copies into it are
// being written under temporary names, and a copy to the source side writes
// into folders the walk reads. A copy in flight is neither deleted by a
// mirror nor carried to the other side.
TEST_F(SyncManagerTest, CopiesInFlightAreNotPartOfEitherTree) {
  for (uint32_t mode : {KEL_SYNC_MODE_SD, KEL_SYNC_MODE_STA}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    TempDir root;
    const SyncTrees trees = qrxtest::MakeSyncTrees(root.path(), false);
    // The content is kept in a variable because the expected trees need it again for comparison,
    // not just its size.
    const std::string big(16u << 20, 'b');
    qrxtest::WriteFileAt(trees.source + "/big.bin", big, 1000000);
    const bool back = mode == KEL_SYNC_MODE_STA;
    // both_dir exists on both sides, so this file is copied back into a source folder that the run
    // also walks.
    if (back) qrxtest::WriteFileAt(trees.dest + "/both_dir/big_back.bin", big, 1000000);
    KEL_SyncOperation op(&user_);
    Configure(&op, trees, mode, KEL_SYNC_STREAM, 4);
    // The big copies last past the walks, and each entry gives the workers
    // time to start the copy it asked for before the walk reads on.
    op.GetProcessOptions()->SetBlockDelay(10);
    op.GetProcessOptions()->SetFileDelay(50);
    KEL_SyncManager manager(&product_, &user_);
    ASSERT_EQ(manager.Init(&op, nullptr), 1);
    Run(&manager);
    EXPECT_EQ(manager.GetProcessStatus(), 1u) << manager.GetStatusString();
    for (const std::string& line : Log(&manager)) ADD_FAILURE() << line;
    Tree source, dest;
    ExpectedTrees(mode, &source, &dest);
    source["big.bin"] = big;
    dest["big.bin"] = big;
    if (back) {
      source["both_dir/big_back.bin"] = big;
      dest["both_dir/big_back.bin"] = big;
    }
    // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both maps on a mismatch, with
    // several strings of 16 MiB in them.
    EXPECT_TRUE(ReadTree(trees.source) == source);
    EXPECT_TRUE(ReadTree(trees.dest) == dest);
  }
}

TEST_F(SyncManagerTest, StopWhilePausedEndsTheRunAndLeavesNoPartialFile) {
  TempDir root;
  const SyncTrees trees = qrxtest::MakeSyncTrees(root.path(), false);
  qrxtest::WriteFileAt(trees.source + "/big.bin", std::string(64u << 20, 'b'), 1000000);
  KEL_SyncOperation op(&user_);
  Configure(&op, trees, KEL_SYNC_MODE_SAD, KEL_SYNC_STREAM, 2);
  op.GetProcessOptions()->SetBlockDelay(20);
  KEL_SyncManager manager(&product_, &user_);
  ASSERT_EQ(manager.Init(&op, nullptr), 1);
  ASSERT_EQ(manager.StartProcess(), 1);
  // Pausing only after 1 MiB makes sure that a worker holds a half-written copy of big.bin when
  // the pause and then the stop arrive.
  WaitForSyncSpace(&manager, 1u << 20);
  ASSERT_EQ(manager.Pause(), 1);
  EXPECT_EQ(manager.GetStatusString(), "Paused, Press 'Continue' To Resume ...");
  // The stop must get through to workers that are waiting in the pause; the run is not resumed
  // first.
  manager.StopProcess(1);
  EXPECT_EQ(manager.GetProcessStatus(), 17u);
  EXPECT_EQ(manager.GetStatusString(), "Synchronization Canceled");
  // A second stop (the window closing after the task ended) says the same.
  manager.StopProcess(0);
  EXPECT_EQ(manager.GetProcessStatus(), 17u);
  EXPECT_EQ(manager.GetStatusString(), "Synchronization Canceled");
  EXPECT_EQ(ReadTree(trees.dest).count("big.bin"), 0u);
  // The check wants the bare name, so the path is cut after its last slash. For a top-level entry
  // rfind returns npos, and adding 1 wraps to 0, which keeps the whole name.
  for (const auto& [path, content] : ReadTree(trees.dest))
    EXPECT_FALSE(KEL_IsTempDestName(path.substr(path.rfind('/') + 1).c_str())) << path;
}

// Eight workers over many folders take each folder's copies in lanes: every
// file arrives once (none lost, none copied twice), no temporary file is
// left, and each new folder gets its source folder's mode and owner.
TEST_F(SyncManagerTest, EightWorkersOverManyFoldersCopyEveryFileOnceWithFolderMetadata) {
  TempDir root;
  const uint32_t kFolders = 24, kFiles = 30;
  uint32_t total = 0;
  for (uint32_t d = 0; d < kFolders; ++d) {
    // The 24 folders share six parents, four to each: number 7 becomes src/d1/e7. Workers
    // therefore meet in the same new parent folders.
    const std::string folder = "src/d" + std::to_string(d % 6) + "/e" + std::to_string(d);
    // Folder d holds 30 + d files, from 30 up to 53, which makes 720 + 276 = 996 files in all.
    // total counts them as they are written, for the comparison with the manager's figures.
    for (uint32_t f = 0; f < kFiles + d; ++f, ++total)
      root.WriteFile(folder + "/f" + std::to_string(f) + ".txt", folder + std::to_string(f));
    ASSERT_EQ(::chmod((root / folder).c_str(), d % 2 ? 0750 : 0705), 0);
    // Giving a folder to another user needs root rights on Linux, so this test stops here for an
    // ordinary user. The ids differ from folder to folder, so metadata applied to the wrong folder
    // shows up.
    ASSERT_EQ(::chown((root / folder).c_str(), 1000 + d, 2000 + d), 0);
  }
  ASSERT_EQ(::mkdir((root / "dst").c_str(), 0755), 0);
  KEL_SyncOperation op(&user_);
  op.SetSourceDirectory((root / "src").c_str());
  op.SetDestDirectory((root / "dst").c_str());
  op.SetSyncMode(KEL_SYNC_MODE_SD);
  op.SetProcessMode(KEL_SYNC_STREAM);
  op.SetSyncPermissions(1);
  op.SetSyncOwner(1);
  op.GetProcessOptions()->SetStreamCount(8);
  KEL_SyncManager manager(&product_, &user_);
  ASSERT_EQ(manager.Init(&op, nullptr), 1);
  Run(&manager);
  EXPECT_EQ(manager.GetProcessStatus(), KEL_STATE_COMPLETED);
  EXPECT_TRUE(Log(&manager).empty());
  EXPECT_EQ(manager.GetTotalFiles(), total);
  // Equal to the number of source files: a lost file would make the figure smaller and one copied
  // twice would make it larger.
  EXPECT_EQ(manager.GetOutputFiles(), total);
  EXPECT_EQ(manager.GetErrorFiles(), 0u);
  // The trees are equal entry for entry (a temporary file would show).
  EXPECT_EQ(ReadTree(root / "dst"), ReadTree(root / "src"));
  for (uint32_t d = 0; d < kFolders; ++d) {
    const std::string folder = "d" + std::to_string(d % 6) + "/e" + std::to_string(d);
    struct stat made {};
    ASSERT_EQ(::stat((root / ("dst/" + folder)).c_str(), &made), 0) << folder;
    EXPECT_EQ(made.st_mode & 07777, d % 2 ? 0750u : 0705u) << folder;
    EXPECT_EQ(made.st_uid, 1000 + d) << folder;
    EXPECT_EQ(made.st_gid, 2000 + d) << folder;
  }
}

// A worker whose write thread got no buffers is invalid to every reader
// (the manager, its thread base) and does not start.
TEST_F(SyncManagerTest, AWorkerWithoutBuffersIsInvalidEverywhereAndDoesNotStart) {
  KEL_SyncManager manager(&product_, &user_);
  KEL_SyncOperation op(&user_);
  KEL_SyncActionQueue queue(16);
  KEL_Event pause(1, 1);
  KEL_Event abort(1, 0);
  KEL_SyncReport report(&product_, &user_);
  qrxtest::ReportCapture reports;
  // Armed only after the queue, events and report exist, and disarmed right after the constructor,
  // so that the failing allocations are the worker's own.
  KEL_FaultArm(KEL_FAULT_ALLOC, 1, ENOMEM, 0);
  KEL_SyncWorker worker(&manager, &op, &queue, &pause, &abort, &report, manager.GetProcessLog());
  KEL_FaultDisarmAll();
  // The same question is asked through the base class, because code that knows the worker only as
  // a KEL_Object must get the same answer.
  const KEL_Object& base = worker;
  EXPECT_EQ(worker.IsValid(), 0);
  EXPECT_EQ(base.IsValid(), 0);
  EXPECT_EQ(worker.Start(), 0);
  EXPECT_FALSE(worker.IsStarted());
  EXPECT_EQ(worker.GetStatus(), 10u);
}

TEST_F(SyncManagerTest, StatusRowsAndPerformanceModes) {
  TempDir root;
  const SyncTrees trees = qrxtest::MakeSyncTrees(root.path(), false);
  KEL_SyncOperation op(&user_);
  Configure(&op, trees, KEL_SYNC_MODE_SAD, KEL_SYNC_STREAM, 1);
  KEL_SyncManager manager(&product_, &user_);
  ASSERT_EQ(manager.Init(&op, nullptr), 1);

  struct Perf {
    uint32_t mode, fileDelay, blockDelay, wantFile, wantBlock;
  };
  // Modes 0 to 2 have fixed delays and ignore the 9 and 9 passed in, giving 0/0, 5/1 and 50/20.
  // Mode 3 takes the caller's values, here 7 and 3.
  for (const Perf& p : {Perf{0, 9, 9, 0, 0}, Perf{1, 9, 9, 5, 1}, Perf{2, 9, 9, 50, 20},
                        Perf{3, 7, 3, 7, 3}}) {
    ASSERT_EQ(manager.SetPerformanceMode(p.mode, p.fileDelay, p.blockDelay), 1);
    // No case expects 99, so an output the call leaves unwritten is noticed.
    uint32_t file = 99, block = 99;
    EXPECT_EQ(manager.GetPerformanceMode(&file, &block), p.mode);
    EXPECT_EQ(file, p.wantFile);
    EXPECT_EQ(block, p.wantBlock);
  }
  {
    qrxtest::ReportCapture capture;
    // 4 is the first value past the valid modes. The call is refused and mode 3 from the last
    // round stays in force; the query after it also shows that both outputs may be null.
    EXPECT_EQ(manager.SetPerformanceMode(4, 1, 1), 0);
    EXPECT_TRUE(capture.HasSubstring("invalid performance mode - 4"));
    EXPECT_EQ(manager.GetPerformanceMode(nullptr, nullptr), 3u);
  }
  // Takes the delays of mode 3 away again before the run, which would otherwise wait at files and
  // blocks.
  ASSERT_EQ(manager.SetPerformanceMode(0, 0, 0), 1);
  Run(&manager);
  ASSERT_EQ(manager.GetProcessStatus(), 1u) << manager.GetStatusString();

  ASSERT_EQ(manager.GetStatusCount(), 5u);
  const char* const names[] = {"Sync Files", "Sync Space", "Total Files", "Performance",
                               "Process Time"};
  char name[256], value[256];
  for (uint32_t row = 0; row < 5; ++row) {
    ASSERT_EQ(manager.GetStatusInfo(row, name, value), 1);
    EXPECT_STREQ(name, names[row]);
    // GetStatusInfo gives the row's name and a starting value of "0", even after a finished run.
    // The live figures come from GetStatusValue.
    EXPECT_STREQ(value, "0");
    EXPECT_EQ(manager.GetStatusValue(row, value, sizeof(value)), 1);
  }
  // Rows are numbered from 0 to 4, so 5 is the first one that both calls must refuse.
  EXPECT_EQ(manager.GetStatusInfo(5, name, value), 0);
  EXPECT_EQ(manager.GetStatusValue(5, value, sizeof(value)), 0);
  ASSERT_EQ(manager.GetStatusValue(0, value, sizeof(value)), 1);
  EXPECT_EQ(std::string(value), std::to_string(manager.GetOutputFiles()));
  EXPECT_GT(manager.GetOutputFiles(), 0u);
  ASSERT_EQ(manager.GetStatusValue(2, value, sizeof(value)), 1);
  EXPECT_EQ(std::string(value), std::to_string(manager.GetTotalFiles()));
  ASSERT_EQ(manager.GetStatusValue(3, value, sizeof(value)), 1);
  EXPECT_NE(std::string(value).find(" Files/Sec"), std::string::npos) << value;
}

TEST_F(SyncManagerTest, ASavedSyncCommandRunsStreamed) {
  ASSERT_EQ(KEL_RegisterEngines(), 1);
  TempDir root;
  const SyncTrees trees = qrxtest::MakeSyncTrees(root.path(), false);
  ASSERT_EQ(::mkdir((root / "data").c_str(), 0700), 0);
  user_.SetDataDirectory((root / "data").c_str());
  user_.SetTasksDirectory((root / "tasks").c_str());
  user_.SetMaxTaskCount(10);
  KEL_Command command(&user_);
  command.SetName("Mirror");
  command.SetType(9);
  {
    // The operation lives only in this block. What the later run knows of it is what Serialize
    // wrote into the command's data, so settings that are not serialized would be missing from the
    // result.
    KEL_SyncCommandOperation saved(&user_);
    // Saved as a preview: a command has nobody to look at one.
    Configure(&saved.GetOperation(), trees, KEL_SYNC_MODE_SAD, KEL_SYNC_PREVIEW_SCAN, 2);
    command.GetData()->Clear();
    ASSERT_EQ(saved.Serialize(command.GetData()), 1);
  }
  KEL_CommandInfo* info = nullptr;
  ASSERT_EQ(user_.GetCommandList()->AddCommand(&command, &info), 1);
  auto manager = std::make_unique<KEL_TaskManager>(nullptr, &user_, nullptr);
  ASSERT_EQ(manager->Init(1), 1);
  // The command is found by its name, which must match the one given to SetName above.
  KEL_TaskRef task = qrxtest::RunSavedCommand(manager.get(), "Mirror", 60000);
  ASSERT_TRUE(task);
  ASSERT_EQ(manager->GetTaskCount(), 1u);
  EXPECT_EQ(task->GetTaskType(), static_cast<uint32_t>(KEL_TASK_SYNC));
  EXPECT_EQ(task->GetStatus(), static_cast<uint32_t>(KEL_STATE_COMPLETED));
  manager.reset();
  Tree source, dest;
  ExpectedTrees(KEL_SYNC_MODE_SAD, &source, &dest);
  // The full result of the mode proves that the command really copied: had it kept the saved
  // preview mode, files such as missing.txt would not have reached the destination.
  EXPECT_EQ(ReadTree(trees.dest), dest);
}

}  // namespace
