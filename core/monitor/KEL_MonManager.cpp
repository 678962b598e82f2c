#include "core/monitor/KEL_MonManager.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/base/KEL_StringList.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/config/KEL_ReportTarget.h"
#include "core/config/libquor.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/monitor/KEL_MonReporter.h"
#include "core/pipeline/KEL_FileTask.h"
#include "core/rules/KEL_SearchRuleList.h"
#include "core/tasks/KEL_ActionCtrl.h"
#include "core/tasks/KEL_EngineGlue.h"
#include "core/tasks/KEL_TaskManager.h"
#include "platform/dir/KEL_FileInfo.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"
#include "platform/sync/KEL_Wait.h"
#include "platform/text/KEL_DisplayText.h"
#include "platform/time/KEL_Clock.h"
#include "platform/watch/KEL_FileSystemMonitor.h"

namespace {

constexpr const char* kMonitoringText = "Monitoring ...";
// How long the task-manager thread waits for the run thread at a stop: the
// run notices its stop event within one 100 ms turn, the watchers within
// their own poll step.
constexpr uint32_t kStopWaitMs = 5000;

int Callback(const tagKEL_FSMON_CHANGE* change, void* context) {
  return static_cast<KEL_MonManager*>(context)->QueueChange(change);
}

// How long the run thread waits for a change before it looks at its stop
// event and the watchers again.
constexpr uint32_t kQueueWaitMs = 100;

// Polls a reporter until it leaves state 11. The action runs on the
// task-manager thread: a stop of the task (its stop event, set as soon as
// the stop is asked for) ends the wait and the export at once, and the
// action counts as failed.
int WaitForReporter(KEL_MonReporter* reporter, uint32_t stepMs, KEL_Event* stop) {
  for (;;) {
    if (stop ? stop->Wait(0) == KEL_WAIT_SIGNALLED : 0) {
      reporter->StopAll();
      return 0;
    }
    if (reporter->GetProcessStatus() != KEL_STATE_RUNNING) break;
    if (stop) {
      stop->Wait(stepMs);
    } else {
      KEL_Sleep(stepMs);
    }
  }
  return reporter->GetProcessStatus() == KEL_STATE_COMPLETED;
}

constexpr KEL_EngineFrame kMonFrame{.runningText = kMonitoringText, .threadResultOne = true};

}  // namespace

KEL_MonManager::KEL_MonManager(KEL_QuorConfig* config, KEL_QuorConfigUser* configUser)
    : KEL_EngineBase(config, configUser, kMonFrame), m_operation(configUser) {}

KEL_MonManager::~KEL_MonManager() {
  m_pauseEvent.Set();
  StopEngineThread(kStopWaitMs, "KEL_MonManager::~KEL_MonManager");
  StopWorkers();
  LockReport();
  m_report.ClearAll();
  UnlockReport();
}

int KEL_MonManager::Init(const KEL_MonOperation* operation, const std::vector<std::string>& dirs,
                         KEL_ConfigObj* params) {
  ResetAll();
  m_dirs.clear();
  if (!operation || !m_operation.SetContent(operation)) return 0;
  KEL_List<uint32_t> inputs;
  for (const std::string& dir : dirs) {
    if (!inputs.AddItem(KEL_INPUT_DIRECTORY, dir.c_str())) return 0;
  }
  if (!m_operation.SetInputs(&inputs, nullptr)) return 0;
  m_rules = m_operation.GetSearchRules();
  if (dirs.empty()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Disk Monitor: No input directories specified.");
    return 0;
  }
  for (const std::string& dir : dirs) {
    if (!KEL_IsPathExists(dir.c_str())) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Disk Monitor: input directory (%s) does not exist.",
                 dir.c_str());
      return 0;
    }
    m_dirs.push_back(dir);
  }
  if (!m_rules->Init(GetConfig(), GetConfigUser(), params)) return 0;
  ++m_sessionId;
  return 1;
}

int KEL_MonManager::ResetAll() {
  SetProcessStatus(KEL_STATE_PENDING);
  m_paused = 0;
  m_walkCut = 0;
  m_rules = nullptr;
  m_tally.processTime = 0;
  m_tally.filesPerSec = 0;
  m_tally.totalSpace = 0;
  m_tally.totalFiles = 0;
  UnlockReport();
  if (GetProcessLog()) GetProcessLog()->Clear();
  m_report.ClearAll();
  return 1;
}

int KEL_MonManager::DoMonitor() {
  uint64_t mark = KEL_GetTickCount64();
  if (!StartWorkers()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_MonManager::DoMonitor: Cannot start process threads");
    StopWorkers();
    return 0;
  }
  int failed = 0;
  while (GetStopEvent()->Wait(0) != KEL_WAIT_SIGNALLED) {
    if (!DrainChanges(kQueueWaitMs)) {
      failed = 1;
      break;
    }
    uint64_t now = KEL_GetTickCount64();
    if (now - mark >= 100) {
      m_tally.processTime += now - mark;
      mark = now;
      double rate = static_cast<double>(m_tally.totalFiles.load()) /
                    (static_cast<double>(m_tally.processTime.load()) * 0.001);
      m_tally.filesPerSec = rate;
    }
    m_pauseEvent.Wait(KEL_INFINITE);
    if (!VerifyWorkersStatus(KEL_FSMON_RUNNING)) {
      failed = 1;
      break;
    }
  }
  // Each watcher hands on what the kernel still holds as it stops (a pause
  // for an action too): what it queued is recorded here, before the stop's
  // save reads the report.
  if (!StopWorkers() && !failed) m_walkCut = 1;
  if (!failed && !DrainChanges(0)) failed = 1;
  m_tally.processTime += KEL_GetTickCount64() - mark;
  if (m_tally.processTime.load() == 0) m_tally.processTime = 1;
  uint32_t changes = m_tally.totalFiles.load();
  m_tally.filesPerSec = changes ? static_cast<double>(changes) /
                               (static_cast<double>(m_tally.processTime.load()) * 0.001)
                         : 0.0;
  return failed ? 0 : 1;
}

int KEL_MonManager::StartWorkers() {
  for (const std::string& dir : m_dirs) {
    auto watcher = std::unique_ptr<KEL_FileSystemMonitor>(new (std::nothrow) KEL_FileSystemMonitor(
        dir.c_str(), m_operation.GetFlags(), m_operation.GetRecursive(), &m_pauseEvent));
    if (!watcher || !watcher->IsValid() || !watcher->Start(Callback, this)) {
      StopWorkers();
      return 0;
    }
    m_watchers.push_back(std::move(watcher));
  }
  return 1;
}

int KEL_MonManager::StopWorkers() {
  int whole = 1;
  while (!m_watchers.empty()) {
    std::unique_ptr<KEL_FileSystemMonitor> watcher = std::move(m_watchers.back());
    m_watchers.pop_back();
    watcher->Stop();
    if (!watcher->IsWatching()) whole = 0;
  }
  return whole;
}

int KEL_MonManager::VerifyWorkersStatus(uint32_t state) const {
  for (const auto& watcher : m_watchers) {
    if (watcher->GetState() != state) return 0;
  }
  return 1;
}

int KEL_MonManager::Evaluate(const char* path, const char* dir, const char* name,
                             const tagKEL_FILE_INFO* info) {
  KEL_FileTask task;
  task.SetFullName(path);
  task.SetFileName(name);
  task.SetDirName(dir);
  task.SetFileDate(&info->times);
  task.SetSize(info->size);
  task.SetAttributes(info->attributes);
  // Extension rules compare the capitalised extension, as the scanner
  // gives it.
  task.ExtractFileExtension();
  return m_rules->Evaluate(&task, GetStopEvent());
}

int KEL_MonManager::QueueChange(const tagKEL_FSMON_CHANGE* change) {
  // Queued also while paused: the run records it after the continue.
  bool wasEmpty = false;
  {
    std::lock_guard<std::mutex> lock(m_queueLock);
    wasEmpty = m_queue.empty();
    m_queue.push_back({change->kind, change->isDir, change->path, change->date, change->time});
  }
  // The run thread waits only for an empty queue: one wake per batch.
  if (wasEmpty) m_queueReady.notify_one();
  return 1;
}

int KEL_MonManager::DrainChanges(uint32_t waitMs) {
  std::deque<QueuedChange> batch;
  {
    std::unique_lock<std::mutex> lock(m_queueLock);
    if (m_queue.empty() && waitMs) {
      m_queueReady.wait_for(lock, std::chrono::milliseconds(waitMs),
                            [this] { return !m_queue.empty(); });
    }
    batch.swap(m_queue);
  }
  tagKEL_FSMON_CHANGE change;
  while (!batch.empty()) {
    const QueuedChange& queued = batch.front();
    if (queued.path.size() < sizeof change.path) {
      change.kind = queued.kind;
      change.isDir = queued.isDir;
      std::memcpy(change.path, queued.path.c_str(), queued.path.size() + 1);
      change.date = queued.date;
      change.time = queued.time;
      const int recorded = MonitorCallback(&change);
      if (recorded == 0) return 0;
      if (recorded == 2) {
        // Paused for an action: this change and the rest of the batch go
        // back before what the watchers queued since, in their order.
        std::lock_guard<std::mutex> lock(m_queueLock);
        for (auto it = batch.rbegin(); it != batch.rend(); ++it) {
          m_queue.push_front(std::move(*it));
        }
        return 1;
      }
    }
    batch.pop_front();
  }
  return 1;
}

int KEL_MonManager::MonitorCallback(const tagKEL_FSMON_CHANGE* change) {
  if (m_paused.load()) return 2;
  if (change->kind == 5) {
    // A lost queue leaves the report incomplete: say so in it, with the
    // time, and let the run end with errors.
    char dir[KEL_FSMON_PATH_SIZE];
    if (!KEL_GetDirName(change->path, dir, sizeof dir)) return 1;
    if (GetProcessLog()) {
      GetProcessLog()->AddError(KEL_PROCOP_SCAN, change->path, "Changes may have been lost");
    }
    LockReport();
    if (m_paused.load()) {
      UnlockReport();
      return 2;
    }
    m_report.SetChangesLost(change->date, change->time);
    const int added = m_report.AddChange(dir, KEL_GetFileName(change->path), nullptr, 5, 0,
                                         change->date, change->time, nullptr);
    if (added) ++m_tally.totalFiles;
    UnlockReport();
    return added ? 1 : 0;
  }
  const char* name = KEL_GetFileName(change->path);
  char dir[KEL_FSMON_PATH_SIZE];
  if (!KEL_GetDirName(change->path, dir, sizeof dir)) return 1;
  const int gone = change->kind == 1 || change->kind == 3;
  tagKEL_FILE_INFO info{};
  const int haveInfo = gone ? 0 : KEL_GetFileInfo(change->path, &info);
  if (m_rules && m_rules->GetRuleCount() > 0) {
    // Without its information a file cannot be judged: a deleted or
    // renamed-away file never passes a rule.
    if (!haveInfo || !Evaluate(change->path, dir, name, &info)) return 1;
  }
  uint64_t size = (!gone && haveInfo) ? info.size : 0;
  char owner[256] = "";
  if (!gone && haveInfo) {
    KEL_GetUserNameOfId(info.uid, owner, sizeof owner);
  } else if (!gone && !KEL_GetFileUser(change->path, owner, sizeof owner)) {
    owner[0] = '\0';
  }

  LockReport();
  // A pause that came after the test above: the action may be reading.
  if (m_paused.load()) {
    UnlockReport();
    return 2;
  }
  if (!m_report.AddChange(dir, name, owner[0] ? owner : nullptr,
                          static_cast<uint32_t>(change->kind) |
                              (change->isDir ? KEL_MON_KIND_FOLDER : 0),
                          size, change->date, change->time,
                          nullptr)) {
    UnlockReport();
    return 0;
  }
  const uint32_t count = m_report.GetChangeCount();
  if (!m_operation.GetEnableActions()) {
    if (count > m_operation.GetMaxChange()) m_report.DeleteChanges(1);
  } else if (m_carried.load() != 0 &&
             count > std::max(m_operation.GetMaxChange(), m_operation.GetActionChangeCount())) {
    // Changes a failed action left are held within the same cap, the
    // oldest going first; never fewer than one action's worth. Each one is
    // counted and the count logged, since no report will hold it.
    if (m_report.DeleteChanges(1)) {
      m_carried.fetch_sub(1);
      ++m_notSaved;
    }
  }
  ++m_tally.totalFiles;
  m_tally.totalSpace += size;
  UnlockReport();
  return 1;
}

void KEL_MonManager::UpdateReport() {
  m_report.SetTotals(m_tally.totalFiles.load(), m_tally.totalSpace.load());
  m_report.SetProcessTime(m_tally.processTime.load());
  m_report.SetChangesPerSec(m_tally.filesPerSec.load());
  m_report.SetCommandName(m_operation.GetCommandName());
  m_report.SetReportTitle(m_operation.GetReportTitle());
  tagKEL_DATE date{};
  tagKEL_TIME time{};
  KEL_GetCurrentDate(&date);
  KEL_GetCurrentTime(&time);
  char text[64];
  if (KEL_QuorBuildDateString(&date, text, sizeof text)) m_report.SetDate(text);
  if (KEL_QuorBuildTimeString(&time, text, sizeof text)) m_report.SetTime(text);
  auto* inputs = m_report.GetInputs();
  inputs->clear();
  for (const std::string& dir : m_dirs) inputs->emplace_back(KEL_MON_INPUT_DIR, dir);
  m_report.UpdateResults();
}

int KEL_MonManager::IsActionRequired() {
  if (!GetActionCtrl() || !m_operation.GetEnableActions()) return 0;
  LockReport();
  const uint32_t count = m_report.GetChangeCount();
  const uint32_t carried = m_carried.load();
  UnlockReport();
  // After a failed action the next one waits for as many new changes.
  return count >= carried && count - carried >= m_operation.GetActionChangeCount() ? 1 : 0;
}

uint32_t KEL_MonManager::ActionListLimit() const {
  const uint64_t limit =
      static_cast<uint64_t>(m_operation.GetActionChangeCount()) + m_carried.load();
  return limit > KEL_MON_ALL_CHANGES ? KEL_MON_ALL_CHANGES : static_cast<uint32_t>(limit);
}

int KEL_MonManager::ExecuteAction() {
  KEL_ActionCtrl* ctrl = GetActionCtrl();
  m_actionError.clear();
  if (!ctrl) {
    m_actionError = "No action controller";
    return 0;
  }
  // The task is paused: once a callback that passed its pause test before
  // the pause has released the lock, nothing adds any more. What the report
  // holds now is what a successful action lets go (Reset).
  LockReport();
  UpdateReport();
  m_heldStop = m_report.GetStopId();
  m_held = 1;
  UnlockReport();
  ReportNotSaved();
  if (m_operation.GetSaveReport() && !SaveReport()) return 0;
  if (m_operation.GetExecuteUserCommand() &&
      !ctrl->ExecuteUserCommand(m_operation.GetUserCommandName(), nullptr, nullptr, 1)) {
    m_actionError = std::string("Cannot start the command - ") + m_operation.GetUserCommandName();
    return 0;
  }
  if (m_operation.GetExecuteCustomCommand() &&
      !ctrl->ExecuteCustomCommand(m_operation.GetCustomCommandName())) {
    m_actionError =
        std::string("Error Executing Custom Command - ") + m_operation.GetCustomCommandName();
    return 0;
  }
  KEL_QuorConfigUser* user = GetConfigUser();
  if (!user || !user->GetEnableEmail() || !m_operation.GetSendNotification() ||
      !*m_operation.GetEmailAddress()) {
    return 1;
  }
  KEL_StringList lines;
  KEL_MonReporter reporter;
  reporter.SetMaxChange(ActionListLimit());
  reporter.SetShowFileSize(user->GetMonitorFileSize());
  reporter.SetShowUserName(user->GetMonitorUserName());
  if (!reporter.StartExport(&m_report, 0, &lines) ||
      !WaitForReporter(&reporter, 200, TaskStopEvent())) {
    m_actionError = "Cannot build the notification";
    return 0;
  }
  KEL_REPORT(KEL_LEVEL_INFO, "Sending Disk Monitor Notification");
  if (!ctrl->SendHtmlNotification(user, m_operation.GetEmailAddress(),
                                  "Quorix Disk Monitor Notification", &lines)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unable to send e-mail notification to - %s",
               m_operation.GetEmailAddress());
    m_actionError =
        std::string("Unable to send e-mail notification to - ") + m_operation.GetEmailAddress();
    return 0;
  }
  KEL_REPORT(KEL_LEVEL_INFO, "Notification sent to - %s", m_operation.GetEmailAddress());
  return 1;
}

int KEL_MonManager::SaveReport() {
  return SaveReport(m_operation.GetReportType(), m_operation.GetReportFile());
}

int KEL_MonManager::SaveReport(uint32_t type, const char* file) {
  return WriteReport(type, file, KEL_MON_ALL_CHANGES, TaskStopEvent());
}

int KEL_MonManager::WriteReport(uint32_t type, const char* file, uint32_t limit,
                                KEL_Event* stop) {
  // A time-stamped name is made new in its folder: a save of the same
  // second gets the next free name, never the file of the one before.
  KEL_ReportTarget target;
  if (!target.Make(type, "Disk Monitor", file)) {
    m_actionError = std::string("Cannot save the report - ") + (file ? file : "");
    return 0;
  }
  KEL_MonReporter reporter;
  reporter.SetMaxChange(limit);
  if (KEL_QuorConfigUser* user = GetConfigUser()) {
    reporter.SetShowFileSize(user->GetMonitorFileSize());
    reporter.SetShowUserName(user->GetMonitorUserName());
  }
  if (!reporter.StartExport(&m_report, type, target.GetWriterPath()) ||
      !WaitForReporter(&reporter, 100, stop) || !target.Commit()) {
    m_actionError = std::string("Cannot save the report - ") + target.GetPath();
    return 0;
  }
  return 1;
}

int KEL_MonManager::SaveUnsavedChanges() {
  if (!m_operation.GetEnableActions() || !m_operation.GetSaveReport()) return 1;
  LockReport();
  const uint32_t count = m_report.GetChangeCount();
  UnlockReport();
  if (count == 0) return 1;
  // Not cut by the task's stop: this save is what the stop leaves.
  m_actionError.clear();
  if (WriteReport(m_operation.GetReportType(), m_operation.GetReportFile(), KEL_MON_ALL_CHANGES,
                  nullptr)) {
    m_carried = 0;
    return 1;
  }
  if (GetProcessLog()) {
    GetProcessLog()->AddError(KEL_PROCOP_UCMD, m_operation.GetReportFile(), "%s",
                              m_actionError.c_str());
  }
  // Reported too: a run without a window has no other place to say it.
  KEL_REPORT(KEL_LEVEL_ERROR, "%s:  %lu Changes Not Saved - %s",
             *m_operation.GetCommandName() ? m_operation.GetCommandName() : "Disk Change Monitor",
             static_cast<unsigned long>(count), m_actionError.c_str());
  return 0;
}

void KEL_MonManager::ReportNotSaved() {
  const uint32_t dropped = m_notSaved.exchange(0);
  if (dropped == 0) return;
  const char* name = m_operation.GetCommandName();
  KEL_REPORT(KEL_LEVEL_WARNING, "%s:  %lu Changes Not Saved (Change Limit)",
             *name ? name : "Disk Change Monitor", static_cast<unsigned long>(dropped));
}

KEL_Event* KEL_MonManager::TaskStopEvent() const {
  KEL_ActionCtrl* ctrl = GetActionCtrl();
  KEL_Task* task = ctrl ? ctrl->GetTask() : nullptr;
  return task ? task->GetStopEvent() : nullptr;
}

void KEL_MonManager::OnTaskEnd(KEL_TaskManager* /*manager*/, KEL_Task* task, int /*canceled*/) {
  if (!task) return;
  task->SetShowResults(1);
  task->SetResultCount(GetTotalFiles());
}

int KEL_MonManager::Reset() {
  LockReport();
  // The process log stays: what failed earlier in the run (a lost queue, a
  // failed action) still makes it end with errors.
  m_carried = 0;
  m_paused = 0;
  m_tally.processTime = 0;
  m_tally.filesPerSec = 0;
  // After an action only what it held goes: a change recorded since (the
  // task continued meanwhile) stays for the next one.
  const uint32_t start = m_report.GetStartId();
  const uint32_t held = m_held && m_heldStop > start ? m_heldStop - start : 0;
  if (!m_held || held >= m_report.GetChangeCount()) {
    m_report.ClearAll();
    m_tally.totalSpace = 0;
    m_tally.totalFiles = 0;
  } else {
    m_report.DeleteChanges(held);
    m_tally.totalFiles = m_report.GetChangeCount();
    m_tally.totalSpace = m_report.GetCurrentSpace();
  }
  m_held = 0;
  uint32_t session = ++m_sessionId;
  UnlockReport();
  const char* name = m_operation.GetCommandName();
  KEL_REPORT(KEL_LEVEL_INFO, "%s:  Reset Session (%ld)", *name ? name : "Disk Change Monitor",
             static_cast<long>(session));
  return 1;
}

int KEL_MonManager::ActionFailed() {
  // An action cut by the task's stop is no failure of its own: the save at
  // the end takes the changes.
  KEL_Event* stop = TaskStopEvent();
  const bool stopped = stop && stop->Wait(0) == KEL_WAIT_SIGNALLED;
  const char* name = m_operation.GetCommandName();
  if (!*name) name = "Disk Change Monitor";
  LockReport();
  if (!stopped && GetProcessLog()) {
    GetProcessLog()->AddError(KEL_PROCOP_UCMD, name, "%s",
                              m_actionError.empty() ? "The follow-up action failed"
                                                    : m_actionError.c_str());
  }
  const uint32_t kept = m_report.GetChangeCount();
  m_carried = kept;
  m_paused = 0;
  m_held = 0;
  UnlockReport();
  // A stopped action is no failure: the save at the end takes them.
  if (!stopped) {
    KEL_REPORT(KEL_LEVEL_WARNING, "%s:  Action Failed, %lu Changes Kept", name,
               static_cast<unsigned long>(kept));
  }
  m_actionError.clear();
  return 1;
}

int KEL_MonManager::StopProcess(int /*canceled*/) {
  // What a pause held back (also one for an action: the changes made while
  // it ran wait in the watchers' kernel queues) is recorded before the run
  // thread ends: the run thread stops its watchers, each reads what the
  // kernel holds, and the run records it.
  m_paused = 0;
  m_pauseEvent.Set();
  StopEngineThread(kStopWaitMs, "KEL_MonManager::StopProcess");
  LockReport();
  UpdateReport();
  UnlockReport();
  ReportNotSaved();
  // A run ends with its report saved, as far as an action was to save it;
  // a save that fails is an error of the run.
  SaveUnsavedChanges();
  // Changes lost to an overflow and failed actions are logged as errors:
  // such a run is no plain success.
  uint32_t status = GetProcessStatus();
  if (status == KEL_STATE_COMPLETED && m_walkCut.load()) {
    // Stopped before its watches covered the tree: it never watched what
    // it was asked to, and is no plain success.
    status = KEL_STATE_CANCELED;
    SetProcessStatus(status);
  } else if (status == KEL_STATE_COMPLETED && GetProcessLogErrorCount() != 0) {
    status = KEL_STATE_COMPLETED_ERRORS;
    SetProcessStatus(status);
  }
  SetStatusString(status == KEL_STATE_COMPLETED          ? "Operation Completed"
                  : status == KEL_STATE_COMPLETED_ERRORS ? "Operation Completed With Errors"
                  : status == KEL_STATE_CANCELED         ? "Operation Canceled"
                                                         : "Operation Failed");
  return 1;
}

int KEL_MonManager::SaveState(const char* path) {
  LockReport();
  int ok = m_report.Save(path, nullptr);
  UnlockReport();
  ClearState();
  return ok;
}

int KEL_MonManager::LoadState(const char* path) {
  ClearState();
  LockReport();
  int ok = m_report.Load(path, nullptr);
  UnlockReport();
  return ok;
}

int KEL_MonManager::ClearState() {
  LockReport();
  m_report.ClearData();
  UnlockReport();
  return 1;
}

int KEL_MonManager::ClearAll() {
  LockReport();
  m_report.ClearAll();
  UnlockReport();
  return 1;
}

const char* KEL_MonManager::GetChangeDescription(int kind) {
  static const char* const kWords[] = {"Added",      "Deleted",    "Modified",
                                       "Renamed From", "Renamed To", "Changes may have been lost"};
  return (kind >= 0 && kind <= 5) ? kWords[kind] : "Invalid Change Type";
}

int KEL_MonManager::UpdateStatusString() {
  char time[64] = "";
  KEL_FormatTime(m_tally.processTime.load(), time, sizeof time);
  char text[256];
  std::snprintf(text, sizeof text, "Changes: %ld, Change Rate: %.2f Files/sec, Process Time: %s",
                static_cast<long>(m_tally.totalFiles.load()), m_tally.filesPerSec.load(), time);
  SetStatusString(text);
  return 1;
}

int KEL_MonManager::BuildProgressString(char* buffer, size_t length) {
  if (!buffer || length == 0) return 0;
  std::snprintf(buffer, length, "Changes: %ld", static_cast<long>(m_tally.totalFiles.load()));
  return 1;
}

// --- the saved command and the starter -----------------------------------

int KEL_MonCommandOperation::ExportXml(KEL_XmlExporter* exporter, uint32_t /*level*/) const {
  return m_operation.ExportXml(exporter);
}

int KEL_MonCommandOperation::ImportXml(const KEL_XmlElement* element, KEL_Command* /*command*/) {
  return m_operation.ImportXml(element);
}

int KEL_MonCommandOperation::InitDefaultOptions() {
  m_operation = KEL_MonOperation(m_user);
  return 1;
}

int KEL_DoMonitor(KEL_TaskManager* manager, const KEL_MonCommandOperation* operation,
                  const KEL_List<uint32_t>* dirs, const char* name, KEL_TaskRef* out,
                  uint32_t startMode, KEL_ActionCtrl* ctrl) {
  return KEL_StartEngineTask<KEL_TASK_MONITOR>(manager, "Disk Monitor Command ...", operation, dirs,
                                               nullptr, name, out, startMode, ctrl);
}

namespace {

KEL_QuorProcessManager* BuildMonitor(KEL_TaskManager* manager, const tagKEL_STARTER_ARGS& args) {
  return KEL_BuildEngine<KEL_MonCommandOperation, KEL_MonManager>(
      manager, args, "KEL_MonManager", "disk monitor",
      [&](KEL_MonManager* engine, const KEL_MonCommandOperation* operation) {
        // Every input folder, an unnamed one as an empty name.
        std::vector<std::string> dirs;
        if (args.dirs) {
          for (auto* node = args.dirs->GetHead(); node; node = node->GetNext()) {
            dirs.emplace_back(node->GetName() ? node->GetName() : "");
          }
        }
        return engine->Init(operation->GetOperation(), dirs, manager->GetParams());
      });
}

int RunMonitorCommand(KEL_TaskManager* manager, KEL_CommandOperation* operation,
                      uint32_t /*commandType*/, const char* name, const KEL_List<uint32_t>* dirs,
                      const KEL_List<uint32_t>* /*files*/, uint32_t startMode) {
  const auto* mon = dynamic_cast<const KEL_MonCommandOperation*>(operation);
  if (!mon) return 0;
  return KEL_DoMonitor(manager, mon, dirs, name, nullptr, startMode, nullptr);
}

}  // namespace

const tagKEL_ENGINE_DESCRIPTOR KEL_MonEngineDescriptor =
    KEL_DescribeEngine<KEL_MonCommandOperation>("disk monitor", KEL_TASK_MONITOR, 10, BuildMonitor,
                                                RunMonitorCommand, 0);
