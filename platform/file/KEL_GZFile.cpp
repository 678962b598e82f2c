/*
 * Writes or reads one gzip stream through zlib, on a path or on a duplicate of a caller's
 * descriptor. A constructor that gets a zlib handle sets the direction and marks the object valid;
 * one that fails leaves the handle null, and Write, Read and Close then return 0. A failed write
 * is remembered, so Close reports it even when zlib manages to finish the stream. The destructor
 * closes as well, but drops the result.
 */
#include "platform/file/KEL_GZFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <string>

#include "platform/fault/KEL_FaultInject.h"
#include "platform/file/KEL_File.h"
#include "platform/report/KEL_Report.h"
#include "platform/sys/KEL_PipeSignalBlock.h"

namespace {
gzFile Gz(void* p) { return static_cast<gzFile>(p); }
}  // namespace

KEL_GZFile::KEL_GZFile(const char* path, const char* mode, uint32_t* error) {
  if (error) *error = 0;
  const bool reading = mode && mode[0] == 'r';
  const bool appending = mode && mode[0] == 'a';
  // Only the first letter picks the direction and the open flags; the whole string goes on to
  // gzdopen, so "wb9" opens the file just as "wb" does.
  if (!path || !*path || !mode || (!reading && !appending && mode[0] != 'w')) {
    KEL_SetLastErrorFromErrno(EINVAL);
    if (error) *error = KEL_GetLastError();
    return;
  }
  int fd = -1;
  if (int injected = KEL_FaultHit(KEL_FAULT_OPEN)) {
    errno = injected;
  } else {
    const int flags = O_CLOEXEC | (reading ? O_RDONLY : O_WRONLY | O_CREAT | (appending ? O_APPEND : O_TRUNC));
    int err = 0;
    fd = KEL_OpenFileContent(path, flags, 0666, &err);
    errno = err;
  }
  if (fd < 0) {
    KEL_SetLastErrorFromErrno(errno);
    if (error) *error = KEL_GetLastError();
    return;
  }
  // Once gzdopen succeeds, gzclose closes the descriptor; only after a failure must it be closed
  // here.
  gzFile gz = gzdopen(fd, mode);
  if (!gz) {
    ::close(fd);
    KEL_SetLastErrorFromErrno(ENOMEM);
    if (error) *error = KEL_GetLastError();
    return;
  }
  m_gz = gz;
  m_writing = reading ? 0 : 1;
  m_valid = 1;
}

KEL_GZFile::KEL_GZFile(int descriptor, const char* mode, uint32_t* error) {
  if (error) *error = 0;
  if (!mode || mode[0] != 'w') {
    KEL_SetLastErrorFromErrno(EINVAL);
    if (error) *error = KEL_GetLastError();
    return;
  }
  const int injected = KEL_FaultHit(KEL_FAULT_OPEN);
  // gzclose will close the descriptor zlib holds, so zlib gets a duplicate. Both share one file
  // offset: the stream starts where the caller's descriptor stands.
  const int fd = injected ? -1 : ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    KEL_SetLastErrorFromErrno(injected ? injected : errno);
    if (error) *error = KEL_GetLastError();
    return;
  }
  struct stat st {};
  m_pipe = ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
  gzFile gz = gzdopen(fd, mode);
  if (!gz) {
    ::close(fd);
    KEL_SetLastErrorFromErrno(ENOMEM);
    if (error) *error = KEL_GetLastError();
    return;
  }
  m_gz = gz;
  m_writing = 1;
  m_valid = 1;
}

KEL_GZFile::~KEL_GZFile() { Close(); }

int KEL_GZFile::Write(const void* buffer, uint32_t length, uint32_t* count) {
  if (count) *count = 0;
  if (!m_gz || !m_writing || (!buffer && length)) {
    KEL_SetLastErrorFromErrno(EBADF);
    return 0;
  }
  // gzwrite returns 0 for an error, so an empty write is answered before it could be taken for
  // one.
  if (length == 0) return 1;
  int injected = KEL_FaultHit(KEL_FAULT_WRITE);
  if (!injected) injected = KEL_FaultHit(KEL_FAULT_GZWRITE);
  if (injected) {
    m_failed = 1;
    KEL_SetLastErrorFromErrno(injected);
    KEL_SetLastError(KEL_GZ_WRITE_ERROR);
    return 0;
  }
  const KEL_PipeSignalBlock noSignal(m_pipe);
  const int n = gzwrite(Gz(m_gz), buffer, length);
  // gzwrite refuses a length that does not fit in an int with 0, which ends here too. m_failed is
  // never reset, so Close will fail as well.
  if (n <= 0 || static_cast<uint32_t>(n) != length) {
    m_failed = 1;
    KEL_SetLastErrorFromErrno(errno ? errno : EIO);
    KEL_SetLastError(KEL_GZ_WRITE_ERROR);
    return 0;
  }
  if (count) *count = length;
  return 1;
}

int KEL_GZFile::WriteString(const char* text) {
  std::string line(text ? text : "");
  line.push_back('\n');
  return Write(line.data(), static_cast<uint32_t>(line.size()));
}

int KEL_GZFile::Read(void* buffer, uint32_t length, uint32_t* count) {
  if (count) *count = 0;
  if (!m_gz || m_writing || (!buffer && length)) {
    KEL_SetLastErrorFromErrno(EBADF);
    return 0;
  }
  if (int injected = KEL_FaultHit(KEL_FAULT_READ)) {
    KEL_SetLastErrorFromErrno(injected);
    return 0;
  }
  const int n = gzread(Gz(m_gz), buffer, length);
  // A stream that ends before its trailer gives its bytes and then a short
  // count with Z_BUF_ERROR set, which would otherwise pass for a clean end;
  // damaged data sets Z_DATA_ERROR. Either fails the read.
  int zerr = Z_OK;
  gzerror(Gz(m_gz), &zerr);
  if (n < 0 || zerr != Z_OK) {
    KEL_SetLastErrorFromErrno(zerr == Z_ERRNO ? errno : EIO);
    return 0;
  }
  if (count) *count = static_cast<uint32_t>(n);
  return 1;
}

int KEL_GZFile::Close() {
  if (!m_gz) return 0;
  // An injected fault does not skip gzclose: the handle is still freed and the descriptor closed.
  const int injected = m_writing ? KEL_FaultHit(KEL_FAULT_GZWRITE) : 0;
  const KEL_PipeSignalBlock noSignal(m_pipe && m_writing);
  // gzclose still writes buffered data and the trailer, hence the signal block above. It frees the
  // handle whatever it returns, so the pointer is cleared before the result is judged.
  const int rc = gzclose(Gz(m_gz));
  m_gz = nullptr;
  m_valid = 0;
  if (rc != Z_OK || m_failed || injected) {
    if (rc != Z_OK) KEL_SetLastErrorFromErrno(rc == Z_ERRNO ? errno : EIO);
    if (injected) KEL_SetLastErrorFromErrno(injected);
    // A written stream that cannot be finished is one error for every caller.
    if (m_writing) KEL_SetLastError(KEL_GZ_WRITE_ERROR);
    return 0;
  }
  return 1;
}
