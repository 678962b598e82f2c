#include "core/fileops/KEL_CopySteps.h"

#include <errno.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/base/KEL_ProcessOptions.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/config/libquor.h"
#include "core/fileops/KEL_WriteThread.h"
#include "core/pipeline/KEL_FileTask.h"
#include "core/pipeline/KEL_PinnedFile.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/file/KEL_FileOps.h"
#include "platform/file/KEL_TempDestFile.h"
#include "platform/hash/KEL_Digest.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"

namespace {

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

void KEL_FailFileTask(KEL_FileTask* task, const char* format, uint32_t code, const char* object,
                      int retry, int destError) {
  char text[256];
  KEL_QuorGetErrorDescr(code, text, sizeof text);
  task->SetStatus(0);
  task->SetStatusCode(code);
  // Messages of the failure tables carry at most one "%s": the code's text.
  std::string message(format);
  const size_t at = message.find("%s");
  if (at != std::string::npos) message.replace(at, 2, text);
  task->SetErrorDescription("%s", message.c_str());
  task->SetErrorObjectName(object);
  task->SetRetryOperation(retry);
  task->SetDestError(destError);
}

int KEL_CopyLinkToTemp(KEL_FileTask* task, const char* finalName, int verify, std::string* temp,
                       int keepTimes, int dirFd, const char* name, int keepOwner,
                       uint32_t* lost, int destDirFd, KEL_NodeId* made) {
  if (lost) *lost = 0;
  const bool pinned = dirFd >= 0 && name && *name;
  const int at = pinned ? dirFd : AT_FDCWD;
  const char* entry = pinned ? name : task->GetFullName();
  // The link as it was read: a move removes it only while it is that link.
  struct stat st {};
  if (::fstatat(at, entry, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) {
    KEL_FailFileTask(task, "Cannot Open File (%s)", KEL_MapErrno(errno ? errno : EINVAL),
                     task->GetFullName(), 1, 0);
    return 0;
  }
  KEL_FileIdentity before;
  KEL_FileIdentityOf(st, &before);
  char target[4096];
  const ssize_t length = ::readlinkat(at, entry, target, sizeof target - 1);
  if (length < 0) {
    KEL_FailFileTask(task, "Cannot Open File (%s)", KEL_MapErrno(errno), task->GetFullName(), 1,
                     0);
    return 0;
  }
  target[length] = '\0';
  task->SetScanIdentity(before);
  // Made in the held destination folder by its own name when the caller
  // holds one; every later call names the entry from there.
  const bool held = destDirFd >= 0;
  const int in = held ? destDirFd : AT_FDCWD;
  std::string linkName = TempLinkName(finalName);
  if (held) linkName.erase(0, linkName.rfind('/') + 1);
  // The link made goes after a failure only while its name still holds it.
  KEL_NodeId self;
  auto drop = [&] { KEL_RemoveMadeAt(in, linkName.c_str(), self); };
  int err = KEL_FaultHit(KEL_FAULT_LINK);
  if (!err && ::symlinkat(target, in, linkName.c_str()) != 0) err = errno;
  struct stat madeSt {};
  if (made) *made = KEL_NodeId();
  uint32_t changed = 0;
  if (!err) {
    // Not a link any more: what took the name is not ours and stays.
    if (::fstatat(in, linkName.c_str(), &madeSt, AT_SYMLINK_NOFOLLOW) != 0) {
      err = errno;
    } else if (!S_ISLNK(madeSt.st_mode)) {
      err = ESTALE;
      changed = KEL_ERR_DEST_CHANGED;
    } else {
      self.device = static_cast<uint64_t>(madeSt.st_dev);
      self.inode = static_cast<uint64_t>(madeSt.st_ino);
      self.type = static_cast<uint32_t>(S_IFLNK);
      if (made) *made = self;
    }
  }
  if (err) {
    KEL_FailFileTask(task, "Cannot Create File (%s)", changed ? changed : KEL_MapErrno(err),
                     finalName, 0, 1);
    return 0;
  }
  // The link's own owner, never its target's; before the times, which a
  // change of owner leaves as they are.
  if (keepOwner) {
    err = KEL_FaultHit(KEL_FAULT_META_OWNER);
    if (!err && ::fchownat(in, linkName.c_str(), st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW) != 0) {
      err = errno;
    }
    if (err && lost) {
      *lost |= KEL_META_OWNER;
    } else if (err) {
      drop();
      KEL_FailFileTask(task, "Cannot Copy Meta Data (%s)", KEL_MapErrno(err),
                       finalName, 0, 1);
      return 0;
    }
  }
  // The link's own times, never its target's.
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (keepTimes && ::utimensat(in, linkName.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    const uint32_t code = KEL_MapErrno(errno);
    drop();
    KEL_FailFileTask(task, "Cannot Copy Meta Data (%s)", code, finalName, 0, 1);
    return 0;
  }
  if (verify) {
    char again[4096];
    const ssize_t n = ::readlinkat(in, linkName.c_str(), again, sizeof again - 1);
    if (n != length || std::memcmp(again, target, static_cast<size_t>(n)) != 0) {
      drop();
      KEL_FailFileTask(task, "Verification Error", 104, finalName, 1, 1);
      return 0;
    }
  }
  *temp = linkName;
  return 1;
}

int KEL_CopySpecialToTemp(KEL_FileTask* task, const char* finalName, uint32_t bits,
                          std::string* temp, int dirFd, const char* entry, int destDirFd,
                          KEL_NodeId* made, uint32_t* lost) {
  if (lost) *lost = 0;
  const bool pinned = dirFd >= 0 && entry && *entry;
  // The node itself, never opened for data: every fact of it is read
  // through this one handle, so a folder swapped meanwhile feeds nothing.
  const int node = ::openat(pinned ? dirFd : AT_FDCWD, pinned ? entry : task->GetFullName(),
                            O_PATH | O_NOFOLLOW | O_CLOEXEC);
  struct stat st {};
  if (node < 0 || ::fstat(node, &st) != 0 ||
      !(S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode) ||
        S_ISBLK(st.st_mode))) {
    const int err = node < 0 ? errno : EINVAL;
    if (node >= 0) ::close(node);
    KEL_FailFileTask(task, "Cannot Open File (%s)", KEL_MapErrno(err), task->GetFullName(), 1, 0);
    return 0;
  }
  struct NodeCloser {
    int fd;
    ~NodeCloser() { ::close(fd); }
  } closer{node};
  KEL_FileIdentity before;
  KEL_FileIdentityOf(st, &before);
  // Only the node the walk saw.
  const KEL_FileIdentity* scanned = task->GetScanIdentity();
  if (scanned && !KEL_SameInode(*scanned, before)) {
    KEL_FailFileTask(task, "Cannot Open File (%s)", KEL_PINNED_ERR_CHANGED, task->GetFullName(),
                     0, 0);
    return 0;
  }
  if (destDirFd < 0 || !made) {
    KEL_FailFileTask(task, "Cannot Create File (%s)", KEL_MapErrno(EINVAL), finalName, 0, 1);
    return 0;
  }
  // Made in the held destination folder and set through a descriptor of
  // the node made: a link swapped in under the temporary name is never
  // followed, and the commit checks the name still holds this node.
  std::string name = KEL_TempDestPath(finalName);
  name.erase(0, name.rfind('/') + 1);
  uint32_t error = 0;
  if (!KEL_MakeNodeAt(destDirFd, name.c_str(), node, st, bits, lost, made, &error)) {
    KEL_FailFileTask(task, "Cannot Create File (%s)", error, finalName, 0, 1);
    return 0;
  }
  task->SetScanIdentity(before);
  *temp = name;
  return 1;
}

int KEL_VerifyPendingCopy(KEL_WriteThread* io, KEL_FileTask* task, uint32_t fileNumber,
                          KEL_Event* stop, const char* sourceDigest, const char* owner,
                          const std::function<void(const char* tempPath)>& beforeVerify) {
  const char* temp = io->GetPendingTempPath();
  const char* dest = task->GetDestFileName();
  if (!temp) {
    KEL_FailFileTask(task, "Verification Error", 105, dest, 1, 1);
    return 0;
  }
  if (beforeVerify) beforeVerify(temp);
  if (task->GetSize() < KEL_LARGE_FILE_SIZE) {
    char text[65] = "";
    if (!io->HashPending(text, sizeof text)) {
      KEL_FailFileTask(task, "Verification Error", 105, dest, 1, 1);
      return 0;
    }
    if (strcasecmp(text, sourceDigest) != 0) {
      KEL_FailFileTask(task, "Verification Error", 104, dest, 1, 1);
      return 0;
    }
    return 1;
  }
  uint32_t error = 0;
  switch (io->DigestPending(fileNumber, stop, &error)) {
    case KEL_COPY_DONE:
      break;
    case KEL_COPY_SOURCE_ERROR:
      KEL_FailFileTask(task, "Cannot Access File (%s)", error, dest, 1, 0);
      return 0;
    case KEL_COPY_READ_ERROR:
      KEL_FailFileTask(task, "Cannot Read File (%s)", error, dest, 1, 0);
      return 0;
    case KEL_COPY_STOPPED:
      task->SetStatus(0);
      task->SetStatusCode(120);
      return 0;
    default:
      KEL_REPORT(KEL_LEVEL_ERROR, "%s::DoDbCopy: WriteQueue Push Error (Verify)", owner);
      KEL_FailFileTask(task, "Error Verifying Destination File", 104, dest, 1, 0);
      return 0;
  }
  if (strcasecmp(io->GetDigest(), sourceDigest) != 0) {
    KEL_FailFileTask(task, "Error Verifying Destination File", 104, dest, 1, 0);
    return 0;
  }
  return 1;
}

int KEL_CommitPendingCopy(KEL_WriteThread* io, KEL_FileTask* task, std::string* linkTemp,
                          int replace, const std::function<int(KEL_FileTask*)>& nextName,
                          int destDirFd, const KEL_NodeId* made) {
  const bool link = linkTemp && !linkTemp->empty();
  if (link && (destDirFd < 0 || !made || !made->type)) {
    // Nothing says the name still holds the link made: it is neither
    // renamed nor removed.
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_CommitPendingCopy: %s left in place (no held folder)",
               linkTemp->c_str());
    linkTemp->clear();
    KEL_FailFileTask(task, "Cannot Create File (%s)", KEL_PINNED_ERR_CHANGED,
                     task->GetDestFileName(), 0, 1);
    return 0;
  }
  // A held folder's entry goes in place only while it is the one made.
  auto commitLink = [&](uint32_t* error) {
    const char* slash = std::strrchr(task->GetDestFileName(), '/');
    const char* finalName = slash ? slash + 1 : task->GetDestFileName();
    return KEL_CommitNodeAt(destDirFd, linkTemp->c_str(), finalName, *made, replace, error);
  };
  // Without replacing, a name taken meanwhile (by another worker) is never
  // overwritten: the next free one is taken.
  for (int tries = 0; tries < 1000; ++tries) {
    uint32_t error = 0;
    const int ok = link ? commitLink(&error) : io->CommitFile(replace, &error,
                                                              task->GetDestFileName());
    if (ok) {
      if (link) linkTemp->clear();
      return 1;
    }
    if (!(!replace && error == 128 && nextName && nextName(task))) {
      if (link) {
        // The entry made goes, never what took its name.
        KEL_RemoveMadeAt(destDirFd, linkTemp->c_str(), *made);
        linkTemp->clear();
      } else {
        io->DiscardFile();
      }
      // A folder under the name is never replaced by a file or a link.
      KEL_FailFileTask(task,
                       error == KEL_MapErrno(EISDIR)
                           ? "Cannot Create File (A Directory Of That Name Exists)"
                           : "Cannot Create File (%s)",
                       error, task->GetDestFileName(), 0, 1);
      return 0;
    }
  }
  return 0;
}

int KEL_DeleteMovedSource(KEL_FileTask* task, const KEL_ProcessOptions* options, KEL_Event* stop,
                          KEL_ProcessLog* log, uint32_t logType, const char* message,
                          const KEL_PinnedDir* pinned, const char* name) {
  const char* source = task->GetFullName();
  uint32_t error = 0;
  if (options && options->GetDoWipe()) {
    char dir[4096];
    if (!KEL_GetDirName(source, dir, sizeof dir) ||
        faccessat(AT_FDCWD, dir, W_OK | X_OK, AT_EACCESS) != 0) {
      KEL_FailFileTask(task, message, KEL_MapErrno(errno ? errno : EACCES), source, 0, 0);
      return 0;
    }
  }
  // A link's attributes are never changed: that would change its target.
  const uint32_t attributes = task->IsLinkFile() ? 0 : task->GetAttributes();
  // The source is reached from the folder it was found under without
  // following a link, and goes only while it is exactly what was copied
  // (the identity the copy recorded after its last read).
  const KEL_FileIdentity* copied = task->GetScanIdentity();
  // A FIFO or socket holds no data to wipe: its name just goes.
  if (task->IsSpecialFile()) options = nullptr;
  // Only a root the source lies under pins anything; else the source's own
  // folder is the one opened.
  std::string root = task->GetScanRoot();
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  if (source[0] != '/' || root.empty() || root[0] != '/' ||
      (root != "/" && (std::strncmp(source, root.c_str(), root.size()) != 0 ||
                       source[root.size()] != '/'))) {
    root.clear();
  }
  const int deleted =
      pinned && pinned->IsOpen() && name && *name
          ? KEL_PinnedDeleteAt(*pinned, name, source, copied, attributes, options, stop, &error, log,
                               logType)
          : KEL_PinnedDeleteFile(root.c_str(), source, copied, attributes, options, stop, &error,
                                 log, logType);
  if (!deleted) {
    if (error == KEL_PINNED_ERR_CHANGED && copied) {
      KEL_FailFileTask(task, "Source File Changed During Copy", error, source, 0, 0);
    } else {
      KEL_FailFileTask(task, message, error, source, 0, 0);
    }
    return 0;
  }
  return 1;
}

int KEL_CopyToPending(KEL_WriteThread* io, KEL_FileTask* task, uint32_t fileNumber,
                      KEL_Event* stop, uint32_t blockDelay, int verify, const char* owner,
                      const std::function<void(const char* tempPath)>& beforeVerify) {
  const char* source = task->GetFullName();
  KEL_Digest digest(KEL_DIGEST_SHA256);
  if (verify) digest.Starts();
  uint32_t error = 0;
  const KEL_CopyResult result = io->CopyFile(source, task->GetDestFileName(), task, fileNumber,
                                             stop, blockDelay, &error, verify ? &digest : nullptr);
  const bool large = task->GetSize() >= KEL_LARGE_FILE_SIZE;
  switch (result) {
    case KEL_COPY_DONE:
      break;
    case KEL_COPY_SOURCE_ERROR:
      KEL_FailFileTask(task, "Cannot Open File (%s)", error, source, 1, 0);
      return 0;
    case KEL_COPY_READ_ERROR:
      if (io->SourceChanged()) {
        // Never a short or mixed copy reported as done; a later try may
        // find the file settled.
        KEL_FailFileTask(task, "Source File Changed During Copy", error, source, 1, 0);
        return 0;
      }
      KEL_FailFileTask(task, large ? "Error Reading File (%s)" : "Cannot Read File (%s)", error,
                       source, 1, 0);
      return 0;
    case KEL_COPY_DEST_ERROR:
      // The write side described the failure (code, text, destination).
      task->SetStatus(0);
      task->SetRetryOperation(0);
      task->SetDestError(1);
      return 0;
    case KEL_COPY_STOPPED:
      task->SetStatus(0);
      task->SetStatusCode(120);
      return 0;
    case KEL_COPY_FAILED:
    default:
      io->DiscardFile();
      KEL_FailFileTask(task, "Cannot Write File (%s)", error ? error : 126,
                       task->GetDestFileName(), 0, 1);
      return 0;
  }
  if (verify && task->GetSize() != 0) {
    unsigned char bytes[KEL_DIGEST_MAX_LENGTH];
    uint32_t size = 0;
    char text[65] = "";
    if (digest.Finish(bytes, &size)) KEL_Digest::ToHex(bytes, size, text, sizeof text);
    if (!KEL_VerifyPendingCopy(io, task, fileNumber, stop, text, owner, beforeVerify)) {
      io->DiscardFile();
      return 0;
    }
  }
  return 1;
}

int KEL_CopyPendingMetaData(KEL_WriteThread* io, KEL_FileTask* task, uint32_t bits,
                            uint32_t* lost) {
  if (lost) *lost = 0;
  if (bits == 0) return 1;
  uint32_t error = 0;
  // The metadata is set through the descriptor the temporary file was
  // created with, never through its name: an entry swapped in under that
  // name is never the one changed. Without it the file fails.
  const int fd = io->GetPendingFd();
  const bool pending = fd >= 0;
  if (!pending) error = KEL_ERR_DEST_CHANGED;
  // Read from the very file whose bytes were copied, still open: never
  // looked up again by a name another folder could have taken over.
  const int source = io->GetSourceFd();
  int ok = 0;
  // Its status as the copy's last check read it (the same descriptor).
  const struct stat& status = io->GetSourceStatus();
  if (fd >= 0 && lost) {
    // Everything that can be kept is; only a mode that could not be kept
    // fails the file (a copy wider than its source is never put in place).
    if (source >= 0)
      KEL_KeepFileMetaDataFdFromStatus(source, status, fd, bits, lost, &error);
    else
      KEL_KeepFileMetaDataFd(task->GetFullName(), fd, bits, lost, &error);
    ok = (*lost & (KEL_META_PERMISSIONS | KEL_META_ATTRIBUTES)) == 0;
  } else if (fd >= 0) {
    ok = source >= 0 ? KEL_CopyFileMetaDataFdFromStatus(source, status, fd, bits, &error)
                     : KEL_CopyFileMetaDataFd(task->GetFullName(), fd, bits, &error);
  }
  if (!ok) {
    io->DiscardFile();
    KEL_FailFileTask(task, "Cannot Copy Meta Data (%s)", pending || error ? error : 126,
                     task->GetDestFileName(), 0, 1);
    return 0;
  }
  return 1;
}

tagKEL_PENDING_FILE KEL_MakePendingFile(const KEL_FileTask* task, uint64_t now,
                                        uint32_t retryTimeOut) {
  tagKEL_PENDING_FILE record;
  record.source = task->GetFullName();
  record.dest = task->GetDestFileName();
  record.errorObject = task->GetErrorObjectName();
  record.errorDescription = task->GetErrorDescription();
  record.created = now;
  record.retryTimeOut = retryTimeOut;
  record.tryCount = task->GetTryCount() + 1;
  record.size = task->GetSize();
  record.attributes = task->GetAttributes();
  record.isLink = task->IsLinkFile();
  record.actionId = task->GetActionId();
  record.scanRoot = task->GetScanRoot();
  record.dirName = task->GetDirName();
  record.directScan = task->IsDirectScan();
  return record;
}

int KEL_IsPendingFileReady(const tagKEL_PENDING_FILE& record, uint64_t now) {
  const uint64_t age = now > record.created ? now - record.created : 0;
  return age >= (static_cast<uint64_t>(record.retryTimeOut) + 1) * 1000 ? 1 : 0;
}

void KEL_FillPendingTask(const tagKEL_PENDING_FILE& record, KEL_FileTask* task) {
  task->SetTryCount(record.tryCount);
  task->SetFullName(record.source.c_str());
  task->SetFileName(KEL_GetFileName(record.source.c_str()));
  task->SetDirName(record.dirName.c_str());
  task->SetScanRoot(record.scanRoot.c_str());
  task->SetDirectScan(record.directScan);
  task->ExtractFileExtension();
  task->SetDestFileName(record.dest.c_str());
  task->SetSize(record.size);
  task->SetAttributes(record.attributes);
  task->SetLinkFile(record.isLink);
  task->SetActionId(record.actionId);
  task->SetLastFileInDirectory(0);
}


uint32_t KEL_GetErrorLimitAbortCode(const KEL_QuorConfigUser* user, uint32_t statusCode,
                                    uint32_t errorFiles, uint32_t consecutiveErrors) {
  const uint32_t maxTotal = user ? user->GetMaxTotalErrors() : 1000;
  const uint32_t maxCons = user ? user->GetMaxConsErrors() : 100;
  if (errorFiles > maxTotal) return 130;
  if (consecutiveErrors > maxCons) return 131;
  return statusCode == 106 ? 106 : 0;
}
