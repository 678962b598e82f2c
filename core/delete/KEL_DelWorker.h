#pragma once
// One delete worker thread: takes scanned files from the manager's work
// queue a batch at a time, matches each against the operation's rules and
// deletes it (wiping it first when the options ask for it), removes a
// folder with its last file, then gives the batch back to the manager
// (KEL_DelManager::ReleaseTasks). It ends when its stop event is set; this
// engine has no cancel task.
//
// Ownership: the manager owns the worker; everything the worker points to
// is the manager's and outlives it. Start and Stop are called by the
// manager's owner thread.

#include <atomic>
#include <string>
#include <cstdint>

#include "core/pipeline/KEL_FileScanWorker.h"
#include "core/pipeline/KEL_WorkerThread.h"

#include "core/pipeline/KEL_PinnedFile.h"

class KEL_ConfigObj;
class KEL_DelManager;
class KEL_DelOperation;
class KEL_Event;
class KEL_FileTask;
class KEL_ProcessLog;

class KEL_DelWorker : public KEL_WorkerThread {
 public:
  KEL_DelWorker(KEL_DelManager* manager, KEL_FileTaskQueue* inputQueue, KEL_ConfigObj* params,
                KEL_ProcessLog* log, const KEL_DelOperation* operation, KEL_Event* pauseEvent);
  ~KEL_DelWorker() override;
  KEL_DelWorker(const KEL_DelWorker&) = delete;
  KEL_DelWorker& operator=(const KEL_DelWorker&) = delete;

  uint32_t ThreadFunc() override;

  // Test hook: called with each scanned file just before the worker acts on
  // it (a test changes the file there). None by default; any thread.
  static void SetBeforeDeleteHook(void (*hook)(const KEL_FileTask* task));

  // 10 idle, 11 running, 1 finished.
  uint32_t GetState() const { return GetStatus(); }
  uint32_t GetIndex() const { return m_index; }
  void SetIndex(uint32_t index) { m_index = index; }

 private:
  void DeleteOne(KEL_FileTask* task, KEL_Event* stop, uint8_t* deleted, uint8_t* succeeded);
  KEL_DelManager* m_manager;
  KEL_FileTaskQueue* m_inputQueue;
  KEL_ConfigObj* m_params;
  KEL_ProcessLog* m_log;
  const KEL_DelOperation* m_operation;
  KEL_Event* m_pauseEvent;
  uint32_t m_index = 0xFFFFFFFFu;
  // The last folder pinned (and its parents), from the run's held input.
  KEL_PinnedFolderCache m_folders;
};
