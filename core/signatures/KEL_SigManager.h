#pragma once
// The signing and verification engine (task types 14 and 15).
//
// Sign (process mode 0): the file scanner walks the inputs into free file
// tasks, the file processor's workers compute each file's digest and the
// data-file storage's writer appends one line per file, handing the task
// back to the free queue. Verify (process mode 1): the storage's reader
// turns every stored record into a task, the workers digest the file as it
// is now and the change output compares and records what changed. Only
// recorded files are verified: a file added since signing is never seen.
//
//   sign:   free -> scanner -> process -> workers -> output -> storage writer -> free
//   verify: free -> storage reader -> process -> workers -> output -> change output -> free
//
// The run ends when its source is done (scanner finished / data file read)
// and every task is home again. A stage thread that stops on a write failure
// (storage writer, change output) ends the run as aborted instead of leaving
// the end test waiting. Every end is settled by SetFinalStatus, so a run
// whose thread body failed stays failed (0).
//
// Threads: the engine thread runs the loop; the scanner's threads, 1 to 32
// digest workers, the storage thread and (verify) the change output's
// thread pass tasks only through the three queues. Counters are atomics,
// written by one stage each (total space by the workers). The task-manager
// thread calls StopProcess, which stops every thread before it reads the
// final counters or frees the working data.
//
// Ownership: the 64 tasks, the storage (until the run stops) and the change
// output (kept after the run for its change list) are the engine's; the
// configurations and the parameter object are borrowed.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/pipeline/KEL_FileProcessor.h"
#include "core/pipeline/KEL_FileScanner.h"
#include "core/pipeline/KEL_FileTask.h"
#include "core/signatures/KEL_SigDescriptorList.h"
#include "core/signatures/KEL_SigOutput.h"
#include "core/signatures/KEL_SigRoots.h"
#include "core/signatures/KEL_SigRunContext.h"
#include "core/signatures/KEL_SigStorage.h"
#include "core/tasks/KEL_EngineRegistry.h"
#include "core/base/KEL_ProcessOptions.h"
#include "core/tasks/KEL_EngineBase.h"
#include "core/tasks/KEL_Task.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/containers/KEL_FastDataQueue.h"
#include "platform/containers/KEL_List.h"
#include "platform/sync/KEL_Event.h"

inline constexpr uint32_t KEL_SIG_TASK_COUNT = 256;
inline constexpr uint32_t KEL_SIG_MAX_WORKERS = 32;

class KEL_ActionCtrl;
class KEL_TaskManager;

class KEL_SigManager : public KEL_EngineBase, public KEL_SigRunContext {
 public:
  KEL_SigManager(KEL_QuorConfig* config, KEL_QuorConfigUser* configUser);
  ~KEL_SigManager() override;
  KEL_SigManager(const KEL_SigManager&) = delete;
  KEL_SigManager& operator=(const KEL_SigManager&) = delete;

  // Prepares a run of `mode` (0 sign, 1 verify) on the set with `id` of the
  // signature list. "Invalid signature id - %ld" and 0 for an unknown id.
  int Init(int32_t mode, int32_t id, KEL_ConfigObj* params, const KEL_List<uint32_t>* dirs,
           const KEL_List<uint32_t>* files);
  // The same with the descriptor itself. Reads "workers" (0 or above 32:
  // 1), and for signing "signature_type" ("SHA256", "SHA1", "MD5"),
  // "exclude_dir"; for verifying "reporter" and what the output reads.
  int Init(int32_t mode, KEL_SigDescriptorFile* descriptor, KEL_ConfigObj* params,
           const KEL_List<uint32_t>* dirs, const KEL_List<uint32_t>* files);

  // The change list (verify) into a line store at `path` when there is one.
  int SaveState(const char* path) override;
  int LoadState(const char* path) override;
  int ClearState() override;
  int ResetAll() override;
  // A second call does nothing (1).
  int StopProcess(int canceled) override;
  uint32_t GetProgress() override { return static_cast<uint32_t>(m_progress.load()); }
  int UpdateStatusString() override;
  KEL_ConfigObj* GetResults() override { return &m_results; }
  int BuildProgressString(char* buffer, size_t length) override;
  int GetStatusValue(uint32_t row, char* buffer, size_t length) override;
  // Signing: keeps the new set (SaveSignature) unless the run was canceled
  // or signed nothing, else deletes it. Verifying: nothing.
  void OnTaskEnd(KEL_TaskManager* manager, KEL_Task* task, int canceled) override;

  // --- KEL_SigRunContext (storage and output threads)
  uint32_t GetFileDelay() override { return m_fileDelay.load(); }
  void AddErrorFiles(uint32_t count) override { m_tally.errorFiles.fetch_add(count); }

  // --- the signature list
  // Checks (and repairs) the data folder, then loads its sets.
  int LoadSigList();
  // Copies "Results" into the set's "Props" and saves its descriptor; a
  // failed save deletes the set ("Unable to save signature descriptor.").
  int SaveSignature(int32_t id);
  int AddSignature(const KEL_QuorConfigUser* configUser, const char* name, int32_t type,
                   int32_t* id);
  int DeleteSignature(int32_t id) { return m_sigList.DeleteSignature(id); }
  int DeleteSignature(const char* name) { return m_sigList.DeleteSignature(name); }
  // The id of the set named exactly `name`; 0 when none.
  int GetSignatureId(const char* name, int32_t* id) const;
  KEL_SigDescriptorList* GetSigList() { return &m_sigList; }
  size_t GetSignatureCount() const { return m_sigList.GetSignatureCount(); }

  // --- accessors
  int32_t GetProcessMode() const { return m_processMode; }
  void SetProcessMode(int32_t mode) { m_processMode = mode; }
  int32_t GetSignatureType() const { return m_signatureType; }
  void SetSignatureType(int32_t type) { m_signatureType = type; }
  int32_t GetSignatureId() const { return m_signatureId; }
  void SetSignatureId(int32_t id) { m_signatureId = id; }
  uint32_t GetWorkerCount() const { return m_workerCount; }
  void SetWorkerCount(uint32_t count);
  uint32_t GetChangedFiles() const { return m_changedFiles.load(); }
  uint64_t GetChangedSpace() const { return m_changedSpace.load(); }
  double GetMBPerSec() const { return m_mbPerSec.load(); }
  KEL_SigOutput* GetOutput() { return m_output.get(); }
  KEL_FileScanner* GetFileScanner() { return &m_scanner; }
  KEL_FileProcessor* GetFileProcessor() { return &m_processor; }
  KEL_ConfigObj* GetParams() { return m_params; }

  // The processor's callback: the digest of one task's file.
  static int ProcessTask(unsigned long workerNumber, KEL_FileTask* task, void* data);
  static int ProgressCallback(uint64_t bytes, void* data);

  void ClearWorkingData();
  void ClearAll();

 protected:
  const char* GetClassName() const override { return "KEL_SigManager"; }
  int RunBody() override;
  bool CanStart() override { return m_storage != nullptr; }
  std::string RunningText() const override;
  void OnBodyEnd(int ok) override;
  KEL_ProcessOptions* SpeedOptions() override { return &m_options; }
  void SetScanDelay(uint32_t fileDelay) override { m_scanner.SetFileDelay(fileDelay); }

 private:
  int PrepareSign(KEL_SigDescriptorFile* descriptor, KEL_ConfigObj* params,
                  const KEL_List<uint32_t>* dirs, const KEL_List<uint32_t>* files);
  int PrepareVerify(KEL_SigDescriptorFile* descriptor, KEL_ConfigObj* params);
  int AllocTasks();
  int DoSignProcess();
  int DoVerifyProcess();
  int Work(unsigned long workerNumber, KEL_FileTask* task);
  // A symbolic link: recorded (sign) or judged (verify) by its target.
  int WorkLink(KEL_FileTask* task, int dirFd, const char* name);
  // Verifying: the task's file found changed (a link or other content
  // where the signed entry was), or missing.
  static void MarkChanged(KEL_FileTask* task);
  static void MarkMissing(KEL_FileTask* task);
  // Verify: the data file against the line count and SHA-256 its
  // descriptor recorded at signing. 0 when it differs or cannot be read.
  int CheckDataFile();
  void ReportDamagedDataFile();
  void RefreshRates(uint64_t* mark);
  void FinishRates(uint64_t mark);
  void ReportPending();
  // Leaves the loop when every task is home; 1 then.
  int AllTasksHome() const { return m_freeQueue.GetCount() == KEL_SIG_TASK_COUNT; }
  void StopStages();
  void DrainQueues();
  void FillResults();

  KEL_FastDataQueue<KEL_FileTask*> m_freeQueue{KEL_SIG_TASK_COUNT};
  // Room for every task and one cancel task per worker.
  KEL_FastDataQueue<KEL_FileTask*> m_processQueue{KEL_SIG_TASK_COUNT + KEL_SIG_MAX_WORKERS + 1};
  KEL_FastDataQueue<KEL_FileTask*> m_outputQueue{KEL_SIG_TASK_COUNT};
  std::vector<std::unique_ptr<KEL_FileTask>> m_tasks;
  KEL_FileScanner m_scanner;
  KEL_FileProcessor m_processor;
  KEL_ProcessOptions m_options;
  KEL_SigDescriptorList m_sigList;
  KEL_ConfigObj m_results{"Results"};
  std::unique_ptr<KEL_SigStorage> m_storage;
  std::unique_ptr<KEL_SigOutput> m_output;
  // The folders signed from, held open; each worker's last folder.
  KEL_SigRoots m_roots;
  std::vector<KEL_SigRoots::Folder> m_folders;
  uint32_t m_rootsReplaced = 0;
  KEL_ConfigObj* m_params = nullptr;

  int32_t m_processMode = -1;
  int32_t m_signatureType = 0;
  uint32_t m_workerCount = 1;
  int32_t m_signatureId = -1;

  std::atomic<uint32_t> m_changedFiles{0};
  std::atomic<uint64_t> m_changedSpace{0};
  std::atomic<double> m_mbPerSec{0};
  std::atomic<int32_t> m_progress{0};
  std::atomic<int> m_canceled{0};
  int m_stopped = 0;
  // Verify: what the descriptor says of its data file. Sign: what the
  // writer wrote, kept for the descriptor.
  std::string m_dataFile;
  int m_hasDataCheck = 0;
  uint32_t m_dataRecords = 0;
  std::string m_dataDigest;
  uint64_t m_signedTotal = 0;  // a set signed before the check: "Total Files"
  std::atomic<int> m_damaged{0};
};

extern const tagKEL_ENGINE_DESCRIPTOR KEL_SigEngineDescriptor;

// Adds a new signature set named `signatureName` and signs `dirs` and
// `files` into it ("Sign Command ...", task type 14); the new set is deleted
// again when the run cannot be queued. Needs the signature engine
// registered.
int KEL_DoSign(KEL_TaskManager* manager, const char* signatureName,
               const KEL_List<uint32_t>* dirs, const KEL_List<uint32_t>* files, const char* name,
               KEL_TaskRef* out, uint32_t startMode, KEL_ActionCtrl* ctrl);
// Verifies signature set `id` ("Sig Verify Command ...", task type 15).
int KEL_DoSigVerify(KEL_TaskManager* manager, uint32_t id, const char* name, KEL_TaskRef* out,
                    uint32_t startMode, KEL_ActionCtrl* ctrl);
