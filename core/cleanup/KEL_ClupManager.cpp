// Threads of one disk-cleaner run:
//
//   manager thread (rates, progress)      cleanup worker (one thread)
//        |  starts, watches, stops  --------->  scan: every task in order
//        |                                      cleanup: selected tasks' files
//        +---- both wait on the pause event after each step
//
// The worker adds to the totals under the statistics lock; the manager
// thread reads them for rates and progress. Between the scan and the
// cleanup the tasks travel through the scan task's state file.

#include "core/cleanup/KEL_ClupManager.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/base/KEL_ProcessState.h"
#include "core/cleanup/KEL_ClupTaskDir.h"
#include "core/cleanup/KEL_ClupWorker.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/report/KEL_ReportSummary.h"
#include "core/tasks/KEL_EngineGlue.h"
#include "core/tasks/KEL_TaskManager.h"
#include "platform/file/KEL_AtomicFile.h"
#include "platform/file/KEL_File.h"
#include "platform/file/KEL_StringStor.h"
#include "platform/report/KEL_Report.h"
#include "platform/sync/KEL_Wait.h"
#include "platform/sys/KEL_System.h"
#include "platform/text/KEL_DisplayText.h"
#include "platform/text/KEL_Text.h"
#include "platform/time/KEL_Clock.h"

namespace {

// Upper bound of one wait on m_wake in RunBody. A worker that ends calls WakeRunLoop, so the end
// of a run is noticed before this time is over.
constexpr uint32_t kLoopWaitMs = 100;
// Rates are renewed once at least this much time has passed since the last mark. With rounds of
// 100 ms that is about every second round.
constexpr uint64_t kRateStepMs = 200;
// The limit handed to StopEngineThread by both the destructor and StopProcess.
constexpr uint32_t kStopWaitMs = 5000;

// One row of the built-in table. The name is the key GetTask looks for, sysDirId is resolved to a
// folder at run time, and level is what SetSelectLevel compares with its limit.
struct tagKEL_CLUP_DEFAULT {
  const char* name;
  uint32_t sysDirId;
  const char* mask;
  uint32_t level;
  int subDirs;
};

// The row order is the order in which the tasks are scanned and in which GetScanPlaces lists the
// folders. Level 2 stands only on "Internet Cookies", so the SetSelectLevel(1) at the end of a
// scan leaves that task deselected while tasks of level 0 and 1 with found files are selected.
constexpr tagKEL_CLUP_DEFAULT kDefaultTasks[] = {
    {"Internet History", 0, "*", 0, 1},  {"Internet Cache", 1, "*", 0, 1},
    {"Internet Cookies", 2, "*", 2, 1},  {"Temporary Files", 3, "*", 1, 1},
    {"Deleted Files", 4, "*", 1, 1},     {"Firefox Cache", 5, "*", 0, 1},
    {"Opera Cache", 6, "*", 0, 1},       {"Safari Cache", 7, "*.db", 0, 0},
    {"Google Earth Cache", 8, "dbCache.*", 0, 0},
};

constexpr KEL_EngineFrame kClupFrame{.statusRows = KEL_ENGINE_STATUS_ROWS, .statusCount = 4};

}  // namespace

KEL_ClupManager::KEL_ClupManager(KEL_QuorConfig* config, KEL_QuorConfigUser* configUser)
    : KEL_EngineBase(config, configUser, kClupFrame) {
  // A constructor cannot return a failure, so it is kept in m_valid; BuildCleanup asks IsValid()
  // before it calls Init.
  if (!m_pauseEvent.IsValid() || !m_wake.IsValid()) m_valid = 0;
}

KEL_ClupManager::~KEL_ClupManager() {
  // The run thread may be blocked without limit on the pause event, so both events are set before
  // it is stopped. This has to happen here and not in the base destructor, because RunBody uses
  // m_tasks and m_wake, which are gone by then.
  m_pauseEvent.Set();
  m_wake.Set();
  StopEngineThread(kStopWaitMs, "KEL_ClupManager::~KEL_ClupManager");
}

int KEL_ClupManager::Init(KEL_ConfigObj* /*params*/, int processMode) {
  // The mode is stored before ResetAll, which reads it to decide whether the task list is dropped.
  m_processMode = processMode;
  ResetAll();
  // A cleanup starts with an empty list; its tasks come from LoadState.
  if (processMode == KEL_CLUP_MODE_CLEANUP) return 1;
  return InitTaskList();
}

int KEL_ClupManager::InitTaskList() {
  for (const tagKEL_CLUP_DEFAULT& entry : kDefaultTasks) {
    char dir[4096];
    // A folder that cannot be resolved skips just this row, while a task that cannot be created
    // ends the whole set-up with 0.
    if (!KEL_GetSysDirectory(entry.sysDirId, dir, sizeof dir)) continue;
    if (!AddDirTask(entry.name, dir, entry.mask, entry.level, entry.subDirs)) return 0;
  }
  return 1;
}

std::vector<std::string> KEL_ClupManager::GetScanPlaces() {
  std::vector<std::string> places;
  for (const tagKEL_CLUP_DEFAULT& entry : kDefaultTasks) {
    char dir[4096];
    // The comparison is by text, so two rows that resolve to the same folder give one entry, at
    // the place of the first.
    if (KEL_GetSysDirectoryPlace(entry.sysDirId, dir, sizeof dir) &&
        std::find(places.begin(), places.end(), dir) == places.end())
      places.emplace_back(dir);
  }
  return places;
}

int KEL_ClupManager::AddDirTask(const char* name, const char* directory, const char* mask,
                                uint32_t level, int subDirs) {
  // With nothrow a lack of memory shows up as a null pointer, which the next check handles
  // together with a task that reports itself invalid.
  std::unique_ptr<KEL_ClupTask> task(
      new (std::nothrow) KEL_ClupTaskDir(name, directory, mask, level, subDirs));
  if (!task || !task->IsValid()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create cleanup task - %s", name ? name : "");
    return 0;
  }
  m_tasks.push_back(std::move(task));
  return 1;
}

KEL_ClupTask* KEL_ClupManager::GetTask(const char* name) {
  // The match is exact, including case, and the first task of that name wins. The list keeps
  // ownership, so the returned pointer is good only until the tasks are cleared.
  for (auto& task : m_tasks) {
    if (name && std::strcmp(task->GetName(), name) == 0) return task.get();
  }
  return nullptr;
}

// --- selection -----------------------------------------------------------------

int KEL_ClupManager::SetSelectLevel(uint32_t level) {
  uint32_t files = 0;
  uint64_t space = 0;
  for (auto& task : m_tasks) {
    // With level 1, a level 2 task is deselected and left out of both sums. The sums come from the
    // levels and not from the flags; a task without files adds no files to them.
    if (task->GetLevel() > level) {
      task->SetSelected(0);
      continue;
    }
    // A task that found nothing keeps its flag.
    if (task->GetFoundFiles() > 0) task->SetSelected(1);
    files += task->GetFoundFiles();
    space += task->GetFoundSpace();
  }
  m_selectedFiles.store(files);
  m_selectedSpace.store(space);
  return 1;
}

int KEL_ClupManager::UpdateSelectCounters(uint32_t* highestLevel) {
  uint32_t files = 0;
  uint64_t space = 0;
  uint32_t highest = 0;
  // Here the flags decide, so this is the call to make after single tasks were switched on or off.
  // A highest level of 0 can mean that nothing is selected or that just level 0 tasks are.
  for (auto& task : m_tasks) {
    if (!task->GetSelected()) continue;
    files += task->GetFoundFiles();
    space += task->GetFoundSpace();
    highest = std::max(highest, task->GetLevel());
  }
  m_selectedFiles.store(files);
  m_selectedSpace.store(space);
  if (highestLevel) *highestLevel = highest;
  return 1;
}

int KEL_ClupManager::CountScannedName(uint64_t device, uint64_t inode, uint32_t links,
                                      const char* dir, const char* name) {
  // One task finds each name once: a file of one name frees at once.
  if (links <= 1 && m_tasks.size() <= 1) return 1;
  // AddTotals takes the same mutex and it is not recursive, so this method must not be called with
  // m_statMutex held.
  std::lock_guard<std::mutex> lock(m_statMutex);
  // try_emplace leaves an existing entry as it is and reports through `first` whether the pair is
  // new. For a file of one name that is the whole answer, and its set of names stays empty.
  auto [found, first] = m_scannedNames.try_emplace({device, inode});
  if (links <= 1) return first ? 1 : 0;
  std::string path = dir ? dir : "";
  // The separator is added only where it is missing, so "/a" and "/a/" give the same path for one
  // name and it is not counted twice.
  if (path.empty() || path.back() != '/') path += '/';
  path += name ? name : "";
  // The insert runs first and fails for a path already seen. For a file with 3 links the first two
  // names return 0 and the third returns 1; finding the third again returns 0.
  return found->second.insert(std::move(path)).second && found->second.size() == links ? 1 : 0;
}

void KEL_ClupManager::AddTotals(uint32_t files, uint64_t space) {
  std::lock_guard<std::mutex> lock(m_statMutex);
  // The lock keeps load and store together among writers, and the atomics let readers do without
  // the lock. Such a reader may see the new file count with the old space for a moment.
  m_tally.totalFiles.store(m_tally.totalFiles.load() + files);
  m_tally.totalSpace.store(m_tally.totalSpace.load() + space);
}

// --- the run -----------------------------------------------------------------

void KEL_ClupManager::UpdateRates(uint64_t elapsedMs, const KEL_ClupWorker& worker) {
  // elapsedMs is the time since the last call, and processTime adds these pieces up. For example,
  // 50 files after 2000 ms in total give 25 files per second; a total of 0 is skipped to avoid
  // dividing by it.
  const uint64_t total = m_tally.processTime.load() + elapsedMs;
  m_tally.processTime.store(total);
  if (total > 0)
    m_tally.filesPerSec.store(m_tally.totalFiles.load() / (static_cast<double>(total) / 1000.0));
  uint32_t progress = 0;
  if (m_processMode == KEL_CLUP_MODE_SCAN) {
    // Scan progress counts finished tasks: 3 of 9 give 33. The factor 100ull makes the
    // multiplication 64 bits wide, and an empty list leaves the progress at 0.
    if (!m_tasks.empty())
      progress = static_cast<uint32_t>(worker.GetTasksHandled() * 100ull / m_tasks.size());
  } else if (m_selectedFiles.load() > 0) {
    // Cleanup progress is measured against the files selected before the run, so that counter must
    // be set by then. The cap at 100 below covers a handled count that goes beyond it.
    progress = static_cast<uint32_t>(worker.GetFilesHandled() * 100ull / m_selectedFiles.load());
  }
  m_tally.progress.store(std::min<uint32_t>(progress, 100));
}

int KEL_ClupManager::RunBody() {
  // The worker lives on this thread's stack and holds a pointer to the manager, so it has to be
  // stopped before this method returns.
  KEL_ClupWorker worker(this);
  if (!worker.IsValid() || !worker.Start()) return 0;
  KEL_Event* stop = GetStopEvent();
  uint64_t mark = KEL_GetTickCount64();
  for (;;) {
    // Each round waits for a stop or for the worker's end, whichever comes
    // first: a finished run ends then, not at the next round.
    if (stop->Wait(0) == KEL_WAIT_SIGNALLED) break;
    m_wake.Wait(kLoopWaitMs);
    // The stop is checked again after the wait, because m_wake is also set by StopProcess and the
    // destructor, and a stopped run needs no further round.
    if (stop->Wait(0) == KEL_WAIT_SIGNALLED) break;
    const uint64_t now = KEL_GetTickCount64();
    if (now - mark >= kRateStepMs) {
      UpdateRates(now - mark, worker);
      mark = now;
    }
    // A failure is handled before the pause wait, so a paused run still reports it at once.
    if (worker.GetState() == KEL_CLUP_WORKER_FAILED) {
      worker.Stop();
      m_tally.progress.store(0);
      return 0;
    }
    // Blocks here while the run is paused; StopProcess and the destructor set this event to let
    // the loop go on to its stop check.
    m_pauseEvent.Wait(KEL_INFINITE);
    if (worker.GetState() == KEL_CLUP_WORKER_FINISHED) break;
  }
  // The worker is stopped first, then the time since the last mark is added, so a run shorter than
  // one rate step gets a process time and a rate too.
  worker.Stop();
  UpdateRates(KEL_GetTickCount64() - mark, worker);
  m_tally.progress.store(100);
  return 1;
}

std::string KEL_ClupManager::RunningText() const {
  return std::string(m_processMode == KEL_CLUP_MODE_SCAN ? "Scanning" : "Cleanup") +
         " In Progress, Please Wait ...";
}

int KEL_ClupManager::StopProcess(int /*canceled*/) {
  SetStopping(1);
  // Setting both events frees a run loop that is paused or in its round wait, so that
  // StopEngineThread need not wait for it in vain.
  m_pauseEvent.Set();
  m_wake.Set();
  StopEngineThread(kStopWaitMs, "KEL_ClupManager::StopProcess");
  // Reordering waits until StopEngineThread has returned, because the run uses the list. Tasks
  // with equal space keep their order, and SaveState writes the list in this order, so the cleanup
  // loads it that way.
  std::stable_sort(m_tasks.begin(), m_tasks.end(), [](const auto& a, const auto& b) {
    return a->GetFoundSpace() > b->GetFoundSpace();
  });
  m_results.Clear();
  m_results.AddField("Total Files", std::to_string(m_tally.totalFiles.load()));
  m_results.AddField("Total Space", KEL_FormatSizeString(m_tally.totalSpace.load()));
  m_results.AddField("Process Time", KEL_FormatTimeString(m_tally.processTime.load()));
  char rate[64];
  std::snprintf(rate, sizeof rate, "%.2f Files/Sec", m_tally.filesPerSec.load());
  m_results.AddField("Performance", rate);

  const bool scan = m_processMode == KEL_CLUP_MODE_SCAN;
  // Only a completed run is split by its error count; each other status gets the failed text and
  // stays as it is.
  if (GetProcessStatus() == KEL_STATE_COMPLETED) {
    if (m_tally.errorFiles.load() != 0) {
      SetProcessStatus(KEL_STATE_COMPLETED_ERRORS);
      SetStatusString(scan ? "Scanning Completed With Errors" : "Cleanup Completed With Errors");
    } else {
      SetStatusString(scan ? "Scanning Successfully Completed" : "Cleanup Successfully Completed");
    }
  } else {
    SetStatusString(scan ? "Scanning Failed" : "Cleanup Failed");
  }
  // Preselects the tasks of level 0 and 1 that found files, which gives the user a starting choice
  // and sets the selected counters.
  if (scan) SetSelectLevel(1);
  SetStopping(0);
  return 1;
}

int KEL_ClupManager::ResetAll() {
  SetProcessStatus(KEL_STATE_PENDING);
  SetStopping(0);
  m_tally.progress.store(0);
  m_tally.totalFiles.store(0);
  m_tally.totalSpace.store(0);
  {
    std::lock_guard<std::mutex> lock(m_statMutex);
    // Names of an earlier run would make CountScannedName treat files as already seen, so they are
    // dropped together with the totals.
    m_scannedNames.clear();
  }
  m_selectedFiles.store(0);
  m_selectedSpace.store(0);
  m_tally.processTime.store(0);
  m_tally.filesPerSec.store(0);
  m_tally.errorFiles.store(0);
  m_results.Clear();
  if (GetProcessLog()) GetProcessLog()->Clear();
  // A scan keeps its tasks over a reset. In the other modes the list is emptied, so LoadState has
  // to come after this call.
  if (m_processMode != KEL_CLUP_MODE_SCAN) ClearAll();
  return 1;
}

void KEL_ClupManager::ClearAll() {
  m_tasks.clear();
  if (GetProcessLog()) GetProcessLog()->Clear();
}

// Unlike ClearAll, this leaves the process log alone, so the log of a run outlives the saving of
// its state.
int KEL_ClupManager::ClearState() {
  m_tasks.clear();
  return 1;
}

// --- the state file ------------------------------------------------------------

int KEL_ClupManager::SaveState(const char* path) {
  if (m_processMode != KEL_CLUP_MODE_SCAN) return ClearState();
  if (!path || !*path) return 0;
  // The lines go to a temporary file that replaces the target only once
  // every line is written.
  KEL_AtomicFile target;
  // Mode 0600 lets only the owner read or write the file, which lists paths of the user's files.
  if (!target.Open(path, 0600)) return 0;
  KEL_StringStor store;
  if (!store.CreateOnHandle(target.GetHandle()))
    return 0;
  // First line: selected files, selected space, wipe flag and wipe mode, for example "12 34567 1
  // 2". The task count follows on a line of its own, and LoadState reads both in this order.
  int ok = store.WriteString("%" PRIu32 " %" PRIu64 " %d %" PRIu32, m_selectedFiles.load(),
                             m_selectedSpace.load(), m_wipe, m_wipeMode);
  ok = ok && store.WriteString("%zu", m_tasks.size());
  for (size_t i = 0; ok && i < m_tasks.size(); ++i) {
    // The name goes ahead of the task's own data because LoadState needs it to construct the task
    // before it can call Deserialize.
    ok = store.WriteNamedString(m_tasks[i]->GetName(), nullptr) && m_tasks[i]->Serialize(&store);
  }
  // Close stands on the left so that it runs even after a failed write. Its result counts too, and
  // Commit comes only after it; on failure the tasks stay in memory.
  ok = store.Close() && ok;
  if (!ok || !target.Commit()) return 0;
  return ClearState();
}

int KEL_ClupManager::LoadState(const char* path) {
  // The old tasks go first, so the early returns below leave an empty list and not a mixture.
  ClearState();
  KEL_StringStor store;
  if (!path || !store.Open(path)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Error loading task state from - %s", path ? path : "");
    return 0;
  }
  std::string line;
  uint32_t files = 0;
  uint64_t space = 0;
  int wipe = 0;
  uint32_t wipeMode = 0;
  // The four fields must all be there. The two selected sums are read just to check the line;
  // UpdateSelectCounters works them out again from the loaded flags.
  if (!store.GetNextString(&line) ||
      std::sscanf(line.c_str(), "%" SCNu32 " %" SCNu64 " %d %" SCNu32, &files, &space, &wipe,
                  &wipeMode) != 4) {
    return 0;
  }
  unsigned long count = 0;
  if (!store.GetNextString(&line) || std::sscanf(line.c_str(), "%lu", &count) != 1) return 0;
  m_wipe = wipe ? 1 : 0;
  m_wipeMode = wipeMode;
  // Tasks loaded before a failure are dropped as well, so a cleanup does not run on part of a
  // selection. A file with fewer tasks than its count fails at GetNextString.
  for (unsigned long i = 0; i < count; ++i) {
    std::string name;
    if (!store.GetNextString(&line) ||
        !KEL_StringStor::UnescapeName(line.c_str(), line.size(), &name)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Error loading task state from - %s", path);
      ClearState();
      return 0;
    }
    std::unique_ptr<KEL_ClupTask> task(new (std::nothrow) KEL_ClupTaskDir(name.c_str()));
    if (!task || !task->IsValid()) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create CLUP task");
      ClearState();
      return 0;
    }
    if (!task->Deserialize(&store)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Error loading task state from - %s", path);
      ClearState();
      return 0;
    }
    m_tasks.push_back(std::move(task));
  }
  // Sets the selected counters, which UpdateRates needs as the base of the cleanup's progress.
  UpdateSelectCounters(nullptr);
  return store.Close();
}

// --- texts ---------------------------------------------------------------------

int KEL_ClupManager::UpdateStatusString() {
  char text[256];
  std::snprintf(text, sizeof text, "Files: %ld, Space: %s, Perf: %.2f Files/sec",
                static_cast<long>(m_tally.totalFiles.load()),
                KEL_FormatSizeString(m_tally.totalSpace.load()).c_str(),
                m_tally.filesPerSec.load());
  SetStatusString(text);
  return 1;
}

int KEL_ClupManager::BuildProgressString(char* buffer, size_t length) {
  if (!buffer || length == 0) return 0;
  const uint32_t total = m_tally.totalFiles.load();
  // One file gives "Deleted: 1 File, ..." in a cleanup, and 5 give "Total: 5 Files, ..." in a
  // scan.
  std::snprintf(buffer, length, "%s: %ld File%s, %s",
                m_processMode == KEL_CLUP_MODE_CLEANUP ? "Deleted" : "Total",
                static_cast<long>(total), total == 1 ? "" : "s",
                KEL_FormatSizeString(m_tally.totalSpace.load()).c_str());
  return 1;
}

int KEL_ClupManager::GetStatusValue(uint32_t row, char* buffer, size_t length) {
  return FormatStatusRow(row, m_tally.totalFiles.load(), m_tally.totalSpace.load(),
                         m_tally.filesPerSec.load(), "Files/Sec", m_tally.processTime.load(),
                         buffer, length);
}

// --- registration --------------------------------------------------------------

namespace {

KEL_QuorProcessManager* BuildCleanup(KEL_TaskManager* manager, const tagKEL_STARTER_ARGS& args) {
  // Both task types share this builder, and the type alone decides the mode: 17 is a cleanup, 16 a
  // scan.
  const int mode = args.taskType == KEL_TASK_CLEANUP_PROC ? KEL_CLUP_MODE_CLEANUP
                                                          : KEL_CLUP_MODE_SCAN;
  return KEL_MakeEngine<KEL_ClupManager>(manager, [&](KEL_ClupManager* engine) {
    return engine->IsValid() && engine->Init(manager->GetParams(), mode);
  });
}

}  // namespace

const tagKEL_ENGINE_DESCRIPTOR KEL_ClupEngineDescriptor = {
    .name = "disk cleanup",
    .taskTypes = KEL_ENGINE_TYPE(KEL_TASK_CLEANUP_SCAN) | KEL_ENGINE_TYPE(KEL_TASK_CLEANUP_PROC),
    .commandTypes = 0,
    .builder = BuildCleanup,
};

int KEL_DoCleanUpScan(KEL_TaskManager* manager, const char* name, KEL_TaskRef* out,
                      uint32_t startMode, KEL_ActionCtrl* ctrl) {
  tagKEL_STARTER_ARGS args;
  args.phase = 0;
  return KEL_StartEngineTask<KEL_TASK_CLEANUP_SCAN>(manager, "Disk Cleanup Scan Command ...", args,
                                                    name, out, startMode, ctrl);
}

// The finished scan is passed on as the task to replace. Its file list reaches the new manager
// through the state file and not through memory, so it must have been saved by SaveState.
int KEL_DoCleanUpProc(KEL_TaskManager* manager, const char* name, KEL_Task* previous,
                      KEL_TaskRef* out, uint32_t startMode, KEL_ActionCtrl* ctrl) {
  if (!previous) return 0;
  tagKEL_STARTER_ARGS args;
  args.phase = 1;
  return KEL_StartEngineTask<KEL_TASK_CLEANUP_PROC>(manager, "Disk Cleanup Process Command ...",
                                                    args, name, out, startMode, ctrl, 0, previous);
}
