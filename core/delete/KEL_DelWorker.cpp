#include "core/delete/KEL_DelWorker.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>

#include "core/config/libquor.h"
#include "core/delete/KEL_DelManager.h"
#include "core/delete/KEL_DelOperation.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/pipeline/KEL_FileTask.h"
#include "core/pipeline/KEL_PinnedFile.h"
#include "platform/report/KEL_Report.h"
#include "platform/sync/KEL_Event.h"
#include "platform/sync/KEL_Wait.h"

namespace {
constexpr uint32_t kQueueWaitMs = 100;
constexpr uint32_t kLogTypeDelete = 7;
// Files taken from the queue at once.
constexpr uint32_t kBatch = 16;
// Any attribute word: a read-only file is made writable before it goes.
constexpr uint32_t kMakeWritable = 1;
const KEL_WorkerFrame kFrame{.owner = "KEL_DelWorker",
                             .startFailure = "Cannot start file scanning thread"};
std::atomic<void (*)(const KEL_FileTask*)> g_beforeDelete{nullptr};
}  // namespace

void KEL_DelWorker::SetBeforeDeleteHook(void (*hook)(const KEL_FileTask* task)) {
  g_beforeDelete.store(hook);
}

KEL_DelWorker::KEL_DelWorker(KEL_DelManager* manager, KEL_FileTaskQueue* inputQueue,
                             KEL_ConfigObj* params, KEL_ProcessLog* log,
                             const KEL_DelOperation* operation, KEL_Event* pauseEvent)
    : KEL_WorkerThread(kFrame),
      m_manager(manager),
      m_inputQueue(inputQueue),
      m_params(params),
      m_log(log),
      m_operation(operation),
      m_pauseEvent(pauseEvent) {
  if (!manager || !inputQueue || !operation || !pauseEvent) m_valid = 0;
}

KEL_DelWorker::~KEL_DelWorker() {
  if (GetStatus() == 11) Stop();
  // The thread must have ended before the members it reads go.
  Unlock("KEL_DelWorker::~KEL_DelWorker");
}

void KEL_DelWorker::DeleteOne(KEL_FileTask* task, KEL_Event* stop, uint8_t* deletedOut,
                              uint8_t* succeededOut) {
  int deleted = 0;
  int succeeded = 1;
  // The scan's own status of the file: its size when the walk read none.
  if (const KEL_FileIdentity* scanned = task->GetScanIdentity()) task->SetSize(scanned->size);
  const char* path = task->GetFullName();
  std::string root = task->GetScanRoot() ? task->GetScanRoot() : "";
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  std::string folder, name;
  const bool pinnable = !root.empty() && root[0] == '/' && path[0] == '/' &&
                        KEL_SplitPinnedPath(path, &folder, &name);
  const KEL_PinnedDir* dir = nullptr;
  uint32_t folderError = 0;
  bool folderTried = false;
  const KEL_SearchRuleList* rules = m_operation->GetSearchRules();
  if (rules->GetRuleCount() == 0 || rules->Evaluate(task, stop)) {
    deleted = 1;
    if (auto* hook = g_beforeDelete.load()) hook(task);
    uint32_t error = 0;
    // The file is reached from the input it was found under, one folder at
    // a time without following a link or entering a mount point, so a
    // folder swapped for a link during the run cannot lead outside the
    // tree. Wiping follows the options alone and never overwrites data that
    // another name (a hard link) or a symbolic link still shows.
    // The input itself is the descriptor the run opened at its start, never
    // looked up again by its path. Files of one folder reuse the folder
    // pinned for the last one (its path confirmed once per batch of files).
    // A FIFO or socket holds no data to wipe: its name just goes.
    const KEL_ProcessOptions* options =
        task->IsSpecialFile() ? nullptr : m_operation->GetProcessOptions();
    if (pinnable) {
      dir = m_folders.Get(m_manager->GetPinnedInputs(), root, folder, &error);
      folderTried = true;
      folderError = dir ? 0 : error;
      succeeded = dir ? KEL_PinnedDeleteAt(*dir, name.c_str(), path, task->GetScanIdentity(),
                                           kMakeWritable, options, stop, &error, m_log,
                                           kLogTypeDelete, m_manager->GetWipeOnce())
                      : 0;
    } else {
      succeeded = KEL_PinnedDeleteFile(task->GetScanRoot(), path, task->GetScanIdentity(),
                                       kMakeWritable, options, stop, &error, m_log,
                                       kLogTypeDelete);
    }
    if (!succeeded) {
      task->SetStatus(0);
      task->SetStatusCode(error);
      char text[256] = "";
      KEL_QuorGetErrorDescr(error, text, sizeof text);
      if (m_log) m_log->AddError(kLogTypeDelete, task->GetFullName(), "Cannot Delete File (%s)", text);
    }
  }
  *deletedOut = static_cast<uint8_t>(deleted);
  *succeededOut = static_cast<uint8_t>(succeeded);

  // A folder goes with its last file (a file given directly is no folder's
  // last file: its folder was no input). Below the input it goes from the
  // parent this worker holds; the input itself, from its own parent.
  const char* dirName = task->GetDirName();
  if (!task->IsLastFileInDirectory() || task->GetScanMode() == 1 || !*dirName ||
      !m_manager->RemovesEmptiedFolders()) {
    return;
  }
  uint32_t error = 0;
  std::string child;
  const KEL_PinnedDir* parent = nullptr;
  if (pinnable && folder != root) {
    if (!folderTried) {
      dir = m_folders.Get(m_manager->GetPinnedInputs(), root, folder, &folderError);
      folderTried = true;
    }
    parent = dir ? m_folders.GetParent(&child) : nullptr;
  }
  if (parent) {
    if (parent->IsMountPoint(child.c_str(), nullptr, nullptr))
      error = KEL_PINNED_ERR_MOUNT;
    else if (parent->RemoveDir(child.c_str(), &error))
      m_folders.Forget();
  } else {
    error = KEL_PinnedRemoveInputFolder(m_manager->GetPinnedInputs(), task->GetScanRoot(), dirName,
                                        0, 0);
  }
  if (error) m_manager->FolderNotRemoved(task->GetScanRoot(), dirName, error);
}

uint32_t KEL_DelWorker::ThreadFunc() {
  KEL_Event* stop = GetStopEvent();
  // Files come a batch at a time, each worker taking its share of those
  // waiting, and go back together: one hand-off per batch, not per file.
  KEL_FileTask* batch[kBatch];
  uint8_t deleted[kBatch];
  uint8_t succeeded[kBatch];
  // Plain deletes take consecutive files (mostly of one folder) together,
  // so workers do not crowd one folder; wipes, slow per file, are shared
  // out among the workers.
  const uint32_t share =
      m_operation->GetProcessOptions()->GetDoWipe() ? m_manager->GetWorkerCount() : 1;
  while (stop->Wait(0) != KEL_WAIT_SIGNALLED) {
    uint32_t got = m_inputQueue->GetBatch(batch, kBatch, kQueueWaitMs, share);
    // An empty slot only wakes a worker to look at its stop event.
    got = static_cast<uint32_t>(std::remove(batch, batch + got, nullptr) - batch);
    m_folders.BeginBatch();
    uint32_t done = 0;
    while (done < got) {
      DeleteOne(batch[done], stop, &deleted[done], &succeeded[done]);
      ++done;
      m_pauseEvent->Wait(KEL_INFINITE);
      // A stop leaves the rest of the batch untouched (the run owns them).
      if (stop->Wait(0) == KEL_WAIT_SIGNALLED) break;
    }
    if (done) m_manager->ReleaseTasks(batch, deleted, succeeded, done);
    m_pauseEvent->Wait(KEL_INFINITE);
  }
  SetStatus(1);
  return 1;
}
