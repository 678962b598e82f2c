// The periodic job editor over a real user configuration: its command
// store feeds the picker and its job list the duplicate check.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QSpinBox>
#include <QTest>
#include <QTimeEdit>
#include <QTreeWidget>

#include <string>

#include "core/commands/KEL_CommandInfo.h"
#include "core/commands/KEL_CommandList.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/tasks/KEL_Job.h"
#include "core/tasks/KEL_JobList.h"
#include "core/userdata/KEL_QuorUserData.h"
#include "gui/dialogs/KEL_CommandSelectDlg.h"
#include "gui/dialogs/KEL_JobDlg.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "tests/support/gui/GuiTest.h"

namespace test_job_dlg {

using qrxtest::AnswerNextModal;
using qrxtest::Focused;
using qrxtest::PromptScript;

// The literal is split because a hex escape takes in every hex digit that follows it: without the
// breaks the b of "ber" and the final e would become part of the escapes before them.
const char kUmlauts[] = "Fotos \xC3\xBC" "ber Gr\xC3\xB6\xC3\x9F" "e";

// Answers the next command picker by choosing the row named `name`.
void PickCommand(const std::string& name) {
  // Arranged before SelectCommand is called, because that call opens the picker and the answer has
  // to be waiting. The name is captured by value, since the handler runs after PickCommand has
  // returned.
  AnswerNextModal([name](QDialog* dialog) {
    auto* picker = qobject_cast<KEL_CommandSelectDlg*>(dialog);
    ASSERT_NE(picker, nullptr);
    QTreeWidget* tree = picker->GetTree();
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
      if (tree->topLevelItem(i)->text(1).toUtf8().toStdString() == name) {
        tree->setCurrentItem(tree->topLevelItem(i));
        picker->GetSelectButton()->click();
        return;
      }
    }
    ADD_FAILURE() << "no command " << name;
    // Closes the picker even when the name was not found, so the test fails but still gets past
    // the open dialog.
    picker->reject();
  });
}

// Gives each test four commands with ids 0 to 3 and two jobs that use the first and the last of
// them. Hash backups and Copy home stay free, so picking one of them raises no duplicate. The four
// types differ, which lets a test see whether a job's type followed its command.
class JobEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    // The time texts with AM and PM checked below depend on this locale, so it is fixed rather
    // than taken from the machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const struct {
      const char* name;
      uint32_t type;
    } commands[] = {{"Find reports", 0}, {"Hash backups", 5}, {"Copy home", 6}, {kUmlauts, 7}};
    uint32_t id = 0;
    for (const auto& c : commands) {
      auto* info = new KEL_CommandInfo();
      info->SetId(id++);
      info->SetName(c.name);
      info->SetType(c.type);
      ASSERT_EQ(user_.GetCommandList()->AddCommandInfo(info), 1);
    }
    for (const char* name : {"Find reports", kUmlauts}) {
      KEL_Job* job = nullptr;
      ASSERT_EQ(user_.GetJobList()->AddJobA(&job), 1);
      job->SetCommandName(name);
      // This compares pointers, not text. The loop's list holds the address of kUmlauts itself, so
      // the test is true for exactly that entry.
      job->SetJobType(name == kUmlauts ? 7 : 0);
      job->SetJobUnits(KEL_JOB_WEEKS);
      job->SetUnitsValue(2);
      // Day 0 matches no weekday, as stored days run from 1 for Sunday to 7 for Saturday.
      job->SetDayOfWeek(0);
      // The stored time has no leading zeros; the editor has to read this form and writes it back
      // as 07:05.
      job->SetTimeOfDay("7:5");
      job->SetEnable(1);
    }
  }
  // Tests copy the job before changing it or handing it to the dialog, so the stored one keeps the
  // values from SetUp.
  KEL_Job* Job(uint32_t id) {
    KEL_Job* job = nullptr;
    EXPECT_EQ(user_.GetJobList()->GetJobA(id, &job), 1);
    return job;
  }

  KEL_QuorUserData user_{nullptr};
  PromptScript prompts_;
};

TEST_F(JobEditor, NewJobDefaultsAndSaveNeedsACommand) {
  // The last constructor argument chooses the mode: 1 adds a job, 0 edits one, as the window
  // titles show.
  KEL_JobDlg dialog(nullptr, &user_, 1);
  EXPECT_EQ(dialog.windowTitle(), "Add Periodic Job");
  EXPECT_TRUE(dialog.GetCommandBox()->text().isEmpty());
  EXPECT_TRUE(dialog.GetCommandBox()->isReadOnly());
  EXPECT_EQ(dialog.GetCountBox()->value(), 10);
  EXPECT_EQ(dialog.GetUnitsCombo()->currentText(), "Minutes");
  EXPECT_EQ(dialog.GetWeekdayCombo()->currentText(), "Sunday");
  EXPECT_EQ(dialog.GetTimeEdit()->time(), QTime(0, 0));
  EXPECT_FALSE(dialog.GetEnableBox()->isChecked());
  EXPECT_EQ(KEL_PlainButtonText(dialog.GetEnableBox()->text()), "Enable Pediodic Job");
  EXPECT_FALSE(dialog.GetWeekdayCombo()->isEnabled());
  EXPECT_FALSE(dialog.GetTimeEdit()->isEnabled());
  // The count box holds 1 to 100.
  dialog.GetCountBox()->setValue(0);
  // A QSpinBox moves an out-of-range value to the nearest limit instead of refusing it, so 0
  // becomes 1 and 101 becomes 100.
  EXPECT_EQ(dialog.GetCountBox()->value(), 1);
  dialog.GetCountBox()->setValue(101);
  EXPECT_EQ(dialog.GetCountBox()->value(), 100);
  // Back to the default, which the saved job is expected to hold further down.
  dialog.GetCountBox()->setValue(10);
  dialog.show();
  EXPECT_EQ(Focused(&dialog), dialog.GetCancelButton());
  dialog.GetSaveButton()->click();
  ASSERT_EQ(prompts_.count(), 1u);
  EXPECT_EQ(prompts_.requests()[0].title, "Message");
  EXPECT_EQ(prompts_.requests()[0].text, "Select a user-defined command to execute");
  EXPECT_TRUE(dialog.isVisible());
  // While adding every command in use is refused; a free one is taken.
  PickCommand("Find reports");
  // Job 0 already uses Find reports. The clash is found when the command is picked, not when the
  // job is saved, so the box stays empty.
  dialog.SelectCommand();
  ASSERT_EQ(prompts_.count(), 2u);
  EXPECT_EQ(prompts_.requests()[1].kind, KEL_GuiPrompt::Warning);
  EXPECT_EQ(prompts_.requests()[1].text,
            "The selected command is already used in another periodic job.");
  EXPECT_TRUE(dialog.GetCommandBox()->text().isEmpty());
  PickCommand("Hash backups");
  dialog.SelectCommand();
  EXPECT_EQ(dialog.GetCommandBox()->text(), "Hash backups");
  // Cancel had the focus when the dialog opened, so it has to move to Save before Return can press
  // that button.
  dialog.GetSaveButton()->setFocus();
  QTest::keyClick(Focused(&dialog), Qt::Key_Return);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  KEL_Job job;
  // UpdateJob writes the form's values into the job it is given but leaves the id alone, so this 9
  // must survive the call.
  job.SetJobId(9);
  ASSERT_EQ(dialog.UpdateJob(&job), 1);
  EXPECT_STREQ(job.GetCommandName(), "Hash backups");
  // The form has no field for the type; 5 comes from the picked command, Hash backups.
  EXPECT_EQ(job.GetJobType(), 5u);
  EXPECT_EQ(job.GetJobId(), 9u);
  EXPECT_EQ(job.GetEnable(), 0);
  EXPECT_EQ(job.GetJobUnits(), KEL_JOB_MINUTES);
  EXPECT_EQ(job.GetUnitsValue(), 10u);
  // Combo index 0, Sunday, is stored as day 1. The weekday and the time are written although
  // Minutes keeps both fields disabled.
  EXPECT_EQ(job.GetDayOfWeek(), 1u);
  EXPECT_STREQ(job.GetTimeOfDay(), "00:00");
  // Escape cancels.
  KEL_JobDlg other(nullptr, &user_, 1);
  QTest::keyClick(Focused(&other), Qt::Key_Escape);
  EXPECT_EQ(other.result(), QDialog::Rejected);
}

TEST_F(JobEditor, EditingKeepsItsOwnCommandAndRefusesAnothersJob) {
  KEL_JobDlg dialog(nullptr, &user_, 0);
  EXPECT_EQ(dialog.windowTitle(), "Edit Periodic Job");
  KEL_Job copy(*Job(0));
  // The constructor was not told which job is being edited, so this call must come before
  // SelectCommand for the job's own command to be let through.
  ASSERT_EQ(dialog.FillDialog(&copy), 1);
  dialog.show();
  PickCommand("Find reports");  // its own
  dialog.SelectCommand();
  EXPECT_EQ(prompts_.count(), 0u);
  PickCommand(kUmlauts);  // job 1's
  dialog.SelectCommand();
  EXPECT_EQ(prompts_.count(), 1u);
  EXPECT_EQ(dialog.GetCommandBox()->text(), "Find reports");
  PickCommand("Copy home");
  dialog.SelectCommand();
  EXPECT_EQ(dialog.GetCommandBox()->text(), "Copy home");
  // A cancelled picker changes nothing.
  AnswerNextModal([](QDialog* picker) { picker->reject(); });
  dialog.SelectCommand();
  EXPECT_EQ(dialog.GetCommandBox()->text(), "Copy home");
  ASSERT_EQ(dialog.UpdateJob(&copy), 1);
  EXPECT_STREQ(copy.GetCommandName(), "Copy home");
  // Picking Copy home replaced the type together with the name; the id remains that of job 0.
  EXPECT_EQ(copy.GetJobType(), 6u);
  EXPECT_EQ(copy.GetJobId(), 0u);
  EXPECT_STREQ(Job(0)->GetCommandName(), "Find reports");  // the caller writes back
}

TEST_F(JobEditor, UnitsEnableTheWeekdayAndTimeButEveryValueIsWritten) {
  struct Case {
    uint32_t units;
    bool weekday;
    bool time;
  };
  // The weekday matters only for weeks and the time only for days and weeks, so the other units
  // leave those fields disabled.
  const Case cases[] = {{KEL_JOB_MINUTES, false, false},
                        {KEL_JOB_HOURS, false, false},
                        {KEL_JOB_DAYS, false, true},
                        {KEL_JOB_WEEKS, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.units);
    KEL_Job job(*Job(0));
    job.SetJobUnits(c.units);
    job.SetDayOfWeek(4);
    job.SetTimeOfDay("21:45");
    KEL_JobDlg dialog(nullptr, &user_, 0);
    ASSERT_EQ(dialog.FillDialog(&job), 1);
    EXPECT_EQ(dialog.GetWeekdayCombo()->isEnabled(), c.weekday);
    EXPECT_EQ(dialog.GetTimeEdit()->isEnabled(), c.time);
    // Starts from a fresh job, so the day and time compared below can only have come from the
    // dialog and not from the job that filled it.
    KEL_Job out;
    ASSERT_EQ(dialog.UpdateJob(&out), 1);
    EXPECT_EQ(out.GetJobUnits(), c.units);
    EXPECT_EQ(out.GetDayOfWeek(), 4u);
    EXPECT_STREQ(out.GetTimeOfDay(), "21:45");
  }
}

TEST_F(JobEditor, TimeOfDayShowsOnTheTwelveHourClockAndStoresTwoDigits) {
  struct Case {
    const char* stored;
    const char* shown;
    const char* written;
  };
  // A missing minute part counts as 0, so "6:" becomes 06:00. Text without a number and an hour
  // beyond the day both fall back to midnight as a whole: "25:10" loses its ten minutes too.
  const Case cases[] = {{"7:5", "07:05 AM", "07:05"},  {"19:30", "07:30 PM", "19:30"},
                        {"abc", "12:00 AM", "00:00"},  {"12:00", "12:00 PM", "12:00"},
                        {"25:10", "12:00 AM", "00:00"}, {"6:", "06:00 AM", "06:00"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    KEL_Job job(*Job(0));
    job.SetTimeOfDay(c.stored);
    KEL_JobDlg dialog(nullptr, &user_, 0);
    ASSERT_EQ(dialog.FillDialog(&job), 1);
    EXPECT_EQ(dialog.GetTimeEdit()->text().toStdString(), c.shown);
    KEL_Job out;
    dialog.UpdateJob(&out);
    EXPECT_STREQ(out.GetTimeOfDay(), c.written);
  }
}

TEST_F(JobEditor, NonAsciiNameAndDayZeroAreWrittenBackUnchanged) {
  // Job 1 is the one with the non-ASCII name, day 0 and a count of 2 weeks.
  KEL_Job job(*Job(1));
  KEL_JobDlg dialog(nullptr, &user_, 0);
  ASSERT_EQ(dialog.FillDialog(&job), 1);
  EXPECT_EQ(dialog.GetCommandBox()->text().toUtf8().toStdString(), kUmlauts);
  EXPECT_EQ(dialog.GetWeekdayCombo()->currentIndex(), -1);  // day 0: no weekday
  EXPECT_EQ(dialog.GetCountBox()->value(), 2);
  EXPECT_TRUE(dialog.GetEnableBox()->isChecked());
  KEL_Job out;
  ASSERT_EQ(dialog.UpdateJob(&out), 1);
  EXPECT_STREQ(out.GetCommandName(), kUmlauts);
  EXPECT_EQ(out.GetJobType(), 7u);
  // The combo index is the stored day less one, so day 0 became -1 and turns into 0 again here;
  // saving does not make up a weekday.
  EXPECT_EQ(out.GetDayOfWeek(), 0u);
  EXPECT_EQ(out.GetEnable(), 1);
  // Picking a weekday stores it.
  dialog.GetWeekdayCombo()->setCurrentIndex(6);
  dialog.UpdateJob(&out);
  // Index 6 plus one gives day 7, Saturday.
  EXPECT_EQ(out.GetDayOfWeek(), 7u);
}

}  // namespace
