// The job dialogs' changes (add, write-back with re-arm, delete, all under
// the lists lock and by id) against the task thread's walk of the same job
// list. Meant for the thread sanitizer as much as for the plain build: the
// walk must only ever see whole jobs, and no job may be lost.

#include <gtest/gtest.h>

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
#include "platform/time/KEL_Clock.h"
#include "tests/support/TestEnv.h"

namespace {

constexpr int kRounds = 300;
constexpr int kCommands = 6;

std::string Name(int i) { return "Concurrent command " + std::to_string(i); }

TEST(JobWalk, DialogChangesNeverShowTheWalkAHalfWrittenJob) {
  KEL_SetTestClockLocal(2026, 5, 6, 9, 0, 0);
  qrxtest::TempDir dir;
  KEL_QuorUserData user(nullptr);
  user.SetTasksDirectory((dir.path() + "/data/tasks").c_str());
  user.SetMaxTaskCount(50);
  std::set<std::string> names;
  for (int i = 0; i < kCommands; ++i) names.insert(Name(i));
  std::atomic<int> starts{0};
  std::atomic<int> broken{0};
  auto manager = std::make_unique<KEL_TaskManager>(nullptr, &user, nullptr);
  manager->SetJobStarter([&](KEL_TaskManager*, const char* name) {
    ++starts;
    if (!name || names.count(name) == 0) ++broken;
    return 1;
  });
  ASSERT_EQ(manager->Init(0), 1);

  std::recursive_mutex& lock = user.GetListsLock();
  KEL_JobList* jobs = user.GetJobList();
  uint32_t kept = 0;  // one job stays in the list the whole time
  {
    std::lock_guard<std::recursive_mutex> guard(lock);
    KEL_Job* job = nullptr;
    ASSERT_EQ(jobs->AddJobA(&job), 1);
    job->SetCommandName(Name(0).c_str());
    job->SetUnitsValue(1);
    job->SetEnable(1);
    ASSERT_EQ(job->Reset(), 1);
    kept = job->GetJobId();
  }
  for (int round = 0; round < kRounds; ++round) {
    uint32_t id = 0;
    {  // add, as the job list does before its editor opens
      std::lock_guard<std::recursive_mutex> guard(lock);
      KEL_Job* job = nullptr;
      ASSERT_EQ(jobs->AddJobA(&job), 1);
      id = job->GetJobId();
    }
    {  // the editor's result written back and re-armed in one hold
      std::lock_guard<std::recursive_mutex> guard(lock);
      KEL_Job* job = nullptr;
      ASSERT_EQ(jobs->GetJobA(id, &job), 1);
      job->SetCommandName(Name(1 + round % (kCommands - 1)).c_str());
      job->SetJobType(5);
      job->SetUnitsValue(1);
      job->SetEnable(1);
      ASSERT_EQ(job->Reset(), 1);
    }
    KEL_AdvanceTestClock(61);  // both jobs due for the walk
    if (round % 25 == 0) KEL_Sleep(110);
    {  // an edit of the kept job: copy out, change, write back by id
      KEL_Job copy;
      {
        std::lock_guard<std::recursive_mutex> guard(lock);
        KEL_Job* job = nullptr;
        ASSERT_EQ(jobs->GetJobA(kept, &job), 1);
        copy = *job;
      }
      copy.SetUnitsValue(1 + round % 2);
      std::lock_guard<std::recursive_mutex> guard(lock);
      KEL_Job* job = nullptr;
      ASSERT_EQ(jobs->GetJobA(kept, &job), 1);
      job->SetUnitsValue(copy.GetUnitsValue());
      if (!job->Reset()) job->SetEnable(0);
    }
    {
      std::lock_guard<std::recursive_mutex> guard(lock);
      ASSERT_EQ(jobs->DeleteJob(id), 1);
      ASSERT_EQ(jobs->GetCount(), 1u);
    }
  }
  manager.reset();
  EXPECT_EQ(broken.load(), 0);
  EXPECT_GT(starts.load(), 0);
  KEL_Job* job = nullptr;
  ASSERT_EQ(jobs->GetJobA(kept, &job), 1);
  EXPECT_STREQ(job->GetCommandName(), Name(0).c_str());
  EXPECT_EQ(jobs->GetNextJobId(), static_cast<uint32_t>(kRounds + 1));
  KEL_ClearTestClock();
}

}  // namespace
