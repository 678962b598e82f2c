#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "core/commands/KEL_CommandInfo.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/tasks/KEL_Job.h"
#include "core/tasks/KEL_JobList.h"
#include "core/tasks/KEL_TaskManager.h"
#include "platform/time/KEL_Clock.h"
#include "tests/core/tasks/TaskManagerRig.h"
#include "tests/core/tasks/TaskTestEngine.h"
#include "tests/support/TestEnv.h"

namespace {

using qrxtest::ReportCapture;

uint64_t At(int year, int month, int day, int hour, int minute) {
  tagKEL_DATE date{static_cast<int16_t>(year), static_cast<int16_t>(month),
                   static_cast<int16_t>(day), 0};
  tagKEL_TIME time{static_cast<int16_t>(hour), static_cast<int16_t>(minute), 0};
  return KEL_Job::CalcAbsTime(date, time);
}

class JobClock : public ::testing::Test {
protected:
  void TearDown() override { KEL_ClearTestClock(); }
};

TEST_F(JobClock, NextStartsInCalendarTime) {
  struct Row {
    const char *what;
    int now[5]; // year, month, day, hour, minute
    uint32_t units, value, dayOfWeek;
    const char *time;
    int next[5];
  } rows[] = {
      {"10 minutes over a month end",
       {2026, 1, 31, 23, 55},
       KEL_JOB_MINUTES,
       10,
       0,
       "",
       {2026, 2, 1, 0, 5}},
      {"minutes over New Year",
       {2025, 12, 31, 23, 59},
       KEL_JOB_MINUTES,
       5,
       0,
       "",
       {2026, 1, 1, 0, 4}},
      {"hours over the end of February",
       {2026, 2, 28, 22, 0},
       KEL_JOB_HOURS,
       3,
       0,
       "",
       {2026, 3, 1, 1, 0}},
      {"hours onto a leap day",
       {2024, 2, 28, 23, 30},
       KEL_JOB_HOURS,
       1,
       0,
       "",
       {2024, 2, 29, 0, 30}},
      {"daily, time still ahead: today",
       {2026, 3, 10, 9, 0},
       KEL_JOB_DAYS,
       1,
       0,
       "18:00",
       {2026, 3, 10, 18, 0}},
      {"daily, time passed: tomorrow",
       {2026, 3, 10, 19, 0},
       KEL_JOB_DAYS,
       1,
       0,
       "18:00",
       {2026, 3, 11, 18, 0}},
      {"every 2 days, time ahead",
       {2026, 3, 10, 9, 0},
       KEL_JOB_DAYS,
       2,
       0,
       "18:00",
       {2026, 3, 12, 18, 0}},
      {"daily over a month end",
       {2026, 4, 30, 19, 0},
       KEL_JOB_DAYS,
       1,
       0,
       "18:00",
       {2026, 5, 1, 18, 0}},
      {"daily onto a leap day",
       {2024, 2, 28, 19, 0},
       KEL_JOB_DAYS,
       1,
       0,
       "6:30",
       {2024, 2, 29, 6, 30}},
      {"2 days over a leap day",
       {2024, 2, 28, 9, 0},
       KEL_JOB_DAYS,
       2,
       0,
       "18:00",
       {2024, 3, 1, 18, 0}},
      {"daily over New Year",
       {2025, 12, 31, 23, 0},
       KEL_JOB_DAYS,
       1,
       0,
       "00:15",
       {2026, 1, 1, 0, 15}},
      {"weekly, Monday before the time",
       {2026, 1, 5, 7, 0},
       KEL_JOB_WEEKS,
       1,
       2,
       "08:00",
       {2026, 1, 5, 8, 0}},
      {"weekly, Monday after the time",
       {2026, 1, 5, 9, 0},
       KEL_JOB_WEEKS,
       1,
       2,
       "08:00",
       {2026, 1, 12, 8, 0}},
      {"weekly from a Sunday over New Year",
       {2025, 12, 28, 12, 0},
       KEL_JOB_WEEKS,
       1,
       2,
       "08:00",
       {2026, 1, 5, 8, 0}},
      {"2 weeks over February",
       {2026, 2, 18, 10, 0},
       KEL_JOB_WEEKS,
       2,
       6,
       "18:00",
       {2026, 3, 6, 18, 0}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    KEL_SetTestClockLocal(row.now[0], row.now[1], row.now[2], row.now[3],
                          row.now[4], 0);
    KEL_Job job;
    job.SetJobUnits(row.units);
    job.SetUnitsValue(row.value);
    job.SetDayOfWeek(row.dayOfWeek);
    job.SetTimeOfDay(row.time);
    ASSERT_EQ(job.Reset(), 1);
    EXPECT_EQ(job.GetAbsStartTime(), At(row.next[0], row.next[1], row.next[2],
                                        row.next[3], row.next[4]));
  }
}

TEST_F(JobClock, DueLateExpiredAndOldValues) {
  KEL_SetTestClockLocal(2026, 1, 31, 12, 0, 0);
  const uint64_t now = At(2026, 1, 31, 12, 0);
  KEL_Job job;
  job.SetCommandName("Nightly");
  job.SetEnable(1);
  ASSERT_EQ(job.Reset(), 1); // 10 minutes
  char text[64];
  EXPECT_EQ(job.BuildStatusString(text, sizeof(text)), 1);
  EXPECT_STREQ(text, "10 Mins, 0 Secs");
  EXPECT_EQ(job.IsReady(), 0);

  job.SetAbsStartTime(now - 30);
  EXPECT_EQ(job.IsReady(), 1);

  // Missed by two hours, and values of the old 30-day unit (one wrapped
  // negative): each re-arms from now, once.
  for (uint64_t stale :
       {now - 7200, uint64_t{3000000000u}, uint64_t{0xFFFFFFFF80000000u}}) {
    ReportCapture reports;
    job.SetAbsStartTime(stale);
    uint64_t left = 0;
    ASSERT_EQ(job.CalcTimeLeft(&left), 1);
    EXPECT_EQ(left, 600u);
    EXPECT_EQ(reports.count(), 1u);
    EXPECT_TRUE(reports.Has("Resetting expired periodic job - Nightly", 4));
  }

  // A bad time of day switches an expired daily job off.
  job.SetJobUnits(KEL_JOB_DAYS);
  job.SetTimeOfDay("noon");
  job.SetAbsStartTime(0);
  ReportCapture reports;
  EXPECT_EQ(job.BuildStatusString(text, sizeof(text)), 0);
  EXPECT_STREQ(text, "NA");
  EXPECT_EQ(job.GetEnable(), 0);
  EXPECT_TRUE(reports.Has("Invalid time of day value - noon"));
  job.SetJobUnits(9);
  EXPECT_EQ(job.Reset(), 0);
  EXPECT_TRUE(reports.Has("Invalid periodic job units type - 9"));
}

TEST(JobText, DurationsAndListStatus) {
  struct {
    uint64_t seconds;
    const char *text;
  } rows[] = {{90061, "1 Day, 1 Hour"},         {3661, "1 Hour, 1 Min"},
              {125, "2 Mins, 5 Secs"},          {0, "0 Secs"},
              {86400, "24 Hours, 0 Mins"},      {3600, "60 Mins, 0 Secs"},
              {172800 + 59, "2 Days, 0 Hours"}, {61, "1 Min, 1 Sec"}};
  for (const auto &row : rows)
    EXPECT_EQ(KEL_Job::FormatAbsTime(row.seconds), row.text) << row.seconds;

  KEL_JobList jobs;
  char text[64];
  unsigned long count = 9;
  jobs.BuildStatusString(&count, text, sizeof(text));
  EXPECT_STREQ(text, "No Periodic Jobs");
  KEL_Job *job = nullptr;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(jobs.AddJobA(&job), 1);
    job->SetEnable(i != 1);
  }
  jobs.BuildStatusString(&count, text, sizeof(text));
  EXPECT_EQ(count, 2u);
  EXPECT_STREQ(text, "2 Periodic Jobs");
}

// ---- the task thread
// ----------------------------------------------------------

class JobThread : public ::testing::Test {
protected:
  void SetUp() override {
    KEL_SetTestClockLocal(2026, 1, 31, 23, 55, 0);
    user.SetTasksDirectory((dir.path() + "/data/tasks").c_str());
    user.SetMaxTaskCount(50);
    auto *info = new KEL_CommandInfo();
    info->SetName("Nightly");
    info->SetId(0);
    info->SetType(5);
    ASSERT_EQ(user.GetCommandList()->AddCommandInfo(info), 1);
    ASSERT_EQ(user.GetJobList()->AddJobA(&job), 1);
    job->SetCommandName("Nightly");
    job->SetEnable(1);
    job->SetStartNow(1);
    manager = std::make_unique<KEL_TaskManager>(nullptr, &user, nullptr);
  }
  void TearDown() override {
    manager.reset();
    KEL_ClearTestClock();
  }
  template <typename F> auto Locked(F f) {
    std::lock_guard<std::recursive_mutex> guard(user.GetListsLock());
    return f();
  }

  qrxtest::TempDir dir;
  KEL_QuorConfigUser user{nullptr};
  KEL_Job *job = nullptr;
  std::unique_ptr<KEL_TaskManager> manager;
  std::atomic<int> starts{0};
  std::atomic<qrxtest::TaskTestEngine *> engine{nullptr};
};

TEST_F(JobThread, ADueJobFiresOnceAndReArmsFromItsEnd) {
  manager->SetJobStarter([this](KEL_TaskManager *m, const char *name) {
    ++starts;
    auto *e = new qrxtest::TaskTestEngine(&user);
    if (!m->StartTask(KEL_TASK_HASH, e, name, KEL_START_NOW,
                      new qrxtest::TaskTestCtrl(), nullptr)) {
      delete e;
      return 0;
    }
    engine = e;
    return 1;
  });
  ASSERT_EQ(manager->Init(0), 1);
  ASSERT_TRUE(qrxtest::WaitFor(
      [&] { return Locked([&] { return job->IsRunning() != 0; }); }));
  KEL_Sleep(400); // several turns of the loop
  EXPECT_EQ(starts.load(), 1);
  KEL_CommandInfo *info = nullptr;
  ASSERT_EQ(user.GetCommandList()->GetCommandInfo("Nightly", &info), 1);
  EXPECT_TRUE(Locked([&] { return info->IsRunning(); }));
  EXPECT_EQ(Locked([&] { return job->GetStartNow(); }), 0);

  KEL_SetTestClockLocal(2026, 2, 1, 0, 20, 0); // the run ends later
  ASSERT_TRUE(qrxtest::WaitFor([&] { return engine.load() != nullptr; }));
  engine.load()->Finish();
  ASSERT_TRUE(qrxtest::WaitFor(
      [&] { return Locked([&] { return job->IsRunning() == 0; }); }));
  Locked([&] {
    EXPECT_EQ(job->GetAbsStartTime(), At(2026, 2, 1, 0, 30));
    EXPECT_EQ(job->GetEnable(), 1);
    EXPECT_EQ(info->IsRunning(), 0);
    EXPECT_EQ(info->GetTotalFiles(), 7u);
    EXPECT_EQ(info->GetTotalSpace(), 2048u);
    return 0;
  });
  EXPECT_EQ(starts.load(), 1);
}

TEST_F(JobThread, AJobWhoseCommandCannotStartIsSwitchedOff) {
  ReportCapture reports;
  manager->SetJobStarter(
      [this](KEL_TaskManager *, const char *) { return ++starts, 0; });
  ASSERT_EQ(manager->Init(0), 1);
  ASSERT_TRUE(qrxtest::WaitFor(
      [&] { return Locked([&] { return job->GetEnable() == 0; }); }));
  KEL_Sleep(300);
  EXPECT_EQ(starts.load(), 1);
  EXPECT_TRUE(reports.Has("Disabling failed periodic job - Nightly", 5));
}

TEST_F(JobThread, ByDefaultADueJobRunsItsSavedCommand) {
  // No starter installed: the job goes through ExecuteCommand, which finds
  // no command file for "Nightly" and refuses it, so the job is switched off.
  ReportCapture reports;
  ASSERT_EQ(manager->Init(0), 1);
  ASSERT_TRUE(qrxtest::WaitFor(
      [&] { return Locked([&] { return job->GetEnable() == 0; }); }));
  EXPECT_TRUE(reports.Has("Disabling failed periodic job - Nightly", 5));
  size_t fromExecution = 0;
  for (const auto &text : reports.texts())
    if (text.find("Nightly") != std::string::npos &&
        text != "Disabling failed periodic job - Nightly")
      ++fromExecution;
  EXPECT_GE(fromExecution, 1u) << "the saved command was never looked up";
}

} // namespace
