// Gallery pictures of the periodic job editor and the job list.
#include <gtest/gtest.h>

#include <QLocale>

#include "core/config/KEL_QuorConfigUser.h"
#include "core/tasks/KEL_Job.h"
#include "core/tasks/KEL_JobList.h"
#include "core/userdata/KEL_QuorUserData.h"
#include "gui/dialogs/KEL_JobDlg.h"
#include "gui/dialogs/KEL_JobsDlg.h"
#include "platform/time/KEL_Clock.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using qrxtest::SaveToGallery;

// Adds four jobs that differ in type, units and enabled state, saves the list showing them, then
// opens one editor on an existing job and one that is never filled. Locale and clock are fixed
// first so that dates and times do not vary with the machine or the day.
TEST(JobsGallery, JobEditorAndJobList) {
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  KEL_SetTestClockLocal(2026, 3, 4, 10, 0, 0);
  KEL_QuorUserData user(nullptr);
  const struct {
    const char* name;
    uint32_t type;
    uint32_t units;
    int enable;
  } jobs[] = {{"Find old reports", 0, KEL_JOB_DAYS, 1},
              {"Hash backups", 5, KEL_JOB_WEEKS, 1},
              {"Fotos \xC3\xBC" "ber 5 MB", 6, KEL_JOB_HOURS, 0},
              {"Sync laptop", 9, KEL_JOB_MINUTES, 1}};
  for (const auto& j : jobs) {
    KEL_Job* job = nullptr;
    ASSERT_EQ(user.GetJobList()->AddJobA(&job), 1);
    job->SetCommandName(j.name);
    job->SetJobType(j.type);
    job->SetJobUnits(j.units);
    job->SetUnitsValue(2);
    job->SetDayOfWeek(3);
    job->SetTimeOfDay("19:30");
    job->SetEnable(j.enable);
    // Comes after the setters, so that it works on the complete schedule and the fixed clock.
    job->Reset();
  }
  KEL_JobsDlg list(nullptr, &user);
  ASSERT_EQ(list.FillDialog(), 1);
  EXPECT_TRUE(SaveToGallery(&list, "job_list"));

  KEL_Job* second = nullptr;
  // Index 1 is the second job added, "Hash backups", which runs in weeks.
  ASSERT_EQ(user.GetJobList()->GetJobA(1, &second), 1);
  KEL_JobDlg editor(nullptr, &user, 0);
  editor.FillDialog(second);
  EXPECT_TRUE(SaveToGallery(&editor, "job_editor"));
  KEL_JobDlg fresh(nullptr, &user, 1);
  EXPECT_TRUE(SaveToGallery(&fresh, "job_editor_new"));
  // Gives the real clock back to tests that run later in the same process.
  KEL_ClearTestClock();
}

}  // namespace
