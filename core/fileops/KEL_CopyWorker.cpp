#include "core/fileops/KEL_CopyWorker.h"

#include <errno.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/config/libquor.h"
#include "core/fileops/KEL_CopyManager.h"
#include "core/fileops/KEL_DestName.h"
#include "core/pipeline/KEL_FileTask.h"
#include "core/pipeline/KEL_QuorDeleteFile.h"
#include "core/tasks/KEL_ProcessOptions.h"
#include "platform/file/KEL_FileOps.h"
#include "platform/hash/KEL_Digest.h"
#include "platform/hash/KEL_Sha256File.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"
#include "platform/sync/KEL_Wait.h"

namespace {

constexpr uint32_t kStep = 100;  // ms of every bounded wait

bool IsSet(KEL_Event* event) { return event && event->GetState() == 1; }

KEL_WriteThreadVariant CopyVariant(KEL_CopyManager* manager) {
  KEL_WriteThreadVariant variant;
  variant.owner = "KEL_CopyWorker";
  variant.acceptDigest = 1;
  variant.deleteUnfinishedAtEnd = 1;
  variant.addProcessed = [manager](uint64_t bytes) { manager->AddTotalSpace(bytes); };
  return variant;
}

// A temporary name for a link beside its final name.
std::string TempLinkName(const std::string& finalName) {
  static std::atomic<uint32_t> counter{0};
  const size_t slash = finalName.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : finalName.substr(0, slash);
  char name[64];
  std::snprintf(name, sizeof name, "/.qrx%ld.%u.lnk", static_cast<long>(getpid()),
                counter.fetch_add(1));
  return dir + name;
}

}  // namespace

KEL_CopyWorker::KEL_CopyWorker(KEL_CopyManager* manager, KEL_FileTaskQueue* input,
                               KEL_Event* pause, const KEL_ProcessOptions* options)
    : m_manager(manager),
      m_input(input),
      m_pause(pause),
      m_options(options),
      m_io(CopyVariant(manager)) {
  m_valid = m_io.IsValid() && manager && input && pause && options ? 1 : 0;
  // Without permissions to copy, a replaced file keeps its own mode.
  m_io.SetReplacedMode(options && !(options->GetCopyMetaData() & KEL_COPY_META_PERM) ? 1 : 0);
}

KEL_CopyWorker::~KEL_CopyWorker() {
  Unlock("KEL_CopyWorker::~KEL_CopyWorker");
  if (m_io.IsRunning()) m_io.Stop();
}

int KEL_CopyWorker::Start() {
  if (m_workerStatus.load() == 11) {
    KEL_REPORT(KEL_LEVEL_WARNING, "KEL_CopyWorker::Start: Already running");
    return 0;
  }
  if (!m_io.Start()) return 0;  // "Cannot start write thread" reported
  m_workerStatus.store(11);
  if (!Lock()) {
    m_workerStatus.store(10);
    m_io.Stop();
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot start file scanning thread");
    return 0;
  }
  return 1;
}

int KEL_CopyWorker::Stop() {
  if (m_workerStatus.load() == 10) {
    KEL_REPORT(KEL_LEVEL_WARNING, "KEL_CopyWorker::Stop: Not running");
    return 0;
  }
  Unlock("KEL_CopyWorker::Stop");
  if (m_io.IsRunning()) m_io.Stop();
  m_workerStatus.store(1);
  return 1;
}

uint32_t KEL_CopyWorker::ThreadFunc() {
  KEL_Event* stop = GetStopEvent();
  uint32_t n = 0;
  while (!IsSet(stop)) {
    KEL_FileTask* task = nullptr;
    if (m_input->GetData(&task, kStep)) {
      if (task->GetTaskType() == KEL_TASK_CANCEL) break;  // the manager's; it owns it
      if (m_options->GetOverwriteMode() == KEL_OVERWRITE_GEN_NAME &&
          KEL_IsFileExists(task->GetDestFileName()) &&
          !m_manager->GenerateUniqueDestName(task)) {
        KEL_REPORT(KEL_LEVEL_ERROR,
                   "KEL_CopyManager::DoProcess: error generating unique dest name.");
        // The task goes back failed so the run can end; the run fails.
        Fail(task, "Cannot Create File (%s)", 128, task->GetDestFileName(), 0, 1);
        m_manager->SetWorkerFailed();
        m_manager->ReleaseTask(task);
        m_io.Stop();
        m_workerStatus.store(1);
        return 0;
      }
      ProcessTask(task, n);
      if (task->GetStatus() == 0 && IsSet(stop)) {
        task->SetStatusCode(120);
        m_manager->ReleaseTask(task);
        break;
      }
      m_manager->ReleaseTask(task);
      ++n;
    }
    // A paused run finishes the file in hand and holds here.
    while (m_pause->Wait(kStep) != KEL_WAIT_SIGNALLED && !IsSet(stop)) {
    }
  }
  m_io.Stop();
  m_workerStatus.store(1);
  return 1;
}

void KEL_CopyWorker::Fail(KEL_FileTask* task, const char* format, uint32_t code,
                          const char* object, int retry, int destError) {
  char text[256];
  KEL_QuorGetErrorDescr(code, text, sizeof text);
  task->SetStatus(0);
  task->SetStatusCode(code);
  // Messages of the failure table carry at most one "%s": the code's text.
  std::string message(format);
  const size_t at = message.find("%s");
  if (at != std::string::npos) message.replace(at, 2, text);
  task->SetErrorDescription("%s", message.c_str());
  task->SetErrorObjectName(object);
  task->SetRetryOperation(retry);
  task->SetDestError(destError);
}

void KEL_CopyWorker::ProcessTask(KEL_FileTask* task, uint32_t n) {
  task->SetStatus(1);
  task->SetRetryOperation(0);
  task->SetDestError(0);
  if (task->IsLinkFile()) {
    if (CopyLink(task) && CommitDest(task) && DeleteSource(task)) task->SetStatus(1);
    return;
  }
  const char* source = task->GetFullName();
  const bool verify = m_options->GetDoVerify() != 0;
  KEL_Digest digest(KEL_DIGEST_SHA256);
  if (verify) digest.Starts();
  uint32_t error = 0;
  const KEL_CopyResult result =
      m_io.CopyFile(source, task->GetDestFileName(), task, n, GetStopEvent(),
                    m_manager->GetBlockDelay(), &error, verify ? &digest : nullptr);
  const bool large = task->GetSize() >= KEL_LARGE_FILE_SIZE;
  switch (result) {
    case KEL_COPY_DONE:
      break;
    case KEL_COPY_SOURCE_ERROR:
      return Fail(task, "Cannot Open File (%s)", error, source, 1, 0);
    case KEL_COPY_READ_ERROR:
      return Fail(task, large ? "Error Reading File (%s)" : "Cannot Read File (%s)", error, source,
                  1, 0);
    case KEL_COPY_DEST_ERROR:
      // The write side described the failure (code, text, destination).
      task->SetStatus(0);
      task->SetRetryOperation(0);
      task->SetDestError(1);
      return;
    case KEL_COPY_STOPPED:
      task->SetStatus(0);
      task->SetStatusCode(120);
      return;
    case KEL_COPY_FAILED:
    default:
      m_io.DiscardFile();
      return Fail(task, "Cannot Write File (%s)", error ? error : 126, task->GetDestFileName(), 0,
                  1);
  }
  if (verify && task->GetSize() != 0) {
    unsigned char bytes[KEL_DIGEST_MAX_LENGTH];
    uint32_t size = 0;
    char text[65] = "";
    if (digest.Finish(bytes, &size)) KEL_Digest::ToHex(bytes, size, text, sizeof text);
    if (!Verify(task, n, text)) {
      m_io.DiscardFile();
      return;
    }
  }
  const uint32_t meta = m_options->GetCopyMetaData();
  if (meta != 0) {
    const char* temp = m_io.GetPendingTempPath();
    if (!temp || !KEL_CopyFileMetaData(source, temp, meta, &error)) {
      m_io.DiscardFile();
      return Fail(task, "Cannot Copy Meta Data (%s)", temp ? error : 126, task->GetDestFileName(),
                  0, 1);
    }
  }
  if (!CommitDest(task)) return;
  DeleteSource(task);
}

int KEL_CopyWorker::Verify(KEL_FileTask* task, uint32_t n, const char* sourceDigest) {
  const char* temp = m_io.GetPendingTempPath();
  const char* dest = task->GetDestFileName();
  if (temp) m_manager->RunBeforeVerifyHook(temp);
  if (!temp) {
    Fail(task, "Verification Error", 105, dest, 1, 1);
    return 0;
  }
  if (task->GetSize() < KEL_LARGE_FILE_SIZE) {
    char text[65] = "";
    if (!KEL_CalcFileSHA256(temp, text, sizeof text)) {
      Fail(task, "Verification Error", 105, dest, 1, 1);
      return 0;
    }
    if (strcasecmp(text, sourceDigest) != 0) {
      Fail(task, "Verification Error", 104, dest, 1, 1);
      return 0;
    }
    return 1;
  }
  uint32_t error = 0;
  switch (m_io.DigestFile(temp, n, GetStopEvent(), &error)) {
    case KEL_COPY_DONE:
      break;
    case KEL_COPY_SOURCE_ERROR:
      Fail(task, "Cannot Access File (%s)", error, dest, 1, 0);
      return 0;
    case KEL_COPY_READ_ERROR:
      Fail(task, "Cannot Read File (%s)", error, dest, 1, 0);
      return 0;
    case KEL_COPY_STOPPED:
      task->SetStatus(0);
      task->SetStatusCode(120);
      return 0;
    default:
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_CopyWorker::DoDbCopy: WriteQueue Push Error (Verify)");
      Fail(task, "Error Verifying Destination File", 104, dest, 1, 0);
      return 0;
  }
  if (strcasecmp(m_io.GetDigest(), sourceDigest) != 0) {
    Fail(task, "Error Verifying Destination File", 104, dest, 1, 0);
    return 0;
  }
  return 1;
}

int KEL_CopyWorker::CopyLink(KEL_FileTask* task) {
  char target[4096];
  const ssize_t length = readlink(task->GetFullName(), target, sizeof target - 1);
  if (length < 0) {
    Fail(task, "Cannot Open File (%s)", KEL_MapErrno(errno), task->GetFullName(), 1, 0);
    return 0;
  }
  target[length] = '\0';
  const std::string temp = TempLinkName(task->GetDestFileName());
  uint32_t error = 0;
  if (!KEL_CreateLink(target, temp.c_str(), &error)) {
    Fail(task, "Cannot Create File (%s)", error, task->GetDestFileName(), 0, 1);
    return 0;
  }
  if (m_options->GetDoVerify()) {
    char again[4096];
    const ssize_t n = readlink(temp.c_str(), again, sizeof again - 1);
    if (n != length || std::memcmp(again, target, static_cast<size_t>(n)) != 0) {
      unlink(temp.c_str());
      Fail(task, "Verification Error", 104, task->GetDestFileName(), 1, 1);
      return 0;
    }
  }
  m_linkTemp = temp;
  return 1;
}

int KEL_CopyWorker::CommitDest(KEL_FileTask* task) {
  const bool genName = m_options->GetOverwriteMode() == KEL_OVERWRITE_GEN_NAME;
  const bool link = !m_linkTemp.empty();
  // In GEN-NAME mode a name taken meanwhile (by another worker) is never
  // replaced: the next free one is taken.
  for (int tries = 0; tries < 1000; ++tries) {
    uint32_t error = 0;
    const int ok = link ? KEL_MoveFileEx(m_linkTemp.c_str(), task->GetDestFileName(),
                                         genName ? 0 : 1, &error)
                        : m_io.CommitFile(genName ? 0 : 1, &error, task->GetDestFileName());
    if (ok) {
      m_linkTemp.clear();
      return 1;
    }
    if (!(genName && error == 128 && m_manager->GenerateUniqueDestName(task))) {
      if (link) {
        unlink(m_linkTemp.c_str());
        m_linkTemp.clear();
      } else {
        m_io.DiscardFile();
      }
      Fail(task, "Cannot Create File (%s)", error, task->GetDestFileName(), 0, 1);
      return 0;
    }
  }
  return 0;
}

int KEL_CopyWorker::DeleteSource(KEL_FileTask* task) {
  if (!m_options->GetDoMove()) return 1;
  const char* source = task->GetFullName();
  uint32_t error = 0;
  // Wiping destroys the source's data: only when its name can go too.
  if (m_options->GetDoWipe()) {
    char dir[4096];
    if (!KEL_GetDirName(source, dir, sizeof dir) ||
        faccessat(AT_FDCWD, dir, W_OK | X_OK, AT_EACCESS) != 0) {
      Fail(task, "Cannot Delete File (%s)", KEL_MapErrno(errno ? errno : EACCES), source, 0, 0);
      return 0;
    }
  }
  // A link's attributes are never changed: that would change its target.
  const uint32_t attributes = task->IsLinkFile() ? 0 : task->GetAttributes();
  if (!KEL_QuorDeleteFile(source, attributes, m_options, GetStopEvent(), &error,
                          m_manager->GetProcessLog(), 5)) {
    Fail(task, "Cannot Delete File (%s)", error, source, 0, 0);
    return 0;
  }
  return 1;
}
