#include "platform/file/KEL_NewNameFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/fault/KEL_FaultInject.h"
#include "platform/report/KEL_Report.h"

namespace {

// Highest n of the names "<stem>_<n><ext>" tried before the file is
// refused.
constexpr unsigned kMaxFreeNames = 9999;

std::string NthName(const std::string& name, unsigned n) {
  if (n == 1) return name;
  const size_t dot = name.rfind('.');
  const bool hasExt = dot != std::string::npos && dot != 0;
  const std::string stem = hasExt ? name.substr(0, dot) : name;
  const std::string ext = hasExt ? name.substr(dot) : std::string();
  return stem + "_" + std::to_string(n) + ext;
}

std::string Joined(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

}  // namespace

KEL_NewNameFile::~KEL_NewNameFile() { Abort(); }

int KEL_NewNameFile::Fail(const char* what, const std::string& path, int err) {
  KEL_SetLastErrorFromErrno(err);
  KEL_REPORT(KEL_LEVEL_ERROR, "KEL_NewNameFile::%s %s: %s", what, path.c_str(),
             err == ENOSPC || err == EDQUOT ? "Disk Full" : std::strerror(err));
  return 0;
}

int KEL_NewNameFile::Open(const std::string& folder, const std::string& name, unsigned mode) {
  Abort();
  const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return Fail("Open: cannot open the folder", folder, errno);
  if (!Open(dirFd, folder, name, mode)) {
    ::close(dirFd);
    return 0;
  }
  m_ownDir = 1;
  return 1;
}

int KEL_NewNameFile::Open(int dirFd, const std::string& shownDir, const std::string& name,
                          unsigned mode) {
  Abort();
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
    return Fail("Open: no file name -", Joined(shownDir, name), EINVAL);
  int err = 0;
  for (unsigned n = 1; n <= kMaxFreeNames; ++n) {
    const std::string candidate = NthName(name, n);
    err = KEL_FaultHit(KEL_FAULT_OPEN);
    const int fd = err ? -1
                       : ::openat(dirFd, candidate.c_str(),
                                  O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                                  static_cast<mode_t>(mode & 07777));
    if (fd < 0) {
      if (!err) err = errno;
      if (err == EEXIST || err == EINTR) continue;  // taken (a link too): the next name
      return Fail("Open: cannot create", Joined(shownDir, candidate), err);
    }
    struct stat made {};
    if (::fstat(fd, &made) != 0 || ::fchmod(fd, made.st_mode & 0600) != 0) {
      err = errno;
      ::close(fd);
      struct stat now {};
      if (::fstatat(dirFd, candidate.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
          now.st_dev == made.st_dev && now.st_ino == made.st_ino)
        ::unlinkat(dirFd, candidate.c_str(), 0);
      return Fail("Open: cannot set up", Joined(shownDir, candidate), err);
    }
    m_fd = fd;
    m_dirFd = dirFd;
    m_ownDir = 0;
    m_mode = made.st_mode & 07777;  // as asked, less the umask
    m_name = candidate;
    m_path = Joined(shownDir, candidate);
    m_writerPath = "/proc/self/fd/" + std::to_string(fd);
    m_device = static_cast<unsigned long long>(made.st_dev);
    m_inode = static_cast<unsigned long long>(made.st_ino);
    return 1;
  }
  return Fail("Open: every free name is taken -", Joined(shownDir, name), err ? err : EEXIST);
}

int KEL_NewNameFile::Commit() {
  if (m_fd < 0) return Fail("Commit: no file open for", m_path, EBADF);
  int err = 0;
  if (::fchmod(m_fd, static_cast<mode_t>(m_mode)) != 0) err = errno;
  if (!err && ::fsync(m_fd) != 0 && errno != EINVAL) err = errno;
  const int closed = ::close(m_fd);
  m_fd = -1;
  if (!err && closed != 0 && errno != EINTR) err = errno;
  if (err) {
    const std::string path = m_path;
    Abort();
    return Fail("Commit: cannot write", path, err);
  }
  ::fsync(m_dirFd);  // EINVAL where a folder cannot be synced: nothing to do
  const std::string path = m_path;
  m_name.clear();
  Release();
  m_path = path;  // still named in reports after the commit
  return 1;
}

void KEL_NewNameFile::Abort() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  if (!m_name.empty() && m_dirFd >= 0) {
    // Only the file made goes: an entry put under its name stays.
    struct stat now {};
    if (::fstatat(m_dirFd, m_name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISREG(now.st_mode) && static_cast<unsigned long long>(now.st_dev) == m_device &&
          static_cast<unsigned long long>(now.st_ino) == m_inode)
        ::unlinkat(m_dirFd, m_name.c_str(), 0);
      else
        KEL_REPORT(KEL_LEVEL_WARNING,
                   "KEL_NewNameFile: %s is no longer the file this save made; left in place",
                   m_path.c_str());
    }
  }
  m_name.clear();
  Release();
}

void KEL_NewNameFile::Release() {
  if (m_ownDir && m_dirFd >= 0) ::close(m_dirFd);
  m_dirFd = -1;
  m_ownDir = 0;
  m_path.clear();
  m_writerPath.clear();
  m_device = m_inode = 0;
}
