// Threads and queues of a direct organiser run:
//
//   scanner threads --(output queue)--> engine thread --(worker queue)--> organiser workers
//        ^                                   |   ^                          |  (rules, then the
//        |                                   |   | pending list (retries)   |   action; each with
//        +----------- free queue (64 tasks) <+---+--------- ReleaseTask <---+   its write thread)
//
// Exactly 64 file tasks circulate, so the scanner waits when all are in
// use and memory stays flat for any tree. Rules are evaluated by the
// workers, never by the engine thread.
#include "core/organizer/KEL_HsmEngine.h"

#include <sys/stat.h>
#include <stdlib.h>

#include <cstdio>
#include <new>

#include "core/config/KEL_QuorConfigProfile.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/config/libquor.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/log/KEL_ProcessOp.h"
#include "core/organizer/KEL_HsmPreviewProc.h"
#include "core/organizer/KEL_HsmPreviewScan.h"
#include "core/organizer/KEL_HsmRootCheck.h"
#include "core/organizer/KEL_HsmWorker.h"
#include "core/pipeline/KEL_DirScout.h"
#include "core/pipeline/KEL_FileScanner.h"
#include "core/pipeline/KEL_FileTask.h"
#include "core/sync/KEL_FolderPlace.h"
#include "core/tasks/KEL_EngineGlue.h"
#include "core/tasks/KEL_TaskManager.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"
#include "platform/sync/KEL_Wait.h"
#include "platform/text/KEL_DisplayText.h"
#include "platform/text/KEL_Text.h"
#include "platform/time/KEL_Clock.h"

namespace {

constexpr uint32_t kTaskCount = 64;
constexpr uint32_t kStep = 100;          // ms of the bounded waits
constexpr uint32_t kStopWaitMs = 5000;   // engine thread at a stop
constexpr const char* kInProgress = "Operation In Progress, Please Wait ...";
// The file delay is the engine loop's and the scanner's, the block delay
// the first operation's copies'.
constexpr KEL_EngineFrame kHsmFrame{.runningText = kInProgress,
                                    .startError = "Unable to start process",
                                    .delays = &KEL_ENGINE_COPY_DELAYS,
                                    .statusRows = KEL_HSM_STATUS_ROWS,
                                    .statusCount = 5};

bool IsSet(KEL_Event* event) { return event && event->GetState() == 1; }

}  // namespace

KEL_HsmEngine::KEL_HsmEngine(KEL_QuorConfig* config, KEL_QuorConfigUser* configUser)
    : KEL_EngineBase(config, configUser, kHsmFrame),
      m_operations(configUser),
      m_destDirs(GetProcessLog()),
      m_pump(KEL_WritePumpParts{.owner = "KEL_HsmEngine",
                                .engine = this,
                                .output = &m_outputQueue,
                                .free = &m_freeQueue,
                                .workers = &m_workerQueue,
                                .taskCount = kTaskCount,
                                .pause = &m_pauseEvent,
                                .abort = &m_abortEvent,
                                .fileDelay = &m_fileDelay,
                                .elapsedMs = &m_elapsedMs,
                                .stopped = &m_stopped,
                                .counterMutex = &m_counterMutex,
                                .consErrors = &m_consErrors,
                                .errorFiles = &m_tally.errorFiles,
                                .logType = KEL_PROCOP_HSM,
                                .now = [this] { return RetryNow(); },
                                .returnFree = [this](KEL_FileTask* task) { ReturnFree(task); }}) {
  SetProcessStatus(KEL_STATE_PENDING);
}

KEL_HsmEngine::~KEL_HsmEngine() {
  m_pauseEvent.Set();
  StopEngineThread(kStopWaitMs, "KEL_HsmEngine::~KEL_HsmEngine");
  ClearAll();
}

int KEL_HsmEngine::ResetAll() {
  m_tally.totalFiles.store(0);
  m_tally.totalSpace.store(0);
  m_processFiles.store(0);
  m_processSpace.store(0);
  m_tally.errorFiles.store(0);
  {
    std::lock_guard<std::mutex> lock(m_counterMutex);
    m_consErrors = 0;
  }
  m_elapsedMs.store(0);
  m_tally.filesPerSec.store(0);
  m_tally.progress.store(0);
  m_stopped.store(0);
  SetAbort(0);
  SetAbortError(-1);
  SetStopping(0);
  m_abortEvent.Reset();
  m_results.Clear();
  m_destDirs.Clear();
  if (GetProcessLog()) GetProcessLog()->Clear();
  SetProcessStatus(KEL_STATE_PENDING);
  SetStatusString(KEL_PENDING_STATUS_TEXT);
  return 1;
}

int KEL_HsmEngine::AddExcludes(KEL_ConfigObj* params, const std::vector<std::string>& inputs) {
  KEL_QuorConfigUser* excludeUser = GetConfigUser();
  if (!m_scanner->AddRunExcludes(
          params, excludeUser ? excludeUser->GetDefaultProfile()->GetExcludeDirs() : nullptr)) {
    return 0;
  }
  // An action folder inside an input folder would hand the workers their
  // own output again, one level deeper each time: the walk leaves it out,
  // under the name the walk reaches it by (the input's spelling, links in
  // it included). Nested under other names (the action folder a link or a
  // bind mount into the input, or the input one into an action folder's
  // tree), the run is refused.
  if (!KEL_HsmCheckRootsApart(m_operations, inputs)) return 0;
  for (size_t i = 0; i < m_operations.GetCount(); ++i) {
    const KEL_HsmAction* action = m_operations.GetOperation(i)->GetAction();
    if (!action->IsFolderType()) continue;
    const std::string folder = action->GetNormalizedValue();
    for (const std::string& input : inputs) {
      std::string walked;
      if (KEL_HsmWalkedActionFolder(folder, input, &walked) &&
          !m_scanner->AddExcludeDirectory(walked.c_str()))
        return 0;
    }
  }
  return 1;
}

int KEL_HsmEngine::Init(const KEL_HsmOperationList* operations, KEL_ConfigObj* params,
                        const std::vector<std::string>& dirs,
                        const std::vector<std::string>& files) {
  ResetAll();
  ClearAll();
  if (!operations || !m_operations.SetContent(operations)) return 0;
  m_params = params;
  if (m_operations.GetCount() == 0) {
    KEL_REPORT(KEL_LEVEL_ERROR, "No file organizing operations defined.");
    return 0;
  }
  for (size_t i = 0; i < m_operations.GetCount(); ++i) {
    if (!m_operations.GetOperation(i)->Validate()) return 0;
  }
  for (size_t i = 0; i < m_operations.GetCount(); ++i) {
    KEL_HsmOperation* operation = m_operations.GetOperation(i);
    if (!operation->Init(GetConfig(), params)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Unable to init HSM operation - %s", operation->GetName());
      return 0;
    }
  }
  const KEL_ProcessOptions* options = m_operations.GetOperation(0)->GetOptions();
  m_retryCount = options->GetRetryCount();
  m_retryTimeOut = options->GetRetryTimeOut();
  m_maxPendingTask = options->GetMaxPendingTask();
  m_showProgress = options->GetShowProgress() ? 1 : 0;
  m_fileDelay.store(options->GetFileDelay());
  m_blockDelay.store(options->GetBlockDelay());
  m_perfMode.store(options->GetPerfMode());

  KEL_QuorConfigUser* user = GetConfigUser();
  m_scanner = std::make_unique<KEL_FileScanner>(user, GetProcessLog());
  m_scanner->SetScanMode(user ? user->GetDefaultProfile()->GetFileScannerMode() : 0);
  m_scanner->SetSubmitDirLinks(1);
  // FIFOs, sockets and device nodes are counted as skipped, never passed over.
  m_scanner->SetSubmitSpecialFiles(1);
  // The actions check that a file is still the scanned one.
  m_scanner->SetRecordScanIdentity(1);
  // Each file comes with the folder the walk listed it in, held open: the
  // actions reach it there instead of opening the chain from the root.
  m_scanner->SetHoldFolders(1);
  m_scanner->SetParams(params);
  // An input with a ".." component is refused, logged (an error of the
  // run) and left out; an input folder that is a link goes as the link.
  std::vector<std::string> inputDirs;
  std::vector<std::string> inputFiles;
  m_tally.errorFiles.fetch_add(
      KEL_HsmSplitInputs(GetProcessLog(), dirs, files, &inputDirs, &inputFiles));
  m_scanner->SetSubmitLinkInputs(1);
  // A folder passed over because another input (a bind mount of it)
  // walked it already: its files come under the other name, and the run
  // says so.
  m_scanner->SetLogRepeatedInputs(1);
  m_inputFiles = inputFiles;
  if (!inputFiles.empty() && !m_scanner->AddInputFiles(inputFiles)) return 0;
  m_inputDirs.clear();
  m_heldRoots.clear();
  for (const std::string& dir : inputDirs) {
    std::string path = KEL_NormalizePathString(dir, 1);
    if (path.empty() || !KEL_IsPathExists(path.c_str())) {
      KEL_REPORT(KEL_LEVEL_ERROR, "The specified input directory (%s) does not exist",
                 dir.c_str());
      return 0;
    }
    if (!m_scanner->AddInputDirectory(path.c_str(), "*")) return 0;
    m_inputDirs.push_back(path);
    // Held from now on: the actions reach the files from this folder.
    std::string root = path;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    uint32_t error = 0;
    m_heldRoots[root].OpenRoot(root.c_str(), &error);
  }
  if (!AddExcludes(params, m_inputDirs)) return 0;
  m_scanner->SetInputQueue(&m_freeQueue);
  m_scanner->SetOutputQueue(&m_outputQueue);
  m_scanner->SetFileDelay(m_fileDelay.load());

  if (!KEL_FileTask::MakePool(kTaskCount, &m_freeQueue, &m_tasks)) {
    ClearAll();
    return 0;
  }

  // No worker would leave the run waiting forever.
  const uint32_t count = options->GetStreamCount() ? options->GetStreamCount() : 1;
  for (uint32_t i = 0; i < count; ++i) {
    tagKEL_HSM_RUN_SERVICES services;
    services.log = GetProcessLog();
    services.destDirs = &m_destDirs;
    services.blockDelay = [this](const KEL_HsmOperation* op) { return GetBlockDelay(op); };
    services.beforeVerify = m_beforeVerify;
    services.beforeAction = m_beforeAction;
    services.heldRoots = &m_heldRoots;
    services.followDirLinks =
        user && user->GetAdvancedOption(KEL_ADVOPT_FOLLOW_LINKS) ? 1 : 0;
    auto worker = std::unique_ptr<KEL_HsmWorker>(new (std::nothrow) KEL_HsmWorker(
        this, &m_workerQueue, &m_pauseEvent, &m_operations, std::move(services)));
    if (!worker || !worker->IsValid() || !worker->Start()) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create copy worker");
      ClearAll();
      return 0;
    }
    worker->SetIndex(i);
    m_workers.push_back(std::move(worker));
  }

  if (m_showProgress) {
    const int follow = user && user->GetAdvancedOption(KEL_ADVOPT_FOLLOW_LINKS);
    m_scout = std::make_unique<KEL_DirScout>(24, follow ? 1 : 0);
    if (!m_scout->Explore(m_inputDirs, &m_inputFiles)) {
      ClearAll();
      return 0;
    }
  }
  return 1;
}

uint32_t KEL_HsmEngine::GetBlockDelay(const KEL_HsmOperation* operation) const {
  // The first operation's delay follows the performance mode of the run.
  if (!operation || operation->GetId() == 0) return m_blockDelay.load();
  return operation->GetOptions()->GetBlockDelay();
}

uint64_t KEL_HsmEngine::RetryNow() const { return KEL_GetTickCount64() + m_retryClockSkew.load(); }

void KEL_HsmEngine::SetAbortCode(uint32_t code) { m_pump.Abort(code); }

void KEL_HsmEngine::UpdateRates(uint64_t elapsedMs) {
  const double seconds = static_cast<double>(elapsedMs ? elapsedMs : 1) / 1000.0;
  const uint32_t files = m_tally.totalFiles.load();
  m_tally.filesPerSec.store(files / seconds);
  if (m_showProgress && m_scout && m_scout->GetProcessStatus() == 1) {
    const uint64_t total = m_scout->GetTotalFiles();
    if (total > 0 && total >= files)
      m_tally.progress.store(static_cast<uint32_t>(files * 100 / total));
  }
}

int KEL_HsmEngine::DoProcess() {
  if (!m_scanner || !m_scanner->StartProcess()) return 0;
  KEL_WritePump::Steps steps;
  steps.next = [this](uint32_t scannerState, KEL_FileTask** task) {
    return GetNextTask(scannerState, task);
  };
  steps.file = [this](KEL_FileTask* task) {
    if (!m_workerQueue.PutData(task)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_HsmEngine::DoProcess: WorkerQueue Push Error");
      ReturnFree(task);
    }
    return 1;
  };
  steps.rates = [this](uint64_t elapsedMs) { UpdateRates(elapsedMs); };
  steps.finalRates = [this](uint64_t elapsedMs) {
    if (m_tally.totalFiles.load() > 0) {
      UpdateRates(elapsedMs);
    } else {
      m_tally.filesPerSec.store(0);
    }
  };
  m_pump.Run(m_scanner.get(), steps);
  m_tally.progress.store(100);
  return 1;
}

size_t KEL_HsmEngine::GetPendingCount() { return m_pump.GetPendingCount(); }

void KEL_HsmEngine::ReturnFree(KEL_FileTask* task) {
  task->ReleaseFolder();
  m_freeQueue.PutData(task);
}

int KEL_HsmEngine::GetNextTask(uint32_t scannerState, KEL_FileTask** out) {
  const size_t pending = GetPendingCount();
  KEL_FileTask* task = nullptr;
  // A file waiting for a retry goes first once the scan is over or the
  // waiting list is full; a limit of 0 lets none wait behind a new file.
  if (pending == 0 || (pending < m_maxPendingTask && scannerState == 11)) {
    if (!m_outputQueue.GetData(&task, kStep)) return 0;
    *out = task;
    return 1;
  }
  // Retries only: the scan is over or the pending list is full.
  return m_pump.NextRetry(out);
}

int KEL_HsmEngine::ReleaseTask(int processed, KEL_FileTask* task) {
  if (!task) return 0;
  if (task->GetStatus() != 0) {
    std::lock_guard<std::mutex> lock(m_counterMutex);
    m_tally.totalFiles.fetch_add(1);
    m_tally.totalSpace.fetch_add(task->GetSize());
    if (processed) {
      m_processFiles.fetch_add(1);
      m_processSpace.fetch_add(task->GetSize());
    }
    m_consErrors = 0;
  } else {
    m_pump.Failed(task, m_retryCount, m_retryTimeOut, &m_tally.totalFiles);
  }
  ReturnFree(task);
  return 1;
}

void KEL_HsmEngine::ClearWorkingData() {
  // Workers first: each takes a cancel task or sees its stop event.
  m_pump.StopWorkers(&m_workers, nullptr);
  if (m_scanner && m_scanner->GetProcessStatus() != 10) m_scanner->StopAll();
  if (m_scout && m_scout->GetProcessStatus() == 11) m_scout->StopAll();
  m_pump.DrainQueues();
  m_destDirs.Clear();
}

void KEL_HsmEngine::ClearAll() {
  ClearWorkingData();
  KEL_FileTask* task = nullptr;
  while (m_freeQueue.GetData(&task, 0)) {
  }
  m_tasks.clear();
  m_scanner.reset();
  m_scout.reset();
  m_pump.ClearPending();
}

int KEL_HsmEngine::StopProcess(int canceled) {
  SetStopping(1);
  m_pauseEvent.Set();
  StopEngineThread(kStopWaitMs, "KEL_HsmEngine::StopProcess");
  if (canceled) m_stopped.store(1);
  ClearWorkingData();
  // Files still waiting for a retry are failures of this run.
  m_pump.FailPending();
  if (IsSet(&m_abortEvent)) SetAbort(1);
  // Every failure the run logged counts, the walk's own too (a folder
  // passed over because another input walked it): a run with errors never
  // shows fewer of them than its log.
  if (const KEL_ProcessLog* log = GetProcessLog()) {
    const uint64_t logged = log->GetAddedCount();
    if (logged > m_tally.errorFiles.load())
      m_tally.errorFiles.store(static_cast<uint32_t>(logged));
  }

  m_results.Clear();
  char total[64] = "", process[64] = "", time[64] = "", perf[64];
  KEL_FormatSize(m_tally.totalSpace.load(), total, sizeof total);
  KEL_FormatSize(m_processSpace.load(), process, sizeof process);
  KEL_FormatTime(m_elapsedMs.load(), time, sizeof time);
  std::snprintf(perf, sizeof perf, "%.2f Files/Sec", m_tally.filesPerSec.load());
  m_results.AddField("Total Files", m_tally.totalFiles.load());
  m_results.AddField("Total Space", total);
  m_results.AddField("Process Files", m_processFiles.load());
  m_results.AddField("Process Space", process);
  m_results.AddField("Process Time", time);
  m_results.AddField("Performance", perf);

  // A run whose thread failed (its scanner could not start) stays failed.
  SetFinalStatus(canceled);
  SetStopping(0);
  return 1;
}

int KEL_HsmEngine::UpdateStatusString() {
  char text[256];
  std::snprintf(text, sizeof text, "Total Files: %ld, Processed: %ld, Perf: %.2f Files/sec",
                static_cast<long>(m_tally.totalFiles.load()),
                static_cast<long>(m_processFiles.load()), m_tally.filesPerSec.load());
  SetStatusString(text);
  return 1;
}

int KEL_HsmEngine::UpdateCounters(tagKEL_QUOR_COUNTERS* counters) {
  if (!counters) return 0;
  *counters = tagKEL_QUOR_COUNTERS();
  counters->TotalFiles = m_tally.totalFiles.load();
  counters->TotalSpace = m_tally.totalSpace.load();
  counters->ProcessedFiles = m_processFiles.load();
  counters->ProcessedSpace = m_processSpace.load();
  return 1;
}


int KEL_HsmStatusValue(uint32_t row, uint32_t totalFiles, uint32_t processFiles,
                       uint64_t processSpace, double filesPerSec, uint64_t elapsedMs,
                       char* buffer, size_t length) {
  if (!buffer || length == 0) return 0;
  if (row == 0) {
    std::snprintf(buffer, length, "%lu", static_cast<unsigned long>(totalFiles));
    return 1;
  }
  return KEL_EngineBase::FormatStatusRow(row - 1, processFiles, processSpace, filesPerSec,
                                         "Files/Sec", elapsedMs, buffer, length);
}

int KEL_HsmEngine::GetStatusValue(uint32_t row, char* buffer, size_t length) {
  return KEL_HsmStatusValue(row, m_tally.totalFiles.load(), m_processFiles.load(),
                            m_processSpace.load(), m_tally.filesPerSec.load(), m_elapsedMs.load(),
                            buffer, length);
}

// --- the saved command and the starter -----------------------------------

int KEL_HsmCommandOperation::Deserialize(const KEL_ConfigObj* data) {
  m_list.ClearAll();
  return m_list.Deserialize(data, nullptr);
}

int KEL_HsmCommandOperation::ExportXml(KEL_XmlExporter* exporter, uint32_t /*level*/) const {
  return m_list.ExportXml(exporter);
}

int KEL_HsmCommandOperation::ImportXml(const KEL_XmlElement* element, KEL_Command* /*command*/) {
  return m_list.ImportXml(element);
}

int KEL_HsmCommandOperation::InitDefaultOptions() {
  // An organiser has no default operations: the list stays as read.
  return 1;
}

int KEL_DoOrganize(KEL_TaskManager* manager, const KEL_HsmCommandOperation* operation,
                   const KEL_List<uint32_t>* dirs, const KEL_List<uint32_t>* files,
                   const char* name, KEL_TaskRef* out, uint32_t startMode, KEL_ActionCtrl* ctrl) {
  if (!operation) return 0;
  return KEL_StartEngineTask<KEL_TASK_ORGANIZE>(manager, "Organize Command ...", operation, dirs,
                                                files, name, out, startMode, ctrl,
                                                operation->GetList()->GetPrivilegedCopyFlags());
}

int KEL_DoOrganizeScan(KEL_TaskManager* manager, const KEL_HsmCommandOperation* operation,
                       const KEL_List<uint32_t>* dirs, const KEL_List<uint32_t>* files,
                       const char* name, KEL_TaskRef* out, uint32_t startMode,
                       KEL_ActionCtrl* ctrl) {
  if (!operation) return 0;
  // The scan only reads: no privileges to ask for.
  return KEL_StartEngineTask<KEL_TASK_ORGANIZE_SCAN>(manager, "Organize Scan Command ...",
                                                     operation, dirs, files, name, out, startMode,
                                                     ctrl);
}

int KEL_DoOrganizeProc(KEL_TaskManager* manager, const KEL_HsmCommandOperation* operation,
                       KEL_Task* previous, KEL_TaskRef* out, uint32_t startMode,
                       KEL_ActionCtrl* ctrl) {
  if (!manager || !operation || !previous) return 0;
  // The scan task's command name, else its type's ("Organize Preview Scanning").
  const std::string name = previous->GetCommandName();
  return KEL_StartEngineTask<KEL_TASK_ORGANIZE_PROC>(
      manager, "Organize Proc Command ...", operation, nullptr, nullptr, name.c_str(), out,
      startMode, ctrl, operation->GetList()->GetPrivilegedCopyFlags(), previous);
}

namespace {

KEL_QuorProcessManager* BuildOrganize(KEL_TaskManager* manager, const tagKEL_STARTER_ARGS& args) {
  const auto* operation =
      KEL_TaskOperation<KEL_HsmCommandOperation>(args, "KEL_HsmEngine", "organize");
  if (!operation) return nullptr;
  if (args.taskType == KEL_TASK_ORGANIZE_SCAN) {
    return KEL_MakeEngine<KEL_HsmPreviewScan>(manager, [&](KEL_HsmPreviewScan* scan) {
      return scan->Init(operation->GetList(), manager->GetParams(), KEL_InputNames(args.dirs),
                        KEL_InputNames(args.files));
    });
  }
  if (args.taskType == KEL_TASK_ORGANIZE_PROC) {
    return KEL_MakeEngine<KEL_HsmPreviewProc>(
        manager, [&](KEL_HsmPreviewProc* proc) { return proc->Init(operation->GetList()); });
  }
  return KEL_MakeEngine<KEL_HsmEngine>(manager, [&](KEL_HsmEngine* engine) {
    return engine->Init(operation->GetList(), manager->GetParams(), KEL_InputNames(args.dirs),
                        KEL_InputNames(args.files));
  });
}

// A saved organize command always runs directly.
int RunOrganizeCommand(KEL_TaskManager* manager, KEL_CommandOperation* operation,
                       uint32_t /*commandType*/, const char* name, const KEL_List<uint32_t>* dirs,
                       const KEL_List<uint32_t>* files, uint32_t startMode) {
  auto* organize = dynamic_cast<KEL_HsmCommandOperation*>(operation);
  if (!organize) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Error loading organize command - %s", name ? name : "");
    return 0;
  }
  organize->GetList()->SetProcessMode(KEL_HSM_MODE_DIRECT);
  return KEL_DoOrganize(manager, organize, dirs, files, name, nullptr, startMode, nullptr);
}

}  // namespace

const tagKEL_ENGINE_DESCRIPTOR KEL_HsmEngineDescriptor = {
    .name = "organize",
    .taskTypes = KEL_ENGINE_TYPE(KEL_TASK_ORGANIZE) | KEL_ENGINE_TYPE(KEL_TASK_ORGANIZE_SCAN) |
                 KEL_ENGINE_TYPE(KEL_TASK_ORGANIZE_PROC),
    .commandTypes = KEL_ENGINE_TYPE(1),
    .builder = BuildOrganize,
    .runner = RunOrganizeCommand,
    .operationFactory = KEL_NewCommandOperation<KEL_HsmCommandOperation>,
    .changesFiles = 1,
};
