// The change-monitor window following a real monitor run through the task
// manager, over a temporary tree watched with inotify.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/base/KEL_ProcessState.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/engines/KEL_BuiltinEngines.h"
#include "core/monitor/KEL_MonManager.h"
#include "core/monitor/KEL_MonOperation.h"
#include "core/tasks/KEL_Task.h"
#include "core/tasks/KEL_TaskManager.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_ToolButton.h"
#include "platform/sync/KEL_Event.h"
#include "platform/time/KEL_Clock.h"
#include "platform/watch/KEL_FileSystemMonitor.h"
#include "tests/gui/monitor/MonWindowRig.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using montest::WaitUntil;
using qrxtest::MonWindow;

void Touch(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fputs("x", f);
  std::fclose(f);
}

class MonWindowLive : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KEL_RegisterEngines(), 1);
    watched = dir / "watched";
    ASSERT_EQ(mkdir(watched.c_str(), 0755), 0);
    user.SetTasksDirectory((dir.path() + "/tasks").c_str());
    user.SetMaxTaskCount(10);
    manager = std::make_unique<KEL_TaskManager>(nullptr, &user, nullptr);
    ASSERT_EQ(manager->Init(1), 1);
  }
  void TearDown() override { manager.reset(); }

  // Starts a monitor of the watched folder with `maxChange` and waits until
  // its watches record.
  KEL_MonManager* StartMonitor(uint32_t maxChange, KEL_TaskRef* task,
                               uint32_t listChanges = KEL_MON_DEFAULT_LIST_CHANGES,
                               uint32_t flags = KEL_FSMON_FNAME) {
    KEL_MonCommandOperation command(&user);
    command.GetOperation()->SetFlags(flags);
    command.GetOperation()->SetMaxChange(maxChange);
    command.GetOperation()->SetListChanges(listChanges);
    KEL_List<uint32_t> dirs;
    dirs.AddItem(KEL_INPUT_DIRECTORY, watched.c_str());
    EXPECT_EQ(KEL_DoMonitor(manager.get(), &command, &dirs, "Watch", task, KEL_START_NOW, nullptr), 1);
    if (!*task) return nullptr;
    EXPECT_TRUE(WaitUntil([&] { return (*task)->GetStatus() == KEL_STATE_RUNNING; }));
    auto* mon = dynamic_cast<KEL_MonManager*>((*task)->GetProcessManager());
    if (!mon) return nullptr;
    for (int i = 0; i < 50 && mon->GetTotalFiles() == 0; ++i) {
      Touch(watched + "/settle" + std::to_string(i));
      WaitUntil([&] { return mon->GetTotalFiles() > 0; }, 200);
    }
    EXPECT_GT(mon->GetTotalFiles(), 0u);
    return mon;
  }

  uint32_t Changes(KEL_MonReport* report) {
    KEL_MonReportLock lock(report);
    return report->GetChangeCount();
  }

  qrxtest::TempDir dir;
  std::string watched;
  KEL_AppContext context;
  KEL_QuorConfigUser& user = *context.GetConfigUser();
  std::unique_ptr<KEL_TaskManager> manager;
};

TEST_F(MonWindowLive, ARealRunIsFollowedAHundredChangesATick) {
  KEL_TaskRef task;
  KEL_MonManager* mon = StartMonitor(0xFFFFFFFFu, &task);
  ASSERT_NE(mon, nullptr);
  KEL_MonReport* report = mon->GetMonReport();
  MonWindow window(nullptr, context, manager.get(), task.get(), report, 0);
  QAbstractItemModelTester tester(window.GetChangeModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  EXPECT_EQ(window.windowTitle(), "Watch");
  ASSERT_EQ(window.UpdateDialog(), 1);
  ASSERT_EQ(window.IsActive(), 1);
  EXPECT_EQ(window.GetStatusText()->text(), "Disk Monitor is Active ...");
  EXPECT_TRUE(window.GetStopButton()->isEnabled());
  EXPECT_FALSE(window.GetSaveButton()->isEnabled());

  // 250 files created, 20 renamed, 30 deleted.
  for (int i = 0; i < 250; ++i) Touch(watched + "/f" + std::to_string(i) + ".dat");
  for (int i = 0; i < 20; ++i)
    ASSERT_EQ(std::rename((watched + "/f" + std::to_string(i) + ".dat").c_str(),
                          (watched + "/r" + std::to_string(i) + ".txt").c_str()),
              0);
  for (int i = 100; i < 130; ++i) ASSERT_EQ(std::remove((watched + "/f" + std::to_string(i) + ".dat").c_str()), 0);
  const std::string lastDeleted = watched + "/f129.dat";
  ASSERT_TRUE(WaitUntil([&] {
    KEL_MonReportLock lock(report);
    const tagKEL_MONITOR_CHANGE* last = report->GetChangeList()->last;
    return last && last->kind == 1 && std::string(last->name) == "f129.dat";
  }));
  const uint32_t total = Changes(report);
  ASSERT_GE(total, 250u + 40u + 30u);
  int ticks = 0;
  int before = window.Rows();
  ASSERT_TRUE(WaitUntil([&] {
    window.Tick();
    ++ticks;
    EXPECT_LE(window.Rows() - before, 100);
    before = window.Rows();
    return static_cast<uint32_t>(window.Rows()) == total;
  }, 30000));
  EXPECT_GE(ticks, 4);
  ASSERT_TRUE(window.Settle(*report));
  EXPECT_EQ(window.GetProgressBar()->value(), 100);
  EXPECT_EQ(window.GetChangesLabel()->text(), QString("Changes: %1").arg(total));
  const std::vector<std::string> names = window.Names();
  int created = 0, renamedFrom = 0, renamedTo = 0, deleted = 0;
  for (int row = 0; row < window.Rows(); ++row) {
    const auto& r = window.GetChangeModel()->RowAt(static_cast<size_t>(row));
    ASSERT_EQ(r.name.rfind(watched + "/", 0), 0u) << r.name;
    created += r.kind == 0;
    renamedFrom += r.kind == 3;
    renamedTo += r.kind == 4;
    deleted += r.kind == 1;
  }
  EXPECT_GE(created, 250);
  EXPECT_EQ(renamedFrom, 20);
  EXPECT_EQ(renamedTo, 20);
  EXPECT_EQ(deleted, 30);
  EXPECT_EQ(names.back(), lastDeleted);
  // Every record went back to the display: its records are all free again.
  EXPECT_EQ(window.GetDisplay()->GetOutputQueue()->GetCount(), 0u);
  // The change-type categories of the run.
  window.GetModeCombo()->setCurrentIndex(1);
  ASSERT_TRUE(window.Settle(*report));
  const int renamed = window.GetClsModel()->RowOfName("Renamed Files");
  ASSERT_GE(renamed, 0);
  EXPECT_EQ(window.GetClsModel()->GetCategories()[static_cast<size_t>(renamed)].count, 40u);

  // Reset: a new session with an empty list.
  window.GetResetButton()->click();
  EXPECT_EQ(window.Rows(), 0);
  // Nothing to catch up with at a new session's start.
  window.Tick();
  if (Changes(report) == 0) {
    EXPECT_EQ(window.GetProgressBar()->value(), 0);
  }
  ASSERT_TRUE(window.Settle(*report));
  EXPECT_EQ(static_cast<uint32_t>(window.Rows()), Changes(report));
  Touch(watched + "/after-reset.txt");
  ASSERT_TRUE(WaitUntil([&] {
    window.Tick();
    const std::vector<std::string> now = window.Names();
    return !now.empty() && now.back() == watched + "/after-reset.txt";
  }));

  // Stopped: following ends at the next tick, Save becomes available.
  window.GetStopButton()->click();
  ASSERT_TRUE(WaitUntil([&] { return !task->IsActive(); }));
  window.Tick();
  EXPECT_EQ(window.IsActive(), 0);
  EXPECT_EQ(window.GetStatusText()->text(), "Operation Successfully Completed");
  EXPECT_TRUE(window.GetSaveButton()->isEnabled());
  EXPECT_FALSE(window.GetStopButton()->isEnabled());
}

TEST_F(MonWindowLive, AMaximumOfThreeKeepsTheNewestThree) {
  KEL_TaskRef task;
  KEL_MonManager* mon = StartMonitor(3, &task);
  ASSERT_NE(mon, nullptr);
  KEL_MonReport* report = mon->GetMonReport();
  MonWindow window(nullptr, context, manager.get(), task.get(), report, 0);
  ASSERT_EQ(window.UpdateDialog(), 1);
  for (int i = 0; i < 5; ++i) {
    Touch(watched + "/n" + std::to_string(i));
    // One at a time, so the window lists each before the run trims it.
    ASSERT_TRUE(WaitUntil([&] {
      window.Tick();
      const std::vector<std::string> now = window.Names();
      return !now.empty() && now.back() == watched + "/n" + std::to_string(i);
    }));
  }
  const std::vector<std::string> expected = {watched + "/n2", watched + "/n3", watched + "/n4"};
  EXPECT_EQ(window.Names(), expected);
  window.StopMonitor();
}

// The window's own cap: it lists the newest three and says how many older
// ones it does not show, while the engine's report keeps every change.
TEST_F(MonWindowLive, AWindowCapOfThreeListsTheNewestThreeAndTheReportKeepsAll) {
  KEL_TaskRef task;
  KEL_MonManager* mon = StartMonitor(KEL_MON_ALL_CHANGES, &task, 3);
  ASSERT_NE(mon, nullptr);
  KEL_MonReport* report = mon->GetMonReport();
  MonWindow window(nullptr, context, manager.get(), task.get(), report, 0);
  ASSERT_EQ(window.UpdateDialog(), 1);
  for (int i = 0; i < 5; ++i) Touch(watched + "/n" + std::to_string(i));
  ASSERT_TRUE(WaitUntil([&] {
    window.Tick();
    const std::vector<std::string> now = window.Names();
    return !now.empty() && now.back() == watched + "/n4";
  }));
  ASSERT_TRUE(window.Settle(*report));
  const std::vector<std::string> expected = {watched + "/n2", watched + "/n3", watched + "/n4"};
  EXPECT_EQ(window.Names(), expected);
  const uint32_t all = Changes(report);
  EXPECT_GE(all, 6u);  // the settling file and the five
  EXPECT_EQ(window.GetChangeModel()->Dropped(), all - 3);
  EXPECT_FALSE(window.GetDroppedLabel()->isHidden());
  EXPECT_EQ(window.GetDroppedLabel()->text(), QString("%1 older changes not shown").arg(all - 3));
  window.StopMonitor();
}

// A touch, an append and a change of mode of a watched file, each read by
// the watcher as one piece: one "Modified" row each (the change types have
// no kind of their own for a change of mode); while they come the rate says
// so.
TEST_F(MonWindowLive, ATouchAnAppendAndAChmodListOneModifiedRowEach) {
  const std::string file = watched + "/a.txt";
  Touch(file);
  KEL_TaskRef task;
  KEL_MonManager* mon = StartMonitor(KEL_MON_ALL_CHANGES, &task, KEL_MON_DEFAULT_LIST_CHANGES,
                                     KEL_FSMON_FNAME | KEL_FSMON_ATTR | KEL_FSMON_SIZE | KEL_FSMON_MTIME);
  ASSERT_NE(mon, nullptr);
  KEL_MonReport* report = mon->GetMonReport();
  MonWindow window(nullptr, context, manager.get(), task.get(), report, 0);
  ASSERT_EQ(window.UpdateDialog(), 1);
  // The watcher reads once each change is complete: held at the gate
  // (which outlives the watcher).
  static KEL_Event gate(1, 1);
  KEL_FsMonSetReadGate(&gate);
  const struct {
    const char* name;
    void (*act)(const std::string&);
  } changes[] = {
      {"touch",
       [](const std::string& p) {
         const int fd = open(p.c_str(), O_WRONLY);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(futimens(fd, nullptr), 0);
         close(fd);
       }},
      {"append",
       [](const std::string& p) {
         const int fd = open(p.c_str(), O_WRONLY | O_APPEND);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(write(fd, "more", 4), 4);
         close(fd);
       }},
      {"chmod", [](const std::string& p) { ASSERT_EQ(chmod(p.c_str(), 0600), 0); }},
  };
  int mark = 0;
  bool rated = false;
  for (const auto& change : changes) {
    SCOPED_TRACE(change.name);
    gate.Reset();
    change.act(file);
    gate.Set();
    // A marker after it: once listed, the change before it is listed too.
    const std::string marker = watched + "/mark" + std::to_string(++mark);
    Touch(marker);
    ASSERT_TRUE(WaitUntil([&] {
      window.Tick();
      rated = rated || window.GetRateLabel()->text() != "Rate: 0.00 Changes/Sec";
      const std::vector<std::string> now = window.Names();
      return std::find(now.begin(), now.end(), marker) != now.end();
    }));
  }
  KEL_FsMonSetReadGate(nullptr);
  EXPECT_TRUE(rated) << "the rate counts the changes of the last seconds";
  ASSERT_TRUE(window.Settle(*report));
  QStringList types;
  const std::vector<std::string> names = window.Names();
  for (size_t row = 0; row < names.size(); ++row)
    if (names[row] == file) types << window.Cell(static_cast<int>(row), 3);
  EXPECT_EQ(types, QStringList({"Modified", "Modified", "Modified"}));
  window.StopMonitor();
}

// Actions every 20 changes: the task manager calls the window around each
// session reset while the GUI thread ticks, switches modes and filters.
// Each new session empties the list and restarts the categories unfiltered.
TEST_F(MonWindowLive, ActionCyclesAgainstTicksModesAndFilters) {
  KEL_MonCommandOperation command(&user);
  command.GetOperation()->SetFlags(KEL_FSMON_FNAME);
  command.GetOperation()->SetEnableActions(1);
  command.GetOperation()->SetActionChangeCount(20);
  KEL_List<uint32_t> dirs;
  dirs.AddItem(KEL_INPUT_DIRECTORY, watched.c_str());
  KEL_TaskRef task;
  ASSERT_EQ(KEL_DoMonitor(manager.get(), &command, &dirs, "Cycle", &task, KEL_START_NOW, nullptr), 1);
  ASSERT_TRUE(WaitUntil([&] { return task->GetStatus() == KEL_STATE_RUNNING; }));
  auto* mon = dynamic_cast<KEL_MonManager*>(task->GetProcessManager());
  ASSERT_NE(mon, nullptr);
  KEL_MonReport* report = mon->GetMonReport();
  auto window = std::make_unique<MonWindow>(nullptr, context, manager.get(), task.get(), report, 0);
  ASSERT_EQ(window->UpdateDialog(), 1);
  const uint32_t firstSession = mon->GetSessionId();
  int file = 0;
  for (int round = 0; round < 60; ++round) {
    for (int i = 0; i < 3; ++i) Touch(watched + "/c" + std::to_string(file++) + (i % 2 ? ".txt" : ".dat"));
    window->Tick();
    if (round % 10 == 3) window->GetModeCombo()->setCurrentIndex((round / 10) % 2);
    if (round % 10 == 6) {
      window->SelectCategories({"TXT Files", "Created Files"});
      window->ClsSetFilters();
    }
    if (round % 20 == 9) window->GetViewOwnerAction()->trigger();
    KEL_Sleep(5);
  }
  ASSERT_TRUE(WaitUntil([&] { return mon->GetSessionId() >= firstSession + 3; }, 20000));
  // Quiet again: the last session is listed whole, unfiltered after a reset.
  ASSERT_TRUE(window->Settle(*report));
  KEL_Sleep(200);
  ASSERT_TRUE(window->Settle(*report));
  if (window->IsFilterActive() == 0) {
    EXPECT_EQ(static_cast<uint32_t>(window->Rows()), Changes(report));
  }
  EXPECT_LT(static_cast<uint32_t>(window->Rows()), 20u);
  // Destroyed while the monitor runs: the callback is gone first.
  window.reset();
  for (int i = 0; i < 45; ++i) Touch(watched + "/late" + std::to_string(i));
  const uint32_t session = mon->GetSessionId();
  ASSERT_TRUE(WaitUntil([&] { return mon->GetSessionId() > session; }, 20000));
  ASSERT_EQ(manager->StopTask(task->GetTaskId()), 1);
  ASSERT_TRUE(WaitUntil([&] { return !task->IsActive(); }));
}

}  // namespace
