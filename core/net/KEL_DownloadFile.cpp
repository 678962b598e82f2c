/*
 * Collects data in a temporary file and moves it over the target by rename. Open holds the folder
 * and records the new file's device and inode, Write appends through the descriptor, and Commit
 * checks that identity before renaming. Abort is the common cleanup, also used by Open for an
 * earlier pending file and by Commit on failure and success.
 */
#include "core/net/KEL_DownloadFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "platform/file/KEL_FileOps.h"
#include "platform/file/KEL_TempDestFile.h"

int KEL_DownloadFile::Open(const std::string& target) {
  Abort();
  const size_t slash = target.rfind('/');
  // "/a/b.zip" splits into "/a" and "b.zip", a bare "b.zip" uses ".", and "/b.zip" needs the
  // special case because its folder part would be empty.
  const std::string dir =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
  const std::string last = slash == std::string::npos ? target : target.substr(slash + 1);
  if (last.empty()) {
    errno = EINVAL;
    return 0;
  }
  m_dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (m_dirFd < 0) return 0;
  // The name is shortened so that the temporary name stays a valid name.
  const std::string name = last.substr(0, 200);
  const std::string prefix = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  std::random_device random;
  for (int attempt = 0; attempt < 8; ++attempt) {
    // At most 1 + 200 + 8 + 10 + 1 + 10 = 230 bytes with ten-digit numbers, below the usual
    // 255-byte name limit.
    const std::string temp =
        "." + name + ".qrxtmp." + std::to_string(getpid()) + "." + std::to_string(random());
    // O_EXCL makes an existing entry, even a symbolic link, fail with EEXIST, the only error that
    // leads to another attempt.
    m_fd = ::openat(m_dirFd, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0666);
    struct stat made {};
    if (m_fd >= 0 && ::fstat(m_fd, &made) == 0) {
      m_device = static_cast<uint64_t>(made.st_dev);
      m_inode = static_cast<uint64_t>(made.st_ino);
      m_target = target;
      m_targetName = last;
      m_tempName = temp;
      m_tempPath = prefix + temp;
      KEL_TempMadeNotify(m_tempPath.c_str());
      return 1;
    }
    const int err = errno;
    if (m_fd >= 0) {
      // Its identity unknown, the name is left where it is.
      ::close(m_fd);
      m_fd = -1;
      break;
    }
    if (err != EEXIST) break;
  }
  const int err = errno;
  ::close(m_dirFd);
  m_dirFd = -1;
  errno = err;
  return 0;
}

int KEL_DownloadFile::WriteAll(int fd, const void* data, size_t length) {
  const char* p = static_cast<const char*>(data);
  // A write may take only part: if 4096 of 10000 bytes go out, the loop continues with the
  // remaining 5904. Interrupted calls are repeated, and a result of zero counts as failure so the
  // loop cannot spin.
  while (length > 0) {
    if (fd < 0) return 0;
    const ssize_t n = ::write(fd, p, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    p += n;
    length -= static_cast<size_t>(n);
  }
  return 1;
}

int KEL_DownloadFile::Write(const void* data, size_t length) {
  return WriteAll(m_fd, data, length);
}

bool KEL_DownloadFile::StillMade() const {
  struct stat now {};
  return m_dirFd >= 0 && !m_tempName.empty() &&
         ::fstatat(m_dirFd, m_tempName.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(now.st_mode) && static_cast<uint64_t>(now.st_dev) == m_device &&
         static_cast<uint64_t>(now.st_ino) == m_inode;
}

int KEL_DownloadFile::Commit() {
  if (m_fd < 0) return 0;
  // Syncing comes before the rename so the target name does not point at data not yet flushed. The
  // close runs even if the sync failed.
  const int synced = ::fsync(m_fd) == 0;
  const int closed = ::close(m_fd) == 0;
  m_fd = -1;
  // Only the file made goes in place, checked right before the rename.
  const bool changed = synced && closed && !StillMade();
  if (!synced || !closed || changed ||
      ::renameat(m_dirFd, m_tempName.c_str(), m_dirFd, m_targetName.c_str()) != 0) {
    // A mismatch has no errno of its own, so ESTALE stands for it. The value is saved because
    // Abort may change errno.
    const int saved = changed ? ESTALE : errno;
    Abort();
    errno = saved;
    return 0;
  }
  // Clearing the name first leaves Abort nothing to remove, only the folder to close.
  m_tempName.clear();
  m_tempPath.clear();
  Abort();  // lets the folder go
  return 1;
}

void KEL_DownloadFile::Abort() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  // Removal works relative to the folder descriptor, so that is closed afterwards. The reset
  // fields make a repeated call do nothing.
  if (!m_tempName.empty() && m_dirFd >= 0) {
    KEL_NodeId made;
    made.device = m_device;
    made.inode = m_inode;
    made.type = S_IFREG;
    KEL_RemoveMadeAt(m_dirFd, m_tempName.c_str(), made);
  }
  if (m_dirFd >= 0) ::close(m_dirFd);
  m_dirFd = -1;
  m_tempName.clear();
  m_tempPath.clear();
}
