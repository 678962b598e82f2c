#pragma once
// Runs every engine of the system as a task. Every change of a task
// (submit, start, pause, continue, stop, delete) happens on the task
// manager's own thread, which takes commands from a ring of 256 entries;
// other threads (the GUI, follow-up actions of other tasks) only queue
// commands and read. Between commands the thread finishes runs that ended,
// starts the follow-up action of change monitors that ask for it (each on a
// thread of its own, its monitor paused until it ended), starts the next
// queued task and runs the periodic jobs.
//
// Threads:
//  - the task-manager thread (ThreadFunc) handles every command and is the
//    only writer of the task list, the counters and the tasks' fields;
//  - any thread may call StartTask, the command functions, GetTask, the
//    counter getters and BuildStatusString; counters are atomics and the
//    list hands out references that keep a task alive (KEL_TaskList);
//  - Init, StopAll and the destructor come from the program's start-up and
//    shut-down on the GUI thread (the manager lives in the program's
//    context, KEL_AppContext), never from the task-manager thread itself.
//
// Ownership: the manager owns its list and, through it, the tasks; a task
// owns its engine and controller once StartTask succeeded.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include "core/tasks/KEL_EngineRegistry.h"
#include "core/tasks/KEL_Task.h"
#include "core/tasks/KEL_TaskList.h"
#include "platform/containers/KEL_FastDataQueue.h"
#include "platform/sync/KEL_ThreadObj.h"

class KEL_ActionCtrl;
class KEL_ConfigObj;
class KEL_QuorConfig;
class KEL_QuorConfigUser;
class KEL_QuorProcessManager;

// Commands of the ring.
enum : uint32_t {
  KEL_TASK_CMD_STOP = 0,
  KEL_TASK_CMD_SUBMIT = 1,
  KEL_TASK_CMD_PAUSE = 2,
  KEL_TASK_CMD_CONTINUE = 3,
  KEL_TASK_CMD_DELETE = 4,
};

inline constexpr uint32_t KEL_TASK_RING_SIZE = 256;

// One queued command, freed by whoever takes it from the ring.
struct tagKEL_TASK_COMMAND {
  uint32_t type = 0;
  uint32_t taskId = KEL_NO_TASK_ID;  // KEL_NO_TASK_ID for submit
  KEL_TaskRef task;                   // the new task of a submit
};

// Steps of a user command's task that the user-command bookkeeping follows.
enum KEL_UserCommandEvent : uint32_t {
  KEL_UCMD_CREATED = 0,       // StartTask is about to queue the task (caller's thread)
  KEL_UCMD_SUBMITTED = 1,     // the task is listed and has its id
  KEL_UCMD_STARTED = 2,       // the engine started
  KEL_UCMD_START_FAILED = 3,  // the engine did not start
  KEL_UCMD_ENDED = 4,         // the run ended
  KEL_UCMD_NOT_QUEUED = 5,    // the submit could not be queued (caller's thread)
};

// How long StopAll waits for engine threads that did not end with their
// task.
inline constexpr uint32_t KEL_STOP_ALL_WAIT_MS = 2000;

class KEL_TaskManager : public KEL_ThreadObj {
 public:
  // None of the three is owned. `params` is the program's parameter object,
  // handed to every engine's Init by the starters.
  KEL_TaskManager(KEL_QuorConfig* config, KEL_QuorConfigUser* configUser, KEL_ConfigObj* params);
  // StopAll, then the list and the ring.
  ~KEL_TaskManager() override;
  KEL_TaskManager(const KEL_TaskManager&) = delete;
  KEL_TaskManager& operator=(const KEL_TaskManager&) = delete;

  // Creates the tasks directory when missing ("Cannot create tasks directory
  // - %s") and starts the thread ("Cannot start task manager."). `jobsOff` 1
  // turns periodic jobs off for this run. 1 at once when already running.
  int Init(int jobsOff);

  // Makes a task for `engine` and queues its submit. On 1 the task (and
  // through it the engine and `ctrl`) belongs to the manager and *out (when
  // given) refers to it. On 0 the engine stays the caller's; `ctrl` stays
  // the caller's only when the limit refused the task or no task could be
  // made, and is deleted with the task on later failures. `replacedId`
  // (other than KEL_NO_TASK_ID) names a task whose deletion is queued too.
  int StartTask(uint32_t type, KEL_QuorProcessManager* engine, const char* name,
                uint32_t startMode, KEL_ActionCtrl* ctrl, KEL_TaskRef* out,
                uint32_t replacedId = KEL_NO_TASK_ID);
  // Queue a command for a task; 1 when queued. The task's ready event is
  // reset now and set again once the command was handled or refused (also
  // at once when it could not be queued). A queued stop of a running task
  // and a queued delete set the task's stop event at once. A pause of a
  // change monitor whose follow-up action runs holds once the action ended;
  // a continue meanwhile lets it watch while the action runs.
  int StopTask(uint32_t id) { return SendCommand(KEL_TASK_CMD_STOP, id, nullptr); }
  int PauseTask(uint32_t id) { return SendCommand(KEL_TASK_CMD_PAUSE, id, nullptr); }
  int ContinueTask(uint32_t id) { return SendCommand(KEL_TASK_CMD_CONTINUE, id, nullptr); }
  int DeleteTask(uint32_t id) { return SendCommand(KEL_TASK_CMD_DELETE, id, nullptr); }
  // Sets every task's stop event, stops the thread, deletes every task
  // (running ones end canceled without state save) and every command still
  // queued with its task. Engine threads that have not ended are waited for
  // at most KEL_STOP_ALL_WAIT_MS; each one still running then is reported
  // ("KEL_TaskManager::StopAll: engine thread did not stop within %u ms",
  // level 4) and handed to KEL_EngineReaper, which joins it once it ends.
  // Afterwards commands are refused until Init runs again. 1.
  int StopAll();

  // 1 and a reference to the task with this id, or 0.
  int GetTask(uint32_t id, KEL_TaskRef* task) const;
  KEL_TaskList* GetTaskList() { return &m_tasks; }
  uint32_t GetTaskCount() const { return m_tasks.GetCount(); }
  uint32_t GetTasksStatus() const { return m_tasksStatus.load(); }
  uint32_t GetPendingTaskCount() const { return m_pendingCount.load(); }
  uint32_t GetRunningTaskCount() const { return m_runningCount.load(); }
  uint32_t GetCompletedTaskCount() const { return m_completedCount.load(); }
  uint32_t GetCanceledTaskCount() const { return m_canceledCount.load(); }
  uint32_t GetErrorTaskCount() const { return m_errorCount.load(); }
  uint32_t GetRunningMonitorCount() const { return m_monitorCount.load(); }
  uint32_t GetCommandCount() const { return m_commandCount.load(); }

  // The status line: "No Active Tasks" (level 3) for an empty list, else
  // "N Running, N Completed, N Pending, N Failed Task(s)" with the parts
  // that are not 0; level 4 with running tasks, 1 for completed only, 5
  // with failures. 1.
  int BuildStatusString(uint32_t* level, char* buffer, size_t length) const;
  std::string BuildStatusString(uint32_t* level) const;

  // --- starters -----------------------------------------------------------
  // Every run of an engine starts here, on the calling thread (GUI, task
  // manager, or an engine's follow-up action), through its engine's own
  // starter (KEL_DoCopy, KEL_DoSign, KEL_DoCleanUpScan, ... beside each
  // engine). Each returns 1 when the task was queued (*out, when given, then
  // refers to it), 0 leaving nothing behind: a made engine is deleted, a
  // controller follows StartTask's rule. `name` may be none or empty.
  //
  // The common starter: reports `reportText` (level 3); when `metaFlags` is
  // not 0 asks the platform for the privileges to copy that metadata (the
  // answer is not used: refused files fail one by one in the run); builds
  // the engine of `type` through its registered builder (none registered:
  // "KEL_TaskManager: no engine for task type %lu" and 0); for a second
  // phase loads the state file of `previous` into the engine and replaces
  // `previous` by the new task; then StartTask.
  int StartEngine(uint32_t type, const char* reportText, const tagKEL_STARTER_ARGS& args,
                  const char* name, KEL_TaskRef* out, uint32_t startMode, KEL_ActionCtrl* ctrl,
                  uint32_t metaFlags = 0, KEL_Task* previous = nullptr);
  // Runs the saved user command `name`, or the command file at path `name`
  // when no saved command has that name, through the runner of its type,
  // as a task named after the command (loaded by KEL_SavedCommandLoader, as
  // the program's saved commands are). A command that keeps its own inputs
  // (saved list) runs on them whatever is given here; any other command
  // needs both lists. 1 when its task was queued.
  int ExecuteCommand(const char* name, const KEL_List<uint32_t>* dirs,
                     const KEL_List<uint32_t>* files, uint32_t startMode);
  int ExecuteCommand(const char* name, const std::vector<std::string>* dirs,
                     const std::vector<std::string>* files, uint32_t startMode);
  // Without inputs of the caller (the command's saved inputs).
  int ExecuteCommand(const char* name, std::nullptr_t, std::nullptr_t, uint32_t startMode) {
    return ExecuteCommand(name, static_cast<const KEL_List<uint32_t>*>(nullptr), nullptr,
                          startMode);
  }

  KEL_QuorConfig* GetConfig() const { return m_config; }
  KEL_QuorConfigUser* GetConfigUser() const { return m_configUser; }
  KEL_ConfigObj* GetParams() const { return m_params; }

  // Starts the saved command of a due periodic job (by name, with the
  // command's saved inputs and start mode 0); 1 when its task was started.
  // By default this is ExecuteCommand with no inputs of the caller; tests
  // and other front ends may install their own. Called on the task-manager
  // thread without the lists lock held.
  using JobStarter = std::function<int(KEL_TaskManager* manager, const char* commandName)>;
  void SetJobStarter(JobStarter starter);

  uint32_t ThreadFunc() override;

 private:
  int SendCommand(uint32_t type, uint32_t id, KEL_TaskRef task);
  void HandleCommand(tagKEL_TASK_COMMAND* command);
  void DoSubmitTask(const KEL_TaskRef& task);
  int DoStartTask(KEL_Task* task, int fromQueue);
  // `task` as handed in; reports "Invalid task id" for `id` when it is null.
  static KEL_TaskRef FoundTask(KEL_TaskRef task, uint32_t id);
  int DoPauseTask(uint32_t id);
  int DoPauseTask(KEL_Task* task);
  int DoContinueTask(uint32_t id);
  int DoContinueTask(KEL_Task* task);
  int DoStopTask(uint32_t id);
  // Ends a running task. With signalReady 0 the caller sets the ready event
  // itself once its own bookkeeping is done (a delete), so a waiter never
  // sees the counters half-updated.
  void DoStopTask(KEL_Task* task, int canceled, int saveState, int signalReady = 1);
  void CancelPendingTask(KEL_Task* task);
  int DoDeleteTask(uint32_t id);
  // Deletes a task taken from the list. A task whose engine thread has not
  // ended is parked: kept, never waited for, and let go by ReapParkedTasks
  // once the thread ended (each turn of the loop and in StopAll).
  void DoDeleteTask(const KEL_TaskRef& task);
  void ReapParkedTasks();
  // Reaps until no task is parked or `ms` passed; reports and hands the
  // rest to the process's engine reaper.
  void WaitForParkedTasks(uint32_t ms, const char* caller);
  void StartNextTask();
  // Runs the follow-up action of each running change monitor that asks for
  // it, and ends runs whose engine ended.
  void CheckRunningTasks();
  // A change monitor's follow-up action runs on a thread of its own while
  // its task is paused, so this thread goes on serving the other tasks and
  // the periodic jobs; a save, a command or a mail that takes long holds up
  // only its own monitor.
  struct ActionRun;
  ActionRun* FindAction(const KEL_Task* task) const;
  // Pauses `task` and starts its engine's action (on this thread when no
  // thread can be had).
  void StartAction(const KEL_TaskRef& task);
  // Waits for the action's thread (a stop of the task ends its waits), then
  // lets the engine start a new session or keep the changes, and with
  // `resume` continues the task, unless the user paused it while the
  // action ran: then it stays paused ("Paused") until Continue.
  void FinishAction(ActionRun* run, int resume);
  int SaveProcessLog(KEL_Task* task);
  static void DecrementCounter(std::atomic<uint32_t>* counter);

  // Bookkeeping of saved user commands and their periodic jobs. The user
  // command support fills these; they run on the task-manager thread except
  // KEL_UCMD_CREATED, which runs on StartTask's caller thread.
  void UpdateUserCommand(KEL_Task* task, KEL_UserCommandEvent event);
  // Fires due periodic jobs; called once per turn of the loop unless jobs
  // are off.
  void CheckPeriodicJobs();

  std::mutex m_jobStarterMutex;
  JobStarter m_jobStarter;
  KEL_QuorConfig* m_config;          // not owned
  KEL_QuorConfigUser* m_configUser;  // not owned
  KEL_ConfigObj* m_params;           // not owned
  std::atomic<int> m_jobsOff{0};
  KEL_FastDataQueue<tagKEL_TASK_COMMAND*> m_ring{KEL_TASK_RING_SIZE};
  // Guards the "running" test together with the put in SendCommand against
  // StopAll, so no command lands in the ring after StopAll drained it.
  std::mutex m_sendMutex;
  KEL_TaskList m_tasks;
  std::atomic<uint32_t> m_tasksStatus{0};
  std::atomic<uint32_t> m_pendingCount{0};
  std::atomic<uint32_t> m_runningCount{0};
  std::atomic<uint32_t> m_completedCount{0};
  std::atomic<uint32_t> m_canceledCount{0};
  std::atomic<uint32_t> m_errorCount{0};
  std::atomic<uint32_t> m_monitorCount{0};
  std::atomic<uint32_t> m_commandCount{0};
  // Actions in progress; the task-manager thread only (StopAll's caller
  // once that thread ended).
  std::vector<std::unique_ptr<ActionRun>> m_actions;
  std::mutex m_parkedMutex;  // guards m_parked
  std::vector<KEL_TaskRef> m_parked;
};
