/*
 * Computes content signatures for file tasks: a plain byte sum over the start of a file, or an
 * MD5, SHA-1 or SHA-256 digest over its whole length, optionally with the byte sum of the same
 * bytes. The six public digest calls are thin fronts for CalcDigest, while CalcCRC has its own
 * path. Both open the file, take its length, read into a buffer kept per thread and store the
 * outcome in the task, returning 1 for success and 0 for failure. Messages go out only when the
 * object was made to show errors.
 */
#include "core/pipeline/KEL_FileSig.h"

#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <new>
#include <vector>

#include "platform/fault/KEL_FaultInject.h"
#include "platform/file/KEL_File.h"
#include "platform/report/KEL_Report.h"
#include "platform/time/KEL_Clock.h"

// Reads m_showErrors, so it works only inside member functions; the do/while makes it one
// statement after an unbraced if.
#define SIG_REPORT(...)                                        \
  do {                                                         \
    if (m_showErrors) KEL_REPORT(KEL_LEVEL_ERROR, __VA_ARGS__); \
  } while (0)

namespace {

// The calling worker thread's chunk buffer, made once and kept for the
// thread's life so that no file pays for a 1 MB allocation. None when it
// cannot be made (the last error is set).
unsigned char* WorkerBuffer() {
  // Shared by every KEL_FileSig used on this thread, so its bytes last only until the next
  // calculation here.
  thread_local std::unique_ptr<unsigned char[]> buffer;
  if (!buffer) {
    if (int injected = KEL_FaultHit(KEL_FAULT_ALLOC)) {
      KEL_SetLastErrorFromErrno(injected);
      return nullptr;
    }
    buffer.reset(new (std::nothrow) unsigned char[KEL_FileSig::kChunkSize]);
    if (!buffer) KEL_SetLastErrorFromErrno(ENOMEM);
  }
  return buffer.get();
}

// Reads exactly `length` bytes. 0 on a read error or an early end of file.
int ReadExactly(KEL_File* file, unsigned char* buffer, uint32_t length) {
  // One read may give fewer bytes than asked: for 100 wanted and 60 read, the next round asks for
  // 40 at offset 60.
  uint32_t done = 0;
  while (done < length) {
    uint32_t count = 0;
    if (!file->Read(buffer + done, length - done, &count) || count == 0) return 0;
    done += count;
  }
  return 1;
}

// Continues from `sum`, so chunks can be added one after another; it wraps modulo 2^32. Bytes 255
// and 2 from 0 give 257.
uint32_t ByteSum(uint32_t sum, const unsigned char* data, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) sum += data[i];
  return sum;
}

}  // namespace

// blockLength limits only what CalcCRC reads; the digests go by kChunkSize.
KEL_FileSig::KEL_FileSig(KEL_Event* cancelEvent, uint32_t blockLength, int showErrors,
                         uint32_t blockDelay)
    : m_cancelEvent(cancelEvent),
      m_showErrors(showErrors),
      m_blockLength(blockLength),
      m_blockDelay(blockDelay) {
  m_valid = 1;
}

int KEL_FileSig::WaitCancelled() const {
  // The wait is also the pause between chunks; without an event the pause remains but nothing can
  // cancel.
  if (m_cancelEvent) return m_cancelEvent->Wait(m_blockDelay) == KEL_WAIT_SIGNALLED ? 1 : 0;
  if (m_blockDelay) KEL_Sleep(m_blockDelay);
  return 0;
}

int KEL_FileSig::CalcCRC(KEL_FileTask* task) { return CalcCRC(task, nullptr); }

// With `opened` given, the status comes from the open descriptor, so it describes the very file
// being summed even if the path is replaced meanwhile. It is filled before the empty-file check.
int KEL_FileSig::CalcCRC(KEL_FileTask* task, struct stat* opened) {
  if (!task) return 0;
  const char* path = task->GetFullName();
  KEL_File file = task->OpenContent();
  if (!file.IsValid()) {
    SIG_REPORT("Unable to open file - %s", path);
    return 0;
  }
  uint64_t size = 0;
  if (opened) {
    if (::fstat(file.GetDescriptor(), opened) != 0) {
      SIG_REPORT("Unable to access file - %s", path);
      return 0;
    }
    size = static_cast<uint64_t>(opened->st_size);
  } else if (!file.GetFileLength(&size)) {
    SIG_REPORT("Unable to access file - %s", path);
    return 0;
  }
  if (size == 0) {
    SIG_REPORT("Unable calculate CRC for zero-length file - %s", path);
    return 0;
  }
  // With a block length of 4096, a 10-byte file is read whole and a 10000-byte file only for its
  // first 4096 bytes.
  const uint32_t toRead = size < m_blockLength ? static_cast<uint32_t>(size) : m_blockLength;
  // The worker buffer serves every block that fits it; a larger block
  // length gets its own buffer for this call.
  unsigned char* buffer = nullptr;
  std::unique_ptr<unsigned char[]> own;
  if (toRead <= kChunkSize) buffer = WorkerBuffer();
  if (!buffer && toRead > kChunkSize && !KEL_FaultHit(KEL_FAULT_ALLOC)) {
    own.reset(new (std::nothrow) unsigned char[toRead]);
    buffer = own.get();
  }
  if (!buffer) {
    SIG_REPORT("Cannot alloc %ld bytes of memory", static_cast<long>(m_blockLength));
    return 0;
  }
  if (!ReadExactly(&file, buffer, toRead)) {
    SIG_REPORT("Unable to read file - %s", path);
    return 0;
  }
  file.Close();
  task->SetCrc(ByteSum(0, buffer, toRead));
  // Reports the full file size, although only the first block may have been read.
  Progress(size);
  return 1;
}

int KEL_FileSig::CalcDigest(KEL_FileTask* task, KEL_DigestType type, int withSum,
                            const char* what) {
  if (!task) return 0;
  unsigned char* buffer = WorkerBuffer();
  if (!buffer) {
    SIG_REPORT("Cannot alloc %ld bytes of memory ERR:%ld", static_cast<long>(kChunkSize),
               static_cast<long>(KEL_GetLastError()));
    return 0;
  }
  const char* path = task->GetFullName();
  // Only read, and only a regular file: it may stay non-blocking.
  const uint32_t flags =
      uint32_t{KEL_FILE_KEEP_NONBLOCK} | (m_noFollow ? uint32_t{KEL_FILE_NO_FOLLOW} : 0u);
  KEL_File file = m_dirFd >= 0 && m_openName
                      ? KEL_File(m_dirFd, m_openName, path, KEL_FILE_MODE_READ | flags)
                      : task->OpenContent(flags);
  if (!file.IsValid()) {
    SIG_REPORT("Unable to open file - %s", path);
    return 0;
  }
  uint64_t remaining = 0;
  // The length from the status the open already read.
  if (!file.GetOpenedLength(&remaining) && !file.GetFileLength(&remaining)) {
    SIG_REPORT("Unable to access file - %s", path);
    return 0;
  }
  // Asking for the length also changes how an empty file ends: success with an empty signature
  // instead of an error.
  if (m_openedLength) *m_openedLength = remaining;
  if (remaining == 0) {
    if (m_openedLength) {
      task->SetSignature(nullptr, 0);
      if (withSum) task->SetCrc(0);
      return 1;
    }
    SIG_REPORT("Unable calculate %s for zero-length file - %s", what, path);
    return 0;
  }
  KEL_Digest digest(type);
  if (!digest.Starts()) {
    SIG_REPORT("Cannot alloc %ld bytes of memory ERR:%ld", static_cast<long>(kChunkSize),
               static_cast<long>(KEL_GetLastError()));
    return 0;
  }
  uint32_t sum = 0;
  while (remaining > 0) {
    // A file of kChunkSize + 10 bytes takes two rounds, the second of 10 bytes. Bytes appended
    // after the length was taken are not hashed; a file that shrank fails in ReadExactly.
    const uint32_t chunk = remaining < kChunkSize ? static_cast<uint32_t>(remaining) : kChunkSize;
    if (!ReadExactly(&file, buffer, chunk)) {
      SIG_REPORT("Unable to read file - %s", path);
      return 0;
    }
    digest.Update(buffer, chunk);
    if (withSum) sum = ByteSum(sum, buffer, chunk);
    remaining -= chunk;
    Progress(chunk);
    if (!withSum && WaitCancelled()) {
      task->SetCrc(0);
      return 0;
    }
  }
  file.Close();
  unsigned char out[KEL_DIGEST_MAX_LENGTH];
  uint32_t length = 0;
  // The signature is stored only once the digest is complete, so a failed read leaves the task's
  // earlier one alone.
  if (!digest.Finish(out, &length)) return 0;
  task->SetSignature(out, length);
  if (withSum) task->SetCrc(sum);
  return 1;
}

// The SHA-256 zero-length message keeps its established wording ("SHA526").
int KEL_FileSig::CalcMD5(KEL_FileTask* task) { return CalcDigest(task, KEL_DIGEST_MD5, 0, "MD5"); }
int KEL_FileSig::CalcSHA1(KEL_FileTask* task) {
  return CalcDigest(task, KEL_DIGEST_SHA1, 0, "SHA1");
}
int KEL_FileSig::CalcSHA256(KEL_FileTask* task) {
  return CalcDigest(task, KEL_DIGEST_SHA256, 0, "SHA526");
}
int KEL_FileSig::CalcCRCMD5(KEL_FileTask* task) {
  return CalcDigest(task, KEL_DIGEST_MD5, 1, "CRCMD5");
}
int KEL_FileSig::CalcCRCSHA1(KEL_FileTask* task) {
  return CalcDigest(task, KEL_DIGEST_SHA1, 1, "CRCSHA1");
}
int KEL_FileSig::CalcCRCSHA256(KEL_FileTask* task) {
  return CalcDigest(task, KEL_DIGEST_SHA256, 1, "CRCSHA256");
}
