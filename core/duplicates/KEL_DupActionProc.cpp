// Threads and queues of one duplicate action run:
//
//   processor thread                                  N workers
//   for each batch of pending records:                take a batch of records
//     take tokens   <------ token queue <------------ (link, delete, move each;
//     push the records ---> process queue ----------> ReleaseAction counts
//   then wait until every submitted record came         it), then the batch's
//   back, push N stop records and join the workers      tokens go back at once
//
// The N x batch tokens bound the records in flight; records and tokens move
// a batch at a time, so the two threads meet once per batch rather than once
// per file (a file delay sends them one by one). A worker's returned tokens
// also wake the processor while it drains. The abort event carries a fatal
// error from any worker to all.

#include "core/duplicates/KEL_DupActionProc.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_set>
#include <vector>

#include "core/config/KEL_QuorConfigUser.h"
#include "core/config/libquor.h"
#include "core/duplicates/KEL_DupActionProcW.h"
#include "core/duplicates/KEL_DupFileCheck.h"
#include "core/duplicates/KEL_DupManager.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/report/KEL_ReportSummary.h"
#include "core/tasks/KEL_EngineGlue.h"
#include "core/tasks/KEL_TaskManager.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_DisplayText.h"
#include "platform/text/KEL_Text.h"
#include "platform/time/KEL_Clock.h"

namespace {

constexpr const char* kInProgress = "Operation In Progress, Please Wait ...";
// The mode is kept here only; the block delay stays in the options (the
// copy does not pause between blocks).
constexpr KEL_EngineFrame kDupProcFrame{.runningText = kInProgress,
                                        .delays = &KEL_ENGINE_COPY_DELAYS,
                                        .modeInOptions = false,
                                        .statusRows = KEL_ENGINE_STATUS_ROWS,
                                        .statusCount = 4};
constexpr uint32_t kStopWaitMs = 10000;
constexpr uint32_t kLoopWaitMs = 100;
constexpr uint64_t kRateStepMs = 200;

}  // namespace

KEL_DupActionProc::KEL_DupActionProc(KEL_QuorConfig* config, KEL_QuorConfigUser* configUser)
    : KEL_EngineBase(config, configUser, kDupProcFrame) {
  m_options.SetStreamCount(1);
  m_options.SetFileDelay(0);
  m_options.SetBlockDelay(0);
  if (!m_pauseEvent.IsValid() || !m_abortEvent.IsValid()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create KEL_VirtualEvent");
    m_valid = 0;
  }
  if (!m_processQueue.IsValid() || !m_tokenQueue.IsValid()) m_valid = 0;
}

KEL_DupActionProc::~KEL_DupActionProc() {
  m_pauseEvent.Set();
  StopEngineThread(kStopWaitMs, "KEL_DupActionProc::~KEL_DupActionProc");
  StopWorkers();
  ClearQueues();
}

void KEL_DupActionProc::SetSource(KEL_TaskRef task, KEL_DupManager* engine) {
  std::lock_guard<std::mutex> lock(m_sourceMutex);
  m_sourceTask = std::move(task);
  m_sourceEngine = engine;
}

int KEL_DupActionProc::ResetAll() {
  SetProcessStatus(KEL_STATE_PENDING);
  SetStatusString(KEL_PENDING_STATUS_TEXT);
  m_stopped.store(0);
  SetAbort(0);
  SetAbortError(-1);
  m_tally.progress.store(0);
  m_tally.processTime.store(0);
  m_freedSpace.store(0);
  m_doneFiles.store(0);
  m_tally.errorFiles.store(0);
  m_submitted.store(0);
  m_completed.store(0);
  m_tally.filesPerSec.store(0);
  m_selectedFiles.store(0);
  m_selectedSpace.store(0);
  m_paths.ClearAll();
  m_inputPins.Clear();
  {
    std::lock_guard<std::mutex> lock(m_namesMutex);
    m_namesWalked = false;
    m_otherNames.clear();
  }
  m_records.clear();
  m_results.Clear();
  if (GetProcessLog()) GetProcessLog()->Clear();
  ClearQueues();
  m_abortEvent.Reset();
  return 1;
}

int KEL_DupActionProc::Init(KEL_DupReport* report, KEL_ConfigObj* /*params*/) {
  ResetAll();
  if (!report) return 0;
  if (!m_paths.SetContent(report->GetPathHash())) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_DupActionProc::Init: Cannot copy the path table");
    return 0;
  }
  if (!report->BuildActionList(&m_records)) return 0;
  // The run's input folders are held from here on; one swapped since the
  // scan stays closed and nothing below it is reached.
  report->AddInputPins(&m_inputPins);
  m_inputPins.Open();
  // A report that kept an input as typed relative to a working folder it
  // did not record cannot say which folder that was: no file of it is
  // acted on rather than each refused as outside the inputs.
  if (!m_inputPins.GetUnresolved().empty()) {
    const std::string& input = m_inputPins.GetUnresolved();
    KEL_REPORT(KEL_LEVEL_ERROR, "The report's input folder (%s) is not an absolute path",
               input.c_str());
    if (KEL_ProcessLog* log = GetProcessLog())
      log->AddError(KEL_PROCOP_DUP, input.c_str(), "%s", "Input Folder Is Not An Absolute Path");
    return 0;
  }
  if (m_records.empty()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "No duplicate files actions selected.");
    return 0;
  }
  // A report read back from a stored form knows its files only to the
  // second: the identity is read now from each file that still matches,
  // so that a change from here on shows (the workers compare the bytes
  // anyway).
  for (tagKEL_DUP_ACTION& r : m_records) {
    LoadIdentity(r.pathId, r.name, r.fileSize, r.modified, &r.identity);
    LoadIdentity(r.originalPathId, r.originalName, r.fileSize, r.originalModified,
                 &r.originalIdentity);
  }
  // The records are what this run selects, whether or not the report's
  // counters were brought up to date.
  uint64_t space = 0;
  for (const tagKEL_DUP_ACTION& r : m_records) space += r.fileSize;
  m_selectedFiles.store(static_cast<uint32_t>(m_records.size()));
  m_selectedSpace.store(space);
  return 1;
}

int KEL_DupActionProc::SetPending(size_t index, uint32_t pending) {
  if (index >= m_records.size()) return 0;
  tagKEL_DUP_ACTION& record = m_records[index];
  const uint32_t flag = pending ? 1u : 0u;
  if ((record.pending ? 1u : 0u) == flag) return 1;
  record.pending = flag;
  if (flag) {
    m_selectedFiles.fetch_add(1);
    m_selectedSpace.fetch_add(record.fileSize);
  } else {
    m_selectedFiles.fetch_sub(1);
    m_selectedSpace.fetch_sub(record.fileSize);
  }
  return 1;
}

void KEL_DupActionProc::LoadIdentity(uint32_t pathId, const std::string& name, uint64_t size,
                                     const tagKEL_DATE_TIME& modified,
                                     tagKEL_DUP_IDENTITY* identity) const {
  if (identity->known) return;
  const char* folder = m_paths.GetPath(pathId);
  if (!folder || m_inputPins.GetCount() == 0) return;
  KEL_PinnedDir dir;
  uint32_t error = 0;
  struct stat st {};
  if (!m_inputPins.PinFolder(folder, &dir, &error) || name.empty() ||
      name.find('/') != std::string::npos ||
      ::fstatat(dir.Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<uint64_t>(st.st_size) != size ||
      !KEL_DupSameRecordedTime(st, *identity, modified))
    return;
  *identity = KEL_DupIdentityOf(st);
}

// --- the run -----------------------------------------------------------------

int KEL_DupActionProc::WaitWhilePaused() {
  KEL_Event* stop = GetStopEvent();
  while (m_pauseEvent.Wait(kLoopWaitMs) != KEL_WAIT_SIGNALLED) {
    if (stop->GetState()) return 0;
  }
  return 1;
}

void KEL_DupActionProc::UpdateRates(uint64_t* mark) {
  const uint64_t now = KEL_GetTickCount64();
  m_tally.processTime.fetch_add(now - *mark);
  *mark = now;
  const uint64_t ms = m_tally.processTime.load();
  const uint32_t done = m_doneFiles.load();
  m_tally.filesPerSec.store(ms ? done / (static_cast<double>(ms) * 0.001) : 0.0);
  const uint64_t selected = m_selectedSpace.load();
  const uint64_t freed = m_freedSpace.load();
  m_tally.progress.store(
      selected ? static_cast<uint32_t>(freed >= selected ? 100 : freed * 100 / selected) : 0);
}

int KEL_DupActionProc::DoProcess() {
  KEL_Event* stop = GetStopEvent();
  // A count of 0 would leave every record waiting for a token forever.
  uint32_t workers = 0;
  {
    std::lock_guard<std::mutex> lock(m_optionsMutex);
    workers = m_options.GetStreamCount();
  }
  if (workers == 0) workers = 1;
  if (workers > KEL_DUP_PROC_MAX_WORKERS) workers = KEL_DUP_PROC_MAX_WORKERS;
  // A worker may hold a whole batch.
  for (uint32_t i = 0; i < workers * KEL_DUP_PROC_BATCH; ++i) {
    if (!m_tokenQueue.PutData(i)) return 0;
  }
  for (uint32_t i = 0; i < workers; ++i) {
    auto worker = std::unique_ptr<KEL_DupActionProcW>(new (std::nothrow)
                                                          KEL_DupActionProcW(this, i));
    if (!worker || !worker->Start()) {
      StopWorkers();
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_DupActionProc::DoListProc: Cannot start process threads");
      return 0;
    }
    m_workers.push_back(std::move(worker));
  }

  int aborted = 0;
  uint64_t mark = KEL_GetTickCount64();
  std::vector<tagKEL_DUP_ACTION*> batch;
  batch.reserve(KEL_DUP_PROC_BATCH);
  uint32_t tokens[KEL_DUP_PROC_BATCH];
  size_t next = 0;
  while (next < m_records.size()) {
    // Records go out a batch at a time, one token each; a file delay paces
    // them one by one.
    const uint32_t delay = m_fileDelay.load();
    const uint32_t want = delay ? 1u : KEL_DUP_PROC_BATCH;
    batch.clear();
    uint32_t taken = 0;
    if (!stop->GetState()) {
      while (!(taken = m_tokenQueue.GetBatch(tokens, want, kLoopWaitMs))) {
        if (stop->GetState() || m_abortEvent.GetState()) break;
      }
    }
    // Each token taken sends the next pending record; the records passed
    // over on the way count against the same pacing as before.
    uint32_t looked = 0;
    while (next < m_records.size() && batch.size() < taken && (!delay || looked == 0)) {
      tagKEL_DUP_ACTION& record = m_records[next++];
      ++looked;
      if (record.pending && record.actionType != 0) batch.push_back(&record);
    }
    // Tokens this batch did not use go back at once.
    for (uint32_t i = static_cast<uint32_t>(batch.size()); i < taken; ++i) m_tokenQueue.PutData(0);
    if (!batch.empty()) {
      m_submitted.fetch_add(static_cast<uint32_t>(batch.size()));
      uint32_t put = 0;
      while (put < batch.size()) {
        put += m_processQueue.PutBatch(batch.data() + put, static_cast<uint32_t>(batch.size() - put));
      }
    }
    if (KEL_GetTickCount64() - mark >= kRateStepMs) UpdateRates(&mark);
    if (!WaitWhilePaused()) break;
    if (delay ? stop->Wait(delay) == KEL_WAIT_SIGNALLED : stop->GetState() != 0) break;
    if (m_abortEvent.GetState()) {
      aborted = 1;
      break;
    }
  }

  // Every submitted record comes back before the workers stop; each one
  // released puts a token back, which ends the wait at once.
  while (!stop->GetState() && m_submitted.load() != m_completed.load()) {
    if (m_abortEvent.GetState()) {
      aborted = 1;
      break;
    }
    uint32_t token = 0;
    m_tokenQueue.GetData(&token, kLoopWaitMs);
    if (KEL_GetTickCount64() - mark >= kRateStepMs) UpdateRates(&mark);
  }

  StopWorkers();
  if (m_abortEvent.GetState()) aborted = 1;
  m_tally.processTime.fetch_add(KEL_GetTickCount64() - mark);
  if (m_tally.processTime.load() == 0) m_tally.processTime.store(1);
  const uint64_t ms = m_tally.processTime.load();
  const uint32_t done = m_doneFiles.load();
  m_tally.filesPerSec.store(done ? done / (static_cast<double>(ms) * 0.001) : 0.0);
  m_tally.progress.store(aborted ? 0 : 100);
  return aborted ? 0 : 1;
}

void KEL_DupActionProc::StopWorkers() {
  for (size_t i = 0; i < m_workers.size(); ++i) m_processQueue.PutData(&m_stopRecord);
  for (auto& worker : m_workers) worker->Stop();
  m_workers.clear();
  m_closeBehind.Finish();
  ClearQueues();
}

void KEL_DupActionProc::ClearQueues() {
  tagKEL_DUP_ACTION* record = nullptr;
  while (m_processQueue.GetData(&record, 0)) {
  }
  uint32_t token = 0;
  while (m_tokenQueue.GetData(&token, 0)) {
  }
}

void KEL_DupActionProc::ReleaseAction(tagKEL_DUP_ACTION* /*action*/, int success) {
  if (success)
    m_doneFiles.fetch_add(1);
  else
    m_tally.errorFiles.fetch_add(1);
  m_completed.fetch_add(1);
}

namespace {

// Collects below the held folder `folder` (`path` its path) the names of
// the regular files whose inode is in `inodes`. Folders are entered one at
// a time without following a link and never across a mount point (a name
// seen through a mount inside the tree belongs to another tree); a folder
// that cannot be read is left.
void CollectNames(const KEL_PinnedDir& folder, const std::string& path,
                  const std::unordered_set<uint64_t>& inodes,
                  std::map<std::pair<uint64_t, uint64_t>,
                           std::vector<std::pair<std::string, std::string>>>* out,
                  int depth) {
  const int fd = ::openat(folder.Fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    const unsigned char type = entry->d_type;
    if (type == DT_DIR || type == DT_UNKNOWN) {
      KEL_PinnedDir child;
      uint32_t error = 0;
      if (depth < 256 && child.OpenChildNoMounts(folder, name, &error)) {
        CollectNames(child, path == "/" ? "/" + std::string(name) : path + "/" + name, inodes,
                     out, depth + 1);
        continue;
      }
      if (type == DT_DIR) continue;
    }
    if ((type != DT_REG && type != DT_UNKNOWN) || !inodes.count(entry->d_ino)) continue;
    // No count of names is asked for: the walk may come after one of them
    // went.
    struct stat st {};
    if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      continue;
    (*out)[{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}].emplace_back(
        path, name);
  }
  ::closedir(dir);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> KEL_DupActionProc::GetOtherNames(
    uint64_t device, uint64_t inode) {
  std::lock_guard<std::mutex> lock(m_namesMutex);
  if (!m_namesWalked) {
    m_namesWalked = true;
    // Only the inodes of this run's duplicates are looked at closer.
    std::unordered_set<uint64_t> inodes;
    for (const tagKEL_DUP_ACTION& record : m_records)
      if (record.identity.known) inodes.insert(record.identity.inode);
    m_inputPins.ForEachFolder([&](const std::string& path, const KEL_PinnedDir& dir) {
      CollectNames(dir, path, inodes, &m_otherNames, 0);
    });
  }
  auto found = m_otherNames.find({device, inode});
  if (found == m_otherNames.end()) return {};
  return found->second;
}

void KEL_DupActionProc::ReleaseUntouched(uint32_t count) { m_completed.fetch_add(count); }

void KEL_DupActionProc::ReturnTokens(uint32_t count) {
  static const uint32_t kTokens[KEL_DUP_PROC_BATCH] = {};
  while (count > 0) {
    const uint32_t n = count < KEL_DUP_PROC_BATCH ? count : KEL_DUP_PROC_BATCH;
    const uint32_t put = m_tokenQueue.PutBatch(kTokens, n);
    if (!put) break;  // cannot happen: the queue holds every token
    count -= put;
  }
}

void KEL_DupActionProc::SetFatalError(uint32_t code) {
  SetAbortError(static_cast<int>(code));
  m_abortEvent.Set();
}

int KEL_DupActionProc::StopProcess(int canceled) {
  SetStopping(1);
  m_pauseEvent.Set();
  if (canceled) m_stopped.store(1);
  if (!StopEngineThread(kStopWaitMs, "KEL_DupActionProc::StopProcess")) {
    // The thread still owns the workers and the records: leave them alone.
    SetProcessStatus(KEL_STATE_FAILED);
    SetStatusString("Operation Failed");
    SetStopping(0);
    return 1;
  }
  m_results.Clear();
  char space[64] = "", time[64] = "", perf[64];
  KEL_FormatSize(m_freedSpace.load(), space, sizeof space);
  KEL_FormatTime(m_tally.processTime.load(), time, sizeof time);
  std::snprintf(perf, sizeof perf, "%.2f Files/Sec", m_tally.filesPerSec.load());
  m_results.AddField("Total Files", m_doneFiles.load());
  m_results.AddField("Total Space", space);
  m_results.AddField("Process Time", time);
  m_results.AddField("Performance", perf);
  if (m_abortEvent.GetState()) SetAbort(1);
  SetFinalStatus(m_stopped.load());
  SetStopping(0);
  return 1;
}

void KEL_DupActionProc::OnTaskEnd(KEL_TaskManager* manager, KEL_Task* /*task*/, int /*canceled*/) {
  KEL_TaskRef source;
  KEL_DupManager* engine = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_sourceMutex);
    source = std::move(m_sourceTask);
    engine = m_sourceEngine;
    m_sourceEngine = nullptr;
  }
  if (!source || !engine) return;
  // What was carried out is gone whatever ended the run: a stopped or
  // failed run hands back its outcomes too.
  std::string state;
  KEL_QuorConfigUser* user = manager ? manager->GetConfigUser() : GetConfigUser();
  if (user) state = source->BuildTaskFileName(user->GetTasksDirectory());
  engine->ApplyActionResults(m_records,
                             !state.empty() && KEL_IsFileExists(state.c_str()) ? state.c_str()
                                                                                : nullptr);
}

// --- settings, counters and status ---------------------------------------------

int KEL_DupActionProc::UpdateCounters(tagKEL_QUOR_COUNTERS* counters) {
  if (!counters) return 0;
  *counters = tagKEL_QUOR_COUNTERS{};
  counters->TotalFiles = m_doneFiles.load();
  counters->TotalSpace = m_freedSpace.load();
  counters->ErrorFiles = m_tally.errorFiles.load();
  return 1;
}

int KEL_DupActionProc::UpdateStatusString() {
  char text[256];
  std::snprintf(text, sizeof text, "Total Files: %ld, Total Space: %s, Perf: %.2f Files/sec",
                static_cast<long>(m_doneFiles.load()),
                KEL_FormatSizeString(m_freedSpace.load()).c_str(), m_tally.filesPerSec.load());
  SetStatusString(text);
  return 1;
}

int KEL_DupActionProc::BuildProgressString(char* buffer, size_t length) {
  if (!buffer || length == 0) return 0;
  const uint32_t done = m_doneFiles.load();
  std::snprintf(buffer, length, "Freed: %ld File%s, %s", static_cast<long>(done),
                done == 1 ? "" : "s", KEL_FormatSizeString(m_freedSpace.load()).c_str());
  return 1;
}

int KEL_DupActionProc::GetStatusValue(uint32_t row, char* buffer, size_t length) {
  if (!buffer || length == 0) return 0;
  switch (row) {
    case 0:
      std::snprintf(buffer, length, "%lu", static_cast<unsigned long>(m_doneFiles.load()));
      break;
    case 1:
      KEL_FormatSize(m_freedSpace.load(), buffer, length);
      break;
    case 2:
      std::snprintf(buffer, length, "%.2f Files/Sec", m_tally.filesPerSec.load());
      break;
    case 3:
      KEL_FormatTime(m_tally.processTime.load(), buffer, length);
      break;
    default:
      return 0;
  }
  return 1;
}

// --- the starter and the registration --------------------------------------------

int KEL_DoDupProc(KEL_TaskManager* manager, KEL_DupManager* source, const char* name,
                  KEL_TaskRef* out, uint32_t startMode, KEL_ActionCtrl* ctrl) {
  if (!manager || !source) return 0;
  source->UpdateSelectedCounters();
  if (source->GetSelectedFiles() == 0) {
    KEL_REPORT(KEL_LEVEL_ERROR, "No selected duplicate files found.");
    return 0;
  }
  tagKEL_STARTER_ARGS args;
  args.sourceEngine = source;
  return KEL_StartEngineTask<KEL_TASK_DUP_PROCESS>(manager, "Duplicates Process Command ...", args,
                                                   name, out, startMode, ctrl);
}

namespace {

KEL_QuorProcessManager* BuildDupProcess(KEL_TaskManager* manager, const tagKEL_STARTER_ARGS& args) {
  auto* source = dynamic_cast<KEL_DupManager*>(args.sourceEngine);
  if (!source) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_DupActionProc: the task has no finished duplicate search");
    return nullptr;
  }
  return KEL_MakeEngine<KEL_DupActionProc>(manager, [&](KEL_DupActionProc* engine) {
    return engine->IsValid() && engine->Init(source->GetDupReport(), manager->GetParams());
  });
}

}  // namespace

const tagKEL_ENGINE_DESCRIPTOR KEL_DupProcEngineDescriptor = {
    .name = "duplicate actions",
    .taskTypes = KEL_ENGINE_TYPE(KEL_TASK_DUP_PROCESS),
    .commandTypes = 0,
    .builder = BuildDupProcess,
    .runner = nullptr,
    .operationFactory = nullptr,
    // It links, deletes and moves files.
    .changesFiles = 1,
};

void KEL_DupActionProc::BeforeStart() {
  std::lock_guard<std::mutex> lock(m_optionsMutex);
  m_fileDelay.store(m_options.GetFileDelay());
}
