#pragma once
// The classification engine: one object per classification task. Its thread
// drives a file scanner that fills file tasks into a ring, the workers
// (KEL_ClsManagerW) that classify each file with the run's plug-in and act
// on it, and the report whose results tree the workers fill in mode 0.
//
// Threads: the task manager (or the GUI) calls Init, StartProcess,
// StopProcess, Pause, Continue and the status calls; the manager thread runs
// DoProcess; workers call CountFile, ReturnTasks and ValidateDestPath. Each
// worker counts its files in a slot of its own (no lock, no shared line);
// the totals read add the slots to what the run was given.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/classify/KEL_ClsDestName.h"
#include "core/classify/KEL_ClsModule.h"
#include "core/classify/KEL_ClsOperation.h"
#include "core/classify/KEL_ClsReport.h"
#include "core/commands/KEL_CommandOperation.h"
#include "core/commands/KEL_OperationCommand.h"
#include "core/pipeline/KEL_FileScanner.h"
#include "core/tasks/KEL_EngineRegistry.h"
#include "core/tasks/KEL_EngineBase.h"
#include "core/tasks/KEL_Task.h"
#include "platform/dir/KEL_DirVisitSet.h"
#include "platform/containers/KEL_List.h"
#include "platform/sync/KEL_Event.h"

class KEL_ActionCtrl;
class KEL_ClsManagerW;
class KEL_Command;
class KEL_ConfigObj;
class KEL_XmlElement;
class KEL_XmlExporter;

inline constexpr uint32_t KEL_CLS_TASK_POOL = 128;

class KEL_ClsManager : public KEL_EngineBase {
 public:
  KEL_ClsManager(KEL_QuorConfig* config, KEL_QuorConfigUser* user);
  ~KEL_ClsManager() override;

  int Init(KEL_ConfigObj* params, const KEL_List<uint32_t>* inputDirs,
           const KEL_List<uint32_t>* inputFiles, const KEL_ClsOperation* operation,
           int showUsers);

  int SaveState(const char* path) override;
  int LoadState(const char* path) override;
  int ClearState() override;
  int UpdateCounters(tagKEL_QUOR_COUNTERS* counters) override;
  int ResetAll() override;
  int StopProcess(int canceled) override;
  int UpdateStatusString() override;
  uint32_t GetErrorFiles() override;
  uint32_t GetTotalFiles() override;
  uint64_t GetTotalSpace() override;
  KEL_ConfigObj* GetResults() override { return m_report.GetResults(); }
  int GetStatusValue(uint32_t row, char* buffer, size_t length) override;
  // Records the result count, marks results in mode 0 and saves the
  // automatic report after an uncancelled mode-0 run that asks for it.
  void OnTaskEnd(KEL_TaskManager* manager, KEL_Task* task, int canceled) override;

  int DoProcess();
  // Counts one delivered file (every one, filter-rejected ones included)
  // and hands its task back to the scanner.
  // `processed` 2: a later name of a file already counted (not counted).
  int ReleaseTask(KEL_FileTask* task, int processed);
  // What ReleaseTask does, for a worker: counts the file in the worker's
  // own slot, and hands a batch of tasks back in one queue operation.
  void CountFile(uint32_t worker, const KEL_FileTask* task, int processed);
  // The same for a file of `size` bytes whose task went back already.
  void CountFile(uint32_t worker, uint64_t size, int processed);
  // A logged failure that is no file of its own (a name left behind).
  void CountLoggedError() { m_tally.errorFiles.fetch_add(1); }
  void ReturnTasks(KEL_FileTask* const* tasks, uint32_t count);
  // Files a worker took out of their tasks for the report and has not
  // added yet: the run is not done while any wait (a worker hands its
  // tasks back before the report takes their files). Noted before the
  // tasks go back, dropped once the files are added (or left out).
  void HoldForReport(uint32_t files) { m_heldForReport.fetch_add(files); }
  void ReleaseForReport(uint32_t files) { m_heldForReport.fetch_sub(files); }
  // The class folder `folder` below the held destination, made (with the
  // levels above it) and opened from the held root, no link followed, and
  // held for the run. Null with *err: KEL_PINNED_ERR_CHANGED (not logged)
  // when a level is no longer the folder this run made or found there;
  // any other failure is logged "Cannot Create Directory (%s)" and counted.
  KEL_ClsHeldFolderRef HoldDestFolder(const char* folder, uint32_t* err);
  // 1 while `folder`'s path still leads from the held root to it, no link
  // on the way: checked right before a file goes in.
  int DestFolderUnchanged(const KEL_ClsHeldFolder& folder) const {
    return m_destDirs.Unchanged(folder);
  }
  // A fatal worker error: the run ends with state 24 and `code`'s text.
  void AbortRun(uint32_t code);

  int SaveReport();
  int SaveReport(uint32_t reportType, const char* path);
  int SaveToDatabase();
  int ClearWorkingData();
  int ClearAll();

  KEL_ClsModule* GetModule() { return &m_module; }
  KEL_ClsOperation* GetClsOperation() { return &m_operation; }
  KEL_ClsReport* GetClsReport() { return &m_report; }
  KEL_FileScanner* GetFileScanner() { return &m_scanner; }
  KEL_FileTaskQueue* GetOutputQueue() { return &m_outputQueue; }
  KEL_Event* GetAbortEvent() { return &m_abortEvent; }
  const std::string& GetDestination() const { return m_destination; }
  int GetShowUsers() const { return m_showUsers; }
  void SetShowUsers(int value) { m_showUsers = value; }
  void SetTotalFiles(uint32_t value);
  void SetTotalSpace(uint64_t value);
  void SetProcessTime(uint64_t value) { m_tally.processTime.store(value); }
  void SetFilesPerSec(double value) { m_tally.filesPerSec.store(value); }
  uint32_t GetClassCount() const { return m_classes.load(); }
  uint32_t GetUnknownFiles() const { return m_unknownFiles.load(); }
  // One (device, inode) is one file to the run: 1 for the first name that
  // reaches this (the file is counted and acted on), 0 for any later name
  // of it (a hard link), with *firstName the name that came first when the
  // run kept it (names are kept in the modes that act on files, for files
  // of more than one link). Any worker thread.
  int ClaimFile(const KEL_FileTask* task, std::string* firstName);
  // Workers started by the last run (kept after StopProcess, for tests).
  uint32_t GetWorkerCount() const { return m_startedWorkers.load(); }
  // Files the workers' write threads finished in this run (large copies).
  uint64_t GetWriteThreadFiles() const { return m_writeThreadFiles.load(); }

 protected:
  const char* GetClassName() const override { return "KEL_ClsManager"; }
  int RunBody() override { return DoProcess(); }
  KEL_ProcessOptions* SpeedOptions() override { return m_operation.GetProcessOptions(); }
  void SetScanDelay(uint32_t fileDelay) override { m_scanner.SetFileDelay(fileDelay); }

 private:
  int AllocTasks();
  void ReleaseTasks();
  int StartWorkers();
  int StopWorkers();
  void UpdateTimes(uint64_t* last);
  int CheckDestination();

  KEL_ClsReport m_report;
  KEL_Event m_abortEvent{1, 1};
  KEL_ClsOperation m_operation;
  KEL_FileTaskQueue m_freeQueue{KEL_CLS_TASK_POOL + 1};
  KEL_FileTaskQueue m_outputQueue{KEL_CLS_TASK_POOL + 1};
  KEL_FileScanner m_scanner;
  std::vector<std::unique_ptr<KEL_ClsManagerW>> m_workers;
  std::vector<std::unique_ptr<KEL_FileTask>> m_tasks;  // the task pool
  // Files, bytes and errors counted by the workers, one line each (a
  // worker beyond the last slot shares one, still atomically).
  struct alignas(64) CountSlot {
    std::atomic<uint32_t> files{0}, errors{0};
    std::atomic<uint64_t> space{0};
  };
  static constexpr uint32_t kCountSlots = 32;
  CountSlot m_counts[kCountSlots];
  std::atomic<uint32_t> m_heldForReport{0};
  void ZeroCounts();
  std::mutex m_workersLock;  // guards m_workers between the manager thread and StopProcess
  // The destination root, held from Init on, and the class folders below it.
  KEL_ClsDestDirs m_destDirs;
  KEL_DirVisitSet m_seenFiles;  // every file of the run, by (device, inode)
  std::mutex m_linkLock;        // guards m_firstNames
  std::map<std::pair<uint64_t, uint64_t>, std::string> m_firstNames;
  KEL_ClsModule m_module;
  KEL_ConfigObj* m_params = nullptr;
  std::string m_destination;  // the action value, one trailing "/" dropped
  int m_showUsers = 0;
  std::atomic<uint32_t> m_classes{0}, m_unknownFiles{0};
  std::atomic<uint32_t> m_startedWorkers{0};
  std::atomic<uint64_t> m_writeThreadFiles{0};
};

// A classification run's settings as a saved command of type 2 holds them.
class KEL_ClsCommandOperation : public KEL_OperationCommand<KEL_ClsOperation> {
 public:
  using KEL_OperationCommand::KEL_OperationCommand;
  int ExportXml(KEL_XmlExporter* exporter, uint32_t level) const override;
  int ImportXml(const KEL_XmlElement* element, KEL_Command* command) override;
  int InitDefaultOptions() override;
  // Linking, copying, moving and running a command on each file change
  // files (a command may do anything); classifying only reads them.
  int IsChangingFiles() const override {
    const uint32_t mode = m_operation.GetProcessMode();
    return mode >= KEL_CLS_PROCESS_LINK && mode <= KEL_CLS_PROCESS_EXECUTE ? 1 : 0;
  }
};

// Starts a classification run ("Classify Command ...") through the task
// manager's common starter with task type 2.
int KEL_DoClassify(KEL_TaskManager* manager, const KEL_ClsCommandOperation* operation,
                   const KEL_List<uint32_t>* dirs, const KEL_List<uint32_t>* files,
                   const char* name, KEL_TaskRef* out, uint32_t startMode, KEL_ActionCtrl* ctrl);

// The engine's descriptor (task type 2, command type 2).
extern const tagKEL_ENGINE_DESCRIPTOR KEL_ClsEngineDescriptor;
