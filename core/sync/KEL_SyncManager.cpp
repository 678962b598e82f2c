/*
 * Runs a folder synchronisation in one of three modes: a scan that fills a report, the processing
 * of such a report, or a streamed run that scans and works at once. RunBody picks the mode on the
 * engine's thread; that thread creates folders and deletes by itself and hands copies to worker
 * threads through one queue, or lane, for each worker. Workers answer through ReleaseAction, and
 * the run is over when as many copies were released as dispatched. Init comes before a run, and
 * the workers must have ended before folder times are set. Counters that workers change are
 * atomics or lie under m_counterLock, while a stop, a pause and an abort travel as events.
 */
#include "core/sync/KEL_SyncManager.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "core/config/KEL_QuorConfigUser.h"
#include "core/config/libquor.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/pipeline/KEL_PinnedFile.h"
#include "core/sync/KEL_SyncCommandOperation.h"
#include "core/sync/KEL_SyncScanner.h"
#include "core/sync/KEL_SyncWorker.h"
#include "core/tasks/KEL_EngineGlue.h"
#include "core/tasks/KEL_Task.h"
#include "core/tasks/KEL_TaskManager.h"
#include "platform/dir/KEL_FileInfo.h"
#include "platform/file/KEL_FileOps.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_DisplayText.h"
#include "platform/text/KEL_Text.h"
#include "platform/time/KEL_Clock.h"

namespace {

constexpr uint32_t kProcessLogType = 10;
// How long both StopProcess and the destructor give the engine's thread to end.
constexpr uint32_t kStopWaitMs = 10000;
constexpr uint32_t kNameSpace = 256;  // a file name's bytes and its end

// Makes a record blank for its next use but keeps its name buffer, which FillFreeQueue assigns
// once for the life of the record. The ids become -1 because 0 passes for a folder id in the
// checks of this code. The relaxed store is enough while no other thread holds the record.
void ClearRecord(tagKEL_SYNC_ACTION* action) {
  char* buffer = action->nameBuffer;
  const uint32_t size = action->nameBufferSize;
  action->type = 0;
  action->selected = 0;
  action->sourceId = -1;
  action->destId = -1;
  action->gz = 0;
  action->link = 0;
  action->name = nullptr;
  action->size = 0;
  action->targetState = 0;
  action->target = KEL_FileIdentity{};
  action->originState = 0;
  action->origin = KEL_FileIdentity{};
  action->next.store(nullptr, std::memory_order_relaxed);
  action->nameBuffer = buffer;
  action->nameBufferSize = size;
}

}  // namespace

// Gives the modification date as epoch seconds, reading its fields as local time. A missing date
// gives 0, which a caller can't tell from the start of the epoch.
int64_t KEL_SyncManager::CalcModificationTime(const tagKEL_FILE_DATE* date) {
  if (!date) return 0;
  const tagKEL_DATE_TIME& m = date->modified;
  const tagKEL_DATE day{m.year, m.month, m.day, 0};
  const tagKEL_TIME time{m.hour, m.minute, m.second};
  return KEL_LocalToEpoch(day, time);
}

namespace {

// The order is bound to the row numbers in GetStatusValue: a name moved here needs its case moved
// there, and statusCount must follow the length.
constexpr const char* kSyncStatusRows[] = {"Sync Files", "Sync Space", "Total Files", "Performance",
                                           "Process Time"};
constexpr KEL_EngineFrame kSyncFrame{
    .delays = &KEL_ENGINE_COPY_DELAYS, .statusRows = kSyncStatusRows, .statusCount = 5};

}  // namespace

KEL_SyncManager::KEL_SyncManager(KEL_QuorConfig* config, KEL_QuorConfigUser* configUser)
    : KEL_EngineBase(config, configUser, kSyncFrame),
      m_operation(configUser),
      m_report(config, configUser) {
  // The three options are read once, so a change in the user's settings during a run has no effect
  // on it. Without a user configuration they are all off.
  m_abortOnCritical =
      configUser ? configUser->GetAdvancedOption(KEL_ADVOPT_ABORT_ON_CRITICAL) : 0;
  m_followsLinks =
      configUser ? configUser->GetAdvancedOption(KEL_ADVOPT_FOLLOW_LINKS) : 0;
  m_folderTimes = configUser ? configUser->GetAdvancedOption(KEL_ADVOPT_COPY_TIMESTAMPS) : 0;
  // This one blank record serves as the stop mark for every lane; StopWorkers pushes it, and it
  // belongs to no queue's stock of records.
  ClearRecord(&m_cancel);
}

KEL_SyncManager::~KEL_SyncManager() {
  // A thread waiting in a pause has to wake before it can end. The engine's thread is stopped
  // ahead of the workers because it is the one that starts them and fills their lanes.
  m_pauseEvent.Set();
  StopEngineThread(kStopWaitMs, "KEL_SyncManager::~KEL_SyncManager");
  StopWorkers();
}

int KEL_SyncManager::Init(const KEL_SyncOperation* operation, KEL_ConfigObj* ruleData) {
  // The settings are copied into the engine's own operation, and everything below reads that copy.
  if (!operation || !m_operation.SetContent(operation)) return 0;
  m_processMode = m_operation.GetProcessMode();
  // The roots of both sides are "/" here, always present: only two missing
  // folders refuse a run (a missing side is made by the run).
  if (!KEL_IsPathExists(m_operation.GetSourceDirectory()) &&
      !KEL_IsPathExists(m_operation.GetDestDirectory())) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Source and destination directories do not exist");
    return 0;
  }
  // Clears the report too, so a state to be processed has to be loaded after Init.
  ResetAll();
  // Search rules matter just to the modes that scan; processing a report follows the choices
  // already stored in it.
  if (m_processMode == KEL_SYNC_PREVIEW_SCAN || m_processMode == KEL_SYNC_STREAM) {
    if (!m_operation.GetSearchRules()->Init(GetConfig(), GetConfigUser(), ruleData)) return 0;
  }
  if (m_processMode == KEL_SYNC_PREVIEW_PROCESS) m_report.ResetPreviewCounters();
  return 1;
}

const char* KEL_SyncManager::RunName() const {
  return m_processMode == KEL_SYNC_PREVIEW_SCAN ? "Scanning" : "Synchronization";
}

// --- state -------------------------------------------------------------------

int KEL_SyncManager::SaveState(const char* path) {
  int ok = 1;
  if (m_processMode == KEL_SYNC_PREVIEW_SCAN) ok = m_report.Save(path);
  // The report is emptied even when saving failed, and the failure is then told by the return
  // value. Whoever needs the actions after this call has to load them again.
  const int cleared = ClearState();
  return ok ? cleared : 0;
}

int KEL_SyncManager::LoadState(const char* path) {
  // The old actions go first, so a failed load can't leave those of an earlier run behind. A
  // streamed run has no state to load and gets 1 with an empty report.
  ClearState();
  if (m_processMode == KEL_SYNC_PREVIEW_SCAN || m_processMode == KEL_SYNC_PREVIEW_PROCESS) {
    if (!m_report.Load(path)) return 0;
    // The actions of another pair of folders would copy and delete there.
    if (m_processMode == KEL_SYNC_PREVIEW_PROCESS &&
        !m_report.BelongsTo(m_operation.GetSourceDirectory(), m_operation.GetDestDirectory())) {
      KEL_REPORT(KEL_LEVEL_ERROR, "State File Belongs To Another Pair - %s", path ? path : "");
      KEL_LogSyncRootError(GetProcessLog(), KEL_ERROR_SYNC_STATE_OTHER_PAIR, path ? path : "");
      // Emptied before the refusal, so that no later step finds the foreign actions in the report.
      m_report.ClearAll();
      return 0;
    }
  }
  return 1;
}

int KEL_SyncManager::ClearState() {
  m_report.ClearAll();
  return 1;
}

int KEL_SyncManager::UpdateCounters(tagKEL_QUOR_COUNTERS* counters) {
  if (!counters) return 0;
  *counters = tagKEL_QUOR_COUNTERS{};
  counters->TotalFiles = m_report.GetTotalFiles();
  counters->TotalSpace = m_report.GetTotalSpace();
  counters->SyncFiles = m_report.GetSyncFiles();
  counters->SyncSpace = m_report.GetSyncSpace();
  counters->SelectedFiles = m_report.GetSelectedFiles();
  counters->SelectedSpace = m_report.GetSelectedSpace();
  counters->ErrorFiles = m_tally.errorFiles.load();
  return 1;
}

// --- run control -------------------------------------------------------------

int KEL_SyncManager::ResetAll() {
  m_tally.errorFiles = 0;
  m_consErrors = 0;
  m_dispatched = 0;
  m_released = 0;
  m_tally.processTime = 0;
  m_tally.filesPerSec = 0;
  SetProcessStatus(KEL_STATE_PENDING);
  m_tally.progress = 0;
  m_report.ClearAll();
  if (KEL_ProcessLog* log = GetProcessLog()) log->Clear();
  // The queues drop pointers and free nothing: the records stay with the report or with m_records.
  // No worker may still be taking from a lane at this point.
  m_outputQueue.Clear();
  for (auto& lane : m_lanes) lane->Clear();
  m_freeQueue.Clear();
  m_abortEvent.Reset();
  SetAbort(0);
  // -1 stands for no error yet; AbortRun, OpenRoots or a scanner that gave up puts a real code
  // here.
  SetAbortError(-1);
  return 1;
}

// Ends the engine's thread and turns its outcome into a final status and text. The tests go by
// rank: a cancel wins over an abort, an abort over a completion, and what is left counts as
// failed. Calling it again on a canceled run gives the same text.
int KEL_SyncManager::StopProcess(int canceled) {
  SetStopping(1);
  m_pauseEvent.Set();  // a paused run must see the stop
  StopEngineThread(kStopWaitMs, "KEL_SyncManager::StopProcess");
  char text[512];
  // A run that ended already keeps its end: a second stop says the same.
  if (canceled || GetProcessStatus() == KEL_STATE_CANCELED) {
    SetProcessStatus(KEL_STATE_CANCELED);
    std::snprintf(text, sizeof(text), "%s Canceled", RunName());
  } else if (IsAbort()) {
    SetProcessStatus(KEL_STATE_ABORTED);
    char error[256];
    KEL_QuorGetErrorDescr(static_cast<uint32_t>(GetAbortError()), error, sizeof(error));
    std::snprintf(text, sizeof(text), "%s, Operation Aborted", error);
  } else if (GetProcessStatus() == KEL_STATE_COMPLETED ||
             GetProcessStatus() == KEL_STATE_COMPLETED_ERRORS) {
    // Completion is judged by the process log: a run that ended normally but logged an error
    // becomes "Synchronization Completed With Errors".
    const int errors = GetProcessLogErrorCount() != 0;
    if (errors) SetProcessStatus(KEL_STATE_COMPLETED_ERRORS);
    std::snprintf(text, sizeof(text), "%s %s", RunName(),
                  errors ? "Completed With Errors" : "Successfully Completed");
  } else {
    std::snprintf(text, sizeof(text), "%s Failed", RunName());
  }
  SetStatusString(text);
  // Comes after the status is settled, since the report stores that status with the rate and the
  // time.
  m_report.UpdateResults(GetProcessStatus(), m_tally.filesPerSec.load(),
                         m_tally.processTime.load());
  SetStopping(0);
  return 1;
}

void KEL_SyncManager::WaitWhilePaused() {
  // The event is signalled while the run may go on and reset while it is paused. The wait is cut
  // into 100 ms slices so that a stop is noticed during a pause.
  while (m_pauseEvent.Wait(100) != KEL_WAIT_SIGNALLED) {
    if (Stopped()) return;
  }
}

// --- display -----------------------------------------------------------------

int KEL_SyncManager::UpdateStatusString() {
  char text[256];
  std::snprintf(text, sizeof(text), "Total Files: %ld, Synchronized: %ld, Perf: %.2f Files/sec",
                static_cast<long>(m_report.GetTotalFiles()),
                static_cast<long>(m_report.GetSyncFiles()), m_tally.filesPerSec.load());
  SetStatusString(text);
  return 1;
}

int KEL_SyncManager::BuildProgressString(char* buffer, size_t length) {
  if (!buffer || length == 0) return 0;
  char size[256];
  KEL_FormatSize(m_report.GetSyncSpace(), size, sizeof(size));
  // The count is read once, so the number and its plural agree even while workers add files: 1
  // gives "1 File", 2 gives "2 Files".
  const uint32_t files = m_report.GetSyncFiles();
  std::snprintf(buffer, length, "%s: %ld File%s, %s",
                m_processMode == KEL_SYNC_PREVIEW_SCAN ? "Total" : "Synchronized",
                static_cast<long>(files), files == 1 ? "" : "s", size);
  return 1;
}

int KEL_SyncManager::GetStatusValue(uint32_t row, char* buffer, size_t length) {
  if (!buffer || length == 0) return 0;
  // The row numbers follow kSyncStatusRows; a row past the table gives 0 and leaves the buffer
  // untouched.
  switch (row) {
    case 0: std::snprintf(buffer, length, "%lu", static_cast<unsigned long>(m_report.GetSyncFiles())); return 1;
    case 1: {
      char size[256];
      KEL_FormatSize(m_report.GetSyncSpace(), size, sizeof(size));
      std::snprintf(buffer, length, "%s", size);
      return 1;
    }
    case 2: std::snprintf(buffer, length, "%lu", static_cast<unsigned long>(m_report.GetTotalFiles())); return 1;
    case 3: std::snprintf(buffer, length, "%.2f Files/Sec", m_tally.filesPerSec.load()); return 1;
    case 4: KEL_FormatTime(m_tally.processTime.load(), buffer, length); return 1;
    default: return 0;
  }
}

// --- record traffic ----------------------------------------------------------

tagKEL_SYNC_ACTION* KEL_SyncManager::GetAction(uint32_t ms) {
  switch (m_processMode) {
    case KEL_SYNC_PREVIEW_SCAN: {
      tagKEL_SYNC_ACTION* action = m_report.NewAction();
      if (!action) return nullptr;
      // Holds the scanner while 63 of the 64 places are taken, looking again every 10 ms, because
      // Push refuses a record when the queue is full. On a stop the wait ends and the record
      // already made is still returned.
      while (m_outputQueue.GetCount() >= KEL_SyncActionQueue::kCapacity - 1) {
        if (GetStopEvent()->Wait(10) == KEL_WAIT_SIGNALLED) break;
      }
      return action;
    }
    case KEL_SYNC_PREVIEW_PROCESS:
      return nullptr;
    case KEL_SYNC_STREAM: {
      tagKEL_SYNC_ACTION* action = m_freeQueue.Pop(ms);
      // Blanked when taken, not when given back, so whatever the last user left in the record
      // can't reach the next action.
      if (action) ClearRecord(action);
      return action;
    }
    default:
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SyncManager::GetAction: invalid process mode - %ld",
                 static_cast<long>(m_processMode));
      return nullptr;
  }
}

// Looks the target up by its full path, where IsTargetAsDecidedAt looks inside a folder already
// held open. The error code is kept because "not there" and "could not be looked at" are judged
// differently in IsTargetNow.
int KEL_SyncManager::IsTargetAsDecided(const tagKEL_SYNC_ACTION* action, const char* path,
                                       KEL_FileIdentity* current) {
  KEL_FileIdentity now;
  uint32_t code = 0;
  const int found = KEL_FileIdentityOfPath(path, &now, &code);
  return IsTargetNow(action, found, now, code, current);
}

int KEL_SyncManager::IsTargetAsDecidedAt(const tagKEL_SYNC_ACTION* action, const KEL_PinnedDir& dir,
                                         const char* name, KEL_FileIdentity* current) {
  KEL_FileIdentity now;
  uint32_t code = 0;
  const int found = dir.Stat(name, &now, &code);
  return IsTargetNow(action, found, now, code, current);
}

int KEL_SyncManager::IsTargetNow(const tagKEL_SYNC_ACTION* action, int found,
                                 const KEL_FileIdentity& now, uint32_t code,
                                 KEL_FileIdentity* current) {
  // A missing target is as decided just when the scan found none either and the error really says
  // that it doesn't exist. Another error, such as a denied access, proves nothing and refuses the
  // action.
  if (!found) return action->targetState == 0 && code == KEL_MapErrno(ENOENT) ? 1 : 0;
  // Filled before the verdict, so the caller has the present identity even when the answer is 0.
  if (current) *current = now;
  // Something stands there now although the scan recorded no target, so it must not be overwritten
  // or deleted.
  if (action->targetState != 1) return 0;
  if (KEL_SameScannedFile(action->target, now)) return 1;
  // Removing one name of a file changes the change time of its other
  // names: with fewer links and the same content times it is the same file.
  const KEL_FileIdentity& then = action->target;
  // Example: a file scanned with 3 links whose other name this run has deleted now shows 2, with
  // the same inode, size and modification time, and passes. With 3 links still there and another
  // change time, it is refused.
  return KEL_SameInode(then, now) && then.size == now.size && then.mtimeSec == now.mtimeSec &&
                 then.mtimeNsec == now.mtimeNsec && then.links > 1 && now.links < then.links
             ? 1
             : 0;
}

// Takes a copy back from a worker. A success above 0 counts as done, 0 as an error and below 0 as
// neither, but all three raise m_released, or WaitForWorkers would wait for the missing one. A
// lane number outside the table skips the lane count.
int KEL_SyncManager::ReleaseAction(tagKEL_SYNC_ACTION* action, int success, uint32_t lane,
                                   int giveBack) {
  if (lane < m_lanes.size()) m_laneOut[lane].fetch_sub(1);
  std::lock_guard<std::mutex> lock(m_counterLock);
  if (success < 0) {
    // Stopped by the user: neither done nor failed.
  } else if (success) {
    m_report.AddSyncFiles();
    // m_consErrors counts failures in a row, so one success starts it again from 0.
    m_consErrors = 0;
  } else {
    ++m_tally.errorFiles;
    ++m_consErrors;
  }
  ++m_released;
  // Back to the free queue last: a waiting dispatcher sees the counts.
  if (giveBack) m_freeQueue.Push(action);
  return 1;
}

void KEL_SyncManager::GiveBack(tagKEL_SYNC_ACTION* const* actions, uint32_t count) {
  // The queue has a place for every record there is.
  m_freeQueue.PushBatch(actions, count);
}

void KEL_SyncManager::AddSyncSpace(uint64_t size) {
  std::lock_guard<std::mutex> lock(m_counterLock);
  m_report.AddSyncSpace(size);
}

// The code is stored before the event is set, so a thread woken by the event finds the reason
// already in place.
void KEL_SyncManager::AbortRun(uint32_t code) {
  SetAbortError(static_cast<int>(code));
  m_abortEvent.Set();
}

// Makes the stock of records a run works with: its size limits how many actions can be under way
// at once. Gives 0 when memory is short or the free queue has fewer places than `count`.
int KEL_SyncManager::FillFreeQueue(uint32_t count) {
  // The assignment frees the records of an earlier run, so no queue or worker may still point at
  // them.
  m_records = std::unique_ptr<tagKEL_SYNC_ACTION[]>(new (std::nothrow) tagKEL_SYNC_ACTION[count]);
  m_names = std::unique_ptr<char[]>(new (std::nothrow) char[count * kNameSpace]);
  if (!m_records || !m_names) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    // All names share one block: record 2 starts at byte 512. The buffer is set before
    // ClearRecord, which carries it over.
    m_records[i].nameBuffer = m_names.get() + i * kNameSpace;
    m_records[i].nameBufferSize = kNameSpace;
    ClearRecord(&m_records[i]);
    if (!m_freeQueue.Push(&m_records[i])) return 0;
  }
  return 1;
}

// Starts one worker for each configured stream, with at least 1 and at most kMaxWorkers, and gives
// each its own lane.
int KEL_SyncManager::StartWorkers() {
  uint32_t count = m_operation.GetProcessOptions()->GetStreamCount();
  if (count == 0) count = 1;
  if (count > kMaxWorkers) count = kMaxWorkers;
  // The lanes are made before any worker runs and stay until all ended.
  m_lanes.clear();
  m_folderLanes.clear();
  m_laneOut = std::make_unique<std::atomic<uint32_t>[]>(count);
  for (uint32_t i = 0; i < count; ++i) {
    // Room for all records of a streamed run in a single lane, and more for the stop record.
    // Dispatch doesn't look at the result of its pushes, so a smaller lane could lose copies.
    m_lanes.push_back(std::make_unique<KEL_SyncActionQueue>(kStreamRecords + kMaxWorkers));
    m_laneOut[i].store(0);
  }
  for (uint32_t i = 0; i < count; ++i) {
    auto worker = std::make_unique<KEL_SyncWorker>(this, &m_operation, m_lanes[i].get(),
                                                   &m_pauseEvent, &m_abortEvent, &m_report,
                                                   GetProcessLog());
    worker->SetIndex(static_cast<int>(i));
    if (!worker->IsValid() || !worker->Start()) {
      // Ends the workers that already run. The one that failed isn't in the list yet and goes with
      // its local pointer.
      StopWorkers();
      return 0;
    }
    m_workers.push_back(std::move(worker));
  }
  return 1;
}

// Also called when nothing was started or after a start that failed halfway, where the shorter of
// the two lists bounds the pushes. The lanes are emptied last, when no worker takes from them any
// more.
void KEL_SyncManager::StopWorkers() {
  // A worker that finds no stop record still ends on its stop event.
  for (size_t i = 0; i < m_workers.size() && i < m_lanes.size(); ++i) m_lanes[i]->Push(&m_cancel);
  for (auto& worker : m_workers) worker->Stop();
  m_workers.clear();
  for (auto& lane : m_lanes) lane->Clear();
}

// Chooses the lane by the folder a copy writes into, so the files of one folder tend to stay with
// one worker, in order. Runs on the engine's thread alone, which is why m_folderLanes has no lock.
uint32_t KEL_SyncManager::LaneOf(const tagKEL_SYNC_ACTION* action) {
  const uint32_t lanes = static_cast<uint32_t>(m_lanes.size());
  if (lanes <= 1) return 0;
  // The receiving side: the source folder when the source is updated, otherwise the destination
  // folder.
  const int32_t folder =
      action->type == KEL_SYNC_UPDATE_SOURCE ? action->sourceId : action->destId;
  const auto found = m_folderLanes.find(folder);
  if (found != m_folderLanes.end()) {
    // A folder with more copies out than its worker gets through soon (a
    // big folder, large files) is shared with a worker that has none.
    if (m_laneOut[found->second].load() <= kLaneBacklog) return found->second;
    // The folder moves just to a lane with nothing out, and its later files follow it there. When
    // all lanes are busy it stays where it is.
    for (uint32_t i = 0; i < lanes; ++i) {
      if (m_laneOut[i].load() == 0) {
        found->second = i;
        return i;
      }
    }
    return found->second;
  }
  // The files of a folder come one after another: only recent folders
  // need a lane kept.
  if (m_folderLanes.size() >= 4 * kMaxWorkers) m_folderLanes.clear();
  // Takes the lane with the fewest copies out, the lower number on a tie. The search ends at the
  // first idle lane: with 3, 0 and 2 out it settles on lane 1 without a look at lane 2.
  uint32_t best = 0;
  uint32_t fewest = m_laneOut[0].load();
  for (uint32_t i = 1; i < lanes && fewest > 0; ++i) {
    const uint32_t out = m_laneOut[i].load();
    if (out < fewest) {
      fewest = out;
      best = i;
    }
  }
  m_folderLanes.emplace(folder, best);
  return best;
}

void KEL_SyncManager::Dispatch(tagKEL_SYNC_ACTION* const* copies, uint32_t count) {
  if (count == 0) return;
  // Raised before the push, because a worker may finish a copy at once and m_released must not run
  // ahead of this count.
  m_dispatched += count;
  if (m_lanes.size() <= 1) {
    if (!m_lanes.empty()) {
      // The lane count also goes up before the push: it is unsigned, and a release that came first
      // would wrap it below 0.
      m_laneOut[0].fetch_add(count);
      m_lanes[0]->PushBatch(copies, count);
    }
    return;
  }
  // Consecutive copies of one lane go in one batch, in their order; each
  // counts as out as soon as its lane is chosen.
  uint32_t start = 0;
  uint32_t lane = LaneOf(copies[0]);
  m_laneOut[lane].fetch_add(1);
  // Lanes 0, 0, 2, 0 give three batches: two copies, one and one. The extra pass at i == count
  // chooses no lane and just sends the last batch.
  for (uint32_t i = 1; i <= count; ++i) {
    const uint32_t next = i < count ? LaneOf(copies[i]) : lane;
    if (i < count) m_laneOut[next].fetch_add(1);
    if (i < count && next == lane) continue;
    m_lanes[lane]->PushBatch(copies + start, i - start);
    start = i;
    lane = next;
  }
}

// Counts copies still waiting in the lanes. One that a worker has taken is no longer in here, so 0
// doesn't mean that the work is done.
uint32_t KEL_SyncManager::QueuedCopies() const {
  uint32_t queued = 0;
  for (const auto& lane : m_lanes) queued += lane->GetCount();
  return queued;
}

void KEL_SyncManager::Timing(int final) {
  const uint64_t now = KEL_GetTickCount64();
  const uint64_t slice = now - m_mark;
  // A short slice isn't dropped: m_mark stays, and the time is counted by a later call. Three
  // calls 80 ms apart add nothing twice, then 240 ms.
  if (!final && slice < 200) return;
  m_tally.processTime += slice;
  m_mark = now;
  // A run too quick for the clock gets 1 ms, so that a rate can still be worked out.
  if (final && m_tally.processTime.load() == 0) m_tally.processTime = 1;
  const uint32_t files = m_report.GetTotalFiles();
  const double seconds = static_cast<double>(m_tally.processTime.load()) * 0.001;
  // The rate uses the total files, not the synchronised ones: 500 files in 2000 ms give 250 files
  // a second.
  m_tally.filesPerSec = (files && seconds > 0) ? static_cast<double>(files) / seconds : 0.0;
  // The total size is known just when a finished preview is processed: 100 of 400 selected bytes
  // give 25. The final call leaves the progress alone, since DoPreviewProc has set its end value
  // by then.
  if (!final && m_processMode == KEL_SYNC_PREVIEW_PROCESS) {
    const uint64_t selected = m_report.GetSelectedSpace();
    m_tally.progress = selected
                           ? static_cast<uint32_t>(static_cast<double>(m_report.GetSyncSpace()) /
                                                   static_cast<double>(selected) * 100.0)
                           : 0;
  }
}

int KEL_SyncManager::WaitForWorkers() {
  // Empty lanes are not enough, as a worker may still have a copy in hand; the two counts meet
  // when the last one is released. Abort and stop are looked at in each round, about every 100 ms.
  while (QueuedCopies() > 0 || m_dispatched.load() != m_released.load()) {
    if (Aborting()) {
      SetAbort(1);
      return 0;
    }
    Timing(0);
    if (GetStopEvent()->Wait(100) == KEL_WAIT_SIGNALLED) return 0;
  }
  return 1;
}

// Opens both root folders for the whole run, and later steps reach their files through m_roots. On
// failure it logs the cause, marks the run aborted with its code and returns 0.
int KEL_SyncManager::OpenRoots() {
  uint32_t code = 0;
  std::string failed;
  // A missing destination folder (its last level only) is made by the run
  // that processes: a streamed one, or the processing of a preview that
  // found it missing. A preview changes nothing: it plans the folder.
  int makeDest = KEL_SYNC_DEST_MAKE;
  if (m_processMode == KEL_SYNC_PREVIEW_SCAN) makeDest = KEL_SYNC_DEST_PLAN;
  if (m_processMode == KEL_SYNC_PREVIEW_PROCESS)
    makeDest = m_report.DestPending() ? KEL_SYNC_DEST_MAKE : KEL_SYNC_DEST_EXISTING;
  if (m_roots.Open(m_operation.GetSourceDirectory(), m_operation.GetDestDirectory(), &code,
                   &failed, makeDest)) {
    if (m_processMode != KEL_SYNC_PREVIEW_PROCESS) return 1;
    // The folders the preview scanned: the same real paths and the same
    // folders, or every action is refused as changed.
    m_roots.SetChanged(!m_report.HasRoots(m_roots) ? 1 : 0);
    return 1;
  }
  KEL_LogSyncRootError(GetProcessLog(), code, failed);
  // The status says only "File Not Found": the report names the folder.
  if (code == 113 && failed == m_roots.NamedDest())
    KEL_REPORT(KEL_LEVEL_ERROR, "Destination path does not exist - %s", failed.c_str());
  // Recorded together with the abort mark, because StopProcess builds its final text from this
  // code.
  SetAbortError(static_cast<int>(code));
  SetAbort(1);
  return 0;
}

// Compares the device and inode of the opened folder with those the scan recorded, so a folder
// replaced under the same name is noticed. A folder with no recorded identity passes, and one
// whose status can't be read does not.
int KEL_SyncManager::FolderAsScanned(uint32_t id, const KEL_PinnedDir& dir) const {
  uint64_t device = 0, inode = 0, nowDevice = 0, nowInode = 0;
  if (!m_report.GetFolderIdentity(id, &device, &inode)) return 1;
  return dir.FolderStatus(&nowDevice, &nowInode) && nowDevice == device && nowInode == inode;
}

uint32_t KEL_SyncManager::DirMeta() const {
  const uint32_t owner = KEL_SyncCarriesOwner(m_operation) ? KEL_META_OWNER : 0u;
  return m_operation.GetCopyMetaData() | owner;
}

mode_t KEL_SyncManager::NewFolderMode(int32_t from, KEL_PinnedDir* origin) const {
  std::string path;
  uint32_t code = 0;
  struct stat st {};
  if (from < 0 || !m_report.GetPath(static_cast<uint32_t>(from), &path) ||
      !m_roots.PinFolder(path, m_followsLinks, 0, origin, &code) ||
      ::fstat(origin->Fd(), &st) != 0)
    return S_IRWXU;  // nothing known of the source: private
  // Keeps the permission bits, drops the special ones and adds full rights for the owner: a source
  // folder of 0550 gives 0750. `origin` stays open for the caller, who may copy metadata from it.
  return (st.st_mode & 0777) | S_IRWXU;
}

// Splits off the last level and opens the folder above it: /d/a/x gives the open folder /d/a and
// the name x. Callers then work on the name within that folder instead of resolving the full path
// a second time.
int KEL_SyncManager::PinParent(const std::string& path, int noMounts, KEL_PinnedDir* dir,
                               std::string* name, uint32_t* code) {
  std::string folder;
  if (!KEL_SplitPinnedPath(path.c_str(), &folder, name)) {
    *code = KEL_PINNED_ERR_OUTSIDE;
    return 0;
  }
  return m_roots.PinFolder(folder, m_followsLinks, noMounts, dir, code);
}

// Folder actions and deletions, run on the manager's thread.
int KEL_SyncManager::DoManagerAction(const tagKEL_SYNC_ACTION* action, const char* unit,
                                     int countTotal) {
  KEL_ProcessLog* log = GetProcessLog();
  char text[256];
  uint32_t code = 0;
  std::string path, other;
  // The result tells the caller whether to go on, not whether the action worked: 0 ends the run, 1
  // continues even after a logged error. Bad ids and unknown types give 0, and failed folder
  // actions do so just when aborting on critical errors is set.
  switch (action->type) {
    case KEL_SYNC_CREATE_SOURCE_DIR:
    case KEL_SYNC_CREATE_DEST_DIR: {
      const int toSource = action->type == KEL_SYNC_CREATE_SOURCE_DIR;
      // `id` is the folder to make, and `from` its counterpart on the other side, which lends its
      // mode and metadata.
      const int32_t id = toSource ? action->sourceId : action->destId;
      const int32_t from = toSource ? action->destId : action->sourceId;
      if (id < 0 || !m_report.GetPath(static_cast<uint32_t>(id), &path)) {
        KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SyncManager::%s: invalid %s path ID - %ld", unit,
                   toSource ? "source" : "dest", static_cast<long>(id));
        return 0;
      }
      while (path.size() > 1 && path.back() == '/') path.pop_back();
      KEL_PinnedDir parent, made, origin;
      std::string name, fromName;
      int madeFd = -1;
      if (!toSource && path == m_roots.Dest()) {
        // The destination root a preview found missing: made by this run
        // when it opened its roots.
        madeFd = m_roots.Held(1).Fd();
      } else {
        // Made in its parent pinned from the root: a level swapped for a link
        // since the scan fails instead of leading outside the tree.
        // No mount crossed below the root: a disk mounted over a folder of
        // the tree since the scan is no place the scan decided on.
        // The folder it is made in must be the one the scan listed there:
        // a folder put in its place since gets nothing, nor anything below.
        std::string folder, leaf;
        const int pinned = PinParent(path, !m_followsLinks, &parent, &name, &code);
        if ((!pinned && code == KEL_PINNED_ERR_MOUNT) ||
            (pinned && KEL_SplitPinnedPath(path.c_str(), &folder, &leaf) &&
             !FolderAsScanned(m_report.GetPathId(folder.c_str()), parent))) {
          // The folder counts as one error and the run goes on.
          if (log) log->AddError(kProcessLogType, path.c_str(), "%s", KEL_SYNC_FOLDER_CHANGED_TEXT);
          ++m_tally.errorFiles;
          return 1;
        }
        // Never wider than its source: the source folder's mode under the
        // umask, as a new file takes it (the owner keeps what it needs to
        // fill it). Metadata asked for comes below, as for a folder made
        // earlier.
        const int ok = parent.IsOpen() &&
                       (::mkdirat(parent.Fd(), name.c_str(), NewFolderMode(from, &origin)) == 0 ||
                        errno == EEXIST ||
                        (code = KEL_MapErrno(errno), 0)) &&
                       made.OpenChild(parent, name.c_str(), &code);
        // A folder that already exists is accepted as long as it can be opened as a child of its
        // parent. `code` holds the error of whichever step failed: pinning the parent, making the
        // folder or opening it.
        if (!ok) {
          KEL_QuorGetErrorDescr(code, text, sizeof(text));
          if (log) log->AddError(kProcessLogType, path.c_str(), "Cannot Create Directory (%s)", text);
          return !m_abortOnCritical;
        }
        madeFd = made.Fd();
      }
      // `origin` is usually open from NewFolderMode. The destination root skipped that step, so
      // its source is opened here. When the source can't be reached, the metadata is left out
      // without an error.
      if (m_dirMeta && from >= 0 &&
          (origin.IsOpen() ||
           (m_report.GetPath(static_cast<uint32_t>(from), &other) &&
            m_roots.PinFolder(other, m_followsLinks, 0, &origin, &code))) &&
          !KEL_CopyFileMetaDataFdFrom(origin.Fd(), madeFd, m_dirMeta, &code)) {
        KEL_QuorGetErrorDescr(code, text, sizeof(text));
        if (log) log->AddError(kProcessLogType, path.c_str(), "Cannot Copy Directory Meta Data (%s)", text);
        return !m_abortOnCritical;
      }
      return 1;
    }
    case KEL_SYNC_DELETE_DEST: {
      // Processing a preview passes 1 and builds the total as it goes; a streamed run passes 0.
      if (countTotal) m_report.AddTotalFiles();
      if (action->destId < 0 || !m_report.GetPath(static_cast<uint32_t>(action->destId), &path) ||
          !action->name) {
        KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SyncManager::%s: invalid dest path ID - %ld", unit,
                   static_cast<long>(action->destId));
        return 0;
      }
      while (path.size() > 1 && path.back() == '/') path.pop_back();
      path += '/';
      path += action->name;
      // The file is reached from the destination root without following a
      // link or crossing a mount point (unless the run follows folder
      // links), so a folder swapped for a link since the scan leads
      // nowhere; a file changed since the scan decided on it is not the
      // file the scan decided to delete.
      KEL_PinnedDir dir;
      std::string name;
      KEL_FileIdentity current;
      const int pinned = PinParent(path, 1, &dir, &name, &code);
      if ((!pinned && code == KEL_PINNED_ERR_MOUNT) ||
          (pinned && !FolderAsScanned(static_cast<uint32_t>(action->destId), dir))) {
        if (log) log->AddError(kProcessLogType, path.c_str(), "%s", KEL_SYNC_FOLDER_CHANGED_TEXT);
        ++m_tally.errorFiles;
        return 1;
      }
      // The check also fills `current`, the identity as it is now, which goes on to the deletion.
      // A refused file is one error and doesn't end the run.
      if (!pinned || !IsTargetAsDecidedAt(action, dir, name.c_str(), &current)) {
        if (log) log->AddError(kProcessLogType, path.c_str(), "File Changed Since Scan");
        ++m_tally.errorFiles;
        return 1;
      }
      // A link is removed itself, never what it points to.
      if (!KEL_PinnedDeleteAt(dir, name.c_str(), path.c_str(), &current, 0, nullptr, nullptr,
                              &code)) {
        KEL_QuorGetErrorDescr(code, text, sizeof(text));
        if (log) log->AddError(kProcessLogType, path.c_str(), "Cannot Delete File (%s)", text);
        ++m_tally.errorFiles;
        return 1;
      }
      // Deletions don't pass through ReleaseAction, so they are counted here, under the lock that
      // worker results use too.
      std::lock_guard<std::mutex> lock(m_counterLock);
      m_report.AddSyncFile(action->size);
      return 1;
    }
    case KEL_SYNC_DELETE_DEST_DIR: {
      if (action->destId < 0 || !m_report.GetPath(static_cast<uint32_t>(action->destId), &path)) {
        KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SyncManager::%s: invalid dest path ID - %ld", unit,
                   static_cast<long>(action->destId));
        return 0;
      }
      // Only empty folders go: a file kept inside keeps its folders.
      while (path.size() > 1 && path.back() == '/') path.pop_back();
      // Through its parent pinned from the root; a mount point stays.
      KEL_PinnedDir dir;
      std::string name;
      // A mount point is turned into a failure by the comma expression, which sets the code and
      // yields 1. A folder that isn't empty fails in RemoveDir. Both end in the same log entry.
      if (!PinParent(path, 1, &dir, &name, &code) ||
          (dir.IsMountPoint(name.c_str(), path.c_str(), nullptr) &&
           (code = KEL_PINNED_ERR_MOUNT, 1)) ||
          !dir.RemoveDir(name.c_str(), &code)) {
        KEL_QuorGetErrorDescr(code, text, sizeof(text));
        if (log) log->AddError(kProcessLogType, path.c_str(), "Cannot Delete Directory (%s)", text);
        return !m_abortOnCritical;
      }
      return 1;
    }
    default:
      KEL_REPORT(KEL_LEVEL_ERROR, "Unsupported sync action type - %ld",
                 static_cast<long>(action->type));
      return 0;
  }
}

// Remembers the destination folders whose times this run will disturb, for SetFolderTimes to
// repair. Called before the action is carried out, so a folder may be listed though its action
// fails later. Changes on the source side are not noted.
void KEL_SyncManager::NoteTouched(const tagKEL_SYNC_ACTION* action) {
  if (!m_folderTimes || action->destId < 0) return;
  switch (action->type) {
    case KEL_SYNC_UPDATE_DEST:
    case KEL_SYNC_DELETE_DEST:
      // The files of one folder come one after another.
      if (m_touchedIds.empty() || m_touchedIds.back() != action->destId)
        m_touchedIds.push_back(action->destId);
      return;
    case KEL_SYNC_CREATE_DEST_DIR:
    case KEL_SYNC_DELETE_DEST_DIR: {
      // The folder made, and the folder it is made in or removed from.
      if (action->type == KEL_SYNC_CREATE_DEST_DIR) m_touchedIds.push_back(action->destId);
      std::string path, parent, name;
      if (!m_report.GetPath(static_cast<uint32_t>(action->destId), &path)) return;
      while (path.size() > 1 && path.back() == '/') path.pop_back();
      if (!KEL_SplitPinnedPath(path.c_str(), &parent, &name)) return;
      // Making /d/a/b notes both /d/a/b and /d/a, because a new entry changes the modification
      // time of its parent. A parent without an id in the report is left out.
      const uint32_t id = m_report.GetPathId(parent.c_str());
      if (id != KEL_NO_PATH_ID) m_touchedIds.push_back(static_cast<int32_t>(id));
      return;
    }
    default:
      return;
  }
}

void KEL_SyncManager::NoteFolderTimes(const std::string& dest) {
  if (!m_folderTimes) return;
  // A preview keeps them for the run that processes it: no action says so.
  if (m_processMode == KEL_SYNC_PREVIEW_SCAN) {
    const uint32_t id = m_report.GetPathId(dest.c_str());
    if (id != KEL_NO_PATH_ID) m_report.NoteTimedFolder(id);
    return;
  }
  // The list has its own lock, so folders can be added from a thread other than the engine's;
  // SetFolderTimes swaps it out under the same lock.
  std::lock_guard<std::mutex> lock(m_timedLock);
  m_timedFolders.push_back(dest);
}

// Gives the noted destination folders the times of their source folders. It has to follow the last
// copy and deletion, since each change inside a folder would set its modification time again.
void KEL_SyncManager::SetFolderTimes() {
  std::vector<std::string> timed;
  {
    std::lock_guard<std::mutex> lock(m_timedLock);
    // Taken out before the early return below, so the list is empty afterwards even when no times
    // are set.
    timed.swap(m_timedFolders);
  }
  if (!m_folderTimes || m_roots.IsChanged()) return;
  // Sorted so that unique can drop repeats. The paths are reduced once more below, because the
  // timed list may name a folder that was touched as well.
  std::sort(m_touchedIds.begin(), m_touchedIds.end());
  m_touchedIds.erase(std::unique(m_touchedIds.begin(), m_touchedIds.end()), m_touchedIds.end());
  std::vector<std::string> folders;
  std::string path;
  for (const int32_t id : m_touchedIds) {
    if (m_report.GetPath(static_cast<uint32_t>(id), &path))
      folders.push_back(KEL_SyncRoots::Trim(path));
  }
  m_touchedIds.clear();
  for (const std::string& folder : timed) folders.push_back(KEL_SyncRoots::Trim(folder));
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  KEL_ProcessLog* log = GetProcessLog();
  // Setting a folder's times changes nothing in its parent: any order.
  for (const std::string& dest : folders) {
    std::string rel;
    // A folder outside the destination root has no counterpart in the source and is passed over.
    if (!m_roots.Relative(1, dest, &rel)) continue;
    const std::string& sourceRoot = m_roots.Source();
    // With roots /s and /d, the folder /d/a/b takes its times from /s/a/b. A source root of "/" is
    // put in as an empty string, or the path would begin with two slashes.
    const std::string source =
        rel.empty() ? sourceRoot : (sourceRoot == "/" ? "" : sourceRoot) + "/" + rel;
    KEL_PinnedDir from, parent;
    struct stat st {};
    uint32_t code = 0;
    if (!m_roots.PinFolder(source, m_followsLinks, 0, &from, &code) || ::fstat(from.Fd(), &st) != 0)
      continue;  // no source folder of that name (any more): nothing to take
    // Access time first, then modification time, the order that futimens and utimensat expect.
    const timespec times[2] = {st.st_atim, st.st_mtim};
    int done;
    if (rel.empty()) {
      // The root itself is reached through the descriptor held since OpenRoots, as it has no
      // parent within the tree.
      done = ::futimens(m_roots.Held(1).Fd(), times) == 0;
    } else {
      // Through its parent pinned from the root, the folder itself never a
      // link or another file system's.
      std::string name;
      struct stat parentSt {}, folderSt {};
      // A device number that differs from the parent's shows another file system mounted there,
      // and that folder keeps its times.
      if (!PinParent(dest, 1, &parent, &name, &code) || ::fstat(parent.Fd(), &parentSt) != 0 ||
          ::fstatat(parent.Fd(), name.c_str(), &folderSt, AT_SYMLINK_NOFOLLOW) != 0 ||
          !S_ISDIR(folderSt.st_mode) || folderSt.st_dev != parentSt.st_dev)
        continue;
      done = ::utimensat(parent.Fd(), name.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
    }
    if (!done) {
      char text[256];
      KEL_QuorGetErrorDescr(KEL_MapErrno(errno), text, sizeof(text));
      if (log) log->AddError(kProcessLogType, dest.c_str(), "Cannot Copy Directory Meta Data (%s)", text);
      ++m_tally.errorFiles;
    }
  }
}

// --- the three modes ---------------------------------------------------------

int KEL_SyncManager::DoPreviewScan() {
  m_mark = KEL_GetTickCount64();
  if (!OpenRoots()) return 1;
  // Stored with the report before the scan, so that OpenRoots can compare them when the report is
  // processed later.
  m_report.SetRoots(m_roots);
  KEL_SyncScanner scanner(this, &m_operation, GetConfigUser(), &m_outputQueue, &m_pauseEvent,
                          &m_report);
  scanner.SetRoots(&m_roots);
  if (!scanner.Start()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SyncManager::DoPreviewScan: cannot start sync scanner");
    return 0;
  }
  // Goes on after the scanner has ended until the queue is empty, or its last actions would be
  // missing from the report.
  while (scanner.GetStatus() == 11 || m_outputQueue.GetCount() > 0) {
    if (tagKEL_SYNC_ACTION* action = m_outputQueue.Pop(100)) {
      if (action->type != KEL_SYNC_CANCEL) {
        if (action->type < 1 || action->type > 8) {
          KEL_REPORT(KEL_LEVEL_ERROR, "Unsupported sync action type - %ld",
                     static_cast<long>(action->type));
          scanner.Stop();
          return 0;
        }
        // Adds the record to the chain that the later processing walks from front to back.
        m_report.AddAction(action);
        // Files add their size to the space to be synchronised and selected; folder actions count
        // as folders and have no size.
        if (KEL_IsSyncFileAction(action->type)) {
          m_report.AddSyncFile(action->size);
          m_report.AddSelectedFile(action->size);
        } else {
          m_report.AddSyncDir();
        }
      }
    }
    Timing(0);
    WaitWhilePaused();
    if (Stopped()) break;
  }
  // The scanner's own failure becomes the run's, with its code, so that StopProcess reports the
  // reason.
  if (scanner.IsAborted()) {
    SetAbort(1);
    SetAbortError(static_cast<int>(scanner.GetLastError()));
  }
  Timing(1);
  scanner.Stop();
  return 1;
}

int KEL_SyncManager::DoPreviewProc() {
  m_mark = KEL_GetTickCount64();
  if (!OpenRoots()) return 0;
  m_dirMeta = DirMeta();
  uint32_t workers = m_operation.GetProcessOptions()->GetStreamCount();
  if (workers == 0) workers = 1;
  if (workers > kMaxWorkers) workers = kMaxWorkers;
  // One dispatch token per worker: at most that many copies are out.
  if (!FillFreeQueue(workers)) return 0;
  if (!StartWorkers()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SyncManager::DoPreviewProc: Cannot start process threads");
    return 0;
  }
  const uint32_t fileDelay = m_operation.GetProcessOptions()->GetFileDelay();
  int failed = 0;
  for (tagKEL_SYNC_ACTION* action = m_report.GetFirstAction(); action;
       action = KEL_SyncReport::GetNextAction(action)) {
    // Actions the user has not selected are passed over without touching a counter.
    if (action->selected != 1 || action->type == KEL_SYNC_CANCEL) continue;
    if (action->type == KEL_SYNC_UPDATE_DEST || action->type == KEL_SYNC_UPDATE_SOURCE) {
      // The token just limits the number of copies under way: the report's own record is
      // dispatched, and nothing is read from the token. The 100 ms waits let a stop or an abort
      // end the loop with no token.
      tagKEL_SYNC_ACTION* token = nullptr;
      while (!token && !Stopped() && !Aborting()) token = m_freeQueue.Pop(100);
      m_report.AddTotalFiles();
      if (token) {
        NoteTouched(action);
        Dispatch(&action, 1);
      }
    } else {
      // Runs at once on this thread, in the order of the report. A folder created here is
      // therefore in place before the copies listed after it reach a worker.
      NoteTouched(action);
      if (!DoManagerAction(action, "DoPreviewProc", 1)) {
        failed = 1;
        break;
      }
    }
    Timing(0);
    WaitWhilePaused();
    // One wait serves as the delay between files and as the look for a stop; with a delay of 0 it
    // just looks.
    if (GetStopEvent()->Wait(fileDelay) == KEL_WAIT_SIGNALLED) break;
    if (Aborting()) {
      SetAbort(1);
      break;
    }
  }
  // Waits for the copies still out just when the loop ended by itself; after a failure or a stop
  // the workers are ended straight away.
  if (!failed && !Stopped() && !IsAbort()) WaitForWorkers();
  StopWorkers();
  std::string timed;
  // Folders the preview noted for their times have no action of their own, so they are fetched
  // from the report here.
  for (const uint32_t id : m_report.GetTimedFolders()) {
    if (m_report.GetPath(id, &timed)) NoteFolderTimes(timed);
  }
  if (!Stopped()) SetFolderTimes();
  // Looked at again because a worker may have raised the abort after the loop's last check.
  if (Aborting()) SetAbort(1);
  m_tally.progress = IsAbort() ? 0 : 100;
  Timing(1);
  if (failed) return 0;
  return IsAbort() ? 0 : 1;
}

int KEL_SyncManager::DoStreamProc() {
  m_mark = KEL_GetTickCount64();
  m_dirMeta = DirMeta();
  if (!OpenRoots()) return 0;
  KEL_SyncScanner scanner(this, &m_operation, GetConfigUser(), &m_outputQueue, &m_pauseEvent,
                          &m_report);
  scanner.SetRoots(&m_roots);
  // The scanner gets its records from this stock, so a slow copy side slows the scan down instead
  // of letting the records pile up.
  if (!FillFreeQueue(kStreamRecords)) return 0;
  if (!StartWorkers()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SyncManager::DoStreamProc: Cannot start process threads");
    return 0;
  }
  if (!scanner.Start()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SyncManager::DoStreamProc: cannot start sync scanner");
    StopWorkers();
    return 0;
  }
  const uint32_t fileDelay = m_operation.GetProcessOptions()->GetFileDelay();
  int failed = 0, ended = 0;
  // The scanner's records come in batches; the copies among them go to the
  // workers in batches too (the folder actions between them in order).
  tagKEL_SYNC_ACTION* taken[kTakeAtOnce];
  tagKEL_SYNC_ACTION* copies[kTakeAtOnce];
  // The status turns when the scan ends, but records may still be queued then, so both conditions
  // are needed.
  while (!ended && (scanner.GetStatus() == 11 || m_outputQueue.GetCount() > 0)) {
    // With a per-file delay every record is its own step.
    const uint32_t count = m_outputQueue.PopBatch(taken, fileDelay ? 1 : kTakeAtOnce, 100);
    uint32_t pending = 0;
    // Sends the copies collected so far. Resetting `pending` lets the next ones reuse the array
    // from its start, and a call with none collected does nothing.
    auto dispatch = [&] {
      Dispatch(copies, pending);
      pending = 0;
    };
    for (uint32_t i = 0; i < count; ++i) {
      tagKEL_SYNC_ACTION* action = taken[i];
      if (action->type == KEL_SYNC_CANCEL) {
        // The end mark of the scanner came from the same stock and goes back to it; copies
        // collected before it are still sent after the loop.
        m_freeQueue.Push(action);
        ended = 1;
        break;
      }
      NoteTouched(action);
      if (action->type == KEL_SYNC_UPDATE_DEST || action->type == KEL_SYNC_UPDATE_SOURCE) {
        copies[pending++] = action;
      } else {
        // Earlier copies go out before the folder action runs: copy, copy, create, copy becomes a
        // batch of two, the creation and a batch of one.
        dispatch();
        const int ok = DoManagerAction(action, "DoStreamProc", 0);
        m_freeQueue.Push(action);
        if (!ok) {
          failed = 1;
          ended = 1;
          // The records not looked at go back unused.
          for (uint32_t j = i + 1; j < count; ++j) m_freeQueue.Push(taken[j]);
          break;
        }
      }
    }
    dispatch();
    if (ended) break;
    Timing(0);
    WaitWhilePaused();
    // The delay applies after a record was taken; an empty round has already waited up to 100 ms
    // in PopBatch.
    if (GetStopEvent()->Wait(count ? fileDelay : 0) == KEL_WAIT_SIGNALLED) break;
    if (Aborting()) {
      SetAbort(1);
      break;
    }
  }
  if (scanner.IsAborted()) {
    SetAbort(1);
    SetAbortError(static_cast<int>(scanner.GetLastError()));
  }
  if (!failed && !IsAbort() && !Stopped()) WaitForWorkers();
  // The scanner is a local object that uses this engine's queues and roots, so its thread has to
  // end before the function returns. It goes before the workers, which take what it produced.
  scanner.Stop();
  StopWorkers();
  if (!Stopped()) SetFolderTimes();
  if (Aborting()) SetAbort(1);
  Timing(1);
  if (failed) return 0;
  return IsAbort() ? 0 : 1;
}

// --- starters and registration -----------------------------------------------

namespace {

// Both starters: privileges for the metadata asked, the level-3 line, and
// the engine built with `operation`'s process mode.
int StartSync(KEL_TaskManager* manager, const KEL_SyncCommandOperation* operation,
              const char* name, KEL_TaskRef* out, uint32_t startMode, KEL_ActionCtrl* ctrl,
              KEL_Task* previous) {
  const KEL_SyncOperation& op = operation->GetOperation();
  // The copy metadata counts for the privileges just when the owner, the DACL or the SACL is to be
  // carried over; otherwise 0 is passed and no more is asked for.
  const uint32_t meta =
      (op.GetSyncOwner() || op.GetSyncDACL() || op.GetSyncSACL()) ? op.GetCopyMetaData() : 0;
  char text[128];
  std::snprintf(text, sizeof(text), "Sync Command (PM:%ld, SM:%ld) ...",
                static_cast<long>(op.GetProcessMode()), static_cast<long>(op.GetSyncMode()));
  return KEL_StartEngineTask<KEL_TASK_SYNC>(manager, text, operation, nullptr, nullptr, name, out,
                                            startMode, ctrl, meta, previous);
}

}  // namespace

int KEL_DoSync(KEL_TaskManager* manager, const KEL_SyncCommandOperation* operation,
               const char* name, KEL_TaskRef* out, uint32_t startMode, KEL_ActionCtrl* ctrl) {
  if (!manager || !operation) return 0;
  return StartSync(manager, operation, name, out, startMode, ctrl, nullptr);
}

int KEL_DoSyncProc(KEL_TaskManager* manager, const KEL_SyncCommandOperation* operation,
                   KEL_Task* previous, KEL_TaskRef* out, uint32_t startMode, KEL_ActionCtrl* ctrl) {
  if (!manager || !operation || !previous) return 0;
  // Works on a copy of the preview's settings, so the mode change below leaves the caller's
  // operation as it was. The new task takes over the name of the previous one.
  KEL_SyncCommandOperation processing(operation->GetOperation().GetUserConfig());
  if (!processing.GetOperation().SetContent(&operation->GetOperation())) return 0;
  processing.GetOperation().SetProcessMode(KEL_SYNC_PREVIEW_PROCESS);
  const std::string name = previous->GetCommandName();
  return StartSync(manager, &processing, name.c_str(), out, startMode, ctrl, previous);
}

namespace {

KEL_QuorProcessManager* BuildSync(KEL_TaskManager* manager, const tagKEL_STARTER_ARGS& args) {
  return KEL_BuildEngine<KEL_SyncCommandOperation, KEL_SyncManager>(
      manager, args, "KEL_SyncManager", "synchronisation",
      [&](KEL_SyncManager* engine, const KEL_SyncCommandOperation* operation) {
        // Init's refusal, for example when both folders are missing, is passed on as the result of
        // the build.
        return engine->Init(&operation->GetOperation(), manager->GetParams());
      });
}

// A saved command runs streamed: nobody is there to look at a preview.
int RunSyncCommand(KEL_TaskManager* manager, KEL_CommandOperation* operation,
                   uint32_t /*commandType*/, const char* name, const KEL_List<uint32_t>* /*dirs*/,
                   const KEL_List<uint32_t>* /*files*/, uint32_t startMode) {
  // An operation of another kind, or none at all, gives a null pointer here and the command is
  // refused.
  auto* sync = dynamic_cast<KEL_SyncCommandOperation*>(operation);
  if (!sync) return 0;
  // Overrides whatever mode the command was saved with, in the caller's operation itself.
  sync->GetOperation().SetProcessMode(KEL_SYNC_STREAM);
  return KEL_DoSync(manager, sync, name, nullptr, startMode, nullptr);
}

}  // namespace

const tagKEL_ENGINE_DESCRIPTOR KEL_SyncEngineDescriptor =
    KEL_DescribeEngine<KEL_SyncCommandOperation>("synchronisation", KEL_TASK_SYNC, 9, BuildSync,
                                                 RunSyncCommand, 1);

int KEL_SyncManager::RunBody() {
  switch (m_processMode) {
    case KEL_SYNC_PREVIEW_SCAN:
      // Each mode's result is reduced to success or failure; an abort is kept apart, in the flag
      // and code that StopProcess reads.
      return DoPreviewScan() == 1;
    case KEL_SYNC_PREVIEW_PROCESS:
      return DoPreviewProc() == 1;
    case KEL_SYNC_STREAM:
      return DoStreamProc() == 1;
    default:
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SyncManager::ThreadFunc: invalid process mode - %ld",
                 static_cast<long>(m_processMode));
      return 0;
  }
}

void KEL_SyncManager::BeforeStart() {
  // Repeats the reset made in Init, so the counts of a processing run start at zero even when a
  // report was loaded in between.
  if (m_processMode == KEL_SYNC_PREVIEW_PROCESS) m_report.ResetPreviewCounters();
}

std::string KEL_SyncManager::RunningText() const {
  return std::string(m_processMode == KEL_SYNC_PREVIEW_SCAN ? "Scanning" : "Sync") +
         " In Progress, Please Wait ...";
}

const char* KEL_SyncManager::PausedText() const {
  return m_processMode == KEL_SYNC_PREVIEW_SCAN ? "Scanning Paused ..." : KEL_PAUSED_STATUS_TEXT;
}
