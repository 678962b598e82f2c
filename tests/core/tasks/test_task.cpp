/*
 * Exercises a single task and the task list directly, without a manager or its thread. A KEL_Task
 * is filled through its setters, given a fake engine where one is needed, and then asked for its
 * status texts, state file or stored form. Stored forms go into a KEL_ConfigObj and are read back
 * into a fresh object to see what survives. An engine or controller handed to a task belongs to it
 * and is deleted with it, so the tests keep plain pointers to them and never free them.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <string>
#include <thread>

#include "core/config/KEL_QuorConfigUser.h"
#include "core/tasks/KEL_Task.h"
#include "core/tasks/KEL_TaskActionCtrl.h"
#include "core/tasks/KEL_TaskList.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/path/KEL_Path.h"
#include "platform/sys/KEL_System.h"
#include "tests/core/tasks/TaskTestEngine.h"
#include "tests/support/TestEnv.h"

namespace {

// The groups are not obvious from the texts: paused (12) counts as running, pending (10) is active
// but not running, and canceled (17) counts as completed. 22 and 23 share their short text but
// differ in level, 4 against 1. An unknown code such as 5 is in none of the groups.
TEST(Task, StatusPredicatesAndTextsByStatus) {
  struct Row {
    uint32_t status;
    int running, active, completed, failed;
    uint32_t level;
    const char* longText;
    const char* shortText;
  };
  const Row rows[] = {
      {0, 0, 0, 0, 1, 5, "Operation Failed", "Failed"},
      {1, 0, 0, 1, 0, 1, "Operation Successfully Completed", "Completed"},
      {10, 0, 1, 0, 0, 3, "Pending, Press 'Continue' To Resume ...", "Pending"},
      {11, 1, 1, 0, 0, 4, "Operation In Progress, Please Wait ...", "Running"},
      {12, 1, 1, 0, 0, 4, "Paused, Press 'Continue' To Resume ...", "Paused"},
      {17, 0, 0, 1, 0, 4, "Operation Canceled", "Canceled"},
      {22, 0, 0, 1, 0, 4, "Operation Completed With Errors", "Completed With Errors"},
      {23, 0, 0, 1, 0, 1, "Operation Completed", "Completed With Errors"},
      {24, 0, 0, 0, 1, 5, "Operation Failed", "Failed"},
      {5, 0, 0, 0, 0, 3, "Invalid Operation Status", "Invalid Status"},
  };
  KEL_Task task(nullptr);
  for (const Row& r : rows) {
    task.SetStatus(r.status);
    EXPECT_EQ(task.IsRunning(), r.running) << r.status;
    EXPECT_EQ(task.IsActive(), r.active) << r.status;
    EXPECT_EQ(task.IsCompleted(), r.completed) << r.status;
    EXPECT_EQ(task.IsFailed(), r.failed) << r.status;
    EXPECT_EQ(task.GetRepStatus(), r.level) << r.status;
    EXPECT_STREQ(task.GetRepStatusString(), r.longText);
    EXPECT_STREQ(task.GetShortRepStatusString(), r.shortText);
  }
}

// The relation runs one way. A paused task (12) passes as running (11) but not the reverse, 24
// passes as 0, and 17, 22 and 23 pass as 1.
TEST(Task, CheckStatusAcceptsTheRelatedCodes) {
  struct Row {
    uint32_t status, code;
    int expected;
  };
  const Row rows[] = {{12, 11, 1}, {11, 12, 0}, {24, 0, 1}, {0, 24, 0}, {17, 1, 1},
                      {22, 1, 1},  {23, 1, 1},  {1, 17, 0}, {10, 10, 1}, {10, 11, 0}};
  KEL_Task task(nullptr);
  for (const Row& r : rows) {
    task.SetStatus(r.status);
    EXPECT_EQ(task.CheckStatus(r.code), r.expected) << r.status << " vs " << r.code;
  }
}

TEST(Task, NamesComeFromTheCommandOrTheType) {
  KEL_Task task(nullptr);
  task.SetTaskType(5);
  EXPECT_EQ(task.GetTaskDescription(), "File Hashing");
  task.SetCommandName("Nightly hash");
  EXPECT_EQ(task.GetCommandName(), "Nightly hash");
  // A type number outside the known ones still gets a usable name, "process", while its
  // description says that it is invalid.
  EXPECT_STREQ(KEL_Task::GetTaskTypeDescription(18), "Invalid Task Type");
  EXPECT_STREQ(KEL_Task::GetTaskTypeName(18), "process");
  EXPECT_STREQ(KEL_Task::GetTaskTypeName(11), "duplicates");
  EXPECT_STREQ(KEL_Task::GetTaskTypeDescription(10), "Disk Monitor");
  EXPECT_STREQ(KEL_Task::GetTaskTypeName(17), "cleaner");
}

// The file is called process id, underscore, task id, as in "<pid>_7.qzn", so tasks with the same
// id in two running processes do not share a file.
TEST(Task, StateFileIsNamedByProcessAndTaskAndCreatedPrivate) {
  qrxtest::TempDir dir;
  KEL_QuorConfigUser user(nullptr);
  KEL_Task task(nullptr);
  task.SetTaskId(7);
  std::string expected =
      dir.path() + "/" + std::to_string(KEL_GetProcessId()) + "_7.qzn";
  // The directory is given with two trailing slashes, which must become a single separator.
  EXPECT_EQ(task.BuildTaskFileName((dir.path() + "//").c_str()), expected);
  char small[8];
  // "_7.qzn" and its terminator already take 7 of the 8 bytes, so directory and process id cannot
  // fit; the call has to return 0.
  EXPECT_EQ(task.BuildTaskFileName(dir.path().c_str(), small, sizeof(small)), 0);

  EXPECT_EQ(task.SaveState(dir.path().c_str()), 0);  // no engine
  auto* engine = new qrxtest::TaskTestEngine(&user);
  task.SetProcessManager(engine);  // deleted with the task
  ASSERT_EQ(task.SaveState(dir.path().c_str()), 1);
  struct stat info {};
  ASSERT_EQ(::stat(expected.c_str(), &info), 0);
  // The mask keeps the permission bits: read and write for the owner, nothing for group or others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(qrxtest::ReadFile(expected), "state");
  EXPECT_EQ(task.DeleteState(dir.path().c_str()), 1);
  EXPECT_FALSE(KEL_IsFileExists(expected.c_str()));
  EXPECT_EQ(task.DeleteState(dir.path().c_str()), 1);  // nothing left to delete
}

// Most of the fields set here come back as they were. The error count and progress text are
// different: the stored values come from the engine, not from the task's own setters.
TEST(Task, StoredFormRoundTripAndEngineFields) {
  KEL_QuorConfigUser user(nullptr);
  KEL_Task task(nullptr);
  task.SetTaskId(3);
  task.SetTaskType(4);
  task.SetStartMode(1);
  task.SetStatus(22);
  task.SetLastStatus(11);
  // Neither this 9 nor the "stale" text may reach the stored form, as the task has no engine yet.
  task.SetErrorCount(9);
  task.SetPaused(1);
  task.SetUserCommand(1);
  task.SetCommandName("dups");
  task.SetStatusString("Completed: 10:00:00");
  task.SetProgressString("stale");

  KEL_ConfigObj without("t");
  ASSERT_EQ(task.Serialize(&without), 1);
  // Preset to values that differ from the expected 0 and empty text, so a field that was never
  // stored would be noticed.
  uint32_t errors = 1;
  std::string progress = "x";
  without.GetField("ErrorCount", &errors);
  without.GetField("ProgressString", &progress);
  EXPECT_EQ(errors, 0u);
  EXPECT_EQ(progress, "");

  KEL_Task back(nullptr);
  ASSERT_EQ(back.Deserialize(&without), 1);
  EXPECT_EQ(back.GetTaskId(), 3u);
  EXPECT_EQ(back.GetTaskType(), 4u);
  EXPECT_EQ(back.GetStartMode(), 1u);
  EXPECT_EQ(back.GetStatus(), 22u);
  EXPECT_EQ(back.GetLastStatus(), 11u);
  EXPECT_EQ(back.GetPaused(), 1);
  EXPECT_EQ(back.IsUserCommand(), 1);
  EXPECT_EQ(back.GetCommandName(), "dups");
  EXPECT_EQ(back.GetStatusString(), "Completed: 10:00:00");

  auto* engine = new qrxtest::TaskTestEngine(&user);
  engine->AddLogError("a");
  // Two logged errors, so the stored count becomes 2 in spite of the 9 set on the task.
  engine->AddLogError("b");
  task.SetProcessManager(engine);
  KEL_ConfigObj with("t");
  ASSERT_EQ(task.Serialize(&with), 1);
  with.GetField("ErrorCount", &errors);
  with.GetField("ProgressString", &progress);
  EXPECT_EQ(errors, 2u);
  // rfind with position 0 tests for a prefix; the rest of the progress text is left unchecked.
  EXPECT_EQ(progress.rfind("Total: 7 Files, ", 0), 0u);
}

TEST(Task, InitHandsTheControllerToEngineAndResetsReady) {
  KEL_QuorConfigUser user(nullptr);
  std::atomic<int> controllers{0};
  {
    // The inner scope ends the task early, so that the deletion of its controller can be seen
    // afterwards.
    KEL_Task task(nullptr);
    EXPECT_EQ(task.GetReady()->GetState(), 1);  // created signalled
    auto* engine = new qrxtest::TaskTestEngine(&user);
    task.SetProcessManager(engine);
    auto* ctrl = new qrxtest::TaskTestCtrl(&controllers);
    ASSERT_EQ(task.Init(ctrl), 1);
    EXPECT_EQ(engine->GetActionCtrl(), ctrl);
    EXPECT_EQ(ctrl->GetTask(), &task);
    // Init takes the signal back, so that whoever waits on the event from now on waits for this
    // start.
    EXPECT_EQ(task.GetReady()->GetState(), 0);
  }
  EXPECT_EQ(controllers.load(), 0);  // deleted with the task

  // Without a controller of its own the task makes the core one.
  KEL_Task bare(nullptr);
  auto* engine = new qrxtest::TaskTestEngine(&user);
  bare.SetProcessManager(engine);
  ASSERT_EQ(bare.Init(nullptr), 1);
  EXPECT_NE(dynamic_cast<KEL_TaskActionCtrl*>(bare.GetActionCtrl()), nullptr);
  EXPECT_EQ(engine->GetActionCtrl(), bare.GetActionCtrl());
  EXPECT_EQ(bare.GetActionCtrl()->GetTask(), &bare);
}

// Without a callback the answer is 1; with one, the callback's own return value is passed through.
TEST(Task, EventCallbackOrOne) {
  KEL_Task task(nullptr);
  EXPECT_EQ(task.ExecuteEventCallback(0), 1);
  static int kFive = 5;
  // Static because a lambda used as a plain function pointer cannot capture. It keeps its contents
  // if the test is repeated, hence the clear.
  static std::vector<uint32_t> seen;
  seen.clear();
  task.SetEventCallback(
      [](uint32_t event, void* data) {
        seen.push_back(event);
        return *static_cast<int*>(data);
      },
      &kFive);
  EXPECT_EQ(task.ExecuteEventCallback(1), 5);
  EXPECT_EQ(seen, std::vector<uint32_t>{1});
}

// Clearing the callback waits for a call in progress, so that whoever
// installed it may free its data at once; a callback that clears itself
// does not wait for itself.
TEST(Task, ClearingTheCallbackWaitsForACallInProgress) {
  // Handshake between the threads: entered says the callback is running, release lets it go on,
  // and finished is set as its last step.
  struct Probe {
    std::atomic<int> entered{0};
    std::atomic<int> release{0};
    std::atomic<int> finished{0};
    std::atomic<int> calls{0};
  } probe;
  KEL_Task task(nullptr);
  auto slow = [](uint32_t, void* data) {
    auto* p = static_cast<Probe*>(data);
    p->calls++;
    p->entered = 1;
    while (!p->release) KEL_Sleep(1);
    // Widens the gap between release and finished, so that a clear returning too early would read
    // finished as 0.
    KEL_Sleep(20);
    p->finished = 1;
    return 7;
  };
  task.SetEventCallback(slow, &probe);
  int result = 0;
  std::thread manager([&] { result = task.ExecuteEventCallback(0); });
  while (!probe.entered) KEL_Sleep(1);
  std::atomic<int> cleared{0};
  // Written by the window thread and read after it has been joined; -1 means it was never set.
  int finishedWhenCleared = -1;
  std::thread window([&] {
    task.SetEventCallback(nullptr, nullptr);
    finishedWhenCleared = probe.finished.load();
    cleared = 1;
  });
  // Gives the other thread time to reach the clearing call and, if that did not wait, to return
  // from it.
  KEL_Sleep(50);
  // An EXPECT and not an ASSERT: leaving the test here would destroy threads that are still
  // joinable, which ends the program.
  EXPECT_EQ(cleared.load(), 0) << "returned while the callback ran";
  probe.release = 1;
  window.join();
  manager.join();
  EXPECT_EQ(finishedWhenCleared, 1);
  EXPECT_EQ(result, 7);
  // With the callback cleared the default 1 is back, and the call count stays at 1.
  EXPECT_EQ(task.ExecuteEventCallback(1), 1);
  EXPECT_EQ(probe.calls.load(), 1);

  // A callback that replaces itself returns.
  struct Self {
    KEL_Task* task;
    int calls = 0;
  } self{&task};
  task.SetEventCallback(
      [](uint32_t, void* data) {
        auto* s = static_cast<Self*>(data);
        s->calls++;
        s->task->SetEventCallback(nullptr, nullptr);
        return 3;
      },
      &self);
  std::thread again([&] { result = task.ExecuteEventCallback(0); });
  again.join();
  // The value 3 must still reach the caller although the callback was removed while it ran.
  EXPECT_EQ(result, 3);
  EXPECT_EQ(self.calls, 1);
  EXPECT_EQ(task.ExecuteEventCallback(0), 1);
}

TEST(TaskList, IdsFromOneAndStoredFormOfTheNewest) {
  KEL_TaskList list;
  for (int i = 0; i < 4; ++i) {
    auto task = std::make_shared<KEL_Task>(nullptr);
    task->SetTaskType(static_cast<uint32_t>(i));
    EXPECT_EQ(list.AddTask(task), static_cast<uint32_t>(i + 1));
    EXPECT_EQ(task->GetTaskId(), static_cast<uint32_t>(i + 1));
  }
  KEL_ConfigObj parent("Tasks");
  // Given 1, the list stores two tasks, ids 3 and 4; given 10 it stores all four. The children are
  // named by task id.
  ASSERT_EQ(list.Serialize(1, &parent), 1);  // the newest two
  ASSERT_EQ(parent.GetFieldCount(), 2u);
  EXPECT_NE(parent.GetChildObj("3"), nullptr);
  EXPECT_NE(parent.GetChildObj("4"), nullptr);

  KEL_ConfigObj all("Tasks");
  ASSERT_EQ(list.Serialize(10, &all), 1);
  EXPECT_EQ(all.GetFieldCount(), 4u);

  KEL_TaskList back;
  ASSERT_EQ(back.Deserialize(&parent), 1);
  ASSERT_EQ(back.GetCount(), 2u);
  EXPECT_EQ(back.GetTasks()[0]->GetTaskId(), 3u);
  // The types were set to 0 to 3 and the ids start at 1, so the task with id 4 has type 3.
  EXPECT_EQ(back.GetTasks()[1]->GetTaskType(), 3u);
  EXPECT_EQ(back.GetNextId(), 1u);  // stored ids do not move the next id

  KEL_TaskRef removed = list.RemoveTask(2);
  ASSERT_TRUE(removed);
  EXPECT_EQ(list.GetCount(), 3u);
  EXPECT_FALSE(list.GetTask(2));
  // Adding the removed task again gives it a new id: 1 to 4 have been used, so it becomes 5 and
  // not 2.
  EXPECT_EQ(list.AddTask(removed), 5u);  // ids are never handed out twice

  KEL_TaskList empty;
  KEL_ConfigObj none("Tasks");
  // An empty list is not an error: the call succeeds and writes no fields.
  EXPECT_EQ(empty.Serialize(3, &none), 1);
  EXPECT_EQ(none.GetFieldCount(), 0u);
}

}  // namespace
