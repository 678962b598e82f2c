#pragma once
// A file opened by path with one of the system's open modes, read and written
// in blocks or in text lines.
//
// Modes are bit sets; the ones in use:
//   1546 (0x60A) open an existing file for reading
//   1554 (0x612) open an existing file for writing
//   1556 (0x614) create (or truncate) a file for writing
//   1684 (0x694) create (or truncate) a file for writing, written in sequence
//     20 (0x14)  create (or truncate) a text file for writing
// 0x20 added asks for unbuffered access: reads and writes of any size and
// position work as in the other modes, and the file's pages are marked as
// not worth caching (O_DIRECT is not used: it refuses unaligned access). Text mode translates
// nothing: WriteString ends each line with LF, ReadString accepts LF and CR LF.
// New files get mode 0666 less the umask; every descriptor is close-on-exec.
// Only regular files open (see KEL_OpenFileContent): never a FIFO, socket or
// device, and the open never blocks.
//
// Construction opens the file: IsValid() is 1 on success; on failure the
// system error code (KEL_GetLastError) is stored in *error when given and
// nothing is reported (the caller knows what the file was for).
//
// Thread safety: one object is used by one thread at a time.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/KEL_Object.h"

class KEL_Event;

enum : uint32_t {
  KEL_FILE_OPEN_EXISTING = 0x002,
  KEL_FILE_CREATE = 0x004,
  KEL_FILE_READ = 0x008,
  KEL_FILE_WRITE = 0x010,
  KEL_FILE_UNBUFFERED = 0x020,
  KEL_FILE_SEQUENTIAL = 0x080,
  KEL_FILE_SHARE_READ = 0x200,
  KEL_FILE_SHARE_WRITE = 0x400,
  // Added to a mode: a symbolic link as the last name is refused (ELOOP)
  // instead of followed.
  KEL_FILE_NO_FOLLOW = 0x1000,
  // Added to a read mode: the descriptor stays non-blocking as it was
  // opened, which saves a call per file; a regular file reads the same, and
  // one that ever answers "try again" is made blocking and read again.
  KEL_FILE_KEEP_NONBLOCK = 0x2000,

  KEL_FILE_MODE_READ = 1546,
  KEL_FILE_MODE_WRITE = 1554,
  KEL_FILE_MODE_CREATE = 1556,
  KEL_FILE_MODE_CREATE_SEQ = 1684,
  KEL_FILE_MODE_TEXT = 20,
};

// Every open of a file's contents goes through this: the open never blocks
// (O_NONBLOCK, so a FIFO swapped in for a file cannot hang it), the opened
// descriptor must hold a regular file, and then blocking mode is restored.
// `flags` are open(2) flags (O_CLOEXEC is always added). The descriptor, or
// -1 with *err set: the open's errno, EISDIR for a directory, EINVAL (after
// "Not a regular file - %s" at level 5) for a FIFO, socket or device.
int KEL_OpenFileContent(const char* path, int flags, unsigned permissions, int* err);
// The same for `name` relative to the folder open as `dirFd` (AT_FDCWD: the
// working folder); `path` (may be null: `name`) is the file's full name for
// the hook and reports.
int KEL_OpenFileContentAt(int dirFd, const char* name, const char* path, int flags,
                          unsigned permissions, int* err);
// KEL_OpenFileContentAt that also hands back the status the open read
// (`status` may be null): callers need not ask for it again.
int KEL_OpenFileContentStatAt(int dirFd, const char* name, const char* path, int flags,
                              unsigned permissions, int* err, struct stat* status);

// Test hook: called with the path just before every KEL_OpenFileContent
// opens it, so a test can swap the name in that gap. Any thread may install
// it; none removes it.
using KEL_FileOpenHook = void (*)(void* context, const char* path);
void KEL_SetFileOpenHook(KEL_FileOpenHook hook, void* context);

// Size of the pieces between two polls of a cancel event.
inline constexpr uint32_t KEL_FILE_CANCEL_PIECE = 1024u * 1024u;

class KEL_File : public KEL_Object {
 public:
  // Opens `path` with `mode`; `permissions` are those of a new file (before
  // the umask). error (optional) receives 0 or the system error code.
  KEL_File(const char* path, uint32_t mode, uint32_t* error = nullptr,
           uint32_t permissions = 0666);
  // The same for `name` relative to the folder open as `dirFd`; `path` is
  // the file's full name (for the open hook and reports).
  KEL_File(int dirFd, const char* name, const char* path, uint32_t mode,
           uint32_t* error = nullptr, uint32_t permissions = 0666);
  // Writes through a duplicate of `descriptor` (already open for writing,
  // owned by the caller): the file an atomic save writes, which may be a
  // device or FIFO written in place. Of `mode` only KEL_FILE_UNBUFFERED
  // counts. Counts as an open for fault injection.
  KEL_File(int descriptor, uint32_t mode, uint32_t* error = nullptr);
  ~KEL_File() override;
  KEL_File(const KEL_File&) = delete;
  KEL_File& operator=(const KEL_File&) = delete;

  // Reads up to `length` bytes; *count gets the bytes read (0 at the end of
  // the file, which is success). 0 on a read error (last error set).
  virtual int Read(void* buffer, uint32_t length, uint32_t* count);
  // Writes all `length` bytes (short writes are continued); *count gets the
  // bytes written, also when the write fails part-way. 0 on failure.
  virtual int Write(const void* buffer, uint32_t length, uint32_t* count = nullptr);
  // Read and Write that give up when `cancel` (may be none) is signalled:
  // the event is polled (never consumed) before the first piece and between
  // pieces of KEL_FILE_CANCEL_PIECE bytes. A signalled event fails the call
  // with the last error "Operation Canceled" (120); *count then holds the
  // bytes moved before it. The event belongs to the caller and may be set by
  // any thread.
  int Read(void* buffer, uint32_t length, uint32_t* count, KEL_Event* cancel);
  int Write(const void* buffer, uint32_t length, uint32_t* count, KEL_Event* cancel);
  // Moves to the absolute position high:low.
  virtual int Seek(uint32_t high, uint32_t low);
  virtual int GetCurrentPos(uint64_t* position);
  virtual int GetCurrentPos(uint32_t* high, uint32_t* low);
  virtual int GetFileLength(uint32_t* high, uint32_t* low);
  int GetFileLength(uint64_t* length);
  // The length the file had when it was opened by name (read from the open
  // descriptor then), without another status call. 0 for a file not opened
  // by name, or closed.
  int GetOpenedLength(uint64_t* length) const {
    if (m_fd < 0 || !m_openedKnown || !length) return 0;
    *length = m_openedLength;
    return 1;
  }
  // Moves to an absolute position given whole.
  int SetPos(uint64_t position) {
    return Seek(static_cast<uint32_t>(position >> 32), static_cast<uint32_t>(position));
  }
  // The position, or 0xFFFFFFFF when it cannot be had (which is also a
  // valid position: callers that must tell the two apart use GetCurrentPos).
  uint64_t GetPos() {
    uint32_t high = 0, low = 0;
    return GetCurrentPos(&high, &low) ? (static_cast<uint64_t>(high) << 32) | low : 0xFFFFFFFFull;
  }
  // The high 32 bits of the position, 0xFFFFFFFF when it cannot be had.
  uint32_t GetPosHigh() {
    uint32_t high = 0, low = 0;
    return GetCurrentPos(&high, &low) ? high : 0xFFFFFFFFu;
  }
  // Older spellings of SetPos and GetFileLength, kept for callers still
  // being moved over.
  int Seek64(uint64_t position) { return SetPos(position); }
  int GetFileLength64(uint64_t* length) { return GetFileLength(length); }
  // Reads the next line into buffer (without its LF or CR LF, NUL-terminated)
  // and gives its length in *count. 0 at the end of the file, on a read error
  // and for a line that does not fit the buffer (which then holds the part
  // that fitted; the rest of the line stays unread).
  virtual int ReadString(char* buffer, uint32_t length, uint32_t* count);
  // Writes `text` and LF.
  virtual int WriteString(const char* text);
  // Writes buffered data to the disk (fsync).
  virtual int Flush();
  // 1 once a read has met the end of the file.
  virtual int IsEof();

  // Closes the descriptor; 0 when closing reported an error. Further calls
  // fail. The destructor closes too.
  int Close();
  int GetDescriptor() const { return m_fd; }

 private:
  int FillBuffer();
  int m_fd = -1;
  bool m_dropCache = false;  // unbuffered mode: drop the file's pages at Close
  bool m_pipe = false;       // a FIFO: writes must not raise SIGPIPE
  bool m_openedKnown = false;    // m_openedLength was read at the open
  bool m_nonBlock = false;       // opened with KEL_FILE_KEEP_NONBLOCK
  uint64_t m_openedLength = 0;
  int m_eof = 0;
  // Read-ahead of ReadString; block reads and seeks drop it.
  std::string m_readAhead;
  size_t m_readPos = 0;
};
