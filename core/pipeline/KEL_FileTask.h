#pragma once
// One unit of work in an engine's scanning pipeline: a file (or a directory)
// found by the scanner, judged by rules, handled by a worker and returned to
// the engine's pool.
//
// A task is a plain record: it owns nothing it points to (the user data
// belongs to the engine). Pooled tasks are reset once per file, so Reset
// clears only what the next file reads (the first byte of each text, the
// used signature bytes, the numbers), never whole buffers.
//
// Thread safety: a task is used by one thread at a time; queues hand it on.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "platform/base/KEL_Object.h"
#include "core/pipeline/KEL_HeldFolder.h"
#include "core/pipeline/KEL_PinnedFile.h"
#include "platform/dir/KEL_FileInfo.h"
#include "platform/file/KEL_File.h"

// The directory in which the file was found (for a directory task, the
// directory itself).
struct tagKEL_QUOR_DIR_INFO {
  char path[4096];
  char shortName[256];      // empty for every record the scanner builds
  uint32_t attributes;
  uint32_t diskRoot;        // 1 when the directory is a disk root
  tagKEL_FILE_DATE times;   // all zero for a disk root
  // The folder's owner as the walk read it with the folder's own status (no
  // link followed); hasOwner 0 when the walk did not read it (input folders,
  // folders reached through a link or a mount).
  uint32_t ownerId;
  uint32_t hasOwner;
};

struct tagKEL_QUOR_FILE_INFO {
  char fullName[4096];
  char name[256];
  char dirName[4096];
  char extension[64];       // upper-cased, without the dot
  unsigned char signature[256];
  uint32_t sigLength;       // 16 MD5, 20 SHA-1, 32 SHA-256, 0 none
  uint64_t size;
  tagKEL_FILE_DATE times;
};

// What a pipeline task carries: its own type, apart from the task types of
// the task list (KEL_Task), so the one cannot be passed for the other. The
// numbers are fixed.
enum class KEL_FileTaskKind : uint32_t {
  kCancel = 0,
  kScan = 1,
  kCrc = 2,
  kSig = 3,
  kSmall = 4,
  kSigFailed = 5,
  kDirectory = 6,
  // A digest a stop cut short: the run did not reach the file, so it is
  // neither an error, a change nor a missing file, and it is not recorded.
  kSigCut = 7,
};

class KEL_FileTask;
template <class T>
class KEL_FastDataQueue;

// Drops a task's held folder when it goes out of scope (a worker's step
// that needs the folder no longer once it returns).
class KEL_TaskFolderRelease {
 public:
  explicit KEL_TaskFolderRelease(KEL_FileTask* task) : m_task(task) {}
  ~KEL_TaskFolderRelease();
  KEL_TaskFolderRelease(const KEL_TaskFolderRelease&) = delete;
  KEL_TaskFolderRelease& operator=(const KEL_TaskFolderRelease&) = delete;

 private:
  KEL_FileTask* m_task;
};

class KEL_FileTask : public KEL_Object {
 public:
  explicit KEL_FileTask(KEL_FileTaskKind taskType = KEL_FileTaskKind::kScan);
  ~KEL_FileTask() override = default;
  KEL_FileTask(const KEL_FileTask&) = default;
  KEL_FileTask& operator=(const KEL_FileTask&) = default;

  // Makes the task new again for the next file; id, worker id and worker
  // task id keep their values, and so does the directory record's disk-root
  // flag (the next fill sets it).
  void Reset(KEL_FileTaskKind taskType);
  static void ResetFileInfo(tagKEL_QUOR_FILE_INFO* info);
  // Makes an engine run's pool: `count` scan tasks with the ids 0 to
  // count - 1, each put into `freeQueue` and owned by `pool`. With
  // `faultPoint` each allocation first asks the fault injection (an armed
  // allocation fault fails it). 1, or 0 after "Cannot alloc KEL_FileTask"
  // (the tasks made so far stay in the queue and the pool).
  static int MakePool(uint32_t count, KEL_FastDataQueue<KEL_FileTask*>* freeQueue,
                      std::vector<std::unique_ptr<KEL_FileTask>>* pool, bool faultPoint = false);

  void SetDirInfo(const tagKEL_QUOR_DIR_INFO* info);
  const tagKEL_QUOR_DIR_INFO* GetDirInfo() const { return &m_dirInfo; }
  const tagKEL_FILE_DATE* GetDirDate() const { return &m_dirInfo.times; }

  // "CANCEL", "SCAN", "CRC", "SIG", else "ERR".
  const char* GetTaskDescr() const;
  // Upper-cases (a to z only) the text after the last dot of the file name
  // into the extension, empty when there is none. Always 1.
  int ExtractFileExtension();
  // Formats into the error description (255 characters at most); a null or
  // empty format leaves the description as it is.
  void SetErrorDescription(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Owner of the full name into the user name: the one the scan read, else
  // read from the file's status now. 1 on success; 0 with an empty user name
  // when the status cannot be read.
  int UpdateUserName();
  // The owner's name into `out` without touching the task: the id the scan
  // read, else the file's status (relative to its held folder when it has
  // one). 1 on success; 0 with `out` empty.
  int GetOwnerName(char* out, size_t outLength) const;

  KEL_FileTaskKind GetTaskType() const { return m_taskType; }
  void SetTaskType(KEL_FileTaskKind value) { m_taskType = value; }
  uint32_t GetScanMode() const { return m_scanMode; }
  void SetScanMode(uint32_t value) { m_scanMode = value; }
  // Naming the task's file anew drops the held folder (it belongs to the
  // file the walk listed): the walk sets the folder after the names.
  const char* GetFullName() const { return m_fileInfo.fullName; }
  void SetFullName(const char* value) {
    Copy(m_fileInfo.fullName, value);
    m_folder.reset();
  }
  const char* GetFileName() const { return m_fileInfo.name; }
  void SetFileName(const char* value) {
    Copy(m_fileInfo.name, value);
    m_folder.reset();
  }
  const char* GetDirName() const { return m_fileInfo.dirName; }
  void SetDirName(const char* value) { Copy(m_fileInfo.dirName, value); }
  const char* GetFileExt() const { return m_fileInfo.extension; }
  void SetFileExt(const char* value) { Copy(m_fileInfo.extension, value); }
  tagKEL_QUOR_FILE_INFO* GetFileInfo() { return &m_fileInfo; }
  tagKEL_QUOR_FILE_INFO* GetRefFileInfo() { return &m_refInfo; }
  const unsigned char* GetSignature() const { return m_fileInfo.signature; }
  void SetSignature(const unsigned char* bytes, uint32_t length) { SetSig(&m_fileInfo, bytes, length); }
  uint32_t GetSigLength() const { return m_fileInfo.sigLength; }
  const unsigned char* GetRefSignature() const { return m_refInfo.signature; }
  void SetRefSignature(const unsigned char* bytes, uint32_t length) { SetSig(&m_refInfo, bytes, length); }
  uint32_t GetRefSigLength() const { return m_refInfo.sigLength; }
  const tagKEL_FILE_DATE* GetFileDate() const { return &m_fileInfo.times; }
  void SetFileDate(const tagKEL_FILE_DATE* value) { if (value) m_fileInfo.times = *value; }
  uint64_t GetSize() const { return m_fileInfo.size; }
  void SetSize(uint64_t value) { m_fileInfo.size = value; }
  uint32_t GetStatus() const { return m_status; }
  void SetStatus(uint32_t value) { m_status = value; }
  uint32_t GetStatusCode() const { return m_statusCode; }
  void SetStatusCode(uint32_t value) { m_statusCode = value; }
  uint32_t GetId() const { return m_id; }
  void SetId(uint32_t value) { m_id = value; }
  uint32_t GetWorkerId() const { return m_workerId; }
  void SetWorkerId(uint32_t value) { m_workerId = value; }
  uint32_t GetWorkerTaskId() const { return m_workerTaskId; }
  void SetWorkerTaskId(uint32_t value) { m_workerTaskId = value; }
  uint32_t GetActionId() const { return m_actionId; }
  void SetActionId(uint32_t value) { m_actionId = value; }
  uint32_t GetCrc() const { return m_crc; }
  void SetCrc(uint32_t value) { m_crc = value; }
  uint32_t GetAttributes() const { return m_attributes; }
  void SetAttributes(uint32_t value) { m_attributes = value; }
  int IsLastFileInDirectory() const { return m_lastFile; }
  void SetLastFileInDirectory(int value) { m_lastFile = value; }
  // A FIFO, socket or device node (never opened; engines that copy links
  // recreate it, the others pass it over).
  int IsSpecialFile() const { return m_specialFile; }
  void SetSpecialFile(int value) { m_specialFile = value; }
  int IsLinkFile() const { return m_linkFile; }
  void SetLinkFile(int value) { m_linkFile = value; }
  // The file's identity as the scanner read it (0, 0 when not read): two
  // entries with the same pair are one file reached by two names.
  uint64_t GetFileDevice() const { return m_fileDevice; }
  uint64_t GetFileInode() const { return m_fileInode; }
  void SetFileIdentity(uint64_t device, uint64_t inode) {
    m_fileDevice = device;
    m_fileInode = inode;
  }
  // The names the file had when scanned (hard links); 0 when not read. A
  // file of one name cannot be met again under another.
  uint32_t GetLinkCount() const { return m_linkCount; }
  void SetLinkCount(uint32_t count) { m_linkCount = count; }
  // The owner's id as the scan read it: UpdateUserName then names it
  // without reading the file's status again.
  void SetOwnerId(uint32_t uid) {
    m_ownerId = uid;
    m_hasOwnerId = 1;
  }
  // The full identity the scanner read (device, inode, size, nanosecond
  // times), which an engine checks before it changes the file; null when the
  // scan did not record it. Setting it sets the device and inode too.
  const KEL_FileIdentity* GetScanIdentity() const {
    return m_hasScanIdentity ? &m_scanIdentity : nullptr;
  }
  void SetScanIdentity(const KEL_FileIdentity& value) {
    m_scanIdentity = value;
    m_hasScanIdentity = 1;
    m_fileDevice = value.device;
    m_fileInode = value.inode;
  }
  void ClearScanIdentity() { m_hasScanIdentity = 0; }
  // A file whose status is pending (below) and whose identity the scan is
  // to record: it is recorded from the same status read, when the status is.
  void SetScanIdentityPending() { m_scanIdentityPending = 1; }
  // The folder the walk listed the file in, held open (KEL_HeldFolder), and
  // the file is the entry GetFileName of it; none for input files, folder
  // tasks, or when the walk could not keep the folder.
  const KEL_HeldFolderRef& GetHeldFolder() const { return m_folder; }
  void SetHeldFolder(KEL_HeldFolderRef folder) { m_folder = std::move(folder); }
  // Drops the task's reference: the folder closes with its last task.
  // Engines call it when they give a task back; Reset does too.
  void ReleaseFolder() { m_folder.reset(); }
  // Where the file is reached: its held folder and its name there, else
  // AT_FDCWD and the full name. 1 when the held folder is used.
  int GetOpenAt(int* dirFd, const char** name) const;
  // Opens the file's content for reading (`mode` adds to KEL_FILE_MODE_READ)
  // from its held folder, a file that was no link when listed opened without
  // following one; else by its full name.
  KEL_File OpenContent(uint32_t mode = 0) const;
  // Status of the file (no link followed) relative to its held folder, else
  // by its full name. 0 when it cannot be read.
  int StatFile(struct stat* st) const;

  // A walked regular file whose status the walk left unread (the scanner's
  // status on demand): the parse flags (KEL_PARSE_FILE_*) its status is to
  // be read with, else 0. Size, attributes, times, identity, link count and
  // owner are not filled while it is pending.
  uint32_t GetPendingStatus() const { return m_pendingStatus; }
  void SetPendingStatus(uint32_t parseFlags) { m_pendingStatus = parseFlags; }
  // The pending status as the walk's stat helpers read it (with the
  // pending flags, relative to the folder the walk listed the file in):
  // ReadPendingStatus and ReadPendingSize then give what it says (or
  // `err`, its errno, when `info` is null) instead of reading it again.
  void SetStatusReadAhead(const tagKEL_FILE_INFO* info, int err);
  // Reads a pending status now (relative to the held folder, no link
  // followed) and fills the task as the walk would have filled it. 1 when
  // filled or none was pending; 0 with *err (errno) when it cannot be read,
  // ENOENT also when the name no longer is a file or a link.
  int ReadPendingStatus(int* err);
  // Only the size (and the identity) of a pending file, read the same way,
  // for an engine that counts a file it does not keep; the rest stays
  // pending. 0 (ENOENT) when the name is no longer a file or a link.
  int ReadPendingSize(int* err);
  // Ends a pending status once the file was opened for reading (or tried):
  // its size is `opened`, the length the open read, when the open got that
  // far (`opened` non-zero or `read` 1), else the size the name has now
  // (as ReadPendingSize reads it), so a file that failed is still known by
  // its size. 1 when the size is known (or none was pending); 0, size 0,
  // when the name could not be read.
  int SettleOpenedSize(int read, uint64_t opened);

  void* GetUserData() const { return m_userData; }
  void SetUserData(void* value) { m_userData = value; }
  const char* GetScanRoot() const { return m_scanRoot; }
  void SetScanRoot(const char* value) { Copy(m_scanRoot, value); }
  int IsDirectScan() const { return m_directScan; }
  void SetDirectScan(int value) { m_directScan = value; }
  const char* GetDestFileName() const { return m_destFileName; }
  void SetDestFileName(const char* value) { Copy(m_destFileName, value); }
  const char* GetSourceSignature() const { return m_sourceSignature; }
  void SetSourceSignature(const char* value) { Copy(m_sourceSignature, value); }
  const char* GetUserName() const { return m_userName; }
  void SetUserName(const char* value) { Copy(m_userName, value); }
  int IsDestError() const { return m_destError; }
  void SetDestError(int value) { m_destError = value; }
  const char* GetErrorObjectName() const { return m_errorObjectName; }
  void SetErrorObjectName(const char* value) { Copy(m_errorObjectName, value); }
  const char* GetErrorDescription() const { return m_errorDescription; }
  int GetRetryOperation() const { return m_retryOperation; }
  void SetRetryOperation(int value) { m_retryOperation = value; }
  uint32_t GetTryCount() const { return m_tryCount; }
  void SetTryCount(uint32_t value) { m_tryCount = value; }

 private:
  template <size_t N>
  static void Copy(char (&field)[N], const char* value) {
    const size_t n = value ? ::strnlen(value, N - 1) : 0;
    if (n) std::memcpy(field, value, n);
    field[n] = '\0';
  }
  static void SetSig(tagKEL_QUOR_FILE_INFO* info, const unsigned char* bytes, uint32_t length);
  // The pending status into `info`: what the walk's helpers read, else read
  // now (KEL_StatWalkedFile). 1, or 0 with *err.
  int PendingInfo(tagKEL_FILE_INFO* info, int* err) const;
  static void ClearFileInfoFast(tagKEL_QUOR_FILE_INFO* info);

  tagKEL_QUOR_DIR_INFO m_dirInfo;
  tagKEL_QUOR_FILE_INFO m_fileInfo;
  tagKEL_QUOR_FILE_INFO m_refInfo;
  uint32_t m_status = 10;
  uint32_t m_statusCode = 1;
  KEL_FileTaskKind m_taskType;
  uint32_t m_scanMode = 0;
  uint32_t m_crc = 0;
  uint32_t m_id = UINT32_MAX;
  uint32_t m_workerId = UINT32_MAX;
  uint32_t m_workerTaskId = UINT32_MAX;
  uint32_t m_attributes = 0;
  int m_lastFile = 0;
  int m_linkFile = 0;
  int m_specialFile = 0;
  uint64_t m_fileDevice = 0;
  uint64_t m_fileInode = 0;
  uint32_t m_linkCount = 0;
  uint32_t m_ownerId = 0;
  int m_hasOwnerId = 0;
  uint32_t m_pendingStatus = 0;
  KEL_FileIdentity m_scanIdentity;
  int m_hasScanIdentity = 0;
  int m_scanIdentityPending = 0;
  // 0 none, 1 m_aheadInfo holds the pending status, 2 its read failed
  // with m_aheadErr.
  int m_aheadState = 0;
  int m_aheadErr = 0;
  tagKEL_FILE_INFO m_aheadInfo{};
  void* m_userData = nullptr;
  KEL_HeldFolderRef m_folder;
  char m_scanRoot[4096];
  int m_directScan = 0;
  char m_destFileName[4096];
  char m_sourceSignature[256];
  char m_userName[256];
  int m_destError = 0;
  char m_errorObjectName[4096];
  char m_errorDescription[256];
  int m_retryOperation = 0;
  uint32_t m_tryCount = 0;
  uint32_t m_actionId = UINT32_MAX;
};
