// Threads and queues of one search:
//
//   free queue --> scanner threads --> work queue --> search worker (one)
//       ^                                                  |
//       +------------ ReleaseTask <------------------------+
//                  (results lock: report, counters)
//
// The engine thread only watches: the end of the scan, MaxResult, the
// rates, pause and stop; files go from the scanner to the worker directly.
//
// 64 tasks go round; the run is over when the scanner has finished and
// every task it submitted has come back through ReleaseTask.

#include "core/search/KEL_SearchEngine.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "core/base/KEL_StringList.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/config/libquor.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/log/KEL_ProcessOp.h"
#include "core/pipeline/KEL_FileTask.h"
#include "core/search/KEL_SearchReporter.h"
#include "core/tasks/KEL_ActionCtrl.h"
#include "core/tasks/KEL_EngineGlue.h"
#include "core/tasks/KEL_TaskManager.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"
#include "platform/sync/KEL_Wait.h"
#include "platform/text/KEL_DisplayText.h"
#include "platform/text/KEL_Text.h"
#include "platform/time/KEL_Clock.h"

namespace {

// How often the engine thread looks at the run while the scan goes on, and
// once it is over (when the last files are about to come back).
constexpr uint32_t kWatchMs = 20;
constexpr uint32_t kEndWatchMs = 1;
constexpr uint64_t kRateStepMs = 200;
// How long a stop waits for the engine thread: it looks at its stop event
// at least every queue wait.
constexpr uint32_t kStopWaitMs = 5000;
constexpr uint32_t kEmailPollMs = 200;

constexpr const char* kSearchStatusRows[] = {"Search Results", "Total Files", "Total Space",
                                             "Performance", "Process Time"};
// Pausing leaves the status text as it is.
constexpr KEL_EngineFrame kSearchFrame{.runningText = "Search In Progress, Please Wait ...",
                                       .startError = "Unable to start process",
                                       .pausedText = nullptr,
                                       .delays = &KEL_ENGINE_SCAN_DELAYS,
                                       .statusRows = kSearchStatusRows,
                                       .statusCount = 5,
                                       .threadResultOne = true};

}  // namespace

KEL_SearchEngine::KEL_SearchEngine(KEL_QuorConfig* config, KEL_QuorConfigUser* configUser)
    : KEL_EngineBase(config, configUser, kSearchFrame),
      m_scanner(configUser, GetProcessLog()),
      m_operation(configUser),
      m_report(config, configUser) {
  if (!m_pauseEvent.IsValid() || !m_workQueue.IsValid() ||
      !m_freeQueue.IsValid() || !m_report.IsValid()) {
    m_valid = 0;
  }
}

KEL_SearchEngine::~KEL_SearchEngine() {
  m_pauseEvent.Set();
  StopEngineThread(kStopWaitMs, "KEL_SearchEngine::~KEL_SearchEngine");
  ReleaseWorkers();
  m_scanner.ClearAll();
  DrainQueues();
  m_tasks.clear();
}

// --- preparing a run -----------------------------------------------------------

int KEL_SearchEngine::Init(const KEL_SearchOperation* operation, KEL_ConfigObj* params,
                           const KEL_List<uint32_t>* dirs, const KEL_List<uint32_t>* files) {
  ResetAll();
  if (!operation || !m_operation.SetContent(operation)) return 0;
  m_operation.SetFileNameAutoMatch(0);
  if (!m_operation.SetInputs(dirs, files)) return 0;

  m_scanner.ClearAll();
  m_scanner.SetScanMode(m_operation.GetScanningMode());
  if (files && files->GetCount() > 0) {
    std::vector<std::string> names;
    for (auto* node = files->GetHead(); node; node = node->GetNext())
      names.emplace_back(node->GetName() ? node->GetName() : "");
    if (!m_scanner.AddInputFiles(names)) return 0;
  }

  // A pattern with "*" is a file mask: the scanner matches walked files
  // against it (ASCII case-insensitively), so the substring test is left to
  // files given directly.
  std::string mask = "*";
  if (std::strchr(m_operation.GetFileNamePattern(), '*')) {
    mask = m_operation.GetFileNamePattern();
    m_operation.SetFileNameAutoMatch(1);
  }
  if (dirs) {
    for (auto* node = dirs->GetHead(); node; node = node->GetNext()) {
      const char* dir = node->GetName() ? node->GetName() : "";
      if (!KEL_IsPathExists(dir)) {
        KEL_REPORT(KEL_LEVEL_ERROR, "The specified input directory (%s) does not exist", dir);
        return 0;
      }
      if (!m_scanner.AddInputDirectory(dir, mask.c_str())) return 0;
    }
  }

  if (!m_scanner.AddRunExcludes(params, m_operation.GetExcludeDirs())) return 0;

  if (!m_operation.Init(GetConfig(), params)) return 0;

  m_scanner.SetFileDelay(m_operation.GetProcessOptions()->GetFileDelay());
  KEL_QuorConfigUser* user = GetConfigUser();
  m_scanner.SetShowScanningErrors(
      user && user->GetAdvancedOption(KEL_ADVOPT_SHOW_SCAN_ERRORS) != 0 ? 1 : 0);
  m_scanner.SetInputQueue(&m_freeQueue);
  m_scanner.SetOutputQueue(&m_workQueue);
  m_scanner.SetHoldFolders(1);
  // A search by name alone reads a file's status only for what it reports
  // (the worker reads it relative to the held folder), unless the walk is
  // shared by several walkers, which then read it side by side.
  m_scanner.SetFileStatusOnDemand(m_operation.DecidesByName() && m_operation.GetScanningMode() == 0);

  if (!KEL_FileTask::MakePool(KEL_SEARCH_TASK_COUNT, &m_freeQueue, &m_tasks)) {
    ClearWorkingData();
    return 0;
  }

  for (uint32_t i = 0; i < m_workerCount; ++i) {
    auto worker = std::unique_ptr<KEL_SearchWorker>(new (std::nothrow) KEL_SearchWorker(
        this, &m_operation, &m_workQueue, &m_pauseEvent));
    if (!worker || !worker->IsValid() || !worker->Start()) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create find worker");
      worker.reset();
      ClearWorkingData();
      return 0;
    }
    worker->SetWorkerId(i);
    m_workers.push_back(std::move(worker));
  }
  return 1;
}

// --- the run -----------------------------------------------------------------

int KEL_SearchEngine::IsScanOver() {
  // The scanner's status is 11 while its workers walk, 1 once all have
  // finished and 0 (with its abort code) once one failed; a failed walk
  // submits nothing more, so it ends the scan too.
  return m_scanner.GetProcessStatus() != KEL_STATE_RUNNING;
}

void KEL_SearchEngine::AddProcessTime(uint64_t ms) {
  const uint64_t total = m_tally.processTime.load() + ms;
  m_tally.processTime.store(total);
  if (total)
    m_tally.filesPerSec.store(m_processedFiles.load() / (static_cast<double>(total) / 1000.0));
}

int KEL_SearchEngine::RunLoop() {
  if (!m_scanner.StartProcess()) return 0;
  uint64_t mark = KEL_GetTickCount64();
  KEL_Event* stop = GetStopEvent();
  do {
    // Every submitted task has come back once the worker returned as many
    // as the scanner submitted; none is in a queue or in a thread then.
    if (IsScanOver() && m_processedFiles.load() >= m_scanner.GetTaskCount()) break;
    const bool stopped = stop->Wait(IsScanOver() ? kEndWatchMs : kWatchMs) == KEL_WAIT_SIGNALLED;
    const uint64_t now = KEL_GetTickCount64();
    if (now - mark >= kRateStepMs) {
      AddProcessTime(now - mark);
      mark = now;
    }
    m_pauseEvent.Wait(KEL_INFINITE);
    if (stopped || stop->Wait(0) == KEL_WAIT_SIGNALLED) {
      SetInterrupted(1);
      break;
    }
  } while (GetResultCount() < m_operation.GetMaxResult());

  if (m_scanner.GetProcessStatus() == KEL_STATE_FAILED && m_scanner.IsAborted()) {
    SetAbortError(static_cast<int>(m_scanner.GetAbortStatusCode()));
    SetAbort(1);
  }
  AddProcessTime(KEL_GetTickCount64() - mark);
  if (m_tally.processTime.load() == 0) m_tally.processTime.store(1);
  const uint32_t files = m_processedFiles.load();
  m_tally.filesPerSec.store(
      files ? files / (static_cast<double>(m_tally.processTime.load()) / 1000.0) : 0.0);
  return 1;
}

int KEL_SearchEngine::ReleaseTask(int match, KEL_FileTask* task) {
  return ReleaseTasks(&match, &task, 1);
}

int KEL_SearchEngine::ReleaseTasks(const int* matches, KEL_FileTask* const* tasks,
                                   uint32_t count) {
  if (count == 0) return 1;
  {
    std::lock_guard<std::mutex> lock(m_resultsMutex);
    uint64_t space = 0;
    for (uint32_t i = 0; i < count; ++i) {
      KEL_FileTask* task = tasks[i];
      // The report refuses files beyond MaxResult; that is no error.
      if (matches[i] < 0) {
        // A file its rules could not read is in neither result; a stop
        // that cut the read short is no error.
        if (GetStopEvent()->Wait(0) != KEL_WAIT_SIGNALLED) {
          m_tally.errorFiles.store(m_tally.errorFiles.load() + 1);
          GetProcessLog()->AddError(KEL_PROCOP_SCAN, task->GetFullName(), "File Access Error");
        }
      } else if (matches[i] && m_report.AddResult(&m_operation, task)) {
        m_matchSpace.store(m_matchSpace.load() + task->GetSize());
      }
      space += task->GetSize();
    }
    m_processedSpace.store(m_processedSpace.load() + space);
    // Counted last: the run ends once every submitted task is counted.
    m_processedFiles.store(m_processedFiles.load() + count);
  }
  for (uint32_t i = 0; i < count; ++i) tasks[i]->ReleaseFolder();
  m_freeQueue.PutBatch(tasks, count);
  return 1;
}

void KEL_SearchEngine::ReleaseWorkers() {
  for (auto& worker : m_workers) {
    if (worker->GetState() != KEL_STATE_RUNNING) continue;
    auto* cancel = new (std::nothrow) KEL_FileTask(KEL_FileTaskKind::kCancel);
    if (!cancel) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create cancel task");
      break;
    }
    // A full queue: the worker ends by its stop event alone.
    if (!m_workQueue.PutData(cancel)) delete cancel;
  }
  for (auto& worker : m_workers) worker->Stop();
  m_workers.clear();
}

void KEL_SearchEngine::DrainQueues() {
  KEL_FastDataQueue<KEL_FileTask*>* queues[] = {&m_workQueue, &m_freeQueue};
  for (auto* queue : queues) {
    KEL_FileTask* task = nullptr;
    while (queue->GetData(&task, 0)) {
      // The run's own tasks belong to m_tasks; only cancel tasks are loose.
      if (task->GetTaskType() == KEL_FileTaskKind::kCancel) delete task;
    }
  }
}

int KEL_SearchEngine::StopProcess(int canceled) {
  SetStopping(1);
  // The workers learn of the stop before a pause lets them go, so that a
  // paused run takes no more files at its stop.
  for (auto& worker : m_workers) worker->GetStopEvent()->Set();
  // No thread may stay held by a pause.
  m_pauseEvent.Set();
  StopEngineThread(kStopWaitMs, "KEL_SearchEngine::StopProcess");
  m_scanner.StopAll();
  ReleaseWorkers();
  DrainQueues();
  // Folders the walk could not read are left out of every total.
  SetLeftOutCount(m_scanner.GetDeniedDirCount());
  m_report.SetSkippedDirs(m_scanner.GetDeniedDirCount());
  m_report.UpdateResults(&m_operation, m_processedFiles.load(), m_processedSpace.load(),
                         m_tally.processTime.load(), m_tally.filesPerSec.load());
  ClearWorkingData();
  if (canceled) SetInterrupted(1);
  // A run that failed (its scanner did not start) stays failed.
  SetFinalStatus(IsInterrupted());
  if (GetProcessStatus() != KEL_STATE_FAILED) UpdateStatusString();
  SetStopping(0);
  return 1;
}

int KEL_SearchEngine::ResetAll() {
  m_workerCount = 1;
  SetStopping(0);
  SetInterrupted(0);
  SetAbort(0);
  SetAbortError(-1);
  SetProcessStatus(KEL_STATE_PENDING);
  m_processedFiles.store(0);
  m_processedSpace.store(0);
  m_matchSpace.store(0);
  m_tally.errorFiles.store(0);
  m_tally.processTime.store(0);
  m_tally.filesPerSec.store(0);
  if (GetProcessLog()) GetProcessLog()->Clear();
  m_report.ClearAll();
  return 1;
}

int KEL_SearchEngine::ClearAll() {
  m_processedFiles.store(0);
  m_processedSpace.store(0);
  m_matchSpace.store(0);
  m_tally.processTime.store(0);
  m_tally.filesPerSec.store(0);
  ClearWorkingData();
  m_report.ClearAll();
  return 1;
}

int KEL_SearchEngine::ClearWorkingData() {
  ReleaseWorkers();
  DrainQueues();
  m_tasks.clear();
  m_scanner.ClearWorkingData();
  return 1;
}

// --- state files ---------------------------------------------------------------

int KEL_SearchEngine::SaveState(const char* path) {
  if (!m_report.Save(path, nullptr)) return 0;
  return ClearState();
}

int KEL_SearchEngine::LoadState(const char* path) {
  ClearState();
  const int ok = m_report.Load(path);
  m_matchSpace.store(m_report.GetResultSpace());
  return ok;
}

int KEL_SearchEngine::ClearState() {
  m_report.ClearData();
  return 1;
}

// --- settings and counters -------------------------------------------------------

int KEL_SearchEngine::UpdateCounters(tagKEL_QUOR_COUNTERS* counters) {
  if (!counters) return 0;
  *counters = tagKEL_QUOR_COUNTERS{};
  counters->TotalFiles = m_processedFiles.load();
  counters->TotalSpace = m_processedSpace.load();
  counters->MatchingFiles = GetResultCount();
  counters->MatchingSpace = m_matchSpace.load();
  return 1;
}

int KEL_SearchEngine::UpdateStatusString() {
  if (IsAbort()) {
    char error[256] = "";
    KEL_QuorGetErrorDescr(static_cast<uint32_t>(GetAbortError()), error, sizeof error);
    SetStatusString((std::string(error) + ", Operation Aborted").c_str());
    return 1;
  }
  const char* state = "Search Completed";
  if (GetProcessStatus() == KEL_STATE_RUNNING) {
    state = "Search In Progress";
  } else if (IsInterrupted()) {
    state = "Search Canceled";
  } else if (GetProcessLogErrorCount() != 0 || GetLeftOutCount() != 0) {
    state = "Search Completed With Errors";
  }
  const uint32_t count = GetResultCount();
  const bool top = count != 0 && count == m_operation.GetMaxResult();
  char number[32] = "No";
  if (count) std::snprintf(number, sizeof number, "%s%lu", top ? "Top " : "", static_cast<unsigned long>(count));
  char text[256];
  std::snprintf(text, sizeof text, "%s, %s Matching File%s %s", state, number, count == 1 ? "" : "s",
                top ? "Displayed" : "Found");
  SetStatusString(text);
  return 1;
}

int KEL_SearchEngine::BuildProgressString(char* buffer, size_t length) {
  if (!buffer || length == 0) return 0;
  const uint32_t count = GetResultCount();
  std::snprintf(buffer, length, "Found: %lu File%s, %s", static_cast<unsigned long>(count),
                count == 1 ? "" : "s", KEL_FormatSizeString(m_matchSpace.load()).c_str());
  return 1;
}

int KEL_SearchEngine::GetStatusValue(uint32_t row, char* buffer, size_t length) {
  // The first row counts what the run found; the four default rows follow.
  if (!buffer || length == 0) return 0;
  if (row == 0) {
    std::snprintf(buffer, length, "%lu", static_cast<unsigned long>(GetResultCount()));
    return 1;
  }
  return FormatStatusRow(row - 1, m_processedFiles.load(), m_processedSpace.load(),
                         m_tally.filesPerSec.load(), "Files/Sec", m_tally.processTime.load(),
                         buffer, length);
}

// --- end of the task ---------------------------------------------------------------

void KEL_SearchEngine::OnTaskEnd(KEL_TaskManager* /*manager*/, KEL_Task* task, int canceled) {
  if (task) {
    task->SetShowResults(1);
    task->SetResultCount(GetResultCount());
  }
  if (canceled) return;
  const uint32_t count = GetResultCount();
  if (m_operation.GetSaveReport() && count != 0 &&
      !m_report.SaveReport(m_operation.GetReportType(), m_operation.GetReportFile())) {
    SetProcessStatus(KEL_STATE_FAILED);
  }
  if (m_operation.GetEnableActions() && count > m_operation.GetActionResultCount()) {
    int started = 0;
    const std::string name = task ? task->GetCommandName() : std::string();
    if (!ExecuteActions(name.c_str(), &started)) SetProcessStatus(KEL_STATE_FAILED);
    if (task && started) task->SetStartedCommands(1);
  }
}

int KEL_SearchEngine::ExecuteActions(const char* /*taskName*/, int* startedCommands) {
  if (startedCommands) *startedCommands = 0;
  KEL_ActionCtrl* ctrl = GetActionCtrl();
  if (!ctrl) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SearchEngine::ExecuteActions: action controller is not set");
    return 0;
  }
  KEL_QuorConfigUser* user = GetConfigUser();
  const char* address = m_operation.GetEmailAddress();
  if (user && user->GetEnableEmail() && m_operation.GetSendNotification() && *address) {
    KEL_StringList lines;
    KEL_SearchReporter reporter;
    if (!reporter.StartExport(&m_report, 0, &lines)) return 0;
    KEL_Event* taskStop = ctrl->GetTask() ? ctrl->GetTask()->GetStopEvent() : nullptr;
    while (reporter.GetProcessStatus() == KEL_STATE_RUNNING) {
      // A task stopped meanwhile sends nothing.
      if (taskStop && taskStop->Wait(0) == KEL_WAIT_SIGNALLED) {
        reporter.StopAll();
        return 0;
      }
      reporter.Wait(kEmailPollMs);
    }
    if (reporter.GetProcessStatus() != KEL_STATE_COMPLETED) return 0;
    KEL_REPORT(KEL_LEVEL_INFO, "Sending File Search Notification");
    if (!ctrl->SendHtmlNotification(user, address, "Quorix Search Notification", &lines)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Unable to send e-mail notification to - %s", address);
      return 0;
    }
    KEL_REPORT(KEL_LEVEL_INFO, "Notification sent to - %s", address);
  }
  if (m_operation.GetExecuteUserCommand() && *m_operation.GetUserCommandName()) {
    if (!ctrl->ExecuteUserCommand(m_operation.GetUserCommandName(), nullptr, nullptr, 0)) return 0;
    if (startedCommands) *startedCommands = 1;
  }
  if (m_operation.GetExecuteCustomCommand() && *m_operation.GetCustomCommandName()) {
    if (!ctrl->ExecuteCustomCommand(m_operation.GetCustomCommandName())) return 0;
  }
  return 1;
}

// --- the saved command and the starter ---------------------------------------------

int KEL_SearchCommandOperation::ExportXml(KEL_XmlExporter* exporter, uint32_t /*level*/) const {
  return m_operation.ExportXml(exporter);
}

int KEL_SearchCommandOperation::ImportXml(const KEL_XmlElement* element, KEL_Command* /*command*/) {
  return m_operation.ImportXml(element);
}

int KEL_SearchCommandOperation::InitDefaultOptions() {
  m_operation = KEL_SearchOperation(m_user);
  uint32_t scanning = 0;
  m_operation.TakeProfileDefaults(&scanning);
  m_operation.SetScanningMode(scanning);
  return 1;
}

int KEL_DoSearch(KEL_TaskManager* manager, const KEL_SearchCommandOperation* operation,
                 const KEL_List<uint32_t>* dirs, const KEL_List<uint32_t>* files, const char* name,
                 KEL_TaskRef* out, uint32_t startMode, KEL_ActionCtrl* ctrl) {
  return KEL_StartEngineTask<KEL_TASK_SEARCH>(manager, "Search Command ...", operation, dirs, files,
                                              name, out, startMode, ctrl);
}

namespace {

KEL_QuorProcessManager* BuildSearch(KEL_TaskManager* manager, const tagKEL_STARTER_ARGS& args) {
  return KEL_BuildEngine<KEL_SearchCommandOperation, KEL_SearchEngine>(
      manager, args, "KEL_SearchEngine", "file search",
      [&](KEL_SearchEngine* engine, const KEL_SearchCommandOperation* operation) {
        return engine->IsValid() &&
               engine->Init(operation->GetOperation(), manager->GetParams(), args.dirs, args.files);
      });
}

}  // namespace

const tagKEL_ENGINE_DESCRIPTOR KEL_SearchEngineDescriptor =
    KEL_DescribeEngine<KEL_SearchCommandOperation, KEL_DoSearch>("file search", KEL_TASK_SEARCH,
                                                                 0, BuildSearch, 0);

void KEL_SearchEngine::OnBodyEnd(int ok) {
  // Cleared before the status tells the task manager the run is over.
  if (!ok) ClearAll();
}
