#pragma once
// The base of every engine manager. The task manager creates, starts,
// pauses, continues, stops, saves and destroys engines only through this
// interface; the GUI polls it for progress, status text and status rows.
//
// Calling order (task manager): constructor; the engine's own Init with its
// operation and inputs; the task takes the engine and hands it its action
// controller; StartProcess when the task starts; while the task runs the
// task manager polls GetProcessStatus and, once it is no longer 11, calls
// StopProcess(0) and reads the final code; Pause, Continue and
// StopProcess(1) come from user commands; OnTaskEnd lets the engine do its
// end-of-run work; SaveState/LoadState pass results between the phases of a
// two-phase run and to the GUI; the destructor ends it.
//
// Threads: ThreadFunc runs on the engine's own thread; every other call
// comes from the task-manager thread or a GUI thread while that thread runs.
// The process status, the flags and the status string are therefore atomics
// or guarded here; engines keep their own counters the same way.
//
// A derived destructor must stop its thread (Unlock or StopEngineThread)
// before its own members go.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/base/KEL_ProcessState.h"
#include "core/tasks/KEL_QuorCounters.h"
#include "platform/sync/KEL_ThreadObj.h"

class KEL_ActionCtrl;
class KEL_ConfigObj;
class KEL_ProcessLog;
class KEL_QuorConfig;
class KEL_QuorConfigUser;
class KEL_Task;
class KEL_TaskManager;

inline constexpr const char* KEL_PENDING_STATUS_TEXT = "Please Wait, Operation Is Pending ...";

class KEL_QuorProcessManager : public KEL_ThreadObj {
 public:
  // Neither configuration is owned. Process status 10, the pending status
  // text, an empty process log for `configUser`.
  KEL_QuorProcessManager(KEL_QuorConfig* config, KEL_QuorConfigUser* configUser);
  ~KEL_QuorProcessManager() override;

  // --- results passed between phases (defaults: nothing to do, 1) ---------
  virtual int SaveState(const char* path);
  virtual int LoadState(const char* path);
  virtual int ClearState();

  // --- follow-up actions polled for running change monitors ---------------
  // 1 when the engine wants ExecuteAction run now; default 0.
  virtual int IsActionRequired();
  // Runs that follow-up action; default 1.
  virtual int ExecuteAction();
  // Starts a new session after a follow-up action (the change monitor drops
  // what it collected); default nothing, 1.
  virtual int Reset();
  // After a follow-up action that failed: the engine keeps what the action
  // was to carry for its next action or its end, and logs the failure as an
  // error of the run. Default: Reset.
  virtual int ActionFailed();

  // --- speed ----------------------------------------------------------------
  // Mode 0 full speed, 1 and 2 the engine's slower settings, 3 manual with
  // the given delays (ms). Another mode: "<class>::SetPerformanceMode:
  // invalid performance mode - %ld" and 0. Default: validate only.
  virtual int SetPerformanceMode(uint32_t mode, uint32_t fileDelay, uint32_t blockDelay);
  // Default: 0 into each given pointer, result 0xFFFFFFFF.
  virtual uint32_t GetPerformanceMode(uint32_t* fileDelay, uint32_t* blockDelay);

  // Zeroes the record, then TotalSpace, TotalFiles and ErrorFiles from the
  // getters below; 1 (0 for none).
  virtual int UpdateCounters(tagKEL_QUOR_COUNTERS* counters);

  // --- the run (every engine supplies these) ------------------------------
  // Before a run: clears results, counters and the process log, the flags,
  // abort error -1, process status 10.
  virtual int ResetAll() = 0;
  // Process status 11, an "in progress" text, thread started with Lock; when
  // the thread cannot start: status 0, an error text, result 0.
  virtual int StartProcess() = 0;
  // Stops the run, keeps the results and sets the final code (see
  // SetFinalStatus). Must return within a bounded time: a thread that does
  // not stop in time is reported and joined later (StopEngineThread).
  virtual int StopProcess(int canceled) = 0;
  // Holds / releases the workers; the process status stays 11.
  virtual int Pause() = 0;
  virtual int Continue() = 0;
  virtual uint32_t GetProgress() = 0;
  virtual int IsProgressReported() = 0;
  virtual int UpdateStatusString() = 0;
  virtual uint32_t GetErrorFiles() = 0;
  virtual uint32_t GetTotalFiles() = 0;
  virtual uint64_t GetTotalSpace() = 0;
  // The engine's own "Results" object (owned by the engine).
  virtual KEL_ConfigObj* GetResults() = 0;

  // --- display --------------------------------------------------------------
  virtual uint32_t GetOutputFiles() { return GetTotalFiles(); }
  virtual uint64_t GetOutputSpace() { return GetTotalSpace(); }
  // "Total: %ld File%s, " (no "s" for exactly one file) and the size text of
  // GetTotalSpace; never writes past `length`. 1 (0 for no buffer).
  virtual int BuildProgressString(char* buffer, size_t length);
  // Status rows of the GUI's status list; default 2.
  virtual uint32_t GetStatusCount();
  // Row name and initial value, each into 256 bytes. Default rows 0 "Total
  // Files" and 1 "Total Space", initial value "0"; another row gives 0.
  virtual int GetStatusInfo(uint32_t row, char* name, char* initialValue);
  // Current value text of a row: row 0 the file count, row 1 the size text.
  virtual int GetStatusValue(uint32_t row, char* buffer, size_t length);

  // --- end of a task's run --------------------------------------------------
  // Called once on the task-manager thread when the task running this engine
  // ends, after StopProcess: the engine's own end handling (automatic report,
  // follow-up actions, the task's ShowResults, ResultCount and
  // StartedCommands). `canceled` is 0 for a change monitor even when the
  // user stopped it. The engine may set its process status to 0 here to end
  // the task as failed. Default: nothing.
  virtual void OnTaskEnd(KEL_TaskManager* manager, KEL_Task* task, int canceled);

  // --- members ----------------------------------------------------------------
  KEL_QuorConfig* GetConfig() const { return m_config; }
  KEL_QuorConfigUser* GetConfigUser() const { return m_configUser; }
  KEL_ActionCtrl* GetActionCtrl() const { return m_actionCtrl.load(); }
  void SetActionCtrl(KEL_ActionCtrl* ctrl) { m_actionCtrl.store(ctrl); }
  uint32_t GetProcessStatus() const { return m_processStatus.load(); }
  void SetProcessStatus(uint32_t status) { m_processStatus.store(status); }
  std::string GetStatusString() const;
  void SetStatusString(const char* text);
  // The run's per-file failures; never none for a valid engine.
  KEL_ProcessLog* GetProcessLog() const { return m_processLog.get(); }
  // The process log's error count (0 without a log).
  uint32_t GetProcessLogErrorCount() const;
  int IsInterrupted() const { return m_interrupted.load(); }
  void SetInterrupted(int value) { m_interrupted.store(value); }
  // 1 while the engine's StopProcess runs (the engine sets and clears it):
  // a window that follows the run waits for the final status meanwhile.
  int IsStopping() const { return m_stopping.load(); }
  void SetStopping(int value) { m_stopping.store(value); }
  int IsAbort() const { return m_abort.load(); }
  void SetAbort(int value) { m_abort.store(value); }
  int GetAbortError() const { return m_abortError.load(); }
  void SetAbortError(int code) { m_abortError.store(code); }
  // What the run left out without a process-log line (folders the walk
  // could not read while their log lines are off); not 0 ends the run as
  // with errors. The engine sets it before SetFinalStatus.
  uint32_t GetLeftOutCount() const { return m_leftOut.load(); }
  void SetLeftOutCount(uint32_t count) { m_leftOut.store(count); }

 protected:
  // The final code after a run, in this order: canceled gives 17 "Operation
  // Canceled"; the abort flag 24 "<error text>, Operation Aborted"; a failed
  // run (status 0) stays 0 "Operation Failed"; errors in the process log or
  // a left-out count 22 "Operation Completed With Errors"; else `successCode` (1, or 23 for a run
  // that found differences) "Operation Successfully Completed" / "Operation
  // Completed".
  void SetFinalStatus(int canceled, uint32_t successCode = KEL_STATE_COMPLETED);
  // Sets the stop event and waits up to `ms` for the engine thread. 1 when
  // it ended (and was joined) or none runs; 0 after reporting at level 4
  // "<caller>: engine thread did not stop within %u ms": the thread keeps
  // running (it is never killed) and a later call or the destructor joins it.
  int StopEngineThread(uint32_t ms, const char* caller);
  // Class name used in messages of the defaults above.
  virtual const char* GetClassName() const { return "KEL_QuorProcessManager"; }

 private:
  KEL_QuorConfig* m_config;                         // not owned
  KEL_QuorConfigUser* m_configUser;                 // not owned
  std::atomic<KEL_ActionCtrl*> m_actionCtrl{nullptr};  // not owned (the task's)
  std::atomic<uint32_t> m_processStatus{KEL_STATE_PENDING};
  mutable std::mutex m_statusMutex;  // guards m_statusString
  std::string m_statusString = KEL_PENDING_STATUS_TEXT;
  std::unique_ptr<KEL_ProcessLog> m_processLog;
  std::atomic<int> m_interrupted{0};
  std::atomic<int> m_stopping{0};
  std::atomic<int> m_abort{0};
  std::atomic<int> m_abortError{-1};
  std::atomic<uint32_t> m_leftOut{0};
};
