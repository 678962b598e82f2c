#include "core/hash/KEL_HashManager.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "core/config/KEL_QuorConfigProfile.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/config/libquor.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/pipeline/KEL_FileSig.h"
#include "core/tasks/KEL_EngineGlue.h"
#include "core/tasks/KEL_TaskManager.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_DisplayText.h"
#include "platform/text/KEL_Text.h"
#include "platform/time/KEL_Clock.h"

namespace {

constexpr const char* kRunning = "Signing In Progress, Please Wait ...";
constexpr uint32_t kHashOperationType = 3;
constexpr double kMegabyte = 1024000.0;

constexpr KEL_EngineFrame kHashFrame{.runningText = kRunning,
                                     .startError = "Error Starting Signing Process",
                                     .delays = &KEL_ENGINE_COPY_DELAYS,
                                     .statusRows = KEL_ENGINE_STATUS_ROWS,
                                     .statusCount = 4};

int ProcessCallback(unsigned long workerId, KEL_FileTask* task, void* data) {
  return static_cast<KEL_HashManager*>(data)->ProcessTask(workerId, task);
}

int SigProgress(uint64_t bytes, void* data) {
  return static_cast<KEL_HashManager*>(data)->ProgressCallback(bytes);
}

// The error row of a file that failed with no size known: one the walk
// only listed and that was no regular file or link when it was read (a
// FIFO, a device, a folder), or an empty one out of reach. The list's own
// add leaves out files of size 0 (empty files are not listed), never a
// failure.
void AddFailedRow(KEL_HashReport* report, const KEL_FileTask* task) {
  const size_t length = std::strlen(task->GetFileName()) + 1;
  const uint32_t pathId = report->GetPathHash()->GetPathId(task->GetDirName());
  if (pathId == KEL_NO_PATH_ID) return;
  auto* name = static_cast<char*>(report->CopyBytes(task->GetFileName(), length));
  tagKEL_HASH_RECORD* record = nullptr;
  if (!name || !report->AddEmptySignature(&record) || !record) return;
  record->status = 0;
  record->pathId = pathId;
  record->name = name;
}

}  // namespace

KEL_HashManager::KEL_HashManager(KEL_QuorConfig* config, KEL_QuorConfigUser* user)
    : KEL_EngineBase(config, user, kHashFrame),
      m_scanner(user, GetProcessLog()),
      m_operation(user),
      m_report(config, user) {
  m_tally.progress.store(0xFFFFFFFFu);  // no count of the files to expect yet
  SetStatusString(KEL_PENDING_STATUS_TEXT);
}

KEL_HashManager::~KEL_HashManager() {
  m_pauseEvent.Set();
  Unlock("KEL_HashManager::~KEL_HashManager");
  m_scanner.StopAll();
  StopProcessor();
  DeleteTasks();
}

void KEL_HashManager::StopProcessor() {
  if (m_processor.GetProcessStatus() == KEL_STATE_RUNNING) m_processor.StopAll();
}

int KEL_HashManager::ResetAll() {
  SetStopping(0);
  SetInterrupted(0);
  SetAbort(0);
  SetAbortError(-1);
  SetProcessStatus(KEL_STATE_PENDING);
  m_submitted = 0;
  m_completed = 0;
  m_tally.errorFiles = 0;
  m_bytesHashed = 0;
  m_processedFiles = 0;
  m_tally.processTime = 0;
  m_tally.filesPerSec = 0;
  m_mbPerSec = 0;
  m_report.ClearAll();
  GetProcessLog()->Clear();
  return 1;
}

int KEL_HashManager::Init(const KEL_HashOperation* operation, KEL_ConfigObj* params,
                          const KEL_List<uint32_t>* inputDirs,
                          const KEL_List<uint32_t>* inputFiles) {
  ResetAll();
  DeleteTasks();
  if (!operation || !m_operation.SetContent(operation)) return 0;
  uint32_t workers = m_operation.GetProcessOptions()->GetStreamCount();
  m_scanner.ClearAll();
  m_folders.clear();
  m_roots.Clear();
  m_folders.resize(KEL_HASH_MAX_WORKERS + 1);
  KEL_QuorConfigUser* user = GetConfigUser();
  if (user) m_scanner.SetScanMode(user->GetDefaultProfile()->GetFileScannerMode());
  m_scanner.SetParams(params);

  std::string text;
  if (params && params->GetField("signature_type", &text) && text.size() < 256) {
    const uint32_t type = KEL_QuorGetSignatureType(text.c_str());
    if (KEL_QuorGetSignatureLength(type) != 0) m_operation.SetSignatureType(type);
  }
  if (KEL_QuorGetSignatureLength(m_operation.GetSignatureType()) == 0) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid signature type - %ld",
               static_cast<long>(m_operation.GetSignatureType()));
    return 0;
  }
  m_report.SetSignatureType(m_operation.GetSignatureType());
  uint32_t param = 0;
  if (params && params->GetField("workers", &param)) workers = param;
  if (workers == 0 || workers > KEL_HASH_MAX_WORKERS) workers = 1;
  m_workerCount = workers;

  for (auto* node = inputDirs ? inputDirs->GetHead() : nullptr; node; node = node->GetNext()) {
    const char* dir = node->GetName();
    if (!dir || !KEL_IsPathExists(dir)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "The specified input directory (%s) does not exist",
                 dir ? dir : "");
      return 0;
    }
    if (!m_scanner.AddInputDirectory(dir, "*")) return 0;
    if (!m_roots.AddInputFolder(dir)) return 0;
  }
  std::vector<std::string> files;
  for (auto* node = inputFiles ? inputFiles->GetHead() : nullptr; node; node = node->GetNext()) {
    if (node->GetName()) files.emplace_back(node->GetName());
  }
  if (!files.empty() && !m_scanner.AddInputFiles(files)) return 0;

  const KEL_ConfigObj* profileExcludes =
      user ? user->GetDefaultProfile()->GetExcludeDirs() : nullptr;
  if (!m_scanner.AddRunExcludes(params, profileExcludes)) return 0;

  m_scanner.SetInputQueue(&m_freeQueue);
  m_scanner.SetOutputQueue(&m_processQueue);
  m_scanner.SetHoldFolders(1);
  // The walk lists files without reading their status: each worker reads a
  // file's length from the descriptor it opens for the digest.
  m_scanner.SetFileStatusOnDemand(1);
  m_scanner.SetFileDelay(m_operation.GetProcessOptions()->GetFileDelay());
  m_blockDelay.store(m_operation.GetProcessOptions()->GetBlockDelay());
  m_processor.SetInputQueue(&m_processQueue);
  m_processor.SetOutputQueue(&m_outputQueue);
  m_processor.SetWorkerCount(workers);
  return AllocTasks();
}

int KEL_HashManager::AllocTasks() {
  if (KEL_FileTask::MakePool(KEL_HASH_TASK_POOL, &m_freeQueue, &m_tasks, true)) return 1;
  DeleteTasks();
  return 0;
}

void KEL_HashManager::DeleteTasks() {
  // Pooled tasks are owned by m_tasks; anything else in a queue is a cancel
  // task the processor left behind.
  for (KEL_FileTaskQueue* queue : {&m_freeQueue, &m_processQueue, &m_outputQueue}) {
    KEL_FileTask* task = nullptr;
    while (queue->GetData(&task, 0)) {
      if (task && task->GetTaskType() == KEL_FileTaskKind::kCancel) delete task;
    }
  }
  m_tasks.clear();
}

void KEL_HashManager::UpdateRates(uint64_t* last) {
  const uint64_t now = KEL_GetTickCount64();
  const uint64_t time = m_tally.processTime.load() + (now - *last);
  m_tally.processTime = time;
  *last = now;
  const uint32_t files = m_processedFiles.load();
  if (time == 0 || files == 0) return;
  const double seconds = static_cast<double>(time) * 0.001;
  m_tally.filesPerSec = files / seconds;
  m_mbPerSec = static_cast<double>(m_bytesHashed.load()) / kMegabyte / seconds;
}

int KEL_HashManager::DoProcess() {
  uint64_t last = KEL_GetTickCount64();
  if (KEL_FaultHit(KEL_FAULT_ALLOC) ||
      !m_processor.StartProcess(&m_pauseEvent, ProcessCallback, this)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot start the hashing workers");
    return 0;
  }
  if (!m_scanner.StartProcess()) {
    // The workers may hold tasks: end them before anything is cleared.
    StopProcessor();
    return 0;
  }
  for (;;) {
    int checkDone = 1;
    if (m_scanner.GetProcessStatus() == KEL_STATE_RUNNING) {
      int allDone = 1;
      for (size_t i = 0; i < m_scanner.GetWorkerCount(); ++i) {
        const uint32_t state = m_scanner.GetWorker(i)->GetStatus();
        if (state == KEL_STATE_FAILED) {
          allDone = 1;
          break;
        }
        if (state != KEL_STATE_COMPLETED) allDone = 0;
      }
      checkDone = allDone;
    }
    if (checkDone && m_processQueue.GetCount() == 0 && m_outputQueue.GetCount() == 0 &&
        m_freeQueue.GetCount() == KEL_HASH_TASK_POOL)
      break;
    // Every task waiting at once, and home together: one hand-off (and at
    // most one wake-up of the scanner) for many files.
    KEL_FileTask* done[KEL_HASH_TASK_POOL];
    const uint32_t got = m_outputQueue.GetBatch(done, KEL_HASH_TASK_POOL, 100);
    uint32_t home = 0;
    for (uint32_t i = 0; i < got; ++i) {
      KEL_FileTask* task = done[i];
      if (!task) continue;
      // A cut task was not reached: no record, no error.
      if (task->GetTaskType() != KEL_FileTaskKind::kSigCut) {
        // A record that cannot be added is lost, the run goes on.
        if (task->GetTaskType() == KEL_FileTaskKind::kSigFailed && task->GetSize() == 0) {
          AddFailedRow(&m_report, task);
        } else {
          m_report.AddSignature(task);
        }
        m_processedFiles.fetch_add(1);
        if ((task->GetStatus() != 1 && task->GetStatus() != KEL_HASH_LINK_STATUS) ||
            task->GetTaskType() == KEL_FileTaskKind::kSigFailed)
          m_tally.errorFiles.fetch_add(1);
      }
      done[home++] = task;
    }
    // The free queue holds the whole pool: every task fits.
    for (uint32_t at = 0; at < home;) {
      const uint32_t stored = m_freeQueue.PutBatch(done + at, home - at);
      if (!stored) break;
      at += stored;
    }
    m_completed.fetch_add(home);
    if (KEL_GetTickCount64() - last >= 200) UpdateRates(&last);
    m_pauseEvent.Wait(KEL_INFINITE);
    if (GetStopEvent()->GetState() == 1) {
      SetInterrupted(1);
      break;
    }
  }
  int failedWorker = 0;
  for (size_t i = 0; i < m_scanner.GetWorkerCount(); ++i) {
    if (m_scanner.GetWorker(i)->GetStatus() == KEL_STATE_FAILED) failedWorker = 1;
  }
  const uint32_t scanState = m_scanner.GetProcessStatus();
  if ((scanState == KEL_STATE_RUNNING && failedWorker) || scanState == KEL_STATE_FAILED) {
    SetAbort(1);
    SetAbortError(static_cast<int>(m_scanner.GetAbortStatusCode()));
  }
  UpdateRates(&last);
  if (m_tally.processTime.load() == 0) m_tally.processTime = 1;
  if (m_processedFiles.load() == 0) {
    m_tally.filesPerSec = 0;
    m_mbPerSec = 0;
  }
  if (!IsAbort() && !IsInterrupted()) {
    if (m_outputQueue.GetCount() || m_processQueue.GetCount())
      KEL_REPORT(KEL_LEVEL_ERROR, "Pending tasks in queues: Output - %ld, Process - %ld",
                 static_cast<long>(m_outputQueue.GetCount()),
                 static_cast<long>(m_processQueue.GetCount()));
    if (m_submitted.load() != m_completed.load())
      KEL_REPORT(KEL_LEVEL_ERROR, "Task Counters Missmatch: submitted - %ld, completed - %ld",
                 static_cast<long>(m_submitted.load()), static_cast<long>(m_completed.load()));
  }
  return 1;
}

int KEL_HashManager::ProcessTask(unsigned long workerId, KEL_FileTask* task) {
  if (!task) return 0;
  // The folder is not needed once the file is read.
  KEL_TaskFolderRelease release(task);
  KEL_FileSig sig(GetStopEvent(), 0, 0, m_blockDelay.load());
  sig.SetProgressCallback(SigProgress, this);
  m_pauseEvent.Wait(KEL_INFINITE);
  // The file's folder, reached from its input folder with no link followed.
  // A link (or no folder) on the way now: the file scanned there cannot be
  // read, and what the link leads to is not it.
  KEL_SigRoots::Folder spare;
  KEL_SigRoots::Folder* folder = workerId < m_folders.size() ? &m_folders[workerId] : &spare;
  int dirFd = AT_FDCWD;
  const char* name = task->GetFullName();
  const KEL_SigRoots::Way way = m_roots.ResolveTask(folder, task, &dirFd, &name);
  const bool reachable = way == KEL_SigRoots::kOpen || way == KEL_SigRoots::kNoRoot;
  if (reachable && task->IsLinkFile() && task->GetStatus() == 1) {
    // A link is listed as a link, with its target text: what it points to
    // (maybe nothing, maybe itself) is not part of the tree, and reading it
    // is no error.
    char* target = task->GetRefFileInfo()->fullName;
    const ssize_t length =
        ::readlinkat(dirFd, name, target, sizeof task->GetRefFileInfo()->fullName - 1);
    target[length > 0 ? length : 0] = '\0';
    // A link's own size is the length of its target text.
    task->SettleOpenedSize(0, length > 0 ? static_cast<uint64_t>(length) : 0);
    task->SetSignature(nullptr, 0);
    task->SetStatus(KEL_HASH_LINK_STATUS);
    m_submitted.fetch_add(1);
    return 1;
  }
  // A file swapped for a link since it was listed is not read through.
  sig.SetNoFollow(1);
  sig.SetOpenAt(dirFd, name);
  // A file the walk only listed: its length is the one the open reads (an
  // empty one is digested as no signature, as a listed empty file is).
  const bool pending = task->GetPendingStatus() != 0;
  uint64_t opened = 0;
  if (pending) sig.SetOpenedLength(&opened);
  int done = 0;
  if (reachable && (pending || task->GetSize() != 0) && task->GetStatus() == 1) {
    switch (m_operation.GetSignatureType()) {
      case 0: done = sig.CalcSHA256(task); break;
      case 1: done = sig.CalcSHA1(task); break;
      case 2: done = sig.CalcMD5(task); break;
      default:
        KEL_REPORT(KEL_LEVEL_ERROR, "Unsupported signature type - %ld",
                   static_cast<long>(m_operation.GetSignatureType()));
        return 0;
    }
  }
  // A listed file found empty (its open failed) is an empty file, never
  // read: no error, as before.
  const int sized = pending ? task->SettleOpenedSize(done, opened) : 1;
  if ((task->GetSize() != 0 || !reachable || !sized) && !done) {
    const bool cut = GetStopEvent()->GetState() == 1;
    task->SetTaskType(cut ? KEL_FileTaskKind::kSigCut : KEL_FileTaskKind::kSigFailed);
    task->SetStatus(0);
    if (!cut) GetProcessLog()->AddError(kHashOperationType, task->GetFullName(), "File Access Error");
  }
  m_submitted.fetch_add(1);
  return 1;
}

int KEL_HashManager::ProgressCallback(uint64_t bytes) {
  m_bytesHashed.fetch_add(bytes, std::memory_order_relaxed);
  return 1;
}

int KEL_HashManager::StopProcess(int canceled) {
  SetStopping(1);
  m_pauseEvent.Set();
  StopEngineThread(10000, "KEL_HashManager::StopProcess");
  m_scanner.StopAll();
  StopProcessor();
  m_report.UpdateResults(m_operation.GetSignatureType(), m_processedFiles.load(),
                         m_bytesHashed.load(), m_tally.processTime.load(),
                         m_tally.filesPerSec.load(), m_mbPerSec.load());
  ClearWorkingData();
  SetFinalStatus(canceled || IsInterrupted());
  SetStopping(0);
  return 1;
}

int KEL_HashManager::ClearWorkingData() {
  // Tasks still queued never reach the list.
  DeleteTasks();
  // The workers are gone: their folders and the input folders close.
  for (KEL_SigRoots::Folder& folder : m_folders) folder.Close();
  m_roots.Close();
  m_scanner.ClearWorkingData();
  return 1;
}

int KEL_HashManager::ClearAll() {
  ClearWorkingData();
  m_report.ClearAll();
  return 1;
}

int KEL_HashManager::UpdateStatusString() {
  char text[256];
  std::snprintf(text, sizeof text, "Total: %s, Files: %ld",
                KEL_FormatSizeString(m_bytesHashed.load()).c_str(),
                static_cast<long>(m_processedFiles.load()));
  SetStatusString(text);
  return 1;
}

int KEL_HashManager::BuildProgressString(char* buffer, size_t length) {
  if (!buffer || !length) return 0;
  const uint32_t files = m_processedFiles.load();
  std::snprintf(buffer, length, "Total: %ld File%s, %s", static_cast<long>(files),
                files == 1 ? "" : "s", KEL_FormatSizeString(m_bytesHashed.load()).c_str());
  return 1;
}

int KEL_HashManager::GetStatusValue(uint32_t row, char* buffer, size_t length) {
  return FormatStatusRow(row, m_processedFiles.load(), m_bytesHashed.load(), m_mbPerSec.load(),
                         "MB/Sec", m_tally.processTime.load(), buffer, length);
}

int KEL_HashManager::SaveState(const char* path) {
  if (!m_report.Save(path)) return 0;
  ClearState();
  return 1;
}

int KEL_HashManager::LoadState(const char* path) {
  ClearState();
  return m_report.Load(path);
}

int KEL_HashManager::ClearState() {
  m_report.ClearData();
  return 1;
}

void KEL_HashManager::OnTaskEnd(KEL_TaskManager*, KEL_Task* task, int /*canceled*/) {
  int saved = 1;
  if (m_operation.GetSaveReport())
    saved = m_report.SaveReport(m_operation.GetReportType(), m_operation.GetReportFile());
  if (task) {
    task->SetResultCount(m_report.GetSignatureCount());
    if (saved) task->SetShowResults(1);
  }
}

// --- the starter -------------------------------------------------------------

int KEL_DoHash(KEL_TaskManager* manager, const KEL_HashCommandOperation* operation,
               const KEL_List<uint32_t>* dirs, const KEL_List<uint32_t>* files, const char* name,
               KEL_TaskRef* out, uint32_t startMode, KEL_ActionCtrl* ctrl) {
  return KEL_StartEngineTask<KEL_TASK_HASH>(manager, "Hash Command ...", operation, dirs, files,
                                            name, out, startMode, ctrl);
}

namespace {

KEL_QuorProcessManager* BuildHasher(KEL_TaskManager* manager, const tagKEL_STARTER_ARGS& args) {
  return KEL_BuildEngine<KEL_HashCommandOperation, KEL_HashManager>(
      manager, args, "KEL_HashManager", "hash",
      [&](KEL_HashManager* engine, const KEL_HashCommandOperation* operation) {
        return engine->Init(operation->GetOperation(), manager->GetParams(), args.dirs, args.files);
      });
}

}  // namespace

const tagKEL_ENGINE_DESCRIPTOR KEL_HashEngineDescriptor =
    KEL_DescribeEngine<KEL_HashCommandOperation, KEL_DoHash>("hash", KEL_TASK_HASH, 5, BuildHasher,
                                                             0);

// A failed body ends failed (StopProcess keeps status 0), its results gone:
// cleared before the status tells the task manager the run is over.
void KEL_HashManager::OnBodyEnd(int ok) {
  if (!ok) ClearAll();
}
