// Threads and queues of one duplicate search:
//
//   free queue --> scanner threads --(type 1)--> output queue --> engine thread
//                                                    ^                 |
//                                                    |   groups by size and quick
//                                     workers <------+   check; sends type 2
//                     (quick check of one file)          tasks to the
//                          ^                             process queue, returns
//                          +------ process queue <-------+ done ones to the free
//                                                          queue (or serves the
//                                                          pending list first)
//
// The 64 tasks circulate; a first file that waits for a task sits in the
// pending list and is served by the next released task, so the engine never
// blocks waiting for one. The engine takes what piled up in its output queue
// in one go and hands the tasks of that burst on in one batch per queue. When the walk has ended, the engine thread and its
// helpers compare the quick-check groups byte for byte (CompareGroups).

#include "core/duplicates/KEL_DupManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "core/config/KEL_QuorConfigUser.h"
#include "core/config/libquor.h"
#include "core/config/KEL_ReportTarget.h"
#include "core/duplicates/KEL_DupActionProc.h"
#include "core/duplicates/KEL_DupAnalyzer.h"
#include "core/duplicates/KEL_DupFileCheck.h"
#include "core/duplicates/KEL_DupReporter.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/log/KEL_ProcessOp.h"
#include "core/pipeline/KEL_FileSig.h"
#include "core/rules/KEL_SearchRuleList.h"
#include "core/tasks/KEL_EngineGlue.h"
#include "core/tasks/KEL_EngineRegistry.h"
#include "core/tasks/KEL_TaskManager.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/file/KEL_File.h"
#include "platform/hash/KEL_Digest.h"
#include "platform/net/KEL_TcpSock.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"
#include "platform/sync/KEL_Wait.h"
#include "platform/sys/KEL_System.h"
#include "platform/text/KEL_DisplayText.h"
#include "platform/text/KEL_Text.h"
#include "platform/time/KEL_Clock.h"

// One quick-check group, and what the byte comparison made of it: the
// groups of files equal byte for byte (two or more each), each with the
// digest of its content, and the files that could not be read.
struct KEL_DupManager::DupCompared {
  tagKEL_DUP_FILE* head = nullptr;
  uint64_t size = 0;
  uint32_t count = 0;
  std::vector<std::vector<tagKEL_DUP_FILE*>> groups;
  std::vector<std::array<unsigned char, KEL_DIGEST_MAX_LENGTH>> digests;
  std::vector<tagKEL_DUP_FILE*> unreadable;
};

namespace {

constexpr const char* kScanningText = "Scanning In Progress, Please Wait ...";
constexpr const char* kDupStatusRows[] = {"Duplicates", "Wasted Space", "Total Files",
                                          "Total Space", "Performance",  "Process Time"};
constexpr KEL_EngineFrame kDupFrame{.runningText = kScanningText,
                                    .startError = "Error Starting Scanning Process",
                                    .delays = &KEL_ENGINE_COPY_DELAYS,
                                    .statusRows = kDupStatusRows,
                                    .statusCount = 6};
constexpr const char* kUnknownOwner = "Unknown";
// The byte comparison: the memory one group's blocks may take, and the
// block length's bounds.
constexpr size_t kCompareBudget = 16u * 1024 * 1024;
constexpr size_t kCompareMinBlock = 64u * 1024;
constexpr size_t kCompareMaxBlock = 1024u * 1024;
// The engine notices its stop event within one 100 ms turn; the workers
// within one digest chunk.
constexpr uint32_t kStopWaitMs = 10000;
constexpr uint32_t kLoopWaitMs = 100;
constexpr uint64_t kTimeStepMs = 200;
// A folder's path is confirmed again after this many opens in it.
constexpr uint32_t kConfirmEvery = 16;

int AdvancedOption(KEL_QuorConfigUser* user, const char* name) {
  if (!user) return 0;
  int32_t value = 0;
  return user->GetAdvancedOptions()->GetField(name, &value) && value ? 1 : 0;
}

// A parameter as a number; its text form is read too (command lines give
// text). 0 when absent or not a number.
int ParamNumber(KEL_ConfigObj* params, const char* name, uint64_t* value) {
  if (!params) return 0;
  std::string text;
  if (params->GetField(name, &text) && !text.empty()) {
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (end && *end == '\0') {
      *value = v;
      return 1;
    }
  }
  uint64_t number = 0;
  if (params->GetField(name, &number)) {
    *value = number;
    return 1;
  }
  return 0;
}

uint32_t DigestLength(uint32_t type) {
  switch (type) {
    case 0: return 32;
    case 1: return 20;
    case 2: return 16;
    default: return 0;
  }
}

uint32_t ClampWorkers(uint32_t count) { return count == 0 || count > 64 ? 1 : count; }

std::string TrimSlashes(const char* path) {
  std::string out = path ? path : "";
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// The path of the folder `dir` below the folder `root` (both absolute, `root`
// without trailing slashes), "" for `root` itself. 0 when `dir` is not there.
int RelativeTo(const std::string& root, const char* dir, std::string* rel) {
  const std::string folder = TrimSlashes(dir);
  if (root.empty() || folder.compare(0, root.size(), root) != 0) return 0;
  if (folder.size() == root.size()) {
    rel->clear();
    return 1;
  }
  if (root != "/" && folder[root.size()] != '/') return 0;
  rel->assign(folder, root == "/" ? 1 : root.size() + 1, std::string::npos);
  return 1;
}

tagKEL_DUP_IDENTITY DupIdentityOfScan(const KEL_FileIdentity& id) {
  tagKEL_DUP_IDENTITY out;
  out.device = id.device;
  out.inode = id.inode;
  out.mtimeSec = id.mtimeSec;
  out.mtimeNsec = static_cast<uint32_t>(id.mtimeNsec);
  out.ctimeSec = id.ctimeSec;
  out.ctimeNsec = static_cast<uint32_t>(id.ctimeNsec);
  out.known = 1;
  return out;
}

}  // namespace

KEL_DupManager::KEL_DupManager(KEL_QuorConfig* config, KEL_QuorConfigUser* configUser)
    : KEL_EngineBase(config, configUser, kDupFrame),
      m_operation(configUser),
      m_report(config, configUser),
      m_scanner(configUser, GetProcessLog()) {
  if (!m_pool.Init()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unable to create memory pool");
    m_valid = 0;
  }
}

KEL_DupManager::~KEL_DupManager() {
  m_pauseEvent.Set();
  StopEngineThread(kStopWaitMs, "KEL_DupManager::~KEL_DupManager");
  StopThreads();
  ClearQueues();
  ClearWorkingData();
}

// --- settings -------------------------------------------------------------------

int KEL_DupManager::SetSignatureType(uint32_t type) {
  const uint32_t length = DigestLength(type);
  if (!length) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid signature type - %ld", static_cast<long>(type));
    return 0;
  }
  m_signatureType = type;
  m_digestLength = length;
  return 1;
}

int KEL_DupManager::SetSignatureType(const char* type) {
  if (!type) return 0;
  if (std::strcmp(type, "SHA256") == 0) return SetSignatureType(0u);
  if (std::strcmp(type, "SHA1") == 0) return SetSignatureType(1u);
  if (std::strcmp(type, "MD5") == 0) return SetSignatureType(2u);
  return 0;
}

// --- Init -----------------------------------------------------------------------

int KEL_DupManager::ResetAll() {
  m_tally.totalFiles = 0;
  m_tally.totalSpace = 0;
  m_dupSets = 0;
  m_dupFiles = 0;
  m_wastedSpace = 0;
  m_tally.errorFiles = 0;
  m_tally.processTime = 0;
  m_tally.filesPerSec = 0;
  m_submitted = 0;
  m_completed = 0;
  m_canceled = 0;
  m_poolFailed = 0;
  SetInterrupted(0);
  SetAbort(0);
  SetAbortError(-1);
  SetProcessStatus(KEL_STATE_PENDING);
  if (GetProcessLog()) GetProcessLog()->Clear();
  m_report.ClearAll();
  return 1;
}

int KEL_DupManager::ReadParams(KEL_ConfigObj* params) {
  if (!params) return 1;
  uint64_t value = 0;
  if (ParamNumber(params, "max_dup_set", &value))
    m_maxDupSet = value ? static_cast<uint32_t>(value) : 1;
  if (ParamNumber(params, "min_wasted_space", &value)) m_minWastedSpace = value;
  if (ParamNumber(params, "min_length", &value)) m_minLength = static_cast<uint32_t>(value);
  if (ParamNumber(params, "workers", &value))
    m_workerCount = value > 64 ? 1 : ClampWorkers(static_cast<uint32_t>(value));
  if (ParamNumber(params, "l", &value) && value) m_quickLength = static_cast<uint32_t>(value);
  std::string type;
  if (params->GetField("signature_type", &type) && !SetSignatureType(type.c_str())) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid signature type - %s", type.c_str());
    return 0;
  }
  return 1;
}

int KEL_DupManager::InitInputs(KEL_ConfigObj* params, const KEL_List<uint32_t>* dirs,
                               const KEL_List<uint32_t>* files) {
  const char* mask = m_operation.GetUseFileFilter() ? m_operation.GetFileFilter() : "*";
  for (auto* node = dirs ? dirs->GetHead() : nullptr; node; node = node->GetNext()) {
    const char* dir = node->GetName();
    if (!dir || !*dir) continue;
    if (!KEL_IsPathExists(dir)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "The specified input directory (%s) does not exist", dir);
      return 0;
    }
    if (!m_scanner.AddInputDirectory(dir, mask)) return 0;
  }
  std::vector<std::string> names;
  for (auto* node = files ? files->GetHead() : nullptr; node; node = node->GetNext()) {
    if (node->GetName() && *node->GetName()) names.emplace_back(node->GetName());
  }
  if (!names.empty() && !m_scanner.AddInputFiles(names)) return 0;

  if (!m_scanner.AddRunExcludes(params, m_operation.GetExcludeDirs())) return 0;
  return 1;
}

int KEL_DupManager::Init(KEL_ConfigObj* params, const KEL_DupOperation* operation,
                         const KEL_List<uint32_t>* dirs, const KEL_List<uint32_t>* files) {
  if (!IsValid() || !operation) return 0;
  // Inputs typed relative to the working folder are made absolute once,
  // here: the scan and the report, whose actions may run in another
  // folder or process, then name the same folders.
  tagKEL_STARTER_ARGS absoluteArgs{};
  absoluteArgs.dirs = dirs;
  absoluteArgs.files = files;
  KEL_AbsoluteInputs absolute;
  absolute.Apply(&absoluteArgs);
  dirs = absoluteArgs.dirs;
  files = absoluteArgs.files;
  ResetAll();
  ClearWorkingData();
  m_scanner.SetParams(params);
  if (!m_operation.SetContent(operation) || !m_operation.SetInputs(dirs, files)) return 0;
  m_workerCount = ClampWorkers(m_operation.GetProcessOptions()->GetStreamCount());
  m_maxDupSet = m_operation.GetMaxDupFileSet();
  m_minWastedSpace = 1;
  m_minLength = 1024;
  m_scanner.ClearWorkingData();
  SetSignatureType(m_operation.GetSignatureType());  // a bad number keeps the type
  m_scanner.SetScanMode(m_operation.GetScanningMode());
  m_showUsers = AdvancedOption(GetConfigUser(), KEL_ADVOPT_SHOW_USER_NAMES);
  m_followDirLinks = GetConfigUser() ? GetConfigUser()->GetAdvancedOption(KEL_ADVOPT_FOLLOW_LINKS) : 0;
  KEL_UserInfo* unknown = nullptr;
  if (!m_report.GetUserList()->AddUser(kUnknownOwner, &unknown) || !unknown) return 0;
  m_unknownOwner = unknown->GetUserId();
  if (!m_pool.Reset()) return 0;
  if (!ReadParams(params)) return 0;
  if (!InitInputs(params, dirs, files)) return 0;
  if (!m_operation.GetSearchRules()->Init(GetConfig(), GetConfigUser(), params)) return 0;
  m_processor.SetWorkerCount(m_workerCount);
  m_scanner.SetShowScanningErrors(AdvancedOption(GetConfigUser(), KEL_ADVOPT_SHOW_SCAN_ERRORS));
  m_scanner.SetFileDelay(m_operation.GetProcessOptions()->GetFileDelay());
  m_blockDelay.store(m_operation.GetProcessOptions()->GetBlockDelay());
  m_scanner.SetInputQueue(&m_freeQueue);
  m_scanner.SetOutputQueue(&m_outputQueue);
  m_scanner.SetHoldFolders(1);
  m_processor.SetInputQueue(&m_processQueue);
  m_processor.SetOutputQueue(&m_outputQueue);
  if (!AllocTasks()) return 0;
  m_initialised = 1;
  return 1;
}

int KEL_DupManager::AllocTasks() {
  ClearQueues();
  m_tasks.clear();
  // Pool tasks are the scanned kind.
  static_assert(KEL_DUP_TASK_SCANNED == KEL_FileTaskKind::kScan);
  if (KEL_FileTask::MakePool(KEL_DUP_TASK_COUNT, &m_freeQueue, &m_tasks, true)) return 1;
  ClearQueues();
  m_tasks.clear();
  return 0;
}

// --- run control ----------------------------------------------------------------

void KEL_DupManager::StopThreads() {
  m_scanner.StopAll();  // 0, quietly, when it is not running
  if (m_processor.GetProcessStatus() == 11) m_processor.StopAll();
}

void KEL_DupManager::AddTime(uint64_t* mark) {
  const uint64_t now = KEL_GetTickCount64();
  m_tally.processTime.store(m_tally.processTime.load() + (now - *mark));
  *mark = now;
  const uint64_t ms = m_tally.processTime.load();
  m_tally.filesPerSec.store(ms ? static_cast<double>(m_tally.totalFiles.load()) /
                                     (static_cast<double>(ms) * 0.001)
                               : 0.0);
}

int KEL_DupManager::DoProcess() {
  if (!m_processor.StartProcess(&m_pauseEvent, &KEL_DupManager::ProcessTask, this)) return 0;
  if (!m_scanner.StartProcess()) {
    m_processor.StopAll();
    return 0;
  }
  uint64_t mark = KEL_GetTickCount64();
  KEL_Event* stop = GetStopEvent();
  for (;;) {
    // End test: the scanner is done and every task is home (a failed
    // scanner worker may not have given its task back: then it is enough
    // that nothing is left with the workers).
    const uint32_t scan = m_scanner.GetProcessStatus();
    if (scan != 11 && m_processQueue.GetCount() == 0 && m_outputQueue.GetCount() == 0 &&
        m_pending.empty() && m_submitted.load() == m_completed.load() &&
        (scan == 0 || m_freeQueue.GetCount() == KEL_DUP_TASK_COUNT)) {
      break;
    }
    // What has piled up is handled in one go (at most a pool's worth), so
    // the checks below run once per burst rather than once per task.
    // What the burst sends to the workers and gives back to the walk goes
    // in one hand-off each at its end.
    KEL_FileTask* burst[KEL_DUP_TASK_COUNT];
    const uint32_t got = m_outputQueue.GetBatch(burst, KEL_DUP_TASK_COUNT, kLoopWaitMs);
    for (uint32_t i = 0; i < got; ++i) {
      if (burst[i] && !HandleTask(burst[i])) {
        // The rest of the burst goes home untouched.
        for (uint32_t k = i + 1; k < got; ++k) {
          if (burst[k]) m_toFree.push_back(burst[k]);
        }
        FlushHandOff();
        AddTime(&mark);
        return 0;
      }
    }
    FlushHandOff();
    if (KEL_GetTickCount64() - mark >= kTimeStepMs) AddTime(&mark);
    // A paused run stands here; the stopwatch keeps running.
    while (m_pauseEvent.Wait(kLoopWaitMs) != KEL_WAIT_SIGNALLED) {
      if (stop->GetState()) break;
    }
    if (stop->GetState()) {
      m_canceled = 1;
      break;
    }
  }
  StopThreads();
  // The workers are idle now: the comparison has the machine.
  if (!m_canceled.load() && !m_scanner.IsAborted() && !CompareGroups()) m_canceled = 1;
  if (m_scanner.IsAborted()) {
    SetAbort(1);
    SetAbortError(static_cast<int>(m_scanner.GetAbortStatusCode()));
  }
  AddTime(&mark);
  if (m_tally.processTime.load() == 0) m_tally.processTime = 1;
  const uint32_t files = m_tally.totalFiles.load();
  m_tally.filesPerSec = files ? static_cast<double>(files) /
                              (static_cast<double>(m_tally.processTime.load()) * 0.001)
                        : 0.0;
  if (!m_canceled.load() && !IsAbort()) {
    // Counted after the workers ended, and only real work: stopping the
    // workers queues one cancel task each, and a worker that saw its stop
    // event first leaves its cancel task behind.
    const uint32_t output = m_outputQueue.GetCount(), process = CountQueuedWork();
    if (output || process || !m_pending.empty()) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Pending tasks in queues: Output - %ld, Process - %ld, Pending - %ld",
                 static_cast<long>(output), static_cast<long>(process),
                 static_cast<long>(m_pending.size()));
    }
    if (m_submitted.load() != m_completed.load()) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Task Counters Missmatch: submitted - %ld, completed - %ld",
                 static_cast<long>(m_submitted.load()), static_cast<long>(m_completed.load()));
    }
  }
  return 1;
}

// --- grouping (engine thread) ---------------------------------------------------

void* KEL_DupManager::PoolAlloc(size_t length) {
  void* buffer = length <= KEL_POOL_PAGE_DATA ? m_pool.AllocBuffer(static_cast<uint32_t>(length))
                                              : nullptr;
  if (!buffer) m_poolFailed = 1;
  return buffer;
}

char* KEL_DupManager::PoolText(const char* text) {
  const size_t length = std::strlen(text ? text : "") + 1;
  char* copy = static_cast<char*>(PoolAlloc(length));
  if (copy) std::memcpy(copy, text ? text : "", length);
  return copy;
}

tagKEL_DUP_SIZE* KEL_DupManager::GetSize(uint64_t size) {
  auto found = m_sizes.find(size);
  if (found != m_sizes.end()) return found->second;
  auto* group = static_cast<tagKEL_DUP_SIZE*>(PoolAlloc(sizeof(tagKEL_DUP_SIZE)));
  if (!group) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create KEL_DupSize");
    return nullptr;
  }
  *group = tagKEL_DUP_SIZE{};
  group->size = size;
  const uint32_t bucket = static_cast<uint32_t>(size & (KEL_DUP_SIZE_BUCKETS - 1));
  if (m_bucketTails[bucket]) {
    m_bucketTails[bucket]->next = group;
  } else {
    m_buckets[bucket] = group;
  }
  m_bucketTails[bucket] = group;
  m_sizes.emplace(size, group);
  return group;
}

tagKEL_DUP_CRC* KEL_DupManager::FindCrc(tagKEL_DUP_SIZE* group, uint32_t value) {
  auto found = m_crcs.find(CrcKey{group, value});
  return found != m_crcs.end() ? found->second : nullptr;
}

tagKEL_DUP_CRC* KEL_DupManager::GetCrc(tagKEL_DUP_SIZE* group, uint32_t value) {
  if (tagKEL_DUP_CRC* crc = FindCrc(group, value)) return crc;
  auto* crc = static_cast<tagKEL_DUP_CRC*>(PoolAlloc(sizeof(tagKEL_DUP_CRC)));
  if (!crc) return nullptr;
  *crc = tagKEL_DUP_CRC{};
  crc->value = value;
  if (group->tail) {
    group->tail->next = crc;
  } else {
    group->head = crc;
  }
  group->tail = crc;
  ++group->crcCount;
  m_crcs.emplace(CrcKey{group, value}, crc);
  return crc;
}

tagKEL_DUP_FILE* KEL_DupManager::CreateDupFile(KEL_FileTask* task, uint32_t dirId) {
  auto* file = static_cast<tagKEL_DUP_FILE*>(PoolAlloc(sizeof(tagKEL_DUP_FILE)));
  const char* name = file ? PoolText(task->GetFileName()) : nullptr;
  if (!file || !name) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create dup file");
    return nullptr;
  }
  *file = tagKEL_DUP_FILE{};
  file->dirId = dirId;
  file->name = name;
  file->times = *task->GetFileDate();
  file->identity.device = task->GetFileDevice();
  file->identity.inode = task->GetFileInode();
  return file;
}

void KEL_DupManager::NoteFolder(KEL_FileTask* task, uint32_t dirId) {
  if (dirId >= m_folders.size()) m_folders.resize(static_cast<size_t>(dirId) + 1);
  DupFolder& folder = m_folders[dirId];
  if (folder.noted) return;
  folder.noted = 1;
  const KEL_HeldFolderRef& held = task->GetHeldFolder();
  // A folder the walk entered through a link is not below its input by a
  // path without links: it is read by its full name (and file identity).
  if (held && held->ViaLink()) return;
  const std::string root = TrimSlashes(task->GetScanRoot());
  std::string rel;
  if (!RelativeTo(root, task->GetDirName(), &rel) || !m_scanner.GetPinnedInputs().Find(root.c_str()))
    return;
  uint32_t index = 0;
  while (index < m_roots.size() && m_roots[index] != root) ++index;
  if (index == m_roots.size()) m_roots.push_back(root);
  folder.root = index;
  folder.reach = kReachPinned;
  // A quarter of the bound stays for the folders the walk has in flight.
  if (held && !m_followDirLinks &&
      KEL_HeldFolder::GetHeldCount() < KEL_HeldFolder::GetLimit() / 4 * 3) {
    folder.held = held;
    folder.reach = kReachHeld;
  }
}

int KEL_DupManager::BuildFullName(const tagKEL_DUP_FILE* file, std::string* out) const {
  const char* dir = m_paths.GetPath(file->dirId);
  if (!dir) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid path id - %ld", static_cast<long>(file->dirId));
    return 0;
  }
  out->assign(dir);
  if (out->empty() || out->back() != '/') out->push_back('/');
  out->append(file->name);
  return 1;
}

void KEL_DupManager::Submit(KEL_FileTask* task) {
  task->SetStatus(10);
  m_toProcess.push_back(task);
}

void KEL_DupManager::FlushHandOff() {
  // Both queues hold every task, so each batch is stored whole.
  auto flush = [](KEL_FastDataQueue<KEL_FileTask*>* queue, std::vector<KEL_FileTask*>* tasks) {
    size_t done = 0;
    while (done < tasks->size()) {
      const uint32_t put =
          queue->PutBatch(tasks->data() + done, static_cast<uint32_t>(tasks->size() - done));
      if (!put) break;
      done += put;
    }
    tasks->clear();
  };
  flush(&m_processQueue, &m_toProcess);
  flush(&m_freeQueue, &m_toFree);
}

void KEL_DupManager::AddPendingTask(tagKEL_DUP_FILE* file, KEL_FileTaskKind type, uint32_t crc,
                                    uint64_t size) {
  m_pending.push_back(Pending{file, size, type, crc});
  m_submitted = m_submitted.load() + 1;
}

void KEL_DupManager::ReleaseTask(KEL_FileTask* task) {
  std::string path;
  while (!m_pending.empty()) {
    const Pending record = m_pending.front();
    m_pending.pop_front();
    if (!BuildFullName(record.file, &path)) {
      // Counted as sent: count it back so the end checks stay true.
      m_completed = m_completed.load() + 1;
      continue;
    }
    task->Reset(record.type);
    task->SetFullName(path.c_str());
    task->SetFileName(record.file->name);
    task->SetSize(record.size);
    task->SetCrc(record.crc);
    task->SetUserData(record.file);
    task->SetFileIdentity(record.file->identity.device, record.file->identity.inode);
    // Read from the folder the walk listed it in while that is still held
    // (set after the names, which drop a task's folder).
    if (record.file->dirId < m_folders.size() && m_folders[record.file->dirId].held)
      task->SetHeldFolder(m_folders[record.file->dirId].held);
    Submit(task);
    return;
  }
  task->ReleaseFolder();
  m_toFree.push_back(task);
}

void KEL_DupManager::ResolveOwner(tagKEL_DUP_FILE* file, uint64_t size) {
  KEL_UserList* users = m_report.GetUserList();
  KEL_UserInfo* info = nullptr;
  if (!m_showUsers || !file->owner || !*file->owner || !users->AddUser(file->owner, &info) ||
      !info) {
    info = nullptr;
    users->GetUserInfo(m_unknownOwner, &info);
  }
  file->owner = nullptr;
  if (!info) return;
  file->ownerId = info->GetUserId();
  info->AddFile(size);
}

int KEL_DupManager::HandleScanned(KEL_FileTask* task, tagKEL_DUP_SIZE* group) {
  const uint64_t size = task->GetSize();
  KEL_SearchRuleList* rules = m_operation.GetSearchRules();
  if (rules->GetRuleCount() > 0 && !rules->Evaluate(task, GetStopEvent())) {
    m_tally.totalFiles = m_tally.totalFiles.load() + 1;
    m_tally.totalSpace = m_tally.totalSpace.load() + size;
    ReleaseTask(task);
    return 1;
  }
  // One file reached by two names (hard links, a path given twice, a bind
  // mount) is searched once: it must never be its own duplicate.
  if (task->GetFileInode() != 0 &&
      !m_seen.insert(FileId{task->GetFileDevice(), task->GetFileInode()}).second) {
    ReleaseTask(task);
    return 1;
  }
  const char* dir = task->GetDirName();
  if (m_lastDirId == KEL_NO_PATH_ID || m_lastDir != dir) {
    const uint32_t id = m_paths.GetPathId(dir);
    if (id == KEL_NO_PATH_ID) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Invalid path id - %ld", static_cast<long>(id));
      return 0;
    }
    m_lastDir = dir;
    m_lastDirId = id;
    NoteFolder(task, id);
  }
  tagKEL_DUP_FILE* file = CreateDupFile(task, m_lastDirId);
  if (!file) return 0;
  m_tally.totalFiles = m_tally.totalFiles.load() + 1;
  m_tally.totalSpace = m_tally.totalSpace.load() + size;
  ++group->count;
  if (!group->first) {
    group->first = file;
    ReleaseTask(task);
    return 1;
  }
  // Every file with a size partner gets its quick check; the bytes decide
  // later, so small files need no digest of their own.
  const KEL_FileTaskKind type = KEL_DUP_TASK_CRC;
  std::string path;
  if (!BuildFullName(file, &path)) return 0;
  task->SetTaskType(type);
  task->SetUserData(file);
  // The scanned task goes on as this file's quick check; named as the walk
  // named it, it keeps the folder the walk holds for it.
  if (path != task->GetFullName()) task->SetFullName(path.c_str());
  task->SetCrc(0);
  Submit(task);
  m_submitted = m_submitted.load() + 1;
  if (group->count == 2) AddPendingTask(group->first, type, 0, size);
  return 1;
}

int KEL_DupManager::HandleTask(KEL_FileTask* task) {
  const uint64_t size = task->GetSize();
  const KEL_FileTaskKind type = task->GetTaskType();
  if (type == KEL_DUP_TASK_SCANNED && (size == 0 || task->IsLinkFile())) {
    m_tally.totalFiles = m_tally.totalFiles.load() + 1;
    ReleaseTask(task);
    return 1;
  }
  tagKEL_DUP_SIZE* group = GetSize(size);
  if (!group) return 0;
  auto* file = static_cast<tagKEL_DUP_FILE*>(task->GetUserData());
  if (type != KEL_DUP_TASK_SCANNED) {
    m_completed = m_completed.load() + 1;
    if (task->GetStatus() != 1) {
      // A read cut short by a stop is not a file error.
      if (!GetStopEvent()->GetState()) m_tally.errorFiles = m_tally.errorFiles.load() + 1;
      ReleaseTask(task);
      return 1;
    }
  }
  switch (type) {
    case KEL_DUP_TASK_SCANNED: return HandleScanned(task, group);
    case KEL_DUP_TASK_CRC: {
      tagKEL_DUP_CRC* crc = GetCrc(group, task->GetCrc());
      if (!crc) return 0;
      if (file) {
        // Its owner's name is kept until the bytes say it is in a set.
        file->owner = nullptr;
        if (m_showUsers && task->GetUserName()[0]) {
          file->owner = PoolText(task->GetUserName());
          if (!file->owner) return 0;
        }
        // What its quick check read is what the comparison must read.
        if (const KEL_FileIdentity* id = task->GetScanIdentity()) file->identity = DupIdentityOfScan(*id);
        file->next = nullptr;
        if (crc->last) {
          crc->last->next = file;
        } else {
          crc->first = file;
        }
        crc->last = file;
        ++crc->count;
      }
      ReleaseTask(task);
      return 1;
    }
    default:
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_DupManager::DoProcess: Invalid task type - %ld",
                 static_cast<long>(type));
      return 0;
  }
}

// --- worker step (worker threads) --------------------------------------------------

namespace {
std::atomic<KEL_DupManager::DigestHook> g_digestHook{nullptr};
}  // namespace

void KEL_DupManager::SetDigestHook(DigestHook hook) { g_digestHook.store(hook); }

int KEL_DupManager::ProcessTask(unsigned long /*workerNumber*/, KEL_FileTask* task, void* data) {
  return static_cast<KEL_DupManager*>(data)->Work(task);
}

int KEL_DupManager::QuickCheck(KEL_FileTask* task, struct stat* opened, uint32_t* sum) {
  // Read where the walk listed it: by name in its held folder, else by its
  // full name; never through a link, and a FIFO put in its place cannot
  // block the open. One status of the descriptor serves every check.
  int dirFd = AT_FDCWD;
  const char* name = nullptr;
  task->GetOpenAt(&dirFd, &name);
  if (!name || !*name) return 0;
  if (KEL_FaultHit(KEL_FAULT_OPEN)) return 0;
  // Left non-blocking: that changes nothing for the regular file it holds.
  int err = 0;
  const int fd = KEL_OpenFileContentStatAt(dirFd, name, task->GetFullName(),
                                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0, &err,
                                           opened);
  if (fd < 0) return 0;
  int ok = opened->st_size > 0 ? 1 : 0;
  if (ok) {
    // The quick check reads the file's start: at most m_quickLength bytes,
    // into the worker's own buffer.
    const uint64_t size = static_cast<uint64_t>(opened->st_size);
    const size_t want = static_cast<size_t>(std::min<uint64_t>(size, m_quickLength));
    thread_local std::unique_ptr<unsigned char[]> buffer;
    thread_local size_t capacity = 0;
    if (capacity < want) {
      buffer.reset(KEL_FaultHit(KEL_FAULT_ALLOC) ? nullptr : new (std::nothrow) unsigned char[want]);
      capacity = buffer ? want : 0;
    }
    ok = buffer && KEL_DupReadAt(fd, buffer.get(), want, 0) == static_cast<ssize_t>(want) ? 1 : 0;
    uint32_t total = 0;
    for (size_t i = 0; ok && i < want; ++i) total += buffer[i];
    *sum = total;
  }
  ::close(fd);
  return ok;
}

int KEL_DupManager::Work(KEL_FileTask* task) {
  if (task->GetTaskType() != KEL_DUP_TASK_CRC) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_DupManager::ProcessTask: invalid task type - %ld",
               static_cast<long>(task->GetTaskType()));
    return 0;
  }
  // The folder is not needed once the file is read.
  KEL_TaskFolderRelease release(task);
  struct stat opened {};
  uint32_t sum = 0;
  int ok = QuickCheck(task, &opened, &sum);
  // The file read must be the one listed: a regular file of the listed size,
  // and the same file where the walk read its device and inode. Its status
  // is then the identity the comparison checks before its bytes count.
  if (ok && (!S_ISREG(opened.st_mode) || static_cast<uint64_t>(opened.st_size) != task->GetSize() ||
             (task->GetFileInode() != 0 &&
              (static_cast<uint64_t>(opened.st_dev) != task->GetFileDevice() ||
               static_cast<uint64_t>(opened.st_ino) != task->GetFileInode())))) {
    ok = 0;
  }
  if (ok) task->SetCrc(sum);
  if (ok) {
    KEL_FileIdentity id;
    KEL_FileIdentityOf(opened, &id);
    task->SetScanIdentity(id);
  }
  if (ok) {
    if (DigestHook hook = g_digestHook.load()) hook(task);
  }
  // The owner is looked up here, off the engine thread.
  if (ok && m_showUsers) task->UpdateUserName();
  if (!ok && !GetStopEvent()->GetState() && GetProcessLog()) {
    GetProcessLog()->AddError(KEL_PROCOP_DUP, task->GetFullName(), "File Access Error");
  }
  task->SetStatus(ok ? 1 : 0);
  return 1;
}

// --- ending -------------------------------------------------------------------------

uint32_t KEL_DupManager::CountQueuedWork() {
  std::vector<KEL_FileTask*> work;
  KEL_FileTask* task = nullptr;
  while (m_processQueue.GetData(&task, 0)) {
    if (!task) continue;
    if (task->GetTaskType() == KEL_FileTaskKind::kCancel &&
        std::none_of(m_tasks.begin(), m_tasks.end(),
                     [task](const std::unique_ptr<KEL_FileTask>& t) { return t.get() == task; })) {
      delete task;
      continue;
    }
    work.push_back(task);
  }
  for (KEL_FileTask* t : work) m_processQueue.PutData(t);
  return static_cast<uint32_t>(work.size());
}

void KEL_DupManager::ClearQueues() {
  m_pending.clear();
  m_toProcess.clear();
  m_toFree.clear();
  KEL_FileTask* task = nullptr;
  // Only the processor's cancel tasks are not ours; the 64 live in m_tasks.
  while (m_processQueue.GetData(&task, 0)) {
    if (task && task->GetTaskType() == KEL_FileTaskKind::kCancel &&
        std::none_of(m_tasks.begin(), m_tasks.end(),
                     [task](const std::unique_ptr<KEL_FileTask>& t) { return t.get() == task; })) {
      delete task;
    }
  }
}

void KEL_DupManager::ClearWorkingData() {
  KEL_FileTask* task = nullptr;
  while (m_freeQueue.GetData(&task, 0)) {
  }
  while (m_outputQueue.GetData(&task, 0)) {
  }
  ClearQueues();
  m_tasks.clear();
  std::fill(std::begin(m_buckets), std::end(m_buckets), nullptr);
  std::fill(std::begin(m_bucketTails), std::end(m_bucketTails), nullptr);
  m_sizes.clear();
  m_crcs.clear();
  m_seen.clear();
  m_compared.clear();
  m_folders.clear();
  m_roots.clear();
  m_paths.ClearAll();
  m_lastDir.clear();
  m_lastDirId = KEL_NO_PATH_ID;
  m_pool.ClearAll();
  m_scanner.ClearWorkingData();
  m_initialised = 0;
}

void KEL_DupManager::UpdateReport() {
  m_report.SetTotalFiles(m_tally.totalFiles.load());
  m_report.SetTotalSpace(m_tally.totalSpace.load());
  m_report.SetDupSets(m_dupSets.load());
  m_report.SetDupFiles(m_dupFiles.load());
  m_report.SetWastedSpace(m_wastedSpace.load());
  m_report.SetProcessTime(m_tally.processTime.load());
  m_report.SetFilesPerSec(m_tally.filesPerSec.load());
  m_report.TakeRun(&m_operation);
  KEL_List<uint32_t> inputs;
  if (m_operation.GetInputs(&inputs)) {
    for (auto* node = inputs.GetHead(); node; node = node->GetNext())
      m_report.AddInput(node->GetName(), node->GetId());
  }
  m_report.SetShowUsers(m_showUsers);
  m_report.UpdateResults();
}

namespace {

// A file of a group under comparison. Its descriptor is kept open while
// the thread has descriptors to spare; else the file is opened again for
// each block, and must still be the file first opened.
struct CompareMember {
  tagKEL_DUP_FILE* file;
  int fd;
};

// Descriptors one comparing thread may hold: a share of what the process
// may open, leaving room for everything else.
uint32_t OpenShare(uint32_t threads) {
  struct rlimit limit {};
  uint64_t soft = 1024;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    soft = limit.rlim_cur;
  const uint64_t spare = soft > 256 ? soft - 256 : 0;
  return static_cast<uint32_t>(std::clamp<uint64_t>(spare / (2ull * std::max(threads, 1u)), 4, 512));
}

}  // namespace

// Opens the files of the groups one comparing thread works on: each by its
// name in its folder (openat, no link followed), the folder reached as
// DupFolder says, and only while it is still the file its quick check read
// (device, inode, size, both times), so only the bytes of the files listed
// ever count. After a file is opened, and before any of its bytes count,
// its folder's path from the held input must still lead to the folder it
// was opened in with no link on the way: a folder moved out of the tree
// since the walk is not read through. That is confirmed once per folder in
// each batch (a group, or kConfirmEvery opens). One per thread.
class KEL_DupManager::MemberOpener {
 public:
  explicit MemberOpener(const KEL_DupManager* manager) : m_manager(manager) {}
  MemberOpener(const MemberOpener&) = delete;
  MemberOpener& operator=(const MemberOpener&) = delete;

  // A new batch: every folder is confirmed again before it is used.
  void BeginBatch() {
    m_reached.clear();
    m_pinned.clear();
    m_opens = 0;
  }

  // The descriptor of `file` for reading, -1 when it cannot be reached or is
  // not the file listed. `first`: the group's first open of it.
  int Open(const tagKEL_DUP_FILE* file, uint64_t size, bool first) {
    if (!file->identity.known) return -1;  // its quick check recorded nothing
    if (++m_opens > kConfirmEvery) {
      BeginBatch();
      m_opens = 1;
    }
    // The full name names the file in reports; it is opened by it only
    // where its folder is not reached from a held input.
    if (!m_manager->BuildFullName(file, &m_path)) return -1;
    Reached* folder = nullptr;
    int dirFd = AT_FDCWD;
    const char* name = m_path.c_str();
    if (IsPinned(file)) {
      folder = Find(file->dirId);
      if (!folder || folder->fd < 0) return -1;
      dirFd = folder->fd;
      name = file->name;
    }
    int err = 0;
    struct stat st {};
    // Left non-blocking (no status change to pay for): a regular file reads
    // the same.
    const int fd = KEL_OpenFileContentStatAt(dirFd, name, m_path.c_str(),
                                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0, &err, &st);
    if (fd < 0) return -1;
    if (static_cast<uint64_t>(st.st_size) != size || !KEL_DupSameIdentity(file->identity, st) ||
        (folder && !Confirm(file->dirId, folder))) {
      ::close(fd);
      return -1;
    }
    // One read covers a small file.
    if (first && size > kCompareMinBlock) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return fd;
  }

 private:
  struct Reached {
    uint32_t dirId;
    int fd;          // -1: not reached in this batch
    int confirmed;   // its path was confirmed in this batch
    uint64_t device;
    uint64_t inode;
  };

  bool IsPinned(const tagKEL_DUP_FILE* file) const {
    const KEL_DupManager& m = *m_manager;
    return file->dirId < m.m_folders.size() && m.m_folders[file->dirId].reach != kReachByPath &&
           m.m_folders[file->dirId].root < m.m_roots.size();
  }

  // The folder of `dirId` in this batch: the walk's held descriptor, or the
  // folder pinned from its held input.
  Reached* Find(uint32_t dirId) {
    for (Reached& r : m_reached) {
      if (r.dirId == dirId) return &r;
    }
    const KEL_DupManager& m = *m_manager;
    const DupFolder& folder = m.m_folders[dirId];
    Reached r{dirId, -1, 0, folder.device, folder.inode};
    if (folder.reach == kReachHeld && folder.held) {
      r.fd = folder.held->Fd();
    } else {
      const std::string& root = m.m_roots[folder.root];
      const KEL_PinnedDir* input = m.m_scanner.GetPinnedInputs().Find(root.c_str());
      const char* dir = m.m_paths.GetPath(dirId);
      std::string rel;
      KEL_PinnedDir pinned;
      uint32_t error = 0;
      int opened = 0;
      if (input && dir && m.m_followDirLinks) {
        opened = pinned.OpenBelowFollowing(*input, root.c_str(), dir, &error) &&
                 pinned.FolderStatus(&r.device, &r.inode);
      } else if (input && dir && RelativeTo(root, dir, &rel)) {
        // One call, no link on the way; its path is confirmed again once
        // the file is open, as for a held folder.
        pinned = KEL_PinnedDir(KEL_PinnedOpenBeneath(input->Fd(), rel));
        opened = pinned.IsOpen() && pinned.FolderStatus(&r.device, &r.inode);
      }
      if (opened) {
        r.fd = pinned.Fd();
        m_pinned.push_back(std::move(pinned));
      }
    }
    m_reached.push_back(r);
    return &m_reached.back();
  }

  // 1 when the folder's path from its held input still leads to the folder
  // opened, no link on the way (as the walk went, links followed, in a run
  // that enters folder links).
  int Confirm(uint32_t dirId, Reached* folder) {
    if (folder->confirmed) return 1;
    const KEL_DupManager& m = *m_manager;
    const std::string& root = m.m_roots[m.m_folders[dirId].root];
    const KEL_PinnedDir* input = m.m_scanner.GetPinnedInputs().Find(root.c_str());
    const char* dir = m.m_paths.GetPath(dirId);
    std::string rel;
    if (!input || !dir || !RelativeTo(root, dir, &rel)) return 0;
    int same = 0;
    if (m.m_followDirLinks) {
      KEL_PinnedDir again;
      uint32_t error = 0;
      uint64_t device = 0, inode = 0;
      same = again.OpenBelowFollowing(*input, root.c_str(), dir, &error) &&
             again.FolderStatus(&device, &inode) && device == folder->device &&
             inode == folder->inode;
    } else {
      same = KEL_PinnedLeadsTo(input->Fd(), rel, folder->device, folder->inode);
    }
    if (!same) {
      folder->fd = -1;  // not reached again in this batch
      return 0;
    }
    folder->confirmed = 1;
    return 1;
  }

  const KEL_DupManager* m_manager;
  std::vector<Reached> m_reached;     // the folders of this batch
  std::vector<KEL_PinnedDir> m_pinned;  // opened in this batch
  std::string m_path;
  uint32_t m_opens = 0;
};


// Reads the group's files side by side, one block of each at a time, and
// splits the group where their blocks differ: a file alone in its part is
// read no further. Each part carries the digest of the bytes read so far
// (a part that splits hands a copy of it to each new part), so every
// group that stays whole ends with the digest of its content.
void KEL_DupManager::CompareGroup(DupCompared* out, uint32_t maxOpen, MemberOpener* opener) {
  const uint64_t size = out->size;
  KEL_Event* stop = GetStopEvent();
  std::vector<CompareMember> members;
  uint32_t open = 0;
  opener->BeginBatch();
  for (tagKEL_DUP_FILE* f = out->head; f; f = f->next) {
    int fd = opener->Open(f, size, true);
    if (fd < 0) {
      out->unreadable.push_back(f);
      continue;
    }
    if (open >= maxOpen) {
      ::close(fd);
      fd = -1;
    } else {
      ++open;
    }
    members.push_back({f, fd});
  }
  auto closeAll = [](std::vector<CompareMember>* list) {
    for (CompareMember& m : *list) {
      if (m.fd >= 0) ::close(m.fd);
      m.fd = -1;
    }
  };
  if (members.size() < 2) {
    closeAll(&members);
    return;
  }
  const size_t block = static_cast<size_t>(std::min<uint64_t>(
      size, std::clamp<size_t>(kCompareBudget / members.size(), kCompareMinBlock, kCompareMaxBlock)));
  // Reads the member's block at `offset`; 0 when it cannot be read whole
  // or the file is no longer the one first opened.
  auto readBlock = [&](CompareMember& m, unsigned char* into, size_t want, uint64_t offset) {
    int fd = m.fd;
    if (fd < 0) {
      fd = opener->Open(m.file, size, false);
      if (fd < 0) return 0;
    }
    const ssize_t got = KEL_DupReadAt(fd, into, want, offset);
    if (m.fd < 0) ::close(fd);
    return got == static_cast<ssize_t>(want) ? 1 : 0;
  };

  struct Part {
    std::vector<CompareMember> members;
    std::unique_ptr<KEL_Digest> digest;
  };
  std::vector<Part> live;
  live.push_back({std::move(members), std::make_unique<KEL_Digest>(
                                          static_cast<KEL_DigestType>(m_signatureType))});
  if (!live[0].digest->Starts()) {
    closeAll(&live[0].members);
    for (const CompareMember& m : live[0].members) out->unreadable.push_back(m.file);
    return;
  }
  std::vector<std::unique_ptr<unsigned char[]>> buffers;  // one per distinct block, reused
  const uint32_t delay = m_blockDelay.load();
  for (uint64_t offset = 0; offset < size && !live.empty(); offset += block) {
    if (stop->GetState() || (delay && stop->Wait(delay) == KEL_WAIT_SIGNALLED)) {
      for (Part& part : live) closeAll(&part.members);
      return;
    }
    while (m_pauseEvent.Wait(kLoopWaitMs) != KEL_WAIT_SIGNALLED) {
      if (stop->GetState()) break;
    }
    const size_t want = static_cast<size_t>(std::min<uint64_t>(block, size - offset));
    std::vector<Part> next;
    for (Part& part : live) {
      // The part's members by the bytes of this block: splits[k] holds the
      // members whose block equals buffers[k].
      std::vector<std::vector<CompareMember>> splits;
      for (CompareMember& m : part.members) {
        if (buffers.size() <= splits.size()) buffers.emplace_back(new (std::nothrow) unsigned char[block]);
        unsigned char* mine = buffers[splits.size()].get();
        if (!mine || !readBlock(m, mine, want, offset)) {
          if (!mine) buffers.pop_back();
          if (m.fd >= 0) ::close(m.fd);
          m.fd = -1;
          out->unreadable.push_back(m.file);
          continue;
        }
        size_t k = 0;
        while (k < splits.size() && std::memcmp(buffers[k].get(), mine, want) != 0) ++k;
        if (k == splits.size()) splits.emplace_back();
        splits[k].push_back(m);
      }
      // Every part that goes on starts from the digest so far: the first
      // takes it over, the others a copy made before it moves on.
      std::vector<size_t> going;
      for (size_t k = 0; k < splits.size(); ++k) {
        if (splits[k].size() < 2) {
          closeAll(&splits[k]);
        } else {
          going.push_back(k);
        }
      }
      for (size_t i = going.size(); i-- > 0;) {
        const size_t k = going[i];
        Part p;
        p.members = std::move(splits[k]);
        if (i == 0) {
          p.digest = std::move(part.digest);
        } else {
          p.digest = std::make_unique<KEL_Digest>(static_cast<KEL_DigestType>(m_signatureType));
          if (!p.digest->CopyFrom(*part.digest)) {
            for (const CompareMember& m : p.members) out->unreadable.push_back(m.file);
            closeAll(&p.members);
            continue;
          }
        }
        p.digest->Update(buffers[k].get(), want);
        next.push_back(std::move(p));
      }
    }
    live = std::move(next);
  }
  for (Part& part : live) {
    // A file that grew since it was opened is not the file compared.
    std::vector<tagKEL_DUP_FILE*> files;
    for (CompareMember& m : part.members) {
      unsigned char extra = 0;
      int fd = m.fd;
      if (fd < 0) fd = opener->Open(m.file, size, false);
      const ssize_t more = fd >= 0 ? KEL_DupReadAt(fd, &extra, 1, size) : -1;
      if (fd >= 0) ::close(fd);
      m.fd = -1;
      if (more == 0) {
        files.push_back(m.file);
      } else {
        out->unreadable.push_back(m.file);
      }
    }
    std::array<unsigned char, KEL_DIGEST_MAX_LENGTH> digest{};
    if (files.size() < 2 || !part.digest->Finish(digest.data())) continue;
    m_dupSets.fetch_add(1);
    m_dupFiles.fetch_add(static_cast<uint32_t>(files.size() - 1));
    m_wastedSpace.fetch_add((files.size() - 1ull) * size);
    out->groups.push_back(std::move(files));
    out->digests.push_back(digest);
  }
}

int KEL_DupManager::CompareGroups() {
  m_compared.clear();
  for (tagKEL_DUP_SIZE* head : m_buckets) {
    for (tagKEL_DUP_SIZE* group = head; group; group = group->next) {
      for (tagKEL_DUP_CRC* crc = group->head; crc; crc = crc->next) {
        if (crc->count < 2) continue;
        DupCompared c;
        c.head = crc->first;
        c.size = group->size;
        c.count = crc->count;
        m_compared.push_back(std::move(c));
      }
    }
  }
  // The largest first, so no thread is left with a long file at the end.
  std::sort(m_compared.begin(), m_compared.end(), [](const DupCompared& a, const DupCompared& b) {
    return a.size * a.count > b.size * b.count;
  });
  m_dupSets = 0;
  m_dupFiles = 0;
  m_wastedSpace = 0;
  const uint32_t threads = static_cast<uint32_t>(std::min<size_t>(
      std::max<uint32_t>(m_workerCount, 1), std::max<size_t>(m_compared.size(), 1)));
  const uint32_t maxOpen = OpenShare(threads);
  // The held folders' own identities, read once here: the threads only read
  // the folder table. One that cannot be read is pinned from its input.
  for (const DupCompared& c : m_compared) {
    for (const tagKEL_DUP_FILE* f = c.head; f; f = f->next) {
      if (f->dirId >= m_folders.size()) continue;
      DupFolder& folder = m_folders[f->dirId];
      if (folder.reach != kReachHeld || folder.inode != 0) continue;
      struct stat st {};
      if (folder.held && ::fstat(folder.held->Fd(), &st) == 0 && S_ISDIR(st.st_mode)) {
        folder.device = static_cast<uint64_t>(st.st_dev);
        folder.inode = static_cast<uint64_t>(st.st_ino);
      } else {
        folder.held.reset();
        folder.reach = kReachPinned;
      }
    }
  }
  std::atomic<size_t> next{0};
  auto run = [&]() {
    MemberOpener opener(this);
    for (size_t i; (i = next.fetch_add(1)) < m_compared.size();) {
      if (GetStopEvent()->GetState()) return;
      CompareGroup(&m_compared[i], maxOpen, &opener);
    }
  };
  std::vector<std::thread> pool;
  for (uint32_t t = 1; t < threads; ++t) {
    try {
      pool.emplace_back(run);
    } catch (...) {
      break;  // fewer helpers; the engine thread works on regardless
    }
  }
  run();
  for (std::thread& t : pool) t.join();
  if (GetStopEvent()->GetState()) {
    // Groups a stop cut short prove nothing.
    m_compared.clear();
    return 0;
  }
  return 1;
}

int KEL_DupManager::BuildSetList() {
  struct Candidate {
    const DupCompared* from;
    size_t index;
    uint64_t wasted;
  };
  std::vector<Candidate> candidates;
  uint32_t sets = 0, dupFiles = 0;
  uint64_t wasted = 0;
  for (const DupCompared& v : m_compared) {
    for (const tagKEL_DUP_FILE* f : v.unreadable) {
      std::string path;
      m_tally.errorFiles = m_tally.errorFiles.load() + 1;
      if (GetProcessLog() && BuildFullName(f, &path))
        GetProcessLog()->AddError(KEL_PROCOP_DUP, path.c_str(), "File Access Error");
    }
    for (size_t g = 0; g < v.groups.size(); ++g) {
      const auto& files = v.groups[g];
      if (files.size() < 2) continue;
      // Owners are counted for the files the bytes put in a set.
      for (tagKEL_DUP_FILE* f : files) ResolveOwner(f, v.size);
      const uint64_t extra = (files.size() - 1ull) * v.size;
      candidates.push_back({&v, g, extra});
      ++sets;
      dupFiles += static_cast<uint32_t>(files.size() - 1);
      wasted += extra;
    }
  }
  // The totals count what the bytes confirmed.
  m_dupSets = sets;
  m_dupFiles = dupFiles;
  m_wastedSpace = wasted;
  m_report.SetDupSets(sets);
  m_report.SetDupFiles(dupFiles);
  m_report.SetWastedSpace(wasted);
  m_report.UpdateResults();
  if (candidates.size() >= 2) {
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                    [this](const Candidate& c) { return c.wasted < m_minWastedSpace; }),
                     candidates.end());
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.wasted > b.wasted; });
    if (candidates.size() > m_maxDupSet) candidates.resize(m_maxDupSet);
  }
  KEL_QuorPathHash* paths = m_report.GetPathHash();
  char hex[2 * 256 + 1];
  for (const Candidate& c : candidates) {
    if (c.wasted < m_minWastedSpace) continue;
    KEL_DupSet* set = nullptr;
    if (!m_report.AddSet(&set) || !set) return 0;
    const unsigned char* digest = c.from->digests[c.index].data();
    for (uint32_t i = 0; i < m_digestLength; ++i)
      std::snprintf(hex + 2 * i, 3, "%.2X", static_cast<unsigned>(digest[i]));
    hex[2 * m_digestLength] = 0;
    set->SetSignature(hex);
    set->SetWastedSpace(c.wasted);
    set->SetFileSize(c.from->size);
    for (const tagKEL_DUP_FILE* f : c.from->groups[c.index]) {
      KEL_DupFile* file = nullptr;
      if (!set->AddFile(KEL_DUP_NO_ID, &file) || !file) return 0;
      const char* dir = m_paths.GetPath(f->dirId);
      if (!dir) {
        KEL_REPORT(KEL_LEVEL_ERROR, "Invalid path id - %ld", static_cast<long>(f->dirId));
        return 0;
      }
      const uint32_t pathId = paths->GetPathId(dir);
      if (pathId == KEL_NO_PATH_ID) return 0;
      file->SetPathId(pathId);
      file->SetUserId(f->ownerId);
      file->SetName(f->name);
      file->SetDate(f->times);
      file->SetIdentity(f->identity);
      file->SetFileSize(c.from->size);
    }
    if (!set->Init(&m_operation)) return 0;
  }
  return 1;
}

int KEL_DupManager::StopProcess(int canceled) {
  SetStopping(1);
  m_pauseEvent.Set();
  if (!StopEngineThread(kStopWaitMs, "KEL_DupManager::StopProcess")) {
    // The thread still owns the working data: leave it alone.
    SetProcessStatus(KEL_STATE_FAILED);
    SetStatusString("Operation Failed");
    SetStopping(0);
    return 1;
  }
  StopThreads();
  ClearQueues();
  UpdateReport();
  if (m_initialised || GetProcessStatus() == KEL_STATE_COMPLETED) BuildSetList();
  ClearWorkingData();
  SetFinalStatus(canceled || m_canceled.load());
  m_report.UpdateSelectedCounters();
  SetStopping(0);
  return 1;
}

// --- states, reports and status ------------------------------------------------------

int KEL_DupManager::SaveState(const char* path) {
  const int ok = m_report.Save(path);
  if (ok) ClearState();
  return ok;
}

int KEL_DupManager::LoadState(const char* path) {
  ClearState();
  if (!m_report.Load(path)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Error loading task state from - %s", path ? path : "");
    return 0;
  }
  return 1;
}

int KEL_DupManager::ClearState() { return m_report.ClearData(); }

KEL_ConfigObj* KEL_DupManager::GetResults() {
  return const_cast<KEL_ConfigObj*>(m_report.GetResults());
}

uint32_t KEL_DupManager::GetSelectedActionCount() const {
  uint32_t count = 0;
  for (const auto& set : m_report.GetSetList()) {
    if (set->GetSelectedFileCount() > 0 && set->GetActionType() != KEL_DUP_NO_ACTION) ++count;
  }
  return count;
}

int KEL_DupManager::UpdateCounters(tagKEL_QUOR_COUNTERS* counters) {
  if (!counters) return 0;
  *counters = tagKEL_QUOR_COUNTERS{};
  counters->TotalFiles = m_tally.totalFiles.load();
  counters->TotalSpace = m_tally.totalSpace.load();
  counters->DupSets = m_dupSets.load();
  counters->DupFiles = m_dupFiles.load();
  counters->WastedSpace = m_wastedSpace.load();
  counters->SelectedFiles = m_report.GetSelectedFiles();
  counters->SelectedSpace = m_report.GetSelectedSpace();
  counters->ActionCount = m_operation.GetActionCount();
  return 1;
}

int KEL_DupManager::UpdateStatusString() {
  char text[256];
  std::snprintf(text, sizeof text, "Files: %ld, Duplicates: %ld, Wasted: %s",
                static_cast<long>(m_tally.totalFiles.load()), static_cast<long>(m_dupFiles.load()),
                KEL_FormatSizeString(m_wastedSpace.load()).c_str());
  SetStatusString(text);
  return 1;
}

int KEL_DupManager::BuildProgressString(char* buffer, size_t length) {
  if (!buffer || length == 0) return 0;
  const uint32_t dups = m_dupFiles.load();
  std::snprintf(buffer, length, "Duplicates: %ld File%s, %s", static_cast<long>(dups),
                dups == 1 ? "" : "s", KEL_FormatSizeString(m_wastedSpace.load()).c_str());
  return 1;
}

int KEL_DupManager::GetStatusValue(uint32_t row, char* buffer, size_t length) {
  if (!buffer || length == 0) return 0;
  switch (row) {
    case 0: std::snprintf(buffer, length, "%lu", static_cast<unsigned long>(m_dupFiles.load())); break;
    case 1: KEL_FormatSize(m_wastedSpace.load(), buffer, length); break;
    case 2:
      std::snprintf(buffer, length, "%lu", static_cast<unsigned long>(m_tally.totalFiles.load()));
      break;
    case 3: KEL_FormatSize(m_tally.totalSpace.load(), buffer, length); break;
    case 4: std::snprintf(buffer, length, "%.2f Files/Sec", m_tally.filesPerSec.load()); break;
    case 5: KEL_FormatTime(m_tally.processTime.load(), buffer, length); break;
    default: return 0;
  }
  return 1;
}

int KEL_DupManager::SaveReport() {
  return SaveReport(m_operation.GetReportType(), m_operation.GetReportFile());
}

int KEL_DupManager::SaveReport(uint32_t type, const char* path) {
  KEL_ReportTarget target;  // outlives the writer
  if (!target.Make(type, "Duplicate Files", path)) return 0;
  KEL_DupReporter reporter;
  if (!reporter.StartExport(&m_report, type, target.GetWriterPath())) return 0;
  while (reporter.GetProcessStatus() == KEL_STATE_RUNNING) KEL_Sleep(100);
  return reporter.GetProcessStatus() == KEL_STATE_COMPLETED ? target.Commit() : 0;
}

void KEL_DupManager::OnTaskEnd(KEL_TaskManager* manager, KEL_Task* task, int canceled) {
  if (!task) return;
  task->SetShowResults(1);
  task->SetResultCount(static_cast<uint32_t>(m_report.GetSetList().size()));
  if (!canceled && m_operation.GetActionCount() > 0) {
    KEL_DupAnalyzer analyzer(GetConfig(), GetConfigUser(), manager ? manager->GetParams() : nullptr);
    analyzer.AnalyzeDuplicates(&m_operation, &m_report);
    m_report.UpdateSelectedCounters();
    if (manager && GetSelectedActionCount() != 0 &&
        m_operation.GetActionsMode() == KEL_DUP_ACTIONS_EXECUTE) {
      KEL_TaskRef self;
      KEL_TaskRef followUp;
      // The sets stay in the report until the follow-up says what became of
      // them (its OnTaskEnd); this task is kept alive for it meanwhile.
      if (manager->GetTask(task->GetTaskId(), &self) &&
          KEL_DoDupProc(manager, this, nullptr, &followUp, KEL_START_QUEUE, nullptr)) {
        task->SetStartedCommands(1);
        if (auto* processor = dynamic_cast<KEL_DupActionProc*>(followUp->GetProcessManager()))
          processor->SetSource(self, this);
      }
    }
  }
  // The automatic report is written for every run that was not canceled.
  if (!canceled && m_operation.GetSaveReport() && !SaveReport()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_DupManager: the automatic report could not be saved");
  }
}

int KEL_DupManager::ApplyActionResults(const KEL_DupActionRecords& records,
                                       const char* statePath) {
  m_report.ApplyActionResults(records);
  if (!statePath || !*statePath) return 1;
  KEL_DupReport saved(GetConfig(), GetConfigUser());
  if (!saved.Load(statePath)) return 0;
  saved.ApplyActionResults(records);
  return saved.Save(statePath);
}

// --- the saved command and the starter ----------------------------------------

int KEL_DupCommandOperation::ExportXml(KEL_XmlExporter* exporter, uint32_t /*level*/) const {
  return m_operation.ExportXml(exporter);
}

int KEL_DupCommandOperation::ImportXml(const KEL_XmlElement* element, KEL_Command* /*command*/) {
  return m_operation.ImportXml(element);
}

int KEL_DupCommandOperation::InitDefaultOptions() {
  m_operation = KEL_DupOperation(m_user);
  return m_operation.InitDefaultOptions();
}

int KEL_DoDuplicates(KEL_TaskManager* manager, const KEL_DupCommandOperation* operation,
                     const KEL_List<uint32_t>* dirs, const KEL_List<uint32_t>* files,
                     const char* name, KEL_TaskRef* out, uint32_t startMode,
                     KEL_ActionCtrl* ctrl) {
  return KEL_StartEngineTask<KEL_TASK_DUPLICATES>(manager, "Duplicates Command ...", operation,
                                                  dirs, files, name, out, startMode, ctrl);
}

namespace {
constexpr char kEngineClass[] = "KEL_DupManager";
constexpr char kSettings[] = "duplicate search";
}  // namespace

// Its actions (in execute mode) delete, move and link files.
const tagKEL_ENGINE_DESCRIPTOR KEL_DupEngineDescriptor =
    KEL_DescribeEngine<KEL_DupCommandOperation, KEL_DoDuplicates>(
        "duplicates", KEL_TASK_DUPLICATES, 4,
        KEL_BuildOperationEngine<KEL_DupCommandOperation, KEL_DupManager, kEngineClass, kSettings>,
        1);

void KEL_DupManager::OnBodyEnd(int ok) {
  if (ok) return;
  StopThreads();
  ClearQueues();
  ClearWorkingData();
}
