// The disk-space engine on real trees: totals against du, the file filter
// and rules, the end states (cancel, stop while paused, refused folders, a
// failed walk, a scanner that cannot start) with the conditions evaluated
// on what was found, Init refusals, the performance modes and the status
// rows.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/base/KEL_ProcessState.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/config/libquor.h"
#include "core/diskspace/KEL_SizeManager.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/rules/KEL_SearchRuleFactory.h"
#include "core/rules/KEL_SearchRuleSize.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/text/KEL_Text.h"
#include "tests/core/diskspace/SizeRunFixture.h"
#include "tests/support/BindMount.h"

using qrxtest::PathList;
using qrxtest::ReportCapture;
using sizefix::Du;
using sizefix::RunToEnd;

namespace {

class SizeRun : public ::testing::Test {
 protected:
  void SetUp() override {
    user.InitDefaultAdvancedOptions();
    ASSERT_EQ(user.SetAdvancedOption("Show Scanning Access Denied Errors", 1), 1);
  }
  void TearDown() override { KEL_FaultDisarmAll(); }

  std::unique_ptr<KEL_SizeManager> Ready(const KEL_SizeOperation& op,
                                         const std::vector<std::string>& dirs,
                                         KEL_ConfigObj* params = nullptr) {
    auto engine = std::make_unique<KEL_SizeManager>(nullptr, &user);
    KEL_List<uint32_t> d;
    PathList(&d, dirs, KEL_INPUT_DIRECTORY);
    EXPECT_EQ(engine->Init(params, &op, &d, nullptr), 1);
    return engine;
  }
  std::unique_ptr<KEL_SizeManager> Run(const KEL_SizeOperation& op,
                                       const std::vector<std::string>& dirs) {
    auto engine = Ready(op, dirs);
    EXPECT_EQ(engine->StartProcess(), 1);
    EXPECT_TRUE(RunToEnd(engine.get()));
    return engine;
  }
  // The node of `path` in the engine's tree, or none.
  static KEL_SizeTree* Node(KEL_SizeManager* engine, const std::string& path) {
    KEL_SizeTree* node = nullptr;
    return engine->GetSizeReport()->GetDirectory(path.c_str(), &node) ? node : nullptr;
  }
  // A condition: files more than `count` in each input folder.
  static void AddInputCondition(KEL_SizeOperation* op, uint32_t count) {
    KEL_SizeAction* action = nullptr;
    ASSERT_EQ(op->GetActionList()->AddAction(&action), 1);
    action->SetCondMode(KEL_SIZE_MODE_EACH_INPUT);
    action->SetCondType(KEL_SIZE_COND_GT);
    action->SetCondValue(count);
    action->SetCondUnits(KEL_SIZE_UNITS_FILES);
    action->SetActionType(KEL_SIZE_ACTION_REPORT_TEXT);
  }
  // Waits until the engine took at least `files` files.
  static bool Took(KEL_SizeManager* engine, uint32_t files) {
    const uint64_t end = KEL_GetTickCount64() + 30000;
    while (engine->GetProcessedFiles() < files) {
      if (KEL_GetTickCount64() > end) return false;
      KEL_Sleep(2);
    }
    return true;
  }

  KEL_QuorConfigUser user{nullptr};
  sizefix::SizeRunTree tree;
};

TEST_F(SizeRun, TotalsEqualWhatDuCountsInEveryScanningMode) {
  for (uint32_t mode : {0u, 1u}) {
    SCOPED_TRACE("scanning mode " + std::to_string(mode));
    KEL_SizeOperation op(&user);
    op.SetScanningMode(mode);
    auto engine = Run(op, {tree.root()});
    EXPECT_EQ(engine->GetProcessStatus(), KEL_STATE_COMPLETED);
    EXPECT_EQ(engine->GetStatusString(), "Operation Successfully Completed");
    // Both names of the hard-linked file lie below "a"; which of its
    // folders counts it depends on the walk order.
    for (const char* folder : {"", "a", "a/b/c", "f", "g"}) {
      SCOPED_TRACE(folder);
      const std::string path = *folder ? tree / folder : tree.root();
      const sizefix::DuFigures du = Du(path);
      KEL_SizeTree* node = Node(engine.get(), path);
      ASSERT_NE(node, nullptr);
      EXPECT_EQ(node->GetTotalFiles(), du.files);
      EXPECT_EQ(node->GetTotalSpace(), du.bytes);
    }
    // A folder without files has no node.
    EXPECT_EQ(Node(engine.get(), tree / "e"), nullptr);
    const sizefix::DuFigures all = Du(tree.root());
    EXPECT_EQ(engine->GetTotalFiles(), all.files);
    EXPECT_EQ(engine->GetTotalSpace(), all.bytes);
    // The hard link's second name was taken but not counted again.
    EXPECT_EQ(engine->GetProcessedFiles(), all.files + 1);
    // The quick count, when it ended before the scan (it is given up when
    // the scan ends first), expected every name the scan took; a run to its
    // end reads 100 percent either way.
    if (engine->GetExpectedFiles() != 0) {
      EXPECT_EQ(engine->GetExpectedFiles(), engine->GetProcessedFiles());
    }
    EXPECT_EQ(engine->GetProgress(), 100u);
    EXPECT_EQ(engine->GetFilteredFiles(), 0u);
    // The report's header and summary were filled at the stop.
    KEL_SizeReport* report = engine->GetSizeReport();
    EXPECT_EQ(report->GetTotalFiles(), all.files);
    EXPECT_EQ(report->GetTotalSpace(), all.bytes);
    std::string files;
    ASSERT_TRUE(engine->GetResults()->GetField("Total Files", &files));
    EXPECT_EQ(files, std::to_string(all.files));
    ASSERT_NE(report->GetInputs()->GetHead(), nullptr);
    EXPECT_EQ(std::string(report->GetInputs()->GetHead()->GetName()), tree.root());
    EXPECT_GE(engine->GetProcessTime(), 1u);
    EXPECT_GT(engine->GetFilesPerSec(), 0.0);
  }
}

TEST_F(SizeRun, TheFileFilterAndTheRulesShapeTheTree) {
  const auto sum = [](const std::vector<std::string>& sizes) {
    uint64_t total = 0;
    for (const std::string& s : sizes) total += std::stoull(s);
    return total;
  };
  const std::vector<std::string> logs = qrxtest::ProgramLines(
      {"find", tree.root(), "-type", "f", "-iname", "*.log", "-printf", "%s\\n"});
  ASSERT_EQ(logs.size(), 3u);
  const sizefix::DuFigures all = Du(tree.root());

  KEL_SizeOperation filtered(&user);
  filtered.SetUseFileFilter(1);
  filtered.SetFileFilter("*.log");
  auto onlyLogs = Run(filtered, {tree.root()});
  EXPECT_EQ(onlyLogs->GetTotalFiles(), logs.size());
  EXPECT_EQ(onlyLogs->GetTotalSpace(), sum(logs));
  EXPECT_EQ(Node(onlyLogs.get(), tree / "f"), nullptr);
  ASSERT_NE(Node(onlyLogs.get(), tree / "a/b/c"), nullptr);

  // The filter text alone does nothing while the filter is off.
  KEL_SizeOperation unused(&user);
  unused.SetFileFilter("*.log");
  auto everything = Run(unused, {tree.root()});
  EXPECT_EQ(everything->GetTotalFiles(), all.files);
  EXPECT_EQ(everything->GetTotalSpace(), all.bytes);

  // Rules that refuse every file: an empty tree, every file filtered.
  KEL_SizeOperation none(&user);
  KEL_SearchRuleFactory factory(&user);
  KEL_SearchRule* rule = nullptr;
  ASSERT_EQ(none.GetSearchRules()->AddRule(&factory, "SIZE", &rule), 1);
  auto* size = static_cast<KEL_SearchRuleSize*>(rule);
  size->SetOperator(KEL_RULE_OP_GT);
  size->SetSize1(1ull << 40);
  auto empty = Run(none, {tree.root()});
  EXPECT_EQ(empty->GetProcessStatus(), KEL_STATE_COMPLETED);
  EXPECT_EQ(empty->GetTotalFiles(), 0u);
  EXPECT_EQ(empty->GetTotalSpace(), 0u);
  EXPECT_EQ(empty->GetFilesPerSec(), 0.0);
  EXPECT_GT(empty->GetProcessedFiles(), 0u);
  EXPECT_EQ(empty->GetProcessedFiles(), empty->GetFilteredFiles());
  EXPECT_EQ(empty->GetSizeReport()->GetSizeTree()->GetItemList()->count, 0u);
}

TEST_F(SizeRun, ACancelEndsCanceledWithTheConditionsEvaluatedOnThePartialTree) {
  KEL_SizeOperation op(&user);
  AddInputCondition(&op, 0);
  auto engine = Ready(op, {tree.root()});
  // One file per 20 ms: the run is still going when it is stopped.
  ASSERT_EQ(engine->SetPerformanceMode(3, 20, 0), 1);
  ASSERT_EQ(engine->StartProcess(), 1);
  EXPECT_TRUE(engine->IsProgressReported());
  ASSERT_TRUE(Took(engine.get(), 2));
  // The quick count gives a percentage while the scan is still going.
  const uint64_t end = KEL_GetTickCount64() + 10000;
  while (engine->GetProgress() == 0xFFFFFFFFu && KEL_GetTickCount64() < end) KEL_Sleep(5);
  EXPECT_LT(engine->GetProgress(), 100u);
  EXPECT_GT(engine->GetExpectedFiles(), 2u);
  ASSERT_EQ(engine->StopProcess(1), 1);
  EXPECT_EQ(engine->GetProcessStatus(), KEL_STATE_CANCELED);
  EXPECT_EQ(engine->GetStatusString(), "Operation Canceled");
  EXPECT_LT(engine->GetProgress(), 100u) << "a stopped scan never reads complete";
  const uint32_t found = engine->GetTotalFiles();
  EXPECT_GE(found, 1u);
  EXPECT_LT(found, Du(tree.root()).files);
  // The partial tree holds what was counted, and the condition was tested.
  EXPECT_EQ(engine->GetSizeReport()->GetSizeTree()->GetTotalFiles(), found);
  EXPECT_EQ(engine->GetSizeReport()->GetTotalFiles(), found);
  EXPECT_EQ(engine->GetActionCount(), 1u);
  ASSERT_EQ(engine->GetSizeReport()->GetActionCount(), 1u);
  EXPECT_EQ(std::string(engine->GetSizeReport()->GetActionsResultList()->GetHead()->GetItem()
                            ->GetDirName()),
            tree.root());
  tagKEL_QUOR_COUNTERS counters;
  ASSERT_EQ(engine->UpdateCounters(&counters), 1);
  EXPECT_EQ(counters.ActionCount, 1u);
  EXPECT_EQ(counters.TotalFiles, found);
}

TEST_F(SizeRun, AStopWhilePausedEndsCanceled) {
  KEL_SizeOperation op(&user);
  auto engine = Ready(op, {tree.root()});
  ASSERT_EQ(engine->SetPerformanceMode(3, 20, 0), 1);
  ASSERT_EQ(engine->StartProcess(), 1);
  ASSERT_TRUE(Took(engine.get(), 1));
  ASSERT_EQ(engine->Pause(), 1);
  EXPECT_EQ(engine->GetStatusString(), "Paused, Press 'Continue' To Resume ...");
  EXPECT_EQ(engine->GetProcessStatus(), KEL_STATE_RUNNING);
  // Held: at most the file the loop had in hand when it was paused.
  const uint32_t held = engine->GetProcessedFiles();
  KEL_Sleep(100);
  EXPECT_LE(engine->GetProcessedFiles(), held + 1);
  ASSERT_EQ(engine->StopProcess(1), 1);
  EXPECT_EQ(engine->GetProcessStatus(), KEL_STATE_CANCELED);
  EXPECT_EQ(engine->GetStatusString(), "Operation Canceled");

  // Continue lets a paused run go on to its end.
  auto resumed = Ready(op, {tree.root()});
  ASSERT_EQ(resumed->StartProcess(), 1);
  ASSERT_EQ(resumed->Pause(), 1);
  ASSERT_EQ(resumed->Continue(), 1);
  EXPECT_EQ(resumed->GetStatusString(), "Scanning In Progress, Please Wait ...");
  ASSERT_TRUE(RunToEnd(resumed.get()));
  EXPECT_EQ(resumed->GetProcessStatus(), KEL_STATE_COMPLETED);
  EXPECT_EQ(resumed->GetTotalFiles(), Du(tree.root()).files);
}

TEST_F(SizeRun, FailedScansEndInTheirStates) {
  // Directory opens in walk order (one scan worker): 1 the root, 2 its
  // first subfolder, which is refused.
  {
    SCOPED_TRACE("access denied");
    KEL_SizeOperation op(&user);
    auto engine = Ready(op, {tree.root()});
    KEL_FaultArm(KEL_FAULT_OPEN, 2, EACCES);
    ASSERT_EQ(engine->StartProcess(), 1);
    ASSERT_TRUE(RunToEnd(engine.get()));
    KEL_FaultDisarmAll();
    EXPECT_EQ(engine->GetProcessStatus(), KEL_STATE_COMPLETED_ERRORS);
    EXPECT_EQ(engine->GetStatusString(), "Operation Completed With Errors");
    const std::vector<KEL_ProcessOp> log = engine->GetProcessLog()->CopyOperationList();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(std::string(log[0].GetDescription()), "Cannot Parse Directory (Access Denied)");
    // The refused folder is missing from the tree; what was read stays.
    const std::string refused = log[0].GetName();
    EXPECT_EQ(Node(engine.get(), refused), nullptr);
    const sizefix::DuFigures all = Du(tree.root());
    const sizefix::DuFigures lost = Du(refused);
    EXPECT_EQ(engine->GetTotalFiles(), all.files - lost.files);
    EXPECT_EQ(engine->GetTotalSpace(), all.bytes - lost.bytes);
  }
  {
    // The option only governs the log lines: the folder is still counted,
    // shown in the summary, and the run does not read as a plain success.
    SCOPED_TRACE("access denied, log lines off");
    ASSERT_EQ(user.SetAdvancedOption("Show Scanning Access Denied Errors", 0), 1);
    KEL_SizeOperation op(&user);
    auto engine = Ready(op, {tree.root()});
    KEL_FaultArm(KEL_FAULT_OPEN, 2, EACCES);
    ASSERT_EQ(engine->StartProcess(), 1);
    ASSERT_TRUE(RunToEnd(engine.get()));
    KEL_FaultDisarmAll();
    ASSERT_EQ(user.SetAdvancedOption("Show Scanning Access Denied Errors", 1), 1);
    EXPECT_EQ(engine->GetProcessLogErrorCount(), 0u);
    EXPECT_EQ(engine->GetProcessStatus(), KEL_STATE_COMPLETED_ERRORS);
    EXPECT_EQ(engine->GetStatusString(), "Operation Completed With Errors");
    EXPECT_LT(engine->GetTotalFiles(), Du(tree.root()).files);
    std::string skipped;
    EXPECT_EQ(engine->GetSizeReport()->GetResults()->GetField(
                  "Skipped Directories (Access Denied)", &skipped),
              1);
    EXPECT_EQ(skipped, "1");
  }
  {
    SCOPED_TRACE("a scan worker fails");
    ASSERT_EQ(user.SetAdvancedOption("Abort Operation on Critical Errors", 1), 1);
    KEL_SizeOperation op(&user);
    AddInputCondition(&op, 0);
    // The first failing directory read after which some files were
    // counted: the walk order of one scan worker is fixed for this tree.
    std::unique_ptr<KEL_SizeManager> engine;
    for (uint32_t nth = 3; nth < 40; ++nth) {
      engine = Ready(op, {tree.root()});
      KEL_FaultArm(KEL_FAULT_DIRREAD, nth, EIO);
      ASSERT_EQ(engine->StartProcess(), 1);
      ASSERT_TRUE(RunToEnd(engine.get()));
      KEL_FaultDisarmAll();
      if (engine->GetTotalFiles() > 0) break;
    }
    ASSERT_EQ(user.SetAdvancedOption("Abort Operation on Critical Errors", 0), 1);
    EXPECT_EQ(engine->GetProcessStatus(), KEL_STATE_ABORTED);
    char error[256] = "";
    EXPECT_NE(engine->GetAbortError(), -1);
    KEL_QuorGetErrorDescr(static_cast<uint32_t>(engine->GetAbortError()), error, sizeof error);
    EXPECT_EQ(engine->GetStatusString(), std::string(error) + ", Operation Aborted");
    // What was counted before the walk failed stays, and the condition was
    // tested on it.
    EXPECT_GT(engine->GetTotalFiles(), 0u);
    EXPECT_LT(engine->GetTotalFiles(), Du(tree.root()).files);
    EXPECT_EQ(engine->GetActionCount(), 1u);
  }
  {
    SCOPED_TRACE("the scanner cannot start");
    ReportCapture reports;
    KEL_SizeOperation op(&user);
    AddInputCondition(&op, 0);
    auto engine = Ready(op, {tree.root()});
    // Allocation 1 makes the engine thread, 2 the scanner's worker.
    KEL_FaultArm(KEL_FAULT_ALLOC, 2, ENOMEM);
    ASSERT_EQ(engine->StartProcess(), 1);
    ASSERT_TRUE(RunToEnd(engine.get()));
    KEL_FaultDisarmAll();
    EXPECT_TRUE(reports.HasSubstring("KEL_FileScanWorker"));
    EXPECT_EQ(engine->GetProcessStatus(), KEL_STATE_FAILED);
    EXPECT_EQ(engine->GetStatusString(), "Operation Failed");
    EXPECT_EQ(engine->GetTotalFiles(), 0u);
    EXPECT_EQ(engine->GetActionCount(), 0u);
  }
}

TEST_F(SizeRun, InitRefusesMissingInputsAndExcludeTokens) {
  ReportCapture reports;
  KEL_SizeOperation op(&user);
  const std::string missing = tree / "missing";
  KEL_SizeManager engine(nullptr, &user);
  KEL_List<uint32_t> dirs;
  PathList(&dirs, {tree / "a", missing}, KEL_INPUT_DIRECTORY);
  EXPECT_EQ(engine.Init(nullptr, &op, &dirs, nullptr), 0);
  EXPECT_TRUE(reports.Has("The specified input directory (" + missing + ") does not exist", 5));

  KEL_ConfigObj params("Params");
  params.AddField("exclude_dir", tree / "f" + "  " + missing);
  KEL_List<uint32_t> root;
  PathList(&root, {tree.root()}, KEL_INPUT_DIRECTORY);
  EXPECT_EQ(engine.Init(&params, &op, &root, nullptr), 0);
  EXPECT_TRUE(reports.Has("The specified exclude directory (" + missing + ") does not exist", 5));

  // The operation's own excludes: a missing one is skipped, an existing one
  // is left out of the tree.
  op.GetExcludeDirs()->AddField((tree / "f").c_str(), "", 1);
  op.GetExcludeDirs()->AddField(missing.c_str(), "", 1);
  ASSERT_EQ(engine.Init(nullptr, &op, &root, nullptr), 1);
  ASSERT_EQ(engine.StartProcess(), 1);
  ASSERT_TRUE(RunToEnd(&engine));
  EXPECT_EQ(engine.GetProcessStatus(), KEL_STATE_COMPLETED);
  EXPECT_EQ(Node(&engine, tree / "f"), nullptr);
  EXPECT_EQ(engine.GetTotalFiles(), Du(tree.root()).files - Du(tree / "f").files);
}

TEST_F(SizeRun, PerformanceModesStatusRowsAndTexts) {
  ReportCapture reports;
  KEL_SizeManager engine(nullptr, &user);
  EXPECT_EQ(engine.GetProcessStatus(), KEL_STATE_PENDING);
  EXPECT_EQ(engine.GetStatusString(), "Please Wait, Operation Is Pending ...");
  EXPECT_EQ(engine.GetProgress(), 0xFFFFFFFFu);
  EXPECT_EQ(engine.GetWorkerCount(), 1u);
  struct Mode {
    uint32_t mode, given1, given2, file, block;
  };
  for (const Mode& m : {Mode{0, 7, 7, 0, 0}, Mode{1, 7, 7, 1, 1}, Mode{2, 7, 7, 10, 20},
                        Mode{3, 30, 40, 30, 40}}) {
    SCOPED_TRACE(m.mode);
    ASSERT_EQ(engine.SetPerformanceMode(m.mode, m.given1, m.given2), 1);
    uint32_t file = 99, block = 99;
    EXPECT_EQ(engine.GetPerformanceMode(&file, &block), m.mode);
    EXPECT_EQ(file, m.file);
    EXPECT_EQ(block, m.block);
    EXPECT_EQ(engine.GetFileScanner()->GetFileDelay(), m.file);
  }
  EXPECT_EQ(engine.SetPerformanceMode(4, 1, 1), 0);
  EXPECT_TRUE(reports.Has("KEL_SizeManager::SetPerformanceMode: invalid performance mode - 4", 5));
  uint32_t file = 0, block = 0;
  EXPECT_EQ(engine.GetPerformanceMode(&file, &block), 3u);
  EXPECT_EQ(file, 30u);
  EXPECT_EQ(block, 40u);

  KEL_SizeOperation op(&user);
  KEL_List<uint32_t> dirs;
  PathList(&dirs, {tree / "g"}, KEL_INPUT_DIRECTORY);
  ASSERT_EQ(engine.Init(nullptr, &op, &dirs, nullptr), 1);
  ASSERT_EQ(engine.StartProcess(), 1);
  ASSERT_TRUE(RunToEnd(&engine));
  const char* const names[] = {"Total Files", "Total Space", "Performance", "Process Time"};
  for (uint32_t row = 0; row < 4; ++row) {
    char name[256] = "", initial[256] = "";
    ASSERT_EQ(engine.GetStatusInfo(row, name, initial), 1);
    EXPECT_EQ(std::string(name), names[row]);
    EXPECT_EQ(std::string(initial), "0");
  }
  EXPECT_EQ(engine.GetStatusInfo(4, nullptr, nullptr), 0);
  char text[256];
  ASSERT_EQ(engine.GetStatusValue(0, text, sizeof text), 1);
  EXPECT_EQ(std::string(text), "1");
  ASSERT_EQ(engine.GetStatusValue(1, text, sizeof text), 1);
  EXPECT_EQ(std::string(text), KEL_FormatSizeString(777));
  ASSERT_EQ(engine.GetStatusValue(2, text, sizeof text), 1);
  EXPECT_NE(std::string(text).find(" Files/Sec"), std::string::npos);
  EXPECT_EQ(engine.GetStatusValue(4, text, sizeof text), 0);
  ASSERT_EQ(engine.UpdateStatusString(), 1);
  EXPECT_EQ(engine.GetStatusString(), "Total: " + KEL_FormatSizeString(777) + ", Files: 1");

  // The state file keeps the tree without limits and clears it.
  const std::string state = tree.dir / "state.qzr";
  ASSERT_EQ(engine.SaveState(state.c_str()), 1);
  EXPECT_EQ(engine.GetSizeReport()->GetSizeTree()->GetItemList()->count, 0u);
  ASSERT_EQ(engine.LoadState(state.c_str()), 1);
  KEL_SizeTree* g = Node(&engine, tree / "g");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->GetTotalSpace(), 777u);
}

// The quick count walks from a folder descriptor: it counts what the scan
// takes (a link to a file or a dangling link is an entry, a link to a
// folder is not entered), reaches every folder relative to its parent, so
// the input's path renamed away after it was opened changes nothing, and
// leaves the caller's descriptor open.
TEST_F(SizeRun, TheQuickCountWalksFromTheHeldFolderWithoutItsPath) {
  ASSERT_EQ(symlink("../g", (tree / "a/dirlink").c_str()), 0);
  ASSERT_EQ(symlink("gone", (tree / "f/dangling").c_str()), 0);
  // A folder below swapped for a link to another: that one is not entered.
  ASSERT_EQ(rename((tree / "g").c_str(), (tree / "g2").c_str()), 0);
  ASSERT_EQ(symlink("f", (tree / "g").c_str()), 0);
  const int fd = ::open(tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::string moved = tree.dir / "moved";
  ASSERT_EQ(rename(tree.root().c_str(), moved.c_str()), 0);
  std::atomic<bool> running{false};
  std::atomic<bool> stopped{true};
  const struct {
    const char* mask;
    const std::atomic<bool>* stop;
    uint64_t files;
  } cases[] = {
      // top, a/{one.log,two.txt,hard,link}, a/b/hard2, a/b/c/{deep.LOG,zero},
      // f/n0..n29, f/dangling, g2/x.log; a/dirlink and g are links to folders.
      {"*", &running, 40},
      {"n*", &running, 30},
      {"*.dat", &running, 1},
      {"*", &stopped, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mask);
    EXPECT_EQ(KEL_SizeManager::CountFolderFiles(fd, c.mask, c.stop), c.files);
  }
  EXPECT_EQ(::fcntl(fd, F_GETFD), FD_CLOEXEC) << "the caller's descriptor stays open";
  ::close(fd);
  ASSERT_EQ(rename(moved.c_str(), tree.root().c_str()), 0);

  // A run counts the same files the scan takes.
  KEL_SizeOperation op(&user);
  auto engine = Run(op, {tree.root()});
  EXPECT_EQ(engine->GetProcessStatus(), KEL_STATE_COMPLETED);
  if (engine->GetExpectedFiles() != 0) {
    EXPECT_EQ(engine->GetExpectedFiles(), engine->GetProcessedFiles());
  }
}

// A file met under a second name holds no more space: a hard link, and a
// file bind-mounted onto another name in the tree, are counted once; a file
// bind-mounted in from outside counts once, as its own; in every scanning
// mode and with folder links followed or not.
TEST_F(SizeRun, AFileMetUnderTwoNamesIsCountedOnce) {
  const sizefix::DuFigures plain = Du(tree.root());  // the hard link once
  qrxtest::TempDir outside;
  outside.WriteFile("far.bin", std::string(4321, 'f'));
  struct Case {
    const char* name;
    std::string from;     // bind-mounted onto root/a/bound; "" for none
    uint64_t extraFiles;  // beyond the fixture's
    uint64_t extraBytes;
  };
  const Case cases[] = {
      {"hard link only", "", 0, 0},
      {"a file of the tree mounted onto another name", tree / "g/x.log", 0, 0},
      {"a file from outside mounted into the tree", outside / "far.bin", 1, 4321},
  };
  for (const Case& c : cases) {
    std::unique_ptr<qrxtest::BindMount> mount;
    if (!c.from.empty()) {
      tree.dir.WriteFile("root/a/bound", "");
      mount = std::make_unique<qrxtest::BindMount>(c.from, tree / "a/bound");
      if (!mount->ok()) {
        GTEST_SKIP() << "mount --bind refused: " << std::strerror(mount->err());
      }
    }
    for (int follow : {0, 1}) {
      ASSERT_EQ(user.SetAdvancedOption("Process Directory Links and Junctions", follow), 1);
      for (uint32_t mode : {0u, 1u}) {
        SCOPED_TRACE(std::string(c.name) + ", links followed " + std::to_string(follow) +
                     ", scanning mode " + std::to_string(mode));
        KEL_SizeOperation op(&user);
        op.SetScanningMode(mode);
        auto engine = Run(op, {tree.root()});
        EXPECT_EQ(engine->GetProcessStatus(), KEL_STATE_COMPLETED);
        EXPECT_EQ(engine->GetTotalFiles(), plain.files + c.extraFiles);
        EXPECT_EQ(engine->GetTotalSpace(), plain.bytes + c.extraBytes);
        // Every name was taken: the fixture's, its hard link's second name
        // and the mounted one.
        EXPECT_EQ(engine->GetProcessedFiles(), plain.files + 1 + (c.from.empty() ? 0 : 1));
      }
    }
    ASSERT_EQ(user.SetAdvancedOption("Process Directory Links and Junctions", 0), 1);
    mount.reset();
    if (!c.from.empty()) {
      ASSERT_EQ(::unlink((tree / "a/bound").c_str()), 0);
    }
  }
}

}  // namespace
