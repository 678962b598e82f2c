// The search engine on real trees: results against `find`, the end states
// and texts, Init refusals, pause and stop, injected start and scan
// failures, the performance modes and the follow-up actions.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "core/config/libquor.h"
#include "core/rules/KEL_SearchRuleFactory.h"
#include "core/rules/KEL_SearchRuleSize.h"
#include "core/rules/KEL_SearchRuleText.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/base/KEL_ProcessState.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/dir/KEL_FileInfo.h"
#include "platform/fault/KEL_FaultInject.h"
#include "tests/core/search/SearchRunFixture.h"
#include "tests/support/RecordingActionCtrl.h"

using qrxtest::PathList;
using qrxtest::ProgramLines;
using qrxtest::ReportCapture;
using qrxtest::ResultPaths;
using qrxtest::RunToEnd;

namespace {

// Runs whole searches over a small folder tree and checks what the engine holds afterwards: the
// reported paths, the end state, the status text and the error counts. Ready passes an operation
// and its inputs to Init and stops there; Run goes on through StartProcess and waits for the end.
// Tests that pause a run or inject a failure use Ready, because they have to act between those
// steps. Injected failures are counted from the moment of arming, so the place of KEL_FaultArm
// decides which call fails. The user configuration is shared by operations and engines, and a
// setting stays in force for the later runs of the same test.
class SearchRun : public ::testing::Test {
 protected:
  // Covers tests that leave through an ASSERT between arming a fault and disarming it.
  void TearDown() override { KEL_FaultDisarmAll(); }

  // Init with `op` on the given inputs; the engine is left ready.
  std::unique_ptr<KEL_SearchEngine> Ready(const KEL_SearchOperation& op,
                                          const std::vector<std::string>& dirs,
                                          const std::vector<std::string>& files = {},
                                          KEL_ConfigObj* params = nullptr) {
    // The engine keeps to the fixture's configuration, so it must not outlive the test.
    auto engine = std::make_unique<KEL_SearchEngine>(nullptr, &user);
    KEL_List<uint32_t> d, f;
    PathList(&d, dirs, KEL_INPUT_DIRECTORY);
    PathList(&f, files, KEL_INPUT_FILE);
    // A failed Init is recorded but the engine is still returned, since a function with a return
    // value cannot use ASSERT.
    EXPECT_EQ(engine->Init(&op, params, &d, &f), 1);
    return engine;
  }
  std::unique_ptr<KEL_SearchEngine> Run(const KEL_SearchOperation& op,
                                        const std::vector<std::string>& dirs,
                                        const std::vector<std::string>& files = {},
                                        KEL_ConfigObj* params = nullptr) {
    auto engine = Ready(op, dirs, files, params);
    EXPECT_EQ(engine->StartProcess(), 1);
    EXPECT_TRUE(RunToEnd(engine.get()));
    return engine;
  }

  KEL_QuorConfigUser user{nullptr};
  qrxtest::SearchTree tree;
};

struct FindCase {
  const char* what;
  // Three forms: empty or "*" selects every file, a text with "*" is a mask, and anything else is
  // looked for as part of the name.
  const char* pattern;
  // An empty string stands for the root itself.
  std::vector<std::string> dirs;   // relative to the tree root
  std::vector<std::string> files;  // given as input files
  uint64_t largerThan;             // a size rule "more than N bytes"; 0 none
  // A case sets at most one of the two excludes, as the find command built below has room for a
  // single skipped folder.
  const char* excludeParam;        // run parameter "exclude_dir", or none
  const char* excludeOperation;    // the operation's exclude list, or none
  // find's inputs: the files too unless the engine's substring test must
  // refuse them (a pattern with "*" is literal for a file given directly).
  bool findFiles;
};

TEST_F(SearchRun, ResultsEqualWhatFindSelects) {
  const std::vector<FindCase> cases = {
      {"no pattern: every file", "", {""}, {}, 0, nullptr, nullptr, true},
      {"substring, any case, in names only", "report", {""}, {}, 0, nullptr, nullptr, true},
      {"mask matched by the scanner, any case", "*.TXT", {""}, {}, 0, nullptr, nullptr, true},
      {"mask in lower case", "*.txt", {""}, {}, 0, nullptr, nullptr, true},
      {"size rule alone", "*", {""}, {}, 100, nullptr, nullptr, true},
      {"mask and size rule", "*.LOG", {""}, {}, 100, nullptr, nullptr, true},
      {"folders and files as inputs", "REPORT", {"sub", "other"},
       {"loose/g.txt", "loose/report_g.md"}, 0, nullptr, nullptr, true},
      {"a mask never matches a given file by wildcard", "*.TXT", {"other"}, {"loose/g.txt"}, 0,
       nullptr, nullptr, false},
      {"exclude from the run parameter", "", {""}, {}, 0, "skip", nullptr, true},
      {"operation excludes: a missing one is skipped", "TXT", {""}, {}, 0, nullptr, "skip", true},
  };
  // Both scanning modes: the parallel walk shares one input's folders
  // among its workers and must select the same files.
  for (uint32_t mode : {0u, 1u})
  for (const FindCase& c : cases) {
    SCOPED_TRACE(std::string(c.what) + (mode ? ", parallel scanning" : ""));
    // A new operation for each case and mode, so that no rule or exclude carries over from the
    // case before.
    KEL_SearchOperation op(&user);
    op.SetScanningMode(mode);
    op.SetFileNamePattern(c.pattern);
    op.SetMaxResult(100000);
    if (c.largerThan) {
      KEL_SearchRuleFactory factory(&user);
      KEL_SearchRule* rule = nullptr;
      ASSERT_EQ(op.GetSearchRules()->AddRule(&factory, "SIZE", &rule), 1);
      // The cast relies on the factory making a KEL_SearchRuleSize for the name "SIZE"; the two
      // have to be changed together.
      auto* size = static_cast<KEL_SearchRuleSize*>(rule);
      size->SetOperator(KEL_RULE_OP_GT);
      size->SetSize1(c.largerThan);
    }
    if (c.excludeOperation) {
      op.GetExcludeDirs()->AddField((tree / c.excludeOperation).c_str(), "", 1);
      // A folder missing from the operation's list must not stop Init, whereas one missing from
      // the run parameter makes it refuse.
      op.GetExcludeDirs()->AddField((tree / "no such folder").c_str(), "", 1);
    }
    KEL_ConfigObj params("Params");
    if (c.excludeParam) params.AddField("exclude_dir", tree / c.excludeParam);
    std::vector<std::string> dirs, files;
    for (const std::string& d : c.dirs) dirs.push_back(d.empty() ? tree.root() : tree / d);
    for (const std::string& f : c.files) files.push_back(tree / f);

    auto engine = Run(op, dirs, files, c.excludeParam ? &params : nullptr);
    EXPECT_EQ(engine->GetProcessStatus(), KEL_STATE_COMPLETED);

    std::vector<std::string> argv = {"find"};
    argv.insert(argv.end(), dirs.begin(), dirs.end());
    // find takes its starting points before any test, so the files have to be added here, ahead of
    // the expression.
    if (c.findFiles) argv.insert(argv.end(), files.begin(), files.end());
    const char* skip = c.excludeParam ? c.excludeParam : c.excludeOperation;
    // Reads as "if this is the skipped folder, do not descend, otherwise go on with the tests", so
    // it has to stand before -type and the rest.
    if (skip) argv.insert(argv.end(), {"-path", tree / skip, "-prune", "-o"});
    argv.insert(argv.end(), {"-type", "f"});
    const std::string pattern = op.GetFileNamePattern();
    // -iname compares the whole name without regard to case: "report" becomes "*report*" to act as
    // a substring, while "*.TXT" is passed as it is.
    if (!pattern.empty() && pattern != "*")
      argv.insert(argv.end(), {"-iname", pattern.find('*') != std::string::npos
                                             ? pattern
                                             : "*" + pattern + "*"});
    // With the suffix c, "+100c" means strictly more than 100 bytes, the same as the rule's GT.
    // Without it find would count in blocks of 512 bytes.
    if (c.largerThan) argv.insert(argv.end(), {"-size", "+" + std::to_string(c.largerThan) + "c"});
    // Without an explicit -print, find applies its default print to the whole expression and would
    // list the skipped folder as well.
    argv.push_back("-print");
    const std::vector<std::string> expected = ProgramLines(argv);
    // Two empty lists would compare equal and prove nothing, so each case has to select at least
    // one file.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(ResultPaths(engine->GetSearchReport()), expected);
    // Every scanned file came back, matching or not.
    EXPECT_GE(engine->GetTotalFiles(), expected.size());
  }
}

TEST_F(SearchRun, EndStatesAndTheirStatusTexts) {
  KEL_SearchOperation op(&user);
  // The tree holds more than one matching file, so this run ends at its limit. That still counts
  // as completed, and only the text mentions the limit.
  op.SetMaxResult(1);
  auto limited = Run(op, {tree.root()});
  EXPECT_EQ(limited->GetProcessStatus(), KEL_STATE_COMPLETED);
  EXPECT_EQ(limited->GetResultCount(), 1u);
  EXPECT_EQ(limited->GetStatusString(), "Search Completed, Top 1 Matching File Displayed");

  KEL_SearchOperation none(&user);
  none.SetFileNamePattern("no file has this");
  auto empty = Run(none, {tree / "sub"});
  EXPECT_EQ(empty->GetProcessStatus(), KEL_STATE_COMPLETED);
  EXPECT_EQ(empty->GetStatusString(), "Search Completed, No Matching Files Found");

  const std::string bare = tree.dir / "bare";
  ASSERT_EQ(mkdir(bare.c_str(), 0755), 0);
  // An existing but empty folder is a valid input and gives the same text as a search that matched
  // nothing.
  auto nothing = Run(KEL_SearchOperation(&user), {bare});
  EXPECT_EQ(nothing->GetProcessStatus(), KEL_STATE_COMPLETED);
  EXPECT_EQ(nothing->GetStatusString(), "Search Completed, No Matching Files Found");
  EXPECT_EQ(nothing->GetTotalFiles(), 0u);
  // With no files the rate is exactly 0, while the process time is still reported as at least 1.
  EXPECT_EQ(nothing->GetFilesPerSec(), 0.0);
  EXPECT_GE(nothing->GetProcessTime(), 1u);

  KEL_SearchOperation one(&user);
  // Exactly one name in the tree contains this, which brings out the singular wording in the
  // status and progress texts.
  one.SetFileNamePattern("annual");
  auto single = Run(one, {tree.root()});
  EXPECT_EQ(single->GetStatusString(), "Search Completed, 1 Matching File Found");
  char text[256];
  ASSERT_EQ(single->BuildProgressString(text, sizeof text), 1);
  EXPECT_EQ(std::string(text), "Found: 1 File, 1 Byte");
  ASSERT_EQ(single->GetStatusValue(0, text, sizeof text), 1);
  EXPECT_EQ(std::string(text), "1");
  // The report's header and summary were filled at the stop.
  EXPECT_EQ(std::string(single->GetSearchReport()->GetReportTitle()), "Quorix File Search Report");
  std::string results;
  ASSERT_TRUE(single->GetResults()->GetField("Results", &results));
  EXPECT_EQ(results, "1");
}

TEST_F(SearchRun, InitRefusesMissingInputsAndExcludeTokens) {
  ReportCapture reports;
  KEL_SearchOperation op(&user);
  const std::string missing = tree / "missing";
  KEL_SearchEngine engine(nullptr, &user);
  KEL_List<uint32_t> dirs;
  // The first folder exists and the second does not: one missing input is enough to refuse the
  // whole run.
  PathList(&dirs, {tree / "sub", missing}, KEL_INPUT_DIRECTORY);
  EXPECT_EQ(engine.Init(&op, nullptr, &dirs, nullptr), 0);
  EXPECT_TRUE(reports.Has("The specified input directory (" + missing + ") does not exist"));

  KEL_ConfigObj params("Params");
  // The parameter is one string of folders separated by blanks. The first one exists, so the
  // refusal has to come from the second.
  params.AddField("exclude_dir", tree / "skip" + "  " + missing);
  KEL_List<uint32_t> root;
  // A valid input this time, which leaves the exclude parameter as the only ground for refusing.
  PathList(&root, {tree.root()}, KEL_INPUT_DIRECTORY);
  EXPECT_EQ(engine.Init(&op, &params, &root, nullptr), 0);
  EXPECT_TRUE(reports.Has("The specified exclude directory (" + missing + ") does not exist"));
  // Nothing of the refused run is left to start.
  EXPECT_EQ(engine.GetTotalFiles(), 0u);
}

TEST_F(SearchRun, AStopWhilePausedEndsCanceled) {
  KEL_SearchOperation op(&user);
  auto engine = Ready(op, {tree.root()});
  // One file per 200 ms keeps the run going while it is paused.
  ASSERT_EQ(engine->SetPerformanceMode(3, 200, 0), 1);
  ASSERT_EQ(engine->StartProcess(), 1);
  ASSERT_EQ(engine->Pause(), 1);
  // Pausing does not change the reported state, so callers cannot tell a paused run from a working
  // one by its status.
  EXPECT_EQ(engine->GetProcessStatus(), KEL_STATE_RUNNING);
  KEL_Sleep(50);
  ASSERT_EQ(engine->StopProcess(1), 1);
  // Read straight after StopProcess with no further wait, so the run must have reached its end
  // state by the time that call returns.
  EXPECT_EQ(engine->GetProcessStatus(), KEL_STATE_CANCELED);
  // rfind with position 0 tests for a prefix. The rest of the text depends on how far the run got
  // before the pause.
  EXPECT_EQ(engine->GetStatusString().rfind("Search Canceled, ", 0), 0u)
      << engine->GetStatusString();
}

// Files the walk queued while the run was paused are not taken at its
// stop: the results are those the run had when it was paused.
TEST_F(SearchRun, AStopWhilePausedTakesNoMoreFiles) {
  qrxtest::TempDir many;
  // Spreads the files over 30 folders with 100 in each, for example f31 in d1, to give the walk
  // enough to queue.
  for (int i = 0; i < 3000; ++i) many.WriteFile("d" + std::to_string(i % 30) + "/f" + std::to_string(i), "");
  KEL_SearchOperation op(&user);
  // The largest 32-bit value, so that the result limit cannot end a run before it is stopped.
  op.SetMaxResult(0xFFFFFFFFu);
  int stopped = 0;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    auto engine = Ready(op, {many.path()});
    ASSERT_EQ(engine->StartProcess(), 1);
    // Waits 0, 5 and 10 ms, so that the pause lands at different points of the run.
    KEL_Sleep(static_cast<uint32_t>(round * 5));
    ASSERT_EQ(engine->Pause(), 1);
    KEL_Sleep(300);  // the walk fills its queue meanwhile
    // Taken after the wait, when a file already in hand at the pause has had time to be finished;
    // an earlier count could be too low.
    const uint32_t paused = engine->GetResultCount();
    ASSERT_EQ(engine->StopProcess(1), 1);
    if (engine->GetProcessStatus() != KEL_STATE_CANCELED) continue;  // ended before the pause
    EXPECT_EQ(engine->GetResultCount(), paused);
    ++stopped;
  }
  // Rounds that ended before their pause are skipped above, and this keeps the test from passing
  // with every round skipped.
  EXPECT_GT(stopped, 0) << "no run was stopped while paused";
}

TEST_F(SearchRun, AWorkerThatCannotStartFailsInit) {
  KEL_SearchOperation op(&user);
  KEL_List<uint32_t> dirs;
  PathList(&dirs, {tree.root()}, KEL_INPUT_DIRECTORY);
  // The last checked allocation of Init makes the worker's thread.
  uint32_t calls = 0;
  {
    KEL_SearchEngine counted(nullptr, &user);
    // The millionth call is never reached, so nothing fails here; arming only serves to count the
    // allocations.
    KEL_FaultArm(KEL_FAULT_ALLOC, 1000000, ENOMEM);
    ASSERT_EQ(counted.Init(&op, nullptr, &dirs, nullptr), 1);
    // If Init makes 40 allocations, the second engine below is armed to fail at the 40th, its
    // last. That holds as long as both get the same operation and inputs.
    calls = KEL_FaultCalls(KEL_FAULT_ALLOC);
    KEL_FaultDisarmAll();
  }
  // A count of zero would mean that the fault hooks saw nothing, and arming on it would test
  // nothing.
  ASSERT_GT(calls, 0u);
  ReportCapture reports;
  KEL_SearchEngine engine(nullptr, &user);
  KEL_FaultArm(KEL_FAULT_ALLOC, calls, ENOMEM);
  EXPECT_EQ(engine.Init(&op, nullptr, &dirs, nullptr), 0);
  KEL_FaultDisarmAll();
  EXPECT_TRUE(reports.Has("Cannot create find worker"));
  // A second Init on the same engine works: nothing half-made was kept.
  EXPECT_EQ(engine.Init(&op, nullptr, &dirs, nullptr), 1);
  // Goes beyond Init, since an engine left half-built by the failure might be accepted there and
  // only break once it runs.
  ASSERT_EQ(engine.StartProcess(), 1);
  ASSERT_TRUE(RunToEnd(&engine));
  EXPECT_EQ(engine.GetProcessStatus(), KEL_STATE_COMPLETED);
}

TEST_F(SearchRun, AScannerThatCannotStartFailsTheRunAndAFailedWalkAbortsIt) {
  ReportCapture reports;
  KEL_SearchOperation op(&user);
  // Init has finished before the fault is armed, so its allocations are not part of the count.
  auto failed = Ready(op, {tree.root()});
  // Allocation 1 makes the engine thread, 2 the scanner's worker.
  KEL_FaultArm(KEL_FAULT_ALLOC, 2, ENOMEM);
  // Starting succeeds because the scanner's worker is made later, during the run. The failure
  // therefore shows in the end state and not in this return value.
  ASSERT_EQ(failed->StartProcess(), 1);
  ASSERT_TRUE(RunToEnd(failed.get()));
  KEL_FaultDisarmAll();
  EXPECT_TRUE(reports.HasSubstring("KEL_FileScanWorker"));
  EXPECT_EQ(failed->GetProcessStatus(), KEL_STATE_FAILED);
  EXPECT_EQ(failed->GetStatusString(), "Operation Failed");
  EXPECT_EQ(failed->GetResultCount(), 0u);

  user.InitDefaultAdvancedOptions();
  // With this option on, the directory read error armed below ends the run as aborted. It has to
  // be set before the run starts.
  ASSERT_EQ(user.SetAdvancedOption("Abort Operation on Critical Errors", 1), 1);
  auto aborted = Ready(op, {tree.root()});
  // Directory reads: two per folder; the third is the first subfolder's.
  KEL_FaultArm(KEL_FAULT_DIRREAD, 3, EIO);
  ASSERT_EQ(aborted->StartProcess(), 1);
  ASSERT_TRUE(RunToEnd(aborted.get()));
  KEL_FaultDisarmAll();
  EXPECT_EQ(aborted->GetProcessStatus(), KEL_STATE_ABORTED);
  char error[256] = "";
  // The expected text is built from the engine's own error code, so the test does not depend on
  // the wording of the description.
  KEL_QuorGetErrorDescr(static_cast<uint32_t>(aborted->GetAbortError()), error, sizeof error);
  EXPECT_NE(aborted->GetAbortError(), -1);
  EXPECT_EQ(aborted->GetStatusString(), std::string(error) + ", Operation Aborted");
}

// --- follow-up actions ---------------------------------------------------------------

struct ActionCase {
  const char* what;
  int emailEnabled;                   // the user configuration's switch
  int mail, user, custom;             // the operation's actions
  // What the recording controller answers for each kind of action, 1 for success and 0 for
  // failure.
  int mailResult, userResult, customResult;
  int result;
  std::vector<std::string> calls;     // kinds, in order
  // Expected out value of ExecuteActions. It stays 1 once the user command has succeeded, even
  // when the custom one then fails: the last case returns 0 with started at 1.
  int started;
};

TEST_F(SearchRun, ExecuteActionsRunsWhatIsEnabledAndStopsAtTheFirstFailure) {
  // A file name with markup in it, placed in the searched folder so that it turns up in the body
  // of the notification mail.
  tree.dir.WriteFile("root/sub/<script>alert(1)</script>.txt", "x");
  const std::vector<ActionCase> cases = {
      {"nothing enabled", 1, 0, 0, 0, 1, 1, 1, 1, {}, 0},
      {"e-mail off in the user configuration", 0, 1, 0, 0, 1, 1, 1, 1, {}, 0},
      {"all three", 1, 1, 1, 1, 1, 1, 1, 1, {"html-mail", "user", "custom"}, 1},
      {"failed mail stops the rest", 1, 1, 1, 1, 0, 1, 1, 0, {"html-mail"}, 0},
      {"failed user command stops the custom one", 1, 1, 1, 1, 1, 0, 1, 0,
       {"html-mail", "user"}, 0},
      {"failed custom command after a started user command", 1, 0, 1, 1, 1, 1, 0, 0,
       {"user", "custom"}, 1},
  };
  for (const ActionCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Set in every round because the configuration is shared by the cases, and the second one
    // switches e-mail off.
    user.SetEnableEmail(c.emailEnabled);
    KEL_SearchOperation op(&user);
    op.SetFileNamePattern(".txt");
    op.SetSendNotification(c.mail);
    op.SetEmailAddress("ops@example.test");
    op.SetExecuteUserCommand(c.user);
    op.SetUserCommandName("Follow Up");
    op.SetExecuteCustomCommand(c.custom);
    op.SetCustomCommandName("/bin/echo done 'quoted arg'");
    auto engine = Run(op, {tree / "sub"});
    qrxtest::RecordingActionCtrl ctrl;
    ctrl.mailResult = c.mailResult;
    ctrl.userResult = c.userResult;
    ctrl.customResult = c.customResult;
    engine->SetActionCtrl(&ctrl);
    // Starts at a value that no case expects, which shows that ExecuteActions writes it even when
    // it has nothing to run.
    int started = -1;
    EXPECT_EQ(engine->ExecuteActions("task", &started), c.result);
    EXPECT_EQ(started, c.started);
    // The order is part of the check: mail, then user command, then custom command, with nothing
    // recorded after the first failure.
    EXPECT_EQ(ctrl.kinds(), c.calls);
    for (const auto& call : ctrl.calls()) {
      if (call.kind == "html-mail") {
        EXPECT_EQ(call.target, "ops@example.test");
        EXPECT_EQ(call.subject, "Quorix Search Notification");
        EXPECT_NE(call.body.find("&lt;script&gt;alert(1)&lt;/script&gt;.txt"), std::string::npos);
        EXPECT_EQ(call.body.find("<script>"), std::string::npos);
      } else if (call.kind == "user") {
        EXPECT_EQ(call.target, "Follow Up");
        EXPECT_FALSE(call.withInputs);
      } else if (call.kind == "custom") {
        EXPECT_EQ(call.target, "/bin/echo done 'quoted arg'");
      }
    }
    // ctrl is declared after engine and so destroyed before it; without this the engine would be
    // left pointing at a dead controller.
    engine->SetActionCtrl(nullptr);
  }
  ReportCapture reports;
  KEL_SearchOperation op(&user);
  auto engine = Run(op, {tree / "sub"});
  // A missing controller is a failure, whereas having no enabled action with a controller set is a
  // success. The second argument may be null.
  EXPECT_EQ(engine->ExecuteActions("task", nullptr), 0);
  EXPECT_TRUE(reports.Has("KEL_SearchEngine::ExecuteActions: action controller is not set"));
}

TEST_F(SearchRun, AFileTheTextRuleCannotReadIsAnErrorInNeitherResult) {
  qrxtest::TempDir files;
  const std::string with = files.WriteFile("with.txt", "a needle here");
  const std::string without = files.WriteFile("without.txt", "nothing here");
  // Both operators are needed: a read failure taken for "text not found" would wrongly list the
  // file under NC, and the CS case alone would not show it.
  for (uint32_t op : {KEL_RULE_OP_CS, KEL_RULE_OP_NC}) {
    for (bool readable : {true, false}) {
      SCOPED_TRACE(std::string(op == KEL_RULE_OP_NC ? "not containing" : "containing") +
                   (readable ? ", readable" : ", unreadable"));
      KEL_SearchOperation search(&user);
      search.SetMaxResult(100);
      KEL_SearchRuleFactory factory(&user);
      KEL_SearchRule* rule = nullptr;
      ASSERT_EQ(search.GetSearchRules()->AddRule(&factory, "TEXT", &rule), 1);
      static_cast<KEL_SearchRuleText*>(rule)->SetText("needle");
      static_cast<KEL_SearchRuleText*>(rule)->SetOperator(op);
      // Files given directly: the only opens of the run are the rule's reads.
      auto engine = Ready(search, {}, {with, without});
      // Armed after Init and from the first open on. Both files are refused, as the two error
      // files counted below show.
      if (!readable) KEL_FaultArm(KEL_FAULT_OPEN, 1, EACCES, 0);
      ASSERT_EQ(engine->StartProcess(), 1);
      ASSERT_TRUE(RunToEnd(engine.get()));
      KEL_FaultDisarmAll();
      if (readable) {
        EXPECT_EQ(ResultPaths(engine->GetSearchReport()),
                  std::vector<std::string>{op == KEL_RULE_OP_CS ? with : without});
        EXPECT_EQ(engine->GetProcessStatus(), KEL_STATE_COMPLETED);
        EXPECT_EQ(engine->GetErrorFiles(), 0u);
        continue;
      }
      EXPECT_TRUE(ResultPaths(engine->GetSearchReport()).empty());
      EXPECT_EQ(engine->GetErrorFiles(), 2u);
      // A file that cannot be read still counts as scanned, so the total stays at two while the
      // result list is empty.
      EXPECT_EQ(engine->GetTotalFiles(), 2u);
      std::vector<std::string> logged;
      for (auto* n = engine->GetProcessLog()->GetOperationList()->GetHead(); n; n = n->GetNext())
        logged.push_back(std::string(n->GetItem()->GetDescription()) + " " + n->GetItem()->GetName());
      // Sorted so that the order in which the files were handled does not matter. "with.txt" comes
      // before "without.txt" because '.' sorts below 'o'.
      std::sort(logged.begin(), logged.end());
      EXPECT_EQ(logged, (std::vector<std::string>{"File Access Error " + with,
                                                  "File Access Error " + without}));
      EXPECT_EQ(engine->GetProcessStatus(), KEL_STATE_COMPLETED_ERRORS);
      EXPECT_EQ(engine->GetStatusString(), "Search Completed With Errors, No Matching Files Found");
    }
  }
}

TEST_F(SearchRun, AFolderThatCannotBeReadIsCountedReportedAndEndsWithErrors) {
  qrxtest::TempDir top;
  top.WriteFile("top/a.txt", "a");
  top.WriteFile("top/locked/b.txt", "b");
  user.InitDefaultAdvancedOptions();
  // The run on default settings has to come first, because the option set in the second round
  // stays on in the shared configuration.
  for (int show : {0, 1}) {
    SCOPED_TRACE(show ? "with the log lines on" : "on default settings");
    if (show) {
      ASSERT_EQ(user.SetAdvancedOption("Show Scanning Access Denied Errors", 1), 1);
    } else {
      ASSERT_EQ(user.GetAdvancedOption("Show Scanning Access Denied Errors"), 0) << "the default";
    }
    KEL_SearchOperation search(&user);
    search.SetMaxResult(100);
    auto engine = Ready(search, {top / "top"});
    // The walk opens the input first, then its one subfolder.
    KEL_FaultArm(KEL_FAULT_OPEN, 2, EACCES);
    ASSERT_EQ(engine->StartProcess(), 1);
    ASSERT_TRUE(RunToEnd(engine.get()));
    KEL_FaultDisarmAll();
    // The unreadable subfolder costs only its own files; what lies beside it is still found.
    EXPECT_EQ(ResultPaths(engine->GetSearchReport()), std::vector<std::string>{top / "top/a.txt"});
    EXPECT_EQ(engine->GetSearchReport()->GetSkippedDirs(), 1u);
    std::string skipped;
    EXPECT_EQ(engine->GetResults()->GetField("Skipped Directories (Access Denied)", &skipped), 1);
    EXPECT_EQ(skipped, "1");
    // The option decides only whether a log line is written. The skipped count, the summary row
    // and the end state are the same in both rounds.
    EXPECT_EQ(engine->GetProcessLogErrorCount(), show ? 1u : 0u);
    EXPECT_EQ(engine->GetProcessStatus(), KEL_STATE_COMPLETED_ERRORS);
    EXPECT_EQ(engine->GetStatusString(), "Search Completed With Errors, 1 Matching File Found");
  }
  user.SetAdvancedOption("Show Scanning Access Denied Errors", 0);
}

}  // namespace

// Each result names its own owner, a link entry the link's (never the
// target's), whether the walk or a file given as an input read it.
TEST_F(SearchRun, ResultsNameTheOwnerTheScanRead) {
  qrxtest::TempDir dir;
  const std::string mine = dir.WriteFile("walk/mine.own", "1");
  const std::string theirs = dir.WriteFile("walk/theirs.own", "2");
  const std::string given = dir.WriteFile("given/given.own", "3");
  const std::string link = dir / "walk/link.own";
  // Giving a file to another user needs root rights, so without them the test stops here. The
  // three ids differ so that a mixed-up owner shows.
  ASSERT_EQ(::chown(theirs.c_str(), 4321, 4321), 0);
  ASSERT_EQ(::chown(given.c_str(), 4322, 4322), 0);
  ASSERT_EQ(::symlink("theirs.own", link.c_str()), 0);
  // lchown changes the link itself; chown would follow it and give theirs.own a new owner.
  ASSERT_EQ(::lchown(link.c_str(), 4323, 4323), 0);
  KEL_SearchOperation op(&user);
  op.SetFileNamePattern(".own");
  auto engine = Run(op, {dir / "walk"}, {given});
  ASSERT_EQ(engine->GetProcessStatus(), KEL_STATE_COMPLETED);
  // Turns the ids into names through the platform's own lookup, so the expected values do not
  // depend on which accounts exist.
  auto nameOf = [](uint32_t uid) {
    char name[256] = "";
    KEL_GetUserNameOfId(uid, name, sizeof name);
    return std::string(name);
  };
  const std::map<std::string, std::string> expected = {{"mine.own", nameOf(::getuid())},
                                                       {"theirs.own", nameOf(4321)},
                                                       {"given.own", nameOf(4322)},
                                                       {"link.own", nameOf(4323)}};
  std::map<std::string, std::string> owners;
  KEL_SearchReport* report = engine->GetSearchReport();
  for (uint32_t i = 0; i < report->GetResultCount(); ++i) {
    tagKEL_FILE_FIND_RESULT r{};
    ASSERT_EQ(report->GetResult(i, &r), 1);
    // A std::string must not be built from a null pointer, so a result without an owner is shown
    // as "(none)" and fails the comparison.
    owners[r.name] = r.owner ? r.owner : "(none)";
  }
  // Comparing whole maps also fails on a missing or an extra result. The link has to appear as an
  // entry of its own beside its target.
  EXPECT_EQ(owners, expected);
}
