#pragma once
// One worker of the direct organiser engine: takes file tasks from the
// engine's worker queue, finds the operation for each (the first whose
// rules match; for a retry the one that failed before, without rules),
// carries out its action (KEL_HsmActionRunner) and hands the task back with
// KEL_HsmEngine::ReleaseTask, marked processed when an action was carried
// out. A file that matches no operation goes back unprocessed.
//
// A task the worker cannot serve (an unknown retry id, an unknown action
// type) goes back failed and the worker goes on, so the run always ends.
//
// Threads: the engine's thread calls Start and Stop; the worker's thread
// and its write thread run inside.

#include <atomic>
#include <cstdint>

#include "core/organizer/KEL_HsmActionRunner.h"
#include "core/pipeline/KEL_FileScanWorker.h"
#include "platform/sync/KEL_ThreadObj.h"

class KEL_Event;
class KEL_HsmEngine;
class KEL_HsmOperationList;

class KEL_HsmWorker : public KEL_ThreadObj {
 public:
  // Nothing is owned. Valid when the runner's buffers were made.
  KEL_HsmWorker(KEL_HsmEngine* engine, KEL_FileTaskQueue* queue, KEL_Event* pause,
                const KEL_HsmOperationList* operations, tagKEL_HSM_RUN_SERVICES services);
  ~KEL_HsmWorker() override;

  // Starts the write thread and the worker's thread: status 11. 0 when
  // running already ("KEL_HsmWorker::Start: Already running") or a thread
  // cannot start.
  int Start();
  // Stops the worker's thread, then the write thread. 0 when not running
  // ("KEL_HsmWorker::Stop: Not running").
  int Stop();
  uint32_t ThreadFunc() override;

  uint32_t GetIndex() const { return m_index; }
  void SetIndex(uint32_t index) { m_index = index; }
  // 10 idle, 11 running, 1 finished.
  uint32_t GetWorkerStatus() const { return m_workerStatus.load(); }

 private:
  KEL_HsmEngine* m_engine;
  KEL_FileTaskQueue* m_queue;
  KEL_Event* m_pause;
  const KEL_HsmOperationList* m_operations;
  KEL_HsmActionRunner m_runner;
  uint32_t m_index = 0;
  std::atomic<uint32_t> m_workerStatus{10};
};
