#include "core/net/KEL_DownloadFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>

int KEL_DownloadFile::Open(const std::string& target) {
  Abort();
  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  // The name is shortened so that the temporary name stays a valid name.
  const std::string name = (slash == std::string::npos ? target : target.substr(slash + 1)).substr(0, 200);
  std::random_device random;
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string path =
        dir + "." + name + ".qrxtmp." + std::to_string(getpid()) + "." + std::to_string(random());
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (m_fd >= 0) {
      m_target = target;
      m_tempPath = path;
      return 1;
    }
    if (errno != EEXIST) return 0;
  }
  return 0;
}

int KEL_DownloadFile::Write(const void* data, size_t length) {
  const char* p = static_cast<const char*>(data);
  while (length > 0) {
    if (m_fd < 0) return 0;
    const ssize_t n = ::write(m_fd, p, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    p += n;
    length -= static_cast<size_t>(n);
  }
  return 1;
}

int KEL_DownloadFile::Commit() {
  if (m_fd < 0) return 0;
  const int synced = ::fsync(m_fd) == 0;
  const int closed = ::close(m_fd) == 0;
  m_fd = -1;
  if (!synced || !closed || ::rename(m_tempPath.c_str(), m_target.c_str()) != 0) {
    const int saved = errno;
    Abort();
    errno = saved;
    return 0;
  }
  m_tempPath.clear();
  return 1;
}

void KEL_DownloadFile::Abort() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  if (!m_tempPath.empty()) ::unlink(m_tempPath.c_str());
  m_tempPath.clear();
}
