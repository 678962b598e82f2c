/*
 * Drives a task manager through its commands and checks tasks, counters, reports and files. A
 * command is queued, gives 1 when accepted and is carried out later by the task thread, so tests
 * wait on the ready event, the command count or a status before they look. Test engines finish,
 * fail, hang or block on request and count the calls they get. Statuses used are 10 pending, 11
 * running, 12 paused, 17 canceled, 1 completed, 22 completed with errors and 0 failed.
 * ExpectCounters takes running, pending, completed and failed counts, then canceled ones.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/path/KEL_Path.h"
#include "platform/sys/KEL_System.h"
#include "core/tasks/KEL_EngineReaper.h"
#include "core/base/KEL_ProgressObj.h"
#include "tests/core/tasks/TaskManagerRig.h"

namespace {

using qrxtest::TaskManagerRig;
using qrxtest::TaskTestEngine;
using qrxtest::WaitFor;

// Skips the "." and ".." entries. A directory that cannot be opened gives an empty list, the same
// as an empty directory.
std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(path.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  return names;
}

// Gives the nine permission bits, or 0 when stat fails, so a match with 0700 or 0600 also proves
// that the path exists.
uint32_t Mode(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

TEST(TaskManagerLife, CommandsAreRefusedWhileNotRunning) {
  qrxtest::TempDir dir;
  KEL_QuorConfigUser user(nullptr);
  // None of these nested directories exists yet, so Init has to create the whole path.
  user.SetTasksDirectory((dir.path() + "/a/b/tasks").c_str());
  KEL_TaskManager manager(nullptr, &user, nullptr);
  qrxtest::ReportCapture reports;
  std::atomic<int> controllers{0};
  auto* engine = new TaskTestEngine(&user);
  auto* ctrl = new qrxtest::TaskTestCtrl(&controllers);
  KEL_TaskRef task;
  // Sent before Init, so no task thread is there to take it.
  EXPECT_EQ(manager.StartTask(KEL_TASK_HASH, engine, nullptr, 0, ctrl, &task), 0);
  EXPECT_EQ(manager.StopTask(1), 0);
  EXPECT_TRUE(reports.Has("Task manager is not running.", 5));
  // The submit could not be queued: the controller went with the task, the
  // engine is still ours and no longer points at it.
  EXPECT_EQ(controllers.load(), 0);
  EXPECT_EQ(engine->GetActionCtrl(), nullptr);
  EXPECT_FALSE(task);

  ASSERT_EQ(manager.Init(0), 1);
  EXPECT_TRUE(KEL_IsPathExists((dir.path() + "/a/b/tasks").c_str()));
  EXPECT_EQ(Mode(dir.path() + "/a/b/tasks"), 0700u);
  EXPECT_EQ(manager.Init(0), 1);  // already running
  manager.StopAll();
  reports.Clear();
  EXPECT_EQ(manager.PauseTask(1), 0);
  EXPECT_TRUE(reports.Has("Task manager is not running.", 5));
  ASSERT_EQ(manager.Init(0), 1);  // and it can run again
  // The refused submit left the engine with the test, so the same object can be used again. This
  // accepted submit hands it over, and the test does not delete it.
  EXPECT_EQ(manager.StartTask(KEL_TASK_HASH, engine, nullptr, 1,
                              new qrxtest::TaskTestCtrl(&controllers), &task),
            1);
  ASSERT_EQ(task->GetReady()->Wait(3000), KEL_WAIT_SIGNALLED);
  EXPECT_EQ(task->GetStatus(), 11u);
}

TEST(TaskManagerLife, TasksDirectoryThatCannotBeMadeFailsInit) {
  qrxtest::TempDir dir;
  // A regular file in the parent's place makes the directory impossible to create for every user,
  // root included.
  std::string blocker = dir.WriteFile("file", "x");
  KEL_QuorConfigUser user(nullptr);
  user.SetTasksDirectory((blocker + "/tasks").c_str());
  KEL_TaskManager manager(nullptr, &user, nullptr);
  qrxtest::ReportCapture reports;
  EXPECT_EQ(manager.Init(0), 0);
  EXPECT_TRUE(reports.Has("Cannot create tasks directory - " + blocker + "/tasks", 5));
}

TEST_F(TaskManagerRig, PauseContinueStopWithCountersAfterEach) {
  // A fixed local time makes the end time in the status text predictable: the stop below must read
  // "Canceled: 13:14:15".
  KEL_SetTestClockLocal(2026, 3, 2, 13, 14, 15);
  qrxtest::ReportCapture reports;
  TaskTestEngine* engine = NewEngine();
  KEL_TaskRef task = Start(engine, KEL_START_NOW, KEL_TASK_HASH, "Nightly");
  EXPECT_EQ(task->GetTaskId(), 1u);
  EXPECT_EQ(task->GetStatus(), 11u);
  EXPECT_EQ(task->GetStatusString(), "Running");
  EXPECT_EQ(task->IsUserCommand(), 1);
  EXPECT_TRUE(reports.Has("Task 1 - Submitted (Nightly)", 3));
  EXPECT_TRUE(reports.Has("Task 1 - Started ...", 3));
  ExpectCounters(1, 0, 0, 0);

  // Handled returns once the task thread has dealt with the command, so the checks after it need
  // no wait of their own.
  Handled(&KEL_TaskManager::PauseTask, task);
  EXPECT_EQ(task->GetStatus(), 12u);
  EXPECT_EQ(task->GetStatusString(), "Paused");
  EXPECT_EQ(engine->pauses.load(), 1);
  Handled(&KEL_TaskManager::PauseTask, task);  // already paused: unchanged
  EXPECT_EQ(engine->pauses.load(), 1);
  // A paused task still counts as running.
  ExpectCounters(1, 0, 0, 0);

  Handled(&KEL_TaskManager::ContinueTask, task);
  EXPECT_EQ(task->GetStatus(), 11u);
  EXPECT_EQ(engine->continues.load(), 1);
  reports.Clear();
  Handled(&KEL_TaskManager::ContinueTask, task);  // running: refused, ready set
  EXPECT_TRUE(reports.Has("KEL_TaskManager::DoContinueTask: Invalid task status - 11", 5));

  Handled(&KEL_TaskManager::PauseTask, task);
  // The value has to grow when a task ends, so a reader can notice a change by comparing it with
  // the value seen last.
  uint32_t changes = manager->GetTasksStatus();
  Handled(&KEL_TaskManager::StopTask, task);  // a paused task stops too
  EXPECT_EQ(task->GetStatus(), 17u);
  EXPECT_EQ(task->GetStatusString(), "Canceled: 13:14:15");
  EXPECT_EQ(engine->lastCanceled.load(), 1);
  EXPECT_EQ(engine->endCanceled.load(), 1);
  EXPECT_EQ(task->GetShowResults(), 1);
  EXPECT_EQ(task->GetResultCount(), 7u);
  EXPECT_GT(manager->GetTasksStatus(), changes);
  ExpectCounters(0, 0, 0, 0, 1);
  // Stopped with state save (not visible).
  EXPECT_EQ(qrxtest::ReadFile(task->BuildTaskFileName(user.GetTasksDirectory())), "state");

  Handled(&KEL_TaskManager::StopTask, task);  // ended: unchanged, ready set
  EXPECT_EQ(task->GetStatus(), 17u);
  // Still 1 from the first stop: stopping an ended task does not reach the engine.
  EXPECT_EQ(engine->stops.load(), 1);
  Handled(&KEL_TaskManager::PauseTask, task);
  Handled(&KEL_TaskManager::DeleteTask, task);
  EXPECT_EQ(manager->GetTaskCount(), 0u);
  ExpectCounters(0, 0, 0, 0);
  EXPECT_TRUE(ListDir(user.GetTasksDirectory()).empty());
  // The test's reference keeps the deleted task alive, but its link to the manager is cut, so it
  // cannot lead to a manager that is gone.
  EXPECT_EQ(task->GetTaskManager(), nullptr);

  reports.Clear();
  // The four commands share one signature, so one loop sends each of them to an id that does not
  // exist. They are accepted with 1 all the same; the unknown id shows only when the task thread
  // handles them, with one report each.
  for (auto command : {&KEL_TaskManager::StopTask, &KEL_TaskManager::PauseTask,
                       &KEL_TaskManager::ContinueTask, &KEL_TaskManager::DeleteTask}) {
    uint32_t before = manager->GetCommandCount();
    ASSERT_EQ((manager.get()->*command)(9), 1);
    // Without a task there is no ready event to wait on, so the count of handled commands serves
    // instead.
    ASSERT_TRUE(WaitFor([&] { return manager->GetCommandCount() > before; }));
  }
  EXPECT_EQ(reports.texts(), std::vector<std::string>(4, "Invalid task id - 9"));
  // The fixed time is set by a free function and not by the fixture, so it has to be cleared here
  // for later tests.
  KEL_ClearTestClock();
}

TEST_F(TaskManagerRig, RunsEndingOnTheirOwnAreFinishedWithTheirCode) {
  KEL_SetTestClockLocal(2026, 3, 2, 8, 5, 9);
  user.SetSaveProcessLogs(1);
  user.SetProcessLogsDirectory((dir.path() + "/logs").c_str());
  ASSERT_EQ(KEL_CreateDirectory((dir.path() + "/logs").c_str()), 1);

  // Four engines for four outcomes: a clean run ends with 1, a failed run with 0, a run that
  // logged an error with 22, and one that cannot start is at 0 without ever running.
  TaskTestEngine* good = NewEngine();
  TaskTestEngine* failing = NewEngine();
  failing->FailRun();
  TaskTestEngine* errors = NewEngine();
  errors->AddLogError("broken");
  TaskTestEngine* unstartable = NewEngine();
  unstartable->FailStart();
  KEL_TaskRef t1 = Start(good);
  KEL_TaskRef t2 = Start(failing);
  KEL_TaskRef t3 = Start(errors, KEL_START_NOW, KEL_TASK_DUPLICATES);
  qrxtest::ReportCapture reports;
  KEL_TaskRef t4 = Start(unstartable);
  EXPECT_EQ(t4->GetStatus(), 0u);
  EXPECT_EQ(t4->GetStatusString(), "Error");
  EXPECT_TRUE(reports.Has("Task 4 - Failed To Start ...", 3));
  // The failed start is counted at once, while the other three still run.
  ExpectCounters(3, 0, 0, 1);

  good->Finish();
  failing->Finish();
  errors->Finish();
  ASSERT_TRUE(WaitFor([&] { return manager->GetRunningTaskCount() == 0; }));
  EXPECT_EQ(t1->GetStatus(), 1u);
  EXPECT_EQ(t1->GetStatusString(), "Completed: 08:05:09");
  EXPECT_EQ(t2->GetStatus(), 0u);
  EXPECT_EQ(t2->GetStatusString(), "Failed: 08:05:09");
  EXPECT_EQ(t3->GetStatus(), 22u);
  EXPECT_EQ(t3->GetStatusString(), "Completed: 08:05:09");
  EXPECT_EQ(t3->GetErrorCount(), 1u);
  EXPECT_EQ(good->lastCanceled.load(), 0);
  // A run with errors counts as completed: t1 and t3 make the first 2, t2 and t4 the second.
  ExpectCounters(0, 0, 2, 2);
  EXPECT_TRUE(reports.Has("Task 1 - Completed: 08:05:09", 3));

  // Only the run with errors leaves a process log, private.
  std::string log = dir.path() + "/logs/quorix_duplicates_errors_02032026_080509.txt";
  // The name is built from the command, the outcome, the day, month and year, and the time: 2
  // March 2026 at 08:05:09 gives 02032026_080509. The whole listing is compared, so a log from
  // another run would fail here.
  EXPECT_EQ(ListDir(dir.path() + "/logs"), std::vector<std::string>{KEL_GetFileName(log.c_str())});
  EXPECT_EQ(Mode(log), 0600u);
  EXPECT_NE(qrxtest::ReadFile(log).find("broken"), std::string::npos);
  std::string state = t1->BuildTaskFileName(user.GetTasksDirectory());
  EXPECT_EQ(Mode(state), 0600u);

  // Deleting ended tasks takes them off their counters.
  uint32_t before = manager->GetCommandCount();
  manager->DeleteTask(t3->GetTaskId());
  manager->DeleteTask(t4->GetTaskId());
  // Both deletes were queued without a wait in between, so two more handled commands are needed
  // before the counters are final.
  ASSERT_TRUE(WaitFor([&] { return manager->GetCommandCount() >= before + 2; }));
  ExpectCounters(0, 0, 1, 1);
  EXPECT_EQ(manager->GetTaskCount(), 2u);
  KEL_ClearTestClock();
}

TEST_F(TaskManagerRig, VisibleTaskKeepsNoStateAndDeletingARunningTaskCancelsIt) {
  TaskTestEngine* shown = NewEngine();
  KEL_TaskRef visible = Start(shown);
  // Set before the run ends, because the state file is written or left out at that moment.
  visible->SetVisible(1);
  shown->Finish();
  ASSERT_TRUE(WaitFor([&] { return visible->GetStatus() == 1; }));
  EXPECT_TRUE(ListDir(user.GetTasksDirectory()).empty());

  TaskTestEngine* engine = NewEngine();
  KEL_TaskRef running = Start(engine);
  // The ended task stays in the list and on the completed counter beside the running one.
  ExpectCounters(1, 0, 1, 0);
  Handled(&KEL_TaskManager::DeleteTask, running);
  EXPECT_EQ(running->GetStatus(), 17u);
  EXPECT_EQ(engine->lastCanceled.load(), 1);
  EXPECT_TRUE(ListDir(user.GetTasksDirectory()).empty());  // ended without state save
  // The task was canceled by the delete and left the list with it, so it does not stay on the
  // canceled counter.
  ExpectCounters(0, 0, 1, 0);
  EXPECT_EQ(manager->GetTaskCount(), 1u);
  EXPECT_EQ(engines.load(), 2);  // our reference keeps the engine
  running.reset();
  // The task thread lets go of its own reference right after the delete.
  EXPECT_TRUE(WaitFor([&] { return engines.load() == 1; }));
}

TEST_F(TaskManagerRig, StartModesQueueBehindARunningTask) {
  TaskTestEngine* copy = NewEngine();
  KEL_TaskRef copyTask = Start(copy, KEL_START_QUEUE, KEL_TASK_COPY);
  EXPECT_EQ(copyTask->GetStatus(), 11u);  // nothing ran: starts at once

  TaskTestEngine* hash = NewEngine();
  KEL_TaskRef queued = Start(hash, KEL_START_QUEUE);
  EXPECT_EQ(queued->GetStatus(), 10u);
  EXPECT_EQ(queued->GetStatusString(), "Pending");
  ExpectCounters(1, 1, 0, 0);
  uint32_t buildLevel = 0;
  // The counts come in a fixed order, and the noun is plural because there are two tasks in all.
  EXPECT_EQ(manager->BuildStatusString(&buildLevel), "1 Running, 1 Pending Tasks");

  // This mode does not wait its turn: the task runs beside the copy while the one queued earlier
  // stays pending.
  KEL_TaskRef atOnce = Start(NewEngine(), KEL_START_NOW);
  EXPECT_EQ(atOnce->GetStatus(), 11u);
  ExpectCounters(2, 1, 0, 0);

  // Stopping a pending task cancels it where it waits: it never starts,
  // not even once the tasks before it have ended, and its waiter is
  // released.
  TaskTestEngine* dropped = NewEngine();
  KEL_TaskRef stopped = Start(dropped, KEL_START_QUEUE);
  ExpectCounters(2, 2, 0, 0);
  Handled(&KEL_TaskManager::StopTask, stopped);
  EXPECT_EQ(stopped->GetStatus(), 17u);
  EXPECT_EQ(stopped->GetStatusString().rfind("Canceled: ", 0), 0u) << stopped->GetStatusString();
  EXPECT_FALSE(stopped->IsActive());
  // Stopping moved the task from the pending to the canceled counter; it is still in the list.
  ExpectCounters(2, 1, 0, 0, 1);

  Handled(&KEL_TaskManager::StopTask, atOnce);
  // One of the two running tasks has ended, but a queued task needs all of them gone.
  EXPECT_EQ(queued->GetStatus(), 10u);  // the copy still runs
  copy->Finish();
  // The thread sets a task's status before it moves the counters.
  ASSERT_TRUE(WaitFor([&] {
    // All three values are polled together, because the counters may lag behind the status for a
    // moment.
    return queued->GetStatus() == 11 && manager->GetPendingTaskCount() == 0 &&
           manager->GetCompletedTaskCount() == 1;
  }));
  ExpectCounters(1, 0, 1, 0, 2);
  hash->Finish();
  ASSERT_TRUE(WaitFor([&] {
    return queued->GetStatus() == 1 && manager->GetCompletedTaskCount() == 2;
  }));
  EXPECT_EQ(stopped->GetStatus(), 17u);
  // The engine of the task canceled while pending was neither started nor stopped.
  EXPECT_FALSE(dropped->inStart.load());
  EXPECT_EQ(dropped->stops.load(), 0);
  ExpectCounters(0, 0, 2, 0, 2);

  // Continue starts a pending task at once.
  Start(NewEngine(), KEL_START_QUEUE, KEL_TASK_COPY);
  TaskTestEngine* later = NewEngine();
  KEL_TaskRef second = Start(later, KEL_START_QUEUE);
  EXPECT_EQ(second->GetStatus(), 10u);
  ExpectCounters(1, 1, 2, 0, 2);
  Handled(&KEL_TaskManager::ContinueTask, second);
  EXPECT_EQ(second->GetStatus(), 11u);
  ExpectCounters(2, 0, 2, 0, 2);

  // Deleting a pending task takes it off the pending count.
  KEL_TaskRef third = Start(NewEngine(), KEL_START_QUEUE);
  ExpectCounters(2, 1, 2, 0, 2);
  Handled(&KEL_TaskManager::DeleteTask, third);
  // Unlike a stop, deleting a pending task adds nothing to the canceled counter, which stays at 2.
  ExpectCounters(2, 0, 2, 0, 2);
}

TEST_F(TaskManagerRig, ChangeMonitorRules) {
  struct Events {
    std::mutex mutex;  // guards seen: the task thread calls back
    std::vector<uint32_t> seen;
    // Returns a copy made under the lock, so the caller can compare it without holding the mutex.
    std::vector<uint32_t> Get() {
      std::lock_guard<std::mutex> lock(mutex);
      return seen;
    }
  } events;
  TaskTestEngine* monitor = NewEngine();
  KEL_TaskRef monitorTask = Start(monitor, KEL_START_NOW, KEL_TASK_MONITOR);
  EXPECT_EQ(manager->GetRunningMonitorCount(), 1u);
  // The lambda captures nothing and reaches events through the data pointer, so events has to stay
  // alive until the monitor is stopped below.
  monitorTask->SetEventCallback(
      [](uint32_t event, void* data) {
        auto* recorded = static_cast<Events*>(data);
        std::lock_guard<std::mutex> lock(recorded->mutex);
        recorded->seen.push_back(event);
        return 1;
      },
      &events);

  // While only monitors run, a queued task starts at once.
  TaskTestEngine* search = NewEngine();
  KEL_TaskRef searchTask = Start(search, KEL_START_QUEUE, KEL_TASK_SEARCH);
  EXPECT_EQ(searchTask->GetStatus(), 11u);
  // Now a non-monitor runs: the next one waits, and keeps waiting while the
  // monitor alone runs (queued tasks start only when nothing runs).
  KEL_TaskRef waiting = Start(NewEngine(), KEL_START_QUEUE);
  EXPECT_EQ(waiting->GetStatus(), 10u);
  search->Finish();
  ASSERT_TRUE(WaitFor([&] { return searchTask->GetStatus() == 1; }));
  // Gives the task thread time to start the waiting task by mistake; without it the next check
  // could pass too early.
  KEL_Sleep(30);
  EXPECT_EQ(waiting->GetStatus(), 10u);

  // The follow-up action: callback 0, pause, action, reset, continue, 1.
  monitor->RequireAction();
  // Event 1 comes last in the sequence, so once two events are there the counts below have
  // settled.
  ASSERT_TRUE(WaitFor([&] { return events.Get().size() == 2; }));
  EXPECT_EQ(events.Get(), (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(monitor->pauses.load(), 1);
  EXPECT_EQ(monitor->actions.load(), 1);
  EXPECT_EQ(monitor->resets.load(), 1);
  EXPECT_EQ(monitor->continues.load(), 1);
  EXPECT_EQ(monitorTask->GetStatus(), 11u);

  // A stopped monitor ends with its engine's code, never 17.
  Handled(&KEL_TaskManager::StopTask, monitorTask);
  EXPECT_EQ(monitor->lastCanceled.load(), 0);
  EXPECT_EQ(monitorTask->GetStatus(), 1u);
  EXPECT_EQ(manager->GetRunningMonitorCount(), 0u);
  // With the monitor gone nothing runs any more, and the queued task starts at last.
  ASSERT_TRUE(WaitFor([&] { return waiting->GetStatus() == 11; }));
}

TEST_F(TaskManagerRig, FullRingRefusesAndReleasesTheWaiter) {
  TaskTestEngine* blocker = NewEngine();
  // Holding the task thread inside the engine's start keeps it from emptying the ring, so the test
  // knows exactly how many commands are queued.
  blocker->BlockStart();
  KEL_TaskRef task;
  ASSERT_EQ(manager->StartTask(KEL_TASK_HASH, blocker, nullptr, 1, new qrxtest::TaskTestCtrl,
                               &task),
            1);
  ASSERT_TRUE(WaitFor([&] { return blocker->inStart.load(); }));  // the thread is held
  // The submit has already been taken out of the ring, so every slot is free for a pause. The loop
  // fills them all, and the next command has no room.
  for (uint32_t i = 0; i < KEL_TASK_RING_SIZE; ++i) ASSERT_EQ(manager->PauseTask(1), 1) << i;
  // The task's own start has not finished, so its ready event is still unset.
  EXPECT_EQ(task->GetReady()->GetState(), 0);
  qrxtest::ReportCapture reports;
  EXPECT_EQ(manager->PauseTask(1), 0);
  EXPECT_TRUE(reports.Has("KEL_TaskManager: command queue overflow", 5));
  EXPECT_EQ(task->GetReady()->GetState(), 1);  // the caller is not left waiting

  uint32_t before = manager->GetCommandCount();
  blocker->ReleaseStart();
  // The 1 is the submit, which was still being handled when the count was read. Each queued pause
  // adds one, and the refused pause adds nothing.
  ASSERT_TRUE(WaitFor([&] { return manager->GetCommandCount() == before + 1 + KEL_TASK_RING_SIZE; }));
  EXPECT_EQ(task->GetStatus(), 12u);
  // The first queued pause reaches the engine; the others find the task already paused and change
  // nothing.
  EXPECT_EQ(blocker->pauses.load(), 1);
}

TEST_F(TaskManagerRig, StopAllDrainsQueuedSubmits) {
  TaskTestEngine* blocker = NewEngine();
  blocker->BlockStart();
  KEL_TaskRef first;
  ASSERT_EQ(manager->StartTask(KEL_TASK_HASH, blocker, nullptr, 1,
                               new qrxtest::TaskTestCtrl(&controllers), &first),
            1);
  ASSERT_TRUE(WaitFor([&] { return blocker->inStart.load(); }));
  for (int i = 0; i < 3; ++i) {
    // No reference is asked for, so the test holds nothing that could keep these engines and
    // controllers alive.
    ASSERT_EQ(manager->StartTask(KEL_TASK_HASH, NewEngine(), nullptr, 1,
                                 new qrxtest::TaskTestCtrl(&controllers), nullptr),
              1);
  }
  EXPECT_EQ(engines.load(), 4);
  // StopAll cannot finish while the task thread is held in the start, so another thread has to let
  // it go once StopAll is under way.
  std::thread release([&] {
    KEL_Sleep(20);
    blocker->ReleaseStart();
  });
  manager->StopAll();
  release.join();
  // The test's own reference has to go first, or its engine and controller would still be counted
  // below.
  first.reset();
  // The queued submits are released along with the first task: all four engines and their
  // controllers are gone.
  EXPECT_EQ(engines.load(), 0);
  EXPECT_EQ(controllers.load(), 0);
  EXPECT_EQ(manager->GetTaskCount(), 0u);
  ExpectCounters(0, 0, 0, 0);
  qrxtest::ReportCapture reports;
  EXPECT_EQ(manager->DeleteTask(1), 0);
  EXPECT_TRUE(reports.Has("Task manager is not running.", 5));
}

TEST_F(TaskManagerRig, TaskThatNeverEndsIsReportedNotKilled) {
  TaskTestEngine* stuck = NewEngine();
  stuck->Hang();
  KEL_TaskRef task = Start(stuck);
  qrxtest::ReportCapture reports;
  Handled(&KEL_TaskManager::StopTask, task);
  // The test engine gives its thread 30 ms to stop. After that the stop goes on with a warning at
  // level 4.
  EXPECT_TRUE(reports.Has("TaskTestEngine::StopProcess: engine thread did not stop within 30 ms", 4));
  // The task counts as canceled although its engine thread is still running.
  EXPECT_EQ(task->GetStatus(), 17u);
  EXPECT_FALSE(stuck->ranToEnd.load());  // still running, not killed
  // The task thread goes on with other work meanwhile.
  KEL_TaskRef other = Start(NewEngine());
  EXPECT_EQ(other->GetStatus(), 11u);
  stuck->ReleaseHang();
  // The engine thread has to reach its end first, so the delete below does not meet a hung engine
  // again.
  ASSERT_TRUE(WaitFor([&] { return stuck->ranToEnd.load(); }));
  Handled(&KEL_TaskManager::DeleteTask, task);
}

TEST_F(TaskManagerRig, LimitRecyclesTheOldestEndedInvisibleTask) {
  // The limit covers the tasks in the list, ended ones included, so the fourth start has to push
  // one out.
  user.SetMaxTaskCount(3);
  TaskTestEngine* a = NewEngine();
  TaskTestEngine* b = NewEngine();
  KEL_TaskRef ta = Start(a);
  KEL_TaskRef tb = Start(b);
  KEL_TaskRef tc = Start(NewEngine());
  a->Finish();
  b->Finish();
  ASSERT_TRUE(WaitFor([&] { return manager->GetCompletedTaskCount() == 2; }));
  ta->SetVisible(1);  // shown: never recycled

  // At the limit the first task is ended but shown, the second is ended and not shown, and the
  // third still runs. Only the second may go, so it makes room and the count stays at 3.
  KEL_TaskRef td = Start(NewEngine());
  EXPECT_EQ(manager->GetTaskCount(), 3u);
  EXPECT_TRUE(manager->GetTask(ta->GetTaskId(), nullptr));
  EXPECT_FALSE(manager->GetTask(tb->GetTaskId(), nullptr));
  // The recycled task also leaves its counter, which drops from 2 to 1.
  EXPECT_EQ(manager->GetCompletedTaskCount(), 1u);

  // All three active or shown: refused with the three lines.
  qrxtest::ReportCapture reports;
  // A counter of its own, so it tells about the refused controller alone.
  std::atomic<int> controllers2{0};
  auto* engine = new TaskTestEngine(&user);
  auto* ctrl = new qrxtest::TaskTestCtrl(&controllers2);
  // Refused at the limit, before anything is handed over. A submit to a manager that is not
  // running differs: there the controller is destroyed and only the engine stays with the caller.
  EXPECT_EQ(manager->StartTask(KEL_TASK_HASH, engine, nullptr, 1, ctrl, nullptr), 0);
  EXPECT_EQ(reports.texts(),
            (std::vector<std::string>{"You have reached the maximum number of active tasks.",
                                      "Open the 'Options' dialog and increase the limit or close",
                                      "one of the currently active tasks and try again."}));
  EXPECT_EQ(controllers2.load(), 1);  // both stay the caller's
  delete ctrl;
  delete engine;
}

TEST_F(TaskManagerRig, ReplacedTaskIsDeleted) {
  TaskTestEngine* scan = NewEngine();
  KEL_TaskRef first = Start(scan);
  scan->Finish();
  ASSERT_TRUE(WaitFor([&] { return first->GetStatus() == 1; }));
  KEL_TaskRef second;
  // The last argument is the id of the task that the new one replaces.
  ASSERT_EQ(manager->StartTask(KEL_TASK_HASH, NewEngine(), nullptr, 1, new qrxtest::TaskTestCtrl,
                               &second, first->GetTaskId()),
            1);
  ASSERT_EQ(second->GetReady()->Wait(3000), KEL_WAIT_SIGNALLED);
  // When the new task is ready the old one is already gone, without any delete command from the
  // test.
  EXPECT_FALSE(manager->GetTask(first->GetTaskId(), nullptr));
  EXPECT_EQ(manager->GetTaskCount(), 1u);
}

TEST_F(TaskManagerRig, StatusLine) {
  // Receives the level that goes with the line. In this test it is 5 with a failed task, 4 while
  // one runs, 1 when all have completed, and 3 when there is none or when a canceled one is among
  // the ended.
  uint32_t level = 0;
  EXPECT_EQ(manager->BuildStatusString(&level), "No Active Tasks");
  EXPECT_EQ(level, 3u);
  // The lambda is called on the spot, so Start receives an engine that is already set to fail.
  KEL_TaskRef failed = Start([&] {
    TaskTestEngine* e = NewEngine();
    e->FailStart();
    return e;
  }());
  // One task in all gives the singular; two or more give "Tasks".
  EXPECT_EQ(manager->BuildStatusString(&level), "1 Failed Task");
  EXPECT_EQ(level, 5u);
  Handled(&KEL_TaskManager::DeleteTask, failed);

  TaskTestEngine* a = NewEngine();
  TaskTestEngine* b = NewEngine();
  Start(a);
  Start(b);
  a->Finish();
  b->Finish();
  ASSERT_TRUE(WaitFor([&] { return manager->GetCompletedTaskCount() == 2; }));
  EXPECT_EQ(manager->BuildStatusString(&level), "2 Completed Tasks");
  EXPECT_EQ(level, 1u);
  KEL_TaskRef running = Start(NewEngine());
  char buffer[64];
  // The form with a buffer writes the text there and returns 1 instead of the string.
  ASSERT_EQ(manager->BuildStatusString(&level, buffer, sizeof(buffer)), 1);
  EXPECT_STREQ(buffer, "1 Running, 2 Completed Tasks");
  EXPECT_EQ(level, 4u);

  // A canceled task, stopped while it ran or while it waited, is counted
  // as canceled, and a line with one never reads as plain success.
  KEL_TaskRef queued = Start(NewEngine(), KEL_START_QUEUE);
  Handled(&KEL_TaskManager::StopTask, queued);
  EXPECT_EQ(manager->BuildStatusString(&level), "1 Running, 2 Completed, 1 Canceled Tasks");
  EXPECT_EQ(level, 4u);
  Handled(&KEL_TaskManager::StopTask, running);
  EXPECT_EQ(manager->BuildStatusString(&level), "2 Completed, 2 Canceled Tasks");
  EXPECT_EQ(level, 3u);
  // Tasks are deleted during the walk, so the loop relies on GetTasks handing out a list that
  // these deletes do not change.
  for (const KEL_TaskRef& task : manager->GetTaskList()->GetTasks())
    if (task->GetStatus() == KEL_STATE_COMPLETED) Handled(&KEL_TaskManager::DeleteTask, task);
  EXPECT_EQ(manager->BuildStatusString(&level), "2 Canceled Tasks");
  EXPECT_EQ(level, 3u);
  Handled(&KEL_TaskManager::DeleteTask, queued);
  EXPECT_EQ(manager->BuildStatusString(&level), "1 Canceled Task");
  // Only the task that was stopped while running is left; deleting the other canceled one took it
  // off the counter.
  ExpectCounters(0, 0, 0, 0, 1);
}

// Readers look tasks up and read them while the task thread deletes them
// (by command and by recycling at the limit).
TEST_F(TaskManagerRig, ReadersRaceDeletionsSafely) {
  // With 30 starts and room for 4, the manager has to recycle again and again while the readers
  // run.
  user.SetMaxTaskCount(4);
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> reads{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        // The range goes well beyond the 30 tasks started here, so lookups of unknown ids are
        // mixed in with the good ones.
        for (uint32_t id = 1; id < 64; ++id) {
          KEL_TaskRef task;
          if (manager->GetTask(id, &task)) {
            // The reference keeps the task alive during these reads, even if the task thread
            // removes it from the list in the meantime.
            std::string text = task->GetStatusString() + task->GetCommandName();
            // The engine pointer is raw, so it is used only while the task reference is held.
            if (KEL_QuorProcessManager* engine = task->GetProcessManager()) {
              text += engine->GetStatusString();
              engine->GetProcessStatus();
            }
            // Adds 1 for each task whose text was not empty.
            reads += text.size() != 0;
          }
        }
        for (const KEL_TaskRef& task : manager->GetTaskList()->GetTasks()) task->IsActive();
        uint32_t level;
        manager->BuildStatusString(&level);
      }
    });
  }
  for (int i = 0; i < 30; ++i) {
    TaskTestEngine* engine = NewEngine();
    KEL_TaskRef task;
    ASSERT_EQ(manager->StartTask(KEL_TASK_HASH, engine, nullptr, 1, new qrxtest::TaskTestCtrl,
                                 &task),
              1);
    ASSERT_EQ(task->GetReady()->Wait(3000), KEL_WAIT_SIGNALLED);
    engine->Finish();
    // The task has to be over before the next round. Active tasks cannot be recycled, and four of
    // them would make StartTask refuse.
    ASSERT_TRUE(WaitFor([&] { return !task->IsActive(); }));
    // Rounds 0, 3, 6 and so on delete by command; the other tasks are left for the limit to
    // recycle.
    if (i % 3 == 0) manager->DeleteTask(task->GetTaskId());
  }
  stop = true;
  // The readers use the manager and the local counters, so they must end before the test returns.
  for (std::thread& reader : readers) reader.join();
  // Shows that the readers met live tasks at all; otherwise the race would have gone untested.
  EXPECT_GT(reads.load(), 0u);
  EXPECT_LE(manager->GetTaskCount(), 4u);
}

}  // namespace

// ---- engine threads that do not end -------------------------------------------

namespace {

TEST_F(TaskManagerRig, DeletingATaskWhoseEngineHangsReturnsAtOnceAndJoinsItLater) {
  TaskTestEngine* stuck = NewEngine();
  stuck->Hang();
  KEL_TaskRef task = Start(stuck);
  qrxtest::ReportCapture reports;
  Handled(&KEL_TaskManager::DeleteTask, task);
  // The delete raises the stop event even though this engine does not react to it.
  EXPECT_EQ(task->GetStopEvent()->GetState(), 1);
  task.reset();  // only the task manager keeps it now
  EXPECT_EQ(manager->GetTaskCount(), 0u);
  // The task thread goes on handling commands meanwhile.
  KEL_TaskRef other = Start(NewEngine());
  EXPECT_EQ(other->GetStatus(), 11u);
  Handled(&KEL_TaskManager::PauseTask, other);
  EXPECT_EQ(other->GetStatus(), 12u);
  // One belongs to the paused task, the other is the hung engine, whose task has already left the
  // list.
  EXPECT_EQ(engines.load(), 2);
  EXPECT_FALSE(stuck->ranToEnd.load());
  stuck->ReleaseHang();
  // Once its thread ended, the task thread lets the engine go.
  EXPECT_TRUE(WaitFor([&] { return engines.load() == 1; }, 5000));
}

TEST_F(TaskManagerRig, StopAllWithAHungEngineReturnsWithinItsBoundAndReportsIt) {
  TaskTestEngine* stuck = NewEngine();
  stuck->Hang();
  Start(stuck);
  Start(NewEngine());  // an engine that ends when asked
  qrxtest::ReportCapture reports;
  const uint64_t begin = KEL_GetTickCount64();
  EXPECT_EQ(manager->StopAll(), 1);
  const uint64_t spent = KEL_GetTickCount64() - begin;
  // The lower bound shows that the hung engine got its full time before StopAll gave up on it; the
  // 5 seconds on top are slack for a busy machine.
  EXPECT_GE(spent, KEL_STOP_ALL_WAIT_MS);
  EXPECT_LT(spent, KEL_STOP_ALL_WAIT_MS + 5000u);
  EXPECT_TRUE(reports.HasSubstring("KEL_TaskManager::StopAll: engine thread did not stop within 2000 ms"));
  EXPECT_EQ(engines.load(), 1);  // the hung one only, never killed
  // The controller of the hung task is kept for as long as its engine.
  EXPECT_EQ(controllers.load(), 1);
  // Destroyed before the hang is released, so the engine thread has to reach its end without a
  // manager.
  manager.reset();  // the hung engine outlives its task manager
  stuck->ReleaseHang();
  // The process's reaper joins it once it ends.
  EXPECT_TRUE(WaitFor([&] { return engines.load() == 0 && controllers.load() == 0; }, 5000));
  // There is one reaper for the whole process, so it should be empty again before other tests run.
  EXPECT_TRUE(WaitFor([] { return KEL_EngineReaper::Instance().GetCount() == 0; }, 5000));
}

TEST_F(TaskManagerRig, AMonitorActionWaitingOnAnEndlessExportEndsWithItsTask) {
  // It never leaves the running state, so the wait can end only through its task.
  struct EndlessExport : KEL_ProgressObj {
    uint32_t GetProgress() override { return 0; }
    uint32_t GetProcessStatus() override { return KEL_STATE_RUNNING; }
    std::string GetStatusString() override { return "Exporting for ever"; }
  } endless;
  auto startMonitor = [&](TaskTestEngine* monitor) {
    // Set before the action is requested, because the task thread uses it as soon as the action
    // starts.
    monitor->actionExport = &endless;
    KEL_TaskRef task;
    // No controller given: the core one does the waiting.
    EXPECT_EQ(manager->StartTask(KEL_TASK_MONITOR, monitor, nullptr, KEL_START_NOW, nullptr, &task),
              1);
    EXPECT_EQ(task->GetReady()->Wait(3000), KEL_WAIT_SIGNALLED);
    monitor->RequireAction();
    // The export's text on the task shows that the task thread has entered the wait.
    EXPECT_TRUE(WaitFor([&] { return task->GetStatusString() == "Exporting for ever"; }));
    return task;
  };
  TaskTestEngine* monitor = NewEngine();
  KEL_TaskRef task = startMonitor(monitor);
  // The task thread is inside the wait: a new task waits for it ...
  KEL_TaskRef other;
  // Accepted into the queue at once, but not started: the thread that would do so is the one
  // waiting.
  ASSERT_EQ(manager->StartTask(KEL_TASK_HASH, NewEngine(), nullptr, KEL_START_NOW,
                               new qrxtest::TaskTestCtrl(&controllers), &other),
            1);
  // ... until the monitor is stopped, which ends the wait with 0.
  ASSERT_EQ(manager->StopTask(task->GetTaskId()), 1);
  // The queue is served by the very thread that is stuck in the wait, so the stop has to reach the
  // wait from the calling thread and not only through the queued command.
  ASSERT_TRUE(WaitFor([&] { return monitor->actionResult.load() == 0; }));
  // The task thread is free again and gets to the start that was queued behind the wait.
  ASSERT_EQ(other->GetReady()->Wait(3000), KEL_WAIT_SIGNALLED);
  EXPECT_EQ(other->GetStatus(), 11u);
  ASSERT_TRUE(WaitFor([&] { return !task->IsRunning(); }));

  // StopAll ends such a wait too.
  TaskTestEngine* second = NewEngine();
  KEL_TaskRef secondTask = startMonitor(second);
  const uint64_t begin = KEL_GetTickCount64();
  EXPECT_EQ(manager->StopAll(), 1);
  // The export never ends by itself, so a return within 3 seconds means that StopAll cut the wait
  // short.
  EXPECT_LT(KEL_GetTickCount64() - begin, 3000u);
  EXPECT_EQ(second->actionResult.load(), 0);
}

}  // namespace
