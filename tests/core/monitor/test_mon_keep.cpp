// The change monitor keeps every change it records until a save held it,
// run through the task manager with the core action controller: bursts
// larger than the action count, changes that arrive while an action runs,
// a change cap below the action count, and a follow-up command that never
// ends while other tasks wait to start.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/config/KEL_QuorConfigUser.h"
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

void Touch(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fclose(f);
}

// The numbers of the names "<prefix><n>.dat" that `text` holds.
void CollectNames(const std::string& text, const std::string& prefix, std::set<int>* out) {
  const std::regex name("/" + prefix + "([0-9]+)\\.dat");
  for (std::sregex_iterator it(text.begin(), text.end(), name), end; it != end; ++it) {
    out->insert(std::stoi((*it)[1].str()));
  }
}

// The numbers of the names "<prefix><n>.dat" the monitor's report holds.
std::set<int> ReportNames(KEL_MonManager* mon, const std::string& prefix) {
  std::string text;
  mon->GetReady()->Wait(KEL_INFINITE);
  for (const tagKEL_MONITOR_CHANGE* c = mon->GetMonReport()->GetChangeList()->first; c;
       c = c->newer) {
    text += std::string("/") + c->name + "\n";
  }
  mon->GetReady()->Set();
  std::set<int> names;
  CollectNames(text, prefix, &names);
  return names;
}

// The numbers of the names "<prefix><n>.dat" in every file of `folder`.
std::set<int> SavedNames(const std::string& folder, const std::string& prefix) {
  std::set<int> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    CollectNames(qrxtest::ReadFile(entry.path().string()), prefix, &names);
  }
  return names;
}

// A monitor that saves every `actionCount` changes as text into `report`
// (one name, replaced by each save) and then copies the save into `kept`
// under a name of its own.
void SaveAndKeep(KEL_MonOperation* op, uint32_t actionCount, const std::string& report,
                 const std::string& kept) {
  op->SetFlags(KEL_FSMON_FNAME);
  op->SetEnableActions(1);
  op->SetActionChangeCount(actionCount);
  op->SetSaveReport(1);
  op->SetReportType(1);
  op->SetReportFile(report.c_str());
  op->SetExecuteCustomCommand(1);
  const std::string copy = "cp '" + report + "' '" + kept + "/save.'$$";
  op->SetCustomCommandName(copy.c_str());
}

size_t CountNotSaved(const qrxtest::ReportCapture& reports) {
  const std::regex line("([0-9]+) Changes Not Saved \\(Change Limit\\)");
  size_t total = 0;
  for (const std::string& text : reports.texts()) {
    std::smatch match;
    if (std::regex_search(text, match, line)) total += std::stoul(match[1].str());
  }
  return total;
}

class MonKeep : public montest::MonTaskRig {
 protected:
  // Starts a monitor of `watched` with the core action controller, once its
  // watches are in place (a marker file was recorded).
  KEL_MonManager* Start(KEL_MonCommandOperation* command, const std::string& watched,
                        KEL_TaskRef* task) {
    KEL_List<uint32_t> dirs;
    dirs.AddItem(KEL_INPUT_DIRECTORY, watched.c_str());
    EXPECT_EQ(KEL_DoMonitor(manager.get(), command, &dirs, "Keep", task, KEL_START_NOW, nullptr),
              1);
    if (!*task) return nullptr;
    EXPECT_TRUE(WaitUntil([&] { return (*task)->GetStatus() == KEL_STATE_RUNNING; }));
    auto* mon = dynamic_cast<KEL_MonManager*>((*task)->GetProcessManager());
    if (!mon) return nullptr;
    for (int i = 0; i < 50; ++i) {
      Touch(watched + "/settle" + std::to_string(i) + ".txt");
      if (WaitUntil([&] { return mon->GetTotalFiles() > 0 || mon->GetSessionId() > 1; }, 200)) {
        break;
      }
    }
    return mon;
  }

  void Stop(const KEL_TaskRef& task) {
    ASSERT_EQ(manager->StopTask(task->GetTaskId()), 1);
    ASSERT_TRUE(WaitUntil([&] { return !task->IsRunning(); }, 30000));
  }

};

// Every change of a burst larger than the action count reaches a saved
// report: each save writes all the changes since the last one, and only
// those leave the list. A follow-up command keeps a copy of each save (the
// report file is one name), the save at the stop writes the rest.
TEST_F(MonKeep, EveryChangeOfABurstReachesASavedReport) {
  struct Case {
    uint32_t files;
    uint32_t actionCount;
  } cases[] = {{30, 3}, {5000, 1000}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.files);
    const std::string tag = std::to_string(++n);
    const std::string watched = Folder("watched" + tag);
    const std::string out = Folder("out" + tag);
    const std::string kept = Folder("kept" + tag);
    const std::string report = out + "/changes.txt";
    KEL_MonCommandOperation command(&user);
    SaveAndKeep(command.GetOperation(), c.actionCount, report, kept);
    KEL_TaskRef task;
    KEL_MonManager* mon = Start(&command, watched, &task);
    ASSERT_NE(mon, nullptr);

    for (uint32_t i = 0; i < c.files; ++i) Touch(watched + "/burst" + std::to_string(i) + ".dat");
    // Saved or still held, every one of them, once the actions that were
    // due ran.
    WaitUntil(
        [&] {
          std::set<int> all = SavedNames(kept, "burst");
          const std::set<int> held = ReportNames(mon, "burst");
          all.insert(held.begin(), held.end());
          return all.size() == c.files && held.size() < c.actionCount &&
                 task->GetStatus() == KEL_STATE_RUNNING;
        },
        30000);
    Stop(task);
    EXPECT_EQ(task->GetStatus(), KEL_STATE_COMPLETED);
    std::set<int> saved = SavedNames(kept, "burst");
    CollectNames(qrxtest::ReadFile(report), "burst", &saved);
    EXPECT_EQ(saved.size(), c.files);
    for (uint32_t i = 0; i < c.files && saved.size() != c.files; ++i) {
      if (!saved.count(static_cast<int>(i))) {
        ADD_FAILURE() << "burst" << i << ".dat is in no saved report";
        break;
      }
    }
  }
}

// Changes that arrive while an action runs wait for it: with every save
// failing, each of 30,000 files created while an action runs every 100
// changes is still held afterwards, in several runs.
TEST_F(MonKeep, ChangesDuringFailingActionsAreAllKept) {
  qrxtest::ReportCapture reports;  // an "Action Failed" warning per action
  constexpr int kFiles = 30000;
  for (int run = 0; run < 5; ++run) {
    SCOPED_TRACE(run);
    const std::string tag = std::to_string(run);
    const std::string watched = Folder("busy" + tag);
    // The report's folder is a file: every save fails.
    const std::string blocked = dir / ("blocked" + tag);
    Touch(blocked);
    KEL_MonCommandOperation command(&user);
    KEL_MonOperation* op = command.GetOperation();
    op->SetFlags(KEL_FSMON_FNAME);
    op->SetEnableActions(1);
    op->SetActionChangeCount(100);
    op->SetSaveReport(1);
    op->SetReportType(1);
    op->SetReportFile((blocked + "/changes.txt").c_str());
    KEL_TaskRef task;
    KEL_MonManager* mon = Start(&command, watched, &task);
    ASSERT_NE(mon, nullptr);

    for (int i = 0; i < kFiles; ++i) Touch(watched + "/f" + std::to_string(i) + ".dat");
    WaitUntil([&] { return ReportNames(mon, "f").size() == kFiles; }, 60000);
    const std::set<int> held = ReportNames(mon, "f");
    EXPECT_EQ(held.size(), static_cast<size_t>(kFiles));
    EXPECT_GT(mon->GetCarriedChanges(), 0u) << "the actions ran and failed";
    Stop(task);
    EXPECT_EQ(task->GetStatus(), KEL_STATE_COMPLETED_ERRORS);
    manager->DeleteTask(task->GetTaskId());
    ASSERT_TRUE(WaitUntil([&] { return manager->GetTaskCount() == 0; }));
  }
}

// A change cap below the action count may push out changes a failed save
// kept; the log then says how many were not saved. Each kept change either
// reaches the next report or is counted there.
TEST_F(MonKeep, KeptChangesTheCapPushesOutAreCounted) {
  qrxtest::ReportCapture reports;
  const std::string watched = Folder("capped");
  const std::string out = dir / "capout";
  const std::string kept = Folder("capkept");
  const std::string report = out + "/changes.txt";
  Touch(out);  // a file: the first save fails
  KEL_MonCommandOperation command(&user);
  SaveAndKeep(command.GetOperation(), 5, report, kept);
  command.GetOperation()->SetMaxChange(3);
  KEL_TaskRef task;
  KEL_MonManager* mon = Start(&command, watched, &task);
  ASSERT_NE(mon, nullptr);

  for (int i = 0; i < 5; ++i) Touch(watched + "/old" + std::to_string(i) + ".dat");
  ASSERT_TRUE(WaitUntil([&] { return mon->GetCarriedChanges() > 0; }));
  ASSERT_EQ(std::remove(out.c_str()), 0);
  ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
  for (int i = 0; i < 5; ++i) Touch(watched + "/new" + std::to_string(i) + ".dat");
  ASSERT_TRUE(WaitUntil([&] { return SavedNames(kept, "new").size() == 5; }));
  Stop(task);

  const size_t inReports = SavedNames(kept, "old").size();
  const size_t notSaved = CountNotSaved(reports);
  EXPECT_GE(notSaved, 5 - inReports) << inReports << " of 5 kept changes in a report";
}

// The follow-up command runs beside the task manager: while the monitor's
// command sleeps, another task submitted to start now starts, and a stop
// of the monitor ends its command.
TEST_F(MonKeep, ACommandThatNeverEndsHoldsUpOnlyItsOwnMonitor) {
  const std::string watched = Folder("sleepy");
  KEL_MonCommandOperation command(&user);
  KEL_MonOperation* op = command.GetOperation();
  op->SetFlags(KEL_FSMON_FNAME);
  op->SetEnableActions(1);
  op->SetActionChangeCount(1);
  op->SetExecuteCustomCommand(1);
  op->SetCustomCommandName("sleep 300");
  KEL_TaskRef sleeper;
  ASSERT_NE(Start(&command, watched, &sleeper), nullptr);
  ASSERT_TRUE(WaitUntil([&] { return sleeper->GetStatusString() == "Executing Custom Command"; }));

  const std::string other = Folder("other");
  KEL_MonCommandOperation plain(&user);
  plain.GetOperation()->SetFlags(KEL_FSMON_FNAME);
  KEL_List<uint32_t> dirs;
  dirs.AddItem(KEL_INPUT_DIRECTORY, other.c_str());
  KEL_TaskRef second;
  ASSERT_EQ(KEL_DoMonitor(manager.get(), &plain, &dirs, "Other", &second, KEL_START_NOW, nullptr),
            1);
  EXPECT_TRUE(WaitUntil([&] { return second->GetStatus() == KEL_STATE_RUNNING; }, 2000))
      << "the second task waited for the first one's command";

  Stop(sleeper);
  EXPECT_EQ(sleeper->GetStatus(), KEL_STATE_COMPLETED);
  Stop(second);
}

}  // namespace
