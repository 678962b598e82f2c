/*
 * Opens regular files without blocking and reads or writes them in blocks, cancellable pieces or
 * text lines. Opens by name go through KEL_OpenFileContentStatAt, which checks the descriptor
 * before handing it back. ReadString fetches ahead into m_readAhead, so the kernel offset can run
 * past the caller's position: Read serves those bytes first, Write seeks back over them, Seek
 * drops them and GetCurrentPos subtracts them. New code that uses the offset of m_fd has to allow
 * for them too.
 */
#include "platform/file/KEL_File.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/fault/KEL_FaultInject.h"
#include "platform/report/KEL_Report.h"
#include "platform/sync/KEL_Event.h"
#include "platform/sys/KEL_PipeSignalBlock.h"

namespace {

constexpr size_t kReadAheadBlock = 64 * 1024;

int Fail(int err) {
  KEL_SetLastErrorFromErrno(err);
  return 0;
}

// The read and write bits alone pick the access; the open-existing, sequential and share bits are
// not looked at. Mode 1684 (0x694) has the write and create bits and gives O_WRONLY | O_CREAT |
// O_TRUNC | O_CLOEXEC.
int OpenFlags(uint32_t mode) {
  int flags = O_CLOEXEC;
  const bool rd = (mode & KEL_FILE_READ) != 0;
  const bool wr = (mode & KEL_FILE_WRITE) != 0;
  if (rd && wr) flags |= O_RDWR;
  else if (wr) flags |= O_WRONLY;
  else flags |= O_RDONLY;
  if (mode & KEL_FILE_CREATE) flags |= O_CREAT | O_TRUNC;
  if (mode & KEL_FILE_NO_FOLLOW) flags |= O_NOFOLLOW;
  // Dropped when the write bit is set, since Write treats EAGAIN as a failure, while Read can
  // switch to blocking mode.
  if ((mode & KEL_FILE_KEEP_NONBLOCK) && !wr) flags |= O_NONBLOCK;
  return flags;
}

std::atomic<KEL_FileOpenHook> g_openHook{nullptr};
std::atomic<void*> g_openHookContext{nullptr};

}  // namespace

void KEL_SetFileOpenHook(KEL_FileOpenHook hook, void* context) {
  // The context goes in before the hook, so an open that sees the first hook installed does not
  // call it with a null context.
  g_openHookContext.store(context);
  g_openHook.store(hook);
}

int KEL_OpenFileContent(const char* path, int flags, unsigned permissions, int* err) {
  return KEL_OpenFileContentAt(AT_FDCWD, path, path, flags, permissions, err);
}

int KEL_OpenFileContentAt(int dirFd, const char* name, const char* path, int flags,
                          unsigned permissions, int* err) {
  return KEL_OpenFileContentStatAt(dirFd, name, path, flags, permissions, err, nullptr);
}

int KEL_OpenFileContentStatAt(int dirFd, const char* name, const char* path, int flags,
                              unsigned permissions, int* err, struct stat* status) {
  *err = 0;
  if (!name || !*name) {
    *err = ENOENT;
    return -1;
  }
  if (!path) path = name;
  if (KEL_FileOpenHook hook = g_openHook.load()) hook(g_openHookContext.load(), path);
  // O_NONBLOCK: opening a FIFO would otherwise wait for a writer (or a
  // reader) for ever, whatever cancel event the caller watches.
  int fd;
  do {
    fd = ::openat(dirFd, name, flags | O_CLOEXEC | O_NONBLOCK, static_cast<mode_t>(permissions));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    *err = errno;
    if (*err == ENXIO) {
      // A FIFO without a reader or a socket, opened for writing.
      KEL_REPORT(KEL_LEVEL_ERROR, "Not a regular file - %s", path);
      *err = EINVAL;
    }
    return -1;
  }
  struct stat st {};
  // The check is made on the descriptor, not the name, so a name swapped after the open cannot
  // change what was checked.
  if (::fstat(fd, &st) != 0) {
    *err = errno;
    ::close(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    if (S_ISDIR(st.st_mode)) {
      *err = EISDIR;
    } else {
      // A FIFO, socket or device where a file was expected: most likely the
      // name was swapped since it was listed.
      KEL_REPORT(KEL_LEVEL_ERROR, "Not a regular file - %s", path);
      *err = EINVAL;
    }
    return -1;
  }
  // F_SETFL sets exactly these status flags; the others stay as opened.
  const int kept = flags & (O_APPEND | O_ASYNC | O_DIRECT | O_NOATIME);
  // A caller that passed O_NONBLOCK keeps it and saves this call; for the others, leaving it out
  // of the set switches blocking mode back on.
  if (!(flags & O_NONBLOCK) && ::fcntl(fd, F_SETFL, kept) != 0) {
    *err = errno;
    ::close(fd);
    return -1;
  }
  if (status) *status = st;
  return fd;
}

KEL_File::KEL_File(const char* path, uint32_t mode, uint32_t* error, uint32_t permissions)
    : KEL_File(AT_FDCWD, path, path, mode, error, permissions) {}

KEL_File::KEL_File(int dirFd, const char* name, const char* path, uint32_t mode, uint32_t* error,
                   uint32_t permissions) {
  if (error) *error = 0;
  // A mode with neither bit is refused here, because OpenFlags would take it as read-only.
  if (!name || !*name || !(mode & (KEL_FILE_READ | KEL_FILE_WRITE))) {
    KEL_SetLastErrorFromErrno(EINVAL);
    if (error) *error = KEL_GetLastError();
    return;
  }
  if (int injected = KEL_FaultHit(KEL_FAULT_OPEN)) {
    KEL_SetLastErrorFromErrno(injected);
    if (error) *error = KEL_GetLastError();
    return;
  }
  const int flags = OpenFlags(mode);
  // Unbuffered mode is not O_DIRECT: that fails every read and write whose
  // buffer, offset or length is not block-aligned, which callers here do
  // not keep to. The file goes through the cache with a hint that its pages
  // are not worth keeping (below and at Close).
  int fd = -1;
  int err = 0;
  struct stat opened {};
  fd = KEL_OpenFileContentStatAt(dirFd, name, path, flags, permissions, &err, &opened);
  if (fd < 0) {
    KEL_SetLastErrorFromErrno(err);
    if (error) *error = KEL_GetLastError();
    return;
  }
  m_fd = fd;
  // A file created or truncated here may grow at once: only a read-only
  // open keeps the length it saw.
  m_openedKnown = (flags & (O_WRONLY | O_RDWR | O_TRUNC)) == 0;
  m_openedLength = static_cast<uint64_t>(opened.st_size);
  m_nonBlock = (flags & O_NONBLOCK) != 0;
  m_valid = 1;
  m_dropCache = (mode & KEL_FILE_UNBUFFERED) != 0;
  if (m_dropCache) ::posix_fadvise(fd, 0, 0, POSIX_FADV_NOREUSE);
}

// The duplicate shares its offset with the caller's descriptor, so writes here move the caller's
// position too, while Close leaves that descriptor open. m_openedKnown stays false, so
// GetOpenedLength returns 0.
KEL_File::KEL_File(int descriptor, uint32_t mode, uint32_t* error) {
  if (error) *error = 0;
  int err = KEL_FaultHit(KEL_FAULT_OPEN);
  const int fd = err ? -1 : ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    KEL_SetLastErrorFromErrno(err ? err : errno);
    if (error) *error = KEL_GetLastError();
    return;
  }
  struct stat st {};
  m_pipe = ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
  m_fd = fd;
  m_valid = 1;
  m_dropCache = (mode & KEL_FILE_UNBUFFERED) != 0 && S_ISREG(st.st_mode);
  if (m_dropCache) ::posix_fadvise(fd, 0, 0, POSIX_FADV_NOREUSE);
}

KEL_File::~KEL_File() { Close(); }

int KEL_File::Close() {
  if (m_fd < 0) return 0;
  if (m_dropCache) ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_DONTNEED);
  const int rc = ::close(m_fd);
  // Cleared even when close failed: Linux has released the number by then, and a second close
  // could hit a descriptor another thread just got. EINTR is no failure below for the same reason.
  m_fd = -1;
  m_valid = 0;
  m_readAhead.clear();
  m_readPos = 0;
  if (rc != 0 && errno != EINTR) return Fail(errno);
  return 1;
}

// Joins the read-ahead with at most one successful ::read. For 300 bytes wanted and 100 read
// ahead, 100 are copied and ::read is asked for 200 at out + 100.
int KEL_File::Read(void* buffer, uint32_t length, uint32_t* count) {
  if (count) *count = 0;
  if (m_fd < 0 || (!buffer && length)) return Fail(EBADF);
  char* out = static_cast<char*>(buffer);
  uint32_t done = 0;
  // Bytes already read ahead by ReadString come first.
  if (m_readPos < m_readAhead.size()) {
    const size_t take = std::min<size_t>(length, m_readAhead.size() - m_readPos);
    std::memcpy(out, m_readAhead.data() + m_readPos, take);
    m_readPos += take;
    done = static_cast<uint32_t>(take);
    if (done == length) {
      if (count) *count = done;
      return 1;
    }
  }
  m_readAhead.clear();
  m_readPos = 0;
  if (int injected = KEL_FaultHit(KEL_FAULT_READ)) {
    if (count) *count = done;
    return Fail(injected);
  }
  ssize_t n;
  do {
    n = ::read(m_fd, out + done, length - done);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && m_nonBlock) {
      // A file system that does honour the flag: wait for the data.
      m_nonBlock = false;
      if (::fcntl(m_fd, F_SETFL, 0) != 0) break;
      // Makes the loop condition repeat the read; a failed fcntl breaks out with its own errno
      // instead.
      errno = EINTR;
    }
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    if (count) *count = done;
    return Fail(errno);
  }
  // A request for no bytes also gets 0 from ::read, so it must not count as the end.
  if (n == 0 && length > done) m_eof = 1;
  done += static_cast<uint32_t>(n);
  if (count) *count = done;
  return 1;
}

int KEL_File::Write(const void* buffer, uint32_t length, uint32_t* count) {
  if (count) *count = 0;
  if (m_fd < 0 || (!buffer && length)) return Fail(EBADF);
  if (m_readPos < m_readAhead.size()) {
    // Put the descriptor back where the reader believes it is.
    const off_t back = static_cast<off_t>(m_readAhead.size() - m_readPos);
    // For a file read from its start with 65536 bytes fetched and 100 consumed, this moves back
    // 65436, so the write lands at offset 100.
    if (::lseek(m_fd, -back, SEEK_CUR) < 0) return Fail(errno);
  }
  m_readAhead.clear();
  m_readPos = 0;
  const char* in = static_cast<const char*>(buffer);
  uint32_t done = 0;
  const KEL_PipeSignalBlock noSignal(m_pipe);
  while (done < length) {
    // Checked before each ::write, so an injected failure can also strike after part of the data
    // is written.
    if (int injected = KEL_FaultHit(KEL_FAULT_WRITE)) {
      if (count) *count = done;
      return Fail(injected);
    }
    const ssize_t n = ::write(m_fd, in + done, length - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (count) *count = done;
      return Fail(errno);
    }
    done += static_cast<uint32_t>(n);
  }
  if (count) *count = done;
  return 1;
}

namespace {

bool Cancelled(KEL_Event* cancel) { return cancel && cancel->GetState() == 1; }

// Moves `length` bytes in pieces of at most KEL_FILE_CANCEL_PIECE through
// `step(done, piece, &moved)`, looking at `cancel` before each piece. A
// short piece ends a read (end of the file). *count gets the bytes moved
// in every case.
template <class Step>
int InPieces(uint32_t length, uint32_t* count, KEL_Event* cancel, bool shortEnds, Step step) {
  uint32_t done = 0;
  // The body runs at least once, so a zero-length call still polls the event. For 2.5 MiB the
  // pieces are 1, 1 and 0.5 MiB, with a poll before each.
  do {
    if (Cancelled(cancel)) {
      if (count) *count = done;
      return Fail(ECANCELED);
    }
    const uint32_t piece = std::min(length - done, KEL_FILE_CANCEL_PIECE);
    uint32_t moved = 0;
    const int ok = step(done, piece, &moved);
    // Added before the result is looked at, so bytes moved by a failing step are counted.
    done += moved;
    if (!ok) {
      if (count) *count = done;
      return 0;
    }
    if (shortEnds && moved < piece) break;
  } while (done < length);
  if (count) *count = done;
  return 1;
}

}  // namespace

int KEL_File::Read(void* buffer, uint32_t length, uint32_t* count, KEL_Event* cancel) {
  if (count) *count = 0;
  if (!cancel) return Read(buffer, length, count);
  char* out = static_cast<char*>(buffer);
  // Goes through the virtual three-argument Read, so an override gets each piece. A null buffer is
  // passed on as null for that Read to refuse.
  return InPieces(length, count, cancel, true, [&](uint32_t done, uint32_t piece, uint32_t* got) {
    return Read(out ? out + done : out, piece, got);
  });
}

int KEL_File::Write(const void* buffer, uint32_t length, uint32_t* count, KEL_Event* cancel) {
  if (count) *count = 0;
  if (!cancel) return Write(buffer, length, count);
  const char* in = static_cast<const char*>(buffer);
  return InPieces(length, count, cancel, false, [&](uint32_t done, uint32_t piece, uint32_t* put) {
    return Write(in ? in + done : in, piece, put);
  });
}

int KEL_File::Seek(uint32_t high, uint32_t low) {
  const uint64_t position = (static_cast<uint64_t>(high) << 32) | low;
  if (m_fd < 0) return Fail(EBADF);
  // off_t is signed, so a higher position would turn negative in the cast.
  if (position > static_cast<uint64_t>(INT64_MAX)) return Fail(EINVAL);
  m_readAhead.clear();
  m_readPos = 0;
  if (::lseek(m_fd, static_cast<off_t>(position), SEEK_SET) < 0) return Fail(errno);
  m_eof = 0;
  return 1;
}

int KEL_File::GetCurrentPos(uint64_t* position) {
  if (m_fd < 0 || !position) return Fail(EBADF);
  // The kernel offset includes bytes ReadString fetched but has not handed out: 65536 with 100
  // consumed leaves 65436 to subtract, giving 100.
  const off_t pos = ::lseek(m_fd, 0, SEEK_CUR);
  if (pos < 0) return Fail(errno);
  *position = static_cast<uint64_t>(pos) - (m_readAhead.size() - m_readPos);
  return 1;
}

int KEL_File::GetCurrentPos(uint32_t* high, uint32_t* low) {
  uint64_t pos = 0;
  if (!high || !low || !GetCurrentPos(&pos)) return 0;
  *high = static_cast<uint32_t>(pos >> 32);
  *low = static_cast<uint32_t>(pos);
  return 1;
}

int KEL_File::GetFileLength(uint64_t* length) {
  if (m_fd < 0 || !length) return Fail(EBADF);
  if (int injected = KEL_FaultHit(KEL_FAULT_STAT)) return Fail(injected);
  struct stat st {};
  if (::fstat(m_fd, &st) != 0) return Fail(errno);
  *length = static_cast<uint64_t>(st.st_size);
  return 1;
}

int KEL_File::GetFileLength(uint32_t* high, uint32_t* low) {
  uint64_t len = 0;
  if (!high || !low || !GetFileLength(&len)) return 0;
  *high = static_cast<uint32_t>(len >> 32);
  *low = static_cast<uint32_t>(len);
  return 1;
}

// Returns 1 when bytes were added, 0 at the end of the file and -1 on a read error. Fail gives 0,
// hence the - 1: ReadString has to tell an error from the end.
int KEL_File::FillBuffer() {
  if (m_readPos >= m_readAhead.size()) {
    m_readAhead.clear();
    m_readPos = 0;
  }
  if (int injected = KEL_FaultHit(KEL_FAULT_READ)) return Fail(injected) - 1;
  const size_t old = m_readAhead.size();
  m_readAhead.resize(old + kReadAheadBlock);
  ssize_t n;
  do {
    n = ::read(m_fd, &m_readAhead[old], kReadAheadBlock);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    const int err = errno;
    // Takes off the zero bytes the resize added, so that ReadString cannot hand them out as file
    // data.
    m_readAhead.resize(old);
    return Fail(err) - 1;
  }
  m_readAhead.resize(old + static_cast<size_t>(n));
  if (n == 0) m_eof = 1;
  return n > 0 ? 1 : 0;
}

int KEL_File::ReadString(char* buffer, uint32_t length, uint32_t* count) {
  if (count) *count = 0;
  if (m_fd < 0 || !buffer || length == 0) return Fail(m_fd < 0 ? EBADF : EINVAL);
  buffer[0] = 0;
  size_t used = 0;
  for (;;) {
    if (m_readPos >= m_readAhead.size()) {
      const int got = FillBuffer();
      if (got < 0) return 0;
      if (got == 0) {
        if (count) *count = static_cast<uint32_t>(used);
        // Sets the last error from errno 0, which sets the end of the file apart from a read
        // error.
        if (used == 0) return Fail(0);  // end of the file
        return 1;                       // last line without LF
      }
    }
    const char* start = m_readAhead.data() + m_readPos;
    const size_t avail = m_readAhead.size() - m_readPos;
    const void* lf = std::memchr(start, '\n', avail);
    const size_t take = lf ? static_cast<size_t>(static_cast<const char*>(lf) - start) : avail;
    if (used + take >= length) {
      const size_t fit = length - 1 - used;
      std::memcpy(buffer + used, start, fit);
      buffer[length - 1] = 0;
      m_readPos += fit;
      if (count) *count = length - 1;
      return Fail(ENAMETOOLONG);
    }
    std::memcpy(buffer + used, start, take);
    used += take;
    buffer[used] = 0;
    m_readPos += take;
    if (lf) {
      ++m_readPos;
      // Looks at the output, not the read-ahead, so a CR that ended the previous chunk is found as
      // well. A last line without LF returns earlier and keeps its CR.
      if (used > 0 && buffer[used - 1] == '\r') buffer[--used] = 0;
      if (count) *count = static_cast<uint32_t>(used);
      return 1;
    }
  }
}

int KEL_File::WriteString(const char* text) {
  if (!text) text = "";
  std::string line(text);
  line.push_back('\n');
  // Write takes a 32-bit length, so a larger size would be cut short by the cast.
  if (line.size() > UINT32_MAX) return Fail(EFBIG);
  return Write(line.data(), static_cast<uint32_t>(line.size()));
}

int KEL_File::Flush() {
  if (m_fd < 0) return Fail(EBADF);
  // EINVAL comes from descriptors that cannot be synced, such as a pipe, which the descriptor
  // constructor lets in.
  if (::fsync(m_fd) != 0 && errno != EINVAL && errno != EROFS) return Fail(errno);
  return 1;
}

// A read that stops exactly at the last byte does not set m_eof; the next one, which gets 0 bytes,
// does.
int KEL_File::IsEof() {
  return (m_eof && m_readPos >= m_readAhead.size()) ? 1 : 0;
}
