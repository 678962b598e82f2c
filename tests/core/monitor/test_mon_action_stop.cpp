// A change monitor whose follow-up action is running, run through the task
// manager with the core action controller: a stop or a delete that comes
// while the action's command runs keeps the changes made meanwhile (they
// wait in the kernel's queue while the watchers are paused), and a pause
// or a continue given meanwhile is what the task does once the action
// ended.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "core/engines/KEL_BuiltinEngines.h"
#include "core/monitor/KEL_MonManager.h"
#include "core/tasks/KEL_Task.h"
#include "core/tasks/KEL_TaskManager.h"
#include "core/userdata/KEL_QuorUserData.h"
#include "platform/watch/KEL_FileSystemMonitor.h"
#include "tests/core/monitor/MonTaskRig.h"
#include "tests/core/monitor/MonTestUtil.h"
#include "tests/support/TestEnv.h"

namespace {

using montest::WaitUntil;

constexpr const char* kCommandRuns = "Executing Custom Command";

void Create(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fclose(f);
}

// Every saved report of `folder`, one after the other.
std::string SavedReports(const std::string& folder) {
  std::string text;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    text += qrxtest::ReadFile(entry.path().string());
  }
  return text;
}

size_t CountFiles(const std::string& folder) {
  size_t count = 0;
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator(folder, error);
       it != std::filesystem::directory_iterator(); ++it) {
    ++count;
  }
  return count;
}

class MonActionStop : public montest::MonTaskRig {
 protected:
  void TearDown() override {
    // A save into the test's FIFO left waiting is read to its end, so the
    // task manager's stop of it is not held up.
    std::atomic<bool> stopped{false};
    std::thread drain;
    if (reader >= 0) {
      drain = std::thread([&] {
        char buffer[4096];
        while (!stopped.load()) {
          if (read(reader, buffer, sizeof buffer) <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      });
    }
    MonTaskRig::TearDown();
    stopped = true;
    if (drain.joinable()) drain.join();
    if (reader >= 0) close(reader);
  }

  // Starts a monitor of `watched` whose action, every 3 changes, saves a
  // text report into `reports` (a new time-stamped name each time) and
  // then runs `command`; then makes changes ("first<n>.dat") until the
  // first action's command runs. That action's report holds them.
  void StartAndAct(const std::string& watched, const std::string& reports,
                   const std::string& command, KEL_TaskRef* task) {
    KEL_MonCommandOperation settings(&user);
    KEL_MonOperation* op = settings.GetOperation();
    op->SetFlags(KEL_FSMON_FNAME);
    op->SetEnableActions(1);
    op->SetActionChangeCount(3);
    op->SetSaveReport(1);
    op->SetReportType(1);
    op->SetReportFile(reports.c_str());
    op->SetExecuteCustomCommand(1);
    op->SetCustomCommandName(command.c_str());
    KEL_List<uint32_t> dirs;
    dirs.AddItem(KEL_INPUT_DIRECTORY, watched.c_str());
    ASSERT_EQ(KEL_DoMonitor(manager.get(), &settings, &dirs, "Acting", task, KEL_START_NOW, nullptr), 1);
    ASSERT_TRUE(WaitUntil([&] { return (*task)->GetStatus() == KEL_STATE_RUNNING; }));
    auto* mon = dynamic_cast<KEL_MonManager*>((*task)->GetProcessManager());
    ASSERT_NE(mon, nullptr);
    // The watch is in place once a change is recorded: until then a
    // change may come before it and go unseen.
    int made = 0;
    bool watching = false;
    while (made < 60 && !watching) {
      Create(watched + "/first" + std::to_string(made++) + ".dat");
      watching = WaitUntil([&] { return mon->GetTotalFiles() > 0 || (*task)->GetStatus() != KEL_STATE_RUNNING; }, 200);
    }
    ASSERT_TRUE(watching) << "no change was recorded";
    for (int i = 0; i < 2; ++i) Create(watched + "/first" + std::to_string(made++) + ".dat");
    ASSERT_TRUE(WaitUntil([&] { return (*task)->GetStatusString() == kCommandRuns; }))
        << "the first action never ran";
  }

  int reader = -1;  // the read end of a test's FIFO, when it has one
};

// Five files made while the action's command runs are in the report the
// stop saves, however the run ends: stopped or deleted, at once or a while
// after the changes; nothing was lost, so the run completed.
TEST_F(MonActionStop, ChangesMadeDuringTheActionReachTheStopsReport) {
  struct Case {
    const char* name;
    bool remove;  // delete the task instead of stopping it
    int afterMs;  // between the changes and the stop
  } cases[] = {{"stop at once", false, 0},
               {"stop later", false, 500},
               {"delete at once", true, 0},
               {"delete later", true, 500}};
  constexpr int kTrials = 5;
  int run = 0;
  for (const Case& c : cases) {
    for (int trial = 0; trial < kTrials; ++trial) {
      SCOPED_TRACE(std::string(c.name) + " #" + std::to_string(trial));
      const std::string tag = std::to_string(++run);
      const std::string watched = Folder("watched" + tag);
      const std::string reports = Folder("reports" + tag);
      KEL_TaskRef task;
      ASSERT_NO_FATAL_FAILURE(StartAndAct(watched, reports, "sleep 30", &task));
      ASSERT_TRUE(task);
      for (int i = 0; i < 5; ++i) Create(watched + "/late" + std::to_string(i) + ".dat");
      if (c.afterMs) std::this_thread::sleep_for(std::chrono::milliseconds(c.afterMs));
      if (c.remove) {
        ASSERT_EQ(manager->DeleteTask(task->GetTaskId()), 1);
        // A deleted task lets go of its manager once its stop is done.
        ASSERT_TRUE(WaitUntil([&] { return task->GetTaskManager() == nullptr; }, 30000));
      } else {
        ASSERT_EQ(manager->StopTask(task->GetTaskId()), 1);
        ASSERT_TRUE(WaitUntil([&] { return !task->IsRunning(); }, 30000));
        EXPECT_EQ(task->GetStatus(), KEL_STATE_COMPLETED) << task->GetStatusString();
      }
      const std::string saved = SavedReports(reports);
      for (int i = 0; i < 5; ++i) {
        EXPECT_NE(saved.find("late" + std::to_string(i) + ".dat"), std::string::npos)
            << "late" << i << ".dat is in no saved report";
      }
      if (c.remove) continue;
      manager->DeleteTask(task->GetTaskId());
      ASSERT_TRUE(WaitUntil([&] { return manager->GetTaskCount() == 0; }));
    }
  }
}

// A pause given while the action runs holds after it: the task stays
// paused, the changes made meanwhile wait and make no action, until
// Continue; then the next action saves them.
TEST_F(MonActionStop, APauseGivenDuringTheActionHoldsUntilContinue) {
  const std::string watched = Folder("watched");
  const std::string reports = Folder("reports");
  const std::string release = dir / "release";
  KEL_TaskRef task;
  ASSERT_NO_FATAL_FAILURE(
      StartAndAct(watched, reports, "while [ ! -e '" + release + "' ]; do sleep 0.02; done", &task));
  ASSERT_TRUE(task);
  ASSERT_EQ(manager->PauseTask(task->GetTaskId()), 1);
  ASSERT_EQ(task->GetReady()->Wait(30000), KEL_WAIT_SIGNALLED);
  // Enough for the next action.
  for (int i = 0; i < 3; ++i) Create(watched + "/held" + std::to_string(i) + ".dat");
  Create(release);
  ASSERT_TRUE(WaitUntil([&] { return task->GetStatusString() == "Paused"; }, 30000))
      << task->GetStatusString();
  EXPECT_EQ(task->GetStatus(), KEL_STATE_PAUSED);
  // Still paused a while later, with one report: no second action.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(task->GetStatus(), KEL_STATE_PAUSED);
  EXPECT_EQ(CountFiles(reports), 1u);
  EXPECT_EQ(SavedReports(reports).find("held"), std::string::npos);

  ASSERT_EQ(manager->ContinueTask(task->GetTaskId()), 1);
  EXPECT_TRUE(WaitUntil(
      [&] {
        const std::string saved = SavedReports(reports);
        return CountFiles(reports) == 2 && saved.find("held0.dat") != std::string::npos &&
               saved.find("held1.dat") != std::string::npos && saved.find("held2.dat") != std::string::npos;
      },
      30000))
      << "the next action after Continue saved the held changes";
  ASSERT_EQ(manager->StopTask(task->GetTaskId()), 1);
  ASSERT_TRUE(WaitUntil([&] { return !task->IsRunning(); }, 30000));
}

// A Continue given while the action runs lets the task watch meanwhile;
// once the action ended, the task says it runs, not what its action did
// last. The Continue comes while the action's save is written into a FIFO
// the test reads only afterwards, so the command's own status comes later.
TEST_F(MonActionStop, AContinueGivenDuringTheActionRunsOnAfterIt) {
  const std::string watched = Folder("watched");
  const std::string fifo = dir / "report.fifo";
  const std::string done = dir / "done";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Open before the save, which refuses a FIFO nobody reads; one page
  // holds less than the save writes.
  reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_GT(fcntl(reader, F_SETPIPE_SZ, 4096), 0);
  // Enough changes, with long names, that their report fills the pipe.
  constexpr uint32_t kChanges = 60;
  const std::string padding(120, 'p');
  KEL_MonCommandOperation settings(&user);
  KEL_MonOperation* op = settings.GetOperation();
  op->SetFlags(KEL_FSMON_FNAME);
  op->SetEnableActions(1);
  op->SetActionChangeCount(kChanges);
  op->SetSaveReport(1);
  op->SetReportType(1);
  op->SetReportFile(fifo.c_str());
  op->SetExecuteCustomCommand(1);
  op->SetCustomCommandName(("touch '" + done + "'").c_str());
  KEL_List<uint32_t> dirs;
  dirs.AddItem(KEL_INPUT_DIRECTORY, watched.c_str());
  KEL_TaskRef task;
  ASSERT_EQ(KEL_DoMonitor(manager.get(), &settings, &dirs, "Acting", &task, KEL_START_NOW, nullptr), 1);
  ASSERT_TRUE(WaitUntil([&] { return task->GetStatus() == KEL_STATE_RUNNING; }));
  auto* mon = dynamic_cast<KEL_MonManager*>(task->GetProcessManager());
  ASSERT_NE(mon, nullptr);
  uint32_t made = 0;
  while (made < 60 && mon->GetTotalFiles() == 0) {
    Create(watched + "/first" + std::to_string(made++) + ".dat");
    WaitUntil([&] { return mon->GetTotalFiles() > 0; }, 200);
  }
  ASSERT_GT(mon->GetTotalFiles(), 0u) << "no change was recorded";
  // One action's worth more, whatever came before the watch.
  for (uint32_t i = 0; i < kChanges; ++i) Create(watched + "/" + padding + std::to_string(i) + ".dat");
  // The action's save waits for the test to read.
  ASSERT_TRUE(WaitUntil([&] { return task->GetStatus() == KEL_STATE_PAUSED; }, 30000))
      << task->GetStatus() << " " << task->GetStatusString() << " " << mon->GetTotalFiles();
  ASSERT_EQ(manager->ContinueTask(task->GetTaskId()), 1);
  ASSERT_TRUE(WaitUntil([&] { return task->GetStatus() == KEL_STATE_RUNNING; }, 30000));
  EXPECT_FALSE(std::filesystem::exists(done)) << "the save did not wait for its reader";
  size_t total = 0;
  ASSERT_TRUE(WaitUntil(
      [&] {
        char buffer[65536];
        const ssize_t got = read(reader, buffer, sizeof buffer);
        if (got > 0) total += static_cast<size_t>(got);
        // The end of the save: the writer gone after its bytes.
        return got == 0 && total > 0;
      },
      30000));
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(done); }, 30000));
  EXPECT_TRUE(WaitUntil([&] { return task->GetStatusString() == "Running"; }, 30000))
      << task->GetStatusString();
  EXPECT_EQ(task->GetStatus(), KEL_STATE_RUNNING);
  ASSERT_EQ(manager->StopTask(task->GetTaskId()), 1);
  ASSERT_TRUE(WaitUntil([&] { return !task->IsRunning(); }, 30000));
}

}  // namespace
