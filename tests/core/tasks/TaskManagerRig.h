#pragma once
// A running task manager over a user configuration whose tasks folder is a
// temporary folder, with helpers to start test engines and wait (bounded)
// for the task thread.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

#include "core/config/KEL_QuorConfigUser.h"
#include "core/tasks/KEL_TaskManager.h"
#include "core/userdata/KEL_QuorUserData.h"
#include "platform/time/KEL_Clock.h"
#include "tests/core/tasks/TaskTestEngine.h"
#include "tests/support/RunToEnd.h"
#include "tests/support/TestEnv.h"

namespace qrxtest {

// Polls `done` every 2 ms for at most `ms`; true once it holds.
inline bool WaitFor(const std::function<bool()>& done, uint32_t ms = 3000) {
  return PollUntil(done, ms);
}

class TaskManagerRig : public ::testing::Test {
 protected:
  void SetUp() override {
    user.SetTasksDirectory((dir.path() + "/data/tasks").c_str());
    user.SetMaxTaskCount(50);
    manager = std::make_unique<KEL_TaskManager>(nullptr, &user, nullptr);
    ASSERT_EQ(manager->Init(1), 1);
  }
  void TearDown() override { manager.reset(); }

  TaskTestEngine* NewEngine() { return new TaskTestEngine(&user, &engines); }

  // Starts `engine` as a task and waits until the thread handled the submit.
  KEL_TaskRef Start(TaskTestEngine* engine, uint32_t mode = KEL_START_NOW,
                    uint32_t type = KEL_TASK_HASH, const char* name = nullptr) {
    KEL_TaskRef task;
    EXPECT_EQ(manager->StartTask(type, engine, name, mode, new TaskTestCtrl(&controllers), &task),
              1);
    EXPECT_TRUE(task && task->GetReady()->Wait(3000) == KEL_WAIT_SIGNALLED);
    return task;
  }
  // Queues a command and waits for the thread to handle it.
  void Handled(int (KEL_TaskManager::*command)(uint32_t), const KEL_TaskRef& task) {
    uint32_t before = manager->GetCommandCount();
    ASSERT_EQ((manager.get()->*command)(task->GetTaskId()), 1);
    ASSERT_TRUE(WaitFor([&] { return manager->GetCommandCount() > before; }));
    ASSERT_EQ(task->GetReady()->Wait(3000), KEL_WAIT_SIGNALLED);
  }
  void ExpectCounters(uint32_t running, uint32_t pending, uint32_t completed, uint32_t failed,
                      uint32_t canceled = 0) {
    EXPECT_EQ(manager->GetRunningTaskCount(), running);
    EXPECT_EQ(manager->GetPendingTaskCount(), pending);
    EXPECT_EQ(manager->GetCompletedTaskCount(), completed);
    EXPECT_EQ(manager->GetErrorTaskCount(), failed);
    EXPECT_EQ(manager->GetCanceledTaskCount(), canceled);
  }

  TempDir dir;
  KEL_QuorUserData user{nullptr};
  std::atomic<int> engines{0};
  std::atomic<int> controllers{0};
  std::unique_ptr<KEL_TaskManager> manager;
};

}  // namespace qrxtest
