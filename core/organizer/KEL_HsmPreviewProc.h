#pragma once
// The engine of task type 13 ("Organize Preview Process"): the second phase
// of organising with preview. It loads the scan's "HsmState" file and
// carries out the selected records, each by its own operation's action and
// options (KEL_HsmActionRunner, as the direct engine), without rules, scan
// or verification, and without retries.
//
// Threads and queues:
//
//   engine thread --(work queue: batches)--> processor workers (each with a write thread)
//        ^                                          |
//        +------ free batches (the slot queue) <-- ReleaseBatch --+
//
// Records go out in batches: the selected records of one folder, in their
// order, up to kHsmBatchRecords (one record at a time while a file delay
// paces the run), so a worker keeps the folders it holds for the next file
// and the queues are paid per batch, not per record. The slot queue starts
// with the free batches (two per worker), so at most that many batches are
// in flight. The task manager (or a test) calls Init, LoadState,
// StartProcess, StopProcess, Pause, Continue and the getters; DoProcess runs
// on the engine thread; ReleaseTask and ReleaseBatch on the workers'
// threads. The counters are atomics; the consecutive-error count and the
// abort decision are taken under m_statsMutex. Records are not changed by
// processing: the workers only read them and the report's path table (under
// its own lock). Records of a batch that no worker started (a stop, an
// abort) are taken out of the handed-out count again: they were not done.
//
// The scan's roots are opened when the state is loaded and held until the
// next load: each must still be the folder the scan began in (its recorded
// device and inode; a state file without them opens its roots from "/"
// without following a link). A record's file is then reached from the
// held root one folder at a time, no link followed, and must still have
// the identity the scan read (device, inode, size, modification time in
// nanoseconds; size and second for a state file without it).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/organizer/KEL_HsmActionRunner.h"
#include "core/organizer/KEL_HsmDestDirs.h"
#include "core/organizer/KEL_HsmOperationList.h"
#include "core/organizer/KEL_HsmReport.h"
#include "core/organizer/KEL_HsmWorker.h"
#include "core/pipeline/KEL_FileTask.h"
#include "core/tasks/KEL_EngineBase.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/containers/KEL_FastDataQueue.h"
#include "platform/sync/KEL_Event.h"

class KEL_HsmPreviewProc;

// Records handed to a worker at once (at most).
inline constexpr size_t kHsmBatchRecords = 64;

// The records one worker gets at once; `marker` ends the worker.
struct tagKEL_HSM_RECORD_BATCH {
  std::vector<tagKEL_HSM_PREVIEW_LIST*> records;
  int marker = 0;
};

using KEL_HsmRecordQueue = KEL_FastDataQueue<tagKEL_HSM_RECORD_BATCH*>;

// One processor worker: takes batches from the work queue until a marker
// or its stop event, carries out each record's action and hands it back
// with ReleaseTask, then the batch with ReleaseBatch; waits on the pause
// event after each record and leaves when the abort event is set.
class KEL_HsmPreviewProcW : public KEL_HsmRunnerThread {
 public:
  // Nothing is owned. Valid when the runner's buffers were made.
  KEL_HsmPreviewProcW(KEL_HsmPreviewProc* manager, KEL_HsmRecordQueue* queue, KEL_Event* pause,
                      KEL_Event* abort, const KEL_HsmReport* report,
                      tagKEL_HSM_RUN_SERVICES services);
  ~KEL_HsmPreviewProcW() override;
  uint32_t ThreadFunc() override;

 private:
  // Fills m_task from `record` and runs its action. 1 done, 0 failed (the
  // task tells why).
  int Process(const tagKEL_HSM_PREVIEW_LIST* record, uint32_t number, KEL_Event* stop);

  KEL_HsmPreviewProc* m_manager;
  KEL_HsmRecordQueue* m_queue;
  KEL_Event* m_pause;
  KEL_Event* m_abort;
  const KEL_HsmReport* m_report;
  int m_followDirLinks = 0;
  KEL_FileTask m_task{KEL_FileTaskKind::kScan};
};

class KEL_HsmPreviewProc : public KEL_EngineBase {
 public:
  KEL_HsmPreviewProc(KEL_QuorConfig* config, KEL_QuorConfigUser* configUser);
  ~KEL_HsmPreviewProc() override;

  // Takes a copy of `operations` (the scan's list, in the same order, so
  // the records' operation ids resolve alike); the first operation's
  // options govern the run (workers, delays). Missing action folders are
  // made again. 0 for an empty list ("No file organizing operations
  // defined.") or a folder that cannot be made.
  int Init(const KEL_HsmOperationList* operations);

  int ResetAll() override;
  int StopProcess(int canceled) override;
  uint32_t GetProgress() override { return m_progress.load(); }
  int IsProgressReported() override { return 1; }
  int UpdateStatusString() override;
  uint32_t GetErrorFiles() override { return m_errorFiles.load(); }
  // Processed files and space.
  uint32_t GetTotalFiles() override { return m_processFiles.load(); }
  uint64_t GetTotalSpace() override { return m_processSpace.load(); }
  KEL_ConfigObj* GetResults() override { return &m_results; }
  int BuildProgressString(char* buffer, size_t length) override;
  int GetStatusValue(uint32_t row, char* buffer, size_t length) override;
  // Reads the scan's state file against the processor's list; the
  // selection counters come from the file. Opens the scan's roots.
  int LoadState(const char* path) override;
  // Writes nothing: the report is dropped.
  int SaveState(const char* path) override;
  int ClearState() override;

  // Called by a worker as it starts a record of its batch.
  void StartRecord() { m_queuedRecords.fetch_sub(1); }
  // Called by a worker after every record.
  void ReleaseTask(tagKEL_HSM_PREVIEW_LIST* record, int done, const KEL_FileTask* task);
  // Called by a worker when it is done with `batch`, of which it started
  // the first `started` records; the others were not done (a stop, an
  // abort) and leave the handed-out count. The batch is free again.
  void ReleaseBatch(tagKEL_HSM_RECORD_BATCH* batch, size_t started);

  KEL_HsmReport* GetReport() { return &m_report; }
  // The scan's roots held since LoadState (workers read them).
  const KEL_InputPins* GetInputPins() const { return &m_inputPins; }
  uint32_t GetHandedFiles() const { return m_totalFiles.load(); }
  uint32_t GetReleasedFiles() const { return m_releasedFiles.load(); }
  // Records handed out that no worker has started yet.
  uint32_t GetQueuedRecords() { return m_queuedRecords.load(); }
  uint32_t GetSelectedFiles() const { return m_selectedFiles.load(); }
  uint64_t GetSelectedSpace() const { return m_selectedSpace.load(); }
  // Tests: runs on a worker just before a file's folder is pinned for its
  // action. Set before StartProcess.
  void SetBeforeActionHook(std::function<void(const char* path)> hook) {
    m_beforeAction = std::move(hook);
  }

 protected:
  const char* GetClassName() const override { return "KEL_HsmPreviewProc"; }
  int RunBody() override { return DoProcess(); }
  void OnBodyEnd(int) override { ReleaseWorkers(); }

 private:
  int DoProcess();
  int StartWorkers(uint32_t count);
  void ReleaseWorkers();
  // Puts `batch` into the work queue (it always fits: the queue holds every
  // batch and a marker per worker).
  void HandOut(tagKEL_HSM_RECORD_BATCH* batch);
  // Takes the batches out of the work queue that no worker took.
  void DropQueued();
  void SetAbortCode(uint32_t code);
  void UpdateRates(uint64_t elapsedMs);

  KEL_HsmOperationList m_operations;
  KEL_HsmReport m_report;
  KEL_HsmDestDirs m_destDirs;
  KEL_InputPins m_inputPins;
  // Room for every batch and a marker per worker (see DoProcess).
  KEL_HsmRecordQueue m_workQueue{512};
  KEL_HsmRecordQueue m_slotQueue{512};
  std::vector<std::unique_ptr<tagKEL_HSM_RECORD_BATCH>> m_batches;
  tagKEL_HSM_RECORD_BATCH m_marker;
  std::vector<std::unique_ptr<KEL_HsmPreviewProcW>> m_workers;
  KEL_Event m_abortEvent{1, 0};  // set by a worker when an error limit or a full disk ends the run
  KEL_ConfigObj m_results{"Results"};
  std::mutex m_statsMutex;  // guards m_consErrors and the abort decision
  uint32_t m_consErrors = 0;
  std::atomic<uint32_t> m_totalFiles{0};  // records handed to workers
  std::atomic<uint64_t> m_totalSpace{0};
  std::atomic<uint32_t> m_processFiles{0};
  std::atomic<uint64_t> m_processSpace{0};
  std::atomic<uint32_t> m_errorFiles{0};
  std::atomic<uint32_t> m_releasedFiles{0};
  std::atomic<uint32_t> m_queuedRecords{0};  // handed out, not started
  std::atomic<uint32_t> m_selectedFiles{0};
  std::atomic<uint64_t> m_selectedSpace{0};
  std::atomic<uint32_t> m_progress{0};
  std::atomic<uint64_t> m_elapsedMs{0};
  std::atomic<double> m_filesPerSec{0};
  uint32_t m_streamCount = 1;
  std::function<void(const char*)> m_beforeAction;
};
