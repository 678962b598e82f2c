#pragma once
// Quick-check values and digests (MD5, SHA-1, SHA-256) of the file that a
// file task names, stored into that task.
//
// A worker builds one for each task on its own stack with the run's stop
// event as cancel event. Digests read the file in chunks of 1,024,000 bytes
// into one buffer per worker thread, made on the thread's first digest and
// reused for every later file of that thread (freed when the thread ends).
//
// Every calculation returns 1 with the result in the task, or 0: failures
// are reported at level 5 only when show errors is on, the file is closed
// and the task's signature is left as it was.
//
// Thread safety: an instance belongs to one worker thread; only the cancel
// event (not owned) is shared.

#include <cstdint>

#include "core/pipeline/KEL_FileTask.h"
#include "platform/base/KEL_Object.h"
#include "platform/hash/KEL_Digest.h"
#include "platform/sync/KEL_Event.h"

struct stat;

// Told the number of bytes just processed; its result is ignored.
using KEL_FileSigProgress = int (*)(uint64_t bytes, void* data);

class KEL_FileSig : public KEL_Object {
 public:
  // Bytes read per digest chunk.
  static constexpr uint32_t kChunkSize = 1024000;

  // cancelEvent may be none (no cancel; a block delay then only sleeps).
  // blockLength: bytes summed by CalcCRC. blockDelay: milliseconds waited on
  // the cancel event after each digest chunk (0 only polls it).
  KEL_FileSig(KEL_Event* cancelEvent, uint32_t blockLength, int showErrors, uint32_t blockDelay);
  ~KEL_FileSig() override = default;
  KEL_FileSig(const KEL_FileSig&) = default;
  KEL_FileSig& operator=(const KEL_FileSig&) = default;

  void SetProgressCallback(KEL_FileSigProgress callback, void* data) {
    m_progress = callback;
    m_progressData = data;
  }
  int GetShowErrors() const { return m_showErrors; }
  void SetShowErrors(int value) { m_showErrors = value; }
  // 1: a file that is a symbolic link is not opened (the digest fails with
  // the last error ELOOP) rather than digested through its target.
  void SetNoFollow(int value) { m_noFollow = value; }
  // The digests open `name` in the folder open as `dirFd` instead of the
  // task's file (reports still use its full name). dirFd -1: the task's
  // held folder when it has one (KEL_FileTask::OpenContent), else its full
  // name.
  void SetOpenAt(int dirFd, const char* name) {
    m_dirFd = dirFd;
    m_openName = name;
  }
  // For a caller that has not read the file's status: the digests hand the
  // length the file had when opened (from the status the open read) back in
  // *length, and digest an empty file as no signature (length 0) instead of
  // failing. None (the default): an empty file fails.
  void SetOpenedLength(uint64_t* length) { m_openedLength = length; }

  // Quick check: the wrapping 32-bit sum of the bytes of the first block
  // (the whole file when it is shorter) into the task's quick-check value.
  int CalcCRC(KEL_FileTask* task);
  // CalcCRC that also hands back the status of the file it read (`opened`,
  // from the open descriptor), so a caller can tell that file from another.
  int CalcCRC(KEL_FileTask* task, struct stat* opened);
  // Full digests into the task's signature and signature length. A signalled
  // cancel event stops after the current chunk with 0 and quick-check 0.
  int CalcMD5(KEL_FileTask* task);
  int CalcSHA1(KEL_FileTask* task);
  int CalcSHA256(KEL_FileTask* task);
  // Digest and the sum of all bytes in one pass; these run to the end
  // without looking at the cancel event (they serve small files).
  int CalcCRCMD5(KEL_FileTask* task);
  int CalcCRCSHA1(KEL_FileTask* task);
  int CalcCRCSHA256(KEL_FileTask* task);

 private:
  int CalcDigest(KEL_FileTask* task, KEL_DigestType type, int withSum, const char* what);
  void Progress(uint64_t bytes) const {
    if (m_progress) m_progress(bytes, m_progressData);
  }
  // 1 when the cancel event was signalled during the block delay.
  int WaitCancelled() const;
  int m_dirFd = -1;
  const char* m_openName = nullptr;
  uint64_t* m_openedLength = nullptr;

  KEL_Event* m_cancelEvent;
  int m_showErrors;
  int m_noFollow = 0;
  uint32_t m_blockLength;
  uint32_t m_blockDelay;
  KEL_FileSigProgress m_progress = nullptr;
  void* m_progressData = nullptr;
};
