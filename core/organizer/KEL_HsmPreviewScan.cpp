// Threads and queues of a preview scan:
//
//   scanner threads ----------------(worker queue)----------------------> scan workers
//        ^                                                                   |
//        +------------------ free queue (256 tasks) <----- ReleaseBatch <----+
//
// Exactly kTaskCount file tasks circulate, so memory stays flat for any
// tree and the walk ends when all are back and the worker queue is empty. The
// engine thread keeps the clock and watches for that end. Tasks
// move between the queues in batches (one lock and at most one wake-up per
// batch): the work per file is a status read and a few rule checks, so
// per-file hand-offs would cost more than the work.
#include "core/organizer/KEL_HsmPreviewScan.h"

#include <sys/stat.h>
#include <cerrno>
#include <cstdio>
#include <new>

#include "core/config/KEL_QuorConfigProfile.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/config/libquor.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/log/KEL_ProcessOp.h"
#include "core/organizer/KEL_HsmActionRunner.h"
#include "core/organizer/KEL_HsmEngine.h"
#include "core/organizer/KEL_HsmRootCheck.h"
#include "core/pipeline/KEL_FileScanner.h"
#include "core/pipeline/KEL_FileTask.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"
#include "platform/sync/KEL_Wait.h"
#include "platform/text/KEL_DisplayText.h"
#include "platform/text/KEL_Text.h"
#include "platform/time/KEL_Clock.h"

namespace {

constexpr uint32_t kWorkerBatch = 16;  // files a worker takes at a time
constexpr uint32_t kStep = 100;         // ms of the bounded waits
constexpr uint32_t kWatchMs = 5;        // the engine thread's look at the end of the walk
constexpr uint32_t kStopWaitMs = 5000;  // engine thread at a stop
constexpr const char* kScanning = "Scanning In Progress, Please Wait ...";
// A scan reads and evaluates only: lighter presets than the copying engines'.
constexpr KEL_EngineFrame kHsmScanFrame{.runningText = kScanning,
                                        .startError = "Unable to start process",
                                        .delays = &KEL_ENGINE_SCAN_DELAYS,
                                        .statusRows = KEL_HSM_STATUS_ROWS,
                                        .statusCount = 5};

bool IsSet(KEL_Event* event) { return event && event->GetState() == 1; }

const KEL_WorkerFrame kScanFrame{.owner = "KEL_HsmPreviewScanW",
                                 .startFailure = "Cannot start file scanning thread"};

}  // namespace

// --- the worker ------------------------------------------------------------

KEL_HsmPreviewScanW::KEL_HsmPreviewScanW(KEL_HsmPreviewScan* manager, KEL_FileTaskQueue* queue,
                                         KEL_Event* pause, const KEL_HsmOperationList* operations)
    : KEL_WorkerThread(kScanFrame),
      m_manager(manager),
      m_queue(queue),
      m_pause(pause),
      m_operations(operations) {
  m_valid = manager && queue && pause && operations ? 1 : 0;
}

KEL_HsmPreviewScanW::~KEL_HsmPreviewScanW() { Unlock("KEL_HsmPreviewScanW::~KEL_HsmPreviewScanW"); }

int KEL_HsmPreviewScanW::ReadStatus(KEL_FileTask* task) {
  int err = 0;
  if (task->ReadPendingStatus(&err)) return 1;
  // Gone since the walk listed it: counted as a file, and nothing to list.
  task->SetSize(0);
  if (err == ENOENT) return 0;
  char text[256];
  KEL_QuorGetErrorDescr(KEL_MapErrno(err), text, sizeof text);
  task->SetErrorObjectName(task->GetFullName());
  task->SetErrorDescription("Cannot read the file's status (%s)", text);
  task->SetStatus(0);
  return 0;
}

uint32_t KEL_HsmPreviewScanW::ThreadFunc() {
  KEL_Event* stop = GetStopEvent();
  KEL_FileTask* batch[kWorkerBatch];
  const KEL_HsmOperation* matched[kWorkerBatch];
  // Hands back the files evaluated since the last hand-back.
  uint32_t released = 0;
  auto release = [&](uint32_t upTo) {
    if (upTo <= released) return;
    m_manager->ReleaseBatch(batch + released, matched + released, upTo - released);
    m_taskCount.fetch_add(upTo - released);
    released = upTo;
  };
  bool cancelled = false;
  while (!cancelled && !IsSet(stop)) {
    // A worker takes a run of the files waiting: one that keeps up is left
    // to them, and the others join only as a backlog lasts (splitting every
    // batch among all of them costs more wake-ups than the rule checks).
    const uint32_t got = m_queue->GetBatch(batch, kWorkerBatch, kStep);
    released = 0;
    uint32_t next = 0;  // the first task of the batch not evaluated
    while (next < got) {
      KEL_FileTask* task = batch[next];
      if (task->GetTaskType() == KEL_FileTaskKind::kCancel) {
        cancelled = true;
        break;
      }
      const KEL_HsmOperation* operation = nullptr;
      // Listed as skipped, as the run will skip it. A file the walk left
      // unread is read here first, and is left out once it is gone.
      if (ReadStatus(task) && !KEL_HsmActionRunner::SkipSpecialFile(task)) {
        for (size_t i = 0; i < m_operations->GetCount() && !operation; ++i) {
          const KEL_HsmOperation* candidate = m_operations->GetOperation(i);
          if (candidate->GetRules()->Evaluate(task, stop)) operation = candidate;
        }
      }
      matched[next++] = operation;
      // A paused scan finishes the file in hand, hands back what it has
      // done and holds here; a stop leaves the rest of the batch.
      if (!IsSet(m_pause) || IsSet(stop)) {
        release(next);
        while (m_pause->Wait(kStep) != KEL_WAIT_SIGNALLED && !IsSet(stop)) {
        }
        if (IsSet(stop)) break;
      }
    }
    release(next);
    if (next < got) {
      // Cancel tasks are the manager's, one for each worker: those taken
      // beyond this worker's own go back for the others. Files behind a
      // stop or a cancel go back unreported, as those left in the queue do.
      KEL_FileTask* cancels[kWorkerBatch];
      KEL_FileTask* files[kWorkerBatch];
      uint32_t cancelCount = 0;
      uint32_t fileCount = 0;
      for (uint32_t i = cancelled ? next + 1 : next; i < got; ++i) {
        if (batch[i]->GetTaskType() == KEL_FileTaskKind::kCancel) {
          cancels[cancelCount++] = batch[i];
        } else {
          files[fileCount++] = batch[i];
        }
      }
      if (cancelCount) m_queue->PutBatch(cancels, cancelCount);
      m_manager->ReturnTasks(files, fileCount);
    }
    while (!cancelled && m_pause->Wait(kStep) != KEL_WAIT_SIGNALLED && !IsSet(stop)) {
    }
  }
  SetStatus(1);
  return 1;
}

// --- the manager -----------------------------------------------------------

KEL_HsmPreviewScan::KEL_HsmPreviewScan(KEL_QuorConfig* config, KEL_QuorConfigUser* configUser)
    : KEL_EngineBase(config, configUser, kHsmScanFrame),
      m_operations(configUser),
      m_report(config, configUser) {
  SetProcessStatus(KEL_STATE_PENDING);
}

KEL_HsmPreviewScan::~KEL_HsmPreviewScan() {
  m_pauseEvent.Set();
  StopEngineThread(kStopWaitMs, "KEL_HsmPreviewScan::~KEL_HsmPreviewScan");
  ReleaseWorkers();
  if (m_scanner) m_scanner->StopAll();
  ReleaseTasks();
}

int KEL_HsmPreviewScan::ResetAll() {
  SetProcessStatus(KEL_STATE_PENDING);
  SetStatusString(KEL_PENDING_STATUS_TEXT);
  SetAbort(0);
  SetAbortError(-1);
  SetStopping(0);
  m_handedFiles.store(0);
  m_releasedFiles.store(0);
  m_errorFiles.store(0);
  m_elapsedMs.store(0);
  m_filesPerSec.store(0);
  m_progress.store(-1);
  m_report.ClearAll();
  m_report.ResetAllCounters();
  if (GetProcessLog()) GetProcessLog()->Clear();
  return 1;
}

int KEL_HsmPreviewScan::Init(const KEL_HsmOperationList* operations, KEL_ConfigObj* params,
                             const std::vector<std::string>& dirs,
                             const std::vector<std::string>& files) {
  ResetAll();
  ReleaseWorkers();
  ReleaseTasks();
  if (!operations || !m_operations.SetContent(operations)) return 0;
  if (m_operations.GetCount() == 0) {
    KEL_REPORT(KEL_LEVEL_ERROR, "No file organizing operations defined.");
    return 0;
  }
  // A missing action folder is planned, never made: the preview changes
  // nothing on disk, the run that processes it makes the folder.
  for (size_t i = 0; i < m_operations.GetCount(); ++i) {
    if (!m_operations.GetOperation(i)->Validate(0)) return 0;
  }
  for (size_t i = 0; i < m_operations.GetCount(); ++i) {
    KEL_HsmOperation* operation = m_operations.GetOperation(i);
    if (!operation->Init(GetConfig(), params)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Unable to init HSM operation - %s", operation->GetName());
      return 0;
    }
  }
  const KEL_ProcessOptions* options = m_operations.GetOperation(0)->GetOptions();
  m_fileDelay.store(options->GetFileDelay());
  m_blockDelay.store(options->GetBlockDelay());
  m_perfMode.store(options->GetPerfMode());

  KEL_QuorConfigUser* user = GetConfigUser();
  m_scanner = std::make_unique<KEL_FileScanner>(user, GetProcessLog());
  m_scanner->SetScanMode(user ? user->GetDefaultProfile()->GetFileScannerMode() : 0);
  // Folder links are files to the organiser: the direct run gets them, so
  // the preview lists them.
  m_scanner->SetSubmitDirLinks(1);
  // FIFOs, sockets and device nodes are listed as skipped, never passed over.
  m_scanner->SetSubmitSpecialFiles(1);
  // The processor acts only on the entry the scan read.
  m_scanner->SetRecordScanIdentity(1);
  // A single walk lists the names only and the workers read each file's
  // status (and identity) side by side; several walkers read it themselves.
  m_scanner->SetFileStatusOnDemand(m_scanner->GetScanMode() == 0 ? 1 : 0);
  // The rules that read a file (content, owner) reach it in the folder the
  // walk listed it in, held open, not by its full name.
  m_scanner->SetHoldFolders(1);
  m_scanner->SetParams(params);
  // An input with a ".." component is refused, logged (an error of the
  // run) and left out; an input folder that is a link goes as the link.
  std::vector<std::string> inputDirs;
  std::vector<std::string> inputFiles;
  m_errorFiles.fetch_add(KEL_HsmSplitInputs(GetProcessLog(), dirs, files, &inputDirs, &inputFiles));
  m_scanner->SetSubmitLinkInputs(1);
  if (!inputFiles.empty() && !m_scanner->AddInputFiles(inputFiles)) return 0;
  for (const std::string& dir : inputDirs) {
    std::string path = KEL_NormalizePathString(dir, 1);
    if (path.empty() || !KEL_IsPathExists(path.c_str())) {
      KEL_REPORT(KEL_LEVEL_ERROR, "The specified input directory (%s) does not exist",
                 dir.c_str());
      return 0;
    }
    if (!m_scanner->AddInputDirectory(path.c_str(), "*")) return 0;
    // The folder the walk starts from: the processor refuses another one
    // put under its name later.
    std::string root = path;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    tagKEL_INPUT_ID id;
    if (KEL_ReadInputId(root.c_str(), &id)) m_report.NoteRoot(root, id);
  }
  // An action folder that is an input's folder under another name (a link,
  // a bind mount) would have the processing write into what it reads.
  if (!KEL_HsmCheckRootsApart(m_operations, inputDirs)) return 0;
  // Only the run's exclude folders are left out: the scan writes nothing,
  // so an action folder inside an input is walked like any other.
  if (!m_scanner->AddRunExcludes(params,
                                 user ? user->GetDefaultProfile()->GetExcludeDirs() : nullptr)) {
    return 0;
  }
  m_scanner->SetInputQueue(&m_freeQueue);
  m_scanner->SetOutputQueue(&m_workerQueue);
  m_scanner->SetFileDelay(m_fileDelay.load());

  if (!KEL_FileTask::MakePool(kTaskCount, &m_freeQueue, &m_tasks)) {
    ReleaseTasks();
    return 0;
  }
  const uint32_t count = options->GetStreamCount() ? options->GetStreamCount() : 1;
  for (uint32_t i = 0; i < count; ++i) {
    auto worker = std::unique_ptr<KEL_HsmPreviewScanW>(new (std::nothrow) KEL_HsmPreviewScanW(
        this, &m_workerQueue, &m_pauseEvent, &m_operations));
    if (!worker || !worker->IsValid() || !worker->Start()) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create copy worker");
      ReleaseWorkers();
      ReleaseTasks();
      return 0;
    }
    m_workers.push_back(std::move(worker));
  }
  return 1;
}

int KEL_HsmPreviewScan::DoProcess() {
  if (!m_scanner || !m_scanner->StartProcess()) return 0;
  KEL_Event* stop = GetStopEvent();
  uint64_t watch = KEL_GetTickCount64();
  for (;;) {
    if (m_scanner->GetProcessStatus() != KEL_STATE_RUNNING && m_workerQueue.GetCount() == 0 &&
        m_freeQueue.GetCount() >= kTaskCount) {
      break;
    }
    // The walk hands its files straight to the workers: this thread only
    // keeps the clock and watches for the end.
    if (stop->Wait(kWatchMs) == KEL_WAIT_SIGNALLED) break;
    const uint64_t now = KEL_GetTickCount64();
    if (now - watch >= 50) {
      m_elapsedMs.fetch_add(now - watch);
      watch = now;
      m_filesPerSec.store(m_report.GetTotalFiles() / (m_elapsedMs.load() / 1000.0));
    }
    while (m_pauseEvent.Wait(kStep) != KEL_WAIT_SIGNALLED && !IsSet(stop)) {
    }
    if (IsSet(stop)) break;
  }
  if (m_scanner->GetProcessStatus() == KEL_STATE_FAILED || m_scanner->IsAborted()) {
    SetAbortError(static_cast<int>(m_scanner->GetAbortStatusCode()));
    SetAbort(1);
  }
  m_elapsedMs.fetch_add(KEL_GetTickCount64() - watch);
  if (m_elapsedMs.load() == 0) m_elapsedMs.store(1);
  const uint32_t files = m_report.GetTotalFiles();
  m_filesPerSec.store(files ? files / (m_elapsedMs.load() / 1000.0) : 0.0);
  m_progress.store(100);
  return 1;
}

void KEL_HsmPreviewScan::ReleaseBatch(KEL_FileTask* const* tasks,
                                      const KEL_HsmOperation* const* operations, uint32_t count) {
  if (!tasks || count == 0) return;
  {
    std::lock_guard<std::mutex> lock(m_statsMutex);
    for (uint32_t i = 0; i < count; ++i) {
      const KEL_FileTask* task = tasks[i];
      const KEL_HsmOperation* operation = operations[i];
      const bool failed = task->GetStatus() == 0;
      if (failed) {
        if (GetProcessLog()) {
          GetProcessLog()->AddError(KEL_PROCOP_HSM, task->GetErrorObjectName(), "%s",
                                    task->GetErrorDescription());
        }
      } else if (operation) {
        if (m_report.AddAction(task, operation)) m_report.NoteDestFolders(task, operation);
      }
      m_releasedFiles.fetch_add(1);
      m_report.AddTotalFile(task->GetSize());
      if (operation) m_report.AddProcessFile(task->GetSize());
      if (failed) m_errorFiles.fetch_add(1);
    }
  }
  ReturnTasks(tasks, count);
}

void KEL_HsmPreviewScan::ReturnTasks(KEL_FileTask* const* tasks, uint32_t count) {
  if (!tasks || count == 0) return;
  m_handedFiles.fetch_add(count);
  for (uint32_t i = 0; i < count; ++i) tasks[i]->ReleaseFolder();
  // The free queue holds every task: each batch fits.
  uint32_t done = 0;
  while (done < count) {
    const uint32_t stored = m_freeQueue.PutBatch(tasks + done, count - done);
    if (stored == 0) break;
    done += stored;
  }
}

void KEL_HsmPreviewScan::ReleaseWorkers() {
  m_cancelTasks.clear();
  for (auto& worker : m_workers) {
    if (worker->GetWorkerStatus() != 11) continue;
    auto cancel =
        std::unique_ptr<KEL_FileTask>(new (std::nothrow) KEL_FileTask(KEL_FileTaskKind::kCancel));
    if (!cancel) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create cancel task");
      break;
    }
    if (!m_workerQueue.PutData(cancel.get())) break;
    m_cancelTasks.push_back(std::move(cancel));
  }
  for (auto& worker : m_workers) {
    if (worker->GetWorkerStatus() != 10) worker->Stop();
  }
  m_workers.clear();
  KEL_FileTask* task = nullptr;
  while (m_workerQueue.GetData(&task, 0)) {
    if (task->GetTaskType() != KEL_FileTaskKind::kCancel) m_freeQueue.PutData(task);
  }
  m_cancelTasks.clear();
}

void KEL_HsmPreviewScan::ReleaseTasks() {
  KEL_FileTask* task = nullptr;
  while (m_workerQueue.GetData(&task, 0)) {
  }
  while (m_freeQueue.GetData(&task, 0)) {
  }
  m_tasks.clear();
}

int KEL_HsmPreviewScan::StopProcess(int canceled) {
  SetStopping(1);
  // The workers learn of the stop before a pause lets them go, so that a
  // paused scan takes no more files at its stop.
  for (auto& worker : m_workers) worker->GetStopEvent()->Set();
  m_pauseEvent.Set();
  StopEngineThread(kStopWaitMs, "KEL_HsmPreviewScan::StopProcess");
  if (m_scanner && m_scanner->GetProcessStatus() != KEL_STATE_PENDING) m_scanner->StopAll();
  ReleaseWorkers();
  // A failed thread keeps its 0 "Operation Failed".
  SetFinalStatus(canceled);
  m_progress.store(100);
  {
    std::lock_guard<std::mutex> lock(m_statsMutex);
    m_report.UpdateResults(GetProcessStatus(), m_elapsedMs.load(), m_filesPerSec.load());
  }
  SetStopping(0);
  return 1;
}

int KEL_HsmPreviewScan::UpdateStatusString() {
  char text[256];
  std::snprintf(text, sizeof text, "Files: %ld, Processed: %ld, Perf: %.2f Files/sec",
                static_cast<long>(m_report.GetTotalFiles()),
                static_cast<long>(m_report.GetProcessFiles()), m_filesPerSec.load());
  SetStatusString(text);
  return 1;
}

int KEL_HsmPreviewScan::GetStatusValue(uint32_t row, char* buffer, size_t length) {
  return KEL_HsmStatusValue(row, m_report.GetTotalFiles(), m_report.GetProcessFiles(),
                            m_report.GetProcessSpace(), m_filesPerSec.load(), m_elapsedMs.load(),
                            buffer, length);
}

int KEL_HsmPreviewScan::SaveState(const char* path) {
  if (!m_report.Save(path)) return 0;
  return ClearState();
}

int KEL_HsmPreviewScan::LoadState(const char* path) {
  ClearState();
  return m_report.Load(path, &m_operations);
}

int KEL_HsmPreviewScan::ClearState() { return m_report.ClearAll(); }

void KEL_HsmPreviewScan::SetScanDelay(uint32_t fileDelay) {
  if (m_scanner) m_scanner->SetFileDelay(fileDelay);
}

void KEL_HsmPreviewScan::OnBodyEnd(int ok) {
  if (ok) return;
  // Cleared before the status tells the task manager the run is over.
  ReleaseWorkers();
  if (m_scanner) m_scanner->StopAll();
  std::lock_guard<std::mutex> lock(m_statsMutex);
  m_report.ClearAll();
}
