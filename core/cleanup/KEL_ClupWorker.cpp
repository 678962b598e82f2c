#include "core/cleanup/KEL_ClupWorker.h"

#include <sys/stat.h>

#include <string>

#include "core/base/KEL_ProcessOptions.h"
#include "core/cleanup/KEL_ClupManager.h"
#include "core/config/libquor.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/pipeline/KEL_PinnedFile.h"
#include "platform/report/KEL_Report.h"
#include "platform/sync/KEL_Event.h"
#include "platform/sync/KEL_Wait.h"

namespace {

constexpr uint32_t kTaskScanDelayMs = 200;
constexpr uint32_t kTaskCleanDelayMs = 100;
constexpr uint32_t kLogTypeCleanup = 9;
constexpr uint32_t kErrInvalidParameter = 119;
constexpr uint32_t kErrAccessingFile = 126;
// A thread that cannot start leaves the worker failed; a stop of an idle
// worker is no news.
const KEL_WorkerFrame kFrame{.owner = "KEL_ClupWorker",
                             .alreadyRunning = "already running",
                             .notRunning = nullptr,
                             .startFailure = "KEL_ClupWorker::Start: cannot start process thread",
                             .startFailedState = KEL_CLUP_WORKER_FAILED};

}  // namespace

KEL_ClupWorker::KEL_ClupWorker(KEL_ClupManager* manager)
    : KEL_WorkerThread(kFrame), m_manager(manager) {
  if (!manager) m_valid = 0;
}

KEL_ClupWorker::~KEL_ClupWorker() {
  // The thread must have ended before the members it reads go.
  Unlock("KEL_ClupWorker::~KEL_ClupWorker");
}

uint32_t KEL_ClupWorker::ThreadFunc() {
  KEL_Event* stop = GetStopEvent();
  int ok = 0;
  switch (m_manager->GetProcessMode()) {
    case KEL_CLUP_MODE_SCAN: ok = ScanTasks(stop); break;
    case KEL_CLUP_MODE_CLEANUP: ok = CleanTasks(stop); break;
    default:
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_ClupWorker::ThreadFunc: unsupported process mode - %ld",
                 static_cast<long>(m_manager->GetProcessMode()));
      break;
  }
  SetStatus(ok ? KEL_CLUP_WORKER_FINISHED : KEL_CLUP_WORKER_FAILED);
  m_manager->WakeRunLoop();
  return ok ? 1 : 0;
}

int KEL_ClupWorker::ScanTasks(KEL_Event* stop) {
  for (auto& task : m_manager->GetTaskList()) {
    if (stop->Wait(kTaskScanDelayMs) == KEL_WAIT_SIGNALLED) return 1;
    if (!task->Scan(m_manager, stop)) return 0;
    m_tasksHandled.fetch_add(1);
  }
  return 1;
}

int KEL_ClupWorker::CleanTasks(KEL_Event* stop) {
  KEL_ProcessOptions options;
  options.SetDoWipe(m_manager->GetWipe() ? 1 : 0);
  options.SetWipeMode(m_manager->GetWipeMode());
  // A file of several names in the run is wiped once, through the last of
  // them; names whose file was not wiped are logged at the end (removed
  // all the same, as a name of a file shown elsewhere always was).
  KEL_WipeOnce once;
  m_heldNames.clear();
  for (auto& task : m_manager->GetTaskList()) {
    if (stop->Wait(kTaskCleanDelayMs) == KEL_WAIT_SIGNALLED) break;
    if (task->GetSelected()) CleanTask(task.get(), options, &once, stop);
    m_tasksHandled.fetch_add(1);
  }
  once.LogNotWiped(m_manager->GetProcessLog(), kLogTypeCleanup);
  // A file another name outside the run still shows was neither wiped nor
  // freed: each of its removed names is an error (a wiping run has just
  // logged them as not wiped).
  KEL_ProcessLog* log = m_manager->GetProcessLog();
  for (const auto& [node, names] : m_heldNames) {
    for (const std::string& name : names) {
      if (log && !options.GetDoWipe()) {
        log->AddError(kLogTypeCleanup, name.c_str(), "Space Not Freed - %s",
                      "the file has other hard links");
      }
      m_manager->AddErrorFile();
    }
  }
  m_heldNames.clear();
  return 1;
}

void KEL_ClupWorker::CleanTask(KEL_ClupTask* task, const KEL_ProcessOptions& options,
                               KEL_WipeOnce* once, KEL_Event* stop) {
  KEL_ProcessLog* log = m_manager->GetProcessLog();
  const std::string root = task->GetRootDirectory();
  // The task's own folder is the one place a path is followed from, and
  // only to the folder the scan walked: a root that leads elsewhere now
  // (renamed away and replaced by a link) is refused for every file.
  KEL_PinnedInputs held;
  uint32_t rootError = 0;
  uint64_t rootDevice = 0;
  uint64_t rootInode = 0;
  if (task->GetRootIdentity(&rootDevice, &rootInode))
    held.PinExpected(root.c_str(), rootDevice, rootInode, &rootError);
  else
    held.Pin(root.c_str(), &rootError);
  // Files of one folder follow one another: the folder is reached once
  // (from the held root, no link or mount point crossed), and folders share
  // the parents the last one opened.
  KEL_PinnedFolderCache folders;
  uint32_t dirId = KEL_NO_PATH_ID;
  const KEL_PinnedDir* dir = nullptr;
  uint32_t dirError = 0;
  for (const tagKEL_CLUP_FILE& file : task->GetFiles()) {
    if (stop->Wait(0) == KEL_WAIT_SIGNALLED) return;
    const char* dirPath = task->GetPathTable().GetPath(file.dirId);
    std::string path = dirPath ? dirPath : "";
    if (path.empty() || path.back() != '/') path += '/';
    path += file.name;
    if (file.dirId != dirId) {
      dirId = file.dirId;
      dirError = rootError;
      dir = nullptr;
      // A folder's path is confirmed once for the files of it that follow.
      folders.BeginBatch();
      if (!dirError) {
        if (!dirPath) dirError = kErrInvalidParameter;
        else dir = folders.Get(held, root, dirPath, &dirError);
      }
    }
    uint32_t error = dirError;
    KEL_FileIdentity seen;  // the entry as it was removed
    if (!error && dir) {
      // Regular files and links only, and only the file the scan found:
      // same node, size and, where the scan read it, modification time.
      KEL_PinnedDeleteAtIf(
          *dir, file.name.c_str(), path.c_str(),
          [&file, &seen](const KEL_FileIdentity& now) -> uint32_t {
            seen = now;
            if (!S_ISREG(now.mode) && !S_ISLNK(now.mode)) return kErrAccessingFile;
            if (S_ISLNK(now.mode)) return 0;
            if ((file.device || file.inode) &&
                (now.device != file.device || now.inode != file.inode || now.size != file.size))
              return KEL_PINNED_ERR_CHANGED;
            if (file.timed && (now.mtimeSec != file.mtimeSec || now.mtimeNsec != file.mtimeNsec))
              return KEL_PINNED_ERR_CHANGED;
            return 0;
          },
          0, &options, stop, &error, log, kLogTypeCleanup, once);
    } else if (!error) {
      error = kErrInvalidParameter;
    }
    if (!error && S_ISREG(seen.mode) && seen.links > 1) {
      // Another name still shows the file: nothing cleaned yet.
      m_heldNames[{seen.device, seen.inode}].push_back(path);
    } else if (!error) {
      // The last name of a file whose other names this run removed frees
      // it: counted once.
      if (S_ISREG(seen.mode)) m_heldNames.erase({seen.device, seen.inode});
      m_manager->AddTotals(1, file.size);
    } else {
      char text[256] = "";
      KEL_QuorGetErrorDescr(error, text, sizeof text);
      if (log) log->AddError(kLogTypeCleanup, path.c_str(), "Delete Error (%s)", text);
      m_manager->AddErrorFile();
    }
    m_filesHandled.fetch_add(1);
    m_manager->GetPauseEvent()->Wait(KEL_INFINITE);
  }
}
