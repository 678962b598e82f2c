#include "core/duplicates/KEL_DupFileCheck.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

#include "platform/fault/KEL_FaultInject.h"
#include "platform/report/KEL_Report.h"

tagKEL_DUP_IDENTITY KEL_DupIdentityOf(const struct stat& st) {
  tagKEL_DUP_IDENTITY id;
  id.device = static_cast<uint64_t>(st.st_dev);
  id.inode = static_cast<uint64_t>(st.st_ino);
  id.mtimeSec = st.st_mtim.tv_sec;
  id.mtimeNsec = static_cast<uint32_t>(st.st_mtim.tv_nsec);
  id.ctimeSec = st.st_ctim.tv_sec;
  id.ctimeNsec = static_cast<uint32_t>(st.st_ctim.tv_nsec);
  id.known = 1;
  return id;
}

int KEL_DupReadIdentity(const char* path, uint64_t* size, tagKEL_DUP_IDENTITY* identity) {
  struct stat st {};
  if (!path || ::lstat(path, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  if (size) *size = static_cast<uint64_t>(st.st_size);
  if (identity) *identity = KEL_DupIdentityOf(st);
  return 1;
}

int KEL_DupSameIdentity(const tagKEL_DUP_IDENTITY& identity, const struct stat& st) {
  if (!identity.known) return 1;
  return identity.device == static_cast<uint64_t>(st.st_dev) &&
         identity.inode == static_cast<uint64_t>(st.st_ino) &&
         identity.mtimeSec == st.st_mtim.tv_sec &&
         identity.mtimeNsec == static_cast<uint32_t>(st.st_mtim.tv_nsec) &&
         (identity.noCtime || (identity.ctimeSec == st.st_ctim.tv_sec &&
                               identity.ctimeNsec == static_cast<uint32_t>(st.st_ctim.tv_nsec)));
}

int KEL_DupSameRecordedTime(const struct stat& st, const tagKEL_DUP_IDENTITY& identity,
                            const tagKEL_DATE_TIME& modified) {
  if (identity.known || (modified.year == 0 && modified.month == 0 && modified.day == 0)) return 1;
  struct tm local {};
  const time_t seconds = st.st_mtim.tv_sec;
  if (!::localtime_r(&seconds, &local)) return 0;
  return modified.year == local.tm_year + 1900 && modified.month == local.tm_mon + 1 &&
         modified.day == local.tm_mday && modified.hour == local.tm_hour &&
         modified.minute == local.tm_min && modified.second == local.tm_sec;
}

KEL_DupPinnedFile::~KEL_DupPinnedFile() { Close(); }

void KEL_DupPinnedFile::Close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_dir.reset();
  m_name.clear();
}

const KEL_PinnedDir& KEL_DupPinnedFile::GetDir() const {
  static const KEL_PinnedDir none;
  return m_dir ? *m_dir : none;
}

int KEL_DupPinnedFile::Open(const KEL_InputPins* pins, const std::string& folder,
                            const std::string& name, uint64_t size,
                            const tagKEL_DUP_IDENTITY& identity) {
  Close();
  uint32_t error = 0;
  if (name.empty() || name.find('/') != std::string::npos) return KEL_DUP_PIN_MISSING;
  // A file whose scan identity is unknown cannot be told from another.
  if (!identity.known) return KEL_DUP_PIN_CHANGED;
  const std::string where = folder.empty() ? "/" : folder;
  auto dir = std::make_shared<KEL_PinnedDir>();
  const int opened = pins && pins->GetCount() ? pins->PinFolder(where, dir.get(), &error)
                                              : dir->OpenRoot(where.c_str(), &error);
  if (!opened) return error == KEL_PINNED_ERR_NOT_FOLDER ? KEL_DUP_PIN_CHANGED : KEL_DUP_PIN_MISSING;
  return OpenIn(std::move(dir), name, size, identity);
}

int KEL_DupPinnedFile::OpenIn(std::shared_ptr<const KEL_PinnedDir> dir, const std::string& name,
                              uint64_t size, const tagKEL_DUP_IDENTITY& identity) {
  Close();
  if (name.empty() || name.find('/') != std::string::npos || !dir || !dir->IsOpen())
    return KEL_DUP_PIN_MISSING;
  if (!identity.known) return KEL_DUP_PIN_CHANGED;
  m_dir = std::move(dir);
  m_name = name;
  // The status first: a folder, a FIFO or a device put in the file's place
  // is never opened.
  struct stat st {};
  if (::fstatat(m_dir->Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT || errno == ENOTDIR ? KEL_DUP_PIN_MISSING : KEL_DUP_PIN_CHANGED;
  if (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) != size ||
      !KEL_DupSameIdentity(identity, st))
    return KEL_DUP_PIN_CHANGED;
  if (int injected = KEL_FaultHit(KEL_FAULT_OPEN)) {
    errno = injected;
    return KEL_DUP_PIN_MISSING;
  }
  // Opened only while it is still the file just looked at.
  KEL_FileIdentity seen;
  KEL_FileIdentityOf(st, &seen);
  // No link followed, and a FIFO swapped in since cannot block the open.
  // The descriptor stays non-blocking: that changes nothing for the
  // regular file it must hold to be used. Its one status serves the checks
  // here and the caller's (GetStat).
  m_fd = ::openat(m_dir->Fd(), name.c_str(),
                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (m_fd < 0) return errno == ENOENT ? KEL_DUP_PIN_MISSING : KEL_DUP_PIN_CHANGED;
  if (::fstat(m_fd, &m_stat) != 0 || !S_ISREG(m_stat.st_mode)) return KEL_DUP_PIN_CHANGED;
  KEL_FileIdentityOf(m_stat, &m_opened);
  if (!KEL_SameScannedFile(seen, m_opened)) return KEL_DUP_PIN_CHANGED;
  return KEL_DUP_PIN_OK;
}

// One status read by name serves both questions: a name that leads to the
// opened device and inode leads to the open file itself, and its size and
// both times then say whether that file changed since it was opened.
int KEL_DupPinnedFile::IsStillNamed() const {
  if (m_fd < 0 || !m_dir || !m_dir->IsOpen()) return 0;
  uint32_t error = 0;
  return m_dir->IsScanned(m_name.c_str(), m_opened, &error);
}

int KEL_DupPinnedFile::Unlink(uint32_t* error) {
  if (m_fd < 0 || !m_dir) {
    if (error) *error = KEL_PINNED_ERR_CHANGED;
    return 0;
  }
  return m_dir->Unlink(m_name.c_str(), &m_opened, error);
}

int KEL_DupPinnedFile::Release() {
  const int fd = m_fd;
  m_fd = -1;
  Close();
  return fd;
}

ssize_t KEL_DupReadAt(int fd, unsigned char* out, size_t length, uint64_t offset) {
  size_t got = 0;
  while (got < length) {
    if (int injected = KEL_FaultHit(KEL_FAULT_READ)) {
      errno = injected;
      return -1;
    }
    const ssize_t n = ::pread(fd, out + got, length - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

int KEL_DupSameContent(int a, int b, uint64_t size, unsigned char* buffer, size_t length,
                       int checkEnd) {
  const size_t half = length / 2;
  if (half == 0) {
    errno = EINVAL;
    return -1;
  }
  unsigned char* first = buffer;
  unsigned char* second = buffer + half;
  for (uint64_t offset = 0; offset < size;) {
    const size_t want = static_cast<size_t>(size - offset < half ? size - offset : half);
    const ssize_t x = KEL_DupReadAt(a, first, want, offset);
    const ssize_t y = x < 0 ? -1 : KEL_DupReadAt(b, second, want, offset);
    if (x < 0 || y < 0) return -1;
    // A file that ended early or goes on is not the recorded one.
    if (x != y || static_cast<size_t>(x) != want) return 0;
    if (std::memcmp(first, second, want) != 0) return 0;
    offset += want;
  }
  if (!checkEnd) return 1;
  // Neither may have grown past the recorded size.
  unsigned char extra[2];
  const ssize_t x = KEL_DupReadAt(a, extra, 1, size), y = KEL_DupReadAt(b, extra + 1, 1, size);
  if (x < 0 || y < 0) return -1;
  return x == 0 && y == 0 ? 1 : 0;
}
