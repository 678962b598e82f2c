#pragma once
// The synchronisation engine (task type 9): one run in one of three process
// modes on the manager's own thread.
//  - 0, preview scan: the scanner decides the actions; every action goes
//    into the report's action list, selected, and nothing is carried out.
//    SaveState writes that list to the task's state file.
//  - 1, preview process: a new manager loads the list (LoadState) and
//    carries out the selected actions.
//  - 2, stream: the scanner decides and the manager carries out at once,
//    through kStreamRecords reusable records, so memory stays flat on any
//    tree. The copies among them go to the workers in batches, enough of
//    them in flight that every worker has a batch at hand while the next
//    ones are decided.
// File copies (types 1 and 2) run on the workers (StreamCount of them, at
// most kMaxWorkers); folder actions and deletions (3, 4, 6, 8) on the
// manager's thread. Each worker takes its copies from its own lane, and
// the copies into one folder go to one lane while that folder's files come
// in: workers writing into the same folder would only wait for each other
// on that folder, so they write into different folders side by side. A
// worker left without copies shares a folder whose lane has many out.
//
// Folder times: with "Copy File Timestamps" on, every destination folder a
// run of mode 1 or 2 wrote into (made, a file copied into or deleted from,
// a subfolder made or removed) gets the times of its source folder once
// every write of the run has ended (nothing written into it afterwards
// moves them again), set through its held parent without following a link.
//
// Threads: the manager thread, the scanner thread (modes 0 and 2), the
// workers with their write threads (modes 1 and 2) and the task manager or
// GUI calling the interface. The counter lock guards the released count and
// the synchronised files and space the workers change; error counts are
// atomics so the workers test the limits without it.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/sync/KEL_SyncActionQueue.h"
#include "core/sync/KEL_SyncOperation.h"
#include "core/sync/KEL_SyncReport.h"
#include "core/sync/KEL_SyncRoots.h"
#include "core/sync/KEL_SyncScannerHost.h"
#include "core/tasks/KEL_EngineRegistry.h"
#include "core/tasks/KEL_EngineBase.h"
#include "platform/sync/KEL_Event.h"

struct tagKEL_FILE_DATE;
class KEL_ActionCtrl;
class KEL_ConfigObj;
class KEL_SyncCommandOperation;
class KEL_SyncWorker;
class KEL_TaskManager;
#include "core/tasks/KEL_Task.h"

class KEL_SyncManager : public KEL_EngineBase, public KEL_SyncScannerHost {
 public:
  // Records a streamed run uses (each with its own name space).
  static constexpr uint32_t kStreamRecords = 1024;
  // More workers than this are not started.
  static constexpr uint32_t kMaxWorkers = 32;
  // Records the manager takes from the scanner at once.
  static constexpr uint32_t kTakeAtOnce = 64;
  // Copies out on a lane beyond which a worker with none shares its folder.
  static constexpr uint32_t kLaneBacklog = 32;

  KEL_SyncManager(KEL_QuorConfig* config, KEL_QuorConfigUser* configUser);
  ~KEL_SyncManager() override;
  KEL_SyncManager(const KEL_SyncManager&) = delete;
  KEL_SyncManager& operator=(const KEL_SyncManager&) = delete;

  // The modification time of `date` as whole seconds since the epoch (the
  // local date and time converted back), so files a month end apart never
  // compare equal. 0 for none.
  static int64_t CalcModificationTime(const tagKEL_FILE_DATE* date);

  // Copies the operation and checks the roots; modes 0 and 2 initialise the
  // rules with `ruleData`. 1, or 0 after a report.
  int Init(const KEL_SyncOperation* operation, KEL_ConfigObj* ruleData);

  int SaveState(const char* path) override;
  int LoadState(const char* path) override;
  int ClearState() override;
  int UpdateCounters(tagKEL_QUOR_COUNTERS* counters) override;
  int ResetAll() override;
  int StopProcess(int canceled) override;
  int IsProgressReported() override { return m_processMode == KEL_SYNC_PREVIEW_PROCESS; }
  int UpdateStatusString() override;
  uint32_t GetTotalFiles() override { return m_report.GetTotalFiles(); }
  uint64_t GetTotalSpace() override { return m_report.GetTotalSpace(); }
  KEL_ConfigObj* GetResults() override { return m_report.GetResults(); }
  uint32_t GetOutputFiles() override { return m_report.GetSyncFiles(); }
  uint64_t GetOutputSpace() override { return m_report.GetSyncSpace(); }
  int BuildProgressString(char* buffer, size_t length) override;
  int GetStatusValue(uint32_t row, char* buffer, size_t length) override;

  // Scanner host: a free record (see the modes above).
  tagKEL_SYNC_ACTION* GetAction(uint32_t ms) override;
  KEL_ProcessLog* GetProcessLog() override { return KEL_QuorProcessManager::GetProcessLog(); }
  void AddRefusedFolder() override { ++m_tally.errorFiles; }
  void NoteFolderTimes(const std::string& dest) override;
  // A worker hands back a file action it finished (taken from lane `lane`):
  // it is counted, and goes back for reuse at once or, with `giveBack` 0,
  // later through GiveBack.
  int ReleaseAction(tagKEL_SYNC_ACTION* action, int success, uint32_t lane = 0,
                    int giveBack = 1);
  // Records released with `giveBack` 0 go back for reuse together.
  void GiveBack(tagKEL_SYNC_ACTION* const* actions, uint32_t count);
  // 1 when `path` is still as the scan found the file the action replaces
  // or deletes (the same file, size and times; absent when it was absent).
  // A file with other hard links whose change time moved only because one
  // of its names went (the run replaced or deleted another name of it)
  // is still the file decided on. `current` (may be null) gets the
  // identity it has now, which a pinned delete then checks.
  static int IsTargetAsDecided(const tagKEL_SYNC_ACTION* action, const char* path,
                               KEL_FileIdentity* current = nullptr);
  // The same for the entry `name` of the pinned folder `dir`.
  static int IsTargetAsDecidedAt(const tagKEL_SYNC_ACTION* action, const KEL_PinnedDir& dir,
                                 const char* name, KEL_FileIdentity* current = nullptr);

  // The run's roots, held from the start of the run; the workers pin the
  // folders of their actions from them.
  const KEL_SyncRoots* GetRoots() const { return &m_roots; }
  int FollowsLinks() const { return m_followsLinks; }
  // 1 when the pinned folder `dir` of the path id `id` is the folder the
  // scan listed there (or the scan recorded none): a folder mounted over
  // it or put in its place since is another folder.
  int FolderAsScanned(uint32_t id, const KEL_PinnedDir& dir) const;
  KEL_SyncOperation* GetSyncOperation() { return &m_operation; }
  KEL_SyncReport* GetSyncReport() { return &m_report; }
  uint32_t GetProcessMode() const { return m_processMode; }
  uint32_t GetConsErrors() const { return m_consErrors.load(); }
  void AddTotals(uint32_t, uint64_t size) {
    m_report.AddTotalFiles();
    m_report.AddTotalSpace(size);
  }
  void AddSyncSpace(uint64_t size);
  // A worker's abort of the run (error limit, full disk).
  void AbortRun(uint32_t code);
  int ClearAll() { return 1; }

 protected:
  const char* GetClassName() const override { return "KEL_SyncManager"; }
  int RunBody() override;
  void BeforeStart() override;
  std::string RunningText() const override;
  const char* PausedText() const override;
  KEL_ProcessOptions* SpeedOptions() override { return m_operation.GetProcessOptions(); }

 private:
  // IsTargetAsDecided on what the look found (`found` 0: its error `code`).
  static int IsTargetNow(const tagKEL_SYNC_ACTION* action, int found, const KEL_FileIdentity& now,
                         uint32_t code, KEL_FileIdentity* current);
  int DoPreviewScan();
  int DoPreviewProc();
  int DoStreamProc();
  int StartWorkers();
  void StopWorkers();
  // The lane of a copy: the one its folder's copies go to, else the one
  // with the fewest copies out.
  uint32_t LaneOf(const tagKEL_SYNC_ACTION* action);
  // Hands `count` copies to the workers' lanes, in their order per lane.
  void Dispatch(tagKEL_SYNC_ACTION* const* copies, uint32_t count);
  // Copies queued on the lanes and not yet taken by a worker.
  uint32_t QueuedCopies() const;
  int FillFreeQueue(uint32_t count);
  // Carries out a folder action or a deletion (3, 4, 6, 8) on this thread.
  // 1 to go on, 0 to end the run (reported).
  int DoManagerAction(const tagKEL_SYNC_ACTION* action, const char* unit, int countTotal);
  // Waits until the workers handed back every dispatched record; 0 when
  // the stop event or the abort event ended the wait.
  int WaitForWorkers();
  void Timing(int final);
  int Stopped() { return GetStopEvent()->Wait(0) == KEL_WAIT_SIGNALLED; }
  int Aborting() { return m_abortEvent.Wait(0) == KEL_WAIT_SIGNALLED; }
  void WaitWhilePaused();
  const char* RunName() const;

  uint32_t m_processMode = 0xFFFFFFFFu;
  int m_abortOnCritical = 0;
  int m_followsLinks = 0;
  KEL_SyncRoots m_roots;
  // Opens the roots at the start of a run; 0 after logging why, the run
  // aborted with the reason's code.
  int OpenRoots();
  // The mode a folder made from the source folder `from` (a path id, -1
  // for none) takes: the source's, the owner's rights added; the source
  // folder is left held in `origin`.
  mode_t NewFolderMode(int32_t from, KEL_PinnedDir* origin) const;
  // The metadata a folder takes from its source: what the options copy,
  // and its owner and group where a file's copy carries them.
  uint32_t DirMeta() const;
  // The folder of `path` pinned from the roots, and the entry's name in it.
  int PinParent(const std::string& path, int noMounts, KEL_PinnedDir* dir, std::string* name,
                uint32_t* code);
  std::atomic<uint32_t> m_consErrors{0};
  std::atomic<uint32_t> m_dispatched{0};
  std::atomic<uint32_t> m_released{0};
  uint64_t m_mark = 0;  // manager thread: start of the current timing slice
  uint32_t m_dirMeta = 0;
  // Folder times kept (see above): the destination folders written into,
  // by report path id, on the manager thread only; set from their source
  // folders by SetFolderTimes.
  int m_folderTimes = 0;
  std::vector<int32_t> m_touchedIds;
  // The destination folders the scan found under other times than their
  // sources (written into or not), from the walking threads (a preview
  // keeps them in its report; its processing run takes them from there).
  std::mutex m_timedLock;
  std::vector<std::string> m_timedFolders;
  void NoteTouched(const tagKEL_SYNC_ACTION* action);
  void SetFolderTimes();
  KEL_Event m_abortEvent{1, 1};
  std::mutex m_counterLock;
  KEL_SyncOperation m_operation;
  KEL_SyncReport m_report;
  // Room for every record of a streamed run and a stop record per worker.
  KEL_SyncActionQueue m_outputQueue{kStreamRecords + kMaxWorkers};
  KEL_SyncActionQueue m_freeQueue{kStreamRecords + kMaxWorkers};
  // One lane per worker (made with the workers), the copies each has out
  // (dispatched, not released) and the lane each recent folder's copies go
  // to (by report path id of the folder written to; manager thread only).
  std::vector<std::unique_ptr<KEL_SyncActionQueue>> m_lanes;
  std::unique_ptr<std::atomic<uint32_t>[]> m_laneOut;
  std::unordered_map<int32_t, uint32_t> m_folderLanes;
  std::vector<std::unique_ptr<KEL_SyncWorker>> m_workers;
  // A streamed run's records and their name space; the dispatch tokens of
  // a preview process; the stop record every worker gets.
  std::unique_ptr<tagKEL_SYNC_ACTION[]> m_records;
  std::unique_ptr<char[]> m_names;
  tagKEL_SYNC_ACTION m_cancel{};
};

extern const tagKEL_ENGINE_DESCRIPTOR KEL_SyncEngineDescriptor;

// Starts a synchronisation with the operation's process mode (type 9).
int KEL_DoSync(KEL_TaskManager* manager, const KEL_SyncCommandOperation* operation,
               const char* name, KEL_TaskRef* out, uint32_t startMode, KEL_ActionCtrl* ctrl);
// Carries out the selection of a finished preview scan `previous` (its
// state saved), as a task that replaces it and takes its name.
int KEL_DoSyncProc(KEL_TaskManager* manager, const KEL_SyncCommandOperation* operation,
                   KEL_Task* previous, KEL_TaskRef* out, uint32_t startMode, KEL_ActionCtrl* ctrl);
