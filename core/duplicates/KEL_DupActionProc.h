#pragma once
// The duplicate action processor (task type 11, "Duplicates Process"):
// carries out, file by file, what the sets of a duplicate report say should
// happen to their selected duplicates: replace each with a link to the
// set's original, delete it, or move it into a folder.
//
// What it guarantees about the user's files:
//  - before a duplicate is deleted or replaced by a link, the duplicate and
//    the set's original must still be regular files of the recorded size
//    and modification time, and two different files; otherwise the action
//    fails and both stay as they are (the report may be old);
//  - a link is made under a temporary name beside the duplicate and renamed
//    over it, so a failed link leaves the duplicate in place; the link is an
//    absolute symbolic link to the original;
//  - a move never replaces a file: a taken name gives way to the first free
//    "<name>(<n>).<ext>"; across file systems the file is copied under a
//    temporary name, committed without replacing, and the source deleted
//    afterwards; a failed copy leaves no target, and a source that cannot be
//    deleted keeps its place while the copy is removed again;
//  - each record's outcome (tagKEL_DUP_ACTION::outcome) says what happened,
//    so only sets whose actions all completed leave the report.
//
// Threads: the task manager (or a window) calls Init, StartProcess,
// StopProcess, Pause, Continue, OnTaskEnd and the getters; DoProcess runs
// on the processor thread and hands records to the workers
// (KEL_DupActionProcW) through the process queue, a batch at a time; the
// token queue holds one entry per action that may still be in flight, so at
// most the worker count times KEL_DUP_PROC_BATCH are. A deleted or
// replaced duplicate's descriptor is closed on a thread of its own (its
// last close gives the blocks back), all of them before the workers' stop
// returns. Counters are atomics; the records belong to the processor
// thread until a worker takes one, then to that worker until it releases
// it, and to the caller again once the threads ended (after StopProcess).
//
// Ownership: the processor owns its copies of the path table and of the
// action records, its workers and its queues; the configurations and the
// source engine are borrowed (the source task reference keeps the latter
// alive).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/duplicates/KEL_DupReport.h"
#include "core/report/KEL_QuorPathHash.h"
#include "core/tasks/KEL_EngineRegistry.h"
#include "core/base/KEL_ProcessOptions.h"
#include "core/tasks/KEL_EngineBase.h"
#include "core/tasks/KEL_Task.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/containers/KEL_FastDataQueue.h"
#include "platform/file/KEL_CloseBehind.h"
#include "platform/sync/KEL_Event.h"

class KEL_ActionCtrl;
class KEL_DupActionProcW;
class KEL_DupManager;

// At most this many workers.
inline constexpr uint32_t KEL_DUP_PROC_MAX_WORKERS = 64;
// Records one worker takes at a time (and so at most in flight per worker).
inline constexpr uint32_t KEL_DUP_PROC_BATCH = 32;

class KEL_DupActionProc : public KEL_EngineBase {
 public:
  // Status 10, one worker, no delays.
  KEL_DupActionProc(KEL_QuorConfig* config, KEL_QuorConfigUser* configUser);
  ~KEL_DupActionProc() override;
  KEL_DupActionProc(const KEL_DupActionProc&) = delete;
  KEL_DupActionProc& operator=(const KEL_DupActionProc&) = delete;

  // ResetAll, then copies the report's path table and builds one record per
  // selected duplicate of every set with an original and an action. 0 after
  // a report: the table cannot be copied, or "No duplicate files actions
  // selected.". The parameters are not read.
  int Init(KEL_DupReport* report, KEL_ConfigObj* params);

  // The run this processor follows: when its task ends, the outcomes go
  // back into `engine`'s report and into `task`'s saved state (see
  // KEL_DupManager::ApplyActionResults). Call on the task-manager thread
  // (where the task cannot end meanwhile) or before the start.
  void SetSource(KEL_TaskRef task, KEL_DupManager* engine);

  // --- engine-manager interface
  int SaveState(const char*) override { return 1; }
  int LoadState(const char*) override { return 1; }
  int ClearState() override { return 1; }
  int UpdateCounters(tagKEL_QUOR_COUNTERS* counters) override;
  int ResetAll() override;
  int StopProcess(int canceled) override;
  int IsProgressReported() override { return 1; }
  int UpdateStatusString() override;
  uint32_t GetTotalFiles() override { return m_doneFiles.load(); }
  uint64_t GetTotalSpace() override { return m_freedSpace.load(); }
  KEL_ConfigObj* GetResults() override { return &m_results; }
  int BuildProgressString(char* buffer, size_t length) override;
  int GetStatusValue(uint32_t row, char* buffer, size_t length) override;
  // Carries the outcomes back to the source set with SetSource.
  void OnTaskEnd(KEL_TaskManager* manager, KEL_Task* task, int canceled) override;

  // --- for the workers (any worker thread)
  // A worker's report of one finished action: done or error files and
  // completed grow. Its token goes back with its batch's (ReturnTokens).
  void ReleaseAction(tagKEL_DUP_ACTION* action, int success);
  // Records of a batch a stop left untouched: completed only (neither done
  // nor failed; their outcome stays KEL_DUP_OUTCOME_NONE).
  void ReleaseUntouched(uint32_t count);
  // The tokens of a worker's finished batch, in one hand-off.
  void ReturnTokens(uint32_t count);
  // A duplicate's descriptor once its name is gone: closed behind the
  // worker, which goes on meanwhile (the last close of a deleted file gives
  // its blocks back); all are closed before the run ends.
  void CloseDeleted(int fd) { m_closeBehind.Close(fd); }
  void AddTotalSpace(uint64_t bytes) { m_freedSpace.fetch_add(bytes); }
  void SubTotalSpace(uint64_t bytes) { m_freedSpace.fetch_sub(bytes); }
  // An action carried out with a logged fault (metadata a move could not
  // keep): it stays done and also counts among the error files.
  void AddErrorFile() { m_tally.errorFiles.fetch_add(1); }
  // The names (folder, name) inside the input folders of the regular file
  // of (device, inode) that has several names. The input folders are
  // walked once, by the first worker that asks, for every duplicate of the
  // run whose inode shows up; their names are then kept for the run. The
  // caller confirms each name (device, inode) through its pinned folder
  // before it acts on it.
  std::vector<std::pair<std::string, std::string>> GetOtherNames(uint64_t device, uint64_t inode);
  // A fatal step: the error code of the run's end and the abort event.
  void SetFatalError(uint32_t code);
  KEL_FastDataQueue<tagKEL_DUP_ACTION*>* GetProcessQueue() { return &m_processQueue; }
  KEL_Event* GetAbortEvent() { return &m_abortEvent; }

  // --- accessors
  KEL_ProcessOptions* GetProcessOptions() { return &m_options; }
  // The records (with their outcomes once the run has stopped).
  const KEL_DupActionRecords& GetActionList() const { return m_records; }
  // Sets record `index`'s pending flag (only pending records run) and keeps
  // the selected counters, which the progress is measured against, in step.
  // Before StartProcess only. 0 for an index out of range.
  int SetPending(size_t index, uint32_t pending);
  const KEL_QuorPathHash* GetPathHash() const { return &m_paths; }
  // The report's inputs, opened by Init; every file is reached from them.
  const KEL_InputPins& GetInputPins() const { return m_inputPins; }
  uint32_t GetSelectedFiles() const { return m_selectedFiles.load(); }
  uint64_t GetSelectedSpace() const { return m_selectedSpace.load(); }
  uint32_t GetSubmitted() const { return m_submitted.load(); }
  uint32_t GetCompleted() const { return m_completed.load(); }

 protected:
  const char* GetClassName() const override { return "KEL_DupActionProc"; }
  int RunBody() override { return DoProcess(); }
  // The run starts with the options' file delay.
  void BeforeStart() override;
  KEL_ProcessOptions* SpeedOptions() override { return &m_options; }
  std::mutex* SpeedOptionsMutex() override { return &m_optionsMutex; }

 private:
  int DoProcess();
  // Reads the identity of a record's file that has none yet (a report of
  // an older version) through the pinned walk from its input, when the
  // file still has the recorded size and time; a path with a link on it
  // leaves it unknown, and the file is refused.
  void LoadIdentity(uint32_t pathId, const std::string& name, uint64_t size,
                    const tagKEL_DATE_TIME& modified, tagKEL_DUP_IDENTITY* identity) const;
  // Waits while paused; 0 when the processor thread's stop event came.
  int WaitWhilePaused();
  void UpdateRates(uint64_t* mark);
  void StopWorkers();
  void ClearQueues();

  // Set through GetProcessOptions before the start; SetPerformanceMode may
  // change the delays at any time, under m_optionsMutex.
  std::mutex m_optionsMutex;
  KEL_ProcessOptions m_options;
  KEL_QuorPathHash m_paths;
  KEL_InputPins m_inputPins;
  KEL_DupActionRecords m_records;
  tagKEL_DUP_ACTION m_stopRecord{};  // type 0: a worker's stop record
  KEL_ConfigObj m_results{"Results"};
  KEL_Event m_abortEvent{1, 0};  // set by a worker on a fatal error
  // Records waiting for a worker (and the stop records at the end).
  KEL_FastDataQueue<tagKEL_DUP_ACTION*> m_processQueue{
      (KEL_DUP_PROC_BATCH + 1) * KEL_DUP_PROC_MAX_WORKERS + 2};
  // One entry per action that may still be handed out.
  KEL_FastDataQueue<uint32_t> m_tokenQueue{KEL_DUP_PROC_BATCH * KEL_DUP_PROC_MAX_WORKERS + 1};
  std::vector<std::unique_ptr<KEL_DupActionProcW>> m_workers;  // processor thread only
  KEL_CloseBehind m_closeBehind;

  std::atomic<uint64_t> m_freedSpace{0};
  std::atomic<uint32_t> m_doneFiles{0};
  std::atomic<uint64_t> m_selectedSpace{0};
  std::atomic<uint32_t> m_selectedFiles{0};
  std::atomic<uint32_t> m_submitted{0};
  std::atomic<uint32_t> m_completed{0};
  std::atomic<int> m_stopped{0};

  std::mutex m_namesMutex;  // guards the two below
  bool m_namesWalked = false;
  std::map<std::pair<uint64_t, uint64_t>, std::vector<std::pair<std::string, std::string>>>
      m_otherNames;
  std::mutex m_sourceMutex;  // guards the two below
  KEL_TaskRef m_sourceTask;
  KEL_DupManager* m_sourceEngine = nullptr;  // kept alive by m_sourceTask
};

extern const tagKEL_ENGINE_DESCRIPTOR KEL_DupProcEngineDescriptor;

// Starts a "Duplicates Process" task over the selected duplicates of a
// finished duplicate search ("Duplicates Process Command ..."). Refuses with
// "No selected duplicate files found." before anything is made when the
// search's report selects no file. 1 when the task was queued (*out, when
// given, refers to it). The outcomes go back into the search's report only
// through SetSource (the search's own end handling does that) or the
// caller's own ApplyActionResults once the task has ended.
int KEL_DoDupProc(KEL_TaskManager* manager, KEL_DupManager* source, const char* name,
                  KEL_TaskRef* out, uint32_t startMode, KEL_ActionCtrl* ctrl);
