// The job list dialog changing jobs while the real task thread walks the
// same list to start due ones: every job the thread starts is a whole one,
// and no job is lost or left behind.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLocale>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "core/commands/KEL_CommandInfo.h"
#include "core/commands/KEL_CommandList.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/tasks/KEL_Job.h"
#include "core/tasks/KEL_JobList.h"
#include "core/tasks/KEL_TaskManager.h"
#include "core/userdata/KEL_QuorUserData.h"
#include "gui/dialogs/KEL_CommandSelectDlg.h"
#include "gui/dialogs/KEL_JobDlg.h"
#include "gui/dialogs/KEL_JobsDlg.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "platform/time/KEL_Clock.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"

namespace test_jobs_dlg_thread {

using qrxtest::AnswerNextModal;

constexpr int kCommands = 8;
// Each round adds, edits and deletes one job, so the list is empty again before the next round
// begins.
constexpr int kRounds = 200;

std::string CommandName(int i) { return "Command number " + std::to_string(i); }

TEST(JobListWithTaskThread, AddsEditsAndDeletesAgainstTheJobWalk) {
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  KEL_SetTestClockLocal(2026, 5, 6, 9, 0, 0);
  qrxtest::TempDir dir;
  KEL_QuorUserData user(nullptr);
  user.SetTasksDirectory((dir.path() + "/data/tasks").c_str());
  user.SetMaxTaskCount(50);
  std::set<std::string> names;
  for (int i = 0; i < kCommands; ++i) {
    auto* info = new KEL_CommandInfo();
    info->SetId(static_cast<uint32_t>(i));
    info->SetName(CommandName(i).c_str());
    info->SetType(5);
    ASSERT_EQ(user.GetCommandList()->AddCommandInfo(info), 1);
    names.insert(CommandName(i));
  }
  // Atomic because the starter counts on the task thread while the test runs on its own.
  std::atomic<int> starts{0};
  std::atomic<int> broken{0};
  auto manager = std::make_unique<KEL_TaskManager>(nullptr, &user, nullptr);
  // Nothing is really started: the walk only has to see whole jobs.
  manager->SetJobStarter([&](KEL_TaskManager*, const char* name) {
    ++starts;
    // The set is filled before the manager exists and only read afterwards, so it needs no lock. A
    // null or unknown name would mean that the walk saw a job half written.
    if (!name || names.count(name) == 0) ++broken;
    return 1;
  });
  // Comes after the starter and the names are in place, so the walk finds both ready.
  ASSERT_EQ(manager->Init(0), 1);

  qrxtest::PromptScript prompts;
  KEL_JobsDlg dialog(nullptr, &user);
  ASSERT_EQ(dialog.FillDialog(), 1);
  dialog.show();
  for (int round = 0; round < kRounds; ++round) {
    // Goes through the eight commands in turn. The previous round's job is gone by then, so using
    // a command again raises no duplicate warning.
    const int command = round % kCommands;
    // Add: the picked command, every minute, enabled.
    AnswerNextModal([command](QDialog* d) {
      auto* editor = qobject_cast<KEL_JobDlg*>(d);
      ASSERT_NE(editor, nullptr);
      AnswerNextModal([command](QDialog* p) {
        auto* picker = qobject_cast<KEL_CommandSelectDlg*>(p);
        ASSERT_NE(picker, nullptr);
        picker->GetTree()->setCurrentItem(picker->GetTree()->topLevelItem(command));
        picker->GetSelectButton()->click();
      });
      editor->SelectCommand();
      editor->GetEnableBox()->setChecked(true);
      editor->GetCountBox()->setValue(1);
      editor->GetSaveButton()->click();
    });
    dialog.AddJob();
    QTreeWidget* tree = dialog.GetTree();
    ASSERT_EQ(tree->topLevelItemCount(), 1) << round;
    // Due now for the walk, then written back while it may be walking.
    KEL_AdvanceTestClock(61);
    // The clock has just moved 61 seconds, past the job's one minute. Every tenth round waits 110
    // ms to give the walk time to run; the others wait 1 ms, so the edit follows closely.
    QTest::qWait(round % 10 == 0 ? 110 : 1);
    tree->setCurrentItem(tree->topLevelItem(0));
    tree->topLevelItem(0)->setSelected(true);
    AnswerNextModal([round](QDialog* d) {
      auto* editor = qobject_cast<KEL_JobDlg*>(d);
      ASSERT_NE(editor, nullptr);
      // Gives 1, 2 or 3 minutes. The 181 seconds added below exceed even the longest, so the job
      // is due again when it is deleted.
      editor->GetCountBox()->setValue(1 + round % 3);
      editor->GetSaveButton()->click();
    });
    dialog.EditJob();
    dialog.UpdateJobList();
    KEL_AdvanceTestClock(181);
    QTest::qWait(1);
    tree->setCurrentItem(tree->topLevelItem(0));
    tree->topLevelItem(0)->setSelected(true);
    dialog.DeleteJob();
    ASSERT_EQ(tree->topLevelItemCount(), 0) << round;
    // The task thread walks the same list, so the test takes the lists' lock to read it. The lock
    // ends with the round, before the dialog works on the list again.
    std::lock_guard<std::recursive_mutex> lock(user.GetListsLock());
    ASSERT_EQ(user.GetJobList()->GetCount(), 0u) << round;
    // Each round uses up exactly one id and none comes back, so after round 0 the next id is 1.
    ASSERT_EQ(user.GetJobList()->GetNextJobId(), static_cast<uint32_t>(round + 1));
  }
  // The manager goes first, so the counters are read after its work has ended and the clock is
  // cleared without it.
  manager.reset();
  EXPECT_EQ(broken.load(), 0);
  EXPECT_GT(starts.load(), 0);  // the walk did run against the dialog
  EXPECT_EQ(prompts.count(), 0u);
  KEL_ClearTestClock();
}

}  // namespace
