#include "core/cleanup/KEL_ClupWorker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/cleanup/KEL_ClupManager.h"
#include "core/config/libquor.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/pipeline/KEL_FileWiper.h"
#include "core/tasks/KEL_ProcessOptions.h"
#include "platform/report/KEL_Report.h"
#include "platform/sync/KEL_Event.h"
#include "platform/sync/KEL_Wait.h"

namespace {

constexpr uint32_t kTaskScanDelayMs = 200;
constexpr uint32_t kTaskCleanDelayMs = 100;
constexpr uint32_t kLogTypeCleanup = 9;
constexpr uint32_t kErrPathNotFound = 107;
constexpr uint32_t kErrInvalidParameter = 119;
constexpr uint32_t kErrAccessingFile = 126;

// A descriptor closed when it goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : m_fd(fd) {}
  ~Fd() { Reset(-1); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  void Reset(int fd) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
  }
  int Get() const { return m_fd; }

 private:
  int m_fd = -1;
};

// A folder that a link took the place of is no longer the scanned folder.
uint32_t FolderError(int err) { return err == ELOOP ? kErrPathNotFound : KEL_MapErrno(err); }

// Opens `path`, which lies under `root` (whose descriptor is `rootFd`), one
// folder at a time without following a link. -1 with *error otherwise.
int OpenBelow(int rootFd, const std::string& root, const char* path, uint32_t* error) {
  const size_t n = root.size();
  if (std::strncmp(path, root.c_str(), n) != 0 ||
      (path[n] != 0 && path[n] != '/' && root != "/")) {
    *error = kErrInvalidParameter;
    return -1;
  }
  int fd = ::dup(rootFd);
  if (fd < 0) {
    *error = KEL_MapErrno(errno);
    return -1;
  }
  const char* rest = path + n;
  std::string step;
  while (*rest) {
    while (*rest == '/') ++rest;
    if (!*rest) break;
    const char* end = std::strchr(rest, '/');
    step.assign(rest, end ? static_cast<size_t>(end - rest) : std::strlen(rest));
    rest += step.size();
    if (step == "." || step == "..") {
      ::close(fd);
      *error = kErrInvalidParameter;
      return -1;
    }
    const int next = ::openat(fd, step.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int err = errno;
    ::close(fd);
    if (next < 0) {
      *error = FolderError(err);
      return -1;
    }
    fd = next;
  }
  return fd;
}

}  // namespace

KEL_ClupWorker::KEL_ClupWorker(KEL_ClupManager* manager) : m_manager(manager) {
  if (!manager) m_valid = 0;
}

KEL_ClupWorker::~KEL_ClupWorker() {
  // The thread must have ended before the members it reads go.
  Unlock("KEL_ClupWorker::~KEL_ClupWorker");
}

int KEL_ClupWorker::Start() {
  if (m_state.load() == KEL_CLUP_WORKER_RUNNING) {
    KEL_REPORT(KEL_LEVEL_WARNING, "KEL_ClupWorker::Start: already running");
    return 0;
  }
  m_state.store(KEL_CLUP_WORKER_RUNNING);
  if (!Lock()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_ClupWorker::Start: cannot start process thread");
    m_state.store(KEL_CLUP_WORKER_FAILED);
    return 0;
  }
  return 1;
}

int KEL_ClupWorker::Stop() {
  if (m_state.load() == KEL_CLUP_WORKER_IDLE) return 0;
  Unlock("KEL_ClupWorker::Stop");
  m_state.store(KEL_CLUP_WORKER_IDLE);
  return 1;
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
  m_state.store(ok ? KEL_CLUP_WORKER_FINISHED : KEL_CLUP_WORKER_FAILED);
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
  for (auto& task : m_manager->GetTaskList()) {
    if (stop->Wait(kTaskCleanDelayMs) == KEL_WAIT_SIGNALLED) return 1;
    if (task->GetSelected()) CleanTask(task.get(), options, stop);
    m_tasksHandled.fetch_add(1);
  }
  return 1;
}

void KEL_ClupWorker::CleanTask(KEL_ClupTask* task, const KEL_ProcessOptions& options,
                               KEL_Event* stop) {
  KEL_ProcessLog* log = m_manager->GetProcessLog();
  const std::string root = task->GetRootDirectory();
  // The task's own folder is the one place a path is followed from.
  Fd rootFd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const uint32_t rootError = rootFd.Get() < 0 ? KEL_MapErrno(errno) : 0;
  Fd dirFd;
  uint32_t dirId = KEL_NO_PATH_ID;
  uint32_t dirError = 0;
  char proc[64];
  for (const tagKEL_CLUP_FILE& file : task->GetFiles()) {
    if (stop->Wait(0) == KEL_WAIT_SIGNALLED) return;
    const char* dir = task->GetPathTable().GetPath(file.dirId);
    std::string path = dir ? dir : "";
    if (path.empty() || path.back() != '/') path += '/';
    path += file.name;
    // Files of one folder follow one another: the folder is opened once.
    if (file.dirId != dirId) {
      dirId = file.dirId;
      dirError = rootError;
      dirFd.Reset(-1);
      if (!dirError) dirFd.Reset(dir ? OpenBelow(rootFd.Get(), root, dir, &dirError) : -1);
      if (!dirError && dirFd.Get() < 0) dirError = kErrInvalidParameter;
    }
    uint32_t error = dirError;
    if (!error) {
      struct stat st {};
      if (::fstatat(dirFd.Get(), file.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        error = KEL_MapErrno(errno);
      } else if (S_ISREG(st.st_mode) && options.GetDoWipe()) {
        // The wiper reaches the file through the opened folder itself.
        std::snprintf(proc, sizeof proc, "/proc/self/fd/%d/", dirFd.Get());
        const std::string pinned = proc + file.name;
        KEL_FileWiper wiper(&options, stop);
        if (!wiper.WipeFile(pinned.c_str(), &error)) {
          if (!error) error = kErrAccessingFile;
        } else if (wiper.GetNotWiped() && log) {
          log->AddError(kLogTypeCleanup, path.c_str(), "File Not Wiped - %s",
                        wiper.GetNotWipedReason());
        }
      } else if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        error = kErrAccessingFile;
      }
      if (!error && ::unlinkat(dirFd.Get(), file.name.c_str(), 0) != 0) error = KEL_MapErrno(errno);
    }
    if (!error) {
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
