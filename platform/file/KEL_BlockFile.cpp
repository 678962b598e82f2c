/*
 * Reads and writes one file at explicit offsets through a buffered descriptor, m_fd, and an
 * optional O_DIRECT one, m_direct. Both constructors end in Open, which leaves its outcome in the
 * error pointer and m_valid; Adopt takes over a descriptor that is already open. ReadAt and
 * WriteAt choose between the two descriptors on every pass and drop the direct one when it answers
 * EINVAL, so the transfer goes on buffered. Length calls and Release work on m_fd alone.
 */
#include "platform/file/KEL_BlockFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fault/KEL_FaultInject.h"
#include "platform/file/KEL_File.h"
#include "platform/report/KEL_Report.h"

namespace {

int AccessFlags(uint32_t mode) {
  int flags = 0;
  if ((mode & KEL_FILE_READ) && (mode & KEL_FILE_WRITE))
    flags = O_RDWR;
  else if (mode & KEL_FILE_WRITE)
    flags = O_WRONLY;
  else
    flags = O_RDONLY;
  return flags;
}

// Returns 0 so that callers can write "return Fail(...)". What lands in *error is the converted
// code, not the raw errno.
int Fail(int err, uint32_t* error) {
  const uint32_t code = KEL_SetLastErrorFromErrno(err);
  if (error) *error = code;
  return 0;
}

}  // namespace

KEL_BlockFile::KEL_BlockFile(const char* path, uint32_t mode, uint32_t* error, int noFollow,
                             uint32_t permissions) {
  Open(AT_FDCWD, path, path, mode, error, noFollow, permissions);
}

KEL_BlockFile::KEL_BlockFile(int dirFd, const char* name, const char* path, uint32_t mode,
                             uint32_t* error, int noFollow, uint32_t permissions) {
  Open(dirFd, name, path ? path : name, mode, error, noFollow, permissions);
}

void KEL_BlockFile::Open(int dirFd, const char* name, const char* path, uint32_t mode,
                         uint32_t* error, int noFollow, uint32_t permissions) {
  if (error) *error = 0;
  // KEL_FILE_CREATE alone is refused with EINVAL: a read or write bit must come with it.
  if (!name || !*name || !(mode & (KEL_FILE_READ | KEL_FILE_WRITE))) {
    Fail(EINVAL, error);
    return;
  }
  if (int injected = KEL_FaultHit(KEL_FAULT_OPEN)) {
    Fail(injected, error);
    return;
  }
  int flags = AccessFlags(mode);
  if (noFollow) flags |= O_NOFOLLOW;
  // Kept apart from flags because m_flags is used again for the direct open, which must not create
  // or truncate a second time.
  int createFlags = 0;
  if (mode & KEL_FILE_CREATE) createFlags = O_CREAT | O_TRUNC;
  int err = 0;
  // The buffered open creates or truncates; the direct one opens that file.
  const int fd =
      KEL_OpenFileContentStatAt(dirFd, name, path, flags | createFlags, permissions, &err, &m_status);
  if (fd < 0) {
    Fail(err, error);
    return;
  }
  m_fd = fd;
  m_flags = flags;
  m_valid = 1;
  // m_valid is already set here, so a refused direct open does not make the constructor fail.
  if (!(mode & KEL_FILE_UNBUFFERED)) return;
  AddDirect(dirFd, name, path);
}

int KEL_BlockFile::AddDirect(int dirFd, const char* name, const char* path) {
  if (m_fd < 0 || m_direct >= 0) return m_direct >= 0 ? 1 : 0;
  if (KEL_FaultHit(KEL_FAULT_DIRECT)) return 0;  // refused as tmpfs refuses it
  int directErr = 0;
  struct stat b {};
  const int direct =
      KEL_OpenFileContentStatAt(dirFd, name, path, m_flags | O_DIRECT, 0, &directErr, &b);
  if (direct < 0) return 0;  // EINVAL and friends: the file stays buffered
  // The name may have been swapped between the two opens: both handles
  // must hold one file.
  if (m_status.st_dev != b.st_dev || m_status.st_ino != b.st_ino) {
    ::close(direct);
    return 0;
  }
  m_direct = direct;
  return 1;
}

KEL_BlockFile::~KEL_BlockFile() { Close(); }

int KEL_BlockFile::Adopt(int fd) {
  Close();
  if (fd < 0) return Fail(EBADF, nullptr);
  const int err = ::fstat(fd, &m_status) != 0 ? errno : S_ISREG(m_status.st_mode) ? 0 : EINVAL;
  // The descriptor belongs to this object from the call on, so it is closed on failure too; err
  // was saved before close could change errno.
  if (err) {
    ::close(fd);
    return Fail(err, nullptr);
  }
  const int access = ::fcntl(fd, F_GETFL);
  // Only the access mode is kept, so a later AddDirect opens with the same rights.
  m_flags = access < 0 ? O_RDONLY : access & O_ACCMODE;
  m_fd = fd;
  m_valid = 1;
  return 1;
}

void KEL_BlockFile::DropDirect() {
  if (m_direct >= 0) ::close(m_direct);
  m_direct = -1;
}

// Position, length and buffer address must all be multiples of KEL_BLOCK_ALIGN; an empty range
// does not count as aligned.
int KEL_BlockFile::IsAlignedBlock(uint64_t position, const void* buffer, uint32_t length) const {
  return (position % KEL_BLOCK_ALIGN) == 0 && length % KEL_BLOCK_ALIGN == 0 && length > 0 &&
         (reinterpret_cast<uintptr_t>(buffer) % KEL_BLOCK_ALIGN) == 0;
}

// Reaching the end of the file is a success with a smaller count, so callers must compare *count
// with length.
int KEL_BlockFile::ReadAt(uint64_t position, void* buffer, uint32_t length, uint32_t* count) {
  if (count) *count = 0;
  if (m_fd < 0 || (!buffer && length)) return Fail(EBADF, nullptr);
  if (int injected = KEL_FaultHit(KEL_FAULT_READ)) return Fail(injected, nullptr);
  const bool shortRead = KEL_FaultHit(KEL_FAULT_SHORTREAD) != 0;
  uint32_t done = 0;
  while (done < length) {
    // Judged again for what remains. If the alignment were 4096 and a direct read of 8192 bytes
    // gave 5000, the rest would start unaligned and go through m_fd.
    const bool direct = m_direct >= 0 && IsAlignedBlock(position + done,
                                                       static_cast<char*>(buffer) + done,
                                                       length - done);
    const ssize_t n = ::pread(direct ? m_direct : m_fd, static_cast<char*>(buffer) + done,
                              length - done, static_cast<off_t>(position + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      // Nothing was transferred, so the same range is retried buffered; a second EINVAL then comes
      // from m_fd and is returned, which ends the loop.
      if (direct && errno == EINVAL) {
        DropDirect();
        continue;
      }
      if (count) *count = done;
      return Fail(errno, nullptr);
    }
    if (n == 0) break;
    done += static_cast<uint32_t>(n);
  }
  // An injected short read: the file seems to end half-way through.
  if (shortRead) done /= 2;
  if (count) *count = done;
  return 1;
}

int KEL_BlockFile::WriteAt(uint64_t position, const void* buffer, uint32_t length,
                           uint32_t* count) {
  if (count) *count = 0;
  if (m_fd < 0 || (!buffer && length)) return Fail(EBADF, nullptr);
  uint32_t done = 0;
  while (done < length) {
    const char* at = static_cast<const char*>(buffer) + done;
    bool direct = m_direct >= 0 && IsAlignedBlock(position + done, at, length - done);
    if (direct && KEL_FaultHit(KEL_FAULT_DIRECT)) {
      DropDirect();  // as a file system that answers EINVAL to a direct write
      direct = false;
    }
    // Asked on every pass, so a failure can come after some bytes are written; those stay in the
    // file and *count tells how many.
    if (int injected = KEL_FaultHit(KEL_FAULT_WRITE)) {
      if (count) *count = done;
      return Fail(injected, nullptr);
    }
    const ssize_t n = ::pwrite(direct ? m_direct : m_fd, at, length - done,
                               static_cast<off_t>(position + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (direct && errno == EINVAL) {
        DropDirect();
        continue;
      }
      if (count) *count = done;
      return Fail(errno, nullptr);
    }
    // Without this exit a write that makes no progress would loop forever.
    if (n == 0) {
      if (count) *count = done;
      return Fail(ENOSPC, nullptr);
    }
    done += static_cast<uint32_t>(n);
  }
  if (count) *count = done;
  return 1;
}

int KEL_BlockFile::GetLength(uint64_t* length) {
  if (length) *length = 0;
  struct stat st {};
  if (m_fd < 0) return Fail(EBADF, nullptr);
  // Asks the kernel afresh, since m_status dates from the open and writes may have changed the
  // size.
  if (::fstat(m_fd, &st) != 0) return Fail(errno, nullptr);
  if (length) *length = static_cast<uint64_t>(st.st_size);
  return 1;
}

int KEL_BlockFile::SetLength(uint64_t length) {
  if (m_fd < 0) return Fail(EBADF, nullptr);
  if (::ftruncate(m_fd, static_cast<off_t>(length)) != 0) return Fail(errno, nullptr);
  return 1;
}

// The caller owns the returned descriptor, or gets -1 when none was open; clearing m_fd keeps the
// destructor from closing it.
int KEL_BlockFile::Release() {
  DropDirect();
  const int fd = m_fd;
  m_fd = -1;
  m_valid = 0;
  return fd;
}

int KEL_BlockFile::Close() {
  if (m_fd < 0 && m_direct < 0) return 0;
  int err = 0;
  // EINTR is not an error here: on Linux the descriptor is already gone, and a retry could close
  // one that another thread just opened. The first real error is the one reported.
  if (m_direct >= 0 && ::close(m_direct) != 0 && errno != EINTR) err = errno;
  if (m_fd >= 0 && ::close(m_fd) != 0 && errno != EINTR && !err) err = errno;
  m_direct = -1;
  m_fd = -1;
  m_valid = 0;
  if (err) return Fail(err, nullptr);
  return 1;
}
