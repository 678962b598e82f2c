#pragma once
// The disk-space analysis engine (task type 3): the file scanner walks the
// inputs and the engine's own thread takes every scanned file, applies the
// operation's rules and adds the file to the size tree of its report. There
// are no workers: the engine thread is the only consumer of the scanner's
// output and the only writer of the tree. When the run stops, the report
// gets its header and counters and the operation's conditions are
// evaluated into pending results (also after a cancel). At the end of its
// task the engine saves the automatic report and, in EXECUTE mode, has the
// pending results carried out through the task's action controller
// (OnTaskEnd).
//
// Threads: the engine thread (run loop), the scanner's threads, and the
// task-manager or GUI threads that call the interface. The counters are
// atomics, read by any thread; the report and its tree are written only by
// the engine thread while it runs and by StopProcess after it ended, and
// read by others only after the run.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/commands/KEL_CommandOperation.h"
#include "core/commands/KEL_OperationCommand.h"
#include "core/diskspace/KEL_SizeFileSet.h"
#include "core/diskspace/KEL_SizeOperation.h"
#include "core/diskspace/KEL_SizeReport.h"
#include "core/pipeline/KEL_FileScanWorker.h"
#include "core/pipeline/KEL_FileScanner.h"
#include "core/tasks/KEL_EngineRegistry.h"
#include "core/tasks/KEL_EngineBase.h"
#include "core/tasks/KEL_Task.h"
#include "platform/containers/KEL_List.h"
#include "platform/sync/KEL_Event.h"

class KEL_ActionCtrl;
class KEL_ConfigObj;
class KEL_FileTask;
class KEL_TaskManager;

// File tasks of one run, recycled through the free queue: enough for the
// scanner to hand them over 16 at a time (a wake-up of the engine thread
// per 16 files, not per 8).
inline constexpr uint32_t KEL_SIZE_TASK_COUNT = 128;

class KEL_SizeManager : public KEL_EngineBase {
 public:
  KEL_SizeManager(KEL_QuorConfig* config, KEL_QuorConfigUser* configUser);
  ~KEL_SizeManager() override;
  KEL_SizeManager(const KEL_SizeManager&) = delete;
  KEL_SizeManager& operator=(const KEL_SizeManager&) = delete;

  // Prepares a run: copies `operation`, takes the inputs (node names are
  // paths), checks that every input directory exists ("The specified input
  // directory (%s) does not exist"), takes the excludes from the run
  // parameter "exclude_dir" (each must exist: "The specified exclude
  // directory (%s) does not exist") or else the operation's existing ones,
  // prepares the rules and makes the run's tasks ("Cannot alloc
  // KEL_FileTask"). 1, or 0 with no task left.
  int Init(KEL_ConfigObj* params, const KEL_SizeOperation* operation,
           const KEL_List<uint32_t>* dirs, const KEL_List<uint32_t>* files);

  // The report as a native report file without limits, then ClearState.
  int SaveState(const char* path) override;
  int LoadState(const char* path) override;
  int ClearState() override;
  // 0, 1 and 2 set the file and block delays to 0/0, 1/1 and 10/20 ms, 3
  // takes the given ones; the file delay also goes to the scanner.
  // Total files, total space and the action count.
  int UpdateCounters(tagKEL_QUOR_COUNTERS* counters) override;
  int ResetAll() override;
  // Stops the threads, completes the report, sets the final code (17
  // canceled, 24 aborted by a scan failure, 0 failed, 22 with process-log
  // errors, else 1) and evaluates the conditions on what was found.
  int StopProcess(int canceled) override;
  // Progress (GetProgress): -1 until a run knows how many files to expect
  // (a quick count of the inputs' files beside the scan), then the share of
  // them scanned, at most 99 until the run completes (100).
  int IsProgressReported() override { return 1; }
  // The quick count's result: 0 until it finished.
  uint64_t GetExpectedFiles() const { return m_expectedFiles.load(); }
  // The quick count of one input: the files matching `mask` in the folder
  // open on `folderFd` and below it, each folder opened relative to its
  // parent (no link followed, no other device entered; a link to anything
  // but a folder counts as a file). `folderFd` stays the caller's. Ends
  // early, with what it counted so far, once `stop` reads true.
  static uint64_t CountFolderFiles(int folderFd, const char* mask,
                                   const std::atomic<bool>* stop);
  // "Total: %s, Files: %ld".
  int UpdateStatusString() override;
  KEL_ConfigObj* GetResults() override;
  int GetStatusValue(uint32_t row, char* buffer, size_t length) override;
  // ShowResults 1 and ResultCount = total files; unless canceled the
  // automatic report (when asked) and, in EXECUTE mode with pending
  // results, the actions through the task's controller. A failure of either
  // ends the task as failed (process status 0). Runs on the task-manager
  // thread; every wait watches the task's stop event.
  void OnTaskEnd(KEL_TaskManager* manager, KEL_Task* task, int canceled) override;

  // The automatic report: the database when the operation's report type is
  // 4, else SaveReport(type, file) with the operation's type and file.
  int SaveReport();
  // Writes the report as `type` (0 HTML, 1 text, 2 CSV, 3 native) to the
  // name KEL_QuorBuildReportFileName makes of `file`, with the operation's
  // export limits. 1 when the export ended completed.
  int SaveReport(uint32_t type, const char* file);
  // Saves the report into the report database of the user configuration.
  int SaveToDatabase();

  int ClearWorkingData();
  int ClearSizeTree();
  int ClearAll();

  KEL_FileScanner* GetFileScanner() { return &m_scanner; }
  KEL_SizeReport* GetSizeReport() { return &m_report; }
  KEL_SizeOperation* GetSizeOperation() { return &m_operation; }
  uint32_t GetProcessedFiles() const { return m_processedFiles.load(); }
  uint32_t GetFilteredFiles() const { return m_filteredFiles.load(); }
  uint32_t GetActionCount() const { return m_actionCount.load(); }
  uint32_t GetWorkerCount() const { return m_workerCount; }
  void SetWorkerCount(uint32_t count) { m_workerCount = count; }
  void SetProgress(uint32_t value) { m_tally.progress.store(value); }

 protected:
  const char* GetClassName() const override { return "KEL_SizeManager"; }
  int RunBody() override { return DoProcess(); }
  void OnBodyEnd(int ok) override;
  KEL_ProcessOptions* SpeedOptions() override { return m_operation.GetProcessOptions(); }
  void SetScanDelay(uint32_t fileDelay) override { m_scanner.SetFileDelay(fileDelay); }

 private:
  int DoProcess();
  // Rules, owner and tree for one scanned task; the caller hands it back
  // to the free queue (with the others it took at once).
  void TakeTask(KEL_FileTask* task);
  void AddProcessTime(uint64_t ms);
  // Empties the queues; the tasks themselves belong to m_tasks.
  void DrainQueues();
  // The stop event of the task running this engine, or none.
  KEL_Event* TaskStopEvent() const;
  // The quick count: names only, no entry's status, links and mount points
  // not entered. Sets m_expectedFiles unless m_countStop ends it first.
  void CountInputFiles();
  void UpdateProgress();
  // Whether a file of one name may still be met twice in this run: links
  // followed, input files given, or a file bind-mounted at or below an
  // input (a mount point that is no folder). Only then does every file go
  // into the set of counted files; otherwise only those of several names.
  bool MayMeetFileTwice() const;

  uint32_t m_workerCount = 1;
  int m_showUsers = 0;
  std::atomic<uint64_t> m_expectedFiles{0};
  std::atomic<bool> m_countStop{false};
  std::string m_fileMask = "*";
  uint32_t m_inputFileCount = 0;
  std::atomic<uint32_t> m_processedFiles{0};  // tasks taken from the output queue
  std::atomic<uint32_t> m_filteredFiles{0};   // tasks the rules refused
  std::atomic<uint32_t> m_actionCount{0};     // condition hits after the last stop
  KEL_FileTaskQueue m_outputQueue{KEL_SIZE_TASK_COUNT};
  KEL_FileTaskQueue m_freeQueue{KEL_SIZE_TASK_COUNT};
  KEL_FileScanner m_scanner;
  // The run's tasks; the queues only carry them.
  std::vector<std::unique_ptr<KEL_FileTask>> m_tasks;
  // The input folders, kept for the conditions (key 0).
  KEL_List<uint32_t> m_inputList;
  // (device, inode) of the files added so far: one file, counted once.
  KEL_SizeFileSet m_seenFiles;
  // Set by the run: every file goes into m_seenFiles (MayMeetFileTwice).
  bool m_seeEveryFile = true;
  KEL_SizeOperation m_operation;
  KEL_SizeReport m_report;
};

extern const tagKEL_ENGINE_DESCRIPTOR KEL_SizeEngineDescriptor;

// The type-3 settings of a saved command.
class KEL_SizeCommandOperation : public KEL_OperationCommand<KEL_SizeOperation> {
 public:
  using KEL_OperationCommand::KEL_OperationCommand;
  int ExportXml(KEL_XmlExporter* exporter, uint32_t level) const override;
  int ImportXml(const KEL_XmlElement* element, KEL_Command* command) override;
  // Default settings for what a failed read did not reach; the conditions
  // read so far stay, so IsChangingFiles still sees them.
  int InitDefaultOptions() override;
  // The walk only reads; in EXECUTE mode the actions may not: a user or
  // custom command may do anything and a saved report writes a file.
  int IsChangingFiles() const override;
};

// Starts a disk-space analysis on the inputs ("Analyze Command ..."): the
// task manager's common starter with task type 3.
int KEL_DoAnalyze(KEL_TaskManager* manager, const KEL_SizeCommandOperation* operation,
                  const KEL_List<uint32_t>* dirs, const KEL_List<uint32_t>* files, const char* name,
                  KEL_TaskRef* out, uint32_t startMode, KEL_ActionCtrl* ctrl);
