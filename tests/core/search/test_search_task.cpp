// The search engine run by the task manager: saved type-0 commands, the
// automatic report, the follow-up actions and their failures, and the
// notification through the core action controller to a real mail server.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/base/KEL_ProcessState.h"
#include "core/commands/KEL_Command.h"
#include "core/commands/KEL_CommandInfo.h"
#include "core/engines/KEL_BuiltinEngines.h"
#include "core/search/KEL_SearchEngine.h"
#include "tests/core/search/SearchRunFixture.h"
#include "tests/core/tasks/TaskManagerRig.h"
#include "tests/support/LocalMail.h"
#include "tests/support/LocalServer.h"
#include "tests/support/RecordingActionCtrl.h"
#include "tests/support/SavedCommandRun.h"

using qrxtest::ListDir;
using qrxtest::ReadFile;
using qrxtest::RecordingActionCtrl;
using qrxtest::WaitFor;

namespace {

// Every status except pending, running and paused counts as an end, so a failed or canceled task
// satisfies it too. Callers therefore check the exact final status separately.
bool Ended(const KEL_TaskRef& task) {
  const uint32_t s = task->GetStatus();
  return s != KEL_STATE_PENDING && s != KEL_STATE_RUNNING && s != KEL_STATE_PAUSED;
}

class SearchTask : public qrxtest::TaskManagerRig {
 protected:
  void SetUp() override {
    // This runs before each test, so registering the engines has to return 1 again when an earlier
    // test in the same process has already done it. A failed assertion here keeps the test body
    // from running.
    TaskManagerRig::SetUp();
    ASSERT_EQ(KEL_RegisterEngines(), 1);
  }
  // Runs `command` on the tree's root with `ctrl` (none: the core one) and
  // waits until its task ended.
  KEL_TaskRef Search(const KEL_SearchCommandOperation& command, RecordingActionCtrl* ctrl) {
    KEL_List<uint32_t> dirs;
    qrxtest::PathList(&dirs, {tree.root()}, KEL_INPUT_DIRECTORY);
    KEL_TaskRef task;
    // EXPECT is used because gtest's ASSERT macros return without a value and do not compile in a
    // function that returns one. Execution goes on after a failure, so the next check tests the
    // task for null before waiting on it.
    EXPECT_EQ(KEL_DoSearch(manager.get(), &command, &dirs, nullptr, "Find", &task, KEL_START_NOW,
                           ctrl),
              1);
    EXPECT_TRUE(task && WaitFor([&] { return Ended(task); }, 30000));
    return task;
  }
  qrxtest::SearchTree tree;
};

// Files with "report" in the name: annual_report.doc, MyREPORTS,
// report.txt, report.TXT, report_g.md.
constexpr uint32_t kReports = 5;

// The same command is saved natively and as XML, and each file is run on its own. The pattern is
// given as "Report" but appears as REPORT in the XML, and the five expected names mix cases, so
// matching must ignore case.
TEST_F(SearchTask, ASavedSearchCommandRunsFromItsNativeAndXmlForms) {
  KEL_SearchCommandOperation search(&user);
  search.GetOperation()->SetFileNamePattern("Report");
  KEL_Command command(&user);
  command.SetName("Find reports");
  command.SetType(0);
  // The root travels inside the command, since the later run is given nothing but the manager and
  // the file's path.
  command.SetInputsMode(KEL_CMD_INPUTS_SAVED_LIST);
  ASSERT_EQ(command.SetInputs(std::vector<std::string>{tree.root()}, std::vector<std::string>{}), 1);
  // The search settings have to be in the command's data before Save and ExportXml write it out.
  ASSERT_EQ(search.Serialize(command.GetData()), 1);
  const std::string native = dir / "find.qzn";
  const std::string xml = dir / "find.xml";
  ASSERT_EQ(command.Save(native.c_str()), 1);
  ASSERT_EQ(command.ExportXml(xml.c_str(), KEL_COMMAND_XML_CREATE), 1);
  ASSERT_NE(ReadFile(xml).find("<file-name>REPORT</file-name>"), std::string::npos);

  uint32_t count = 0;
  for (const std::string& path : {native, xml}) {
    SCOPED_TRACE(path);
    KEL_TaskRef task = qrxtest::RunSavedCommand(manager.get(), path.c_str());
    ASSERT_TRUE(task);
    // Ended tasks stay in the manager, so the count is 1 after the native run and 2 after the XML
    // run.
    ASSERT_EQ(manager->GetTaskCount(), ++count);
    ASSERT_TRUE(Ended(task));
    EXPECT_EQ(task->GetTaskType(), KEL_TASK_SEARCH);
    EXPECT_EQ(task->GetStatus(), KEL_STATE_COMPLETED);
    EXPECT_EQ(task->GetResultCount(), kReports);
    EXPECT_EQ(task->GetShowResults(), 1);
  }
}

TEST_F(SearchTask, TheAutomaticReportIsSavedOnlyWhenThereAreMatches) {
  const std::string folder = dir / "reports";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  KEL_SearchCommandOperation search(&user);
  KEL_SearchOperation* op = search.GetOperation();
  op->SetSaveReport(1);
  op->SetReportType(1);
  // The report target is a folder and the file name is chosen by the run, which is why the test
  // lists the folder to find the report.
  op->SetReportFile(folder.c_str());
  op->SetFileNamePattern("no such name");
  KEL_TaskRef none = Search(search, nullptr);
  EXPECT_EQ(none->GetStatus(), KEL_STATE_COMPLETED);
  EXPECT_TRUE(ListDir(folder).empty());

  // `op` points into `search`, so changing the pattern here is enough for the second run. The
  // folder was empty until now, so the single file found below must come from this run.
  op->SetFileNamePattern("report");
  KEL_TaskRef found = Search(search, nullptr);
  EXPECT_EQ(found->GetStatus(), KEL_STATE_COMPLETED);
  const std::vector<std::string> names = ListDir(folder);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_NE(ReadFile(folder + "/" + names[0]).find(tree / "other/report.TXT"), std::string::npos);
}

TEST_F(SearchTask, ActionsRunAboveTheThresholdOnlyAndAFailureFailsTheTask) {
  struct Case {
    const char* what;
    uint32_t threshold;
    int customResult;
    std::vector<std::string> calls;
    uint32_t status;
  };
  // The comparison is strict: with 5 matches, a threshold of 5 starts nothing, while 4 starts both
  // commands. In the last case the custom command reports 0, which turns an otherwise completed
  // search into a failed task.
  const std::vector<Case> cases = {
      {"as many results as the threshold", kReports, 1, {}, KEL_STATE_COMPLETED},
      {"one result more", kReports - 1, 1, {"user", "custom"}, KEL_STATE_COMPLETED},
      {"a failing action", kReports - 1, 0, {"user", "custom"}, KEL_STATE_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KEL_SearchCommandOperation search(&user);
    KEL_SearchOperation* op = search.GetOperation();
    op->SetFileNamePattern("report");
    op->SetEnableActions(1);
    op->SetActionResultCount(c.threshold);
    op->SetExecuteUserCommand(1);
    op->SetUserCommandName("Follow Up");
    op->SetExecuteCustomCommand(1);
    op->SetCustomCommandName("/bin/true");
    auto* ctrl = new RecordingActionCtrl;  // the task's
    // The result must be set before Search, because the task starts at once and may call the
    // controller before Search returns.
    ctrl->customResult = c.customResult;
    KEL_TaskRef task = Search(search, ctrl);
    EXPECT_EQ(ctrl->kinds(), c.calls);
    EXPECT_EQ(task->GetStatus(), c.status);
    // The value is a flag, not a count: two recorded calls still give 1, even when one of them
    // failed.
    EXPECT_EQ(task->GetStartedCommands(), c.calls.empty() ? 0 : 1);
  }
}

TEST_F(SearchTask, ACanceledSearchRunsNoActions) {
  KEL_SearchCommandOperation search(&user);
  KEL_SearchOperation* op = search.GetOperation();
  op->SetEnableActions(1);
  op->SetActionResultCount(0);
  op->SetExecuteCustomCommand(1);
  op->SetCustomCommandName("/bin/true");
  // One file per 100 ms: the run is still going when it is stopped.
  op->GetProcessOptions()->SetFileDelay(100);
  auto* ctrl = new RecordingActionCtrl;
  KEL_List<uint32_t> dirs;
  qrxtest::PathList(&dirs, {tree.root()}, KEL_INPUT_DIRECTORY);
  KEL_TaskRef task;
  // The task is started directly because the fixture's Search would wait for its end, leaving
  // nothing to stop.
  ASSERT_EQ(KEL_DoSearch(manager.get(), &search, &dirs, nullptr, "Slow", &task, KEL_START_NOW, ctrl),
            1);
  // The cast gives null while the task has no search engine, and polling then goes on. Waiting for
  // one result puts the run above the threshold of 0, so only the cancellation can explain that no
  // action ran.
  ASSERT_TRUE(WaitFor([&] {
    auto* engine = dynamic_cast<KEL_SearchEngine*>(task->GetProcessManager());
    return engine && engine->GetResultCount() > 0;
  }, 30000));
  ASSERT_EQ(manager->StopTask(task->GetTaskId()), 1);
  ASSERT_TRUE(WaitFor([&] { return Ended(task); }, 30000));
  EXPECT_EQ(task->GetStatus(), KEL_STATE_CANCELED);
  EXPECT_TRUE(ctrl->kinds().empty());
}

TEST_F(SearchTask, TheNotificationReachesARealMailServer) {
  // The slash in "</script>" splits the name: the folder is "<script>alert(1)<" and the file is
  // "script>.txt". The pattern "script" matches the file's own name, and the markup appears whole
  // only in the full path.
  tree.dir.WriteFile("root/sub/<script>alert(1)</script>.txt", "x");
  qrxtest::TempDir mails;
  qrxtest::LocalServer server("smtp_server.py", qrxtest::LocalMailArgs(mails.path()));
  ASSERT_TRUE(server.ok()) << server.errors();
  user.SetEnableEmail(1);
  qrxtest::UseLocalMail(&user, server.port());
  KEL_SearchCommandOperation search(&user);
  KEL_SearchOperation* op = search.GetOperation();
  op->SetFileNamePattern("script");
  op->SetEnableActions(1);
  op->SetActionResultCount(0);
  op->SetSendNotification(1);
  op->SetEmailAddress("admin@example.org");
  KEL_TaskRef task = Search(search, nullptr);
  EXPECT_EQ(task->GetStatus(), KEL_STATE_COMPLETED);
  // The mail is read without a further wait, so it must have been delivered before the task
  // reached its final status.
  const std::string info = ReadFile(mails / "1.json");
  EXPECT_NE(info.find("\"to\": [\"admin@example.org\"]"), std::string::npos) << info;
  EXPECT_NE(info.find("Quorix Search Notification"), std::string::npos) << info;
  EXPECT_NE(info.find("text/html"), std::string::npos) << info;
  const std::string body = ReadFile(mails / "1.part0");
  EXPECT_NE(body.find("&lt;script&gt;alert(1)&lt;/script&gt;.txt"), std::string::npos) << body;
  // The escaped path alone would not rule out a second, raw copy elsewhere in the body, so its
  // absence is checked too. The closing tag below shows that the HTML arrived through to its end.
  EXPECT_EQ(body.find("<script>"), std::string::npos);
  EXPECT_NE(body.find("</html>"), std::string::npos);
}

}  // namespace
