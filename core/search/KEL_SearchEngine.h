#pragma once
// The file-search engine (task type 0): the file scanner walks the inputs,
// each scanned file goes to exactly one search worker,
// which asks the search operation whether it matches; matches go into the
// search report under the results lock. A run ends when every scanned file
// has come back, when the report holds MaxResult results, or when it is
// stopped. At the end of its task the engine saves the automatic report and
// runs the follow-up actions (OnTaskEnd).
//
// Threads: the engine thread (run loop), the scanner's threads, the search
// worker, and the task-manager or GUI threads that call the interface. The
// counters are atomics; the report's pool grows only on the worker, under
// m_resultsMutex, and readers may read it while it grows (see
// KEL_SearchFilePool). Saves, exports and ExecuteActions run after the run.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/commands/KEL_CommandOperation.h"
#include "core/commands/KEL_OperationCommand.h"
#include "core/pipeline/KEL_FileScanWorker.h"
#include "core/pipeline/KEL_FileScanner.h"
#include "core/search/KEL_SearchOperation.h"
#include "core/search/KEL_SearchReport.h"
#include "core/search/KEL_SearchWorker.h"
#include "core/tasks/KEL_EngineRegistry.h"
#include "core/tasks/KEL_EngineBase.h"
#include "core/tasks/KEL_Task.h"
#include "platform/containers/KEL_List.h"
#include "platform/sync/KEL_Event.h"

class KEL_ActionCtrl;
class KEL_ConfigObj;
class KEL_FileTask;
class KEL_TaskManager;

// File tasks of one run, recycled through the free queue.
inline constexpr uint32_t KEL_SEARCH_TASK_COUNT = 64;

class KEL_SearchEngine : public KEL_EngineBase {
 public:
  KEL_SearchEngine(KEL_QuorConfig* config, KEL_QuorConfigUser* configUser);
  ~KEL_SearchEngine() override;
  KEL_SearchEngine(const KEL_SearchEngine&) = delete;
  KEL_SearchEngine& operator=(const KEL_SearchEngine&) = delete;

  // Prepares a run: copies `operation`, takes the inputs (node names are
  // paths), checks that every input directory exists ("The specified input
  // directory (%s) does not exist"), takes the excludes from the run
  // parameter "exclude_dir" (each must exist: "The specified exclude
  // directory (%s) does not exist") or else the operation's existing ones,
  // initialises the rules, makes the 64 tasks and starts the worker
  // ("Cannot create find worker"). 1, or 0 with no task and no worker left.
  int Init(const KEL_SearchOperation* operation, KEL_ConfigObj* params,
           const KEL_List<uint32_t>* dirs, const KEL_List<uint32_t>* files);

  int SaveState(const char* path) override;
  int LoadState(const char* path) override;
  int ClearState() override;
  // 0, 1 and 2 set the file and block delays to 0/0, 1/1 and 10/20 ms, 3
  // takes the given ones; the file delay also goes to the scanner.
  int UpdateCounters(tagKEL_QUOR_COUNTERS* counters) override;
  int ResetAll() override;
  // Stops the threads, fills the report's header and summary and sets the
  // final code: 17 canceled, 24 aborted by a scan failure, 0 failed, 22
  // with process-log errors, else 1.
  int StopProcess(int canceled) override;
  // Neither changes the status word.
  int UpdateStatusString() override;
  uint32_t GetTotalFiles() override { return m_processedFiles.load(); }
  uint64_t GetTotalSpace() override { return m_processedSpace.load(); }
  KEL_ConfigObj* GetResults() override { return m_report.GetResults(); }
  uint32_t GetOutputFiles() override { return GetResultCount(); }
  uint64_t GetOutputSpace() override { return m_matchSpace.load(); }
  // "Found: %ld File%s, " and the results space.
  int BuildProgressString(char* buffer, size_t length) override;
  int GetStatusValue(uint32_t row, char* buffer, size_t length) override;
  // ShowResults and ResultCount; unless canceled the automatic report (when
  // asked and there are results) and the actions (when enabled and the
  // results exceed the threshold). A failure of either ends the task as
  // failed (process status 0).
  void OnTaskEnd(KEL_TaskManager* manager, KEL_Task* task, int canceled) override;

  // The worker gives back every task it evaluated (`match` -1: its rules
  // could not read it, logged "File Access Error"). 1.
  int ReleaseTask(int match, KEL_FileTask* task);
  // The same for `count` tasks at once (matches[i] for tasks[i]): one
  // results lock and one hand-back to the free queue for all of them.
  int ReleaseTasks(const int* matches, KEL_FileTask* const* tasks, uint32_t count);
  // The follow-up actions, through the action controller, stopping at the
  // first failure: the e-mail with the HTML report (only when the user
  // configuration enables e-mail), the user command, the custom command.
  // *startedCommands (may be none) is 1 once the user command was started.
  int ExecuteActions(const char* taskName, int* startedCommands);

  int ClearAll();
  int ClearWorkingData();

  uint32_t GetResultCount() const { return m_report.GetResultCount(); }
  KEL_FileScanner* GetFileScanner() { return &m_scanner; }
  KEL_SearchOperation* GetSearchOperation() { return &m_operation; }
  KEL_SearchReport* GetSearchReport() { return &m_report; }
  // The lock the run holds while it adds to the report; a reader of the
  // report's path table during a run takes it too.
  std::mutex* GetResultsMutex() { return &m_resultsMutex; }
  void DelResultCounters(uint32_t /*count*/, uint64_t /*space*/) {}

 protected:
  const char* GetClassName() const override { return "KEL_SearchEngine"; }
  int RunBody() override { return RunLoop(); }
  void OnBodyEnd(int ok) override;
  KEL_ProcessOptions* SpeedOptions() override { return m_operation.GetProcessOptions(); }
  void SetScanDelay(uint32_t fileDelay) override { m_scanner.SetFileDelay(fileDelay); }

 private:
  int RunLoop();
  int IsScanOver();
  void ReleaseWorkers();
  void DrainQueues();
  void AddProcessTime(uint64_t ms);

  uint32_t m_workerCount = 1;
  std::atomic<uint32_t> m_processedFiles{0};  // written under m_resultsMutex
  std::atomic<uint64_t> m_processedSpace{0};  // written under m_resultsMutex
  // The report's results space, for readers during a run (the report's own
  // counter is the worker's).
  std::atomic<uint64_t> m_matchSpace{0};  // written under m_resultsMutex
  // Guards the report's additions, the counters above and the error count
  // (m_tally.errorFiles: files whose rules could not read them).
  std::mutex m_resultsMutex;
  // Room for every task and one cancel task per worker.
  KEL_FileTaskQueue m_workQueue{KEL_SEARCH_TASK_COUNT + 1};
  KEL_FileTaskQueue m_freeQueue{KEL_SEARCH_TASK_COUNT};
  KEL_FileScanner m_scanner;
  // The run's tasks; the queues only carry them (cancel tasks excepted).
  std::vector<std::unique_ptr<KEL_FileTask>> m_tasks;
  std::vector<std::unique_ptr<KEL_SearchWorker>> m_workers;  // owner thread only
  KEL_SearchOperation m_operation;
  KEL_SearchReport m_report;
};

extern const tagKEL_ENGINE_DESCRIPTOR KEL_SearchEngineDescriptor;

// The type-0 settings of a saved command.
class KEL_SearchCommandOperation : public KEL_OperationCommand<KEL_SearchOperation> {
 public:
  using KEL_OperationCommand::KEL_OperationCommand;
  int ExportXml(KEL_XmlExporter* exporter, uint32_t level) const override;
  int ImportXml(const KEL_XmlElement* element, KEL_Command* command) override;
  int InitDefaultOptions() override;
  // A search only reads.
  int IsChangingFiles() const override { return 0; }
};

// Starts a file search on the inputs ("Search Command ..."): the task
// manager's common starter with task type 0.
int KEL_DoSearch(KEL_TaskManager* manager, const KEL_SearchCommandOperation* operation,
                 const KEL_List<uint32_t>* dirs, const KEL_List<uint32_t>* files, const char* name,
                 KEL_TaskRef* out, uint32_t startMode, KEL_ActionCtrl* ctrl);
