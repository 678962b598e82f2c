#include "core/classify/KEL_ClsManager.h"

#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "core/classify/KEL_ClsManagerW.h"
#include "core/classify/KEL_ClsModuleList.h"
#include "core/classify/KEL_ClsReporter.h"
#include "core/classify/KEL_ClsResultsGroup.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/config/libquor.h"
#include "core/config/KEL_ReportTarget.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/reportdb/KEL_SqlManager.h"
#include "core/reportdb/KEL_SqlReportRows.h"
#include "core/reportdb/KEL_SqlReportType.h"
#include "core/tasks/KEL_Task.h"
#include "core/tasks/KEL_EngineGlue.h"
#include "core/tasks/KEL_TaskManager.h"
#include "core/config/KEL_XmlExporter.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"
#include "platform/disk/KEL_DiskVolume.h"
#include "platform/text/KEL_DisplayText.h"
#include "platform/text/KEL_Text.h"
#include "platform/time/KEL_Clock.h"

namespace {

constexpr const char* kRunning = "Classification In Progress, Please Wait ...";
// How often the run thread looks whether the walk and the workers are done:
// the run ends at most this late (a few checks of counters each time).
constexpr uint32_t kDonePollMs = 5;

// 1 when `path` is "/" or a mount point: a missing one is never created.
int IsRootLike(const std::string& path) {
  return path == "/" || KEL_IsDiskRoot(path.c_str());
}

// The mode is kept here only, the delays in the operation's options.
constexpr KEL_EngineFrame kClsFrame{.runningText = kRunning,
                                    .startError = "Error Starting Scanning Process",
                                    .delays = &KEL_ENGINE_SCAN_DELAYS,
                                    .modeInOptions = false,
                                    .statusRows = KEL_ENGINE_STATUS_ROWS,
                                    .statusCount = 4};

}  // namespace

KEL_ClsManager::KEL_ClsManager(KEL_QuorConfig* config, KEL_QuorConfigUser* user)
    : KEL_EngineBase(config, user, kClsFrame),
      m_report(config, user),
      m_operation(user),
      m_scanner(user, GetProcessLog()),
      m_module(user) {
  m_scanner.SetInputQueue(&m_freeQueue);
  m_scanner.SetOutputQueue(&m_outputQueue);
  m_valid = 1;
}

KEL_ClsManager::~KEL_ClsManager() {
  m_pauseEvent.Set();
  Unlock("KEL_ClsManager::~KEL_ClsManager");
  m_scanner.StopAll();
  StopWorkers();
  ReleaseTasks();
}

int KEL_ClsManager::ResetAll() {
  m_startedWorkers = 0;
  m_writeThreadFiles = 0;
  SetProcessStatus(KEL_STATE_PENDING);
  SetStatusString("Idle");
  SetStopping(0);
  m_scanner.ClearAll();
  m_abortEvent.Reset();
  SetInterrupted(0);
  SetAbort(0);
  SetAbortError(-1);
  ZeroCounts();
  m_heldForReport = 0;
  m_classes = 0;
  m_unknownFiles = 0;
  m_tally.processTime = 0;
  m_tally.filesPerSec = 0;
  m_module.ClearAll();
  m_report.ClearAll();
  m_destDirs.Clear();
  m_seenFiles.Clear();
  {
    std::lock_guard<std::mutex> lock(m_linkLock);
    m_firstNames.clear();
  }
  GetProcessLog()->Clear();
  return 1;
}

int KEL_ClsManager::Init(KEL_ConfigObj* params, const KEL_List<uint32_t>* inputDirs,
                         const KEL_List<uint32_t>* inputFiles, const KEL_ClsOperation* operation,
                         int showUsers) {
  ResetAll();
  ReleaseTasks();
  if (!operation) return 0;
  m_operation.SetContent(operation);
  m_params = params;
  m_scanner.SetParams(params);
  m_showUsers = showUsers;
  m_operation.SetInputs(inputDirs, inputFiles);

  const uint32_t mode = m_operation.GetProcessMode();
  m_destination.clear();
  if (mode >= 1 && mode <= 4 && !CheckDestination()) return 0;

  m_scanner.SetScanMode(m_operation.GetScanningMode());
  // Rules that read a file's content or status reach it from the folder the
  // walk listed it in; classifying by name and the walk's status alone needs
  // no folder.
  m_scanner.SetHoldFolders(m_operation.GetRuleCount() > 0 ? 1 : 0);
  const char* mask = m_operation.GetUseFileFilter() ? m_operation.GetFileFilter() : "*";
  if (!*mask) mask = "*";
  for (auto* node = inputDirs ? inputDirs->GetHead() : nullptr; node; node = node->GetNext()) {
    const char* dir = node->GetName();
    if (!dir || !KEL_IsPathExists(dir)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "The specified input directory (%s) does not exist",
                 dir ? dir : "");
      return 0;
    }
    if (!m_scanner.AddInputDirectory(dir, mask)) return 0;
  }
  std::vector<std::string> files;
  for (auto* node = inputFiles ? inputFiles->GetHead() : nullptr; node; node = node->GetNext()) {
    if (node->GetName()) files.emplace_back(node->GetName());
  }
  if (!files.empty() && !m_scanner.AddInputFiles(files)) return 0;

  // Excludes: the parameter's list must exist whole; the profile's missing
  // ones are only skipped.
  if (!m_scanner.AddRunExcludes(params, m_operation.GetExcludeDirs())) return 0;

  KEL_ClsModuleInfo* header = nullptr;
  KEL_QuorConfigUser* user = GetConfigUser();
  KEL_ClsModuleList* modules = KEL_ClsModuleList::Of(user);
  if (!modules || !modules->GetModule(m_operation.GetPluginName(), &header) || !header) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid classification plugin - %s", m_operation.GetPluginName());
    return 0;
  }
  if (!m_module.Load(header->GetFileName())) return 0;
  // Category rules inside the plug-in match only once initialised.
  if (!m_module.InitRules(GetConfig(), user)) return 0;
  // So do the plug-in's classes whose rules read the file itself.
  if (m_module.GetMode() == KEL_CLS_MODE_MANUAL) {
    for (const auto& cls : m_module.GetClassList()) {
      if (cls->GetClassType() == KEL_CLS_CLASS_RULES && cls->GetRuleList()->ReadsFile()) {
        m_scanner.SetHoldFolders(1);
        break;
      }
    }
  }
  // A report alone from one walk: the walk lists the files without reading
  // their status and each stream reads it relative to the folder the walk
  // listed the file in, so the streams share that work. Several walkers
  // read it side by side already; an action keeps the status the walk saw
  // as the identity it checks before it changes a file.
  const int statusOnDemand =
      mode == KEL_CLS_PROCESS_CLASSIFY && m_operation.GetScanningMode() == 0 ? 1 : 0;
  m_scanner.SetFileStatusOnDemand(statusOnDemand);
  if (statusOnDemand) m_scanner.SetHoldFolders(1);
  // Copy and move act only on the file the walk saw, modification and
  // change times included (the walk's own status: no extra read).
  m_scanner.SetRecordScanIdentity(mode != KEL_CLS_PROCESS_CLASSIFY ? 1 : 0);
  m_report.GetResultsModule()->SetModuleName(header->GetModuleName());

  if (!m_operation.GetSearchRules()->Init(GetConfig(), user, params)) return 0;

  m_scanner.SetShowScanningErrors(
      user->GetAdvancedOption(KEL_ADVOPT_SHOW_SCAN_ERRORS) != 0);
  m_scanner.SetFileDelay(m_operation.GetProcessOptions()->GetFileDelay());
  if (!AllocTasks()) return 0;
  return 1;
}

int KEL_ClsManager::CheckDestination() {
  std::string dest = m_operation.GetActionValue();
  if (dest.empty()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Destination directory is not specified.");
    return 0;
  }
  if (dest.size() > 1 && dest.back() == '/') dest.pop_back();
  // Absolute, so that the links of modes 1 and 4 open from anywhere.
  dest = KEL_NormalizePathString(dest, 1);
  if (!KEL_IsPathExists(dest.c_str())) {
    if (IsRootLike(dest)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Destination directory does not exist - %s", dest.c_str());
      return 0;
    }
    // Missing parents are made too.
    std::string built;
    size_t pos = 0;
    while (pos != std::string::npos) {
      size_t next = dest.find('/', pos + 1);
      built = dest.substr(0, next);
      if (!built.empty() && !KEL_IsPathExists(built.c_str()) &&
          !KEL_CreateDirectory(built.c_str())) {
        KEL_REPORT(KEL_LEVEL_ERROR, "Unable to create destination directory - %s", dest.c_str());
        return 0;
      }
      pos = next;
    }
  }
  // Held from here on: every class folder, file and link of the run is
  // made from this descriptor down.
  uint32_t error = 0;
  if (!m_destDirs.HoldRoot(dest, &error)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unable to create destination directory - %s", dest.c_str());
    return 0;
  }
  m_destination = dest;
  return 1;
}

int KEL_ClsManager::AllocTasks() {
  if (KEL_FileTask::MakePool(KEL_CLS_TASK_POOL, &m_freeQueue, &m_tasks, true)) return 1;
  ReleaseTasks();
  return 0;
}

void KEL_ClsManager::ReleaseTasks() {
  KEL_FileTask* task = nullptr;
  while (m_freeQueue.GetData(&task, 0)) {
  }
  while (m_outputQueue.GetData(&task, 0)) {
    if (task && task->GetTaskType() == KEL_FileTaskKind::kCancel)
      delete task;  // a cancel task left over
  }
  m_tasks.clear();
}

int KEL_ClsManager::StartWorkers() {
  // A stream count of 0 would leave the run waiting for a stop: one worker.
  uint32_t streams = m_operation.GetProcessOptions()->GetStreamCount();
  if (streams == 0) streams = 1;
  for (uint32_t i = 0; i < streams; ++i) {
    std::unique_ptr<KEL_ClsManagerW> worker;
    if (!KEL_FaultHit(KEL_FAULT_ALLOC)) worker.reset(new (std::nothrow) KEL_ClsManagerW(this));
    if (!worker || !worker->IsValid()) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create CLS worker");
      return 0;
    }
    worker->SetWorkerNumber(i);
    std::lock_guard<std::mutex> lock(m_workersLock);
    if (GetStopEvent()->GetState() == 1) return 0;  // stopped meanwhile
    if (!worker->Start()) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create CLS worker");
      return 0;
    }
    m_workers.push_back(std::move(worker));
    m_startedWorkers.fetch_add(1);
  }
  return 1;
}

int KEL_ClsManager::StopWorkers() {
  int ok = 1;
  std::lock_guard<std::mutex> lock(m_workersLock);
  for (auto& worker : m_workers) {
    if (worker->GetState() != KEL_STATE_RUNNING) continue;
    auto* cancel = new (std::nothrow) KEL_FileTask(KEL_FileTaskKind::kCancel);
    if (!cancel) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create cancel task");
      ok = 0;
      continue;
    }
    if (!m_outputQueue.PutData(cancel)) delete cancel;
  }
  // Sleeping workers take theirs now, not when their wait runs out.
  m_outputQueue.WakeAll();
  for (auto& worker : m_workers) {
    worker->Stop();
    m_writeThreadFiles.fetch_add(worker->GetWriteThreadFiles());
  }
  m_workers.clear();
  // Cancel tasks that no worker took.
  std::vector<KEL_FileTask*> keep;
  KEL_FileTask* task = nullptr;
  while (m_outputQueue.GetData(&task, 0)) {
    if (task->GetTaskType() == KEL_FileTaskKind::kCancel) {
      delete task;
    } else {
      keep.push_back(task);
    }
  }
  for (KEL_FileTask* t : keep) m_freeQueue.PutData(t);
  return ok;
}

void KEL_ClsManager::UpdateTimes(uint64_t* last) {
  const uint64_t now = KEL_GetTickCount64();
  uint64_t time = m_tally.processTime.load() + (now - *last);
  if (time == 0) time = 1;
  m_tally.processTime = time;
  const uint32_t files = GetTotalFiles();
  m_tally.filesPerSec = files ? files / (static_cast<double>(time) * 0.001) : 0.0;
  *last = now;
}

int KEL_ClsManager::DoProcess() {
  if (!StartWorkers()) return 0;
  if (!m_scanner.StartProcess()) return 0;
  uint64_t last = KEL_GetTickCount64();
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
    if (checkDone && m_outputQueue.GetCount() == 0 &&
        m_freeQueue.GetCount() == KEL_CLS_TASK_POOL && m_heldForReport.load() == 0) {
      break;
    }
    if (KEL_GetTickCount64() - last >= 100) UpdateTimes(&last);
    m_pauseEvent.Wait(KEL_INFINITE);
    if (GetStopEvent()->Wait(kDonePollMs) == KEL_WAIT_SIGNALLED) {
      SetInterrupted(1);
      break;
    }
    if (m_abortEvent.Wait(0) == KEL_WAIT_SIGNALLED) {
      SetAbort(1);
      break;
    }
  }
  UpdateTimes(&last);
  int failedThread = 0;
  for (size_t i = 0; i < m_scanner.GetWorkerCount(); ++i) {
    if (m_scanner.GetWorker(i)->GetStatus() == KEL_STATE_FAILED) failedThread = 1;
  }
  if ((m_scanner.GetProcessStatus() == KEL_STATE_RUNNING && failedThread) ||
      m_scanner.GetProcessStatus() == KEL_STATE_FAILED) {
    SetAbort(1);
    SetAbortError(static_cast<int>(m_scanner.GetAbortStatusCode()));
  }
  return 1;
}

int KEL_ClsManager::ClaimFile(const KEL_FileTask* task, std::string* firstName) {
  firstName->clear();
  // Only a file of several names can come again (the scanner gives a file
  // named as an input and met in a walk once): a file the walk saw with one
  // name needs no entry in the set.
  if (task->GetFileInode() == 0 || task->IsLinkFile() || task->GetLinkCount() == 1) return 1;
  const std::pair<uint64_t, uint64_t> key{task->GetFileDevice(), task->GetFileInode()};
  if (!m_seenFiles.Visit(key.first, key.second)) {
    std::lock_guard<std::mutex> lock(m_linkLock);
    auto found = m_firstNames.find(key);
    if (found != m_firstNames.end()) *firstName = found->second;
    return 0;
  }
  if (m_operation.GetProcessMode() == KEL_CLS_PROCESS_CLASSIFY) return 1;
  // The first name is kept for the log lines of the others.
  uint32_t links = task->GetLinkCount();
  struct stat st;
  if (links == 0 && ::lstat(task->GetFullName(), &st) == 0)
    links = static_cast<uint32_t>(st.st_nlink);
  if (links > 1) {
    std::lock_guard<std::mutex> lock(m_linkLock);
    try {
      m_firstNames.emplace(key, task->GetFullName());
    } catch (...) {
      // Without the name the later links are still skipped, only logged
      // without it.
    }
  }
  return 1;
}

int KEL_ClsManager::ReleaseTask(KEL_FileTask* task, int processed) {
  task->ReleaseFolder();
  CountFile(0, task, processed);
  return m_freeQueue.PutData(task);
}

void KEL_ClsManager::CountFile(uint32_t worker, const KEL_FileTask* task, int processed) {
  CountFile(worker, task->GetSize(), processed);
}

void KEL_ClsManager::CountFile(uint32_t worker, uint64_t size, int processed) {
  if (processed == 2) return;  // a repeat name, counted already
  CountSlot& slot = m_counts[worker % kCountSlots];
  slot.files.fetch_add(1, std::memory_order_relaxed);
  slot.space.fetch_add(size, std::memory_order_relaxed);
  if (!processed) slot.errors.fetch_add(1, std::memory_order_relaxed);
}

void KEL_ClsManager::ReturnTasks(KEL_FileTask* const* tasks, uint32_t count) {
  // The free queue holds every task of the pool: all of them fit.
  uint32_t done = 0;
  while (done < count) done += m_freeQueue.PutBatch(tasks + done, count - done);
}

void KEL_ClsManager::ZeroCounts() {
  m_tally.errorFiles = 0;
  m_tally.totalFiles = 0;
  m_tally.totalSpace = 0;
  for (CountSlot& slot : m_counts) {
    slot.files = 0;
    slot.errors = 0;
    slot.space = 0;
  }
}

uint32_t KEL_ClsManager::GetTotalFiles() {
  uint32_t files = m_tally.totalFiles.load();
  for (const CountSlot& slot : m_counts) files += slot.files.load(std::memory_order_relaxed);
  return files;
}

uint64_t KEL_ClsManager::GetTotalSpace() {
  uint64_t space = m_tally.totalSpace.load();
  for (const CountSlot& slot : m_counts) space += slot.space.load(std::memory_order_relaxed);
  return space;
}

uint32_t KEL_ClsManager::GetErrorFiles() {
  uint32_t errors = m_tally.errorFiles.load();
  for (const CountSlot& slot : m_counts) errors += slot.errors.load(std::memory_order_relaxed);
  return errors;
}

void KEL_ClsManager::SetTotalFiles(uint32_t value) {
  for (CountSlot& slot : m_counts) slot.files = 0;
  m_tally.totalFiles.store(value);
}

void KEL_ClsManager::SetTotalSpace(uint64_t value) {
  for (CountSlot& slot : m_counts) slot.space = 0;
  m_tally.totalSpace.store(value);
}

void KEL_ClsManager::AbortRun(uint32_t code) {
  SetAbortError(static_cast<int>(code));
  m_abortEvent.Set();
}

int KEL_ClsManager::StopProcess(int canceled) {
  SetStopping(1);
  {
    // The workers learn of the stop before a pause lets them go, so that a
    // paused run takes no more files at its stop; the manager's own stop,
    // under the same lock, keeps it from starting another.
    std::lock_guard<std::mutex> lock(m_workersLock);
    GetStopEvent()->Set();
    for (auto& worker : m_workers) worker->GetStopEvent()->Set();
  }
  m_pauseEvent.Set();
  // The manager thread first: it starts the workers, and waits only in
  // short steps, so it ends at once; then nothing starts any more.
  StopEngineThread(10000, "KEL_ClsManager::StopProcess");
  m_scanner.StopAll();
  StopWorkers();
  // The destination is let go with the workers (a disk it is on can be
  // unmounted while the results stay open).
  m_destDirs.Clear();
  if (m_abortEvent.Wait(0) == KEL_WAIT_SIGNALLED && !IsInterrupted()) SetAbort(1);
  // Folders the walk could not read are left out of every total.
  SetLeftOutCount(m_scanner.GetDeniedDirCount());
  m_report.SetSkippedDirs(m_scanner.GetDeniedDirCount());
  m_report.UpdateResults(&m_operation, m_tally.processTime.load(), m_tally.filesPerSec.load());
  KEL_ClsResultsModule* results = m_report.GetResultsModule();
  m_classes = results->GetClassList()->GetCount();
  KEL_ClsResultsGroup* unknown = nullptr;
  for (auto* node = results->GetGroupList()->GetHead(); node; node = node->GetNext()) {
    if (std::strcmp(node->GetItem()->GetGroupName(), "Unknown Files") == 0) {
      unknown = node->GetItem();
      break;
    }
  }
  m_unknownFiles = unknown ? unknown->GetFileCount() : 0;
  ClearWorkingData();
  SetFinalStatus(canceled || IsInterrupted());
  SetStopping(0);
  return 1;
}

int KEL_ClsManager::ClearWorkingData() {
  KEL_FileTask* task = nullptr;
  while (m_outputQueue.GetData(&task, 0)) m_freeQueue.PutData(task);
  m_module.ClearAll();
  m_scanner.ClearWorkingData();
  return 1;
}

int KEL_ClsManager::ClearAll() {
  ClearWorkingData();
  m_destDirs.Clear();
  m_report.ClearAll();
  return 1;
}

KEL_ClsHeldFolderRef KEL_ClsManager::HoldDestFolder(const char* folder, uint32_t* err) {
  uint32_t error = 0;
  std::string failed;
  KEL_ClsHeldFolderRef held = m_destDirs.Hold(folder ? folder : "", &error, &failed);
  if (held) {
    if (err) *err = 1;
    return held;
  }
  if (err) *err = error;
  if (error == KEL_PINNED_ERR_CHANGED) return nullptr;  // the worker says so
  char text[256] = {};
  KEL_QuorGetErrorDescr(error, text, sizeof text);
  GetProcessLog()->AddError(0, failed.c_str(), "Cannot Create Directory (%s)",
                            KEL_IsLinkLevel(error, failed) ? "It Is A Link" : text);
  m_tally.errorFiles.fetch_add(1);
  return nullptr;
}

int KEL_ClsManager::UpdateCounters(tagKEL_QUOR_COUNTERS* counters) {
  if (!counters) return 0;
  *counters = tagKEL_QUOR_COUNTERS{};
  counters->TotalFiles = GetTotalFiles();
  counters->TotalSpace = GetTotalSpace();
  counters->ErrorFiles = GetErrorFiles();
  counters->TotalClasses = m_classes.load();
  counters->UnknownFiles = m_unknownFiles.load();
  return 1;
}

int KEL_ClsManager::UpdateStatusString() {
  char size[64];
  KEL_FormatSize(GetTotalSpace(), size, sizeof size);
  char text[256];
  std::snprintf(text, sizeof text, "Total Files %lu, Total Space %s",
                static_cast<unsigned long>(GetTotalFiles()), size);
  SetStatusString(text);
  return 1;
}

int KEL_ClsManager::GetStatusValue(uint32_t row, char* buffer, size_t length) {
  return FormatStatusRow(row, GetTotalFiles(), GetTotalSpace(), m_tally.filesPerSec.load(),
                         "Files/Sec", m_tally.processTime.load(), buffer, length);
}

int KEL_ClsManager::SaveState(const char* path) {
  const int ok = m_report.Save(path, nullptr);
  m_report.ClearAll();
  return ok;
}

int KEL_ClsManager::LoadState(const char* path) {
  m_report.ClearAll();
  return m_report.Load(path);
}

int KEL_ClsManager::ClearState() {
  m_report.ClearData();
  return 1;
}

void KEL_ClsManager::OnTaskEnd(KEL_TaskManager*, KEL_Task* task, int canceled) {
  if (!task) return;
  task->SetResultCount(GetTotalFiles());
  if (m_operation.GetProcessMode() == 0 && GetTotalFiles() > 0) task->SetShowResults(1);
  if (!canceled && m_operation.GetProcessMode() == 0 && m_operation.GetSaveReport()) SaveReport();
}

int KEL_ClsManager::SaveReport() {
  if (m_operation.GetReportType() == KEL_CLS_EXPORT_DATABASE) return SaveToDatabase();
  return SaveReport(m_operation.GetReportType(), m_operation.GetReportFile());
}

int KEL_ClsManager::SaveReport(uint32_t reportType, const char* path) {
  KEL_ReportTarget target;  // outlives the writer
  if (!target.Make(reportType, "File Classification", path)) return 0;
  KEL_ClsReporter reporter;
  reporter.SetExportLevels(m_operation.GetExportLevels());
  reporter.SetFilesPerClass(m_operation.GetExportPerLevel());
  if (!reporter.StartExport(&m_report, reportType, target.GetWriterPath())) return 0;
  while (reporter.GetProcessStatus() == KEL_STATE_RUNNING) KEL_Sleep(100);
  return reporter.GetProcessStatus() == KEL_STATE_COMPLETED ? target.Commit() : 0;
}

int KEL_ClsManager::SaveToDatabase() {
  KEL_QuorConfigUser* user = GetConfigUser();
  if (!user || !user->GetEnableOdbc()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "The ODBC database interface is disabled.");
    KEL_REPORT(KEL_LEVEL_ERROR, "Open the options dialog and specify an ODBC datasource.");
    return 0;
  }
  KEL_SqlManager sql;
  if (!sql.Connect(user->GetOdbcDataSource(), user->GetOdbcUser(), user->GetOdbcPassword())) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unable to connect to the specified ODBC data source.");
    return 0;
  }
  if (sql.IsReportExists(203, KEL_SqlReportDate(m_report.GetDate()).c_str(), m_report.GetTime(),
                         m_report.GetHostName(), KEL_SqlReportKeyOf(m_report).c_str())) {
    KEL_REPORT(KEL_LEVEL_ERROR, "This report is already in the database.");
    return 0;
  }
  KEL_ClsReporter reporter;
  if (!reporter.StartProcess(&sql, &m_report, 0xFFFFFFFFu, KEL_CLS_DB_SAVE)) return 0;
  while (reporter.GetProcessStatus() == KEL_STATE_RUNNING) KEL_Sleep(100);
  if (reporter.GetProcessStatus() != KEL_STATE_COMPLETED) {
    KEL_REPORT(KEL_LEVEL_ERROR, "%s", reporter.GetStatusString().c_str());
    return 0;
  }
  return 1;
}

// --- the saved command and the starter -------------------------------------

int KEL_ClsCommandOperation::ExportXml(KEL_XmlExporter* exporter, uint32_t /*level*/) const {
  return m_operation.ExportXml(exporter);
}

int KEL_ClsCommandOperation::ImportXml(const KEL_XmlElement* element, KEL_Command* /*command*/) {
  return m_operation.ImportXml(element);
}

int KEL_ClsCommandOperation::InitDefaultOptions() {
  m_operation = KEL_ClsOperation(m_user);
  return m_operation.InitDefaultOptions();
}

int KEL_DoClassify(KEL_TaskManager* manager, const KEL_ClsCommandOperation* operation,
                   const KEL_List<uint32_t>* dirs, const KEL_List<uint32_t>* files,
                   const char* name, KEL_TaskRef* out, uint32_t startMode, KEL_ActionCtrl* ctrl) {
  return KEL_StartEngineTask<KEL_TASK_CLASSIFY>(manager, "Classify Command ...", operation, dirs,
                                                files, name, out, startMode, ctrl);
}

namespace {

KEL_QuorProcessManager* BuildClassifier(KEL_TaskManager* manager, const tagKEL_STARTER_ARGS& args) {
  return KEL_BuildEngine<KEL_ClsCommandOperation, KEL_ClsManager>(
      manager, args, "KEL_ClsManager", "classification",
      [&](KEL_ClsManager* engine, const KEL_ClsCommandOperation* operation) {
        return engine->Init(manager->GetParams(), args.dirs, args.files, operation->GetOperation(),
                            0);
      });
}

}  // namespace

const tagKEL_ENGINE_DESCRIPTOR KEL_ClsEngineDescriptor =
    KEL_DescribeEngine<KEL_ClsCommandOperation, KEL_DoClassify>("classification",
                                                                KEL_TASK_CLASSIFY, 2,
                                                                BuildClassifier, 1);
