/*
 * Checks that filling a task pool either completes or stops cleanly at a failed allocation. Each
 * table row sets whether the pool consults fault injection and whether a fault is armed, and gives
 * the expected result and task count; one test body runs them all, comparing pool, queue and
 * report.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/pipeline/KEL_FileTask.h"
#include "platform/containers/KEL_FastDataQueue.h"
#include "platform/fault/KEL_FaultInject.h"
#include "tests/support/TestEnv.h"

namespace {

struct PoolCase {
  const char* name;
  bool faultPoint;     // the pool asks the fault injection
  // With the pool asking, two tasks are made and the third fails, hence made = 2 with result 0.
  bool armed;          // the third allocation from now is armed to fail
  int result;
  uint32_t made;
};

class TaskPool : public ::testing::TestWithParam<PoolCase> {
 protected:
  ~TaskPool() override { KEL_FaultDisarmAll(); }
};

TEST_P(TaskPool, NumberedScanTasksInTheQueueAndThePoolUpToAFailure) {
  const PoolCase& c = GetParam();
  // Room for 8 against the 5 tasks requested, so a full queue cannot be what stops the pool.
  KEL_FastDataQueue<KEL_FileTask*> queue(8);
  std::vector<std::unique_ptr<KEL_FileTask>> pool;
  qrxtest::ReportCapture reports;
  if (c.armed) KEL_FaultArm(KEL_FAULT_ALLOC, 3, ENOMEM);
  EXPECT_EQ(KEL_FileTask::MakePool(5, &queue, &pool, c.faultPoint), c.result);
  // Disarmed before the checks, because a row whose pool never asks leaves the fault still armed.
  KEL_FaultDisarmAll();

  // What was made stays owned and queued, in id order.
  ASSERT_EQ(pool.size(), c.made);
  EXPECT_EQ(queue.GetCount(), c.made);
  for (uint32_t i = 0; i < c.made; ++i) {
    EXPECT_EQ(pool[i]->GetId(), i);
    EXPECT_EQ(pool[i]->GetTaskType(), KEL_FileTaskKind::kScan);
    KEL_FileTask* task = nullptr;
    ASSERT_TRUE(queue.GetData(&task, 0));
    EXPECT_EQ(task, pool[i].get());
  }
  EXPECT_EQ(reports.Has("Cannot alloc KEL_FileTask"), c.result == 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TaskPool,
    ::testing::Values(PoolCase{"Whole", false, false, 1, 5},
                      PoolCase{"WholeWithTheFaultPointUnarmed", true, false, 1, 5},
                      PoolCase{"ArmedFaultStopsAtTheThirdTask", true, true, 0, 2},
                      PoolCase{"ArmedFaultIgnoredWithoutThePoint", false, true, 1, 5}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
