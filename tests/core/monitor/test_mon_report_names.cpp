// The monitor's time-stamped report files, through the task manager and its
// own action controller: saves within one second each get a file of their
// own, and every change lands in one of them.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/engines/KEL_BuiltinEngines.h"
#include "core/monitor/KEL_MonManager.h"
#include "core/tasks/KEL_Task.h"
#include "core/tasks/KEL_TaskManager.h"
#include "core/userdata/KEL_QuorUserData.h"
#include "platform/watch/KEL_FileSystemMonitor.h"
#include "platform/time/KEL_Clock.h"
#include "tests/core/monitor/MonTestUtil.h"
#include "tests/support/TestEnv.h"

namespace {

using montest::WaitUntil;

void Touch(const std::string& path) { std::ofstream(path) << "x"; }

TEST(MonReportNames, SavesInOneSecondEachKeepAFileOfTheirOwn) {
  ASSERT_EQ(KEL_RegisterEngines(), 1);
  // Every save of the run falls in the same second.
  KEL_SetTestClockLocal(2026, 3, 2, 8, 5, 9);
  qrxtest::TempDir dir;
  const std::string watched = dir / "watched";
  const std::string reports = dir / "reports";
  ASSERT_EQ(mkdir(watched.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(reports.c_str(), 0755), 0);
  KEL_QuorUserData user{nullptr};
  user.SetTasksDirectory((dir.path() + "/tasks").c_str());
  user.SetMaxTaskCount(10);
  auto manager = std::make_unique<KEL_TaskManager>(nullptr, &user, nullptr);
  ASSERT_EQ(manager->Init(1), 1);

  KEL_MonCommandOperation command(&user);
  KEL_MonOperation* op = command.GetOperation();
  op->SetFlags(KEL_FSMON_FNAME);
  op->SetEnableActions(1);
  op->SetActionChangeCount(3);
  op->SetSaveReport(1);
  op->SetReportType(1);
  op->SetReportFile(reports.c_str());  // a folder: the file name is made up

  KEL_List<uint32_t> dirs;
  dirs.AddItem(KEL_INPUT_DIRECTORY, watched.c_str());
  KEL_TaskRef task;
  // No controller given: the task manager's own.
  ASSERT_EQ(KEL_DoMonitor(manager.get(), &command, &dirs, "Watch", &task, KEL_START_NOW, nullptr),
            1);
  ASSERT_TRUE(WaitUntil([&] { return task->GetStatus() == KEL_STATE_RUNNING; }));
  auto* mon = dynamic_cast<KEL_MonManager*>(task->GetProcessManager());
  ASSERT_NE(mon, nullptr);

  // Markers until one is recorded (the watches are in place then), more
  // until the first save: that session is done.
  const uint32_t first = mon->GetSessionId();
  for (int i = 0; i < 50 && mon->GetSessionId() == first; ++i) {
    Touch(watched + "/marker" + std::to_string(i));
    WaitUntil([&] { return mon->GetSessionId() != first; }, 200);
  }
  ASSERT_EQ(mon->GetSessionId(), first + 1);

  // Three groups of three, each one save, all within the fixed second.
  std::vector<std::string> names;
  for (int group = 0; group < 3; ++group) {
    const uint32_t session = mon->GetSessionId();
    for (int i = 0; i < 3; ++i) {
      names.push_back("g" + std::to_string(group) + "_" + std::to_string(i) + ".txt");
      Touch(watched + "/" + names.back());
    }
    ASSERT_TRUE(WaitUntil([&] { return mon->GetSessionId() == session + 1; })) << group;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  ASSERT_EQ(manager->StopTask(task->GetTaskId()), 1);
  ASSERT_TRUE(WaitUntil([&] { return !task->IsRunning(); }));
  manager.reset();
  KEL_ClearTestClock();

  // One file per save: the first name, then "_2", "_3", "_4".
  const std::vector<std::string> files = qrxtest::ListDir(reports);
  ASSERT_EQ(files.size(), 4u) << testing::PrintToString(files);
  const std::string base = files[0].substr(0, files[0].size() - 4);
  for (const char* suffix : {"", "_2", "_3", "_4"})
    EXPECT_NE(std::find(files.begin(), files.end(), base + suffix + ".txt"), files.end())
        << base << suffix << " in " << testing::PrintToString(files);
  EXPECT_EQ(base.rfind("Quorix Disk Monitor Report ", 0), 0u) << base;
  EXPECT_EQ(base.substr(base.size() - 6), "080509") << base;
  // Every change of the three groups is in exactly one of them.
  for (const std::string& name : names) {
    int in = 0;
    for (const std::string& file : files)
      if (qrxtest::ReadFile(reports + "/" + file).find(name) != std::string::npos) ++in;
    EXPECT_EQ(in, 1) << name;
  }
}

}  // namespace
