/*
 * Tests when periodic jobs start, how their state and texts are kept, and how the task manager's
 * thread runs them, all against a clock the tests set. The JobClock tests set an instant, arm a
 * job with Reset and compare its absolute start time, or ask IsReady whether it is due. The
 * JobThread tests let a real manager thread work on the job and command lists of a user; job state
 * is read there under the lists lock while the thread runs. The test clock is shared state, which
 * both fixtures clear at the end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <ctime>

#include "core/commands/KEL_CommandInfo.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/tasks/KEL_Job.h"
#include "core/tasks/KEL_JobList.h"
#include "core/tasks/KEL_TaskManager.h"
#include "core/userdata/KEL_QuorUserData.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/time/KEL_Clock.h"
#include "tests/core/tasks/TaskManagerRig.h"
#include "tests/core/tasks/TaskTestEngine.h"
#include "tests/support/TestEnv.h"

namespace {

using qrxtest::ReportCapture;

// Local calendar time to the seconds a job stores. It uses the job's own CalcAbsTime, so it cannot
// reveal an error in that conversion; the tests built on Utc below do not depend on it.
uint64_t At(int year, int month, int day, int hour, int minute) {
  tagKEL_DATE date{static_cast<int16_t>(year), static_cast<int16_t>(month),
                   static_cast<int16_t>(day), 0};
  tagKEL_TIME time{static_cast<int16_t>(hour), static_cast<int16_t>(minute), 0};
  return KEL_Job::CalcAbsTime(date, time);
}

class JobClock : public ::testing::Test {
protected:
  // Runs after a failed test too, so a set clock does not leak into the next one.
  void TearDown() override { KEL_ClearTestClock(); }
};

// Minutes and hours are added to the current time, while days and weeks land on the given time of
// day. Days of the week count from Sunday as 1, so 2 is Monday and 6 is Friday.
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
  // A start later today counts only for an interval of 1: at 09:00 on 10 March, 18:00 gives the
  // 10th for 1 day but the 12th for 2. Two weeks from Wednesday 18 February, on a Friday, means 20
  // February plus 14 days, 6 March. From Sunday 28 December the weekly Monday is 5 January, not
  // the very next day.
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    KEL_SetTestClockLocal(row.now[0], row.now[1], row.now[2], row.now[3],
                          row.now[4], 0);
    KEL_Job job;
    job.SetJobUnits(row.units);
    job.SetUnitsValue(row.value);
    job.SetDayOfWeek(row.dayOfWeek);
    job.SetTimeOfDay(row.time);
    // Reset works out the start from the clock and the fields, so both must be set before it.
    ASSERT_EQ(job.Reset(), 1);
    EXPECT_EQ(job.GetAbsStartTime(), At(row.next[0], row.next[1], row.next[2],
                                        row.next[3], row.next[4]));
  }
}

// Takes one job through its states in turn. The steps build on each other: the 10-minute default
// holds until the units are changed further down.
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

  // Half a minute late still counts as due, with no re-arming.
  job.SetAbsStartTime(now - 30);
  EXPECT_EQ(job.IsReady(), 1);

  // Missed by two hours, and values of the old 30-day unit (one wrapped
  // negative): each re-arms from now, once.
  for (uint64_t stale :
       {now - 7200, uint64_t{3000000000u}, uint64_t{0xFFFFFFFF80000000u}}) {
    // The current time is about 1.77 billion seconds, so only the first value lies in the past.
    // The other two are far in the future and must be re-armed as well, or the job would wait for
    // decades.
    ReportCapture reports;
    job.SetAbsStartTime(stale);
    uint64_t left = 0;
    ASSERT_EQ(job.CalcTimeLeft(&left), 1);
    // 600 seconds is the default interval of 10 minutes counted from now, not from the stale
    // start.
    EXPECT_EQ(left, 600u);
    EXPECT_EQ(reports.count(), 1u);
    EXPECT_TRUE(reports.Has("Resetting expired periodic job - Nightly", 4));
  }

  // A bad time of day switches an expired daily job off.
  job.SetJobUnits(KEL_JOB_DAYS);
  job.SetTimeOfDay("noon");
  // A start of 0 has long expired, so building the status has to re-arm the job, and that fails on
  // the time of day.
  job.SetAbsStartTime(0);
  ReportCapture reports;
  EXPECT_EQ(job.BuildStatusString(text, sizeof(text)), 0);
  EXPECT_STREQ(text, "NA");
  EXPECT_EQ(job.GetEnable(), 0);
  EXPECT_TRUE(reports.Has("Invalid time of day value - noon"));
  // Unknown units make Reset itself fail, whatever the other fields hold.
  job.SetJobUnits(9);
  EXPECT_EQ(job.Reset(), 0);
  EXPECT_TRUE(reports.Has("Invalid periodic job units type - 9"));
}

// A daily or weekly start missed while the machine slept runs once on
// waking; minutes and hours, and a start older than a year, re-arm.
TEST_F(JobClock, AMissedDailyOrWeeklyStartRunsOnceOnWaking) {
  KEL_SetTestClockLocal(2026, 1, 31, 12, 0, 0);
  const uint64_t now = At(2026, 1, 31, 12, 0);
  struct Row {
    const char *what;
    uint32_t units;
    uint64_t missedBy;
    int ready;
    const char *report;
  } rows[] = {
      {"daily, slept 3 hours", KEL_JOB_DAYS, 3 * 3600, 1, "Running missed periodic job - Job"},
      {"weekly, slept 2 days", KEL_JOB_WEEKS, 2 * 86400, 1, "Running missed periodic job - Job"},
      {"daily, 30 seconds late", KEL_JOB_DAYS, 30, 1, nullptr},
      {"hourly, slept 3 hours", KEL_JOB_HOURS, 3 * 3600, 0, "Resetting expired periodic job - Job"},
      {"daily, two years old", KEL_JOB_DAYS, 2 * 366 * 86400, 0,
       "Resetting expired periodic job - Job"},
  };
  // IsReady does more than answer: for an expired start it either reports the missed run and
  // returns 1, or re-arms the job and returns 0. A start only 30 seconds late is simply due and
  // gives no report.
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    KEL_Job job;
    job.SetCommandName("Job");
    job.SetEnable(1);
    job.SetJobUnits(row.units);
    job.SetUnitsValue(1);
    // 7 is Saturday, the day of the test clock, and 08:00 has passed by noon. The Reset at the end
    // therefore gives 1 February for the daily rows and 7 February for the weekly one.
    job.SetDayOfWeek(7);
    job.SetTimeOfDay("08:00");
    // Set directly and not through Reset, which would compute a start in the future and hide the
    // missed one.
    job.SetAbsStartTime(now - row.missedBy);
    ReportCapture reports;
    EXPECT_EQ(job.IsReady(), row.ready);
    EXPECT_EQ(reports.count(), row.report ? 1u : 0u) << testing::PrintToString(reports.texts());
    if (row.report) {
      EXPECT_TRUE(reports.Has(row.report, 4));
    }
    // Once run, it re-arms ahead: it is not due again.
    ASSERT_EQ(job.Reset(), 1);
    EXPECT_EQ(job.IsReady(), 0);
  }
}

// Instants given in UTC, so the tests name each side of a change of the
// clocks without ambiguity. The tests' zone changes on the last Sundays of
// March (02:00 CET to 03:00 CEST, 01:00 UTC) and October (03:00 CEST back to
// 02:00 CET, 01:00 UTC).
int64_t Utc(int year, int month, int day, int hour, int minute) {
  struct tm t {};
  // struct tm counts years from 1900 and months from 0.
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  // timegm reads the fields as UTC, where mktime would apply the local zone and its clock changes.
  return static_cast<int64_t>(timegm(&t));
}

// Minutes and hours are elapsed time, so 10 minutes is 600 seconds of UTC over either change.
// Daily and weekly starts keep their local time, so their UTC hour moves: 18:00 is 17:00 UTC in
// CET but 16:00 UTC in CEST.
TEST_F(JobClock, NextStartsAcrossChangesOfTheClocks) {
  struct Row {
    const char *what;
    int64_t now;
    uint32_t units, value, dayOfWeek;
    const char *time;
    int64_t next;
  } rows[] = {
      {"10 minutes over the spring change", Utc(2026, 3, 29, 0, 55),
       KEL_JOB_MINUTES, 10, 0, "", Utc(2026, 3, 29, 1, 5)},
      {"1 hour over the spring change", Utc(2026, 3, 29, 0, 30),
       KEL_JOB_HOURS, 1, 0, "", Utc(2026, 3, 29, 1, 30)},
      {"10 minutes over the autumn change", Utc(2026, 10, 25, 0, 55),
       KEL_JOB_MINUTES, 10, 0, "", Utc(2026, 10, 25, 1, 5)},
      {"1 hour over the autumn change", Utc(2026, 10, 25, 0, 30),
       KEL_JOB_HOURS, 1, 0, "", Utc(2026, 10, 25, 1, 30)},
      {"daily 02:30, the day before spring: the end of the gap",
       Utc(2026, 3, 28, 11, 0), KEL_JOB_DAYS, 1, 0, "02:30",
       Utc(2026, 3, 29, 1, 0)},
      {"daily 02:30, spring day before the change", Utc(2026, 3, 29, 0, 10),
       KEL_JOB_DAYS, 1, 0, "02:30", Utc(2026, 3, 29, 1, 0)},
      {"daily 02:30, after its 03:00 run on the spring day",
       Utc(2026, 3, 29, 1, 0), KEL_JOB_DAYS, 1, 0, "02:30",
       Utc(2026, 3, 30, 0, 30)},
      {"daily 18:00 keeps its local time over spring", Utc(2026, 3, 28, 18, 0),
       KEL_JOB_DAYS, 1, 0, "18:00", Utc(2026, 3, 29, 16, 0)},
      {"daily 02:30, the day before autumn: the first 02:30",
       Utc(2026, 10, 24, 10, 0), KEL_JOB_DAYS, 1, 0, "02:30",
       Utc(2026, 10, 25, 0, 30)},
      {"daily 02:30, after its run on the autumn day", Utc(2026, 10, 25, 0, 30),
       KEL_JOB_DAYS, 1, 0, "02:30", Utc(2026, 10, 26, 1, 30)},
      {"daily 02:30, re-armed in the repeated hour", Utc(2026, 10, 25, 1, 10),
       KEL_JOB_DAYS, 1, 0, "02:30", Utc(2026, 10, 26, 1, 30)},
      {"weekly Monday 08:00 keeps its local time over autumn",
       Utc(2026, 10, 20, 10, 0), KEL_JOB_WEEKS, 1, 2, "08:00",
       Utc(2026, 10, 26, 7, 0)},
  };
  // In the repeated hour, 01:10 UTC on 25 October is 02:10 CET, and a second 02:30 is still ahead.
  // The start for that day was the first 02:30, at 00:30 UTC, so the next one is 02:30 CET on the
  // 26th, 01:30 UTC.
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    KEL_SetTestClock(row.now);
    KEL_Job job;
    job.SetJobUnits(row.units);
    job.SetUnitsValue(row.value);
    job.SetDayOfWeek(row.dayOfWeek);
    job.SetTimeOfDay(row.time);
    ASSERT_EQ(job.Reset(), 1);
    // Prints the error in seconds; 3600 either way points to a mistake about the clock change.
    EXPECT_EQ(static_cast<int64_t>(job.GetAbsStartTime()), row.next)
        << static_cast<int64_t>(job.GetAbsStartTime()) - row.next;
  }
}

// Walks the clock minute by minute from `from` to `to` as the task thread
// would see it, running and re-arming the job whenever it is due; the
// instants it ran at.
std::vector<int64_t> Runs(KEL_Job *job, int64_t from, int64_t to) {
  std::vector<int64_t> runs;
  KEL_SetTestClock(from);
  job->SetEnable(1);
  EXPECT_EQ(job->Reset(), 1);
  // The jobs used here start on whole minutes, as do the steps, so a run is recorded at its exact
  // start.
  for (int64_t now = from; now <= to; now += 60) {
    KEL_SetTestClock(now);
    if (job->IsReady()) {
      runs.push_back(now);
      // Without re-arming, the job would still be due at the next step and be recorded twice.
      EXPECT_EQ(job->Reset(), 1);
    }
  }
  return runs;
}

TEST_F(JobClock, JobsRunOnTimeThroughBothChangesOfTheClocks) {
  for (int64_t change : {Utc(2026, 3, 29, 1, 0), Utc(2026, 10, 25, 1, 0)}) {
    for (uint32_t units : {KEL_JOB_MINUTES, KEL_JOB_HOURS}) {
      SCOPED_TRACE(std::to_string(change) + (units ? " hours" : " minutes"));
      KEL_Job job;
      job.SetJobUnits(units);
      job.SetUnitsValue(units == KEL_JOB_MINUTES ? 10 : 1);
      const int64_t every = units == KEL_JOB_MINUTES ? 600 : 3600;
      // Three hours on each side give the hourly job six runs, the first an hour after the window
      // opens and the last at its end.
      std::vector<int64_t> runs = Runs(&job, change - 3 * 3600, change + 3 * 3600);
      // Keeps the comparison of gaps below from passing on an empty or very short list.
      ASSERT_GE(runs.size(), 5u);
      for (size_t i = 1; i < runs.size(); ++i)
        EXPECT_EQ(runs[i] - runs[i - 1], every) << i;
    }
  }
  // One job serves both windows, since Runs re-arms it first. Each window goes from noon to noon
  // UTC and so holds a single night.
  KEL_Job daily;
  daily.SetJobUnits(KEL_JOB_DAYS);
  daily.SetUnitsValue(1);
  daily.SetTimeOfDay("02:30");
  // Spring: 02:30 does not exist; the run comes at 03:00 CEST, once.
  EXPECT_EQ(Runs(&daily, Utc(2026, 3, 28, 12, 0), Utc(2026, 3, 29, 12, 0)),
            std::vector<int64_t>{Utc(2026, 3, 29, 1, 0)});
  // Autumn: 02:30 occurs twice; the job runs once, at the first.
  EXPECT_EQ(Runs(&daily, Utc(2026, 10, 24, 12, 0), Utc(2026, 10, 25, 12, 0)),
            std::vector<int64_t>{Utc(2026, 10, 25, 0, 30)});
}

// The running flag belongs to the live job. Deserialize ignores the stored value and SetContent
// keeps the target's own, while Clone does copy the flag.
TEST(JobState, RunningIsNeverTakenFromAFileOrAClone) {
  KEL_Job live;
  live.SetCommandName("Nightly");
  live.SetEnable(1);
  live.SetRunning(1);
  KEL_ConfigObj stored("Job");
  ASSERT_EQ(live.Serialize(&stored), 1);
  int32_t written = 0;
  EXPECT_TRUE(stored.GetField("Running", &written));
  EXPECT_EQ(written, 1) << "still written for older readers";
  KEL_Job read;
  ASSERT_EQ(read.Deserialize(&stored), 1);
  EXPECT_EQ(read.IsRunning(), 0);
  EXPECT_EQ(read.GetEnable(), 1);

  // A dialog's copy made while the job ran, applied after the run ended.
  std::unique_ptr<KEL_Job> copy(live.Clone());
  ASSERT_TRUE(copy);
  // The copy has to carry the flag, or the SetContent below would have no outdated value to turn
  // down.
  EXPECT_EQ(copy->IsRunning(), 1);
  live.SetRunning(0);
  copy->SetUnitsValue(20);
  ASSERT_EQ(live.SetContent(copy.get()), 1);
  EXPECT_EQ(live.IsRunning(), 0);
  EXPECT_EQ(live.GetUnitsValue(), 20u);
  char text[64];
  // Re-arms from the current time, so that the status text describes a job waiting for its next
  // start.
  live.Reset();
  live.BuildStatusString(text, sizeof(text));
  EXPECT_STRNE(text, "Running Now");
}

// A duration shows its two largest units and drops the rest: 90061 seconds is 1 day, 1 hour, 1
// minute and 1 second, shown as "1 Day, 1 Hour". Exactly one day or one hour stays in the smaller
// unit, as "24 Hours" or "60 Mins".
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
    // Switches the middle job off: the list counts enabled jobs, so three entries give 2.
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
  // Prepares the lists and the manager but does not start the thread. Each test calls Init itself,
  // after it has installed its starter or changed the job.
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
    // Makes the job due on the thread's first turn, whatever its start time.
    job->SetStartNow(1);
    manager = std::make_unique<KEL_TaskManager>(nullptr, &user, nullptr);
  }
  void TearDown() override {
    // The manager goes before the clock is cleared, so its thread does not see time jump from the
    // test's date to the real one.
    manager.reset();
    KEL_ClearTestClock();
  }
  // The task thread works on the same jobs and commands, so their state is read under this lock
  // once the thread runs.
  template <typename F> auto Locked(F f) {
    std::lock_guard<std::recursive_mutex> guard(user.GetListsLock());
    return f();
  }

  qrxtest::TempDir dir;
  KEL_QuorUserData user{nullptr};
  // Points into the user's job list, so it has to be fetched again when the list is loaded anew.
  KEL_Job *job = nullptr;
  std::unique_ptr<KEL_TaskManager> manager;
  // Atomic, as is engine below, because the starter sets them on the task thread while the test
  // reads them.
  std::atomic<int> starts{0};
  std::atomic<qrxtest::TaskTestEngine *> engine{nullptr};
};

TEST_F(JobThread, ADueJobFiresOnceAndReArmsFromItsEnd) {
  manager->SetJobStarter([this](KEL_TaskManager *m, const char *name) {
    ++starts;
    auto *e = new qrxtest::TaskTestEngine(&user);
    if (!m->StartTask(KEL_TASK_HASH, e, name, KEL_START_NOW,
                      new qrxtest::TaskTestCtrl(), nullptr)) {
      // An engine that StartTask refused still belongs to the starter; once started, it must not
      // be deleted here.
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
  // The job stays due by its start time while its command runs, and must not be started a second
  // time.
  EXPECT_EQ(starts.load(), 1);
  KEL_CommandInfo *info = nullptr;
  ASSERT_EQ(user.GetCommandList()->GetCommandInfo("Nightly", &info), 1);
  EXPECT_TRUE(Locked([&] { return info->IsRunning(); }));
  // The flag is used up by the start; left set, it would fire the job again as soon as the run
  // ended.
  EXPECT_EQ(Locked([&] { return job->GetStartNow(); }), 0);

  KEL_SetTestClockLocal(2026, 2, 1, 0, 20, 0); // the run ends later
  // The starter stores the pointer only after StartTask has returned, so the job can already show
  // as running while engine is still null.
  ASSERT_TRUE(qrxtest::WaitFor([&] { return engine.load() != nullptr; }));
  engine.load()->Finish();
  ASSERT_TRUE(qrxtest::WaitFor(
      [&] { return Locked([&] { return job->IsRunning() == 0; }); }));
  Locked([&] {
    // The run ended at 00:20 and the interval is 10 minutes, hence 00:30. Counted from the start
    // at 23:55 it would be 00:05, already past.
    EXPECT_EQ(job->GetAbsStartTime(), At(2026, 2, 1, 0, 30));
    EXPECT_EQ(job->GetEnable(), 1);
    EXPECT_EQ(info->IsRunning(), 0);
    // 7 files and 2048 bytes are the fixed totals of TaskTestEngine, copied to the command's entry
    // when the task ends.
    EXPECT_EQ(info->GetTotalFiles(), 7u);
    EXPECT_EQ(info->GetTotalSpace(), 2048u);
    return 0;
  });
  EXPECT_EQ(starts.load(), 1);
}

TEST_F(JobThread, AJobSavedWhileItRanRunsAtItsNextTime) {
  // The job list as a file written while the job's command ran.
  Locked([&] {
    // With the flag cleared, only the start time can make the job fire.
    job->SetStartNow(0);
    job->SetRunning(1);
    return job->Reset(); // next start at 00:05
  });
  KEL_ConfigObj saved("Jobs");
  ASSERT_EQ(user.GetJobList()->Serialize(&saved), 1);
  // Loading replaces the jobs, so the old pointer must not be used afterwards. No lock is needed,
  // as the thread is not running yet.
  ASSERT_EQ(user.GetJobList()->Deserialize(&saved), 1);
  ASSERT_EQ(user.GetJobList()->GetJobA(0, &job), 1);
  EXPECT_EQ(job->IsRunning(), 0);
  manager->SetJobStarter([this](KEL_TaskManager *, const char *) {
    ++starts;
    return 1;
  });
  ASSERT_EQ(manager->Init(0), 1);
  // The clock still stands at 23:55, ten minutes before the start, so several turns of the thread
  // must pass without one.
  KEL_Sleep(300);
  EXPECT_EQ(starts.load(), 0);
  KEL_SetTestClockLocal(2026, 2, 1, 0, 5, 0);
  EXPECT_TRUE(qrxtest::WaitFor([&] { return starts.load() == 1; }));
}

TEST_F(JobThread, AJobWhoseCommandCannotStartIsSwitchedOff) {
  ReportCapture reports;
  // The comma operator counts the call and then returns 0, which tells the manager that the
  // command could not start.
  manager->SetJobStarter(
      [this](KEL_TaskManager *, const char *) { return ++starts, 0; });
  ASSERT_EQ(manager->Init(0), 1);
  ASSERT_TRUE(qrxtest::WaitFor(
      [&] { return Locked([&] { return job->GetEnable() == 0; }); }));
  // Gives the thread time for further turns; the count stays at 1 because a job that is switched
  // off is not tried again.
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
  // Counts the reports that name the command apart from the one about disabling. At least one
  // shows that the job reached the command lookup and did not fail before it.
  size_t fromExecution = 0;
  for (const auto &text : reports.texts())
    if (text.find("Nightly") != std::string::npos &&
        text != "Disabling failed periodic job - Nightly")
      ++fromExecution;
  EXPECT_GE(fromExecution, 1u) << "the saved command was never looked up";
}

} // namespace
