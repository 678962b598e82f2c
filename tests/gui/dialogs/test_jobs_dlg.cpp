// The periodic job list over a real user configuration, driven by calling
// its refresh with the test clock moved between calls.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>

#include <memory>
#include <string>
#include <vector>

#include "core/commands/KEL_CommandInfo.h"
#include "core/commands/KEL_CommandList.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/tasks/KEL_Job.h"
#include "core/tasks/KEL_JobList.h"
#include "core/userdata/KEL_QuorUserData.h"
#include "gui/dialogs/KEL_CommandSelectDlg.h"
#include "gui/dialogs/KEL_JobDlg.h"
#include "gui/dialogs/KEL_JobsDlg.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "platform/time/KEL_Clock.h"
#include "tests/support/gui/GuiTest.h"

namespace test_jobs_dlg {

using qrxtest::AnswerNextModal;
using qrxtest::Focused;
using qrxtest::PromptScript;

using Rows = std::vector<std::vector<std::string>>;  // name, status, next start

// Reads columns 1 to 3 as text. Column 0 is left out because it carries the icon and, as user
// data, the job's id.
Rows Shown(QTreeWidget* tree) {
  Rows out;
  for (int i = 0; i < tree->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = tree->topLevelItem(i);
    out.push_back({item->text(1).toUtf8().toStdString(), item->text(2).toStdString(),
                   item->text(3).toStdString()});
  }
  return out;
}

std::string Status(KEL_JobsDlg* dialog) { return dialog->GetStatusLabel()->text().toStdString(); }

// Compares the label's style sheet with one built for the wanted kind. The label's own font size
// and weight go into the second one, so that only the kind can make the two differ.
bool StatusKind(KEL_JobsDlg* dialog, unsigned long kind) {
  KEL_QuorStatusLabel* label = dialog->GetStatusLabel();
  return label->styleSheet() ==
         KEL_QuorStatusLabel::BuildStyleSheet(kind, label->GetFontSize(), label->GetBoldFont());
}

// Sets the selection and the current row apart from each other. NoUpdate moves the current item
// without touching the selection, so several rows can be selected while one of them is current. A
// negative current leaves the current item where it was.
void Select(QTreeWidget* tree, const std::vector<int>& rows, int current) {
  tree->clearSelection();
  for (int row : rows) tree->topLevelItem(row)->setSelected(true);
  if (current >= 0)
    tree->setCurrentItem(tree->topLevelItem(current), 0, QItemSelectionModel::NoUpdate);
}

// Supplies three commands and a clock that stands still until a test moves it, so next start times
// can be compared to the second. The job list starts empty and each test adds the jobs it needs.
class JobList : public ::testing::Test {
 protected:
  void SetUp() override {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    KEL_SetTestClockLocal(2026, 3, 4, 10, 0, 0);
    uint32_t id = 0;
    for (const char* name : {"Find reports", "Hash backups", "Copy home"}) {
      auto* info = new KEL_CommandInfo();
      info->SetId(id++);
      info->SetName(name);
      // The id was already raised two lines above, so it is 1 for the first command: Find reports
      // gets type 0 and the other two get 5.
      info->SetType(id == 1 ? 0 : 5);
      ASSERT_EQ(user_.GetCommandList()->AddCommandInfo(info), 1);
    }
  }
  // The test clock is set through free functions and not held by the fixture, so without this it
  // would carry over into tests that run later in the same process.
  void TearDown() override { KEL_ClearTestClock(); }
  // Puts a job straight into the list, past the dialog. Reset comes after the setters because the
  // next start follows from their values: a count of 10 in minutes lies 600 seconds ahead, in
  // hours 36000.
  KEL_Job* AddJob(const char* name, int enable, uint32_t units = KEL_JOB_MINUTES) {
    KEL_Job* job = nullptr;
    EXPECT_EQ(user_.GetJobList()->AddJobA(&job), 1);
    job->SetCommandName(name);
    job->SetJobUnits(units);
    job->SetUnitsValue(10);
    job->SetDayOfWeek(2);
    job->SetTimeOfDay("08:30");
    job->SetEnable(enable);
    EXPECT_EQ(job->Reset(), 1);
    return job;
  }
  KEL_QuorUserData user_{nullptr};
  PromptScript prompts_;
};

TEST_F(JobList, FillCountsActiveJobsWithPluralsAndKinds) {
  {
    // The block ends this dialog's life before jobs are added, so each later dialog starts from a
    // fresh fill.
    KEL_JobsDlg dialog(nullptr, &user_);
    EXPECT_EQ(dialog.windowTitle(), "Periodic Jobs");
    EXPECT_EQ(Status(&dialog), "No Active Jobs");
    // Refreshing starts with FillDialog, not with construction; until then the label holds a
    // different text from the one for a filled but empty list.
    EXPECT_FALSE(dialog.IsRefreshing());
    ASSERT_EQ(dialog.FillDialog(), 1);
    EXPECT_TRUE(dialog.IsRefreshing());
    EXPECT_EQ(dialog.GetTree()->topLevelItemCount(), 0);
    EXPECT_EQ(Status(&dialog), "No Active Periodic Jobs");
    // Kind 3 goes with no active job and kind 4, below, with at least one.
    EXPECT_TRUE(StatusKind(&dialog, 3));
    dialog.show();
    EXPECT_EQ(Focused(&dialog), dialog.GetHideButton());
  }
  AddJob("Find reports", 1);
  AddJob("Hash backups", 0);
  {
    KEL_JobsDlg dialog(nullptr, &user_);
    ASSERT_EQ(dialog.FillDialog(), 1);
    // A disabled job stays listed but has no next start, shown as NA, and is left out of the count
    // in the status line.
    EXPECT_EQ(Shown(dialog.GetTree()), (Rows{{"Find reports", "Active", KEL_Job::FormatAbsTime(600)},
                                             {"Hash backups", "Inactive", "NA"}}));
    EXPECT_EQ(Status(&dialog), "1 Active Periodic Job");
    EXPECT_TRUE(StatusKind(&dialog, 4));
    // The row carries its job's id, here 1 for the second job.
    EXPECT_EQ(dialog.GetTree()->topLevelItem(1)->data(0, Qt::UserRole).toULongLong(), 1u);
    EXPECT_FALSE(dialog.GetTree()->topLevelItem(0)->icon(0).isNull());
  }
  AddJob("Copy home", 1);
  KEL_JobsDlg dialog(nullptr, &user_);
  ASSERT_EQ(dialog.FillDialog(), 1);
  EXPECT_EQ(Status(&dialog), "2 Active Periodic Jobs");
  // Hide closes.
  dialog.show();
  // Hide has the focus when the dialog opens, so Return presses it.
  QTest::keyClick(Focused(&dialog), Qt::Key_Return);
  EXPECT_FALSE(dialog.isVisible());
}

TEST_F(JobList, RefreshCountsDownAndShowsJobsDeletedBehindTheDialog) {
  AddJob("Find reports", 1);
  AddJob("Hash backups", 1, KEL_JOB_HOURS);
  KEL_JobsDlg dialog(nullptr, &user_);
  ASSERT_EQ(dialog.FillDialog(), 1);
  EXPECT_EQ(Shown(dialog.GetTree())[0][2], KEL_Job::FormatAbsTime(600));
  KEL_AdvanceTestClock(65);
  // Refreshing by a direct call makes the result depend on the test clock alone: 600 less 65
  // leaves 535 seconds for the first job.
  dialog.UpdateJobList();
  EXPECT_EQ(Shown(dialog.GetTree())[0][2], KEL_Job::FormatAbsTime(535));
  EXPECT_EQ(Shown(dialog.GetTree())[1][2], KEL_Job::FormatAbsTime(36000 - 65));
  KEL_AdvanceTestClock(30);
  dialog.UpdateJobList();
  // The clock has now moved 95 seconds in total, and 600 less 95 is 505.
  EXPECT_EQ(Shown(dialog.GetTree())[0][2], KEL_Job::FormatAbsTime(505));
  // Deleted by another path: the row stays until the next full fill.
  ASSERT_EQ(user_.GetJobList()->DeleteJob(0), 1);
  dialog.UpdateJobList();
  EXPECT_EQ(Shown(dialog.GetTree()),
            (Rows{{"Find reports", "Deleted", "NA"},
                  {"Hash backups", "Active", KEL_Job::FormatAbsTime(36000 - 95)}}));
  // The deleted job no longer counts as active although its row is still shown.
  EXPECT_EQ(Status(&dialog), "1 Active Periodic Job");
  // Editing the vanished row reports and opens nothing.
  Select(dialog.GetTree(), {0}, 0);
  dialog.EditJob();
  EXPECT_EQ(prompts_.count(), 0u);
}

TEST_F(JobList, AddThenCancelRemovesTheJobAndUsesItsId) {
  AddJob("Find reports", 1);
  KEL_JobsDlg dialog(nullptr, &user_);
  ASSERT_EQ(dialog.FillDialog(), 1);
  dialog.show();
  // The dialog creates the job before it opens the editor, so cancelling has to take it out again:
  // the list holds two jobs inside this handler and one after the click.
  AnswerNextModal([this](QDialog* editor) {
    ASSERT_NE(qobject_cast<KEL_JobDlg*>(editor), nullptr);
    EXPECT_EQ(user_.GetJobList()->GetCount(), 2u);  // the new job exists while editing
    QTest::keyClick(Focused(editor), Qt::Key_Escape);
  });
  dialog.GetAddButton()->click();
  EXPECT_EQ(user_.GetJobList()->GetCount(), 1u);
  // Ids 0 and 1 have been given out. The cancelled job's id is not used again, so the next one is
  // 2.
  EXPECT_EQ(user_.GetJobList()->GetNextJobId(), 2u);
  EXPECT_EQ(dialog.GetTree()->topLevelItemCount(), 1);

  // Accepted: the picked command, armed and listed.
  AnswerNextModal([](QDialog* d) {
    auto* editor = qobject_cast<KEL_JobDlg*>(d);
    ASSERT_NE(editor, nullptr);
    // The picker opens from inside the editor, so its answer is arranged only once the editor's
    // own handler is running, just before SelectCommand.
    AnswerNextModal([](QDialog* picker) {
      auto* p = qobject_cast<KEL_CommandSelectDlg*>(picker);
      ASSERT_NE(p, nullptr);
      p->GetTree()->setCurrentItem(p->GetTree()->topLevelItem(2));
      p->GetSelectButton()->click();
    });
    editor->SelectCommand();
    editor->GetEnableBox()->setChecked(true);
    // The units stay at the default, Minutes, so a count of 5 gives the 300 seconds expected
    // below.
    editor->GetCountBox()->setValue(5);
    editor->GetSaveButton()->click();
  });
  dialog.AddJob();
  KEL_Job* job = nullptr;
  ASSERT_EQ(user_.GetJobList()->GetJobA(2, &job), 1);
  EXPECT_STREQ(job->GetCommandName(), "Copy home");
  EXPECT_EQ(job->GetJobType(), 5u);
  EXPECT_EQ(job->GetUnitsValue(), 5u);
  EXPECT_EQ(Shown(dialog.GetTree()),
            (Rows{{"Find reports", "Active", KEL_Job::FormatAbsTime(600)},
                  {"Copy home", "Active", KEL_Job::FormatAbsTime(300)}}));
  EXPECT_EQ(Status(&dialog), "2 Active Periodic Jobs");
}

TEST_F(JobList, EditWritesBackAndAJobThatCannotBeArmedIsSwitchedOff) {
  AddJob("Find reports", 1);
  AddJob("Hash backups", 1);
  KEL_JobsDlg dialog(nullptr, &user_);
  ASSERT_EQ(dialog.FillDialog(), 1);
  dialog.show();
  // Nothing selected: nothing opens.
  dialog.GetTree()->clearSelection();
  dialog.EditJob();
  // Weeks with no weekday cannot be armed.
  Select(dialog.GetTree(), {0, 1}, 1);
  AnswerNextModal([](QDialog* d) {
    auto* editor = qobject_cast<KEL_JobDlg*>(d);
    ASSERT_NE(editor, nullptr);
    // Both rows are selected, but the editor opens for the current one, row 1.
    EXPECT_EQ(editor->GetCommandBox()->text(), "Hash backups");
    // The units constant serves directly as the combo index.
    editor->GetUnitsCombo()->setCurrentIndex(KEL_JOB_WEEKS);
    // No weekday chosen is stored as day 0, which leaves a weekly job without a day to start on.
    editor->GetWeekdayCombo()->setCurrentIndex(-1);
    editor->GetSaveButton()->click();
  });
  dialog.EditJob();
  // The edit is saved all the same; the job is switched off and stays in the list.
  EXPECT_EQ(Shown(dialog.GetTree())[1],
            (std::vector<std::string>{"Hash backups", "Inactive", "NA"}));
  EXPECT_EQ(Status(&dialog), "1 Active Periodic Job");
  // A double click edits the current row; Cancel changes nothing.
  Select(dialog.GetTree(), {0}, 0);
  AnswerNextModal([](QDialog* d) { d->reject(); });
  // Calls the double-click handler directly with the current item, so no mouse position is needed.
  dialog.ItemClicked(dialog.GetTree()->currentItem(), 1);
  EXPECT_EQ(Shown(dialog.GetTree())[0][1], "Active");
}

TEST_F(JobList, DeleteRemovesOnlyTheCurrentRowWithoutAsking) {
  AddJob("Find reports", 1);
  AddJob("Hash backups", 1);
  AddJob("Copy home", 0);
  KEL_JobsDlg dialog(nullptr, &user_);
  ASSERT_EQ(dialog.FillDialog(), 1);
  dialog.show();
  // All three rows are selected, but only the current one, row 1, may go.
  Select(dialog.GetTree(), {0, 1, 2}, 1);
  dialog.GetDeleteButton()->click();
  EXPECT_EQ(prompts_.count(), 0u);
  EXPECT_EQ(user_.GetJobList()->GetCount(), 2u);
  const Rows rows = Shown(dialog.GetTree());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0], "Find reports");
  EXPECT_EQ(rows[1][0], "Copy home");
  // No selected current row: nothing goes.
  dialog.GetTree()->clearSelection();
  // clearSelection leaves the current item in place, so this shows that a current row must also be
  // selected before it is deleted.
  dialog.DeleteJob();
  EXPECT_EQ(user_.GetJobList()->GetCount(), 2u);
  // The row menu: Edit Job, a separator, Delete Job acting on the current row.
  std::unique_ptr<QMenu> menu(dialog.BuildContextMenu());
  const QList<QAction*> actions = menu->actions();
  // The separator is an action as well, so two commands make three entries.
  ASSERT_EQ(actions.size(), 3);
  EXPECT_EQ(KEL_PlainButtonText(actions[0]->text()), "Edit Job ...");
  EXPECT_TRUE(actions[1]->isSeparator());
  EXPECT_EQ(KEL_PlainButtonText(actions[2]->text()), "Delete Job");
  actions[2]->trigger();  // nothing selected
  EXPECT_EQ(user_.GetJobList()->GetCount(), 2u);
  // Find reports and Copy home are left, so row 1 is now Copy home.
  Select(dialog.GetTree(), {1}, 1);
  actions[2]->trigger();
  EXPECT_EQ(user_.GetJobList()->GetCount(), 1u);
  EXPECT_EQ(Shown(dialog.GetTree())[0][0], "Find reports");
}

}  // namespace
