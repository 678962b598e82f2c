#pragma once
// One run of one engine under the task manager: the engine, the action
// controller of its follow-up actions, type, status, start mode, display
// strings, the flags the GUI reads when the run ends, and the ready event
// that tells the GUI the task manager has handled its last command.
//
// Ownership: tasks are shared (KEL_TaskRef). The task manager's list holds
// one reference; a GUI that looks a task up gets another, which keeps the
// task (and its engine) alive while it reads, even when the task manager
// deletes the task meanwhile. Never call Destroy on a shared task. The task
// owns its action controller and, once KEL_TaskManager::StartTask succeeded,
// its engine; both are deleted with the task (engine first).
//
// Stopping: the task owns its stop event. It is set when the task is stopped
// (at once, on the caller's thread), deleted, or its task manager stops, and
// never cleared; whatever waits on behalf of the task (its action
// controller's custom commands, export waits and mail) watches it, so a
// stop ends those waits even while the task-manager thread is inside one.
//
// Threads: the task-manager thread writes status, strings and flags; any
// thread reads them. Numbers are atomics, texts are guarded by m_textMutex
// and handed out as copies. Visible, LastStatus and ErrorNotificationSent
// belong to the GUI.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/base/KEL_ProcessState.h"
#include "platform/base/KEL_Object.h"
#include "platform/sync/KEL_Event.h"

class KEL_ActionCtrl;
class KEL_ConfigObj;
class KEL_QuorProcessManager;
class KEL_Task;
class KEL_TaskManager;

using KEL_TaskRef = std::shared_ptr<KEL_Task>;

inline constexpr uint32_t KEL_NO_TASK_ID = 0xFFFFFFFFu;

// The shipped task types (stored in task state files and reports: the
// numbers stay). An engine that adds a type names it in its own header,
// above KEL_SHIPPED_TASK_TYPES (core/tasks/KEL_EngineRegistry.h), and gives
// its texts in its descriptor.
enum : uint32_t {
  KEL_TASK_SEARCH = 0,
  KEL_TASK_ORGANIZE = 1,
  KEL_TASK_CLASSIFY = 2,
  KEL_TASK_ANALYZE = 3,
  KEL_TASK_DUPLICATES = 4,
  KEL_TASK_HASH = 5,
  KEL_TASK_COPY = 6,  // a move too (its options say which)
  // 7 is not a task type (a move runs as type 6); the numbers after it stay.
  KEL_TASK_DELETE = 8,
  KEL_TASK_SYNC = 9,
  KEL_TASK_MONITOR = 10,
  KEL_TASK_DUP_PROCESS = 11,
  KEL_TASK_ORGANIZE_SCAN = 12,
  KEL_TASK_ORGANIZE_PROC = 13,
  KEL_TASK_SIGNATURE = 14,
  KEL_TASK_VERIFY = 15,
  KEL_TASK_CLEANUP_SCAN = 16,
  KEL_TASK_CLEANUP_PROC = 17,
};

// Start modes.
enum : uint32_t {
  KEL_START_QUEUE = 0,  // waits while another task runs
  KEL_START_NOW = 1,    // starts at once
};

// Optional GUI hook: the task manager calls it with 0 before and 1 after it
// runs a change monitor's follow-up action (on the task-manager thread).
using KEL_TaskEventCallback = int (*)(uint32_t event, void* data);

class KEL_Task : public KEL_Object {
 public:
  // `manager` is not owned (none for a task read back from a stored list).
  // The ready event is created signalled, the stop event clear; the valid
  // flag is 1 when both exist.
  explicit KEL_Task(KEL_TaskManager* manager);
  // Deletes the engine (when set), then the action controller.
  ~KEL_Task() override;
  KEL_Task(const KEL_Task&) = delete;
  KEL_Task& operator=(const KEL_Task&) = delete;

  // Takes `ctrl` (owned from now on, also when this fails), or makes the
  // core library's controller when none is given ("Cannot create task action
  // controller", 0). Then hands the controller to the engine and the task to
  // the controller, and resets the ready event. The engine must be set first.
  int Init(KEL_ActionCtrl* ctrl);

  // The state file: "<dir>/<process id>_<task id>.qzn". 1, or 0 (empty
  // buffer) when it does not fit.
  int BuildTaskFileName(const char* directory, char* buffer, size_t length) const;
  std::string BuildTaskFileName(const char* directory) const;
  // The engine's SaveState into the state file, created 0600. 1 when it
  // returned nonzero; 0 without an engine.
  int SaveState(const char* directory);
  int LoadState(const char* directory);
  // Deletes the state file when it exists; 1.
  int DeleteState(const char* directory);
  int ClearState();

  // Adds "TaskId", "TaskType", "StartMode", "Status", "LastStatus",
  // "ErrorCount", "Paused", "UserCommand", "CommandName", "StatusString",
  // "ProgressString"; ErrorCount and ProgressString come from the engine
  // first (0 and empty without one). 1, or 0 for none or out of memory.
  int Serialize(KEL_ConfigObj* object);
  // Reads the same keys (a missing key leaves its member). 1 (0 for none).
  int Deserialize(const KEL_ConfigObj* object);

  // Returns once no call of the previous callback is in progress (a call on
  // the calling thread itself excepted), so the caller may free its data.
  void SetEventCallback(KEL_TaskEventCallback callback, void* data);
  // The callback's result, or 1 without one.
  int ExecuteEventCallback(uint32_t event);

  // --- status tests ------------------------------------------------------
  int IsRunning() const;    // 11 or 12
  int IsActive() const;     // 10, 11 or 12
  int IsCompleted() const;  // 1, 17, 22 or 23
  int IsFailed() const;     // 0 or 24
  // 1 when Status equals `code`, also 11 for a paused task, 0 for an aborted
  // one and 1 for a canceled or completed-with-errors/findings one.
  int CheckStatus(uint32_t code) const;
  // CommandName when set, else the type's description.
  std::string GetCommandName() const;
  std::string GetTaskDescription() const { return GetCommandName(); }
  // Texts of a task type: the shipped table, then the texts of the engine
  // registered for it (any other type: "Invalid Task Type", "process").
  static const char* GetTaskTypeDescription(uint32_t type);
  static const char* GetTaskTypeName(uint32_t type);
  // Display level: 0/24 give 5; 1/23 give 1; 11, 12, 17, 22 give 4; else 3.
  uint32_t GetRepStatus() const;
  const char* GetRepStatusString() const;
  const char* GetShortRepStatusString() const;

  // --- accessors -------------------------------------------------------------
  uint32_t GetTaskId() const { return m_taskId.load(); }
  void SetTaskId(uint32_t id) { m_taskId.store(id); }
  uint32_t GetTaskType() const { return m_taskType.load(); }
  void SetTaskType(uint32_t type) { m_taskType.store(type); }
  uint32_t GetStatus() const { return m_status.load(); }
  void SetStatus(uint32_t status) { m_status.store(status); }
  uint32_t GetLastStatus() const { return m_lastStatus.load(); }
  void SetLastStatus(uint32_t status) { m_lastStatus.store(status); }
  uint32_t GetStartMode() const { return m_startMode.load(); }
  void SetStartMode(uint32_t mode) { m_startMode.store(mode); }
  uint32_t GetErrorCount() const { return m_errorCount.load(); }
  void SetErrorCount(uint32_t count) { m_errorCount.store(count); }
  uint32_t GetResultCount() const { return m_resultCount.load(); }
  void SetResultCount(uint32_t count) { m_resultCount.store(count); }
  int GetShowResults() const { return m_showResults.load(); }
  void SetShowResults(int value) { m_showResults.store(value); }
  int GetStartedCommands() const { return m_startedCommands.load(); }
  void SetStartedCommands(int value) { m_startedCommands.store(value); }
  int IsVisible() const { return m_visible.load(); }
  void SetVisible(int value) { m_visible.store(value); }
  int GetErrorNotificationSent() const { return m_errorNotificationSent.load(); }
  void SetErrorNotificationSent(int value) { m_errorNotificationSent.store(value); }
  int IsUserCommand() const { return m_userCommand.load(); }
  void SetUserCommand(int value) { m_userCommand.store(value); }
  int GetPaused() const { return m_paused.load(); }
  void SetPaused(int value) { m_paused.store(value); }
  // The task's own stop event (manual reset), and the same state as a flag
  // for clients that poll one (the mail client). Both live as long as the
  // task.
  KEL_Event* GetStopEvent() { return &m_stop; }
  const std::atomic<int>* GetStopFlag() const { return &m_stopFlag; }
  // Sets both; any thread. Stays set.
  void RequestStop();
  int IsStopRequested() const { return m_stopFlag.load(); }
  // The engine; setting one hands it to the task (deleted with it). Setting
  // none gives the engine back to the caller without deleting it.
  KEL_QuorProcessManager* GetProcessManager() const { return m_processManager; }
  void SetProcessManager(KEL_QuorProcessManager* engine) { m_processManager = engine; }
  KEL_ActionCtrl* GetActionCtrl() const { return m_actionCtrl; }
  void SetCommandName(const char* name);
  std::string GetStatusString() const;
  void SetStatusString(const char* text);
  std::string GetProgressString() const;
  void SetProgressString(const char* text);
  KEL_Event* GetReady() { return &m_ready; }
  KEL_TaskManager* GetTaskManager() const { return m_manager.load(); }
  void SetTaskManager(KEL_TaskManager* manager) { m_manager.store(manager); }

 private:
  std::atomic<uint32_t> m_taskId{KEL_NO_TASK_ID};
  std::atomic<uint32_t> m_taskType{0xFFFFFFFFu};
  std::atomic<uint32_t> m_status{KEL_STATE_PENDING};
  std::atomic<uint32_t> m_lastStatus{KEL_STATE_PENDING};
  std::atomic<uint32_t> m_startMode{KEL_START_QUEUE};
  std::atomic<uint32_t> m_errorCount{0};
  std::atomic<uint32_t> m_resultCount{0};
  std::atomic<int> m_paused{0};
  std::atomic<int> m_showResults{0};
  std::atomic<int> m_startedCommands{0};
  std::atomic<int> m_visible{0};
  std::atomic<int> m_errorNotificationSent{0};
  std::atomic<int> m_userCommand{0};
  KEL_Event m_ready{1, 1};  // manual reset, created signalled
  KEL_Event m_stop{1, 0};   // manual reset; set by RequestStop
  std::atomic<int> m_stopFlag{0};
  mutable std::mutex m_textMutex;  // guards the three texts below
  std::string m_commandName;
  std::string m_statusString = "Pending";
  std::string m_progressString;
  std::atomic<KEL_TaskManager*> m_manager;        // not owned
  KEL_ActionCtrl* m_actionCtrl = nullptr;         // owned
  KEL_QuorProcessManager* m_processManager = nullptr;  // owned once StartTask succeeded
  std::mutex m_callbackMutex;  // guards the callback, its data and the call count
  std::condition_variable m_callbackIdle;  // signalled when a call ends
  KEL_TaskEventCallback m_callback = nullptr;
  void* m_callbackData = nullptr;
  int m_callbacksRunning = 0;
  std::thread::id m_callbackThread;  // of the call in progress, when one runs

};
