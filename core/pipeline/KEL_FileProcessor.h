#pragma once
// Runs a fixed number of worker threads that pass file tasks from an input
// queue through the engine's callback to an output queue.
//
// The engine owns both queues and every pooled task; the processor creates
// only the cancel tasks that end its workers (a worker deletes the one it
// takes; ones left in the input queue are the queue owner's to delete).
// The run event must be a manual-reset event: resetting it pauses the
// workers between tasks, setting it lets them go on. Workers wait for it in
// bounded steps and also watch their stop event, so StopAll ends paused
// workers too.
//
// Threads: StartProcess, StopAll and the accessors are called from the
// engine's thread; the callback runs on the worker threads, concurrently.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/pipeline/KEL_FileProcWorker.h"
#include "core/pipeline/KEL_FileTask.h"
#include "platform/base/KEL_Object.h"
#include "platform/containers/KEL_FastDataQueue.h"
#include "platform/sync/KEL_Event.h"

// The engine's work on one task; 0 refuses it (the worker then ends).
using KEL_FileProcCallback = int (*)(unsigned long workerNumber, KEL_FileTask* task, void* data);

class KEL_FileProcessor : public KEL_Object {
 public:
  KEL_FileProcessor();
  ~KEL_FileProcessor() override;
  KEL_FileProcessor(const KEL_FileProcessor&) = delete;
  KEL_FileProcessor& operator=(const KEL_FileProcessor&) = delete;

  // Starts the workers. 1 with status 11; 0 when already running or a
  // worker could not be made or started (then no worker is left).
  int StartProcess(KEL_Event* runEvent, KEL_FileProcCallback callback, void* data);
  // Ends every worker (cancel tasks, then stop and join). 1 with status 10;
  // 0 when not running.
  int StopAll();
  // Calls the callback; 1 (and one more in the task count) when it accepts
  // or when there is none, 0 when it refuses. Called by the workers.
  int ProcessTask(unsigned long workerNumber, KEL_FileTask* task);
  // 0 when a worker failed, 1 all finished (or none), 10 all idle,
  // 11 all running, -1 (as u32) for a mixture.
  uint32_t GetWorkersStatus();

  KEL_FastDataQueue<KEL_FileTask*>* GetInputQueue() const { return m_input; }
  void SetInputQueue(KEL_FastDataQueue<KEL_FileTask*>* queue) { m_input = queue; }
  KEL_FastDataQueue<KEL_FileTask*>* GetOutputQueue() const { return m_output; }
  void SetOutputQueue(KEL_FastDataQueue<KEL_FileTask*>* queue) { m_output = queue; }
  uint32_t GetProcessStatus() const { return m_status; }
  void SetProcessStatus(uint32_t status) { m_status = status; }
  uint32_t GetTaskCount() const { return m_taskCount.load(); }
  void SetTaskCount(uint32_t count) { m_taskCount.store(count); }
  uint32_t GetWorkerCount() const { return m_workerCount; }
  void SetWorkerCount(uint32_t count) { m_workerCount = count; }

 private:
  int StopWorkers();

  std::vector<std::unique_ptr<KEL_FileProcWorker>> m_workers;  // index = worker number
  KEL_FastDataQueue<KEL_FileTask*>* m_input = nullptr;
  KEL_FastDataQueue<KEL_FileTask*>* m_output = nullptr;
  KEL_Event* m_runEvent = nullptr;
  uint32_t m_status = 10;
  uint32_t m_workerCount = 1;
  std::atomic<uint32_t> m_taskCount{0};
  KEL_FileProcCallback m_callback = nullptr;
  void* m_data = nullptr;
};
