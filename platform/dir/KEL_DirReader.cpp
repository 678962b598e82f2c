/*
 * Reads raw directory records with getdents64, a batch at a time, into a per-thread buffer, and
 * passes each name and type to the callback. ReadAll needs a successful Open first and goes on
 * from the descriptor's current position, so a second full pass takes a new Open.
 */
#include "platform/dir/KEL_DirReader.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>

#include "platform/fault/KEL_FaultInject.h"

namespace kel_dir {

namespace {

constexpr size_t kBufferSize = 64 * 1024;

// One buffer per thread: entries are copied out before any caller code runs,
// so nested listings on the same thread never overlap in it.
char* ThreadBuffer() {
  thread_local std::unique_ptr<char[]> buffer(new char[kBufferSize]);
  return buffer.get();
}

struct RawEntry {  // layout of a getdents64 record
  uint64_t ino;
  int64_t off;
  unsigned short reclen;
  unsigned char type;
  // The name starts at offset 19 (8 + 8 + 2 + 1) and runs on past this array to its zero byte.
  // sizeof would mislead, as padding rounds it up to 24.
  char name[1];
};

}  // namespace

DirReader::~DirReader() { Close(); }

void DirReader::Close() {
  if (fd_ >= 0) ::close(fd_);
  // Makes a repeated Close do nothing; otherwise the destructor could close a number since reused
  // elsewhere.
  fd_ = -1;
}

int DirReader::Open(int atFd, const char* path, int* err, bool noFollow) {
  Close();
  if (int injected = KEL_FaultHit(KEL_FAULT_OPEN)) {
    *err = injected;
    return 0;
  }
  fd_ = ::openat(atFd, path,
                 O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | (noFollow ? O_NOFOLLOW : 0));
  if (fd_ < 0) {
    *err = errno;
    return 0;
  }
  return 1;
}

int DirReader::ReadAll(const std::function<int(const char*, unsigned char)>& fn, int* err) {
  char* buffer = ThreadBuffer();
  for (;;) {
    if (int injected = KEL_FaultHit(KEL_FAULT_DIRREAD)) {
      *err = injected;
      return 0;
    }
    ssize_t got = ::getdents64(fd_, buffer, kBufferSize);
    if (got < 0) {
      if (errno == EINTR) continue;
      *err = errno;
      return 0;
    }
    if (got == 0) return 1;
    for (ssize_t pos = 0; pos < got;) {
      const RawEntry* raw = reinterpret_cast<const RawEntry*>(buffer + pos);
      // Advances before the "." test, whose continue would otherwise meet the same record again.
      pos += raw->reclen;
      const char* name = buffer + (pos - raw->reclen) + offsetof(RawEntry, name);
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      if (!fn(name, raw->type)) return 0;
    }
  }
}

}  // namespace kel_dir
