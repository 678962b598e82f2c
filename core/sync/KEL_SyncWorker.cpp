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
#include "core/sync/KEL_SyncNode.h"
#include "core/sync/KEL_SyncRoots.h"
#include "platform/file/KEL_BlockFile.h"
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
// PinFolder's code for a folder that is not the one the scan listed.
constexpr uint32_t kFolderChangedCode = 0xFFFF0001u;

// The last name of `path`.
const char* LastName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

std::string JoinName(const std::string& dir, const char* name) {
  std::string full = dir;
  while (full.size() > 1 && full.back() == '/') full.pop_back();
  if (full != "/") full += '/';
  full += name ? name : "";
  return full;
}

int IsSet(KEL_Event* event) { return event && event->Wait(0) == KEL_WAIT_SIGNALLED; }

const KEL_WorkerFrame kFrame{.owner = "KEL_SyncWorker",
                             .startFailure = "Cannot start sync process thread",
                             .runningUntilStopped = true};

}  // namespace

KEL_SyncWorker::KEL_SyncWorker(KEL_SyncManager* manager, const KEL_SyncOperation* operation,
                               KEL_SyncActionQueue* processQueue, KEL_Event* pauseEvent,
                               KEL_Event* abortEvent, KEL_SyncReport* report, KEL_ProcessLog* log)
    : KEL_WorkerThread(kFrame),
      m_manager(manager),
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
  // One flag for every reader: a worker whose write thread has no buffers
  // neither reads valid nor starts.
  if (!m_writer.IsValid()) m_valid = 0;
  // Without permissions to copy, a replaced file keeps its own mode.
  m_writer.SetReplacedMode(operation && !operation->GetSyncPermissions());
  // Nothing reads the bytes in user space: the kernel copies them, through
  // the one open of the source and the descriptor the copy is created with.
  m_writer.SetKernelCopy(1);
}

KEL_SyncWorker::~KEL_SyncWorker() {
  if (IsStarted()) Stop();
}

int KEL_SyncWorker::OnStart() {
  m_fileMeta = KEL_META_TIMES | (m_operation ? m_operation->GetCopyMetaData() : 0);
  if (m_operation && KEL_SyncCarriesOwner(*m_operation)) m_fileMeta |= KEL_META_OWNER;
  m_handled = 0;
  return 1;
}

int KEL_SyncWorker::StartHelper() { return m_writer.Start(); }

void KEL_SyncWorker::StopHelper() {
  if (m_writer.IsRunning()) m_writer.Stop();
}

uint32_t KEL_SyncWorker::ThreadFunc() {
  KEL_QuorConfigUser* user = m_manager->GetConfigUser();
  const uint32_t maxTotal = user ? user->GetMaxTotalErrors() : 1000;
  const uint32_t maxCons = user ? user->GetMaxConsErrors() : 100;
  // A few records at a time: the files of one folder come one after
  // another, so one worker takes them together and pins their folders once.
  // The records of a batch go back for reuse together once it is done.
  tagKEL_SYNC_ACTION* taken[kTakeAtOnce];
  tagKEL_SYNC_ACTION* done[kTakeAtOnce];
  uint32_t doneCount = 0;
  auto release = [&](tagKEL_SYNC_ACTION* action, int success) {
    m_manager->ReleaseAction(action, success, Lane(), 0);
    done[doneCount++] = action;
  };
  auto giveBack = [&] {
    m_manager->GiveBack(done, doneCount);
    doneCount = 0;
  };
  bool ended = false;
  while (!ended && !IsSet(GetStopEvent())) {
    const uint32_t count = m_processQueue->PopBatch(taken, kTakeAtOnce, 100);
    for (uint32_t i = 0; i < count; ++i) {
      tagKEL_SYNC_ACTION* action = taken[i];
      if (ended) {
        // Left when the worker ended: a cancel is another worker's, any
        // other record goes back neither done nor failed.
        if (action->type == KEL_SYNC_CANCEL)
          m_processQueue->Push(action);
        else
          release(action, -1);
        continue;
      }
      if (action->type == KEL_SYNC_CANCEL) {
        ended = true;
        continue;
      }
      if (action->type != KEL_SYNC_UPDATE_DEST && action->type != KEL_SYNC_UPDATE_SOURCE) {
        KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SyncWorker::ThreadFunc: invalid action type - %ld",
                   static_cast<long>(action->type));
        for (uint32_t j = i + 1; j < count; ++j) {
          if (taken[j]->type == KEL_SYNC_CANCEL)
            m_processQueue->Push(taken[j]);
          else
            release(taken[j], -1);
        }
        giveBack();
        m_writer.Stop();
        SetStatus(1);
        return 0;
      }
      const int success = DoAction(action);
      ++m_handled;
      release(action, success);
      if (success == 0) {
        // The total limit is tested before the consecutive one.
        if (m_manager->GetErrorFiles() > maxTotal)
          m_manager->AbortRun(kTooManyErrors);
        else if (m_manager->GetConsErrors() > maxCons)
          m_manager->AbortRun(kTooManyConsErrors);
      }
      if (IsSet(m_abortEvent) || !WaitWhilePaused(m_pauseEvent, 100)) ended = true;
    }
    giveBack();
    if (!ended && !WaitWhilePaused(m_pauseEvent, 100)) break;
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
  const int gz = action->type == KEL_SYNC_UPDATE_DEST && action->gz == KEL_SYNC_GZ_COPY;
  if (gz) dest += ".gz";

  // Both folders are reached from the run's held roots without following
  // a link, and the file read is the one the scan found: a folder swapped
  // for a link since, or a file replaced or written to, is not copied.
  uint32_t code = 0;
  const KEL_PinnedDir* fromDir = PinFolder(0, fromId, sourceDir, &code);
  // A plain copy checks the file it opened (SameOrigin on its status) and
  // needs no look before it.
  const bool plain = !action->link && !gz;
  if (!fromDir || (!plain && !OriginUnchanged(*fromDir, action))) {
    if (m_log) m_log->AddError(kProcessLogType, source.c_str(), "File Changed Since Scan");
    return 0;
  }
  const KEL_PinnedDir* toDir = PinFolder(1, toId, destDir, &code);
  if (!toDir) {
    if (code == kFolderChangedCode) {
      if (m_log) m_log->AddError(kProcessLogType, dest.c_str(), "%s", KEL_SYNC_FOLDER_CHANGED_TEXT);
    } else {
      ReportError("Cannot Create File", dest.c_str(), code);
    }
    return 0;
  }
  const KEL_PinnedDir& from = *fromDir;
  const KEL_PinnedDir& to = *toDir;
  const std::string read = KEL_SyncRoots::Through(from, action->name);
  const std::string write =
      KEL_SyncRoots::Through(to, (std::string(action->name) + (gz ? ".gz" : "")).c_str());
  m_shownDest = dest;
  m_pinnedDest = write;
  m_shownSource = source;
  m_pinnedSource = read;

  m_action = action;
  int ok;
  if (action->gz == KEL_SYNC_META_ONLY)
    ok = CopyMetaOnly(from, to, source, write);
  else if (action->link == 2)
    ok = CopySpecial(from, to, source, write);
  else if (action->link)
    ok = CopyLink(to, read, write);
  else if (gz)
    ok = CopyCompressed(from, to, source, write);
  else
    ok = CopyPlain(from, to, source, write);
  m_action = nullptr;
  if (!ok) {
    // A copy the user's stop cut short is no failure of the file.
    if (IsSet(GetStopEvent())) {
      if (m_log) m_log->AddError(kProcessLogType, source.c_str(), "Stopped");
      return -1;
    }
    return 0;
  }
  if (action->link == 1) {
    // A link carries only its own times; its target may be missing or be
    // another file's.
    struct stat st {};
    if (::lstat(read.c_str(), &st) == 0) {
      const timespec own[2] = {st.st_atim, st.st_mtim};
      if (::utimensat(AT_FDCWD, write.c_str(), own, AT_SYMLINK_NOFOLLOW) == 0) return 1;
    }
    ReportError("Cannot Copy File Meta Data", source.c_str(), KEL_MapErrno(errno));
    return 0;
  }
  // A file's or node's metadata went onto its copy before the copy was put
  // in place (see CopyPlain, CopyCompressed, CopySpecial); ok 2 says it
  // could not.
  if (ok == 2) {
    ReportError("Cannot Copy File Meta Data", source.c_str(), m_metaError);
    return 0;
  }
  return 1;
}

const KEL_PinnedDir* KEL_SyncWorker::PinFolder(int side, uint32_t id, const std::string& path,
                                               uint32_t* code) {
  const KEL_SyncRoots* roots = m_manager->GetRoots();
  Folder& folder = m_folders[side ? 1 : 0];
  // The folder of the last action on this side, while its path still leads
  // to it: the files of one folder come one after another. The path is
  // followed from the held root as a new pin would follow it: without a
  // link, unless the run enters folder links.
  struct stat st {};
  std::string rel;
  if (folder.id == id && folder.dir.IsOpen() && !roots->IsChanged() &&
      (m_manager->FollowsLinks()
           ? ::stat(path.c_str(), &st) == 0 &&
                 static_cast<uint64_t>(st.st_dev) == folder.device &&
                 static_cast<uint64_t>(st.st_ino) == folder.inode
           : roots->Relative(side, path, &rel) &&
                 KEL_PinnedLeadsTo(roots->Held(side).Fd(), rel, folder.device, folder.inode)))
    return &folder.dir;
  folder.id = kNoFolder;
  // Below the root no mount is crossed, and the folder must be the one the
  // scan listed: a disk mounted over it since is another folder.
  const int follows = m_manager->FollowsLinks();
  if (!roots->PinFolder(path, follows, !follows, &folder.dir, code)) {
    if (*code == KEL_PINNED_ERR_MOUNT) *code = kFolderChangedCode;
    return nullptr;
  }
  if (::fstat(folder.dir.Fd(), &st) != 0) {
    *code = KEL_MapErrno(errno);
    folder.dir.Close();
    return nullptr;
  }
  if (!m_manager->FolderAsScanned(id, folder.dir)) {
    *code = kFolderChangedCode;
    folder.dir.Close();
    return nullptr;
  }
  folder.id = id;
  folder.device = static_cast<uint64_t>(st.st_dev);
  folder.inode = static_cast<uint64_t>(st.st_ino);
  return &folder.dir;
}

int KEL_SyncWorker::SameOrigin(const tagKEL_SYNC_ACTION* action, const KEL_FileIdentity& now) {
  if (!action->originState) {
    // A state file of an earlier version kept only the size of a file.
    return action->link != 0 || now.size == action->size;
  }
  const KEL_FileIdentity& then = action->origin;
  return now.device == then.device && now.inode == then.inode && now.size == then.size &&
         now.mtimeSec == then.mtimeSec && now.mtimeNsec == then.mtimeNsec;
}

int KEL_SyncWorker::OriginUnchanged(const KEL_PinnedDir& from, const tagKEL_SYNC_ACTION* action) {
  KEL_FileIdentity now;
  uint32_t code = 0;
  return from.Stat(action->name, &now, &code) && SameOrigin(action, now);
}

int KEL_SyncWorker::TargetUnchanged(const std::string& path, const KEL_PinnedDir* dir) {
  if (!m_action) return 1;
  if (dir ? KEL_SyncManager::IsTargetAsDecidedAt(m_action, *dir, LastName(path))
          : KEL_SyncManager::IsTargetAsDecided(m_action, path.c_str()))
    return 1;
  if (m_log) m_log->AddError(kProcessLogType, Shown(path).c_str(), "File Changed Since Scan");
  return 0;
}

std::string KEL_SyncWorker::Shown(const std::string& path) const {
  if (!m_pinnedDest.empty() && path == m_pinnedDest) return m_shownDest;
  return !m_pinnedSource.empty() && path == m_pinnedSource ? m_shownSource : path;
}

int KEL_SyncWorker::CommitMade(const KEL_PinnedDir& to, const char* tempName,
                               const std::string& dest, const KEL_NodeId& made) {
  if (!TargetUnchanged(dest, &to)) {
    KEL_RemoveMadeAt(to.Fd(), tempName, made);
    return 0;
  }
  uint32_t code = 0;
  if (!KEL_CommitNodeAt(to.Fd(), tempName, LastName(dest), made, 1, &code)) {
    KEL_RemoveMadeAt(to.Fd(), tempName, made);
    ReportError("Cannot Create File", dest.c_str(), code);
    return 0;
  }
  return 1;
}

int KEL_SyncWorker::CopySpecial(const KEL_PinnedDir& from, const KEL_PinnedDir& to,
                                const std::string& source, const std::string& dest) {
  // The node scanned, held without following a link: its type, device and
  // metadata come from it.
  const int sourceFd = ::openat(from.Fd(), m_action->name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  struct stat st {};
  if (sourceFd < 0 || ::fstat(sourceFd, &st) != 0) {
    ReportError("Cannot Open File", source.c_str(), KEL_MapErrno(errno));
    if (sourceFd >= 0) ::close(sourceFd);
    return 0;
  }
  // Made in the held folder under a temporary name and moved over the
  // destination, like every copy; finished through the node made, and put
  // in place only while the temporary name still holds it. A failure
  // removes the node made and never what took its name.
  const std::string temp = KEL_TempDestPath(dest.c_str());
  const char* tempName = LastName(temp);
  uint32_t code = 0;
  uint32_t lost = 0;
  KEL_NodeId made;
  const int ok =
      KEL_MakeNodeAt(to.Fd(), tempName, sourceFd, st, m_fileMeta, &lost, &made, &code);
  ::close(sourceFd);
  if (!ok) {
    ReportError("Cannot Create File", dest.c_str(), code);
    return 0;
  }
  if (lost) m_metaError = KEL_GetLastError() ? KEL_GetLastError() : KEL_MapErrno(EPERM);
  if (!CommitMade(to, tempName, dest, made)) return 0;
  return lost ? 2 : 1;
}

int KEL_SyncWorker::CopyMetaOnly(const KEL_PinnedDir& from, const KEL_PinnedDir& to,
                                 const std::string& source, const std::string& dest) {
  // The content is the same: the destination file keeps it, and takes the
  // source's mode, owner and group (and what else the copies carry),
  // through a descriptor of the file the scan found.
  struct stat st {};
  if (::fstatat(from.Fd(), m_action->name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    ReportError("Cannot Open File", source.c_str(), KEL_MapErrno(errno));
    return 0;
  }
  KEL_FileIdentity now;
  KEL_FileIdentityOf(st, &now);
  if (!SameOrigin(m_action, now)) {
    if (m_log) m_log->AddError(kProcessLogType, source.c_str(), "File Changed Since Scan");
    return 0;
  }
  if (!TargetUnchanged(dest, &to)) return 0;
  uint32_t code = 0;
  KEL_HeldNode target;
  if (!target.Open(to.Fd(), m_action->name, m_action->target, &code)) {
    if (m_log) m_log->AddError(kProcessLogType, Shown(dest).c_str(), "File Changed Since Scan");
    return 0;
  }
  const uint32_t bits = m_fileMeta | KEL_META_PERMISSIONS;
  return target.SetMetaData(st, m_pinnedSource.c_str(), bits, &m_metaError) ? 1 : 2;
}

int KEL_SyncWorker::CopyPlain(const KEL_PinnedDir& from, const KEL_PinnedDir& to,
                              const std::string& source, const std::string& dest) {
  uint32_t code = 0;
  // Read as the entry of the pinned folder, its last name not followed,
  // and made in the pinned destination folder.
  m_writer.SetSourceAt(from.Fd(), m_action->name);
  m_writer.SetDestAt(to.Fd());
  const KEL_CopyResult result =
      m_writer.CopyFile(source.c_str(), dest.c_str(), nullptr, m_handled.load(), GetStopEvent(),
                        m_operation->GetProcessOptions()->GetBlockDelay(), &code);
  switch (result) {
    case KEL_COPY_DONE: {
      // What the copy read must be the file the scan found.
      if (!SameOrigin(m_action, m_writer.GetSourceIdentity())) {
        m_writer.DiscardFile();
        if (m_log) m_log->AddError(kProcessLogType, source.c_str(), "File Changed Since Scan");
        return 0;
      }
      // The metadata goes on through the descriptors the copy holds (the
      // source's status as its last check read it); a failure leaves the
      // copy to be put in place without it, as a copy whose metadata
      // failed always was.
      const int metaOk = KEL_CopyFileMetaDataFdFromStatus(
          m_writer.GetSourceFd(), m_writer.GetSourceStatus(), m_writer.GetPendingFd(),
          m_fileMeta, &m_metaError);
      if (!TargetUnchanged(dest, &to)) {
        m_writer.DiscardFile();
        return 0;
      }
      if (!m_writer.CommitFile(1, &code)) {
        m_writer.DiscardFile();
        ReportError("Cannot Create File", dest.c_str(), code);
        return 0;
      }
      return metaOk ? 1 : 2;
    }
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

int KEL_SyncWorker::CopyCompressed(const KEL_PinnedDir& from, const KEL_PinnedDir& to,
                                   const std::string& source, const std::string& dest) {
  uint32_t code = 0;
  // Read as the entry of the pinned folder, its last name not followed.
  KEL_BlockFile in(from.Fd(), m_action->name, source.c_str(), KEL_COPY_READ_MODE, &code, 1);
  uint64_t remaining = 0;
  if (!in.IsValid() || !in.GetLength(&remaining)) {
    ReportError("Cannot Open File", source.c_str(), code ? code : KEL_GetLastError());
    return 0;
  }
  KEL_TempDestFile temp;
  if (!temp.CreateIn(to.Fd(), dest.c_str(), !m_operation->GetSyncPermissions(), &code,
                     static_cast<int>(in.GetOpenStatus()->st_mode & 0777))) {
    ReportError("Cannot Create File", dest.c_str(), code);
    return 0;
  }
  // Written through the file CreateIn made, never reopened by its name.
  KEL_GZFile out(temp.GetFd(), "wb", &code);
  if (!out.IsValid()) {
    ReportError("Cannot Create File", dest.c_str(), code);
    return 0;  // the temporary file goes with `temp`
  }
  KEL_CopyBuffer* buffer = m_writer.GetEmbeddedBuffer();
  uint64_t position = 0;
  while (remaining > 0) {
    if (IsSet(GetStopEvent())) return 0;
    const uint32_t length = static_cast<uint32_t>(
        remaining < buffer->GetBufferLength() ? remaining : buffer->GetBufferLength());
    uint32_t count = 0;
    if (!in.ReadAt(position, buffer->GetDataBuffer(), length, &count) || count == 0) {
      const uint32_t why = count == 0 && KEL_GetLastError() == 0 ? kShortRead : KEL_GetLastError();
      ReportError("Error Reading File", source.c_str(), why ? why : kShortRead);
      return 0;
    }
    if (!out.Write(buffer->GetDataBuffer(), count)) {
      ReportError("Error Writing File", dest.c_str(), KEL_GZ_WRITE_ERROR);
      return 0;
    }
    position += count;
    remaining -= count;
    m_manager->AddSyncSpace(count);
  }
  if (!out.Close()) {
    ReportError("Error Writing File", dest.c_str(), KEL_GZ_WRITE_ERROR);
    return 0;
  }
  // What was read must be the file the scan found, unchanged to its end.
  KEL_FileIdentity read;
  if (!KEL_FileIdentityOfFd(in.GetDescriptor(), &read, &code) || !SameOrigin(m_action, read)) {
    if (m_log) m_log->AddError(kProcessLogType, source.c_str(), "File Changed Since Scan");
    return 0;  // the temporary file goes with `temp`
  }
  const int metaOk =
      KEL_CopyFileMetaDataFdFrom(in.GetDescriptor(), temp.GetFd(), m_fileMeta, &m_metaError);
  if (!TargetUnchanged(dest, &to)) return 0;  // the temporary file goes with `temp`
  if (!temp.Commit(1, &code)) {
    ReportError("Cannot Create File", dest.c_str(), code);
    return 0;
  }
  return metaOk ? 1 : 2;
}

int KEL_SyncWorker::CopyLink(const KEL_PinnedDir& to, const std::string& source,
                             const std::string& dest) {
  // The new link is made beside the destination under a temporary name (one
  // the walks pass over) and moved over it, so an existing file there stays
  // until the link is complete; it goes in place, or is removed after a
  // failure, only while the name still holds the link made.
  const std::string temp = KEL_TempDestPath(dest.c_str());
  const char* tempName = LastName(temp);
  uint32_t code = 0;
  if (!KEL_CopyLinkFile(source.c_str(), temp.c_str(), &code)) {
    ReportError("Cannot Create File", dest.c_str(), code);
    return 0;
  }
  struct stat st {};
  if (::fstatat(to.Fd(), tempName, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) {
    // Gone or replaced already: whatever is there now is left alone.
    ReportError("Cannot Create File", dest.c_str(), KEL_ERR_DEST_CHANGED);
    return 0;
  }
  KEL_NodeId made;
  made.device = static_cast<uint64_t>(st.st_dev);
  made.inode = static_cast<uint64_t>(st.st_ino);
  made.type = S_IFLNK;
  return CommitMade(to, tempName, dest, made);
}

void KEL_SyncWorker::ReportError(const char* message, const char* path, uint32_t code) {
  char text[256];
  KEL_QuorGetErrorDescr(code, text, sizeof(text));
  if (m_log) m_log->AddError(kProcessLogType, Shown(path ? path : "").c_str(), "%s (%s)", message, text);
  if (code == kDiskFull) m_manager->AbortRun(kDiskFull);
}
