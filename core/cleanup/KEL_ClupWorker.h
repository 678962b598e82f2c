#pragma once
// The disk cleaner's one worker thread: in scan mode it scans every task of
// the manager in list order, in cleanup mode it deletes the files of the
// selected tasks.
//
// Deleting never leaves a task's folder: each file is reached from the
// task's folder one folder at a time without following links (openat with
// O_NOFOLLOW) and removed by name (unlinkat), so a folder swapped for a link
// after the scan cannot redirect a delete. Regular files are removed (wiped
// first when the manager asks for it) and symbolic links themselves; any
// other kind of entry is counted failed.
//
// Ownership: the manager owns the worker and outlives it; Start and Stop
// are called by the manager's thread.

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/pipeline/KEL_WorkerThread.h"

class KEL_ClupManager;
class KEL_ClupTask;
class KEL_Event;
class KEL_ProcessOptions;
class KEL_WipeOnce;

// Worker states.
inline constexpr uint32_t KEL_CLUP_WORKER_FAILED = 0;
inline constexpr uint32_t KEL_CLUP_WORKER_FINISHED = 1;
inline constexpr uint32_t KEL_CLUP_WORKER_IDLE = 10;
inline constexpr uint32_t KEL_CLUP_WORKER_RUNNING = 11;

class KEL_ClupWorker : public KEL_WorkerThread {
 public:
  explicit KEL_ClupWorker(KEL_ClupManager* manager);
  ~KEL_ClupWorker() override;
  KEL_ClupWorker(const KEL_ClupWorker&) = delete;
  KEL_ClupWorker& operator=(const KEL_ClupWorker&) = delete;

  uint32_t ThreadFunc() override;

  uint32_t GetState() const { return GetStatus(); }
  uint32_t GetTasksHandled() const { return m_tasksHandled.load(); }
  uint32_t GetFilesHandled() const { return m_filesHandled.load(); }

 private:
  int ScanTasks(KEL_Event* stop);
  int CleanTasks(KEL_Event* stop);
  void CleanTask(KEL_ClupTask* task, const KEL_ProcessOptions& options, KEL_WipeOnce* once,
                 KEL_Event* stop);

  KEL_ClupManager* m_manager;
  // Names removed while their file (device, inode) still had other names:
  // neither the file nor its space counts as cleaned until its last name
  // goes; names whose file is still held at the end are errors.
  std::map<std::pair<uint64_t, uint64_t>, std::vector<std::string>> m_heldNames;
  std::atomic<uint32_t> m_tasksHandled{0};
  std::atomic<uint32_t> m_filesHandled{0};
};
