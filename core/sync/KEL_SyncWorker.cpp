#include "core/sync/KEL_SyncWorker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/config/KEL_QuorConfigUser.h"
#include "core/config/libquor.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/sync/KEL_SyncAction.h"
#include "core/sync/KEL_SyncActionQueue.h"
#include "core/sync/KEL_SyncManager.h"
#include "core/sync/KEL_SyncOperation.h"
#include "core/sync/KEL_SyncReport.h"
#include "platform/file/KEL_File.h"
#include "platform/file/KEL_FileOps.h"
#include "platform/file/KEL_GZFile.h"
#include "platform/file/KEL_TempDestFile.h"
#include "platform/report/KEL_Report.h"
#include "platform/sync/KEL_Event.h"

namespace {

constexpr uint32_t kProcessLogType = 10;
constexpr uint32_t kDiskFull = 106;
constexpr uint32_t kShortRead = 133;
constexpr uint32_t kTooManyErrors = 130;
constexpr uint32_t kTooManyConsErrors = 131;

std::string JoinName(const std::string& dir, const char* name) {
  std::string full = dir;
  while (full.size() > 1 && full.back() == '/') full.pop_back();
  if (full != "/") full += '/';
  full += name ? name : "";
  return full;
}

int IsSet(KEL_Event* event) { return event && event->Wait(0) == KEL_WAIT_SIGNALLED; }

}  // namespace

KEL_SyncWorker::KEL_SyncWorker(KEL_SyncManager* manager, const KEL_SyncOperation* operation,
                               KEL_SyncActionQueue* processQueue, KEL_Event* pauseEvent,
                               KEL_Event* abortEvent, KEL_SyncReport* report, KEL_ProcessLog* log)
    : m_manager(manager),
      m_operation(operation),
      m_processQueue(processQueue),
      m_pauseEvent(pauseEvent),
      m_abortEvent(abortEvent),
      m_report(report),
      m_log(log),
      m_writer([this] {
        KEL_WriteThreadVariant variant;
        variant.owner = "KEL_SyncWorker";
        variant.acceptDigest = 0;
        variant.deleteUnfinishedAtEnd = 1;
        variant.reportFailure = [this](KEL_CopyBuffer*, const char* destName, const char* message,
                                       uint32_t code) { ReportError(message, destName, code); };
        variant.addProcessed = [this](uint64_t bytes) { m_manager->AddSyncSpace(bytes); };
        return variant;
      }()) {
  m_valid = m_writer.GetEmbeddedBuffer() != nullptr;
  if (!m_valid) KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create KEL_CopyBuffer");
  // Without permissions to copy, a replaced file keeps its own mode.
  m_writer.SetReplacedMode(operation && !operation->GetSyncPermissions());
}

KEL_SyncWorker::~KEL_SyncWorker() {
  if (m_running.load()) Stop();
}

int KEL_SyncWorker::Start() {
  if (m_running.load()) {
    KEL_REPORT(KEL_LEVEL_WARNING, "KEL_SyncWorker::Start: Already running");
    return 0;
  }
  m_fileMeta = KEL_META_TIMES | (m_operation ? m_operation->GetCopyMetaData() : 0);
  m_handled = 0;
  SetStatus(11);
  if (!m_writer.Start()) {
    SetStatus(10);
    return 0;
  }
  if (!Lock()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot start sync process thread");
    m_writer.Stop();
    SetStatus(10);
    return 0;
  }
  m_running = 1;
  return 1;
}

int KEL_SyncWorker::Stop() {
  if (!m_running.load()) {
    KEL_REPORT(KEL_LEVEL_WARNING, "KEL_SyncWorker::Stop: Not running");
    return 0;
  }
  Unlock("KEL_SyncWorker::Stop");
  if (m_writer.IsRunning()) m_writer.Stop();
  m_running = 0;
  SetStatus(10);
  return 1;
}

int KEL_SyncWorker::WaitWhilePaused() {
  while (m_pauseEvent->Wait(100) != KEL_WAIT_SIGNALLED) {
    if (IsSet(GetStopEvent())) return 0;
  }
  return 1;
}

uint32_t KEL_SyncWorker::ThreadFunc() {
  KEL_QuorConfigUser* user = m_manager->GetConfigUser();
  const uint32_t maxTotal = user ? user->GetMaxTotalErrors() : 1000;
  const uint32_t maxCons = user ? user->GetMaxConsErrors() : 100;
  while (!IsSet(GetStopEvent())) {
    if (tagKEL_SYNC_ACTION* action = m_processQueue->Pop(100)) {
      if (action->type == KEL_SYNC_CANCEL) break;
      if (action->type != KEL_SYNC_UPDATE_DEST && action->type != KEL_SYNC_UPDATE_SOURCE) {
        KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SyncWorker::ThreadFunc: invalid action type - %ld",
                   static_cast<long>(action->type));
        m_writer.Stop();
        SetStatus(1);
        return 0;
      }
      const int success = DoAction(action);
      ++m_handled;
      m_manager->ReleaseAction(action, success);
      if (success == 0) {
        // The total limit is tested before the consecutive one.
        if (m_manager->GetErrorFiles() > maxTotal)
          m_manager->AbortRun(kTooManyErrors);
        else if (m_manager->GetConsErrors() > maxCons)
          m_manager->AbortRun(kTooManyConsErrors);
      }
      if (IsSet(m_abortEvent)) break;
    }
    if (!WaitWhilePaused()) break;
  }
  m_writer.Stop();
  SetStatus(1);
  return 1;
}

int KEL_SyncWorker::DoAction(const tagKEL_SYNC_ACTION* action) {
  std::string sourceDir, destDir;
  const uint32_t fromId = static_cast<uint32_t>(
      action->type == KEL_SYNC_UPDATE_DEST ? action->sourceId : action->destId);
  const uint32_t toId = static_cast<uint32_t>(
      action->type == KEL_SYNC_UPDATE_DEST ? action->destId : action->sourceId);
  // A record whose folder is unknown fails instead of writing at the root.
  if (action->sourceId < 0 || action->destId < 0 || !m_report->GetPath(fromId, &sourceDir) ||
      !m_report->GetPath(toId, &destDir) || !action->name || !*action->name) {
    ReportError("Invalid Sync Action", action->name ? action->name : "", KEL_MapErrno(EINVAL));
    return 0;
  }
  const std::string source = JoinName(sourceDir, action->name);
  std::string dest = JoinName(destDir, action->name);
  const int gz = action->type == KEL_SYNC_UPDATE_DEST && action->gz == 1;
  if (gz) dest += ".gz";

  m_action = action;
  int ok;
  if (action->link == 2)
    ok = CopySpecial(source, dest);
  else if (action->link)
    ok = CopyLink(source, dest);
  else if (gz)
    ok = CopyCompressed(source, dest);
  else
    ok = CopyPlain(source, dest);
  m_action = nullptr;
  if (!ok) {
    // A copy the user's stop cut short is no failure of the file.
    if (IsSet(GetStopEvent())) {
      if (m_log) m_log->AddError(kProcessLogType, source.c_str(), "Stopped");
      return -1;
    }
    return 0;
  }
  uint32_t code = 0;
  if (action->link == 1) {
    // A link carries only its own times; its target may be missing or be
    // another file's.
    struct stat st {};
    if (::lstat(source.c_str(), &st) == 0) {
      const timespec own[2] = {st.st_atim, st.st_mtim};
      if (::utimensat(AT_FDCWD, dest.c_str(), own, AT_SYMLINK_NOFOLLOW) == 0) return 1;
    }
    ReportError("Cannot Copy File Meta Data", source.c_str(), KEL_MapErrno(errno));
    return 0;
  }
  if (!KEL_CopyFileMetaData(source.c_str(), dest.c_str(), m_fileMeta, &code)) {
    // The copy stays: only its metadata is missing.
    ReportError("Cannot Copy File Meta Data", source.c_str(), code);
    return 0;
  }
  return 1;
}

int KEL_SyncWorker::TargetUnchanged(const std::string& path) {
  if (!m_action || KEL_SyncManager::IsTargetAsDecided(m_action, path.c_str())) return 1;
  if (m_log) m_log->AddError(kProcessLogType, path.c_str(), "File Changed Since Scan");
  return 0;
}

int KEL_SyncWorker::CommitTemp(const std::string& temp, const std::string& dest) {
  uint32_t code = 0;
  if (!TargetUnchanged(dest)) {
    ::unlink(temp.c_str());
    return 0;
  }
  if (!KEL_MoveFileEx(temp.c_str(), dest.c_str(), 1, &code)) {
    ::unlink(temp.c_str());
    ReportError("Cannot Create File", dest.c_str(), code);
    return 0;
  }
  return 1;
}

int KEL_SyncWorker::CopySpecial(const std::string& source, const std::string& dest) {
  struct stat st {};
  if (::lstat(source.c_str(), &st) != 0) {
    ReportError("Cannot Open File", source.c_str(), KEL_MapErrno(errno));
    return 0;
  }
  // Made beside the destination and moved over it, like every copy.
  const std::string temp = KEL_TempDestPath(dest.c_str());
  if (::mknod(temp.c_str(), st.st_mode, st.st_rdev) != 0) {
    ReportError("Cannot Create File", dest.c_str(), KEL_MapErrno(errno));
    return 0;
  }
  return CommitTemp(temp, dest);
}

int KEL_SyncWorker::CopyPlain(const std::string& source, const std::string& dest) {
  uint32_t code = 0;
  const KEL_CopyResult result =
      m_writer.CopyFile(source.c_str(), dest.c_str(), nullptr, m_handled.load(), GetStopEvent(),
                        m_operation->GetProcessOptions()->GetBlockDelay(), &code);
  switch (result) {
    case KEL_COPY_DONE:
      if (!TargetUnchanged(dest)) {
        m_writer.DiscardFile();
        return 0;
      }
      if (!m_writer.CommitFile(1, &code)) {
        m_writer.DiscardFile();
        ReportError("Cannot Create File", dest.c_str(), code);
        return 0;
      }
      return 1;
    case KEL_COPY_SOURCE_ERROR:
      ReportError("Cannot Open File", source.c_str(), code);
      return 0;
    case KEL_COPY_READ_ERROR:
      // A source that ends before its length: the platform's generic code.
      ReportError("Error Reading File", source.c_str(),
                  code == KEL_MapErrno(ENODATA) ? kShortRead : code);
      return 0;
    case KEL_COPY_DEST_ERROR:  // reported by the write side
    case KEL_COPY_STOPPED:
      return 0;
    default:
      ReportError("Error Writing File", dest.c_str(), code ? code : KEL_MapErrno(EIO));
      return 0;
  }
}

int KEL_SyncWorker::CopyCompressed(const std::string& source, const std::string& dest) {
  uint32_t code = 0;
  KEL_File in(source.c_str(), KEL_FILE_MODE_READ, &code);
  uint64_t remaining = 0;
  if (!in.IsValid() || !in.GetFileLength(&remaining)) {
    ReportError("Cannot Open File", source.c_str(), code ? code : KEL_GetLastError());
    return 0;
  }
  KEL_TempDestFile temp;
  if (!temp.Create(dest.c_str(), !m_operation->GetSyncPermissions(), &code,
                   KEL_SourceModeOfFd(in.GetDescriptor()))) {
    ReportError("Cannot Create File", dest.c_str(), code);
    return 0;
  }
  KEL_GZFile out(temp.GetTempPath(), "wb", &code);
  if (!out.IsValid()) {
    ReportError("Cannot Create File", dest.c_str(), code);
    return 0;  // the temporary file goes with `temp`
  }
  KEL_CopyBuffer* buffer = m_writer.GetEmbeddedBuffer();
  while (remaining > 0) {
    if (IsSet(GetStopEvent())) return 0;
    const uint32_t length = static_cast<uint32_t>(
        remaining < buffer->GetBufferLength() ? remaining : buffer->GetBufferLength());
    uint32_t count = 0;
    if (!in.Read(buffer->GetDataBuffer(), length, &count) || count == 0) {
      const uint32_t why = count == 0 && KEL_GetLastError() == 0 ? kShortRead : KEL_GetLastError();
      ReportError("Error Reading File", source.c_str(), why ? why : kShortRead);
      return 0;
    }
    if (!out.Write(buffer->GetDataBuffer(), count)) {
      ReportError("Error Writing File", dest.c_str(), KEL_GZ_WRITE_ERROR);
      return 0;
    }
    remaining -= count;
    m_manager->AddSyncSpace(count);
  }
  if (!out.Close()) {
    ReportError("Error Writing File", dest.c_str(), KEL_GZ_WRITE_ERROR);
    return 0;
  }
  if (!TargetUnchanged(dest)) return 0;  // the temporary file goes with `temp`
  if (!temp.Commit(1, &code)) {
    ReportError("Cannot Create File", dest.c_str(), code);
    return 0;
  }
  return 1;
}

int KEL_SyncWorker::CopyLink(const std::string& source, const std::string& dest) {
  // The new link is made beside the destination under a temporary name (one
  // the walks pass over) and moved over it, so an existing file there stays
  // until the link is complete.
  const std::string temp = KEL_TempDestPath(dest.c_str());
  uint32_t code = 0;
  if (!KEL_CopyLinkFile(source.c_str(), temp.c_str(), &code)) {
    ReportError("Cannot Create File", dest.c_str(), code);
    return 0;
  }
  return CommitTemp(temp, dest);
}

void KEL_SyncWorker::ReportError(const char* message, const char* path, uint32_t code) {
  char text[256];
  KEL_QuorGetErrorDescr(code, text, sizeof(text));
  if (m_log) m_log->AddError(kProcessLogType, path, "%s (%s)", message, text);
  if (code == kDiskFull) m_manager->AbortRun(kDiskFull);
}
