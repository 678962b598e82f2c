/*
 * The tests push tasks through an input queue, a set of worker threads and an output queue, and
 * check what arrives. A callback stands in for the real work: its return value decides whether a
 * task is accepted, and a refusal ends the worker that got it. The run event pauses and resumes
 * the workers, and StopAll ends them, also while they are paused or waiting for room in the output
 * queue. Task objects belong to the tests, and the queues carry bare pointers to them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "core/pipeline/KEL_FileProcessor.h"
#include "platform/sync/KEL_Event.h"
#include "platform/time/KEL_Clock.h"
#include "tests/support/TestEnv.h"

namespace {

constexpr uint32_t kTasks = 200;

struct Rig {
  // The 16 extra slots leave room for cancel tasks when all 200 scan tasks are still queued.
  explicit Rig(uint32_t workers) : input(kTasks + 16), output(kTasks + 16) {
    processor.SetInputQueue(&input);
    processor.SetOutputQueue(&output);
    processor.SetWorkerCount(workers);
    for (uint32_t i = 0; i < kTasks; ++i) {
      pool.push_back(std::make_unique<KEL_FileTask>(KEL_FileTaskKind::kScan));
      pool.back()->SetId(i);
    }
  }
  ~Rig() {
    // The destructor does not stop the processor, so a test calls StopAll before its Rig goes.
    // Members are destroyed in reverse order, which takes the tasks and the run event away before
    // the processor.
    KEL_FileTask* left = nullptr;
    // Cancel tasks no worker took are the queue owner's to delete.
    while (input.GetData(&left, 0)) {
      if (left && left->GetTaskType() == KEL_FileTaskKind::kCancel) delete left;
    }
  }
  void Feed() {
    for (auto& task : pool) ASSERT_EQ(input.PutData(task.get()), 1);
  }
  // Takes `count` tasks from the output queue (bounded wait).
  std::vector<KEL_FileTask*> Drain(uint32_t count) {
    std::vector<KEL_FileTask*> out;
    // The wait is cut into steps of 100 ms under a limit of 20 seconds. A short result is
    // possible, so callers compare its size with what they asked for.
    uint64_t deadline = KEL_GetTickCount64() + 20000;
    while (out.size() < count && KEL_GetTickCount64() < deadline) {
      KEL_FileTask* task = nullptr;
      if (output.GetData(&task, 100)) out.push_back(task);
    }
    return out;
  }

  KEL_FastDataQueue<KEL_FileTask*> input;
  KEL_FastDataQueue<KEL_FileTask*> output;
  KEL_FileProcessor processor;
  // The event starts signalled, so workers run at once unless a test resets it first.
  KEL_Event run{1, 1};
  std::vector<std::unique_ptr<KEL_FileTask>> pool;
};

// The engine's work: a value derived from the task, refusing one id when asked.
struct Work {
  uint32_t refuseId = UINT32_MAX;
  std::mutex mutex;                           // guards order
  // A task's position in its worker's vector is the per-worker task number that RunThrough expects
  // to find on the task.
  std::map<uint32_t, std::vector<uint32_t>> order;  // worker -> task ids as handled
  static int Callback(unsigned long worker, KEL_FileTask* task, void* data) {
    auto* self = static_cast<Work*>(data);
    // The refusal comes before the value and the order entry are written, so a refused task leaves
    // no trace in this object.
    if (task->GetId() == self->refuseId) return 0;
    // The value depends on the id alone, so it must not vary with the worker or the timing: id 10
    // gives 10 * 7 + 1 = 71.
    task->SetCrc(task->GetId() * 7 + 1);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->order[static_cast<uint32_t>(worker)].push_back(task->GetId());
    return 1;
  }
};

std::map<uint32_t, uint32_t> RunThrough(uint32_t workers) {
  Rig rig(workers);
  Work work;
  EXPECT_EQ(rig.processor.StartProcess(&rig.run, &Work::Callback, &work), 1);
  EXPECT_EQ(rig.processor.GetProcessStatus(), 11u);
  rig.Feed();
  std::vector<KEL_FileTask*> done = rig.Drain(kTasks);
  EXPECT_EQ(done.size(), kTasks);
  EXPECT_EQ(rig.processor.GetTaskCount(), kTasks);
  std::map<uint32_t, uint32_t> results;
  for (KEL_FileTask* task : done) {
    // The insert reports false for an id already present, which is how a task delivered twice is
    // noticed.
    EXPECT_TRUE(results.emplace(task->GetId(), task->GetCrc()).second) << "twice: " << task->GetId();
    EXPECT_EQ(task->GetStatus(), 10u) << "the processor does not change an accepted task's status";
  }
  // Each worker numbers its tasks 0, 1, 2 ... in the order it handled them.
  for (const auto& [worker, ids] : work.order) {
    // The order map is read without its mutex. The tasks have all come out of the output queue by
    // now, and a callback makes its entry before the task is passed on.
    EXPECT_LT(worker, workers);
    for (size_t i = 0; i < ids.size(); ++i) {
      // The id serves as an index here, because Rig gives the task at position i the id i.
      const KEL_FileTask* task = rig.pool[ids[i]].get();
      EXPECT_EQ(task->GetWorkerId(), worker);
      EXPECT_EQ(task->GetWorkerTaskId(), i);
    }
  }
  EXPECT_EQ(rig.processor.StopAll(), 1);
  EXPECT_EQ(rig.processor.GetProcessStatus(), 10u);
  return results;
}

TEST(FileProcessor, OneAndEightWorkersGiveTheSameResults) {
  std::map<uint32_t, uint32_t> one = RunThrough(1);
  std::map<uint32_t, uint32_t> eight = RunThrough(8);
  ASSERT_EQ(one.size(), kTasks);
  EXPECT_EQ(one, eight);
  EXPECT_EQ(one[10], 71u);
}

TEST(FileProcessor, ARefusedTaskEndsExactlyOneWorkerAndStillArrives) {
  Rig rig(4);
  Work work;
  work.refuseId = 5;
  ASSERT_EQ(rig.processor.StartProcess(&rig.run, &Work::Callback, &work), 1);
  rig.Feed();
  std::vector<KEL_FileTask*> done = rig.Drain(kTasks);
  ASSERT_EQ(done.size(), kTasks) << "the three other workers handle the rest";
  for (KEL_FileTask* task : done) {
    // The refused task still comes out, marked with status 0, but it is missing from the
    // processor's count: 199 of 200.
    EXPECT_EQ(task->GetStatus(), task->GetId() == 5 ? 0u : 10u) << task->GetId();
  }
  EXPECT_EQ(rig.processor.GetTaskCount(), kTasks - 1);
  // One ended worker is enough to turn the combined status to 0, although three others went on
  // working. StopAll must still succeed after that.
  EXPECT_EQ(rig.processor.GetWorkersStatus(), 0u);
  EXPECT_EQ(rig.processor.StopAll(), 1);
}

TEST(FileProcessor, PausedWorkersResumeAndStopWhilePaused) {
  Rig rig(3);
  Work work;
  rig.run.Reset();
  ASSERT_EQ(rig.processor.StartProcess(&rig.run, &Work::Callback, &work), 1);
  rig.Feed();
  KEL_Sleep(300);
  // A paused worker finishes the task it holds, then waits before the next.
  KEL_FileTask* task = nullptr;
  uint32_t beforeResume = 0;
  while (rig.output.GetData(&task, 0)) ++beforeResume;
  // Three workers can each hold one task when they pause, so up to 3 may come out before the
  // resume.
  EXPECT_LE(beforeResume, 3u);
  EXPECT_EQ(rig.processor.GetWorkersStatus(), 11u);
  rig.run.Set();
  EXPECT_EQ(rig.Drain(kTasks - beforeResume).size(), kTasks - beforeResume);

  rig.run.Reset();
  qrxtest::ReportCapture capture;
  EXPECT_EQ(rig.processor.StopAll(), 1) << "stopping must not hang on a paused worker";
  EXPECT_EQ(rig.processor.GetWorkersStatus(), 1u) << "no workers left";
  EXPECT_EQ(capture.count(), 0u);
}

TEST(FileProcessor, ZeroWorkersAndMisuse) {
  Rig rig(0);
  qrxtest::ReportCapture capture;
  EXPECT_EQ(rig.processor.StopAll(), 0);
  EXPECT_TRUE(capture.Has("KEL_FileProcessor::StopAll: Not running", 5));
  ASSERT_EQ(rig.processor.StartProcess(&rig.run, nullptr, nullptr), 1);
  EXPECT_EQ(rig.processor.GetProcessStatus(), 11u);
  // With no workers at all the combined status is 1, the same value as after a stop, while the
  // processor itself counts as running.
  EXPECT_EQ(rig.processor.GetWorkersStatus(), 1u);
  EXPECT_EQ(rig.processor.StartProcess(&rig.run, nullptr, nullptr), 0);
  EXPECT_TRUE(capture.Has("KEL_FileProcessor::StartProcess: Already running", 5));
  // Without a callback every task is accepted.
  KEL_FileTask task;
  // The task is handed over directly on the test's own thread, since no worker exists to take it
  // from a queue.
  EXPECT_EQ(rig.processor.ProcessTask(0, &task), 1);
  EXPECT_EQ(rig.processor.GetTaskCount(), 1u);
  EXPECT_EQ(rig.processor.StopAll(), 1);
}

}  // namespace

TEST(FileProcessor, StopWhileTheOutputQueueIsFullEndsWithinASecond) {
  KEL_FastDataQueue<KEL_FileTask*> input(8);
  KEL_FastDataQueue<KEL_FileTask*> output(1);
  KEL_FileTask blocker(KEL_FileTaskKind::kScan), first(KEL_FileTaskKind::kScan),
      second(KEL_FileTaskKind::kScan);
  ASSERT_EQ(output.PutData(&blocker), 1);  // full: no push can store
  ASSERT_EQ(input.PutData(&first), 1);
  ASSERT_EQ(input.PutData(&second), 1);
  struct Seen {
    KEL_Event called{1, 0};
    static int Callback(unsigned long, KEL_FileTask*, void* data) {
      static_cast<Seen*>(data)->called.Set();
      return 1;
    }
  } seen;
  KEL_Event run(1, 1);
  KEL_FileProcessor processor;
  processor.SetInputQueue(&input);
  processor.SetOutputQueue(&output);
  processor.SetWorkerCount(1);
  {
    qrxtest::ReportCapture capture;
    ASSERT_EQ(processor.StartProcess(&run, &Seen::Callback, &seen), 1);
    // The signal shows that the worker has taken the first task and is past the input queue;
    // without it the stop could come before any push was tried.
    ASSERT_EQ(seen.called.Wait(10000), KEL_WAIT_SIGNALLED);
    KEL_Sleep(50);  // the worker now waits for room in the output queue
    const uint64_t start = KEL_GetTickCount64();
    EXPECT_EQ(processor.StopAll(), 1);
    EXPECT_LT(KEL_GetTickCount64() - start, 1000u) << "the stop waited for room";
    EXPECT_TRUE(capture.Has("KEL_FileProcWorker: output queue is full"));
  }
  EXPECT_EQ(processor.GetWorkersStatus(), 1u);
  // The task that found no room went back to the input queue, nothing is lost.
  std::multiset<KEL_FileTask*> inputLeft;
  KEL_FileTask* task = nullptr;
  while (input.GetData(&task, 0)) {
    // Cancel tasks left in the queue are heap objects and have to be deleted, while first and
    // second live on the stack and must not be.
    if (task->GetTaskType() == KEL_FileTaskKind::kCancel) {
      delete task;
    } else {
      inputLeft.insert(task);
    }
  }
  // The second task was never taken, so both end up in the input queue. A multiset leaves their
  // order open but would show a task put back twice.
  EXPECT_EQ(inputLeft, (std::multiset<KEL_FileTask*>{&first, &second}));
  ASSERT_EQ(output.GetData(&task, 0), 1);
  EXPECT_EQ(task, &blocker);
}
