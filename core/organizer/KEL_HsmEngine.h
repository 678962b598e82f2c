#pragma once
// The engine of task type 1 ("File Organizing"): runs an organiser
// operation list directly, without preview.
//
// The file scanner walks the inputs; every file found goes to a pool of
// KEL_HsmWorker threads, which give it the action of the first operation
// whose rules match. Failed files come back to ReleaseTask: those an
// action marks retryable wait in the pending list and go out again after
// RetryTimeOut seconds (on a monotonic clock), up to RetryCount times, to
// their operation's action without the rules; the others are logged and
// counted against the run's error limits (106 disk full, 130 too many
// errors, 131 too many consecutive errors abort the run).
//
// The first operation's options govern the run: workers (at least one),
// the file delay of the engine loop, retries, the pending limit and
// progress. Action folders that lie inside an input folder are left out of
// the walk, so an action never takes its own output again.
//
// Threads: the task manager (or a test) calls Init, StartProcess,
// StopProcess, Pause, Continue and the getters; DoProcess runs on the
// engine thread; ReleaseTask is called by the workers. Locks:
// m_counterMutex (counters), the pump's (pending list); never both.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/commands/KEL_CommandOperation.h"
#include "core/fileops/KEL_CopySteps.h"
#include "core/fileops/KEL_WritePump.h"
#include "core/pipeline/KEL_PinnedFile.h"
#include "core/organizer/KEL_HsmDestDirs.h"
#include "core/organizer/KEL_HsmOperationList.h"
#include "core/pipeline/KEL_FileScanWorker.h"
#include "core/tasks/KEL_EngineRegistry.h"
#include "core/tasks/KEL_EngineBase.h"
#include "core/tasks/KEL_Task.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/sync/KEL_Event.h"

class KEL_ActionCtrl;
class KEL_DirScout;
class KEL_FileScanner;
class KEL_FileTask;
class KEL_HsmWorker;
class KEL_TaskManager;

class KEL_HsmEngine : public KEL_EngineBase {
 public:
  KEL_HsmEngine(KEL_QuorConfig* config, KEL_QuorConfigUser* configUser);
  ~KEL_HsmEngine() override;

  // Prepares a run over a copy of `operations`: validates it (missing
  // action folders are made), initialises the rules, sets up the scanner
  // over `dirs` and `files`, the 64 file tasks and the workers. 0 after a
  // report at level 5: "No file organizing operations defined.", "Unable to
  // init HSM operation - %s", "The specified input directory (%s) does not
  // exist", "The specified exclude directory (%s) does not exist", "Cannot
  // alloc KEL_FileTask", "Cannot create copy worker", or an action's own.
  int Init(const KEL_HsmOperationList* operations, KEL_ConfigObj* params,
           const std::vector<std::string>& dirs, const std::vector<std::string>& files);

  // --- the run -------------------------------------------------------------
  int ResetAll() override;
  int StopProcess(int canceled) override;
  int IsProgressReported() override { return m_showProgress; }
  int UpdateStatusString() override;
  uint32_t GetOutputFiles() override { return m_processFiles.load(); }
  uint64_t GetOutputSpace() override { return m_processSpace.load(); }
  KEL_ConfigObj* GetResults() override { return &m_results; }
  int UpdateCounters(tagKEL_QUOR_COUNTERS* counters) override;
  int GetStatusValue(uint32_t row, char* buffer, size_t length) override;

  // --- called by the workers ----------------------------------------------
  // Takes back a task: `processed` 1 when an action was carried out.
  int ReleaseTask(int processed, KEL_FileTask* task);
  uint32_t GetBlockDelay(const KEL_HsmOperation* operation) const;

  // --- for callers and tests ----------------------------------------------
  const KEL_HsmOperationList* GetOperations() const { return &m_operations; }
  KEL_FileScanner* GetFileScanner() { return m_scanner.get(); }
  size_t GetWorkerCount() const { return m_workers.size(); }
  size_t GetPendingCount();
  uint32_t GetProcessFiles() const { return m_processFiles.load(); }
  // Moves the retry clock on by `ms` (tests: retries without waiting).
  void AdvanceRetryClock(uint64_t ms) { m_retryClockSkew.fetch_add(ms); }
  // Tests: runs on a worker with a copy's temporary file before it is
  // verified. Set before Init.
  void SetBeforeVerifyHook(std::function<void(const char* tempPath)> hook) {
    m_beforeVerify = std::move(hook);
  }
  // Tests: runs on a worker just before a file's action. Set before Init.
  void SetBeforeActionHook(std::function<void(const char* path)> hook) {
    m_beforeAction = std::move(hook);
  }

 protected:
  const char* GetClassName() const override { return "KEL_HsmEngine"; }
  int RunBody() override { return DoProcess(); }

 private:
  int DoProcess();
  int GetNextTask(uint32_t scannerState, KEL_FileTask** out);
  // The task's folder closes with its last file, not when the task is
  // taken again.
  void ReturnFree(KEL_FileTask* task);
  void SetAbortCode(uint32_t code);
  uint64_t RetryNow() const;
  void UpdateRates(uint64_t elapsedMs);
  int AddExcludes(KEL_ConfigObj* params, const std::vector<std::string>& inputs);
  void ClearWorkingData();
  void ClearAll();

  KEL_HsmOperationList m_operations;
  KEL_ConfigObj* m_params = nullptr;
  std::unique_ptr<KEL_FileScanner> m_scanner;
  std::unique_ptr<KEL_DirScout> m_scout;
  std::vector<std::string> m_inputDirs;
  // The input folders held open for the run (see tagKEL_HSM_RUN_SERVICES).
  std::map<std::string, KEL_PinnedDir> m_heldRoots;
  std::vector<std::string> m_inputFiles;
  KEL_FileTaskQueue m_outputQueue{64};
  KEL_FileTaskQueue m_workerQueue{128};
  KEL_FileTaskQueue m_freeQueue{64};
  std::vector<std::unique_ptr<KEL_FileTask>> m_tasks;        // the 64 of the run
  std::vector<std::unique_ptr<KEL_HsmWorker>> m_workers;
  KEL_HsmDestDirs m_destDirs;
  KEL_Event m_abortEvent{1, 0};


  std::mutex m_counterMutex;  // guards the counters below (atomics for readers)
  std::atomic<uint32_t> m_processFiles{0};
  std::atomic<uint64_t> m_processSpace{0};
  uint32_t m_consErrors = 0;

  // Run options of the first operation, taken at Init.
  uint32_t m_retryCount = 0;
  uint32_t m_retryTimeOut = 60;
  uint32_t m_maxPendingTask = 1000;
  int m_showProgress = 0;

  std::atomic<uint64_t> m_elapsedMs{0};
  std::atomic<int> m_stopped{0};
  std::atomic<uint64_t> m_retryClockSkew{0};
  KEL_ConfigObj m_results{"Results"};
  std::function<void(const char*)> m_beforeVerify;
  std::function<void(const char*)> m_beforeAction;
  // The engine thread's loop and the run's retry list.
  KEL_WritePump m_pump;
};

extern const tagKEL_ENGINE_DESCRIPTOR KEL_HsmEngineDescriptor;

// The status rows of every organiser engine.
inline constexpr const char* KEL_HSM_STATUS_ROWS[] = {"Total Files", "Process Files",
                                                      "Process Space", "Performance",
                                                      "Process Time"};
int KEL_HsmStatusValue(uint32_t row, uint32_t totalFiles, uint32_t processFiles,
                       uint64_t processSpace, double filesPerSec, uint64_t elapsedMs,
                       char* buffer, size_t length);

// The type-1 (organise) settings of a saved command: an operation list.
class KEL_HsmCommandOperation : public KEL_CommandOperation {
 public:
  explicit KEL_HsmCommandOperation(KEL_QuorConfigUser* user) : m_list(user) {}
  int Deserialize(const KEL_ConfigObj* data) override;
  int Serialize(KEL_ConfigObj* data) const override { return m_list.Serialize(data); }
  int ExportXml(KEL_XmlExporter* exporter, uint32_t level) const override;
  int ImportXml(const KEL_XmlElement* element, KEL_Command* command) override;
  int InitDefaultOptions() override;
  // Its actions copy, move, delete, compress or run commands on files.
  int IsChangingFiles() const override { return 1; }
  KEL_HsmOperationList* GetList() { return &m_list; }
  const KEL_HsmOperationList* GetList() const { return &m_list; }

 private:
  KEL_HsmOperationList m_list;
};

// Starts a direct run of `operation`'s list over `dirs` and `files`
// ("Organize Command ..."): the task manager's organiser starter, task type
// 1. Asks for the privileges of the operations' owner, DACL or SACL copies.
int KEL_DoOrganize(KEL_TaskManager* manager, const KEL_HsmCommandOperation* operation,
                   const KEL_List<uint32_t>* dirs, const KEL_List<uint32_t>* files,
                   const char* name, KEL_TaskRef* out, uint32_t startMode, KEL_ActionCtrl* ctrl);

// Starts a preview scan of `operation`'s list over `dirs` and `files`
// ("Organize Scan Command ..."), task type 12.
int KEL_DoOrganizeScan(KEL_TaskManager* manager, const KEL_HsmCommandOperation* operation,
                       const KEL_List<uint32_t>* dirs, const KEL_List<uint32_t>* files,
                       const char* name, KEL_TaskRef* out, uint32_t startMode,
                       KEL_ActionCtrl* ctrl);

// Starts the processing of a preview (task type 13, "Organize Proc Command
// ..."): a processor over `operation`'s list (the scan's list, so the
// records' operation ids resolve alike) loads the state file of the scan
// task `previous` and replaces that task, under its name. Asks for the
// privileges of the operations' owner, DACL or SACL copies.
int KEL_DoOrganizeProc(KEL_TaskManager* manager, const KEL_HsmCommandOperation* operation,
                       KEL_Task* previous, KEL_TaskRef* out, uint32_t startMode,
                       KEL_ActionCtrl* ctrl);
