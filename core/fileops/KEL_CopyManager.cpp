// Threads and queues of a copy or move run:
//
//   scanner threads --(output queue)--> manager thread --(workers' queue)--> copy workers
//        ^                                   |   ^                               |   (each with
//        |                                   |   | pending list (retries)        |    its write
//        +----------- free queue (64 tasks) <+---+------------ ReleaseTask <-----+    thread)
//
// The manager thread creates destination folders, picks each file's
// destination and applies the overwrite mode before any worker sees the
// file; a move on one file system is a rename done right there. Exactly 64
// file tasks circulate, so the scanner waits when all are in use and memory
// stays flat for any tree.
#include "core/fileops/KEL_CopyManager.h"

#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <set>
#include <utility>

#include "core/config/KEL_QuorConfigProfile.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/config/libquor.h"
#include "core/fileops/KEL_CopyWorker.h"
#include "core/fileops/KEL_DestName.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/log/KEL_ProcessOp.h"
#include "core/pipeline/KEL_DirScout.h"
#include "core/pipeline/KEL_FileScanner.h"
#include "core/pipeline/KEL_FileTask.h"
#include "core/pipeline/KEL_FolderInput.h"
#include "core/pipeline/KEL_HeldFolder.h"
#include "core/pipeline/KEL_PinnedFile.h"
#include "core/report/KEL_ReportSummary.h"
#include "core/tasks/KEL_EngineGlue.h"
#include "core/tasks/KEL_TaskManager.h"
#include "platform/dir/KEL_ParseDir.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/file/KEL_FileOps.h"
#include "platform/file/KEL_TempDestFile.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"
#include "platform/sync/KEL_Wait.h"
#include "platform/text/KEL_DisplayText.h"
#include "platform/text/KEL_Text.h"
#include "platform/time/KEL_Clock.h"

namespace {

constexpr uint32_t kTaskCount = 64;
constexpr uint32_t kStep = 100;           // ms of the bounded waits
constexpr uint32_t kStopWaitMs = 5000;    // manager thread at a stop
constexpr uint32_t kCritical = KEL_COPY_META_ATTR | KEL_COPY_META_OWNER | KEL_COPY_META_DACL |
                               KEL_COPY_META_SACL;
constexpr const char* kInProgress = "Operation In Progress, Please Wait ...";
constexpr KEL_EngineFrame kCopyFrame{.runningText = kInProgress,
                                     .startError = "Unable to start process",
                                     .delays = &KEL_ENGINE_COPY_DELAYS,
                                     .statusRows = KEL_ENGINE_STATUS_ROWS,
                                     .statusCount = 4};

bool IsSet(KEL_Event* event) { return event && event->GetState() == 1; }

// The real path of `path`, also for a path whose tail does not exist yet
// (the tail is appended to the real path of its deepest existing folder).
std::string RealPathLoose(const std::string& path) {
  char real[PATH_MAX];
  if (realpath(path.c_str(), real)) return real;
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos || path == "/") return path;
  const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
  std::string base = RealPathLoose(parent);
  if (base != "/") base += "/";
  return base + path.substr(slash + 1);
}

bool IsAtOrBelow(const std::string& path, const std::string& dir) {
  if (dir == "/") return true;
  return path == dir || (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
                         path[dir.size()] == '/');
}

// The folders from the folder held as `fd` (taken over and closed here) up
// to the root, through ".." of held descriptors: 1 when one of them is the
// folder (device, inode). Spelling plays no part: a bind mount or a link
// that names a folder another way leads to the same folders.
bool ReachesGoingUp(int fd, uint64_t device, uint64_t inode) {
  struct stat st {};
  bool found = false;
  for (int depth = 0; fd >= 0 && depth < 4096 && ::fstat(fd, &st) == 0; ++depth) {
    if (static_cast<uint64_t>(st.st_dev) == device && static_cast<uint64_t>(st.st_ino) == inode) {
      found = true;
      break;
    }
    const int up = ::openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat above {};
    const bool top = up < 0 || ::fstat(up, &above) != 0 ||
                     (above.st_dev == st.st_dev && above.st_ino == st.st_ino);
    ::close(fd);
    fd = up;
    if (top) break;
  }
  if (fd >= 0) ::close(fd);
  return found;
}

// 1 when the held folder `top` is a mount point itself or has one below
// it, decided by identity: the folder's own mount-root mark, and each
// mount point of the list walked up to the root.
bool MountAtOrBelow(const KEL_PinnedDir& top) {
  uint64_t device = 0, inode = 0;
  struct statx sx {};
  if (!top.FolderStatus(&device, &inode) ||
      ::statx(top.Fd(), "", AT_EMPTY_PATH, STATX_BASIC_STATS, &sx) != 0) {
    return true;  // not known: no move as one rename
  }
  if ((sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
      (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT)) {
    return true;
  }
  KEL_MountList mounts;
  if (!mounts.Load()) return true;
  for (const std::string& point : mounts.GetMountPoints()) {
    // The folder that holds the mount point (a folder or a file mounted
    // there): the list names it as the kernel does, without links.
    const size_t slash = point.rfind('/');
    if (point == "/" || slash == std::string::npos) continue;
    const std::string holder = slash == 0 ? "/" : point.substr(0, slash);
    const int fd = ::open(holder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 && ReachesGoingUp(fd, device, inode)) return true;
  }
  return false;
}

}  // namespace

KEL_CopyManager::KEL_CopyManager(KEL_QuorConfig* config, KEL_QuorConfigUser* configUser)
    : KEL_EngineBase(config, configUser, kCopyFrame),
      m_operation(configUser),
      m_pump(KEL_WritePumpParts{.owner = "KEL_CopyManager",
                                .engine = this,
                                .output = &m_outputQueue,
                                .free = &m_freeQueue,
                                .workers = &m_workerQueue,
                                .taskCount = kTaskCount,
                                .pause = &m_pauseEvent,
                                .abort = &m_abortEvent,
                                .fileDelay = &m_fileDelay,
                                .elapsedMs = &m_elapsedMs,
                                .stopped = &m_stopped,
                                .counterMutex = &m_counterMutex,
                                .consErrors = &m_consErrors,
                                .errorFiles = &m_tally.errorFiles,
                                .logType = KEL_PROCOP_COPY,
                                .now = [this] { return RetryNow(); },
                                .returnFree = [this](KEL_FileTask* task) { ReturnFree(task); },
                                .retryResetsScanMode = true}) {
  m_abortOnCritical =
      configUser ? configUser->GetAdvancedOption(KEL_ADVOPT_ABORT_ON_CRITICAL) : 0;
  SetProcessStatus(KEL_STATE_PENDING);
}

KEL_CopyManager::~KEL_CopyManager() {
  m_pauseEvent.Set();
  StopEngineThread(kStopWaitMs, "KEL_CopyManager::~KEL_CopyManager");
  ClearAll();
}

int KEL_CopyManager::ResetAll() {
  m_linkedDestDirs.clear();
  m_destPin.Close();
  {
    std::lock_guard<std::mutex> lock(m_destMutex);
    m_destDirs.clear();
    m_heldOrder.clear();
  }
  {
    std::lock_guard<std::mutex> lock(m_linkMutex);
    m_linkGroups.clear();
  }
  {
    std::lock_guard<std::mutex> lock(m_createdMutex);
    m_createdDirs.clear();
  }
  m_processedFiles.store(0);
  m_processedBytes.store(0);
  m_tally.errorFiles.store(0);
  m_doneFiles.store(0);
  m_refusedInputs = 0;
  m_movedWhole = 0;
  {
    std::lock_guard<std::mutex> lock(m_counterMutex);
    m_consErrors = 0;
  }
  m_elapsedMs.store(0);
  m_mbPerSec.store(0);
  m_tally.filesPerSec.store(0);
  m_tally.progress.store(0);
  m_stopped.store(0);
  m_workerFailed.store(0);
  SetAbort(0);
  SetAbortError(-1);
  SetStopping(0);
  m_abortEvent.Reset();
  m_results.Clear();
  m_destRoot.clear();
  if (GetProcessLog()) GetProcessLog()->Clear();
  SetProcessStatus(KEL_STATE_PENDING);
  SetStatusString(KEL_PENDING_STATUS_TEXT);
  return 1;
}

bool KEL_CopyManager::DestInsideInput(const std::vector<std::string>& dirs,
                                      std::string* input) const {
  const std::string dest = RealPathLoose(m_destRoot);
  // The destination's deepest folder that exists already (what the user
  // chose: links in its path are followed).
  std::string existing = m_destRoot;
  int destFd = -1;
  for (;;) {
    destFd = ::open(existing.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (destFd >= 0 || existing == "/" || existing.empty()) break;
    const size_t slash = existing.rfind('/');
    existing = slash == 0 || slash == std::string::npos ? "/" : existing.substr(0, slash);
  }
  bool inside = false;
  for (const std::string& dir : dirs) {
    // By path, and by identity: walking up from the destination through
    // ".." meets the input however either is spelled (a bind alias too).
    struct stat st {};
    inside = IsAtOrBelow(dest, RealPathLoose(dir)) ||
             (destFd >= 0 && ::stat(dir.c_str(), &st) == 0 &&
              ReachesGoingUp(::fcntl(destFd, F_DUPFD_CLOEXEC, 0), static_cast<uint64_t>(st.st_dev),
                             static_cast<uint64_t>(st.st_ino)));
    if (inside) {
      *input = dir;
      break;
    }
  }
  if (destFd >= 0) ::close(destFd);
  return inside;
}

void KEL_CopyManager::LeaveOutHeldInputs() {
  // Each input folder by identity (links in its path followed: what the
  // user chose).
  std::vector<std::pair<uint64_t, uint64_t>> ids(m_inputDirs.size());
  std::set<std::pair<uint64_t, uint64_t>> all;
  for (size_t i = 0; i < m_inputDirs.size(); ++i) {
    struct stat st {};
    if (::stat(m_inputDirs[i].c_str(), &st) != 0) continue;
    ids[i] = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    all.insert(ids[i]);
  }
  std::vector<std::string> kept;
  std::set<std::pair<uint64_t, uint64_t>> keptIds;
  for (size_t i = 0; i < m_inputDirs.size(); ++i) {
    const std::string& path = m_inputDirs[i];
    // The same folder as an input before it, under that name or another
    // (two bind mounts of one folder): its files come with that input, and
    // a move tries to take it out once.
    bool held = std::find(kept.begin(), kept.end(), path) != kept.end() ||
                (ids[i].second && keptIds.count(ids[i]) != 0);
    // The folders above it, walked up through ".." of held descriptors:
    // one of them another input.
    int fd = held || !ids[i].second ? -1
                                    : ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (int depth = 0; fd >= 0 && depth < 4096 && !held; ++depth) {
      const int up = ::openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
      struct stat here {}, above {};
      const bool top = up < 0 || ::fstat(fd, &here) != 0 || ::fstat(up, &above) != 0 ||
                       (above.st_dev == here.st_dev && above.st_ino == here.st_ino);
      ::close(fd);
      fd = up;
      if (top) break;
      const std::pair<uint64_t, uint64_t> id{static_cast<uint64_t>(above.st_dev),
                                             static_cast<uint64_t>(above.st_ino)};
      held = id != ids[i] && all.count(id) != 0;
    }
    if (fd >= 0) ::close(fd);
    if (!held) {
      kept.push_back(path);
      keptIds.insert(ids[i]);
      continue;
    }
    // Its files come with the input that holds it, under that input's name.
    if (GetProcessLog())
      GetProcessLog()->AddError(KEL_PROCOP_SCAN, path.c_str(), "Skipped Directory (Already Scanned)");
    ++m_refusedInputs;
  }
  m_inputDirs = std::move(kept);
}

int KEL_CopyManager::Init(const KEL_CopyOperation* operation, KEL_ConfigObj* params,
                          const std::vector<std::string>& dirs,
                          const std::vector<std::string>& files, const char* destination) {
  ResetAll();
  if (!operation || !m_operation.SetContent(operation)) return 0;
  m_params = params;
  KEL_ProcessOptions* options = m_operation.GetProcessOptions();
  if (!destination || !*destination) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid destination directory");
    return 0;
  }
  char normal[KEL_DEST_NAME_MAX];
  if (!KEL_NormalizePath(destination, normal, sizeof normal, 1)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid destination directory");
    return 0;
  }
  m_destRoot = normal;

  ClearAll();
  m_inputDirs.clear();
  // An input with a ".." component is refused, logged (an error of the
  // run) and left out: the folder the text names there and the one the
  // kernel reaches may differ, and a move would take the text's.
  const bool move = m_operation.GetProcessOptions()->GetDoMove();
  auto refused = [this, move](const std::string& path) {
    if (!KEL_HasParentComponent(path.c_str())) return false;
    if (GetProcessLog()) {
      GetProcessLog()->AddError(move ? KEL_PROCOP_MOVE : KEL_PROCOP_COPY, path.c_str(), "%s - %s",
                                move ? "Not Moved" : "Not Copied",
                                "the path has a \"..\" component");
    }
    ++m_refusedInputs;
    return true;
  };
  std::vector<std::string> inputFiles;
  for (const std::string& file : files) {
    if (!refused(file)) inputFiles.push_back(file);
  }
  // An input that is a link goes as the link, never as the folder it leads
  // to: a copy makes the link and a move moves it, as cp -a and mv do. The
  // walk would take the folder under the link's name instead. Spelled with
  // a trailing "/" or "/." it names the folder the link leads to: a copy
  // takes that folder's content under the link's name, a move refuses it
  // (the link is no folder to move). An input that names nothing there is
  // refused, logged and counted; the others run.
  auto notDone = [this, move](const std::string& path, const std::string& why) {
    if (GetProcessLog())
      GetProcessLog()->AddError(move ? KEL_PROCOP_MOVE : KEL_PROCOP_COPY, path.c_str(), "%s - %s",
                                move ? "Not Moved" : "Not Copied", why.c_str());
    ++m_refusedInputs;
  };
  for (const std::string& dir : dirs) {
    if (refused(dir)) continue;
    const KEL_FolderInput input = KEL_ReadFolderInput(dir);
    if (input.kind == KEL_FolderInputKind::kEntry) {
      inputFiles.push_back(input.path);
    } else if (input.kind == KEL_FolderInputKind::kRefused) {
      notDone(dir, input.error);
    } else if (input.throughLink && move) {
      notDone(dir, "Not a directory");
    } else {
      m_inputDirs.push_back(input.path);
    }
  }
  LeaveOutHeldInputs();
  // The scanner would walk into the copies it is making.
  std::string input;
  if (DestInsideInput(m_inputDirs, &input)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Destination directory is inside an input directory - %s",
               input.c_str());
    return 0;
  }
  if (!KEL_IsPathExists(normal)) {
    if (m_destRoot == "/") {
      KEL_REPORT(KEL_LEVEL_ERROR, "Destination directory does not exist '%s'", normal);
      return 0;
    }
    // Only its last level is made: what stands in the way is named.
    const std::string fault = KEL_DirPathFault(normal);
    if (!fault.empty()) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Unable to create destination directory '%s' (%s)", normal,
                 fault.c_str());
      return 0;
    }
    if (!KEL_CreateDirectory(normal)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Unable to create destination directory '%s'", normal);
      return 0;
    }
  }
  // The destination is held from here on: every folder, file, link and
  // node of the run is made from this descriptor down.
  {
    uint32_t error = 0;
    KEL_NodeId root;
    if (!m_destPin.OpenRoot(normal, &error) || !m_destPin.FolderStatus(&root.device, &root.inode)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Unable to create destination directory '%s'", normal);
      return 0;
    }
    RecordDestDir(m_destRoot, root,
                  KEL_PinnedDir(::fcntl(m_destPin.Fd(), F_DUPFD_CLOEXEC, 0)));
  }

  KEL_QuorConfigUser* user = GetConfigUser();
  m_scanner = std::make_unique<KEL_FileScanner>(user, GetProcessLog());
  m_scanner->SetScanMode(user ? user->GetDefaultProfile()->GetFileScannerMode() : 0);
  m_scanner->SetSubmitDirs(1);
  m_scanner->SetSubmitDirLinks(1);
  // Links are copied as links, so FIFOs, sockets and device nodes are
  // recreated too, never passed over without a word.
  m_scanner->SetSubmitSpecialFiles(1);
  // A source is read, renamed or removed only while it is the scanned file.
  m_scanner->SetRecordScanIdentity(1);
  SetOneFileSystem(m_oneFileSystem);
  m_scanner->SetParams(params);
  // An input file that is a link to a folder is a link entry too.
  m_scanner->SetSubmitLinkInputs(1);
  // An input folder another input walked already is missing from the
  // destination under its own name: the run says so.
  m_scanner->SetLogRepeatedInputs(1);
  m_inputFiles = std::move(inputFiles);
  if (!m_inputFiles.empty() && !m_scanner->AddInputFiles(m_inputFiles)) return 0;
  for (const std::string& dir : m_inputDirs) {
    if (!m_scanner->AddInputDirectory(dir.c_str(), "*")) return 0;
  }
  const int system = user && user->GetAdvancedOption(KEL_ADVOPT_COPY_SYSTEM_FILES);
  m_scanner->SetParseDirFlags(system ? 31 : 23);
  m_scanner->SetInputQueue(&m_freeQueue);
  m_scanner->SetOutputQueue(&m_outputQueue);
  m_scanner->SetFileDelay(options->GetFileDelay());

  if (!KEL_FileTask::MakePool(kTaskCount, &m_freeQueue, &m_tasks)) {
    ClearAll();
    return 0;
  }

  m_fileDelay.store(options->GetFileDelay());
  m_blockDelay.store(options->GetBlockDelay());
  m_perfMode.store(options->GetPerfMode());
  // No worker would leave the run waiting forever. Their threads start
  // with the run, once a move of the whole input in one rename was not
  // possible (StartWorkers).
  const uint32_t count = options->GetStreamCount() ? options->GetStreamCount() : 1;
  for (uint32_t i = 0; i < count; ++i) {
    auto worker = std::unique_ptr<KEL_CopyWorker>(
        new (std::nothrow) KEL_CopyWorker(this, &m_workerQueue, &m_pauseEvent, options));
    if (!worker || !worker->IsValid()) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create copy worker");
      ClearAll();
      return 0;
    }
    worker->SetIndex(i);
    m_workers.push_back(std::move(worker));
  }

  KEL_SearchRuleList* rules = m_operation.GetSearchRules();
  if (!rules->Init(GetConfig(), user, params)) {
    ClearAll();
    return 0;
  }
  m_rulesPresent = rules->GetRuleCount() > 0 ? 1 : 0;

  if (options->GetShowProgress() && !StartCount()) {
    ClearAll();
    return 0;
  }
  return 1;
}

int KEL_CopyManager::StartCount() {
  if (m_scout && m_scout->GetProcessStatus() == 11) m_scout->StopAll();
  KEL_QuorConfigUser* user = GetConfigUser();
  const int follow = user && user->GetAdvancedOption(KEL_ADVOPT_FOLLOW_LINKS);
  // The count walks what the copy walks: into mount points unless the run
  // stays on one file system (a move never enters one).
  const bool enterMounts = !m_operation.GetProcessOptions()->GetDoMove() && !m_oneFileSystem;
  m_scout = std::make_unique<KEL_DirScout>(
      24u | (enterMounts ? static_cast<uint32_t>(KEL_PARSE_ENTER_MOUNTS) : 0u), follow ? 1 : 0);
  return m_scout->Explore(m_inputDirs, &m_inputFiles);
}

uint64_t KEL_CopyManager::RetryNow() const {
  return KEL_GetTickCount64() + m_retryClockSkew.load();
}

void KEL_CopyManager::ReturnFree(KEL_FileTask* task) { m_freeQueue.PutData(task); }

void KEL_CopyManager::SetAbortCode(uint32_t code) { m_pump.Abort(code); }

void KEL_CopyManager::UpdateRates(uint64_t elapsedMs) {
  const double seconds = static_cast<double>(elapsedMs ? elapsedMs : 1) / 1000.0;
  const uint32_t files = m_processedFiles.load();
  const uint64_t bytes = m_processedBytes.load();
  m_tally.filesPerSec.store(files / seconds);
  m_mbPerSec.store(static_cast<double>(bytes) / 1048576.0 / seconds);
  if (m_operation.GetProcessOptions()->GetShowProgress() && m_scout &&
      m_scout->GetProcessStatus() == 1 && files <= m_scout->GetTotalFiles()) {
    const uint64_t total = m_scout->GetTotalSpace();
    // Nothing to measure against: the progress stays where it is.
    if (total > 0) {
      const uint64_t percent = bytes >= total ? 100 : bytes * 100 / total;
      m_tally.progress.store(static_cast<uint32_t>(percent));
    }
  }
}

namespace {

// Counts, through the open folder `dirFd`, what a move file by file counts
// of the tree: every entry but folders (files, links, FIFOs...), each name
// once, with its own length; temporary copies are no one's files.
void CountMovedTree(int dirFd, uint32_t depth, uint64_t* files, uint64_t* bytes) {
  DIR* dir = ::fdopendir(dirFd);
  if (!dir) {
    ::close(dirFd);
    return;
  }
  while (struct dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (name[0] == '.' && (!name[1] || (name[1] == '.' && !name[2]))) continue;
    if (KEL_IsTempDestName(name)) continue;
    // A folder is known by its entry; only other entries need their status
    // (their length).
    struct stat st {};
    if (entry->d_type == DT_DIR) {
      st.st_mode = S_IFDIR;
    } else if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      if (depth >= KEL_PARSE_MAX_DEPTH) continue;
      const int child = ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child >= 0) CountMovedTree(child, depth + 1, files, bytes);
      continue;
    }
    ++*files;
    *bytes += static_cast<uint64_t>(st.st_size);
  }
  ::closedir(dir);
}

}  // namespace

int KEL_CopyManager::MoveWholeInput() {
  // Only where nothing decides file by file: one input folder, no input
  // files, no rules, no mount point in it (a move leaves those, and says
  // so), a destination name not taken, one file system.
  const KEL_ProcessOptions* options = m_operation.GetProcessOptions();
  // (A run with faults armed goes file by file: the faults are meant for
  // its steps.)
  if (!options->GetDoMove() || m_rulesPresent || !m_inputFiles.empty() ||
      m_inputDirs.size() != 1 || KEL_FaultAnyArmed()) {
    return 0;
  }
  const std::string& input = m_inputDirs[0];
  // The input is held from here on, as the walk would hold it.
  KEL_PinnedInputs inputs;
  const KEL_PinnedDir* held = inputs.Pin(input.c_str(), nullptr) ? inputs.Find(input.c_str())
                                                                  : nullptr;
  std::string parent, name, dest, destParent, destName;
  if (input == "/" || !held || !KEL_SplitPinnedPath(input.c_str(), &parent, &name) ||
      !KEL_BuildDestDirName(m_destRoot.c_str(), input.c_str(), input.c_str(), &dest) ||
      !KEL_SplitPinnedPath(dest.c_str(), &destParent, &destName)) {
    return 0;
  }
  if (MountAtOrBelow(*held)) return 0;
  uint32_t error = 0;
  KEL_FileIdentity folder;
  if (!held->Stat(nullptr, &folder, &error)) return 0;
  KEL_PinnedDir from, to;
  // The destination side from the held destination, never looked up again.
  if (!from.OpenRoot(parent.c_str(), &error) || !OpenDestFolder(destParent, &to, nullptr, &error))
    return 0;
  // The entry renamed is the held input (checked just before), and what
  // arrived is checked again: anything else goes back and the walk decides.
  if (!from.Rename(name.c_str(), to, destName.c_str(), &folder, 1, &error)) return 0;
  KEL_FileIdentity arrived;
  if (!to.Stat(destName.c_str(), &arrived, nullptr) || !KEL_SameInode(arrived, folder)) {
    to.Rename(destName.c_str(), from, name.c_str(), nullptr, 1, &error);
    return 0;
  }
  uint64_t files = 0, bytes = 0;
  const int top = ::openat(held->Fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (top >= 0) CountMovedTree(top, 0, &files, &bytes);
  m_processedFiles.store(static_cast<uint32_t>(files));
  m_doneFiles.store(static_cast<uint32_t>(files));
  m_processedBytes.store(bytes);
  m_movedWhole = 1;
  return 1;
}

int KEL_CopyManager::StartWorkers() {
  for (auto& worker : m_workers) {
    if (!worker->Start()) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create copy worker");
      return 0;
    }
  }
  return 1;
}

int KEL_CopyManager::DoProcess() {
  const uint64_t started = KEL_GetTickCount64();
  if (MoveWholeInput()) {
    m_elapsedMs.store(std::max<uint64_t>(KEL_GetTickCount64() - started, 1));
    UpdateRates(m_elapsedMs.load());
    m_tally.progress.store(100);
    return 1;
  }
  if (!StartWorkers()) return 0;
  if (!m_scanner || !m_scanner->StartProcess()) return 0;
  KEL_WritePump::Steps steps;
  steps.failed = [this] { return m_workerFailed.load(); };
  steps.next = [this](uint32_t scannerState, KEL_FileTask** task) {
    return GetNextTask(scannerState, task);
  };
  steps.file = [this](KEL_FileTask* task) { return HandleFileTask(task); };
  steps.folder = [this](KEL_FileTask* task) { HandleDirTask(task); };
  steps.rates = [this](uint64_t elapsedMs) { UpdateRates(elapsedMs); };
  steps.finalRates = [this](uint64_t elapsedMs) {
    if (m_processedFiles.load() > 0) {
      UpdateRates(elapsedMs);
    } else {
      m_tally.filesPerSec.store(0);
      m_mbPerSec.store(0);
    }
  };
  if (!m_pump.Run(m_scanner.get(), steps)) return 0;
  // What the walk left out as too deep for a path (logged by the walk) is
  // missing from the copy: each is an error of the run.
  m_tally.errorFiles.fetch_add(static_cast<uint32_t>(m_scanner->GetTooLong().size()));
  m_tally.progress.store(100);
  return 1;
}

int KEL_CopyManager::GetCountedTotals(uint32_t* files, uint64_t* bytes) const {
  if (!m_scout || m_scout->GetProcessStatus() != 1) return 0;
  if (files) *files = m_scout->GetTotalFiles();
  if (bytes) *bytes = m_scout->GetTotalSpace();
  return 1;
}

void KEL_CopyManager::SetOneFileSystem(int value) {
  m_oneFileSystem = value;
  if (m_scanner) {
    m_scanner->SetMountPoints(m_operation.GetProcessOptions()->GetDoMove() || value
                                  ? KEL_SCAN_MOUNTS_LOG
                                  : KEL_SCAN_MOUNTS_ENTER);
  }
  // A count already under way counts again with the same walk.
  if (m_scout && !StartCount()) m_scout.reset();
}

void KEL_CopyManager::SetUnbufferedIo(int value) {
  for (auto& worker : m_workers) worker->SetUnbuffered(value);
}

size_t KEL_CopyManager::GetPendingCount() { return m_pump.GetPendingCount(); }

int KEL_CopyManager::GetNextTask(uint32_t scannerState, KEL_FileTask** out) {
  KEL_Event* stop = GetStopEvent();
  const KEL_ProcessOptions* options = m_operation.GetProcessOptions();
  const size_t pending = GetPendingCount();
  const bool retryMode =
      pending > 0 && (pending >= options->GetMaxPendingTask() || scannerState != 11);
  if (retryMode) return m_pump.NextRetry(out);
  KEL_FileTask* task = nullptr;
  if (!m_outputQueue.GetData(&task, kStep)) return 0;
  if (task->GetTaskType() != KEL_FileTaskKind::kDirectory && m_rulesPresent &&
      !m_operation.GetSearchRules()->Evaluate(task, stop)) {
    ReturnFree(task);
    return 0;
  }
  *out = task;
  return 1;
}

int KEL_CopyManager::HandleFileTask(KEL_FileTask* task) {
  const KEL_ProcessOptions* options = m_operation.GetProcessOptions();
  const char* source = task->GetFullName();
  if (task->GetTryCount() == 0) {
    std::string dest;
    // Never a copy onto its own source: by name, and by identity for a
    // destination that names the source another way (a link, a hard link).
    if (!KEL_BuildDestFileName(m_destRoot.c_str(), task->GetScanRoot(), task->GetDirName(),
                               task->GetFileName(), task->IsDirectScan(), &dest) ||
        dest == source || KEL_IsSameFile(source, dest.c_str())) {
      KEL_REPORT(KEL_LEVEL_ERROR,
                 "KEL_CopyManager::BuildDestFileName: source and destination file names are "
                 "identical.");
      ReturnFree(task);
      m_tally.errorFiles.fetch_add(1);
      SetAbortCode(112);
      return 1;
    }
    task->SetDestFileName(dest.c_str());
  }
  const char* dest = task->GetDestFileName();
  if (!m_linkedDestDirs.empty()) {
    const std::string destPath = dest;
    const size_t slash = destPath.rfind('/');
    const char* refused =
        slash != std::string::npos ? UnderLinkedDestDir(destPath.substr(0, slash)) : nullptr;
    if (refused) {
      if (GetProcessLog()) GetProcessLog()->AddError(KEL_PROCOP_COPY, dest, "%s", refused);
      m_tally.errorFiles.fetch_add(1);
      ReturnFree(task);
      return 1;
    }
  }
  struct stat st;
  const bool exists = lstat(dest, &st) == 0;
  const uint32_t mode = options->GetOverwriteMode();
  if (exists) {
    if (mode == KEL_OVERWRITE_SKIP ||
        (mode == KEL_OVERWRITE_IF_NEWER && !KEL_IsSourceNewer(source, dest))) {
      ReturnFree(task);  // skipped: no counter changes
      return 1;
    }
    if (mode == KEL_OVERWRITE_GEN_NAME && !GenerateUniqueDestName(task)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_CopyManager::DoProcess: error generating unique dest name.");
      ReturnFree(task);
      return 0;
    }
  }
  if (options->GetDoMove()) {
    uint32_t error = 0;
    KEL_CopyWorker::RunBeforeSourceCheckHook(task);
    if (PinnedRename(task, mode == KEL_OVERWRITE_GEN_NAME ? 0 : 1, &error)) {
      {
        std::lock_guard<std::mutex> lock(m_counterMutex);
        m_processedFiles.fetch_add(1);
        m_doneFiles.fetch_add(1);
        m_processedBytes.fetch_add(task->GetSize());
        m_consErrors = 0;
      }
      ReturnFree(task);
      return 1;
    }
    // Another file system (or a refused rename): the workers copy and delete.
  }
  if (!m_workerQueue.PutData(task)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_CopyManager::DoProcess: WorkerQueue Push Error");
    ReturnFree(task);
    return 0;
  }
  return 1;
}

// A move within one file system: the source entry is renamed from its
// folder, pinned from the root it was found under, into the destination
// folder, pinned from the destination root, and only while it is still the
// file that was scanned. Neither side follows a link on the way, so a folder
// swapped for a link after the walk redirects nothing. 0 leaves the file to
// the workers (another file system, a refused rename, a folder that could
// not be pinned).
int KEL_CopyManager::PinnedRename(KEL_FileTask* task, int replace, uint32_t* error) {
  const char* source = task->GetFullName();
  const char* dest = task->GetDestFileName();
  std::string sourceFolder, sourceName, destFolder, destName;
  if (!KEL_SplitPinnedPath(source, &sourceFolder, &sourceName) ||
      !KEL_SplitPinnedPath(dest, &destFolder, &destName)) {
    return 0;
  }
  KEL_PinnedDir from, to;
  // The source side starts at the input the run holds, never at its path.
  const std::string root = KEL_PinnedRootOf(task->GetScanRoot(), source);
  const KEL_PinnedDir* input = root.empty() ? nullptr : GetPinnedInputs().Find(root.c_str());
  if (!input) {
    *error = KEL_PINNED_ERR_INPUT_CHANGED;
    return 0;
  }
  if (!from.OpenBelowNoMounts(*input, root.c_str(), sourceFolder.c_str(), error)) return 0;
  KEL_NodeId destId;
  if (!OpenDestFolder(destFolder, &to, &destId, error)) return 0;
  const KEL_FileIdentity* scanned = task->GetScanIdentity();
  // Renaming one name of a file with several changes its change time for the
  // others: those are still the scanned file when node, length and
  // modification match, and move as the same file.
  KEL_FileIdentity now;
  if (scanned && task->GetLinkCount() > 1 && from.Stat(sourceName.c_str(), &now, nullptr) &&
      KEL_SameInode(*scanned, now) && now.size == scanned->size &&
      now.mtimeSec == scanned->mtimeSec && now.mtimeNsec == scanned->mtimeNsec) {
    scanned = &now;
  }
  return from.Rename(sourceName.c_str(), to, destName.c_str(), scanned, replace ? 0 : 1, error);
}

void KEL_CopyManager::HandleDirTask(KEL_FileTask* task) {
  std::string dest;
  uint32_t error = 0;
  if (!KEL_BuildDestDirName(m_destRoot.c_str(), task->GetScanRoot(), task->GetDirName(), &dest)) {
    error = 117;
    if (GetProcessLog()) {
      char text[256];
      KEL_QuorGetErrorDescr(error, text, sizeof text);
      GetProcessLog()->AddError(KEL_PROCOP_COPY, task->GetDirName(), "Cannot Create Directory (%s)",
                                text);
    }
  } else if (CreateDestDir(task->GetDirName(), dest.c_str(), &error)) {
    error = 0;
  }
  if (error != 0) {
    m_tally.errorFiles.fetch_add(1);
    if (m_abortOnCritical) SetAbortCode(error);
  }
  ReturnFree(task);
}

void KEL_CopyManager::RecordDestDir(const std::string& folder, const KEL_NodeId& id,
                                    KEL_PinnedDir held) {
  // Folders held for the workers at most: as many as the walk may hold
  // (a share of the descriptors the process may open); each worker's copy
  // keeps one open while it writes there.
  const size_t kHeldFolders = std::max<size_t>(16, KEL_HeldFolder::GetLimit());
  std::lock_guard<std::mutex> lock(m_destMutex);
  DestDir& dir = m_destDirs[folder];
  dir.id = id;
  if (!held.IsOpen()) return;
  dir.held = std::make_shared<const KEL_PinnedDir>(std::move(held));
  m_heldOrder.push_back(folder);
  if (m_heldOrder.size() > kHeldFolders) {
    const auto old = m_destDirs.find(m_heldOrder.front());
    if (old != m_destDirs.end()) old->second.held.reset();
    m_heldOrder.pop_front();
  }
}

std::shared_ptr<const KEL_PinnedDir> KEL_CopyManager::HoldDestFolder(const std::string& folder,
                                                                     KEL_NodeId* id,
                                                                     uint32_t* error) {
  {
    std::lock_guard<std::mutex> lock(m_destMutex);
    const auto known = m_destDirs.find(folder);
    if (known != m_destDirs.end() && known->second.held) {
      *id = known->second.id;
      if (error) *error = 0;
      return known->second.held;
    }
  }
  KEL_PinnedDir dir;
  if (!OpenDestFolder(folder, &dir, id, error)) return nullptr;
  return std::make_shared<const KEL_PinnedDir>(std::move(dir));
}

int KEL_CopyManager::OpenDestFolder(const std::string& folder, KEL_PinnedDir* out, KEL_NodeId* id,
                                    uint32_t* error) const {
  auto fail = [error](uint32_t code) {
    if (error) *error = code;
    return 0;
  };
  const size_t n = m_destRoot.size();
  if (folder.compare(0, n, m_destRoot) != 0 ||
      (m_destRoot != "/" && folder.size() > n && folder[n] != '/')) {
    return fail(KEL_PINNED_ERR_OUTSIDE);
  }
  // One look-up from the held root that follows no link on the way (a
  // walk one name at a time where the kernel cannot).
  KEL_PinnedDir dir(KEL_PinnedOpenBeneath(m_destPin.Fd(), folder.substr(n)));
  struct stat st {};
  if (!dir.IsOpen()) return fail(errno == ELOOP ? KEL_PINNED_ERR_NOT_FOLDER : KEL_MapErrno(errno));
  if (::fstat(dir.Fd(), &st) != 0 || !S_ISDIR(st.st_mode)) return fail(KEL_PINNED_ERR_CHANGED);
  const KEL_NodeId now{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  {
    std::lock_guard<std::mutex> lock(m_destMutex);
    const auto known = m_destDirs.find(folder);
    if (known != m_destDirs.end() &&
        (known->second.id.device != now.device || known->second.id.inode != now.inode)) {
      return fail(KEL_PINNED_ERR_CHANGED);
    }
  }
  *out = std::move(dir);
  if (id) *id = now;
  if (error) *error = 0;
  return 1;
}

int KEL_CopyManager::DestFolderUnchanged(const std::string& folder, const KEL_NodeId& id) const {
  // The root itself is the held folder.
  if (folder.size() <= m_destRoot.size()) return folder == m_destRoot ? 1 : 0;
  const char* rest = folder.c_str() + m_destRoot.size();
  while (*rest == '/') ++rest;
  struct stat st {};
  return ::fstatat(m_destPin.Fd(), rest, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
                 static_cast<uint64_t>(st.st_dev) == id.device &&
                 static_cast<uint64_t>(st.st_ino) == id.inode
             ? 1
             : 0;
}

void KEL_CopyManager::RefuseChangedDestDir(const char* destDir, uint32_t* error) {
  if (!UnderLinkedDestDir(destDir)) m_linkedDestDirs.emplace_back(destDir, KEL_DEST_DIR_CHANGED_TEXT);
  if (GetProcessLog())
    GetProcessLog()->AddError(KEL_PROCOP_COPY, destDir, KEL_DEST_DIR_CHANGED_TEXT);
  if (error) *error = KEL_PINNED_ERR_CHANGED;
}

int KEL_CopyManager::CreateDestDir(const char* sourceDir, const char* destDir, uint32_t* error) {
  char text[256];
  uint32_t code = 0;
  if (UnderLinkedDestDir(destDir)) {
    if (error) *error = KEL_MapErrno(ELOOP);
    return 0;
  }
  const std::string path = destDir;
  if (path == m_destRoot) return 1;  // held since Init
  std::string parentPath, name;
  std::shared_ptr<const KEL_PinnedDir> held;
  KEL_NodeId parentId;
  // The level above as the run holds it (it came first), and only while it
  // is still at its place: a level moved away gets nothing more.
  if (!KEL_SplitPinnedPath(destDir, &parentPath, &name) ||
      !(held = HoldDestFolder(parentPath, &parentId, &code)) ||
      !DestFolderUnchanged(parentPath, parentId)) {
    RefuseChangedDestDir(destDir, error);
    return 0;
  }
  const KEL_PinnedDir& parent = *held;
  struct stat st {};
  if (::fstatat(parent.Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
    // Nothing is written through a link in the destination: the subtree
    // fails instead (its files are refused as they come).
    m_linkedDestDirs.emplace_back(destDir, "Destination Is A Link");
    if (GetProcessLog()) GetProcessLog()->AddError(KEL_PROCOP_COPY, destDir, "Destination Is A Link");
    if (error) *error = KEL_MapErrno(ELOOP);
    return 0;
  }
  // Made private (its source's mode follows at the end, once its contents
  // are in) and from the held folder above.
  bool made = false;
  if (st.st_mode == 0) {
    int err = KEL_FaultHit(KEL_FAULT_MKDIR);
    if (!err && ::mkdirat(parent.Fd(), name.c_str(), 0700) != 0 && errno != EEXIST) err = errno;
    if (err) {
      code = KEL_MapErrno(err);
      KEL_QuorGetErrorDescr(code, text, sizeof text);
      if (GetProcessLog())
        GetProcessLog()->AddError(KEL_PROCOP_COPY, destDir, "Cannot Create Directory (%s)", text);
      if (error) *error = code;
      return 0;
    }
    made = true;
  }
  KEL_PinnedDir dir;
  KEL_NodeId id;
  if (!dir.OpenChild(parent, name.c_str(), &code) || !dir.FolderStatus(&id.device, &id.inode)) {
    if (code == KEL_PINNED_ERR_NOT_FOLDER && !made) {
      // A file of that name: no folder can be made there.
      KEL_QuorGetErrorDescr(KEL_MapErrno(EEXIST), text, sizeof text);
      if (GetProcessLog())
        GetProcessLog()->AddError(KEL_PROCOP_COPY, destDir, "Cannot Create Directory (%s)", text);
      if (error) *error = KEL_MapErrno(EEXIST);
      return 0;
    }
    RefuseChangedDestDir(destDir, error);
    return 0;
  }
  if (!made) {
    RecordDestDir(path, id, std::move(dir));
    return 1;
  }
  struct stat source {};
  if (sourceDir && ::stat(sourceDir, &source) == 0 && S_ISDIR(source.st_mode)) {
    CreatedDir created;
    created.dest = destDir;
    created.mode = source.st_mode & 07777;
    created.atimeSec = source.st_atim.tv_sec;
    created.atimeNsec = source.st_atim.tv_nsec;
    created.mtimeSec = source.st_mtim.tv_sec;
    created.mtimeNsec = source.st_mtim.tv_nsec;
    std::lock_guard<std::mutex> lock(m_createdMutex);
    m_createdDirs.push_back(std::move(created));
  }
  // The owner, ACLs and extended attributes go now, through the folder
  // made (its mode and times after its contents).
  const uint32_t bits =
      GetFileMetaBits() & (kCritical | KEL_META_ACL | KEL_META_XATTRS);
  const bool kept = !bits || KEL_CopyFileMetaDataFd(sourceDir, dir.Fd(), bits, &code);
  RecordDestDir(path, id, std::move(dir));
  if (!kept) {
    KEL_QuorGetErrorDescr(code, text, sizeof text);
    if (GetProcessLog())
      GetProcessLog()->AddError(KEL_PROCOP_COPY, destDir, "Cannot Copy Meta Data (%s)", text);
    if (error) *error = code;
    return 0;
  }
  return 1;
}

const char* KEL_CopyManager::UnderLinkedDestDir(const std::string& destDir) const {
  for (const auto& [linked, text] : m_linkedDestDirs) {
    if (destDir.compare(0, linked.size(), linked) == 0 &&
        (destDir.size() == linked.size() || destDir[linked.size()] == '/')) {
      return text;
    }
  }
  return nullptr;
}

void KEL_CopyManager::FinishCreatedDirs() {
  std::vector<CreatedDir> dirs;
  {
    std::lock_guard<std::mutex> lock(m_createdMutex);
    dirs.swap(m_createdDirs);
  }
  const uint32_t meta = GetFileMetaBits();
  const bool times = (meta & (KEL_COPY_META_TIME | KEL_COPY_META_DTIME)) != 0;
  const bool owner = (meta & KEL_COPY_META_OWNER) != 0;
  // Deepest first: a folder's own times change while its children are set.
  std::sort(dirs.begin(), dirs.end(),
            [](const CreatedDir& a, const CreatedDir& b) { return a.dest.size() > b.dest.size(); });
  for (const CreatedDir& dir : dirs) {
    // The folder this run made, as the run still holds it (else reached
    // from the held root again), never a link or another folder put in its
    // place since.
    std::shared_ptr<const KEL_PinnedDir> held;
    {
      std::lock_guard<std::mutex> lock(m_destMutex);
      const auto known = m_destDirs.find(dir.dest);
      if (known != m_destDirs.end()) held = known->second.held;
    }
    KEL_PinnedDir opened;
    if (!held) {
      KEL_PinnedDir found;
      uint32_t error = 0;
      if (!OpenDestFolder(dir.dest, &found, nullptr, &error)) continue;
      // Opened for its mode and times (the look-up gives a path handle).
      opened = KEL_PinnedDir(::openat(found.Fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (!opened.IsOpen()) continue;
    }
    const int fd = held ? held->Fd() : opened.Fd();
    // Set-id bits travel only with the owner.
    const mode_t mode = static_cast<mode_t>(dir.mode & (owner ? 07777u : 01777u));
    uint32_t failed = 0;
    if (::fchmod(fd, mode) != 0) failed = KEL_MapErrno(errno);
    if (times) {
      const struct timespec ts[2] = {{dir.atimeSec, dir.atimeNsec}, {dir.mtimeSec, dir.mtimeNsec}};
      if (::futimens(fd, ts) != 0 && !failed) failed = KEL_MapErrno(errno);
    }
    if (failed && GetProcessLog()) {
      char text[256];
      KEL_QuorGetErrorDescr(failed, text, sizeof text);
      GetProcessLog()->AddError(KEL_PROCOP_COPY, dir.dest.c_str(), "Cannot Copy Meta Data (%s)",
                                text);
    }
  }
}

uint32_t KEL_CopyManager::GetFileMetaBits() const {
  const KEL_ProcessOptions* options = m_operation.GetProcessOptions();
  const uint32_t bits = options->GetCopyMetaData();
  return options->GetDoMove() ? bits | KEL_META_ALL_MOVE : bits;
}

void KEL_CopyManager::ReportLostMetaData(const char* dest, uint32_t lost) {
  if (!lost) return;
  const std::string text = KEL_LostMetaDataNames(lost);
  if (GetProcessLog())
    GetProcessLog()->AddError(KEL_PROCOP_COPY, dest, "Cannot Copy Meta Data (%s)", text.c_str());
  m_tally.errorFiles.fetch_add(1);
}

int KEL_CopyManager::ClaimHardLink(uint64_t device, uint64_t inode, KEL_Event* stop,
                                   std::string* first, KEL_FileIdentity* copied, int known,
                                   KEL_NodeId* firstNode) {
  std::unique_lock<std::mutex> lock(m_linkMutex);
  const auto key = std::make_pair(device, inode);
  for (;;) {
    auto it = m_linkGroups.find(key);
    // A name the walk saw with one link may be the last of a file whose
    // other names this move already took: only such a file is looked up.
    if (known && (it == m_linkGroups.end() || it->second.left == 0)) return 0;
    if (it == m_linkGroups.end() || it->second.state == 2) {
      m_linkGroups[key] = LinkGroup{};
      return 1;
    }
    if (it->second.state == 1) {
      // One later name at a time: a move removes each source name, which
      // changes the node that the next name is checked against.
      it->second.state = 3;
      if (it->second.left) --it->second.left;
      *first = it->second.dest;
      *copied = it->second.copied;
      if (firstNode) *firstNode = it->second.node;
      return 2;
    }
    if (IsSet(stop)) return 0;  // the copy ends canceled anyway
    m_linkChanged.wait_for(lock, std::chrono::milliseconds(kStep));
  }
}

void KEL_CopyManager::FinishHardLink(uint64_t device, uint64_t inode, const char* dest,
                                     const KEL_FileIdentity& copied,
                                     const KEL_NodeId& firstNode) {
  {
    std::lock_guard<std::mutex> lock(m_linkMutex);
    LinkGroup& group = m_linkGroups[std::make_pair(device, inode)];
    const bool firstCopy = group.state == 0;
    group.state = dest ? 1 : 2;  // a later name that was linked gives the first copy back
    group.dest = dest ? dest : "";
    group.copied = copied;
    group.node = firstNode;
    // The names still to come: those the copied file had besides this one.
    if (firstCopy) group.left = copied.links > 1 ? copied.links - 1 : 0;
  }
  m_linkChanged.notify_all();
}

int KEL_CopyManager::GenerateUniqueDestName(KEL_FileTask* task) {
  std::string name;
  if (!task || !KEL_GenerateUniqueDestName(task->GetDestFileName(), &name)) return 0;
  task->SetDestFileName(name.c_str());
  return 1;
}

void KEL_CopyManager::AddTotalSpace(uint64_t bytes) { m_processedBytes.fetch_add(bytes); }

int KEL_CopyManager::ReleaseTask(KEL_FileTask* task) {
  if (!task) return 0;
  const KEL_ProcessOptions* options = m_operation.GetProcessOptions();
  if (options->GetDoMove() && !m_rulesPresent && task->IsLastFileInDirectory()) {
    // Fails while other files of the folder are still on their way: the
    // folder is tried again at the end of a clean move.
    // Through the held input: never a folder a swapped link leads to.
    if (KEL_PinnedRemoveInputFolder(GetPinnedInputs(), task->GetScanRoot(), task->GetDirName(), 0,
                                    0) != 0) {
      std::lock_guard<std::mutex> lock(m_pendingDirMutex);
      m_pendingDirs.emplace_back(task->GetScanRoot(), task->GetDirName());
    }
  }
  if (task->GetStatus() != 0) {
    std::lock_guard<std::mutex> lock(m_counterMutex);
    m_processedFiles.fetch_add(1);
    m_doneFiles.fetch_add(1);
    m_consErrors = 0;
  } else {
    m_pump.Failed(task, options->GetRetryCount(), options->GetRetryTimeOut(), &m_processedFiles);
  }
  ReturnFree(task);
  return 1;
}

void KEL_CopyManager::ClearWorkingData() {
  // Workers first: each takes a cancel task or sees its stop event.
  m_pump.StopWorkers(&m_workers, "Cannot create cancel task");
  if (m_scanner) {
    if (m_scanner->GetProcessStatus() != 10) m_scanner->StopAll();
  }
  if (m_scout && m_scout->GetProcessStatus() == 11) m_scout->StopAll();
  m_pump.DrainQueues();
}

void KEL_CopyManager::ClearAll() {
  ClearWorkingData();
  KEL_FileTask* task = nullptr;
  while (m_freeQueue.GetData(&task, 0)) {
  }
  m_tasks.clear();
  m_scanner.reset();
  m_scout.reset();
  m_pump.ClearPending();
}

int KEL_CopyManager::StopProcess(int canceled) {
  SetStopping(1);
  m_pauseEvent.Set();
  StopEngineThread(kStopWaitMs, "KEL_CopyManager::StopProcess");
  if (canceled) m_stopped.store(1);
  ClearWorkingData();

  // Records still waiting for a retry are failures of this run.
  m_pump.FailPending();
  if (IsSet(&m_abortEvent)) SetAbort(1);

  // Every worker has ended: the folders' own modes and times go last.
  FinishCreatedDirs();
  const KEL_ProcessOptions* options = m_operation.GetProcessOptions();
  if (!m_stopped.load() && !IsAbort() && GetProcessStatus() != KEL_STATE_FAILED &&
      options->GetDoMove() && !m_rulesPresent && m_tally.errorFiles.load() == 0 && !m_movedWhole) {
    std::vector<std::pair<std::string, std::string>> dirs;  // input, folder
    {
      std::lock_guard<std::mutex> lock(m_pendingDirMutex);
      dirs.swap(m_pendingDirs);
    }
    for (const std::string& dir : m_inputDirs) {
      if (dir != "/") dirs.emplace_back(dir, dir);
    }
    // A folder its last file put on the list and that is an input too is
    // tried (and told) once.
    std::set<std::pair<std::string, std::string>> tried;
    for (const auto& [root, dir] : dirs) {
      if (!tried.emplace(root, dir).second) continue;
      // Only folders that are empty (or become so) go, through the held
      // input; a folder already gone is no failure.
      const uint32_t error =
          KEL_PinnedRemoveInputFolder(GetPinnedInputs(), root.c_str(), dir.c_str(), 1, 0);
      if (error != 0 && error != 113) {
        char text[256];
        KEL_QuorGetErrorDescr(error, text, sizeof text);
        if (GetProcessLog()) {
          GetProcessLog()->AddError(KEL_PROCOP_DEL, dir.c_str(), "Error Deleting Directory (%s)",
                                    text);
        }
      }
    }
  }

  // The inputs refused at the start count once, after the folders of the
  // others had their chance to go.
  m_tally.errorFiles.fetch_add(std::exchange(m_refusedInputs, 0u));
  // Every failure the run logged counts, the walk's own (a mount point or
  // cycle passed over, a folder that could not be read) and a folder's
  // mode or removal too: a run with errors never shows 0 of them.
  if (GetProcessLog()) {
    const uint32_t logged = GetProcessLog()->GetErrorCount();
    if (logged > m_tally.errorFiles.load()) m_tally.errorFiles.store(logged);
  }

  m_results.Clear();
  char space[64] = "", time[64] = "", perf[64];
  KEL_FormatSize(m_processedBytes.load(), space, sizeof space);
  KEL_FormatTime(m_elapsedMs.load(), time, sizeof time);
  std::snprintf(perf, sizeof perf, "%.2f MB/Sec", m_mbPerSec.load());
  m_results.AddField("Total Files", m_processedFiles.load());
  m_results.AddField("Total Space", space);
  m_results.AddField("Process Time", time);
  m_results.AddField("Performance", perf);

  SetFinalStatus(m_stopped.load());
  SetStopping(0);
  return 1;
}

uint32_t KEL_CopyManager::GetErrorFiles() { return m_tally.errorFiles.load(); }
const KEL_PinnedInputs& KEL_CopyManager::GetPinnedInputs() const {
  static const KEL_PinnedInputs kNone;
  return m_scanner ? m_scanner->GetPinnedInputs() : kNone;
}

uint32_t KEL_CopyManager::GetTotalFiles() { return m_processedFiles.load(); }
uint64_t KEL_CopyManager::GetTotalSpace() { return m_processedBytes.load(); }

int KEL_CopyManager::UpdateStatusString() {
  char space[64] = "";
  KEL_FormatSize(m_processedBytes.load(), space, sizeof space);
  char text[256];
  std::snprintf(text, sizeof text, "Total: %s, Files: %ld, Perf: %.2f MB/sec", space,
                static_cast<long>(m_processedFiles.load()), m_mbPerSec.load());
  SetStatusString(text);
  return 1;
}

int KEL_CopyManager::BuildProgressString(char* buffer, size_t length) {
  if (!buffer || length == 0) return 0;
  char space[64] = "";
  KEL_FormatSize(m_processedBytes.load(), space, sizeof space);
  const uint32_t files = m_processedFiles.load();
  std::snprintf(buffer, length, "%s: %ld File%s, %s",
                m_operation.GetProcessOptions()->GetDoMove() ? "Moved" : "Copied",
                static_cast<long>(files), files == 1 ? "" : "s", space);
  return 1;
}

int KEL_CopyManager::GetStatusValue(uint32_t row, char* buffer, size_t length) {
  return FormatStatusRow(row, m_processedFiles.load(), m_processedBytes.load(), m_mbPerSec.load(),
                         "MB/Sec", m_elapsedMs.load(), buffer, length);
}

// --- the saved command and the starter -----------------------------------

KEL_CopyCommandOperation::KEL_CopyCommandOperation(KEL_QuorConfigUser* user, uint32_t type)
    : m_user(user), m_type(type), m_operation(user) {
  m_operation.GetProcessOptions()->SetDoMove(type == 7 ? 1 : 0);
}

int KEL_CopyCommandOperation::Deserialize(const KEL_ConfigObj* data) {
  const int ok = m_operation.Deserialize(data);
  // The command's type says whether it moves.
  m_operation.GetProcessOptions()->SetDoMove(m_type == 7 ? 1 : 0);
  return ok;
}

int KEL_CopyCommandOperation::ExportXml(KEL_XmlExporter* exporter, uint32_t /*level*/) const {
  return m_operation.ExportXml(exporter);
}

int KEL_CopyCommandOperation::ImportXml(const KEL_XmlElement* element, KEL_Command* command) {
  return m_operation.ImportXml(command, element);
}

int KEL_CopyCommandOperation::InitDefaultOptions() {
  *m_operation.GetProcessOptions() = KEL_ProcessOptions();
  m_operation.GetProcessOptions()->SetDoMove(m_type == 7 ? 1 : 0);
  return 1;
}

int KEL_StartCopyEngine(KEL_TaskManager* manager, const KEL_CommandOperation* operation,
                        const KEL_ProcessOptions* options, const KEL_List<uint32_t>* dirs,
                        const KEL_List<uint32_t>* files, const char* name, KEL_TaskRef* out,
                        uint32_t startMode, KEL_ActionCtrl* ctrl) {
  char report[64];
  snprintf(report, sizeof(report), "%s Command ...",
           options && options->GetDoMove() ? "Move" : "Copy");
  return KEL_StartEngineTask<KEL_TASK_COPY>(manager, report, operation, dirs, files, name, out,
                                            startMode, ctrl, KEL_GetPrivilegedCopyFlags(options));
}

int KEL_DoCopy(KEL_TaskManager* manager, const KEL_CopyCommandOperation* operation,
               const KEL_List<uint32_t>* dirs, const KEL_List<uint32_t>* files, const char* name,
               KEL_TaskRef* out, uint32_t startMode, KEL_ActionCtrl* ctrl) {
  if (!manager || !operation) return 0;
  return KEL_StartCopyEngine(manager, operation, operation->GetOperation()->GetProcessOptions(),
                             dirs, files, name, out, startMode, ctrl);
}

namespace {

KEL_QuorProcessManager* BuildCopy(KEL_TaskManager* manager, const tagKEL_STARTER_ARGS& args) {
  return KEL_BuildEngine<KEL_CopyCommandOperation, KEL_CopyManager>(
      manager, args, "KEL_CopyManager", "copy",
      [&](KEL_CopyManager* engine, const KEL_CopyCommandOperation* operation) {
        const KEL_CopyOperation* op = operation->GetOperation();
        return engine->Init(op, manager->GetParams(), KEL_InputNames(args.dirs),
                            KEL_InputNames(args.files), op->GetDestDirectory());
      });
}

int RunCopyCommand(KEL_TaskManager* manager, KEL_CommandOperation* operation, uint32_t commandType,
                   const char* name, const KEL_List<uint32_t>* dirs,
                   const KEL_List<uint32_t>* files, uint32_t startMode) {
  auto* copy = dynamic_cast<KEL_CopyCommandOperation*>(operation);
  if (!copy) return 0;
  copy->GetOperation()->GetProcessOptions()->SetDoMove(commandType == 7 ? 1 : 0);
  return KEL_DoCopy(manager, copy, dirs, files, name, nullptr, startMode, nullptr);
}

std::unique_ptr<KEL_CommandOperation> MakeCopyOperation(KEL_QuorConfigUser* user, uint32_t type) {
  return std::make_unique<KEL_CopyCommandOperation>(user, type);
}

}  // namespace

const tagKEL_ENGINE_DESCRIPTOR KEL_CopyEngineDescriptor = {
    .name = "copy and move",
    .taskTypes = KEL_ENGINE_TYPE(KEL_TASK_COPY),
    .commandTypes = KEL_ENGINE_TYPE(6) | KEL_ENGINE_TYPE(7),
    .builder = BuildCopy,
    .runner = RunCopyCommand,
    .operationFactory = MakeCopyOperation,
    .changesFiles = 1,
};
