// Threads and queues of one delete run:
//
//   free queue --> scanner threads --> scan queue --> manager thread
//       ^                                                  |
//       |                                              work queue
//       |                                                  v
//       +------------ ReleaseTasks <--------------- delete workers (1..32)
//              (counter lock)                      (a folder goes with its
//                                                   last file; one still in
//                                                   use waits in the pending
//                                                   list)
//
// 128 tasks go round, a batch at a time; the run is over when the scanner
// has finished and every task it submitted has come back through
// ReleaseTasks. StopProcess then removes the pending folders and, after a
// complete full run, the input folders; folders are only ever removed when
// empty.

#include "core/delete/KEL_DelManager.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/config/KEL_QuorConfigUser.h"
#include "core/config/libquor.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/pipeline/KEL_FileTask.h"
#include "core/pipeline/KEL_FolderInput.h"
#include "core/pipeline/KEL_PinnedFile.h"
#include "core/tasks/KEL_EngineGlue.h"
#include "core/tasks/KEL_TaskManager.h"
#include "platform/dir/KEL_ParseDir.h"
#include "platform/disk/KEL_DiskVolume.h"
#include "platform/file/KEL_FileOps.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"
#include "platform/sync/KEL_Wait.h"
#include "platform/text/KEL_DisplayText.h"
#include "platform/text/KEL_Text.h"
#include "platform/time/KEL_Clock.h"

namespace {

constexpr uint32_t kQueueWaitMs = 100;
// Scanned files moved on to the workers at once.
constexpr uint32_t kHandOffBatch = 32;
constexpr uint64_t kRateStepMs = 200;
// How long a stop waits for the manager thread: it looks at its stop event
// at least every queue wait.
constexpr uint32_t kStopWaitMs = 5000;
constexpr uint32_t kLogTypeDelete = 7;
constexpr uint32_t kErrorDirNotEmpty = 127;
constexpr uint32_t kErrorFileNameTooLong = 114;
constexpr uint32_t kErrorDirNameTooLong = 125;
// Folder flags of the pre-counter.
constexpr uint32_t kScoutParseFlags = 24;
// What the walk reads of each file for the rules: attributes, times, size.
constexpr uint32_t kScanParseFlags = 31;

constexpr const char* kDelStatusRows[] = {"Total Files", "Deleted Files", "Deleted Space",
                                          "Performance", "Process Time"};
constexpr KEL_EngineFrame kDelFrame{.runningText = "Operation In Progress, Please Wait ...",
                                    .startError = "Unable to start process",
                                    .delays = &KEL_ENGINE_COPY_DELAYS,
                                    .statusRows = kDelStatusRows,
                                    .statusCount = 5,
                                    .threadResultOne = true};

}  // namespace

KEL_DelManager::KEL_DelManager(KEL_QuorConfig* config, KEL_QuorConfigUser* configUser)
    : KEL_EngineBase(config, configUser, kDelFrame),
      m_operation(configUser),
      m_scanner(configUser, GetProcessLog()) {
  if (!m_pauseEvent.IsValid() || !m_scanQueue.IsValid() || !m_workQueue.IsValid() ||
      !m_freeQueue.IsValid()) {
    m_valid = 0;
  }
}

KEL_DelManager::~KEL_DelManager() {
  m_pauseEvent.Set();
  StopEngineThread(kStopWaitMs, "KEL_DelManager::~KEL_DelManager");
  m_scanner.ClearAll();
  ClearWorkingData();
}

// --- preparing a run -----------------------------------------------------------

int KEL_DelManager::Init(KEL_ConfigObj* params, const KEL_DelOperation* operation,
                         const KEL_List<uint32_t>* dirs, const KEL_List<uint32_t>* files) {
  ResetAll();
  if (!operation || !m_operation.SetContent(operation)) return 0;
  m_params = params;
  const KEL_ProcessOptions* options = m_operation.GetProcessOptions();
  m_workerCount = options->GetStreamCount();
  m_scanner.ClearAll();
  m_scanner.SetScanMode(m_operation.GetScanningMode());

  int32_t workers = 0;
  if (params && params->GetField("workers", &workers)) {
    m_workerCount = (workers <= 0 || workers > static_cast<int32_t>(KEL_DEL_MAX_WORKERS))
                        ? 1
                        : static_cast<uint32_t>(workers);
  }
  // A run without a worker would never end.
  if (m_workerCount == 0) m_workerCount = 1;
  if (m_workerCount > KEL_DEL_MAX_WORKERS) m_workerCount = 1;

  // An input with a ".." component is refused, logged (an error of the
  // run) and left out.
  auto refused = [this](const char* path) {
    if (!KEL_HasParentComponent(path)) return false;
    if (GetProcessLog()) {
      GetProcessLog()->AddError(kLogTypeDelete, path, "Not Deleted - %s",
                                "the path has a \"..\" component");
    }
    return true;
  };
  std::vector<std::string> inputFiles;
  if (files && files->GetCount() > 0) {
    for (auto* node = files->GetHead(); node; node = node->GetNext()) {
      const char* file = node->GetName() ? node->GetName() : "";
      if (!refused(file)) inputFiles.emplace_back(file);
    }
  }
  const char* mask = m_operation.GetUseFileFilter() ? m_operation.GetFileFilter() : "*";
  if (dirs) {
    for (auto* node = dirs->GetHead(); node; node = node->GetNext()) {
      const char* dir = node->GetName() ? node->GetName() : "";
      if (refused(dir)) continue;
      // An input that is a link to a folder goes as the link: its target's
      // files are not the input's. Spelled with a trailing "/" or "/." it
      // names that folder, whose files go (the link is no folder to
      // remove); one that names no folder there is refused and logged.
      const KEL_FolderInput input = KEL_ReadFolderInput(dir);
      if (input.kind == KEL_FolderInputKind::kEntry) {
        inputFiles.push_back(input.path);
        continue;
      }
      // A name with nothing at it is gone already: nothing to delete there.
      if (input.missing) continue;
      if (input.kind == KEL_FolderInputKind::kRefused) {
        if (GetProcessLog())
          GetProcessLog()->AddError(kLogTypeDelete, dir, "Not Deleted - %s", input.error.c_str());
        continue;
      }
      const std::string walked = input.throughLink ? input.path + "/" : input.path;
      if (!m_scanner.AddInputDirectory(walked.c_str(), mask)) return 0;
      // Kept as the scanner holds it ("." and ".." names resolved), so the
      // input found again at the end is the one it pinned.
      m_inputDirs.push_back(input.path);
      if (input.throughLink) {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        m_linkedInputs.insert(input.path);
      }
    }
  }
  if (!inputFiles.empty()) {
    m_scanner.SetSubmitLinkInputs(1);
    if (!m_scanner.AddInputFiles(inputFiles)) return 0;
  }
  m_scanner.SetFileDelay(options->GetFileDelay());
  // Each file is removed only while it is the one the walk saw.
  m_scanner.SetRecordScanIdentity(1);
  // A folder passed over because another input (a bind mount of it)
  // walked it already is left in place: the run says so.
  m_scanner.SetLogRepeatedInputs(1);
  // That status is all a run without rules needs of a file (its size, its
  // mode): the walk reads none of its own then.
  constexpr uint32_t kFileStatus =
      KEL_PARSE_FILE_ATTRIBUTES | KEL_PARSE_FILE_TIMES | KEL_PARSE_FILE_SIZE;
  m_scanner.SetParseDirFlags(m_operation.GetRuleCount() == 0 ? kScanParseFlags & ~kFileStatus
                                                              : kScanParseFlags);
  // FIFOs and sockets go like files: their folders could not go otherwise.
  m_scanner.SetSubmitSpecialFiles(1);
  // Folders too deep for a task's path go through descriptors at the end.
  m_scanner.SetReachTooLong(1);
  // Directory links go like file links (the link, never its target), unless
  // a file mask selects what goes: the mask cannot judge them.
  m_scanner.SetSubmitDirLinks(std::string(mask) == "*" || std::string(mask) == "*.*" ? 1 : 0);
  KEL_QuorConfigUser* user = GetConfigUser();
  m_scanner.SetShowScanningErrors(
      user && user->GetAdvancedOption(KEL_ADVOPT_SHOW_SCAN_ERRORS) != 0 ? 1 : 0);
  m_scanner.SetInputQueue(&m_freeQueue);
  m_scanner.SetOutputQueue(&m_scanQueue);

  const std::string filter = m_operation.GetFileFilter();
  m_partial = (m_operation.GetRuleCount() > 0 ||
               (m_operation.GetUseFileFilter() && filter != "*" && filter != "*.*"))
                  ? 1
                  : 0;

  if (!m_operation.GetSearchRules()->Init(GetConfig(), GetConfigUser(), params)) return 0;

  if (!KEL_FileTask::MakePool(KEL_DEL_TASK_COUNT, &m_freeQueue, &m_tasks)) {
    ClearWorkingData();
    return 0;
  }

  for (uint32_t i = 0; i < m_workerCount; ++i) {
    auto worker = std::unique_ptr<KEL_DelWorker>(new (std::nothrow) KEL_DelWorker(
        this, &m_workQueue, params, GetProcessLog(), &m_operation, &m_pauseEvent));
    if (!worker || !worker->IsValid() || !worker->Start()) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create worker object");
      worker.reset();
      ClearWorkingData();
      return 0;
    }
    worker->SetIndex(i);
    m_workers.push_back(std::move(worker));
  }

  if (options->GetShowProgress()) {
    const int follow =
        user ? user->GetAdvancedOption(KEL_ADVOPT_FOLLOW_LINKS) : 0;
    m_scout.reset(new (std::nothrow) KEL_DirScout(kScoutParseFlags, follow));
    if (!m_scout || !m_scout->Explore(m_inputDirs, &inputFiles)) {
      ClearWorkingData();
      return 0;
    }
  }
  return 1;
}

// --- the run -----------------------------------------------------------------

void KEL_DelManager::UpdateRates(uint64_t elapsedMs) {
  const uint64_t total = m_elapsed.load() + elapsedMs;
  m_elapsed.store(total);
  if (total == 0) return;
  const double seconds = static_cast<double>(total) / 1000.0;
  m_tally.filesPerSec.store(m_tally.totalFiles.load() / seconds);
  m_mbPerSec.store(static_cast<double>(m_tally.totalSpace.load()) / 1048576.0 / seconds);
}

int KEL_DelManager::DoProcess() {
  if (!m_scanner.StartProcess()) return 0;
  uint64_t mark = KEL_GetTickCount64();
  KEL_Event* stop = GetStopEvent();
  const int showProgress = m_operation.GetProcessOptions()->GetShowProgress() ? 1 : 0;
  for (;;) {
    // Every submitted task has come back once the workers returned as many
    // as the scanner submitted; none is in a queue or a thread then.
    if (m_scanner.GetProcessStatus() != KEL_STATE_RUNNING &&
        m_tally.totalFiles.load() >= m_scanner.GetTaskCount()) {
      break;
    }
    // Scanned files go on to the workers a batch at a time (the work queue
    // holds the whole pool: every batch fits).
    KEL_FileTask* batch[kHandOffBatch];
    uint32_t got = m_scanQueue.GetBatch(batch, kHandOffBatch, kQueueWaitMs);
    got = static_cast<uint32_t>(std::remove(batch, batch + got, nullptr) - batch);
    if (got) m_workQueue.PutBatch(batch, got);
    const uint64_t now = KEL_GetTickCount64();
    if (now - mark >= kRateStepMs) {
      UpdateRates(now - mark);
      mark = now;
      if (showProgress && m_scout && m_scout->GetProcessStatus() == KEL_STATE_COMPLETED) {
        const uint32_t counted = m_scout->GetTotalFiles();
        const uint32_t total = m_tally.totalFiles.load();
        if (counted && total <= counted)
          m_tally.progress.store(
              static_cast<uint32_t>(static_cast<uint64_t>(total) * 100 / counted));
      }
    }
    m_pauseEvent.Wait(KEL_INFINITE);
    if (stop->Wait(0) == KEL_WAIT_SIGNALLED) {
      SetInterrupted(1);
      break;
    }
  }
  if (m_scanner.GetProcessStatus() == KEL_STATE_FAILED && m_scanner.IsAborted()) {
    SetAbortError(static_cast<int>(m_scanner.GetAbortStatusCode()));
    SetAbort(1);
  }
  if (!IsInterrupted() && !IsAbort()) RemoveTooLong(stop);
  UpdateRates(KEL_GetTickCount64() - mark);
  if (m_elapsed.load() == 0) UpdateRates(1);
  if (m_tally.totalFiles.load() == 0) {
    m_tally.filesPerSec.store(0);
    m_mbPerSec.store(0);
  }
  m_tally.progress.store(100);
  return 1;
}

void KEL_DelManager::ReleaseTasks(KEL_FileTask* const* tasks, const uint8_t* deleted,
                                  const uint8_t* succeeded, uint32_t count) {
  {
    std::lock_guard<std::mutex> lock(m_counterMutex);
    for (uint32_t i = 0; i < count; ++i) {
      const uint64_t size = tasks[i]->GetSize();
      m_tally.totalFiles.store(m_tally.totalFiles.load() + 1);
      m_tally.totalSpace.store(m_tally.totalSpace.load() + size);
      if (deleted[i] && succeeded[i]) {
        m_deletedFiles.store(m_deletedFiles.load() + 1);
        m_deletedSpace.store(m_deletedSpace.load() + size);
      }
      if (!succeeded[i]) {
        // Its worker logged it once ("Cannot Delete File").
        m_tally.errorFiles.store(m_tally.errorFiles.load() + 1);
        m_countedLines.fetch_add(1);
      }
    }
  }
  // The free queue holds the whole pool: every task fits. Once all of it is
  // back, the manager is woken (an empty slot) to see whether the run is
  // over rather than at its next queue timeout.
  m_freeQueue.PutBatch(tasks, count);
  if (m_freeQueue.GetCount() >= KEL_DEL_TASK_COUNT && m_scanQueue.GetCount() == 0)
    m_scanQueue.PutData(nullptr);
}

void KEL_DelManager::FolderNotRemoved(const char* root, const char* dir, uint32_t error) {
  if (error == kErrorDirNotEmpty) {
    if (m_partial == 0) {
      std::lock_guard<std::mutex> lock(m_pendingMutex);
      m_pendingDirs.emplace_back(root, dir);
    }
    return;
  }
  LogFolderFailure(dir, error);
}

void KEL_DelManager::LogFolderFailure(const char* dir, uint32_t error) {
  {
    // A folder met twice (an input that is also a pending folder) is one
    // failure.
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    if (!m_loggedDirs.insert(dir).second) return;
  }
  char text[256] = "";
  KEL_QuorGetErrorDescr(error, text, sizeof text);
  bool link = false;
  {
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    link = m_linkedInputs.count(dir) != 0;
  }
  GetProcessLog()->AddError(kLogTypeDelete, dir, "Cannot Delete Directory (%s)",
                            link ? "Not a directory" : text);
}

void KEL_DelManager::StopWorkers() {
  // Every worker is told at once, and one waiting for files is woken by an
  // empty slot, so none waits out its queue timeout before it ends.
  for (auto& worker : m_workers) {
    if (worker->GetState() == KEL_STATE_RUNNING) worker->GetStopEvent()->Set();
  }
  for (size_t i = 0; i < m_workers.size(); ++i) m_workQueue.PutData(nullptr);
  for (auto& worker : m_workers) {
    if (worker->GetState() == KEL_STATE_RUNNING || worker->GetState() == 1) worker->Stop();
  }
  m_workers.clear();
}

void KEL_DelManager::DrainQueues() {
  KEL_FastDataQueue<KEL_FileTask*>* queues[] = {&m_workQueue, &m_freeQueue, &m_scanQueue};
  for (auto* queue : queues) {
    KEL_FileTask* task = nullptr;
    while (queue->GetData(&task, 0)) {
    }
  }
}

void KEL_DelManager::ClearWorkingData() {
  StopWorkers();
  if (m_scout && m_scout->GetProcessStatus() == KEL_STATE_RUNNING) m_scout->StopAll();
  DrainQueues();
  m_tasks.clear();
}

void KEL_DelManager::RemoveTooLong(KEL_Event* stop) {
  const KEL_ProcessOptions* options = m_operation.GetProcessOptions();
  for (const KEL_FileScanner::TooLong& item : m_scanner.GetTooLong()) {
    const std::string shown = item.parent + "/" + item.name;
    uint64_t removed = 0;
    uint64_t left = 0;
    uint32_t error = item.folder ? kErrorDirNameTooLong : kErrorFileNameTooLong;
    // Rules and masks judge tasks, which cannot hold such a path: only a
    // run that deletes everything reaches them (as rm -rf does).
    const KEL_PinnedDir* input = m_scanner.GetPinnedInputs().Find(item.root.c_str());
    KEL_PinnedDir parent;
    if (m_partial == 0 && input &&
        parent.OpenBelowNoMounts(*input, item.root.c_str(), item.parent.c_str(), &error)) {
      if (item.folder) {
        KEL_PinnedRemoveTree(parent, item.name.c_str(), shown.c_str(), options, stop, &removed,
                             &left, &error, GetProcessLog(), kLogTypeDelete, &m_wipeOnce);
      } else if (KEL_PinnedDeleteAt(parent, item.name.c_str(), shown.c_str(), nullptr, 1, options,
                                    stop, &error, GetProcessLog(), kLogTypeDelete, &m_wipeOnce)) {
        removed = 1;
      } else {
        left = 1;
      }
    } else {
      left = 1;
    }
    if (left || error) {
      char text[256] = "";
      KEL_QuorGetErrorDescr(error ? error : kErrorDirNotEmpty, text, sizeof text);
      GetProcessLog()->AddError(kLogTypeDelete, shown.c_str(),
                                item.folder ? "Cannot Delete Directory (%s)" : "Cannot Delete File (%s)",
                                text);
      m_countedLines.fetch_add(1);
    }
    std::lock_guard<std::mutex> lock(m_counterMutex);
    m_tally.totalFiles.store(m_tally.totalFiles.load() + static_cast<uint32_t>(removed + left));
    m_deletedFiles.store(m_deletedFiles.load() + static_cast<uint32_t>(removed));
    const uint32_t failed = static_cast<uint32_t>(left ? left : error ? 1 : 0);
    m_tally.errorFiles.store(m_tally.errorFiles.load() + failed);
  }
}

void KEL_DelManager::RemoveFolder(const std::string& root, const std::string& path, int partial) {
  const uint32_t error =
      KEL_PinnedRemoveInputFolder(m_scanner.GetPinnedInputs(), root.c_str(), path.c_str(), 1, partial);
  if (error == 0) return;
  // A folder that went meanwhile (an emptied parent took it) is no failure.
  if (!KEL_IsPathExists(path.c_str())) return;
  LogFolderFailure(path.c_str(), error);
}

int KEL_DelManager::StopProcess(int canceled) {
  SetStopping(1);
  // No thread may stay held by a pause.
  m_pauseEvent.Set();
  StopEngineThread(kStopWaitMs, "KEL_DelManager::StopProcess");
  m_scanner.StopAll();
  StopWorkers();
  if (m_scout && m_scout->GetProcessStatus() == KEL_STATE_RUNNING) m_scout->StopAll();
  DrainQueues();
  if (canceled) SetInterrupted(1);

  // Folders that were still in use when their last file went; this also
  // runs after a cancel or an abort, and removes empty folders only.
  std::vector<std::pair<std::string, std::string>> pending;
  {
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    pending.swap(m_pendingDirs);
  }
  // Deepest first, so an emptied parent follows its children.
  std::sort(pending.begin(), pending.end(), [](const auto& a, const auto& b) {
    return a.second.size() > b.second.size();
  });
  for (const auto& [root, dir] : pending) RemoveFolder(root, dir, m_partial);

  if (!IsInterrupted() && !IsAbort() && GetProcessStatus() != KEL_STATE_FAILED && m_partial == 0) {
    for (const std::string& dir : m_inputDirs) {
      if (KEL_IsDiskRoot(dir.c_str())) continue;
      RemoveFolder(dir, dir, 0);
    }
  }
  // Names of hard-linked files that went unwiped because the file's last
  // name was never reached.
  m_wipeOnce.LogNotWiped(GetProcessLog(), kLogTypeDelete);
  // Every logged failure counts: a skipped mount point, a kept folder, an
  // input that is no longer the folder held, a name not wiped.
  if (KEL_ProcessLog* log = GetProcessLog()) {
    const uint64_t logged = log->GetAddedCount();
    const uint64_t counted = m_countedLines.load();
    if (logged > counted)
      m_tally.errorFiles.store(m_tally.errorFiles.load() + static_cast<uint32_t>(logged - counted));
  }

  m_results.Clear();
  m_results.AddField("Total Files", m_tally.totalFiles.load());
  m_results.AddField("Deleted Files", m_deletedFiles.load());
  m_results.AddField("Deleted Space", KEL_FormatSizeString(m_deletedSpace.load()));
  m_results.AddField("Process Time", KEL_FormatTimeString(m_elapsed.load()));
  char rate[64];
  std::snprintf(rate, sizeof rate, "%.2f Files/Sec", m_tally.filesPerSec.load());
  m_results.AddField("Performance", rate);

  m_tasks.clear();
  m_scanner.ClearWorkingData();
  // A run whose thread failed (its scanner did not start) stays failed.
  SetFinalStatus(IsInterrupted());
  SetStopping(0);
  return 1;
}

int KEL_DelManager::ResetAll() {
  SetStopping(0);
  SetInterrupted(0);
  SetAbort(0);
  SetAbortError(-1);
  SetProcessStatus(KEL_STATE_PENDING);
  m_tally.totalFiles.store(0);
  m_tally.totalSpace.store(0);
  m_deletedFiles.store(0);
  m_deletedSpace.store(0);
  m_tally.errorFiles.store(0);
  m_countedLines.store(0);
  m_elapsed.store(0);
  m_tally.filesPerSec.store(0);
  m_mbPerSec.store(0);
  m_tally.progress.store(0);
  m_partial = 0;
  m_inputDirs.clear();
  {
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    m_pendingDirs.clear();
    m_loggedDirs.clear();
    m_linkedInputs.clear();
  }
  m_wipeOnce.Clear();
  m_results.Clear();
  if (GetProcessLog()) GetProcessLog()->Clear();
  return 1;
}

// --- settings and counters -------------------------------------------------------

int KEL_DelManager::UpdateStatusString() {
  char text[256];
  BuildProgressString(text, sizeof text);
  SetStatusString(text);
  return 1;
}

int KEL_DelManager::BuildProgressString(char* buffer, size_t length) {
  if (!buffer || length == 0) return 0;
  const uint32_t total = m_tally.totalFiles.load();
  const uint32_t deleted = m_deletedFiles.load();
  std::snprintf(buffer, length, "Total: %lu File%s, Deleted: %lu File%s, %s",
                static_cast<unsigned long>(total), total == 1 ? "" : "s",
                static_cast<unsigned long>(deleted), deleted == 1 ? "" : "s",
                KEL_FormatSizeString(m_deletedSpace.load()).c_str());
  return 1;
}

int KEL_DelManager::GetStatusValue(uint32_t row, char* buffer, size_t length) {
  // The first row counts what the run found; the four default rows follow.
  if (!buffer || length == 0) return 0;
  if (row == 0) {
    std::snprintf(buffer, length, "%lu", static_cast<unsigned long>(m_tally.totalFiles.load()));
    return 1;
  }
  return FormatStatusRow(row - 1, m_deletedFiles.load(), m_deletedSpace.load(),
                         m_tally.filesPerSec.load(), "Files/Sec", m_elapsed.load(), buffer, length);
}

// --- the saved command and the starter ---------------------------------------------

int KEL_DoDelete(KEL_TaskManager* manager, const KEL_DelCommandOperation* operation,
                 const KEL_List<uint32_t>* dirs, const KEL_List<uint32_t>* files, const char* name,
                 KEL_TaskRef* out, uint32_t startMode, KEL_ActionCtrl* ctrl) {
  return KEL_StartEngineTask<KEL_TASK_DELETE>(manager, "Delete Command ...", operation, dirs, files,
                                              name, out, startMode, ctrl);
}

namespace {
constexpr char kEngineClass[] = "KEL_DelManager";
constexpr char kSettings[] = "delete";
}  // namespace

const tagKEL_ENGINE_DESCRIPTOR KEL_DelEngineDescriptor =
    KEL_DescribeEngine<KEL_DelCommandOperation, KEL_DoDelete>(
        "file delete", KEL_TASK_DELETE, 8,
        KEL_BuildOperationEngine<KEL_DelCommandOperation, KEL_DelManager, kEngineClass, kSettings>,
        1);

void KEL_DelManager::OnBodyEnd(int ok) {
  if (!ok) ClearWorkingData();
}
