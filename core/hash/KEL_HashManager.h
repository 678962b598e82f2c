#pragma once
// The hash-list engine: one digest (SHA-256, SHA-1 or MD5) for every
// non-empty file below the input directories and among the input files,
// collected into a hash list (KEL_HashReport).
//
// A three-stage pipeline over 64 recycled file tasks: the file scanner
// fills free tasks, the file processor's workers hash them (ProcessTask),
// and the manager thread (DoProcess) adds each hashed task to the list and
// returns it to the free queue. Empty files count as processed but are not
// listed; a file that cannot be read is listed as failed (status 0) and
// logged as "File Access Error"; one a stop interrupted is failed but not
// logged. Each file is read relative to its input folder, held open from
// Init, with no link followed on the way (KEL_SigRoots): a folder swapped
// for a link since the scan makes its files unreadable, never read through.
//
// Bounds: the worker count is held to 1 to 32 whether it comes from the
// "workers" parameter (0 or above 32 becomes 1) or from the operation's
// stream count (clamped), and Init refuses a signature type outside 0 to 2,
// so no run can wait for ever on workers that never start or never hash.
//
// Threads: the task manager (or the GUI) calls Init, StartProcess,
// StopProcess, Pause, Continue and the status calls; the manager thread
// alone touches the report and the processed, completed and error counters;
// workers touch their task, the process log and the submitted count and
// bytes hashed (atomics, no lock: eight workers would queue on it); they read the operation, which
// only Init writes, and the block delay, an atomic a performance change may
// set during the run. Status readers read atomics.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/commands/KEL_CommandOperation.h"
#include "core/commands/KEL_OperationCommand.h"
#include "core/hash/KEL_HashOperation.h"
#include "core/hash/KEL_HashReport.h"
#include "core/pipeline/KEL_FileProcessor.h"
#include "core/pipeline/KEL_FileScanner.h"
#include "core/signatures/KEL_SigRoots.h"
#include "core/tasks/KEL_EngineRegistry.h"
#include "core/tasks/KEL_EngineBase.h"
#include "core/tasks/KEL_Task.h"
#include "platform/containers/KEL_List.h"
#include "platform/sync/KEL_Event.h"

class KEL_ActionCtrl;
class KEL_ConfigObj;

inline constexpr uint32_t KEL_HASH_TASK_POOL = 64;
inline constexpr uint32_t KEL_HASH_MAX_WORKERS = 32;

class KEL_HashManager : public KEL_EngineBase {
 public:
  KEL_HashManager(KEL_QuorConfig* config, KEL_QuorConfigUser* user);
  ~KEL_HashManager() override;

  // Prepares a run; 1 when it can start. Reports and 0 for a missing input
  // or exclude directory, an invalid signature type or no memory.
  int Init(const KEL_HashOperation* operation, KEL_ConfigObj* params,
           const KEL_List<uint32_t>* inputDirs, const KEL_List<uint32_t>* inputFiles);

  int SaveState(const char* path) override;
  int LoadState(const char* path) override;
  int ClearState() override;
  int ResetAll() override;
  int StopProcess(int canceled) override;
  int UpdateStatusString() override;
  uint32_t GetTotalFiles() override { return m_processedFiles.load(); }
  uint64_t GetTotalSpace() override { return m_bytesHashed.load(); }
  KEL_ConfigObj* GetResults() override { return m_report.GetResults(); }
  int BuildProgressString(char* buffer, size_t length) override;
  int GetStatusValue(uint32_t row, char* buffer, size_t length) override;
  // The automatic report when the operation asks for one; the result window
  // is offered unless that save failed.
  void OnTaskEnd(KEL_TaskManager* manager, KEL_Task* task, int canceled) override;

  int DoProcess();
  // The processor's callback: hashes one task on a worker thread.
  int ProcessTask(unsigned long workerId, KEL_FileTask* task);
  // The digest calculator's callback: bytes read for a digest.
  int ProgressCallback(uint64_t bytes);
  int ClearWorkingData();
  int ClearAll();

  KEL_HashOperation* GetHashOperation() { return &m_operation; }
  KEL_HashReport* GetHashReport() { return &m_report; }
  KEL_FileScanner* GetFileScanner() { return &m_scanner; }
  uint32_t GetSignatureType() const { return m_operation.GetSignatureType(); }
  uint32_t GetSignatureCount() const { return m_report.GetSignatureCount(); }
  double GetMBPerSec() const { return m_mbPerSec.load(); }
  uint32_t GetWorkerCount() const { return m_workerCount; }
  void SetWorkerCount(uint32_t count) { m_workerCount = count; }
  void SetProgress(uint32_t progress) { m_tally.progress.store(progress); }
  uint32_t GetSubmitted() const { return m_submitted.load(); }
  uint32_t GetCompleted() const { return m_completed.load(); }

 protected:
  const char* GetClassName() const override { return "KEL_HashManager"; }
  int RunBody() override { return DoProcess(); }
  void OnBodyEnd(int ok) override;
  KEL_ProcessOptions* SpeedOptions() override { return m_operation.GetProcessOptions(); }
  void SetScanDelay(uint32_t fileDelay) override { m_scanner.SetFileDelay(fileDelay); }

 private:
  int AllocTasks();
  void DeleteTasks();
  void UpdateRates(uint64_t* last);
  void StopProcessor();

  std::atomic<uint32_t> m_workerCount{1};
  // Read by the workers for each file; a performance change mid-run sets it.
  std::atomic<uint32_t> m_submitted{0};
  std::atomic<uint32_t> m_completed{0};
  std::atomic<uint64_t> m_bytesHashed{0};
  std::atomic<uint32_t> m_processedFiles{0};
  std::atomic<double> m_mbPerSec{0};
  KEL_FileTaskQueue m_freeQueue{KEL_HASH_TASK_POOL + 1};
  KEL_FileTaskQueue m_processQueue{KEL_HASH_TASK_POOL + 1};
  KEL_FileTaskQueue m_outputQueue{KEL_HASH_TASK_POOL + 1};
  KEL_FileScanner m_scanner;
  KEL_FileProcessor m_processor;
  KEL_HashOperation m_operation;
  KEL_HashReport m_report;
  std::vector<std::unique_ptr<KEL_FileTask>> m_tasks;  // the task pool
  KEL_SigRoots m_roots;  // the input folders, open from Init to the end
  std::vector<KEL_SigRoots::Folder> m_folders;  // one per worker
};

// The settings of a saved hash command (command type 5).
class KEL_HashCommandOperation : public KEL_OperationCommand<KEL_HashOperation> {
 public:
  using KEL_OperationCommand::KEL_OperationCommand;
  int ExportXml(KEL_XmlExporter* exporter, uint32_t /*level*/) const override {
    return m_operation.ExportXml(exporter);
  }
  int ImportXml(const KEL_XmlElement* element, KEL_Command* /*command*/) override {
    return m_operation.ImportXml(element);
  }
  int InitDefaultOptions() override {
    m_operation = KEL_HashOperation(m_user);
    return m_operation.InitDefaultOptions();
  }
  int IsChangingFiles() const override { return 0; }
};

// Starts a hash run ("Hash Command ...") through the task manager's common
// starter with task type 5.
int KEL_DoHash(KEL_TaskManager* manager, const KEL_HashCommandOperation* operation,
               const KEL_List<uint32_t>* dirs, const KEL_List<uint32_t>* files, const char* name,
               KEL_TaskRef* out, uint32_t startMode, KEL_ActionCtrl* ctrl);

// The engine's descriptor (task type 5, command type 5).
extern const tagKEL_ENGINE_DESCRIPTOR KEL_HashEngineDescriptor;
