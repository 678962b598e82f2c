// The disk-space engine run by the task manager: saved type-3 commands in
// their native and XML forms, the automatic report, the pending results
// carried out through the core action controller (a custom command given
// an odd folder as one argument, a notification to a real mail server),
// failures that fail the task, a cancel, and a damaged command.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/base/KEL_ProcessState.h"
#include "core/commands/KEL_Command.h"
#include "core/commands/KEL_CommandInfo.h"
#include "core/diskspace/KEL_SizeManager.h"
#include "core/engines/KEL_BuiltinEngines.h"
#include "tests/core/diskspace/SizeRunFixture.h"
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

// Anything other than pending, running or paused counts as an end, so a completed, a failed and a
// canceled task all stop a wait. The caller has to check which end it was. A paused task keeps the
// wait going until its timeout.
bool Ended(const KEL_TaskRef& task) {
  const uint32_t s = task->GetStatus();
  return s != KEL_STATE_PENDING && s != KEL_STATE_RUNNING && s != KEL_STATE_PAUSED;
}

// Adds one action with the condition "more than `files` files", tested for each input folder. With
// the default 0 one file is enough; with 1 a folder needs two. A failed ASSERT in here leaves only
// this helper, and the calling test goes on.
void AddAction(KEL_SizeOperation* op, uint32_t type, const char* value, uint32_t files = 0) {
  KEL_SizeAction* action = nullptr;
  ASSERT_EQ(op->GetActionList()->AddAction(&action), 1);
  action->SetCondMode(KEL_SIZE_MODE_EACH_INPUT);
  action->SetCondType(KEL_SIZE_COND_GT);
  action->SetCondValue(files);
  action->SetCondUnits(KEL_SIZE_UNITS_FILES);
  action->SetActionType(type);
  action->SetActionValue(value);
}

class SizeTask : public qrxtest::TaskManagerRig {
 protected:
  void SetUp() override {
    // The rig goes first because the tests build on its manager, user and folder. A failed ASSERT
    // in SetUp keeps the test body from running.
    TaskManagerRig::SetUp();
    ASSERT_EQ(KEL_RegisterEngines(), 1);
  }
  // Runs `command` on `input` with `ctrl` (none: the core one) and waits
  // until its task ended.
  KEL_TaskRef Analyze(const KEL_SizeCommandOperation& command, const std::string& input,
                      RecordingActionCtrl* ctrl) {
    KEL_List<uint32_t> dirs;
    qrxtest::PathList(&dirs, {input}, KEL_INPUT_DIRECTORY);
    KEL_TaskRef task;
    // EXPECT and not ASSERT: the fatal macros need a function that returns void, and this one
    // returns the task.
    EXPECT_EQ(KEL_DoAnalyze(manager.get(), &command, &dirs, nullptr, "Sizes", &task,
                            KEL_START_NOW, ctrl),
              1);
    // The null check comes first because Ended reads through the reference. On a timeout the task
    // is still returned, so a caller may get one that has not ended.
    EXPECT_TRUE(task && WaitFor([&] { return Ended(task); }, 30000));
    return task;
  }
  // Runs a saved command file and waits until its task ended.
  KEL_TaskRef RunSaved(const std::string& path) {
    // There is no wait here: the helper has to come back with a task that has already ended, and
    // the next line checks just that.
    KEL_TaskRef task = qrxtest::RunSavedCommand(manager.get(), path.c_str());
    EXPECT_TRUE(task && Ended(task));
    return task;
  }
  static KEL_SizeManager* Engine(const KEL_TaskRef& task) {
    // The cast gives null when the task has no process manager or one of another engine, so a test
    // can assert on the type before it uses the pointer.
    return dynamic_cast<KEL_SizeManager*>(task->GetProcessManager());
  }
  sizefix::SizeRunTree tree;
};

TEST_F(SizeTask, ASavedCommandSavesItsReportAndGivesItsFolderToACustomCommandAsOneWord) {
  // The command runs in this folder: a folder name that the shell would
  // read would make "x" here.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  // Each part breaks another way of quoting: the single quote ends a single-quoted word, the
  // double quote a double-quoted one, $( ) and backticks still run inside double quotes, and the
  // newline ends a command.
  const std::string odd = dir / "it's \"q\" $(touch x) `touch x`\nnext";
  dir.WriteFile("it's \"q\" $(touch x) `touch x`\nnext/f1", std::string(10, 'a'));
  dir.WriteFile("it's \"q\" $(touch x) `touch x`\nnext/sub/f2", std::string(20, 'b'));
  // The script writes beside itself. It appends its argument count to "count", so runs add up
  // there, and overwrites "arg" with its first argument. printf '%s' adds no newline, which lets
  // the test compare the folder name exactly.
  const std::string script = dir.WriteFile(
      "record.sh", "#!/bin/sh\nprintf '%s' \"$#\" >> \"$(dirname \"$0\")/count\"\n"
                   "printf '%s' \"$1\" > \"$(dirname \"$0\")/arg\"\n");
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  const std::string reports = dir / "reports";
  ASSERT_EQ(mkdir(reports.c_str(), 0755), 0);

  KEL_SizeCommandOperation size(&user);
  KEL_SizeOperation* op = size.GetOperation();
  op->SetSaveReport(1);
  op->SetReportType(1);
  // This is an existing folder and not a file name, so the engine has to make up the name of the
  // report in it.
  op->SetReportFile(reports.c_str());
  op->GetActionList()->SetActionsMode(KEL_SIZE_ACTIONS_EXECUTE);
  AddAction(op, KEL_SIZE_ACTION_CUSTOM_CMD, script.c_str());
  EXPECT_EQ(size.IsChangingFiles(), 1);
  KEL_Command command(&user);
  command.SetName("Sizes");
  command.SetType(3);
  command.SetInputsMode(KEL_CMD_INPUTS_SAVED_LIST);
  // The folder is stored in the command itself, since RunSaved passes nothing but the path of the
  // file.
  ASSERT_EQ(command.SetInputs(std::vector<std::string>{odd}, std::vector<std::string>{}), 1);
  // The operation has to be in the command's data before Save and ExportXml, or neither file would
  // carry the action.
  ASSERT_EQ(size.Serialize(command.GetData()), 1);
  const std::string native = dir / "sizes.qzn";
  const std::string xml = dir / "sizes.xml";
  ASSERT_EQ(command.Save(native.c_str()), 1);
  ASSERT_EQ(command.ExportXml(xml.c_str(), KEL_COMMAND_XML_CREATE), 1);
  ASSERT_NE(ReadFile(xml).find("<actions mode='EXECUTE'>"), std::string::npos) << ReadFile(xml);

  // "count" is not cleared between the two passes, so the script must have left "1" after the
  // first and "11" after the second. A second argument or a second start would change that text.
  size_t runs = 0;
  for (const std::string& path : {native, xml}) {
    SCOPED_TRACE(path);
    // Two runs within one second make the same report name: each run is
    // looked at in an empty folder.
    for (const std::string& name : ListDir(reports)) unlink((reports + "/" + name).c_str());
    KEL_TaskRef task = RunSaved(path);
    ASSERT_TRUE(task);
    ++runs;
    EXPECT_EQ(task->GetTaskType(), KEL_TASK_ANALYZE);
    EXPECT_EQ(task->GetStatus(), KEL_STATE_COMPLETED);
    EXPECT_EQ(task->GetShowResults(), 1);
    EXPECT_EQ(task->GetResultCount(), 2u);
    ASSERT_NE(Engine(task), nullptr);
    // 10 bytes in f1 and 20 in sub/f2: the subfolder is part of the total.
    EXPECT_EQ(Engine(task)->GetTotalSpace(), 30u);
    // The automatic report under the generated name.
    const std::vector<std::string> saved = ListDir(reports);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].substr(saved[0].size() - 4), ".txt");
    // The result was carried out once, with the folder as its one word.
    EXPECT_EQ(ReadFile(dir / "count"), std::string(runs, '1'));
    EXPECT_EQ(ReadFile(dir / "arg"), odd);
    EXPECT_NE(access((dir / "x").c_str(), F_OK), 0) << "the folder name was run";
    // Done before it ran: the task's saved state has nothing waiting.
    ASSERT_EQ(task->LoadState(user.GetTasksDirectory()), 1);
    const KEL_SizeActionResult* result =
        Engine(task)->GetSizeReport()->GetActionsResultList()->GetHead()->GetItem();
    EXPECT_EQ(result->GetProcessStatus(), 0u);
  }
}

TEST_F(SizeTask, TheNotificationReachesALocalMailServer) {
  // The markup in the file name shows whether the mail body escapes it. There is no closing tag
  // because a slash would split the path.
  tree.dir.WriteFile("root/g/<script>alert(1)<b>.txt", "x");
  qrxtest::TempDir mails;
  qrxtest::LocalServer server("smtp_server.py", qrxtest::LocalMailArgs(mails.path()));
  ASSERT_TRUE(server.ok()) << server.errors();
  user.SetEnableEmail(1);
  // The server has to be running by now, as its port goes into the user's mail settings.
  qrxtest::UseLocalMail(&user, server.port());
  KEL_SizeCommandOperation size(&user);
  KEL_SizeOperation* op = size.GetOperation();
  op->GetActionList()->SetActionsMode(KEL_SIZE_ACTIONS_EXECUTE);
  // The limit of 1 means that the folder needs at least two files, and the number shows up again
  // in the subject checked below.
  AddAction(op, KEL_SIZE_ACTION_EMAIL_HTML, "admin@example.org", 1);
  // Sending mail does not count as changing files, even in execute mode; the custom command in the
  // test above does.
  EXPECT_EQ(size.IsChangingFiles(), 0);
  KEL_TaskRef task = Analyze(size, tree / "g", nullptr);
  EXPECT_EQ(task->GetStatus(), KEL_STATE_COMPLETED);
  const std::string info = ReadFile(mails / "1.json");
  EXPECT_NE(info.find("\"to\": [\"admin@example.org\"]"), std::string::npos) << info;
  EXPECT_NE(info.find("Quorix Notification: " + tree / "g" + " - Having More Than - 1 Files"),
            std::string::npos)
      << info;
  EXPECT_NE(info.find("text/html"), std::string::npos) << info;
  const std::string body = ReadFile(mails / "1.part0");
  EXPECT_NE(body.find("&lt;script&gt;alert(1)&lt;b&gt;.txt"), std::string::npos) << body;
  EXPECT_EQ(body.find("<script>"), std::string::npos);
  EXPECT_NE(body.find("</html>"), std::string::npos);
  // One result, one mail.
  EXPECT_TRUE(ReadFile(mails / "2.json").empty());
}

TEST_F(SizeTask, ModesAndFailuresDecideTheTaskEnd) {
  struct Case {
    const char* what;
    uint32_t mode;
    uint32_t action;
    const char* value;
    const char* reportFile;  // an automatic text report there, or none
    bool recording;          // the recording controller instead of the core one
    uint32_t status;
    // The kinds of calls the recording controller must have seen, in order. Cases that use the
    // core controller do not compare this field.
    std::vector<std::string> calls;
    uint32_t started;
    uint32_t pending;  // results still waiting at the end
  };
  // The cases below keep only a pointer to this text, so the string has to outlive them.
  const std::string missing = dir / "no such folder/r.txt";
  // Only the preview leaves its result waiting. A refused command fails the task, but its result
  // is no longer pending, and a failed report does not hold back the user command.
  const std::vector<Case> cases = {
      {"preview: the results wait", KEL_SIZE_ACTIONS_PREVIEW, KEL_SIZE_ACTION_USER_CMD, "Clean",
       nullptr, true, KEL_STATE_COMPLETED, {}, 0, 1},
      {"a user command is started with the folder", KEL_SIZE_ACTIONS_EXECUTE,
       KEL_SIZE_ACTION_USER_CMD, "Clean", nullptr, true, KEL_STATE_COMPLETED, {"user"}, 1, 0},
      {"a command the controller refuses fails the task", KEL_SIZE_ACTIONS_EXECUTE,
       KEL_SIZE_ACTION_CUSTOM_CMD, "", nullptr, false, KEL_STATE_FAILED, {}, 0, 0},
      {"a report that cannot be written fails the task; the actions still run",
       KEL_SIZE_ACTIONS_EXECUTE, KEL_SIZE_ACTION_USER_CMD, "Clean", missing.c_str(), true,
       KEL_STATE_FAILED, {"user"}, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KEL_SizeCommandOperation size(&user);
    KEL_SizeOperation* op = size.GetOperation();
    op->GetActionList()->SetActionsMode(c.mode);
    AddAction(op, c.action, c.value);
    if (c.reportFile) {
      op->SetSaveReport(1);
      op->SetReportType(1);
      op->SetReportFile(c.reportFile);
    }
    // The test never deletes the controller. It reads the recorded calls after the run, while
    // `task` is still held.
    auto* ctrl = c.recording ? new RecordingActionCtrl : nullptr;  // the task's
    KEL_TaskRef task = Analyze(size, tree / "a", ctrl);
    EXPECT_EQ(task->GetStatus(), c.status);
    if (ctrl) {
      EXPECT_EQ(ctrl->kinds(), c.calls);
      if (!c.calls.empty()) {
        EXPECT_TRUE(ctrl->calls()[0].withInputs);
      }
    }
    EXPECT_EQ(task->GetStartedCommands(), c.started);
    KEL_SizeManager* engine = Engine(task);
    ASSERT_NE(engine, nullptr);
    // The condition is met in every case, the preview and the failures included; the mode decides
    // only what happens to the result.
    EXPECT_EQ(engine->GetActionCount(), 1u);
    // The task's saved state keeps the result, waiting or done.
    ASSERT_EQ(task->LoadState(user.GetTasksDirectory()), 1);
    ASSERT_EQ(engine->GetSizeReport()->GetActionCount(), 1u);
    const KEL_SizeActionResult* result =
        engine->GetSizeReport()->GetActionsResultList()->GetHead()->GetItem();
    EXPECT_EQ(result->GetProcessStatus(), c.pending);
  }
}

TEST_F(SizeTask, ACanceledRunSavesNoReportAndRunsNoActionsButTestsItsConditions) {
  const std::string reports = dir / "reports";
  ASSERT_EQ(mkdir(reports.c_str(), 0755), 0);
  KEL_SizeCommandOperation size(&user);
  KEL_SizeOperation* op = size.GetOperation();
  op->SetSaveReport(1);
  op->SetReportType(0);
  op->SetReportFile(reports.c_str());
  op->GetActionList()->SetActionsMode(KEL_SIZE_ACTIONS_EXECUTE);
  AddAction(op, KEL_SIZE_ACTION_USER_CMD, "Clean");
  // One file per 50 ms: the run is still going when it is stopped.
  op->GetProcessOptions()->SetFileDelay(50);
  auto* ctrl = new RecordingActionCtrl;
  KEL_List<uint32_t> dirs;
  qrxtest::PathList(&dirs, {tree.root()}, KEL_INPUT_DIRECTORY);
  KEL_TaskRef task;
  // Started directly and not through Analyze, which would wait for the end and leave no moment to
  // stop the task.
  ASSERT_EQ(KEL_DoAnalyze(manager.get(), &size, &dirs, nullptr, "Slow", &task, KEL_START_NOW,
                          ctrl),
            1);
  // The engine may not exist yet, hence the null check. Waiting for the first counted file also
  // makes sure that the condition "more than 0 files" can hold when the run is stopped.
  ASSERT_TRUE(WaitFor([&] {
    KEL_SizeManager* engine = Engine(task);
    return engine && engine->GetTotalFiles() > 0;
  }, 30000));
  ASSERT_EQ(manager->StopTask(task->GetTaskId()), 1);
  // The stop is only a request, so the end is waited for separately.
  ASSERT_TRUE(WaitFor([&] { return Ended(task); }, 30000));
  EXPECT_EQ(task->GetStatus(), KEL_STATE_CANCELED);
  EXPECT_TRUE(ctrl->kinds().empty());
  EXPECT_TRUE(ListDir(reports).empty());
  // The condition was still tested on the files counted so far and gave one result, though the
  // controller was never called.
  EXPECT_EQ(Engine(task)->GetActionCount(), 1u);
}

TEST_F(SizeTask, ADamagedCommandRunsWithDefaultsAndNeverItsActions) {
  const std::string marker = dir / "ran";
  KEL_SizeCommandOperation size(&user);
  KEL_SizeOperation* op = size.GetOperation();
  op->GetActionList()->SetActionsMode(KEL_SIZE_ACTIONS_EXECUTE);
  AddAction(op, KEL_SIZE_ACTION_CUSTOM_CMD, ("/usr/bin/touch " + marker).c_str());
  KEL_Command command(&user);
  command.SetName("Damaged");
  command.SetType(3);
  command.SetInputsMode(KEL_CMD_INPUTS_SAVED_LIST);
  ASSERT_EQ(command.SetInputs(std::vector<std::string>{tree / "g"}, std::vector<std::string>{}), 1);
  ASSERT_EQ(size.Serialize(command.GetData()), 1);
  // The field is removed after Serialize and before Save, so the file itself is written normally
  // and just lacks one part of the operation.
  ASSERT_EQ(command.GetData()->DeleteField("ProcessOptions"), 1);
  const std::string path = dir / "damaged.qzn";
  ASSERT_EQ(command.Save(path.c_str()), 1);
  KEL_TaskRef task = RunSaved(path);
  ASSERT_TRUE(task);
  EXPECT_EQ(task->GetStatus(), KEL_STATE_COMPLETED);
  EXPECT_EQ(task->GetResultCount(), 1u);
  EXPECT_EQ(Engine(task)->GetActionCount(), 0u);
  EXPECT_NE(access(marker.c_str(), F_OK), 0);

  // What the fallback keeps: the conditions read so far decide whether the
  // defaults may run.
  struct Case {
    uint32_t mode, action;
    int changing;
  };
  // The answer is 1 only when the mode is execute and the action is something other than mail: the
  // same custom command gives 0 in preview and 1 in execute mode.
  for (const Case& c : {Case{KEL_SIZE_ACTIONS_PREVIEW, KEL_SIZE_ACTION_CUSTOM_CMD, 0},
                        Case{KEL_SIZE_ACTIONS_EXECUTE, KEL_SIZE_ACTION_EMAIL_TEXT, 0},
                        Case{KEL_SIZE_ACTIONS_EXECUTE, KEL_SIZE_ACTION_USER_CMD, 1},
                        Case{KEL_SIZE_ACTIONS_EXECUTE, KEL_SIZE_ACTION_CUSTOM_CMD, 1},
                        Case{KEL_SIZE_ACTIONS_EXECUTE, KEL_SIZE_ACTION_REPORT_CSV, 1}}) {
    SCOPED_TRACE(c.action);
    KEL_SizeCommandOperation read(&user);
    read.GetOperation()->GetActionList()->SetActionsMode(c.mode);
    AddAction(read.GetOperation(), c.action, "x");
    // A title that differs from the default makes the reset visible.
    read.GetOperation()->SetReportTitle("changed");
    // The reset puts the title back but leaves the action list and its mode alone, so
    // IsChangingFiles still answers for the command as it was read.
    ASSERT_EQ(read.InitDefaultOptions(), 1);
    // Compared with a new operation and not with a fixed text, so the test holds if the default
    // title changes.
    EXPECT_EQ(std::string(read.GetOperation()->GetReportTitle()),
              KEL_SizeOperation(&user).GetReportTitle());
    EXPECT_EQ(read.GetOperation()->GetActionList()->GetCount(), 1u);
    EXPECT_EQ(read.IsChangingFiles(), c.changing);
  }
}

}  // namespace
