#pragma once
// The disk cleaner (task types 16 and 17): a scan (process mode 0) walks a
// built-in table of cleanup tasks and records every file each would delete;
// the user then chooses tasks (by level or one by one) and wiping, the
// scan's state goes to the task's state file, and a cleanup (process mode 1)
// loads that file into a new manager and deletes the selected tasks' files.
//
// Threads: the task manager or GUI thread (interface), the manager thread
// (ThreadFunc: rates and progress) and one KEL_ClupWorker. The totals change
// under m_statMutex and are atomics for readers; the task list and the
// selection change only while no run is active.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/cleanup/KEL_ClupTask.h"
#include "core/tasks/KEL_EngineRegistry.h"
#include "core/tasks/KEL_EngineBase.h"
#include "core/tasks/KEL_Task.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/sync/KEL_Event.h"

class KEL_ActionCtrl;
class KEL_ClupWorker;
class KEL_TaskManager;

inline constexpr int KEL_CLUP_MODE_SCAN = 0;
inline constexpr int KEL_CLUP_MODE_CLEANUP = 1;

class KEL_ClupManager : public KEL_EngineBase {
 public:
  KEL_ClupManager(KEL_QuorConfig* config, KEL_QuorConfigUser* configUser);
  ~KEL_ClupManager() override;
  KEL_ClupManager(const KEL_ClupManager&) = delete;
  KEL_ClupManager& operator=(const KEL_ClupManager&) = delete;

  // Stores the mode, resets, and in scan mode builds the built-in task list
  // from the folders of KEL_GetSysDirectory (a task without a folder is left
  // out). 0 when a task cannot be created.
  int Init(KEL_ConfigObj* params, int processMode);
  // Appends a folder task; 0 with "Cannot create cleanup task - %s".
  int AddDirTask(const char* name, const char* directory, const char* mask, uint32_t level,
                 int subDirs);

  // Selects the tasks of `level` or below that found files, deselects the
  // others; the selected counters become the found sums at or below it. 1.
  int SetSelectLevel(uint32_t level);
  // Selected counters from the tasks' flags; *highestLevel gets the highest
  // selected level (0 when none). 1.
  int UpdateSelectCounters(uint32_t* highestLevel);
  void SetWipeMode(int wipe, uint32_t mode) {
    m_wipe = wipe ? 1 : 0;
    m_wipeMode = mode;
  }
  uint32_t GetWipeMode() const { return m_wipeMode; }
  int GetWipe() const { return m_wipe; }
  uint32_t GetSelectedFiles() const { return m_selectedFiles.load(); }
  uint64_t GetSelectedSpace() const { return m_selectedSpace.load(); }
  int GetProcessMode() const { return m_processMode; }
  std::vector<std::unique_ptr<KEL_ClupTask>>& GetTaskList() { return m_tasks; }
  KEL_ClupTask* GetTask(const char* name);
  // The folders a scan looks in for its categories, existing or not, in
  // category order without repeats: where an empty scan looked.
  static std::vector<std::string> GetScanPlaces();
  // Worker thread: adds found or deleted files to the totals.
  void AddTotals(uint32_t files, uint64_t space);
  // One name (`dir`, `name`) of a file found by a scan (`links` its names, 0 when
  // not read): 1 when the run can free the file now, that is when this is
  // the last of its names the scan has found (a file of one name at once).
  // A file with a name the scan never finds frees nothing; a name two
  // folder tasks of the run both find (tasks that overlap) counts once, so
  // each file counts once per run.
  int CountScannedName(uint64_t device, uint64_t inode, uint32_t links, const char* dir,
                       const char* name);
  void AddErrorFile() { m_tally.errorFiles.fetch_add(1); }
  // Worker thread, as it ends: the run loop looks at it at once instead of
  // at its next round.
  void WakeRunLoop() { m_wake.Set(); }

  // Scan mode: writes the state file, then drops the tasks (ClearState);
  // cleanup mode writes nothing and drops them. 0 when a write failed.
  int SaveState(const char* path) override;
  int LoadState(const char* path) override;
  int ClearState() override;
  int ResetAll() override;
  int StopProcess(int canceled) override;
  int IsProgressReported() override { return 1; }
  int UpdateStatusString() override;
  KEL_ConfigObj* GetResults() override { return &m_results; }
  int BuildProgressString(char* buffer, size_t length) override;
  int GetStatusValue(uint32_t row, char* buffer, size_t length) override;

 protected:
  const char* GetClassName() const override { return "KEL_ClupManager"; }
  int RunBody() override;
  std::string RunningText() const override;

 private:
  int InitTaskList();
  void ClearAll();
  void UpdateRates(uint64_t elapsedMs, const KEL_ClupWorker& worker);

  int m_processMode = -1;
  std::mutex m_statMutex;  // guards the updates of the totals and m_scannedNames
  // Names found so far of the files of several names, by (device, inode);
  // with several tasks every file found, a file of one name without names.
  std::map<std::pair<uint64_t, uint64_t>, std::set<std::string>> m_scannedNames;
  std::atomic<uint32_t> m_selectedFiles{0};
  std::atomic<uint64_t> m_selectedSpace{0};
  KEL_ConfigObj m_results{"Results"};
  int m_wipe = 0;
  uint32_t m_wipeMode = 0;
  std::vector<std::unique_ptr<KEL_ClupTask>> m_tasks;
  // Ends a round of the run loop early: the worker ended, or a stop came.
  KEL_Event m_wake{0, 0};
};

extern const tagKEL_ENGINE_DESCRIPTOR KEL_ClupEngineDescriptor;

// Scans the cleanup locations ("Disk Cleanup Scan Command ...", task type
// 16).
int KEL_DoCleanUpScan(KEL_TaskManager* manager, const char* name, KEL_TaskRef* out,
                      uint32_t startMode, KEL_ActionCtrl* ctrl);
// Processes the finished scan `previous` ("Disk Cleanup Process Command
// ...", task type 17), which the new task replaces; 0 without one.
int KEL_DoCleanUpProc(KEL_TaskManager* manager, const char* name, KEL_Task* previous,
                      KEL_TaskRef* out, uint32_t startMode, KEL_ActionCtrl* ctrl);
