#pragma once
// The engine of task type 12 ("Organize Preview Scanning"): the first phase
// of organising with preview. The file scanner walks the inputs; the scan
// workers find for each file the first operation whose rules match and
// record the proposed action in the preview report. No file is touched
// (only Init's validation makes missing action folders). The report goes to
// the task's "HsmState" file when the task's state is saved, which also
// drops it from memory; the processor (type 13) takes over from that file.
//
// Threads: the task manager (or a test) calls Init, StartProcess,
// StopProcess, Pause, Continue and the getters; DoProcess runs on the
// engine thread; ReleaseBatch is called by the workers and takes
// m_statsMutex, which guards the report's list and the scan-side counters. The GUI reads
// the report without a lock (see KEL_HsmReport).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/organizer/KEL_HsmOperationList.h"
#include "core/organizer/KEL_HsmReport.h"
#include "core/pipeline/KEL_FileScanWorker.h"
#include "core/pipeline/KEL_WorkerThread.h"
#include "core/tasks/KEL_EngineBase.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/sync/KEL_Event.h"
#include "platform/sync/KEL_ThreadObj.h"

class KEL_FileScanner;
class KEL_FileTask;
class KEL_HsmPreviewScan;

// One scan worker: rules only, no action.
class KEL_HsmPreviewScanW : public KEL_WorkerThread {
 public:
  KEL_HsmPreviewScanW(KEL_HsmPreviewScan* manager, KEL_FileTaskQueue* queue, KEL_Event* pause,
                      const KEL_HsmOperationList* operations);
  ~KEL_HsmPreviewScanW() override;
  uint32_t ThreadFunc() override;
  // 10 idle, 11 running, 1 finished.
  uint32_t GetWorkerStatus() const { return GetStatus(); }
  uint32_t GetTaskCount() const { return m_taskCount.load(); }

 private:
  // Reads the status of a file the walk listed without it. 0 when the file
  // is gone (size 0) or cannot be read (the task failed, with its error).
  static int ReadStatus(KEL_FileTask* task);

  KEL_HsmPreviewScan* m_manager;
  KEL_FileTaskQueue* m_queue;
  KEL_Event* m_pause;
  const KEL_HsmOperationList* m_operations;
  std::atomic<uint32_t> m_taskCount{0};
};

class KEL_HsmPreviewScan : public KEL_EngineBase {
 public:
  KEL_HsmPreviewScan(KEL_QuorConfig* config, KEL_QuorConfigUser* configUser);
  ~KEL_HsmPreviewScan() override;

  // Prepares a scan over a copy of `operations`. 0 after a report at level
  // 5 ("No file organizing operations defined.", "Unable to init HSM
  // operation - %s", "The specified input directory (%s) does not exist",
  // "The specified exclude directory (%s) does not exist", "Cannot alloc
  // KEL_FileTask", "Cannot create copy worker", or a validation's own).
  int Init(const KEL_HsmOperationList* operations, KEL_ConfigObj* params,
           const std::vector<std::string>& dirs, const std::vector<std::string>& files);

  int ResetAll() override;
  int StopProcess(int canceled) override;
  uint32_t GetProgress() override { return static_cast<uint32_t>(m_progress.load()); }
  int IsProgressReported() override { return 0; }
  int UpdateStatusString() override;
  uint32_t GetErrorFiles() override { return m_errorFiles.load(); }
  uint32_t GetTotalFiles() override { return m_report.GetTotalFiles(); }
  uint64_t GetTotalSpace() override { return m_report.GetTotalSpace(); }
  KEL_ConfigObj* GetResults() override { return m_report.GetResults(); }
  int GetStatusValue(uint32_t row, char* buffer, size_t length) override;
  // The report to the "HsmState" file, then dropped from memory.
  int SaveState(const char* path) override;
  int LoadState(const char* path) override;
  int ClearState() override;

  // Called by the workers for the files they evaluated, a batch at a time:
  // operations[i] the one that matched tasks[i], or none. One lock for the
  // report, one hand-back to the free queue.
  void ReleaseBatch(KEL_FileTask* const* tasks, const KEL_HsmOperation* const* operations,
                    uint32_t count);
  // Puts back to the free queue tasks a worker took and will not evaluate
  // (those behind a stop or a cancel), unreported.
  void ReturnTasks(KEL_FileTask* const* tasks, uint32_t count);

  KEL_HsmReport* GetReport() { return &m_report; }
  const KEL_HsmOperationList* GetOperations() const { return &m_operations; }
  size_t GetWorkerCount() const { return m_workers.size(); }
  uint32_t GetHandedFiles() const { return m_handedFiles.load(); }
  uint32_t GetReleasedFiles() const { return m_releasedFiles.load(); }

 protected:
  const char* GetClassName() const override { return "KEL_HsmPreviewScan"; }
  int RunBody() override { return DoProcess(); }
  void OnBodyEnd(int ok) override;
  void SetScanDelay(uint32_t fileDelay) override;

 private:
  int DoProcess();
  void ReleaseWorkers();
  void ReleaseTasks();

  KEL_HsmOperationList m_operations;
  std::unique_ptr<KEL_FileScanner> m_scanner;
  // The file tasks that circulate, and room in each queue for all of them
  // and a cancel task for each worker.
  static constexpr uint32_t kTaskCount = 256;
  static constexpr uint32_t kQueueCapacity = kTaskCount + 64;
  KEL_FileTaskQueue m_freeQueue{kQueueCapacity};
  KEL_FileTaskQueue m_workerQueue{kQueueCapacity};
  std::vector<std::unique_ptr<KEL_FileTask>> m_tasks;
  std::vector<std::unique_ptr<KEL_FileTask>> m_cancelTasks;
  std::vector<std::unique_ptr<KEL_HsmPreviewScanW>> m_workers;
  std::mutex m_statsMutex;       // guards the report's list and the counters below
  std::atomic<uint32_t> m_handedFiles{0};
  std::atomic<uint32_t> m_releasedFiles{0};
  std::atomic<uint32_t> m_errorFiles{0};
  std::atomic<int> m_progress{-1};
  std::atomic<uint64_t> m_elapsedMs{0};
  std::atomic<double> m_filesPerSec{0};
  KEL_HsmReport m_report;
};
