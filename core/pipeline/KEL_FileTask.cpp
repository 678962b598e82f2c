/*
 * Fills, reads and recycles the record that carries one file through a scan. How the file is
 * reached is decided in one place, GetOpenAt, which picks either the held folder plus the entry
 * name or the full name; opening, status reads and owner lookup build on that choice. A file may
 * arrive with its status unread, marked by non-zero flags in m_pendingStatus. It is then completed
 * from a result read ahead or from a fresh read, and clearing the flags ends that state. Names
 * must be set before the held folder, because setting a full name or file name drops the folder.
 */
#include "core/pipeline/KEL_FileTask.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/containers/KEL_FastDataQueue.h"
#include "platform/dir/KEL_ParseDir.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/report/KEL_Report.h"

KEL_FileTask::KEL_FileTask(KEL_FileTaskKind taskType) : m_taskType(taskType) {
  // A new task starts fully cleared once; resets later clear only what is read.
  std::memset(&m_dirInfo, 0, sizeof m_dirInfo);
  std::memset(&m_fileInfo, 0, sizeof m_fileInfo);
  // Zeroing matters beyond tidiness: ClearFileInfoFast and SetSig read the old sigLength to decide
  // how many bytes to wipe, so it must be defined before their first call.
  std::memset(&m_refInfo, 0, sizeof m_refInfo);
  m_scanRoot[0] = m_destFileName[0] = m_sourceSignature[0] = m_userName[0] = '\0';
  m_errorObjectName[0] = m_errorDescription[0] = '\0';
  m_valid = 1;
}

void KEL_FileTask::ClearFileInfoFast(tagKEL_QUOR_FILE_INFO* info) {
  info->fullName[0] = '\0';
  info->name[0] = '\0';
  info->dirName[0] = '\0';
  info->extension[0] = '\0';
  // Digest bytes are file data too: wipe the ones in use, not the buffer.
  uint32_t used = info->sigLength <= sizeof info->signature ? info->sigLength
                                                            : sizeof info->signature;
  // The length is capped because GetFileInfo hands out a writable record: a sigLength of 20 wipes
  // 20 bytes, one of 300 wipes the 256 the buffer has.
  std::memset(info->signature, 0, used);
  info->sigLength = 0;
  info->size = 0;
  info->times = tagKEL_FILE_DATE{};
}

int KEL_FileTask::MakePool(uint32_t count, KEL_FastDataQueue<KEL_FileTask*>* freeQueue,
                           std::vector<std::unique_ptr<KEL_FileTask>>* pool, bool faultPoint) {
  for (uint32_t i = 0; i < count; ++i) {
    std::unique_ptr<KEL_FileTask> task;
    if (!faultPoint || !KEL_FaultHit(KEL_FAULT_ALLOC))
      task.reset(new (std::nothrow) KEL_FileTask(KEL_FileTaskKind::kScan));
    if (!task) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot alloc KEL_FileTask");
      return 0;
    }
    task->SetId(i);
    // The queue gets the raw pointer and the pool the ownership. Moving the unique_ptr does not
    // move the task, so the queued pointer stays good as long as the pool keeps its entry.
    freeQueue->PutData(task.get());
    pool->push_back(std::move(task));
  }
  return 1;
}

void KEL_FileTask::ResetFileInfo(tagKEL_QUOR_FILE_INFO* info) {
  if (info) ClearFileInfoFast(info);
}

// Values guarded by a flag or state (owner id, scan identity, read-ahead record and its error)
// keep their old bytes; clearing the guard is what makes them unreadable. A new guarded field
// therefore needs its guard reset here, or the next file inherits the previous one's data.
void KEL_FileTask::Reset(KEL_FileTaskKind taskType) {
  m_taskType = taskType;
  m_scanMode = 0;
  m_status = 10;
  m_statusCode = 1;
  m_crc = 0;
  m_userData = nullptr;
  m_folder.reset();
  m_scanRoot[0] = m_destFileName[0] = m_sourceSignature[0] = m_userName[0] = '\0';
  m_errorObjectName[0] = m_errorDescription[0] = '\0';
  m_lastFile = m_linkFile = m_directScan = m_destError = 0;
  m_attributes = 0;
  m_fileDevice = m_fileInode = 0;
  m_linkCount = 0;
  m_hasOwnerId = 0;
  m_pendingStatus = 0;
  m_hasScanIdentity = 0;
  m_scanIdentityPending = 0;
  m_aheadState = 0;
  m_specialFile = 0;
  m_retryOperation = 0;
  m_tryCount = 0;
  m_actionId = UINT32_MAX;
  m_dirInfo.path[0] = '\0';
  m_dirInfo.shortName[0] = '\0';
  m_dirInfo.attributes = 0;
  m_dirInfo.times = tagKEL_FILE_DATE{};
  m_dirInfo.hasOwner = 0;
  ClearFileInfoFast(&m_fileInfo);
  ClearFileInfoFast(&m_refInfo);
}

void KEL_FileTask::SetDirInfo(const tagKEL_QUOR_DIR_INFO* info) {
  if (!info) return;
  // Copy only the texts' used bytes: the record is over 4 KB and is set per file.
  Copy(m_dirInfo.path, info->path);
  Copy(m_dirInfo.shortName, info->shortName);
  m_dirInfo.attributes = info->attributes;
  m_dirInfo.diskRoot = info->diskRoot;
  m_dirInfo.times = info->times;
  m_dirInfo.ownerId = info->ownerId;
  m_dirInfo.hasOwner = info->hasOwner;
}

const char* KEL_FileTask::GetTaskDescr() const {
  switch (m_taskType) {
    case KEL_FileTaskKind::kCancel: return "CANCEL";
    case KEL_FileTaskKind::kScan: return "SCAN";
    case KEL_FileTaskKind::kCrc: return "CRC";
    case KEL_FileTaskKind::kSig: return "SIG";
    default: return "ERR";
  }
}

// Examples: "a.tar.gz" gives "GZ", ".profile" gives "PROFILE", and "name." gives an empty text. At
// most 63 characters are kept, and bytes outside a to z are copied unchanged.
int KEL_FileTask::ExtractFileExtension() {
  const char* dot = std::strrchr(m_fileInfo.name, '.');
  char* out = m_fileInfo.extension;
  size_t n = 0;
  if (dot) {
    for (const char* p = dot + 1; *p && n < sizeof m_fileInfo.extension - 1; ++p, ++n) {
      out[n] = (*p >= 'a' && *p <= 'z') ? static_cast<char>(*p - 'a' + 'A') : *p;
    }
  }
  out[n] = '\0';
  return 1;
}

void KEL_FileTask::SetErrorDescription(const char* format, ...) {
  if (!format || !format[0]) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(m_errorDescription, sizeof m_errorDescription, format, args);
  va_end(args);
}

int KEL_FileTask::UpdateUserName() { return GetOwnerName(m_userName, sizeof m_userName); }

// Sources are tried from cheapest to dearest: the recorded id needs no status read, and the full
// name is used directly when no folder is held.
int KEL_FileTask::GetOwnerName(char* out, size_t outLength) const {
  if (out && outLength) out[0] = '\0';
  if (m_hasOwnerId) {
    KEL_GetUserNameOfId(m_ownerId, out, outLength);
    return 1;
  }
  if (!m_folder) return KEL_GetFileUser(m_fileInfo.fullName, out, outLength);
  struct stat st {};
  if (!StatFile(&st)) return 0;
  KEL_GetUserNameOfId(static_cast<uint32_t>(st.st_uid), out, outLength);
  return 1;
}

// Null bytes count as length 0, which erases the stored digest. Replacing a 32-byte digest with a
// 16-byte one copies 16 bytes and zeroes bytes 16 to 31.
void KEL_FileTask::SetSig(tagKEL_QUOR_FILE_INFO* info, const unsigned char* bytes,
                          uint32_t length) {
  if (!bytes) length = 0;
  if (length > sizeof info->signature) length = sizeof info->signature;
  if (bytes && length) std::memcpy(info->signature, bytes, length);
  // Bytes of a longer previous digest must not linger past the new length.
  if (info->sigLength > length) std::memset(info->signature + length, 0, info->sigLength - length);
  info->sigLength = length;
}

// Both results are borrowed: the descriptor belongs to the held folder and the name points into
// this task, so callers must not close the one or keep either past a rename, Reset or
// ReleaseFolder.
int KEL_FileTask::GetOpenAt(int* dirFd, const char** name) const {
  if (m_folder && m_fileInfo.name[0]) {
    *dirFd = m_folder->Fd();
    *name = m_fileInfo.name;
    return 1;
  }
  *dirFd = AT_FDCWD;
  *name = m_fileInfo.fullName;
  return 0;
}

KEL_File KEL_FileTask::OpenContent(uint32_t mode) const {
  int dirFd = AT_FDCWD;
  const char* name = nullptr;
  if (!GetOpenAt(&dirFd, &name)) return KEL_File(m_fileInfo.fullName, KEL_FILE_MODE_READ | mode);
  // A link entry is read as its full name reads it (its target, relative to
  // the same folder); anything else that is a link now was swapped in.
  const uint32_t noFollow = m_linkFile ? 0u : uint32_t{KEL_FILE_NO_FOLLOW};
  return KEL_File(dirFd, name, m_fileInfo.fullName, KEL_FILE_MODE_READ | mode | noFollow);
}

// On failure errno is left as fstatat set it; ReadPendingSize picks it up right after the call.
int KEL_FileTask::StatFile(struct stat* st) const {
  int dirFd = AT_FDCWD;
  const char* name = nullptr;
  GetOpenAt(&dirFd, &name);
  return ::fstatat(dirFd, name, st, AT_SYMLINK_NOFOLLOW) == 0 ? 1 : 0;
}

// This leaves m_pendingStatus alone. The stored result is consulted only while those flags are
// non-zero, since the pending readers return early otherwise.
void KEL_FileTask::SetStatusReadAhead(const tagKEL_FILE_INFO* info, int err) {
  if (info) {
    m_aheadInfo = *info;
    m_aheadState = 1;
  } else {
    m_aheadErr = err;
    m_aheadState = 2;
  }
}

int KEL_FileTask::PendingInfo(tagKEL_FILE_INFO* info, int* err) const {
  if (m_aheadState == 1) {
    *info = m_aheadInfo;
    return 1;
  }
  if (m_aheadState == 2) {
    *err = m_aheadErr;
    return 0;
  }
  int dirFd = AT_FDCWD;
  const char* name = nullptr;
  GetOpenAt(&dirFd, &name);
  return KEL_StatWalkedFile(dirFd, name, m_pendingStatus, info, err);
}

// Both failure exits come before the first assignment to the task, so a failed call leaves it
// unchanged and still pending.
int KEL_FileTask::ReadPendingStatus(int* err) {
  if (!m_pendingStatus) return 1;
  tagKEL_FILE_INFO info{};
  int statErr = 0;
  if (!PendingInfo(&info, &statErr)) {
    *err = statErr;
    return 0;
  }
  if (info.type != KEL_ENTRY_FILE) {
    // Another kind of entry took the name since the walk listed it.
    *err = ENOENT;
    return 0;
  }
  m_fileInfo.size = info.size;
  m_fileInfo.times = info.times;
  m_attributes = info.attributes;
  m_linkFile = info.isLink;
  m_fileDevice = info.device;
  m_fileInode = info.inode;
  m_linkCount = info.linkCount;
  // The owner is recorded only when attributes were asked for; otherwise GetOwnerName reads the
  // status itself.
  if (m_pendingStatus & KEL_PARSE_FILE_ATTRIBUTES) SetOwnerId(info.uid);
  if (m_scanIdentityPending) {
    KEL_FileIdentity id;
    if (KEL_FileIdentityOfStamp(info.device, info.inode, info.linkCount, info.stamp, &id))
      SetScanIdentity(id);
    // Cleared even when no identity could be built from the stamp; GetScanIdentity then reports
    // whatever was set before, null after a Reset.
    m_scanIdentityPending = 0;
  }
  m_pendingStatus = 0;
  return 1;
}

// m_pendingStatus stays set so that ReadPendingStatus can still fill in the rest later. The
// identity request is cleared once served, so that later call keeps the identity taken here.
int KEL_FileTask::ReadPendingSize(int* err) {
  if (!m_pendingStatus) return 1;
  if (m_aheadState) {
    // What the helpers read says all of it: a file or a link entry only.
    tagKEL_FILE_INFO info{};
    if (!PendingInfo(&info, err)) return 0;
    if (info.type != KEL_ENTRY_FILE) {
      *err = ENOENT;
      return 0;
    }
    if (m_pendingStatus & KEL_PARSE_FILE_SIZE) m_fileInfo.size = info.size;
    m_fileDevice = info.device;
    m_fileInode = info.inode;
    if (m_scanIdentityPending) {
      KEL_FileIdentity id;
      if (KEL_FileIdentityOfStamp(info.device, info.inode, info.linkCount, info.stamp, &id))
        SetScanIdentity(id);
      m_scanIdentityPending = 0;
    }
    return 1;
  }
  struct stat st {};
  if (!StatFile(&st)) {
    *err = errno;
    return 0;
  }
  // StatFile does not follow links, so a link shows up as S_ISLNK and must be let through
  // explicitly. Its size is the length of its target text: a link to "data/report" counts 11
  // bytes.
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
    *err = ENOENT;
    return 0;
  }
  // A link entry counts its own size, as the walk gives it.
  if (m_pendingStatus & KEL_PARSE_FILE_SIZE) m_fileInfo.size = static_cast<uint64_t>(st.st_size);
  m_fileDevice = st.st_dev;
  m_fileInode = st.st_ino;
  if (m_scanIdentityPending) {
    KEL_FileIdentity id;
    KEL_FileIdentityOf(st, &id);
    SetScanIdentity(id);
    m_scanIdentityPending = 0;
  }
  return 1;
}

// With read 0 and opened 5000 the size becomes 5000; with read 1 and opened 0 the file is truly
// empty and its size is 0. Only when both are 0 is the length unknown, and the name's status is
// looked up instead.
int KEL_FileTask::SettleOpenedSize(int read, uint64_t opened) {
  if (!m_pendingStatus) return 1;
  int known = 1;
  int err = 0;
  if (read || opened) {
    m_fileInfo.size = opened;
  } else if (!ReadPendingSize(&err)) {
    m_fileInfo.size = 0;
    known = 0;
  }
  // Ends the pending state on the failure path too. Afterwards ReadPendingStatus returns 1 without
  // filling anything, so a caller that needs times, attributes or owner must call it before this.
  m_pendingStatus = 0;
  return known;
}

// Acts on the folder the task holds at scope end, not the one it held when the guard was made. The
// task must still exist and belong to this thread then, so it cannot be queued onward earlier in
// the scope. A null task is allowed.
KEL_TaskFolderRelease::~KEL_TaskFolderRelease() {
  if (m_task) m_task->ReleaseFolder();
}
