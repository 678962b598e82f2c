#include "core/organizer/KEL_HsmPreviewProc.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "core/config/KEL_QuorConfigUser.h"
#include "core/fileops/KEL_CopySteps.h"
#include "core/fileops/KEL_DestName.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/log/KEL_ProcessOp.h"
#include "core/organizer/KEL_HsmEngine.h"
#include "core/organizer/KEL_HsmOperation.h"
#include "core/organizer/KEL_HsmRootCheck.h"
#include "core/pipeline/KEL_PinnedFile.h"
#include "platform/report/KEL_Report.h"
#include "platform/sync/KEL_Wait.h"
#include "platform/text/KEL_DisplayText.h"
#include "platform/text/KEL_Text.h"
#include "platform/time/KEL_Clock.h"

namespace {

constexpr uint32_t kStep = 100;         // ms of every bounded wait
constexpr uint32_t kRateStepMs = 200;   // timing and progress at most this often
constexpr uint32_t kStopWaitMs = 5000;  // engine thread at a stop
constexpr const char* kInProgress = "Operation In Progress, Please Wait ...";
constexpr KEL_EngineFrame kHsmProcFrame{.runningText = kInProgress,
                                        .delays = &KEL_ENGINE_COPY_DELAYS,
                                        .statusRows = KEL_HSM_STATUS_ROWS,
                                        .statusCount = 5};

bool IsSet(KEL_Event* event) { return event && event->GetState() == 1; }

// Waits on `pause` in bounded steps until it is set or `stop` is.
void HoldWhilePaused(KEL_Event* pause, KEL_Event* stop) {
  while (pause->Wait(kStep) != KEL_WAIT_SIGNALLED && !IsSet(stop)) {
  }
}

}  // namespace

// --- the worker ------------------------------------------------------------

KEL_HsmPreviewProcW::KEL_HsmPreviewProcW(KEL_HsmPreviewProc* manager, KEL_HsmRecordQueue* queue,
                                         KEL_Event* pause, KEL_Event* abort,
                                         const KEL_HsmReport* report,
                                         tagKEL_HSM_RUN_SERVICES services)
    : KEL_HsmRunnerThread("KEL_HsmPreviewProcW", "Cannot start HSM preview process thread",
                          std::move(services)),
      m_manager(manager),
      m_queue(queue),
      m_pause(pause),
      m_abort(abort),
      m_report(report) {
  m_followDirLinks = m_runner.FollowsDirLinks();
  m_valid = m_runner.IsValid() && manager && queue && pause && abort && report ? 1 : 0;
}

KEL_HsmPreviewProcW::~KEL_HsmPreviewProcW() { Unlock("KEL_HsmPreviewProcW::~KEL_HsmPreviewProcW"); }

int KEL_HsmPreviewProcW::Process(const tagKEL_HSM_PREVIEW_LIST* record, uint32_t number,
                                 KEL_Event* stop) {
  m_task.Reset(KEL_FileTaskKind::kScan);
  std::string dir, full;
  // A name that does not fit the task would name another file: refused.
  if (!m_report->GetPath(record->dirId, &dir) ||
      !m_report->BuildFullName(record->dirId, record->name, &full) ||
      full.size() >= KEL_DEST_NAME_MAX) {
    m_task.SetFullName(record->name);
    KEL_FailFileTask(&m_task, "Cannot Open File (%s)", 114, record->name, 0, 0);
    return 0;
  }
  m_task.SetFullName(full.c_str());
  m_task.SetDirName(dir.c_str());
  m_task.SetFileName(record->name);
  m_task.SetScanRoot(dir.substr(0, record->scanRootLength).c_str());
  m_task.SetDirectScan(record->directScan);
  m_task.SetAttributes(record->attributes);
  m_task.SetLinkFile(record->link);
  m_task.SetSize(record->size);
  m_task.SetStatus(10);
  m_task.SetActionId(static_cast<uint32_t>(record->operation->GetId()));
  // The user confirmed the file the scan found: one changed or replaced
  // since is left alone. It is reached from the scan's root held since the
  // state was loaded, no link below it followed (but in a run that enters
  // folder links, which found its files beyond them).
  // The folder is the runner's: the files of one folder come one after
  // another and keep it while its path below the held input leads to it.
  struct stat own {};
  uint32_t error = 0;
  const KEL_PinnedDir* folder = m_runner.PinSourceFolder(&m_task, &error);
  const int found =
      folder && ::fstatat(folder->Fd(), record->name, &own, AT_SYMLINK_NOFOLLOW) == 0;
  const bool same =
      found && record->ownTime >= 0 && static_cast<uint64_t>(own.st_size) == record->ownSize &&
      (record->idKnown ? static_cast<uint64_t>(own.st_dev) == record->device &&
                             static_cast<uint64_t>(own.st_ino) == record->inode &&
                             own.st_mtim.tv_sec == record->mtimeSec &&
                             own.st_mtim.tv_nsec == record->mtimeNsec
                       : own.st_mtime == record->ownTime);
  if (!same) {
    KEL_FailFileTask(&m_task, "File Changed Since Scan", error ? error : 101, full.c_str(), 0, 0);
    return 0;
  }
  // What the scan saw is what the action checks again at the file (the
  // status just read is not read again before the action).
  KEL_FileIdentity seen;
  KEL_FileIdentityOf(own, &seen);
  m_task.SetScanIdentity(seen);
  return m_runner.Run(&m_task, record->operation, number, stop, KEL_HSM_FILE_CHECKED);
}

uint32_t KEL_HsmPreviewProcW::ThreadFunc() {
  KEL_Event* stop = GetStopEvent();
  uint32_t number = 0;
  while (!IsSet(stop)) {
    tagKEL_HSM_RECORD_BATCH* batch = nullptr;
    if (m_queue->GetData(&batch, kStep)) {
      if (batch->marker) break;  // the manager's marker
      size_t started = 0;
      for (tagKEL_HSM_PREVIEW_LIST* record : batch->records) {
        // A stopped run starts no more of the batch, before this worker's
        // own stop comes.
        if (IsSet(stop) || IsSet(m_abort) || IsSet(m_manager->GetStopEvent())) break;
        ++started;
        m_manager->StartRecord();
        const int done = Process(record, number++, stop);
        if (!done && IsSet(stop)) m_task.SetStatusCode(120);
        m_manager->ReleaseTask(record, done, &m_task);
        // A paused run finishes the record in hand and holds here.
        if (started < batch->records.size()) HoldWhilePaused(m_pause, stop);
      }
      m_manager->ReleaseBatch(batch, started);
      if (IsSet(m_abort)) break;
    }
    HoldWhilePaused(m_pause, stop);
  }
  return Finish();
}

// --- the manager -----------------------------------------------------------

KEL_HsmPreviewProc::KEL_HsmPreviewProc(KEL_QuorConfig* config, KEL_QuorConfigUser* configUser)
    : KEL_EngineBase(config, configUser, kHsmProcFrame),
      m_operations(configUser),
      m_report(config, configUser),
      m_destDirs(GetProcessLog()) {
  SetProcessStatus(KEL_STATE_PENDING);
}

KEL_HsmPreviewProc::~KEL_HsmPreviewProc() {
  m_pauseEvent.Set();
  if (StopEngineThread(kStopWaitMs, "KEL_HsmPreviewProc::~KEL_HsmPreviewProc")) ReleaseWorkers();
}

int KEL_HsmPreviewProc::ResetAll() {
  SetProcessStatus(KEL_STATE_PENDING);
  SetStatusString(KEL_PENDING_STATUS_TEXT);
  SetAbort(0);
  SetAbortError(-1);
  SetStopping(0);
  m_abortEvent.Reset();
  {
    std::lock_guard<std::mutex> lock(m_statsMutex);
    m_consErrors = 0;
  }
  for (auto* counter : {&m_totalFiles, &m_processFiles, &m_errorFiles, &m_releasedFiles,
                        &m_selectedFiles, &m_progress})
    counter->store(0);
  for (auto* counter : {&m_totalSpace, &m_processSpace, &m_selectedSpace, &m_elapsedMs})
    counter->store(0);
  m_filesPerSec.store(0);
  m_results.Clear();
  if (GetProcessLog()) GetProcessLog()->Clear();
  DropQueued();
  m_queuedRecords.store(0);
  m_destDirs.Clear();
  return 1;
}

int KEL_HsmPreviewProc::Init(const KEL_HsmOperationList* operations) {
  ResetAll();
  if (!operations || !m_operations.SetContent(operations)) return 0;
  if (m_operations.GetCount() == 0) {
    KEL_REPORT(KEL_LEVEL_ERROR, "No file organizing operations defined.");
    return 0;
  }
  // An action folder removed since the scan would fail every record.
  for (size_t i = 0; i < m_operations.GetCount(); ++i) {
    if (!m_operations.GetOperation(i)->Validate()) return 0;
  }
  const KEL_ProcessOptions* options = m_operations.GetOperation(0)->GetOptions();
  m_streamCount = options->GetStreamCount() ? options->GetStreamCount() : 1;
  m_fileDelay.store(options->GetFileDelay());
  m_blockDelay.store(options->GetBlockDelay());
  m_perfMode.store(options->GetPerfMode());
  return 1;
}

int KEL_HsmPreviewProc::LoadState(const char* path) {
  ClearState();
  m_inputPins.Clear();
  m_destDirs.SetSeen({});
  if (!m_report.Load(path, &m_operations)) return 0;
  // Held from here on: every root a record names, with the identity the
  // scan noted for it.
  std::unordered_map<std::string, tagKEL_INPUT_ID> roots;
  for (const auto& [root, id] : m_report.GetRoots()) roots.emplace(root, id);
  std::unordered_set<std::string> added;
  for (const tagKEL_HSM_PREVIEW_LIST* r = m_report.GetFirstAction(); r;
       r = KEL_HsmReport::GetNextAction(r)) {
    std::string dir;
    if (!m_report.GetPath(r->dirId, &dir) || r->scanRootLength == 0 ||
        r->scanRootLength > dir.size())
      continue;
    std::string root = dir.substr(0, r->scanRootLength);
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    if (!added.insert(root).second) continue;
    const auto known = roots.find(root);
    m_inputPins.Add(root.c_str(), 0, known != roots.end() ? known->second : tagKEL_INPUT_ID{});
  }
  // The folders may have been mounted or linked into each other since the
  // scan: refused before anything is done.
  if (!KEL_HsmCheckRootsApart(m_operations, std::vector<std::string>(added.begin(), added.end())))
    return 0;
  m_inputPins.Open();
  // A destination folder the preview saw is written into only while it is
  // that folder.
  m_destDirs.SetSeen(m_report.GetDestFolders());
  m_selectedFiles.store(m_report.GetSelectedFiles());
  m_selectedSpace.store(m_report.GetSelectedSpace());
  return 1;
}

int KEL_HsmPreviewProc::SaveState(const char* /*path*/) { return ClearState(); }

int KEL_HsmPreviewProc::ClearState() {
  m_report.ClearAll();
  return 1;
}

int KEL_HsmPreviewProc::StartWorkers(uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    tagKEL_HSM_RUN_SERVICES services;
    services.log = GetProcessLog();
    services.destDirs = &m_destDirs;
    // The run's block delay (its performance mode) throttles every copy.
    services.blockDelay = [this](const KEL_HsmOperation*) { return m_blockDelay.load(); };
    services.verify = 0;
    services.sameNameReport =
        "HSM Preview Proc: source and destination file names are identical.";
    services.moveDoneWhenSourceStays = 1;
    services.followDirLinks =
        GetConfigUser() && GetConfigUser()->GetAdvancedOption(KEL_ADVOPT_FOLLOW_LINKS)
            ? 1
            : 0;
    services.inputPins = &m_inputPins;
    services.beforeAction = m_beforeAction;
    auto worker = std::unique_ptr<KEL_HsmPreviewProcW>(new (std::nothrow) KEL_HsmPreviewProcW(
        this, &m_workQueue, &m_pauseEvent, &m_abortEvent, &m_report, std::move(services)));
    if (!worker || !worker->IsValid() || !worker->Start()) return 0;
    m_workers.push_back(std::move(worker));
  }
  return 1;
}

void KEL_HsmPreviewProc::ReleaseWorkers() {
  m_marker.marker = 1;
  for (size_t i = 0; i < m_workers.size(); ++i) {
    if (!m_workQueue.PutData(&m_marker)) break;  // the workers' stop events end them
  }
  for (auto& worker : m_workers) {
    if (worker->GetWorkerStatus() != 10) worker->Stop();
  }
  m_workers.clear();
  DropQueued();
  tagKEL_HSM_RECORD_BATCH* batch = nullptr;
  while (m_slotQueue.GetData(&batch, 0)) {
  }
  m_batches.clear();
}

void KEL_HsmPreviewProc::HandOut(tagKEL_HSM_RECORD_BATCH* batch) {
  if (!batch || batch->records.empty()) return;
  m_workQueue.PutData(batch);
}

void KEL_HsmPreviewProc::DropQueued() {
  tagKEL_HSM_RECORD_BATCH* batch = nullptr;
  while (m_workQueue.GetData(&batch, 0)) {
    if (!batch->marker) ReleaseBatch(batch, 0);
  }
}

void KEL_HsmPreviewProc::SetAbortCode(uint32_t code) {
  SetAbortError(static_cast<int>(code));
  SetAbort(1);
  m_abortEvent.Set();
}

void KEL_HsmPreviewProc::UpdateRates(uint64_t elapsedMs) {
  const double seconds = static_cast<double>(elapsedMs ? elapsedMs : 1) / 1000.0;
  m_filesPerSec.store(m_totalFiles.load() / seconds);
  // By space; by files when only empty files were selected.
  const uint64_t space = m_selectedSpace.load();
  const uint64_t files = m_selectedFiles.load();
  uint64_t progress = 100;
  if (space > 0) {
    progress = m_processSpace.load() * 100 / space;
  } else if (files > 0) {
    progress = static_cast<uint64_t>(m_processFiles.load()) * 100 / files;
  }
  m_progress.store(static_cast<uint32_t>(progress > 100 ? 100 : progress));
}

int KEL_HsmPreviewProc::DoProcess() {
  KEL_Event* stop = GetStopEvent();
  // Two batches a worker: one in work, the next one waiting for it. Within
  // the queues' room, with a marker per worker.
  const size_t pool = std::min<size_t>(2 * static_cast<size_t>(m_streamCount), 256);
  tagKEL_HSM_RECORD_BATCH* left = nullptr;
  while (m_slotQueue.GetData(&left, 0)) {
  }
  m_batches.clear();
  for (size_t i = 0; i < pool; ++i) {
    auto batch = std::unique_ptr<tagKEL_HSM_RECORD_BATCH>(new (std::nothrow)
                                                               tagKEL_HSM_RECORD_BATCH);
    if (!batch) return 0;
    batch->records.reserve(kHsmBatchRecords);
    m_slotQueue.PutData(batch.get());
    m_batches.push_back(std::move(batch));
  }
  if (!StartWorkers(m_streamCount)) {
    ReleaseWorkers();
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_HsmPreviewProc::DoPreviewProc: Cannot start process threads");
    return 0;
  }
  uint64_t watch = KEL_GetTickCount64();
  auto tick = [&] {
    const uint64_t now = KEL_GetTickCount64();
    if (now - watch < kRateStepMs) return;
    m_elapsedMs.fetch_add(now - watch);
    watch = now;
    UpdateRates(m_elapsedMs.load());
  };
  bool aborted = false, stopped = false;
  // The batch being filled, and the folder of its records.
  tagKEL_HSM_RECORD_BATCH* batch = nullptr;
  uint32_t batchDir = 0;
  for (tagKEL_HSM_PREVIEW_LIST* record = m_report.GetFirstAction(); record && !stopped;
       record = KEL_HsmReport::GetNextAction(record)) {
    if (record->selected.load(std::memory_order_relaxed)) {
      // A batch holds one folder's records: the worker keeps that folder.
      if (batch && (record->dirId != batchDir || batch->records.size() >= kHsmBatchRecords)) {
        HandOut(batch);
        batch = nullptr;
      }
      while (!batch && !m_slotQueue.GetData(&batch, kStep)) {
        if (IsSet(stop) || IsSet(&m_abortEvent)) {
          stopped = true;
          break;
        }
      }
      if (stopped) break;
      if (batch->records.empty()) batchDir = record->dirId;
      batch->records.push_back(record);
      m_queuedRecords.fetch_add(1);
      m_totalFiles.fetch_add(1);
      m_totalSpace.fetch_add(record->size);
    }
    tick();
    const uint32_t delay = m_fileDelay.load();
    // A paced run hands each record out as it comes, and a paused one what
    // it holds: no record waits in a batch while the walk does.
    if (batch && (delay || m_pauseEvent.GetState() != 1)) {
      HandOut(batch);
      batch = nullptr;
    }
    HoldWhilePaused(&m_pauseEvent, stop);
    if (delay ? stop->Wait(delay) == KEL_WAIT_SIGNALLED : IsSet(stop)) break;
    if (IsSet(&m_abortEvent)) break;
  }
  if (batch) {
    // The last one; not handed out after a stop or an abort.
    if (stopped || IsSet(stop) || IsSet(&m_abortEvent))
      ReleaseBatch(batch, 0);
    else
      HandOut(batch);
    batch = nullptr;
  }
  // Every record handed out comes back before the workers are let go.
  while (m_releasedFiles.load() != m_totalFiles.load() && !IsSet(&m_abortEvent)) {
    if (stop->Wait(kStep) == KEL_WAIT_SIGNALLED) break;
    tick();
  }
  if (IsSet(&m_abortEvent)) aborted = true;
  if (aborted) SetAbort(1);
  m_elapsedMs.fetch_add(KEL_GetTickCount64() - watch);
  if (m_elapsedMs.load() == 0) m_elapsedMs.store(1);
  UpdateRates(m_elapsedMs.load());
  if (m_totalFiles.load() == 0) m_filesPerSec.store(0);
  m_progress.store(aborted ? 0 : 100);
  return aborted ? 0 : 1;
}

void KEL_HsmPreviewProc::ReleaseTask(tagKEL_HSM_PREVIEW_LIST* record, int done,
                                     const KEL_FileTask* task) {
  if (!record) return;
  uint32_t abortCode = 0;
  if (done) {
    m_processFiles.fetch_add(1);
    m_processSpace.fetch_add(record->size);
    std::lock_guard<std::mutex> lock(m_statsMutex);
    m_consErrors = 0;
  } else if (task->GetStatusCode() != 120) {  // a stopped file is no failure
    if (GetProcessLog()) {
      GetProcessLog()->AddError(KEL_PROCOP_HSM, task->GetErrorObjectName(), "%s",
                                task->GetErrorDescription());
    }
    std::lock_guard<std::mutex> lock(m_statsMutex);
    const uint32_t errors = m_errorFiles.fetch_add(1) + 1;
    ++m_consErrors;
    abortCode =
        KEL_GetErrorLimitAbortCode(GetConfigUser(), task->GetStatusCode(), errors, m_consErrors);
  }
  if (abortCode) SetAbortCode(abortCode);
  m_releasedFiles.fetch_add(1);
}

void KEL_HsmPreviewProc::ReleaseBatch(tagKEL_HSM_RECORD_BATCH* batch, size_t started) {
  if (!batch || batch->marker) return;
  // Records no worker started were not done: out of the handed-out count.
  for (size_t i = started; i < batch->records.size(); ++i) {
    const tagKEL_HSM_PREVIEW_LIST* record = batch->records[i];
    m_queuedRecords.fetch_sub(1);
    m_totalFiles.fetch_sub(1);
    m_totalSpace.fetch_sub(record->size);
  }
  batch->records.clear();
  m_slotQueue.PutData(batch);  // free again
}

int KEL_HsmPreviewProc::StopProcess(int canceled) {
  SetStopping(1);
  m_pauseEvent.Set();
  if (StopEngineThread(kStopWaitMs, "KEL_HsmPreviewProc::StopProcess")) ReleaseWorkers();
  if (IsSet(&m_abortEvent)) SetAbort(1);

  m_results.Clear();
  char processed[64] = "", total[64] = "", time[64] = "", perf[64];
  KEL_FormatSize(m_processSpace.load(), processed, sizeof processed);
  KEL_FormatSize(m_totalSpace.load(), total, sizeof total);
  KEL_FormatTime(m_elapsedMs.load(), time, sizeof time);
  std::snprintf(perf, sizeof perf, "%.2f Files/Sec", m_filesPerSec.load());
  m_results.AddField("Processed Files", m_processFiles.load());
  m_results.AddField("Processed Space", processed);
  m_results.AddField("Total Files", m_totalFiles.load());
  m_results.AddField("Total Space", total);
  m_results.AddField("Process Time", time);
  m_results.AddField("Performance", perf);

  // An aborted run's thread ended 0: its abort code decides the text.
  SetFinalStatus(canceled);
  SetStopping(0);
  return 1;
}

int KEL_HsmPreviewProc::UpdateStatusString() {
  char text[256];
  std::snprintf(text, sizeof text, "Total Files: %ld, Processed: %ld, Perf: %.2f Files/sec",
                static_cast<long>(m_totalFiles.load()), static_cast<long>(m_processFiles.load()),
                m_filesPerSec.load());
  SetStatusString(text);
  return 1;
}

int KEL_HsmPreviewProc::BuildProgressString(char* buffer, size_t length) {
  if (!buffer || length == 0) return 0;
  const uint32_t files = m_totalFiles.load();
  const std::string text = "Total: " + std::to_string(files) + " File" + (files == 1 ? "" : "s") +
                           ", " + KEL_FormatSizeString(m_processSpace.load());
  KEL_StrnCpy(buffer, text.c_str(), length);
  return 1;
}

int KEL_HsmPreviewProc::GetStatusValue(uint32_t row, char* buffer, size_t length) {
  return KEL_HsmStatusValue(row, m_totalFiles.load(), m_processFiles.load(), m_processSpace.load(),
                            m_filesPerSec.load(), m_elapsedMs.load(), buffer, length);
}
