#include "platform/file/KEL_TempDestFile.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstring>

#include "platform/file/KEL_File.h"
#include "platform/file/KEL_FileOps.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"

namespace {

int Fail(int err, uint32_t* error) {
  const uint32_t code = KEL_SetLastErrorFromErrno(err);
  if (error) *error = code;
  return 0;
}

}  // namespace

namespace {

// The next random value of this thread's sequence: seeded once from the
// kernel, then a generator of its own (no system call for every name).
uint32_t NextTempRandom() {
  thread_local uint64_t state = 0;
  if (state == 0) {
    uint64_t seed = 0;
    if (::getrandom(&seed, sizeof(seed), 0) != sizeof(seed)) {
      static std::atomic<uint64_t> fallback{0};
      seed = reinterpret_cast<uintptr_t>(&state) ^ (fallback.fetch_add(1) * 0x9E3779B97F4A7C15ull) ^
             static_cast<uint64_t>(::getpid());
    }
    state = seed | 1;
  }
  // xorshift64*
  state ^= state >> 12;
  state ^= state << 25;
  state ^= state >> 27;
  return static_cast<uint32_t>((state * 0x2545F4914F6CDD1Dull) >> 32);
}

// This process's id, read once per thread (the name only tells whose
// files they are; O_EXCL keeps two makers apart whatever it says).
unsigned ProcessId() {
  thread_local const unsigned pid = static_cast<unsigned>(::getpid());
  return pid;
}

}  // namespace

std::string KEL_TempDestPath(const char* finalPath) {
  std::string folder(finalPath ? finalPath : "");
  const size_t slash = folder.rfind('/');
  if (slash == std::string::npos)
    folder = ".";
  else
    folder.resize(slash == 0 ? 1 : slash);
  char name[64];
  ::snprintf(name, sizeof(name), ".qrx%x.%08x.part", ProcessId(), NextTempRandom());
  return folder == "/" ? "/" + std::string(name) : folder + "/" + name;
}

int KEL_IsTempDestName(const char* name) {
  if (!name || std::strncmp(name, ".qrx", 4) != 0) return 0;
  const char* p = name + 4;
  const char* start = p;
  while (std::isxdigit(static_cast<unsigned char>(*p))) ++p;
  if (p == start || p - start > 8 || *p != '.') return 0;
  start = ++p;
  while (std::isxdigit(static_cast<unsigned char>(*p))) ++p;
  return p - start == 8 && std::strcmp(p, ".part") == 0;
}

int KEL_SourceModeOfFd(int fd) {
  struct stat st {};
  return fd >= 0 && ::fstat(fd, &st) == 0 ? static_cast<int>(st.st_mode & 0777) : 0600;
}

KEL_TempDestFile::~KEL_TempDestFile() { Abort(); }

int KEL_TempDestFile::Create(const char* finalPath, int replacedMode, uint32_t* error,
                             int sourceMode) {
  Abort();
  if (error) *error = 0;
  if (!finalPath || !*finalPath) return Fail(EINVAL, error);
  std::string folder(finalPath);
  const size_t slash = folder.rfind('/');
  const std::string finalName = slash == std::string::npos ? folder : folder.substr(slash + 1);
  if (slash == std::string::npos)
    folder = ".";
  else
    folder.resize(slash == 0 ? 1 : slash);
  if (finalName.empty()) return Fail(EINVAL, error);
  // A folder the caller holds open, named "/proc/self/fd/<n>", is that very
  // folder (the name is the kernel's own link to it): it is reopened as is.
  const bool held = folder.compare(0, 14, "/proc/self/fd/") == 0 && folder.size() > 14 &&
                    folder.find_first_not_of("0123456789", 14) == std::string::npos;
  const int dirFd =
      ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | (held ? 0 : O_NOFOLLOW) | O_CLOEXEC);
  if (dirFd < 0) return Fail(errno, error);
  return CreateAt(dirFd, 1, finalPath, finalName, replacedMode, error, sourceMode);
}

int KEL_TempDestFile::CreateIn(int dirFd, const char* finalPath, int replacedMode,
                               uint32_t* error, int sourceMode) {
  Abort();
  if (error) *error = 0;
  if (dirFd < 0 || !finalPath || !*finalPath) return Fail(EINVAL, error);
  const char* slash = std::strrchr(finalPath, '/');
  const std::string finalName = slash ? slash + 1 : finalPath;
  if (finalName.empty()) return Fail(EINVAL, error);
  return CreateAt(dirFd, 0, finalPath, finalName, replacedMode, error, sourceMode);
}

int KEL_TempDestFile::CreateAt(int dirFd, int ownsFolder, const char* finalPath,
                               const std::string& finalName, int replacedMode, uint32_t* error,
                               int sourceMode) {
  m_dirFd = dirFd;
  m_ownsFolder = ownsFolder;
  m_dirPrefix = "/proc/self/fd/" + std::to_string(dirFd) + "/";
  // Never wider than the source; set-id bits are not handed on here.
  const unsigned widest = sourceMode >= 0 ? static_cast<unsigned>(sourceMode) & 0777 : 0777;
  unsigned permissions = 0666 & widest;
  bool exact = false;
  if (replacedMode) {
    struct stat st {};
    // A replaced file's own permissions.
    if (::fstatat(dirFd, finalName.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode)) {
      permissions = st.st_mode & widest;
      exact = true;
    }
  }
  if (sourceMode >= 0 && !exact) permissions = widest;
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string temp = KEL_TempDestPath(finalPath);
    const std::string base = temp.substr(temp.rfind('/') + 1);
    temp = m_dirPrefix + base;
    int err = 0;
    struct stat made {};
    // A new file made here (O_EXCL): nothing can block its open, so it
    // stays non-blocking, which regular files ignore. Read and write: a
    // verification reads it back through this one descriptor.
    const int fd = KEL_OpenFileContentStatAt(
        m_dirFd, base.c_str(), temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK,
        permissions, &err, &made);
    if (fd < 0) {
      if (err == EEXIST) continue;
      ReleaseFolder();
      return Fail(err, error);
    }
    // The umask applies at creation; a replaced file's mode is meant as is.
    if (exact) ::fchmod(fd, permissions);
    m_device = made.st_dev;
    m_inode = made.st_ino;
    m_fd = fd;
    m_tempPath = std::move(temp);
    m_finalPath = finalPath;
    return 1;
  }
  ReleaseFolder();
  return Fail(EEXIST, error);
}

// The final name `finalPath`, which lies in the held folder, named through it.
int KEL_TempDestFile::PinnedPath(const char* finalPath, std::string* name) const {
  const char* slash = std::strrchr(finalPath, '/');
  const char* last = slash ? slash + 1 : finalPath;
  if (!*last || m_dirFd < 0) return 0;
  *name = m_dirPrefix + last;
  return 1;
}

void KEL_TempDestFile::ReleaseFolder() {
  if (m_dirFd >= 0 && m_ownsFolder) ::close(m_dirFd);
  m_dirFd = -1;
  m_ownsFolder = 0;
  m_dirPrefix.clear();
}

int KEL_TempDestFile::Commit(int replace, uint32_t* error) {
  if (m_tempPath.empty()) return Fail(ENOENT, error);
  std::string target;
  if (!PinnedPath(m_finalPath.c_str(), &target)) return Fail(EINVAL, error);
  // Only the file made here goes in place: an entry put under its name
  // meanwhile (a link above all) is refused.
  const char* base = m_tempPath.c_str() + m_tempPath.rfind('/') + 1;
  struct stat named {};
  if (::fstatat(m_dirFd, base, &named, AT_SYMLINK_NOFOLLOW) != 0) return Fail(errno, error);
  if (named.st_dev != m_device || named.st_ino != m_inode)
    return Fail(S_ISLNK(named.st_mode) ? ELOOP : ESTALE, error);
  if (m_fd >= 0) {
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0 && errno != EINTR) return Fail(errno, error);
  }
  // Renamed within the held folder, without going through a path.
  uint32_t code = 0;
  const char* slash = std::strrchr(m_finalPath.c_str(), '/');
  const char* finalName = slash ? slash + 1 : m_finalPath.c_str();
  if (!KEL_MoveFileAt(m_dirFd, base, m_dirFd, finalName, replace, &code)) {
    if (error) *error = code;
    return 0;
  }
  m_tempPath.clear();
  ReleaseFolder();
  if (error) *error = 0;
  return 1;
}

int KEL_TempDestFile::CommitAs(const char* finalPath, int replace, uint32_t* error) {
  if (!finalPath || !*finalPath) return Fail(EINVAL, error);
  m_finalPath = finalPath;
  return Commit(replace, error);
}

void KEL_TempDestFile::Abort() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  if (!m_tempPath.empty() && m_dirFd >= 0) {
    // Removed from the held folder, and only while the name still holds
    // the file made here: an entry put under it meanwhile is left alone.
    const char* base = m_tempPath.c_str() + m_tempPath.rfind('/') + 1;
    struct stat named {};
    if (::fstatat(m_dirFd, base, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == m_device &&
        named.st_ino == m_inode)
      ::unlinkat(m_dirFd, base, 0);
  }
  m_tempPath.clear();
  ReleaseFolder();
}
