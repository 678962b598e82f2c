// The task manager's thread and its command ring:
//
//   GUI / follow-up actions                      task-manager thread
//   StartTask, Stop/Pause/Continue/DeleteTask
//        |  SendCommand (under m_sendMutex)
//        v
//   [ ring of 256 tagKEL_TASK_COMMAND* ] --100 ms waits--> HandleCommand
//                                                          CheckRunningTasks
//                                     a monitor's action <--' (own thread,
//                                     joined by the next pass or a stop)
//                                                          StartNextTask
//                                                          CheckPeriodicJobs
//
// Only the task-manager thread changes the task list, the counters and the
// tasks' fields; readers on other threads get atomics and KEL_TaskRef
// references, so a task they hold outlives its deletion from the list.

#include "core/tasks/KEL_TaskManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/commands/KEL_Command.h"
#include "core/commands/KEL_CommandList.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/tasks/KEL_ActionCtrl.h"
#include "core/tasks/KEL_EngineGlue.h"
#include "core/tasks/KEL_EngineReaper.h"
#include "core/tasks/KEL_JobList.h"
#include "core/tasks/KEL_Operation.h"
#include "core/tasks/KEL_QuorProcessManager.h"
#include "core/tasks/KEL_SavedCommandLoader.h"
#include "platform/file/KEL_NewNameFile.h"
#include "platform/path/KEL_Path.h"
#include "platform/process/KEL_Process.h"
#include "platform/report/KEL_Report.h"
#include "platform/sys/KEL_System.h"
#include "platform/text/KEL_Text.h"
#include "platform/time/KEL_Clock.h"

namespace {

constexpr uint32_t kCommandWaitMs = 100;
constexpr uint32_t kParkedPollMs = 10;

// Creates `path` and any missing parent; folders made here are 0700.
int MakeDirectories(const std::string& path) {
  if (path.empty()) return 0;
  if (KEL_IsPathExists(path.c_str())) return 1;
  size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !MakeDirectories(path.substr(0, slash))) return 0;
  if (!KEL_CreateDirectory(path.c_str()) && !KEL_IsPathExists(path.c_str())) return 0;
  ::chmod(path.c_str(), 0700);
  return 1;
}

int IsFailedStatus(uint32_t status) {
  return status == KEL_STATE_FAILED || status == KEL_STATE_ABORTED;
}

// A canceled task is counted on its own: it never reads as completed.
int IsCompletedStatus(uint32_t status) {
  return status == KEL_STATE_COMPLETED || status == KEL_STATE_COMPLETED_ERRORS ||
         status == KEL_STATE_COMPLETED_FINDINGS;
}

const char* EndWord(int canceled, uint32_t status) {
  if (canceled) return "Canceled";
  switch (status) {
    case KEL_STATE_FAILED:
    case KEL_STATE_ABORTED: return "Failed";
    case KEL_STATE_COMPLETED:
    case KEL_STATE_COMPLETED_ERRORS:
    case KEL_STATE_COMPLETED_FINDINGS: return "Completed";
    case KEL_STATE_CANCELED: return "Canceled";
    default: return "Invalid Status";
  }
}

}  // namespace

KEL_TaskManager::KEL_TaskManager(KEL_QuorConfig* config, KEL_QuorConfigUser* configUser,
                                 KEL_ConfigObj* params)
    : KEL_ThreadObj(0), m_config(config), m_configUser(configUser), m_params(params) {
  if (!m_ring.IsValid()) m_valid = 0;
  // Due jobs run their saved command with its saved inputs, as a user would.
  m_jobStarter = [](KEL_TaskManager* manager, const char* commandName) {
    return manager->ExecuteCommand(commandName, nullptr, nullptr, 0);
  };
}

struct KEL_TaskManager::ActionRun {
  KEL_TaskRef task;
  std::thread thread;
  std::atomic<int> done{0};
  int result = 0;  // the engine's, once done
  // The user paused the task while the action ran (task-manager thread):
  // it stays paused after the action.
  int pauseAsked = 0;
};

KEL_TaskManager::~KEL_TaskManager() { StopAll(); }

int KEL_TaskManager::Init(int jobsOff) {
  if (GetStatus() == KEL_STATE_RUNNING) return 1;
  const char* tasksDir = m_configUser ? m_configUser->GetTasksDirectory() : "";
  if (!MakeDirectories(tasksDir ? tasksDir : "")) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create tasks directory - %s", tasksDir ? tasksDir : "");
    return 0;
  }
  m_jobsOff.store(jobsOff);
  if (!m_valid || !Lock()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot start task manager.");
    return 0;
  }
  std::lock_guard<std::mutex> lock(m_sendMutex);
  SetStatus(KEL_STATE_RUNNING);
  return 1;
}

// ---- queueing ---------------------------------------------------------------

int KEL_TaskManager::SendCommand(uint32_t type, uint32_t id, KEL_TaskRef task) {
  // Reports go out after the lock: an error callback may queue commands too.
  const char* failure = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_sendMutex);
    if (GetStatus() != KEL_STATE_RUNNING) {
      failure = "Task manager is not running.";
    } else if (auto* command = new (std::nothrow) tagKEL_TASK_COMMAND) {
      command->type = type;
      command->taskId = id;
      command->task = std::move(task);
      KEL_TaskRef target = command->task ? nullptr : m_tasks.GetTask(id);
      if (target) target->GetReady()->Reset();
      if (m_ring.PutData(command)) {
        // Whatever waits on behalf of the task ends now, even while the
        // task-manager thread itself is inside such a wait.
        if (target && (type == KEL_TASK_CMD_DELETE ||
                       (type == KEL_TASK_CMD_STOP && target->IsRunning()))) {
          target->RequestStop();
        }
        return 1;
      }
      failure = "KEL_TaskManager: command queue overflow";
      delete command;
      // Whoever waits for this command must not wait for ever.
      if (target) target->GetReady()->Set();
    } else {
      failure = "Cannot alloc command object";
    }
  }
  KEL_REPORT(KEL_LEVEL_ERROR, "%s", failure);
  return 0;
}

int KEL_TaskManager::StartTask(uint32_t type, KEL_QuorProcessManager* engine, const char* name,
                               uint32_t startMode, KEL_ActionCtrl* ctrl, KEL_TaskRef* out,
                               uint32_t replacedId) {
  if (!engine) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_TaskManager::StartTask: no process manager");
    return 0;
  }
  uint32_t maxTasks = m_configUser ? m_configUser->GetMaxTaskCount() : 0;
  if (m_configUser && m_tasks.GetCount() >= maxTasks) {
    KEL_TaskRef oldest;
    for (const KEL_TaskRef& listed : m_tasks.GetTasks()) {
      if (!listed->IsActive() && !listed->IsVisible()) {
        oldest = listed;
        break;
      }
    }
    if (!oldest) {
      KEL_REPORT(KEL_LEVEL_ERROR, "You have reached the maximum number of active tasks.");
      KEL_REPORT(KEL_LEVEL_ERROR, "Open the 'Options' dialog and increase the limit or close");
      KEL_REPORT(KEL_LEVEL_ERROR, "one of the currently active tasks and try again.");
      return 0;
    }
    if (!SendCommand(KEL_TASK_CMD_DELETE, oldest->GetTaskId(), nullptr)) return 0;
  }

  KEL_TaskRef task(new (std::nothrow) KEL_Task(this));
  if (!task || !task->IsValid()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create task object");
    return 0;
  }
  task->SetTaskType(type);
  task->SetProcessManager(engine);
  task->SetStartMode(startMode);
  if (name && *name) {
    task->SetCommandName(name);
    task->SetUserCommand(1);
  }
  // From here on the controller is the task's; the engine goes back to the
  // caller on failure.
  auto giveEngineBack = [engine, &task]() {
    engine->SetActionCtrl(nullptr);
    task->SetProcessManager(nullptr);
    task.reset();
  };
  if (!task->Init(ctrl)) {
    giveEngineBack();
    return 0;
  }
  if (replacedId != KEL_NO_TASK_ID) SendCommand(KEL_TASK_CMD_DELETE, replacedId, nullptr);
  // Marked before the submit is queued: the task thread may start and end
  // the task before SendCommand returns, and its end clears the marks.
  UpdateUserCommand(task.get(), KEL_UCMD_CREATED);
  if (!SendCommand(KEL_TASK_CMD_SUBMIT, KEL_NO_TASK_ID, task)) {
    UpdateUserCommand(task.get(), KEL_UCMD_NOT_QUEUED);
    giveEngineBack();
    return 0;
  }
  if (out) *out = task;
  return 1;
}

int KEL_TaskManager::StopAll() {
  {
    std::lock_guard<std::mutex> lock(m_sendMutex);
    if (GetStatus() == KEL_STATE_RUNNING) SetStatus(KEL_STATE_PENDING);
  }
  // Ends every wait made on behalf of a task first, so the task-manager
  // thread, which may be inside one, stops in time.
  for (const KEL_TaskRef& task : m_tasks.GetTasks()) task->RequestStop();
  Unlock("KEL_TaskManager::StopAll");
  while (KEL_TaskRef task = m_tasks.TakeHead()) DoDeleteTask(task);
  // An action whose task left the list some other way ends here too.
  while (!m_actions.empty()) FinishAction(m_actions.back().get(), 0);
  tagKEL_TASK_COMMAND* command = nullptr;
  while (m_ring.GetData(&command, 0)) delete command;  // with the task of a submit
  WaitForParkedTasks(KEL_STOP_ALL_WAIT_MS, "KEL_TaskManager::StopAll");
  return 1;
}

int KEL_TaskManager::GetTask(uint32_t id, KEL_TaskRef* task) const {
  KEL_TaskRef found = m_tasks.GetTask(id);
  if (!found) return 0;
  if (task) *task = std::move(found);
  return 1;
}

// ---- the thread ---------------------------------------------------------------

uint32_t KEL_TaskManager::ThreadFunc() {
  KEL_Event* stop = GetStopEvent();
  if (stop->Wait(0) == KEL_WAIT_SIGNALLED) return 1;
  do {
    tagKEL_TASK_COMMAND* command = nullptr;
    if (m_ring.GetData(&command, kCommandWaitMs) && command) {
      HandleCommand(command);
      delete command;
      m_commandCount.fetch_add(1);
    }
    if (m_runningCount.load() != 0) CheckRunningTasks();
    if (m_runningCount.load() == 0 && m_pendingCount.load() != 0) StartNextTask();
    if (!m_jobsOff.load()) CheckPeriodicJobs();
    ReapParkedTasks();
  } while (stop->Wait(0) == KEL_WAIT_TIMEOUT);
  return 1;
}

void KEL_TaskManager::HandleCommand(tagKEL_TASK_COMMAND* command) {
  switch (command->type) {
    case KEL_TASK_CMD_STOP: DoStopTask(command->taskId); break;
    case KEL_TASK_CMD_SUBMIT:
      if (command->task) DoSubmitTask(command->task);
      break;
    case KEL_TASK_CMD_PAUSE: DoPauseTask(command->taskId); break;
    case KEL_TASK_CMD_CONTINUE: DoContinueTask(command->taskId); break;
    case KEL_TASK_CMD_DELETE: DoDeleteTask(command->taskId); break;
    default:
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_TaskManager: Unsupported command id - %" PRIu32,
                 command->type);
      command->task.reset();
      break;
  }
}

void KEL_TaskManager::DoSubmitTask(const KEL_TaskRef& task) {
  uint32_t id = m_tasks.AddTask(task);
  UpdateUserCommand(task.get(), KEL_UCMD_SUBMITTED);
  KEL_REPORT(KEL_LEVEL_INFO, "Task %" PRIu32 " - Submitted (%s)", id,
             task->GetCommandName().c_str());
  uint32_t running = m_runningCount.load();
  if (task->GetStartMode() == KEL_START_NOW || running == 0 || running == m_monitorCount.load()) {
    DoStartTask(task.get(), 0);
  } else {
    m_pendingCount.fetch_add(1);
  }
  task->GetReady()->Set();
  m_tasksStatus.fetch_add(1);
}

int KEL_TaskManager::DoStartTask(KEL_Task* task, int fromQueue) {
  KEL_QuorProcessManager* engine = task->GetProcessManager();
  int started = engine && engine->StartProcess() ? 1 : 0;
  if (started) {
    task->SetStatus(KEL_STATE_RUNNING);
    task->SetStatusString("Running");
  } else {
    task->SetStatus(KEL_STATE_FAILED);
    task->SetStatusString("Error");
  }
  UpdateUserCommand(task, started ? KEL_UCMD_STARTED : KEL_UCMD_START_FAILED);
  if (started) {
    m_runningCount.fetch_add(1);
    if (task->GetTaskType() == KEL_TASK_MONITOR) m_monitorCount.fetch_add(1);
  } else {
    m_errorCount.fetch_add(1);
  }
  if (fromQueue) DecrementCounter(&m_pendingCount);
  KEL_REPORT(KEL_LEVEL_INFO, "Task %" PRIu32 " - %s ...", task->GetTaskId(),
             started ? "Started" : "Failed To Start");
  m_tasksStatus.fetch_add(1);
  return started;
}

void KEL_TaskManager::StartNextTask() {
  for (const KEL_TaskRef& task : m_tasks.GetTasks()) {
    if (task->GetStatus() == KEL_STATE_PENDING) {
      DoStartTask(task.get(), 1);
      task->GetReady()->Set();
      m_commandCount.fetch_add(1);
      return;
    }
  }
}

void KEL_TaskManager::CheckRunningTasks() {
  for (const KEL_TaskRef& task : m_tasks.GetTasks()) {
    KEL_QuorProcessManager* engine = task->GetProcessManager();
    if (!engine) continue;
    if (ActionRun* run = FindAction(task.get())) {
      // The engine stays paused until its action ended.
      if (!run->done.load()) continue;
      FinishAction(run, 1);
    }
    if (task->GetStatus() == KEL_STATE_RUNNING && task->GetTaskType() == KEL_TASK_MONITOR &&
        engine->IsActionRequired()) {
      StartAction(task);
      continue;
    }
    if (task->IsRunning() && engine->GetProcessStatus() != KEL_STATE_RUNNING) {
      DoStopTask(task.get(), 0, 1);
      m_commandCount.fetch_add(1);
    }
  }
}

KEL_TaskManager::ActionRun* KEL_TaskManager::FindAction(const KEL_Task* task) const {
  for (const auto& run : m_actions) {
    if (run->task.get() == task) return run.get();
  }
  return nullptr;
}

void KEL_TaskManager::StartAction(const KEL_TaskRef& task) {
  task->ExecuteEventCallback(0);
  DoPauseTask(task.get());
  auto run = std::make_unique<ActionRun>();
  run->task = task;
  ActionRun* raw = run.get();
  try {
    m_actions.push_back(std::move(run));
  } catch (const std::bad_alloc&) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_TaskManager::StartAction: out of memory");
    task->GetProcessManager()->ActionFailed();
    DoContinueTask(task.get());
    task->ExecuteEventCallback(1);
    return;
  }
  try {
    raw->thread = std::thread([raw] {
      raw->result = raw->task->GetProcessManager()->ExecuteAction();
      raw->done.store(1);
    });
  } catch (const std::system_error&) {
    // No thread: the action runs here, as it must run.
    raw->result = task->GetProcessManager()->ExecuteAction();
    raw->done.store(1);
  }
}

void KEL_TaskManager::FinishAction(ActionRun* run, int resume) {
  if (run->thread.joinable()) run->thread.join();
  KEL_TaskRef task = run->task;
  KEL_QuorProcessManager* engine = task->GetProcessManager();
  // A failed action does not stop the cycle, but what it was to save or
  // send stays with the engine for the next action or the end.
  if (engine) {
    if (run->result) {
      engine->Reset();
    } else {
      engine->ActionFailed();
    }
  }
  // The run goes with its entry: what is still needed of it is read first.
  const bool pauseAsked = run->pauseAsked;
  for (auto it = m_actions.begin(); it != m_actions.end(); ++it) {
    if (it->get() == run) {
      m_actions.erase(it);
      break;
    }
  }
  run = nullptr;
  if (resume && pauseAsked) {
    // The user's pause outlasts the action: the engine, which lets go of
    // its action's pause above, is held again.
    if (engine) engine->Pause();
    task->SetStatus(KEL_STATE_PAUSED);
    task->SetStatusString("Paused");
    m_tasksStatus.fetch_add(1);
  } else if (resume && task->GetStatus() == KEL_STATE_PAUSED) {
    DoContinueTask(task.get());
  } else if (resume && task->GetStatus() == KEL_STATE_RUNNING) {
    // Continued while the action ran: the action's last words go.
    task->SetStatusString("Running");
    m_tasksStatus.fetch_add(1);
  }
  task->ExecuteEventCallback(1);
}

// ---- commands ------------------------------------------------------------------

KEL_TaskRef KEL_TaskManager::FoundTask(KEL_TaskRef task, uint32_t id) {
  if (!task) KEL_REPORT(KEL_LEVEL_ERROR, "Invalid task id - %" PRIu32, id);
  return task;
}

int KEL_TaskManager::DoPauseTask(uint32_t id) {
  KEL_TaskRef task = FoundTask(m_tasks.GetTask(id), id);
  if (!task) return 0;
  return DoPauseTask(task.get());
}

int KEL_TaskManager::DoPauseTask(KEL_Task* task) {
  // During its action the task is paused already: the user's pause is kept
  // for the action's end.
  if (ActionRun* run = FindAction(task)) run->pauseAsked = 1;
  if (task->GetStatus() == KEL_STATE_RUNNING) {
    task->GetProcessManager()->Pause();
    task->SetStatus(KEL_STATE_PAUSED);
    task->SetStatusString("Paused");
  }
  task->GetReady()->Set();
  m_tasksStatus.fetch_add(1);
  return 1;
}

int KEL_TaskManager::DoContinueTask(uint32_t id) {
  KEL_TaskRef task = FoundTask(m_tasks.GetTask(id), id);
  if (!task) return 0;
  return DoContinueTask(task.get());
}

int KEL_TaskManager::DoContinueTask(KEL_Task* task) {
  uint32_t status = task->GetStatus();
  if (status == KEL_STATE_PENDING) {
    DoStartTask(task, 1);
  } else if (status == KEL_STATE_PAUSED) {
    if (ActionRun* run = FindAction(task)) run->pauseAsked = 0;
    task->GetProcessManager()->Continue();
    task->SetStatus(KEL_STATE_RUNNING);
    task->SetStatusString("Running");
  } else {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_TaskManager::DoContinueTask: Invalid task status - %" PRIu32,
               status);
    task->GetReady()->Set();
    return 0;
  }
  task->GetReady()->Set();
  m_tasksStatus.fetch_add(1);
  return 1;
}

int KEL_TaskManager::DoStopTask(uint32_t id) {
  KEL_TaskRef task = FoundTask(m_tasks.GetTask(id), id);
  if (!task) return 0;
  if (task->IsRunning()) {
    task->RequestStop();
    DoStopTask(task.get(), 1, 1);
  } else if (task->GetStatus() == KEL_STATE_PENDING) {
    // A queued task the user stops never starts: the windows that stop it
    // show it as stopped, so it must not run later from the queue.
    CancelPendingTask(task.get());
  } else {
    task->GetReady()->Set();  // nothing to stop; the waiter is released
  }
  return 1;
}

void KEL_TaskManager::CancelPendingTask(KEL_Task* task) {
  task->RequestStop();
  DecrementCounter(&m_pendingCount);
  task->SetStatus(KEL_STATE_CANCELED);
  tagKEL_TIME now{};
  KEL_GetCurrentTime(&now);
  char text[64];
  std::snprintf(text, sizeof(text), "%s: %.2d:%.2d:%.2d", EndWord(1, KEL_STATE_CANCELED), now.hour,
                now.minute, now.second);
  task->SetStatusString(text);
  m_canceledCount.fetch_add(1);
  UpdateUserCommand(task, KEL_UCMD_ENDED);
  task->GetReady()->Set();
  m_tasksStatus.fetch_add(1);
  KEL_REPORT(KEL_LEVEL_INFO, "Task %" PRIu32 " - %s", task->GetTaskId(), text);
}

void KEL_TaskManager::DoStopTask(KEL_Task* task, int canceled, int saveState, int signalReady) {
  task->GetReady()->Reset();
  // Every stop sets the task's stop event first, which ends the action's
  // waits and its command: it ends before the engine stops.
  if (ActionRun* run = FindAction(task)) FinishAction(run, 0);
  // A stopped change monitor ends like one that finished.
  if (task->GetTaskType() == KEL_TASK_MONITOR) canceled = 0;
  KEL_QuorProcessManager* engine = task->GetProcessManager();
  uint32_t errors = 0;
  if (engine) {
    engine->StopProcess(canceled);
    errors = engine->GetProcessLogErrorCount();
    task->SetErrorCount(errors);
    engine->OnTaskEnd(this, task, canceled);
  }
  if (task->GetTaskType() == KEL_TASK_MONITOR) DecrementCounter(&m_monitorCount);
  if (saveState && !task->IsVisible() && m_configUser) {
    task->SaveState(m_configUser->GetTasksDirectory());
  }
  if (errors != 0 && m_configUser && m_configUser->GetSaveProcessLogs()) SaveProcessLog(task);

  uint32_t status = canceled ? KEL_STATE_CANCELED
                             : (engine ? engine->GetProcessStatus() : KEL_STATE_FAILED);
  task->SetStatus(status);
  tagKEL_TIME now{};
  KEL_GetCurrentTime(&now);
  char text[64];
  std::snprintf(text, sizeof(text), "%s: %.2d:%.2d:%.2d", EndWord(canceled, status), now.hour,
                now.minute, now.second);
  task->SetStatusString(text);

  DecrementCounter(&m_runningCount);
  if (IsFailedStatus(status)) m_errorCount.fetch_add(1);
  if (IsCompletedStatus(status)) m_completedCount.fetch_add(1);
  if (status == KEL_STATE_CANCELED) m_canceledCount.fetch_add(1);
  UpdateUserCommand(task, KEL_UCMD_ENDED);
  if (signalReady) task->GetReady()->Set();
  m_tasksStatus.fetch_add(1);
  KEL_REPORT(KEL_LEVEL_INFO, "Task %" PRIu32 " - %s", task->GetTaskId(), text);
}

int KEL_TaskManager::DoDeleteTask(uint32_t id) {
  KEL_TaskRef task = FoundTask(m_tasks.RemoveTask(id), id);
  if (!task) return 0;
  DoDeleteTask(task);
  return 1;
}

void KEL_TaskManager::DoDeleteTask(const KEL_TaskRef& task) {
  task->RequestStop();
  if (task->IsRunning()) DoStopTask(task.get(), 1, 0, 0);
  uint32_t status = task->GetStatus();
  if (IsFailedStatus(status)) DecrementCounter(&m_errorCount);
  if (IsCompletedStatus(status)) DecrementCounter(&m_completedCount);
  if (status == KEL_STATE_CANCELED) DecrementCounter(&m_canceledCount);
  if (status == KEL_STATE_PENDING) DecrementCounter(&m_pendingCount);
  if (m_configUser) task->DeleteState(m_configUser->GetTasksDirectory());
  // A reader may still hold the task: it must not reach this manager.
  task->SetTaskManager(nullptr);
  task->GetReady()->Set();
  m_tasksStatus.fetch_add(1);
  // The engine and the controller go with the last reference to the task;
  // its destructor would wait for an engine thread that has not ended, so
  // such a task is kept here and let go once the thread ended.
  if (KEL_EngineReaper::IsEngineRunning(task)) {
    std::lock_guard<std::mutex> lock(m_parkedMutex);
    m_parked.push_back(task);
  }
}

void KEL_TaskManager::ReapParkedTasks() {
  std::vector<KEL_TaskRef> ended;
  {
    std::lock_guard<std::mutex> lock(m_parkedMutex);
    for (auto it = m_parked.begin(); it != m_parked.end();) {
      if (KEL_EngineReaper::IsEngineRunning(*it)) {
        ++it;
      } else {
        ended.push_back(std::move(*it));
        it = m_parked.erase(it);
      }
    }
  }
  // `ended` goes here, outside the lock: the engines join ended threads.
}

void KEL_TaskManager::WaitForParkedTasks(uint32_t ms, const char* caller) {
  const uint64_t end = KEL_GetTickCount64() + ms;
  std::vector<KEL_TaskRef> left;
  for (;;) {
    ReapParkedTasks();
    {
      std::lock_guard<std::mutex> lock(m_parkedMutex);
      if (m_parked.empty()) return;
      if (KEL_GetTickCount64() >= end) {
        left.swap(m_parked);
        break;
      }
    }
    KEL_Sleep(kParkedPollMs);
  }
  for (KEL_TaskRef& task : left) {
    KEL_REPORT(KEL_LEVEL_WARNING, "%s: engine thread did not stop within %" PRIu32 " ms (task %" PRIu32 ")",
               caller, ms, task->GetTaskId());
    KEL_EngineReaper::Instance().Adopt(std::move(task));
  }
}

int KEL_TaskManager::SaveProcessLog(KEL_Task* task) {
  KEL_QuorProcessManager* engine = task->GetProcessManager();
  if (!engine || !engine->GetProcessLog()) return 0;
  std::string dir = m_configUser->GetProcessLogsDirectory();
  if (dir.empty() || !KEL_IsPathExists(dir.c_str())) dir = KEL_GetUserDirString();
  tagKEL_DATE date{};
  tagKEL_TIME time{};
  KEL_GetCurrentDate(&date);
  KEL_GetCurrentTime(&time);
  char name[128];
  std::snprintf(name, sizeof(name), "quorix_%s_errors_%.2d%.2d%.4d_%.2d%.2d%.2d.txt",
                KEL_Task::GetTaskTypeName(task->GetTaskType()), date.day, date.month, date.year,
                time.hour, time.minute, time.second);
  int ok = 0;
  const std::string folder = KEL_NormalizePathString(dir, 0, &ok);
  if (!ok) return 0;
  // A name made up here: created new in the folder (a taken name, or a
  // link put under it, gives the next free one), private to the user, and
  // written through the descriptor that made it.
  KEL_NewNameFile log;
  if (!log.Open(folder, name, 0600)) return 0;
  if (!engine->GetProcessLog()->SaveTextReport(log.GetWriterPath())) return 0;
  return log.Commit();
}

void KEL_TaskManager::DecrementCounter(std::atomic<uint32_t>* counter) {
  uint32_t value = counter->load();
  while (value != 0 && !counter->compare_exchange_weak(value, value - 1)) {
  }
}

// ---- starters ----------------------------------------------------------------

namespace {

// Builds the engine of `type`; none after the builder's own report, or
// after ours when no engine serves the type.
KEL_QuorProcessManager* BuildEngine(KEL_TaskManager* manager, uint32_t type,
                                    const tagKEL_STARTER_ARGS& args) {
  KEL_EngineBuilder builder = KEL_GetEngineBuilder(type);
  if (!builder) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_TaskManager: no engine for task type %lu",
               static_cast<unsigned long>(type));
    return nullptr;
  }
  return builder(manager, args);
}

// Appends each path as a node named by it; 0 when memory runs out.
int FillList(const std::vector<std::string>* paths, KEL_List<uint32_t>* list, uint32_t kind) {
  if (!paths) return 1;
  for (const std::string& path : *paths) {
    if (!list->AddItem(kind, path.c_str())) return 0;
  }
  return 1;
}

}  // namespace

int KEL_TaskManager::StartEngine(uint32_t type, const char* reportText,
                                 const tagKEL_STARTER_ARGS& args, const char* name,
                                 KEL_TaskRef* out, uint32_t startMode, KEL_ActionCtrl* ctrl,
                                 uint32_t metaFlags, KEL_Task* previous) {
  KEL_REPORT(KEL_LEVEL_INFO, "%s", reportText ? reportText : "");
  if (metaFlags != 0) KEL_ElevateProcessPermissions(metaFlags, 0);
  tagKEL_STARTER_ARGS typed = args;
  typed.taskType = type;
  KEL_AbsoluteInputs absolute;
  absolute.Apply(&typed);
  std::unique_ptr<KEL_QuorProcessManager> engine(BuildEngine(this, type, typed));
  if (!engine) return 0;
  uint32_t replacedId = KEL_NO_TASK_ID;
  if (previous) {
    const char* tasksDir = m_configUser ? m_configUser->GetTasksDirectory() : "";
    std::string stateFile = previous->BuildTaskFileName(tasksDir);
    if (stateFile.empty() || !engine->LoadState(stateFile.c_str())) return 0;
    replacedId = previous->GetTaskId();
  }
  if (!StartTask(type, engine.get(), name, startMode, ctrl, out, replacedId)) return 0;
  engine.release();  // the task's now
  return 1;
}

int KEL_TaskManager::ExecuteCommand(const char* name, const std::vector<std::string>* dirs,
                                    const std::vector<std::string>* files, uint32_t startMode) {
  KEL_List<uint32_t> dirList;
  KEL_List<uint32_t> fileList;
  if (!FillList(dirs, &dirList, KEL_INPUT_DIRECTORY) ||
      !FillList(files, &fileList, KEL_INPUT_FILE)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_TaskManager::ExecuteCommand: out of memory");
    return 0;
  }
  return ExecuteCommand(name, dirs ? &dirList : nullptr, files ? &fileList : nullptr, startMode);
}

int KEL_TaskManager::ExecuteCommand(const char* name, const KEL_List<uint32_t>* dirs,
                                    const KEL_List<uint32_t>* files, uint32_t startMode) {
  if (!name) name = "";
  if (!m_configUser) return 0;
  KEL_SavedCommandLoader loader(m_configUser);
  KEL_SavedCommandLoader::Policy policy;
  policy.commandFiles = 1;
  policy.givenForCurrentDir = 1;
  policy.runnerRequired = 1;
  KEL_Command& command = loader.GetCommand();
  switch (loader.Load(m_params, name, dirs && files ? 1 : 0, policy)) {
    case KEL_SavedCommandLoader::kLoaded:
      break;
    case KEL_SavedCommandLoader::kFileUnreadable:
      KEL_REPORT(KEL_LEVEL_ERROR, "Error loading command file - %s", name);
      return 0;
    case KEL_SavedCommandLoader::kNoSuchCommand:
      KEL_REPORT(KEL_LEVEL_ERROR, "Invalid command name - %s", name);
      return 0;
    case KEL_SavedCommandLoader::kNeedsInputs:
      KEL_REPORT(KEL_LEVEL_ERROR, "No inputs specified for command - %s", command.GetName());
      return 0;
    case KEL_SavedCommandLoader::kUnknownType:
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_TaskManager::ExecuteCommand: Unsupported command type - %ld",
                 static_cast<long>(command.GetType()));
      return 0;
    default:
      // The store, the inputs and the settings' loader report their own.
      return 0;
  }
  KEL_List<uint32_t> savedDirs;
  KEL_List<uint32_t> savedFiles;
  if (!loader.TakesGivenInputs()) {
    if (!FillList(&loader.GetDirs(), &savedDirs, KEL_INPUT_DIRECTORY) ||
        !FillList(&loader.GetFiles(), &savedFiles, KEL_INPUT_FILE)) {
      return 0;
    }
    dirs = &savedDirs;
    files = &savedFiles;
  }
  const uint32_t type = command.GetType();
  return KEL_GetCommandRunner(type)(this, loader.GetOperation(), type, command.GetName(), dirs, files,
                                    startMode);
}

// ---- status line ---------------------------------------------------------------

std::string KEL_TaskManager::BuildStatusString(uint32_t* level) const {
  uint32_t count = m_tasks.GetCount();
  if (count == 0) {
    if (level) *level = 3;
    return "No Active Tasks";
  }
  uint32_t lvl = 3;
  std::string text;
  auto part = [&text](uint32_t number, const char* word) {
    if (!text.empty()) text += ", ";
    text += std::to_string(number) + " " + word;
  };
  uint32_t running = m_runningCount.load();
  uint32_t completed = m_completedCount.load();
  uint32_t canceled = m_canceledCount.load();
  uint32_t pending = m_pendingCount.load();
  uint32_t failed = m_errorCount.load();
  if (running) {
    part(running, "Running");
    lvl = 4;
  }
  if (completed) {
    part(completed, "Completed");
    lvl = running ? 4 : 1;
  }
  // A canceled task is no success: the line no longer reads as one.
  if (canceled) {
    part(canceled, "Canceled");
    if (lvl == 1) lvl = 3;
  }
  if (pending) part(pending, "Pending");
  if (failed) {
    part(failed, "Failed");
    lvl = 5;
  }
  text += count > 1 ? " Tasks" : " Task";
  if (level) *level = lvl;
  return text;
}

int KEL_TaskManager::BuildStatusString(uint32_t* level, char* buffer, size_t length) const {
  std::string text = BuildStatusString(level);
  if (buffer && length) KEL_StrnCpy(buffer, text.c_str(), length);
  return 1;
}

// ---- user commands and periodic jobs -------------------------------------------
//
// The saved user commands (their headers: task id, running flag, start date
// and totals) and the periodic jobs that run them are kept up to date here.
// The user command support fills both bodies:
//  - UpdateUserCommand, by event: CREATED marks the command running and its
//    job Running; NOT_QUEUED takes those marks back; SUBMITTED stores the task id in the command's header;
//    STARTED records the start date and time; START_FAILED clears the
//    running flag and switches the job off; ENDED clears the running flag,
//    stores the engine's totals, clears the job's Running flag and re-arms
//    an enabled job (switching it off when that fails). The command is the
//    one named by task->GetCommandName() when task->IsUserCommand().
//  - CheckPeriodicJobs: fires each enabled, idle job that is due (StartNow
//    or no time left), re-arming it before its command starts.

void KEL_TaskManager::SetJobStarter(JobStarter starter) {
  std::lock_guard<std::mutex> guard(m_jobStarterMutex);
  m_jobStarter = std::move(starter);
}

void KEL_TaskManager::UpdateUserCommand(KEL_Task* task, KEL_UserCommandEvent event) {
  if (!task || !task->IsUserCommand() || !m_configUser) return;
  const std::string name = task->GetCommandName();
  std::lock_guard<std::recursive_mutex> guard(m_configUser->GetListsLock());
  KEL_CommandInfo* info = nullptr;
  if (KEL_CommandList* store = KEL_CommandList::Of(m_configUser)) store->GetCommandInfo(name.c_str(), &info);
  KEL_Job* job = nullptr;
  if (KEL_JobList* jobs = KEL_JobList::Of(m_configUser)) jobs->GetJobByCommandName(name.c_str(), &job);
  switch (event) {
    case KEL_UCMD_CREATED:
      if (info) info->SetRunning(1);
      if (job) job->SetRunning(1);
      break;
    case KEL_UCMD_NOT_QUEUED:
      if (info) info->SetRunning(0);
      if (job) job->SetRunning(0);
      break;
    case KEL_UCMD_SUBMITTED:
      if (info) info->SetTaskId(task->GetTaskId());
      break;
    case KEL_UCMD_STARTED:
      if (info) info->UpdateStartDateTime();
      break;
    case KEL_UCMD_START_FAILED:
      if (info) info->SetRunning(0);
      if (job) {
        job->SetRunning(0);
        job->SetEnable(0);
      }
      break;
    case KEL_UCMD_ENDED: {
      if (info) {
        info->SetRunning(0);
        if (KEL_QuorProcessManager* engine = task->GetProcessManager()) {
          info->SetTotalFiles(engine->GetTotalFiles());
          info->SetTotalSpace(engine->GetTotalSpace());
        }
      }
      if (job) {
        job->SetRunning(0);
        // The next interval counts from the end of this run.
        if (job->GetEnable() && !job->Reset()) job->SetEnable(0);
      }
      break;
    }
  }
}

void KEL_TaskManager::CheckPeriodicJobs() {
  if (!m_configUser) return;
  struct Due {
    uint32_t jobId;
    std::string command;
  };
  std::vector<Due> due;
  {
    std::lock_guard<std::recursive_mutex> guard(m_configUser->GetListsLock());
    KEL_JobList* jobs = KEL_JobList::Of(m_configUser);
    for (KEL_JobList::Node* node = jobs ? jobs->GetHead() : nullptr; node; node = node->GetNext()) {
      KEL_Job* job = node->GetItem();
      if (!job->GetEnable() || job->IsRunning()) continue;
      if (!job->GetStartNow() && !job->IsReady()) continue;
      job->SetStartNow(0);
      if (!job->Reset()) {
        job->SetEnable(0);
        continue;
      }
      due.push_back({job->GetJobId(), job->GetCommandName()});
    }
  }
  if (due.empty()) return;
  JobStarter starter;
  {
    std::lock_guard<std::mutex> guard(m_jobStarterMutex);
    starter = m_jobStarter;
  }
  // Started without the lists lock: the start takes it itself, and the
  // GUI may hold it while it waits for this thread.
  for (const Due& entry : due) {
    if (starter && starter(this, entry.command.c_str())) continue;
    KEL_REPORT(KEL_LEVEL_ERROR, "Disabling failed periodic job - %s", entry.command.c_str());
    std::lock_guard<std::recursive_mutex> guard(m_configUser->GetListsLock());
    KEL_Job* job = nullptr;
    KEL_JobList* jobs = KEL_JobList::Of(m_configUser);
    if (jobs && jobs->GetJobA(entry.jobId, &job)) job->SetEnable(0);
  }
}
