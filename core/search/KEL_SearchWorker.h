#pragma once
// The one worker thread of a file search: takes scanned files from the
// engine's work queue, asks the engine's operation whether each matches and
// gives every task back to the engine (KEL_SearchEngine::ReleaseTask),
// which records matches and returns the task to the free queue. A cancel
// task (type 0) ends it; so does its stop event.
//
// Ownership: the engine owns the worker; the worker borrows the engine, its
// operation, the work queue and the pause event, all of which outlive it.
// Start and Stop are called by the engine's owner thread.

#include <atomic>
#include <cstdint>

#include "core/pipeline/KEL_FileScanWorker.h"
#include "core/pipeline/KEL_WorkerThread.h"

class KEL_Event;
class KEL_SearchEngine;
class KEL_SearchOperation;

class KEL_SearchWorker : public KEL_WorkerThread {
 public:
  KEL_SearchWorker(KEL_SearchEngine* engine, const KEL_SearchOperation* operation,
                   KEL_FileTaskQueue* workQueue, KEL_Event* pauseEvent);
  ~KEL_SearchWorker() override;
  KEL_SearchWorker(const KEL_SearchWorker&) = delete;
  KEL_SearchWorker& operator=(const KEL_SearchWorker&) = delete;

  uint32_t ThreadFunc() override;

  // 10 idle, 11 running, 1 ended.
  uint32_t GetState() const { return GetStatus(); }
  uint32_t GetWorkerId() const { return m_workerId; }
  void SetWorkerId(uint32_t id) { m_workerId = id; }

 private:
  // The operation's verdict (1 match, 0 none, -1 unreadable), with a status
  // the walk left pending read first where the verdict needs it.
  int EvaluateTask(KEL_FileTask* task, KEL_Event* stop) const;

  KEL_SearchEngine* m_engine;
  const KEL_SearchOperation* m_operation;
  KEL_FileTaskQueue* m_workQueue;
  KEL_Event* m_pauseEvent;
  uint32_t m_workerId = 0xFFFFFFFFu;
};
