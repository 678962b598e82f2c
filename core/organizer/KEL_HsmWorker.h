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
#include "core/pipeline/KEL_WorkerThread.h"

class KEL_Event;
class KEL_HsmEngine;
class KEL_HsmOperationList;

// What every organiser worker shares: its action runner, whose write
// thread starts before and stops after the worker's own thread. A derived
// class calls Unlock in its destructor (its ThreadFunc goes first).
class KEL_HsmRunnerThread : public KEL_WorkerThread {
 public:
  // `owner` names the class in the reports; `startFailure` is reported when
  // the worker's thread cannot start.
  KEL_HsmRunnerThread(const char* owner, const char* startFailure,
                      tagKEL_HSM_RUN_SERVICES services);
  ~KEL_HsmRunnerThread() override;

  // 10 idle, 11 running, 1 finished. A stop leaves SetStoppedStatus's.
  uint32_t GetWorkerStatus() const { return GetStatus(); }

 protected:
  // The end of ThreadFunc: the write thread ends, status 1.
  uint32_t Finish();
  void SetStoppedStatus(uint32_t status) { m_stoppedStatus = status; }

  KEL_HsmActionRunner m_runner;

 private:
  int OnStart() override;
  void StopHelper() override;
  uint32_t StoppedState(uint32_t before) const override;

  uint32_t m_stoppedStatus = 10;
};

class KEL_HsmWorker : public KEL_HsmRunnerThread {
 public:
  // Nothing is owned. Valid when the runner's buffers were made.
  KEL_HsmWorker(KEL_HsmEngine* engine, KEL_FileTaskQueue* queue, KEL_Event* pause,
                const KEL_HsmOperationList* operations, tagKEL_HSM_RUN_SERVICES services);
  ~KEL_HsmWorker() override;

  uint32_t ThreadFunc() override;

  uint32_t GetIndex() const { return m_index; }
  void SetIndex(uint32_t index) { m_index = index; }

 private:
  KEL_HsmEngine* m_engine;
  KEL_FileTaskQueue* m_queue;
  KEL_Event* m_pause;
  const KEL_HsmOperationList* m_operations;
  uint32_t m_index = 0;
};
