#pragma once
// The delete engine (task type 8): the file scanner walks the inputs, the
// manager's thread hands every scanned file to one of its delete workers,
// which matches it against the rules and deletes it (wiping it first when
// asked). A folder goes as its last file goes (in a full run, or with
// DeleteEmptyDirs); folders still in use by other workers wait for the end
// of the run, and the input folders themselves go after a complete full
// run. Folders are only ever removed when empty.
//
// A run is "partial" when not every file under the inputs is meant to go:
// the operation has rules, or a file filter other than "*" and "*.*" is in
// use. A partial run keeps its input folders.
//
// Threads: the manager thread (run loop), the scanner's threads, the delete
// workers, the pre-counter, and the task-manager or GUI threads that call
// the interface. Counters change under m_counterMutex in ReleaseTask and are
// atomics for readers; the pending-folder list has m_pendingMutex.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/commands/KEL_CommandOperation.h"
#include "core/commands/KEL_OperationCommand.h"
#include "core/delete/KEL_DelOperation.h"
#include "core/delete/KEL_DelWorker.h"
#include "core/pipeline/KEL_DirScout.h"
#include "core/pipeline/KEL_FileScanWorker.h"
#include "core/pipeline/KEL_FileScanner.h"
#include "core/tasks/KEL_EngineRegistry.h"
#include "core/tasks/KEL_EngineBase.h"
#include "core/tasks/KEL_Task.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/containers/KEL_List.h"
#include "platform/sync/KEL_Event.h"

class KEL_ActionCtrl;
class KEL_FileTask;
class KEL_TaskManager;

// File tasks of one run, recycled through the free queue: enough for the
// scanner to hand them on in full batches while the workers hold theirs.
inline constexpr uint32_t KEL_DEL_TASK_COUNT = 128;
// Most workers a "workers" run parameter may ask for.
inline constexpr uint32_t KEL_DEL_MAX_WORKERS = 32;

class KEL_DelManager : public KEL_EngineBase {
 public:
  KEL_DelManager(KEL_QuorConfig* config, KEL_QuorConfigUser* configUser);
  ~KEL_DelManager() override;
  KEL_DelManager(const KEL_DelManager&) = delete;
  KEL_DelManager& operator=(const KEL_DelManager&) = delete;

  // Prepares a run: copies the operation, takes the worker count (StreamCount,
  // or the "workers" run parameter: 0 and more than 32 give 1; a StreamCount
  // of 0 gives 1 too), the input files and the input folders that exist
  // (others are passed over), the partial flag and the rules; makes the 128
  // tasks and starts the workers; starts the pre-counter when progress is
  // shown. 1, or 0 with no task and no worker left.
  int Init(KEL_ConfigObj* params, const KEL_DelOperation* operation,
           const KEL_List<uint32_t>* dirs, const KEL_List<uint32_t>* files);

  int SaveState(const char*) override { return 1; }
  int LoadState(const char*) override { return 1; }
  int ClearState() override { return 1; }
  int ResetAll() override;
  // Stops every thread, removes the folders that waited for the end (also
  // after a cancel or an abort: empty ones only), the input folders after a
  // complete full run, fills the results and sets the final code: 17
  // canceled, 24 aborted, 0 failed to run, 22 with logged errors, else 1.
  int StopProcess(int canceled) override;
  int IsProgressReported() override { return m_operation.GetProcessOptions()->GetShowProgress() ? 1 : 0; }
  int UpdateStatusString() override;
  KEL_ConfigObj* GetResults() override { return &m_results; }
  // "Total: %lu File%s, Deleted: %lu File%s, <deleted space>".
  int BuildProgressString(char* buffer, size_t length) override;
  int GetStatusValue(uint32_t row, char* buffer, size_t length) override;

  // A worker gives back every task it was handed, `count` at a time with
  // what became of each (deleted[i]: it was meant to go, succeeded[i]: no
  // failure): counts them under one lock and returns them to the free queue
  // at once. Any worker thread.
  void ReleaseTasks(KEL_FileTask* const* tasks, const uint8_t* deleted, const uint8_t* succeeded,
                    uint32_t count);
  // Whether a folder goes with its last file: in a full run, or with
  // DeleteEmptyDirs (see the class comment).
  int RemovesEmptiedFolders() const {
    return m_partial == 0 || m_operation.GetDeleteEmptyDirs() ? 1 : 0;
  }
  // A worker could not remove the folder `dir` (of the input `root`) with
  // its last file: one not empty yet (other workers may still be deleting
  // in it) waits for the end of a full run, any other failure is logged.
  // Any worker thread.
  void FolderNotRemoved(const char* root, const char* dir, uint32_t error);

  KEL_FileScanner* GetFileScanner() { return &m_scanner; }
  // The run's held inputs (the workers reach every file from them).
  const KEL_PinnedInputs& GetPinnedInputs() const { return m_scanner.GetPinnedInputs(); }
  // The run's table of hard-linked files a wipe takes once (any worker).
  KEL_WipeOnce* GetWipeOnce() { return &m_wipeOnce; }
  const KEL_DelOperation* GetOperation() const { return &m_operation; }
  int IsPartial() const { return m_partial; }
  uint32_t GetWorkerCount() const { return m_workerCount; }
  uint32_t GetDeletedFiles() const { return m_deletedFiles.load(); }
  uint64_t GetDeletedSpace() const { return m_deletedSpace.load(); }
  void SetProgress(uint32_t value) { m_tally.progress.store(value); }

 protected:
  const char* GetClassName() const override { return "KEL_DelManager"; }
  int RunBody() override { return DoProcess(); }
  void OnBodyEnd(int ok) override;
  KEL_ProcessOptions* SpeedOptions() override { return m_operation.GetProcessOptions(); }
  void SetScanDelay(uint32_t fileDelay) override { m_scanner.SetFileDelay(fileDelay); }

 private:
  int DoProcess();
  void UpdateRates(uint64_t elapsedMs);
  void StopWorkers();
  void DrainQueues();
  void ClearWorkingData();
  // Removes `path` (the input `root` or a folder below it) and its emptied
  // subfolders through the held input; logs what fails.
  void RemoveFolder(const std::string& root, const std::string& path, int partial);
  // The folders and files the walk left out as too deep for a task's path:
  // removed through descriptors when the run deletes everything, else
  // logged and counted as errors. On the engine thread, after the walk.
  void RemoveTooLong(KEL_Event* stop);
  // Logs "Cannot Delete Directory (<error>)" for `dir`, once per folder.
  void LogFolderFailure(const char* dir, uint32_t error);

  KEL_DelOperation m_operation;
  KEL_ConfigObj* m_params = nullptr;  // the task manager's, outlives the run
  uint32_t m_workerCount = 1;
  int m_partial = 0;
  std::vector<std::string> m_inputDirs;  // the folders given to the scanner

  std::mutex m_counterMutex;  // guards the updates of the five counters below
  std::atomic<uint32_t> m_deletedFiles{0};
  std::atomic<uint64_t> m_deletedSpace{0};
  // Log lines written for failures m_tally.errorFiles counts already (a failed
  // file, a too-deep entry): every other logged failure is counted once
  // the run ends.
  std::atomic<uint64_t> m_countedLines{0};
  // Written by the manager thread.
  std::atomic<uint64_t> m_elapsed{0};
  std::atomic<double> m_mbPerSec{0};

  std::mutex m_pendingMutex;  // guards m_pendingDirs, m_loggedDirs and m_linkedInputs
  std::vector<std::pair<std::string, std::string>> m_pendingDirs;  // input, folder
  std::set<std::string> m_loggedDirs;  // folders whose failure is logged
  // Input folders named through a link (a trailing "/"): their removal
  // fails as no folder.
  std::set<std::string> m_linkedInputs;
  KEL_WipeOnce m_wipeOnce;

  KEL_FileTaskQueue m_scanQueue{KEL_DEL_TASK_COUNT};
  KEL_FileTaskQueue m_workQueue{KEL_DEL_TASK_COUNT};
  KEL_FileTaskQueue m_freeQueue{KEL_DEL_TASK_COUNT};
  KEL_FileScanner m_scanner;
  std::unique_ptr<KEL_DirScout> m_scout;
  std::vector<std::unique_ptr<KEL_FileTask>> m_tasks;
  std::vector<std::unique_ptr<KEL_DelWorker>> m_workers;  // owner thread only
  KEL_ConfigObj m_results{"Results"};
};

extern const tagKEL_ENGINE_DESCRIPTOR KEL_DelEngineDescriptor;

// The type-8 settings of a saved command.
class KEL_DelCommandOperation : public KEL_OperationCommand<KEL_DelOperation> {
 public:
  using KEL_OperationCommand::KEL_OperationCommand;
  int ExportXml(KEL_XmlExporter* exporter, uint32_t /*level*/) const override {
    return m_operation.ExportXml(exporter);
  }
  int ImportXml(const KEL_XmlElement* element, KEL_Command* /*command*/) override {
    return m_operation.ImportXml(element);
  }
  int InitDefaultOptions() override { return m_operation.InitDefaultOptions(); }
  // Default settings delete every file under the inputs.
  int IsChangingFiles() const override { return 1; }
};

// Starts a delete run on the inputs ("Delete Command ..."): the task
// manager's common starter with task type 8.
int KEL_DoDelete(KEL_TaskManager* manager, const KEL_DelCommandOperation* operation,
                 const KEL_List<uint32_t>* dirs, const KEL_List<uint32_t>* files, const char* name,
                 KEL_TaskRef* out, uint32_t startMode, KEL_ActionCtrl* ctrl);
