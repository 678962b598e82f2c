#pragma once
// The change-monitor engine (task type 10): one directory watcher per input
// directory, each change filtered by the operation's rules and recorded
// with its size and owner in the change report, the run's counters, and,
// with actions on, the follow-up actions each time ActionChangeCount
// changes were recorded, after which the report starts a new session. An
// action that fails keeps the changes for the next one and makes the run
// end with errors; at its end (a stop too) a run with a save-report action
// saves the changes no action saved.
// It has no end of its own: it runs until it is stopped or a watcher ends.
// A stop ends it completed (with errors when a change was lost or an
// action or the stop's save failed), or canceled when it came before the
// watchers had put their watches over the whole tree.
//
// Locking: the report's own lock (KEL_MonReport::GetReady, an auto-reset
// event used as a mutex) is the run's report lock. The watcher callback
// holds it while it adds, trims and counts; Reset holds it while it
// clears; ExecuteAction takes it once after the pause, so a callback that
// had passed its pause test has finished adding before the report is
// read. Readers outside the run (classifier, display, exports of a
// growing report) take it around each batch of record accesses.
//
// Threads: the run thread (DoMonitor) classifies: it takes the changes the
// watchers queued, looks up size and owner, applies the rules and records;
// one thread per watcher reads the kernel's queue and only queues changes
// (QueueChange), so reading keeps up with a burst. The task-manager thread (start, pause, continue, stop, the
// action cycle, state files) and readers holding a KEL_TaskRef.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/commands/KEL_OperationCommand.h"
#include "core/monitor/KEL_MonOperation.h"
#include "core/monitor/KEL_MonReport.h"
#include "core/tasks/KEL_EngineRegistry.h"
#include "core/tasks/KEL_EngineBase.h"
#include "core/tasks/KEL_Task.h"
#include "platform/sync/KEL_Event.h"

class KEL_ConfigObj;
class KEL_FileSystemMonitor;
class KEL_SearchRuleList;
struct tagKEL_FSMON_CHANGE;
struct tagKEL_FILE_INFO;

class KEL_MonManager : public KEL_EngineBase {
 public:
  KEL_MonManager(KEL_QuorConfig* config, KEL_QuorConfigUser* configUser);
  ~KEL_MonManager() override;
  KEL_MonManager(const KEL_MonManager&) = delete;
  KEL_MonManager& operator=(const KEL_MonManager&) = delete;

  // Prepares a run on `dirs` (paths as node names): copies the operation,
  // checks that every directory exists ("Disk Monitor: input directory (%s)
  // does not exist.") and initialises the rules. 1, or 0 after a report.
  int Init(const KEL_MonOperation* operation, const std::vector<std::string>& dirs,
           KEL_ConfigObj* params);

  int SaveState(const char* path) override;
  int LoadState(const char* path) override;
  int ClearState() override;
  int IsActionRequired() override;
  // The follow-up actions on what the report holds now: the save writes
  // every change recorded since the last successful save, the notification
  // lists the newest ActionListLimit ones. 1 when all of them succeeded.
  int ExecuteAction() override;
  // Starts a new session. After an action it drops only the changes that
  // action held; otherwise (the user's reset) all of them.
  int Reset() override;
  // A failed action: its reason stays in the process log (the run ends with
  // errors), the changes stay for the next action, which comes after
  // another ActionChangeCount changes, or for the save at the end.
  int ActionFailed() override;
  // A monitor's end: its results are shown, counted by its changes.
  void OnTaskEnd(KEL_TaskManager* manager, KEL_Task* task, int canceled) override;
  int ResetAll() override;
  int StopProcess(int canceled) override;
  int UpdateStatusString() override;
  KEL_ConfigObj* GetResults() override { return m_report.GetResults(); }
  int BuildProgressString(char* buffer, size_t length) override;

  // Records one change now (size, owner, rules). 1 also for a change a
  // rule dropped; 2 while paused (nothing recorded: the caller holds the
  // change until the continue); 0 when it cannot be stored, which ends the
  // run. Kind 5 (changes may have been lost) is always recorded and logged
  // as an error.
  int MonitorCallback(const tagKEL_FSMON_CHANGE* change);
  // A watcher thread: hands the change to the run thread, which records it
  // (while paused, once the run continues).
  int QueueChange(const tagKEL_FSMON_CHANGE* change);

  // Saves every change of the report with the operation's report type and
  // file, or the given ones.
  int SaveReport();
  int SaveReport(uint32_t type, const char* file);
  // Changes a failed action left, kept for the next action or the end.
  uint32_t GetCarriedChanges() const { return m_carried.load(); }
  int ClearAll();

  KEL_MonOperation* GetMonOperation() { return &m_operation; }
  KEL_MonReport* GetMonReport() { return &m_report; }
  // The run's report lock (the report's own).
  KEL_Event* GetReady() { return m_report.GetReady(); }
  uint32_t GetSessionId() const { return m_sessionId.load(); }
  void SetSessionId(uint32_t id) { m_sessionId.store(id); }
  int IsPaused() const { return m_paused.load(); }
  // "Added", "Deleted", "Modified", "Renamed From", "Renamed To", else
  // "Invalid Change Type".
  static const char* GetChangeDescription(int kind);

 protected:
  const char* GetClassName() const override { return "KEL_MonManager"; }
  int RunBody() override { return DoMonitor(); }
  // Cleared before the watchers wake, so the changes they queued meanwhile
  // are recorded rather than dropped.
  void OnPauseChange(bool paused) override { m_paused = paused ? 1 : 0; }

 private:
  int DoMonitor();
  int StartWorkers();
  // Stops every watcher (each hands on what its kernel queue held). 0 when
  // one of them had not put all its watches in place.
  int StopWorkers();
  int VerifyWorkersStatus(uint32_t state) const;
  // Records the queued changes, waiting up to `waitMs` for the first. 0
  // when one could not be stored.
  int DrainChanges(uint32_t waitMs);
  int Evaluate(const char* path, const char* dir, const char* name,
               const tagKEL_FILE_INFO* info);
  // Copies the run's totals and header into the report.
  void UpdateReport();
  // Writes the report listing at most `limit` of the newest changes; the
  // wait ends early when `stop` (may be none) is set. 1 when written; else
  // the reason is kept for the process log.
  int WriteReport(uint32_t type, const char* file, uint32_t limit, KEL_Event* stop);
  // The end of a run with a save-report action: the changes that no action
  // saved are written. 1 when there was nothing to save or it was saved.
  int SaveUnsavedChanges();
  // How many of the newest changes an action's notification lists: the
  // action count, and the changes a failed action left.
  uint32_t ActionListLimit() const;
  // Logs how many changes the cap dropped before any save held them, once.
  void ReportNotSaved();
  // The stop event of the task running this engine, or none.
  KEL_Event* TaskStopEvent() const;
  void LockReport() { m_report.GetReady()->Wait(0xFFFFFFFFu); }
  void UnlockReport() { m_report.GetReady()->Set(); }

  std::atomic<int> m_paused{0};
  // The run stopped while a watcher still walked its tree (run thread,
  // read by the stop after it ended).
  std::atomic<int> m_walkCut{0};
  KEL_MonOperation m_operation;
  KEL_SearchRuleList* m_rules = nullptr;
  KEL_MonReport m_report;
  std::vector<std::string> m_dirs;
  std::vector<std::unique_ptr<KEL_FileSystemMonitor>> m_watchers;  // run thread only
  std::atomic<uint32_t> m_sessionId{0};
  // Changes of the report that a failed action left, oldest first; the next
  // action is due once ActionChangeCount more came. Report lock.
  std::atomic<uint32_t> m_carried{0};
  // Changes the cap dropped that no save held, not yet logged.
  std::atomic<uint32_t> m_notSaved{0};
  // The stop id of the report when the running action read it: a
  // successful action lets go of the changes before it. Report lock.
  uint32_t m_heldStop = 0;
  int m_held = 0;
  // Why the last action failed (task-manager thread).
  std::string m_actionError;

  struct QueuedChange {
    int kind;
    int isDir;
    std::string path;
    tagKEL_DATE date;
    tagKEL_TIME time;
  };
  std::mutex m_queueLock;
  std::condition_variable m_queueReady;
  std::deque<QueuedChange> m_queue;  // guarded by m_queueLock
};

extern const tagKEL_ENGINE_DESCRIPTOR KEL_MonEngineDescriptor;

class KEL_TaskManager;
class KEL_ActionCtrl;

// The type-10 settings of a saved command.
class KEL_MonCommandOperation : public KEL_OperationCommand<KEL_MonOperation> {
 public:
  using KEL_OperationCommand::KEL_OperationCommand;
  int ExportXml(KEL_XmlExporter* exporter, uint32_t level) const override;
  int ImportXml(const KEL_XmlElement* element, KEL_Command* command) override;
  int InitDefaultOptions() override;
  // Watching changes nothing.
  int IsChangingFiles() const override { return 0; }
};

// Starts a change monitor on `dirs` ("Disk Monitor Command ..."): the
// task manager's common starter with task type 10. Files are not watched.
int KEL_DoMonitor(KEL_TaskManager* manager, const KEL_MonCommandOperation* operation,
                  const KEL_List<uint32_t>* dirs, const char* name, KEL_TaskRef* out,
                  uint32_t startMode, KEL_ActionCtrl* ctrl);
