/*
 * Writes a new file out of sight and gives it the first free name once its content is synced,
 * never replacing an entry. Open makes it unnamed, or under a hidden name where unnamed files are
 * not supported, and sets a /proc/self/fd path for writers. Commit syncs the file and offers Place
 * one name after another; Abort drops it. Opening again, a Commit that fails with a file open and
 * the destructor go through Abort, so an object holds at most one file. A mutex guards the map,
 * shared by all objects, from writer paths to the paths shown in messages.
 */
#include "platform/file/KEL_NewNameFile.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>

#include "platform/fault/KEL_FaultInject.h"
#include "platform/file/KEL_HeldFolder.h"
#include "platform/file/KEL_TempDestFile.h"
#include "platform/report/KEL_Report.h"

namespace {

// Highest n of the names "<stem>_<n><ext>" tried before the file is
// refused.
constexpr unsigned kMaxFreeNames = 9999;

// The number goes before the last dot: "a.tar.gz" with 2 gives "a.tar_2.gz". A dot in first place
// starts no extension, so ".profile" gives ".profile_2".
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

// The writer paths of the open files and the paths messages name them by.
std::mutex g_shownMutex;
// Call with g_shownMutex held; the reference returned is not protected by itself.
std::map<std::string, std::string>& ShownPaths() {
  static std::map<std::string, std::string> paths;
  return paths;
}

// An empty `shown` erases the entry. Descriptor numbers are reused, so an entry left behind would
// give a later file the wrong name in messages.
void SetShown(const std::string& writerPath, const std::string& shown) {
  std::lock_guard<std::mutex> lock(g_shownMutex);
  if (shown.empty())
    ShownPaths().erase(writerPath);
  else
    ShownPaths()[writerPath] = shown;
}

}  // namespace

std::string KEL_ShownPath(const char* path) {
  if (!path) return std::string();
  std::lock_guard<std::mutex> lock(g_shownMutex);
  const auto it = ShownPaths().find(path);
  return it == ShownPaths().end() ? std::string(path) : it->second;
}

KEL_NewNameFile::~KEL_NewNameFile() { Abort(); }

int KEL_NewNameFile::Fail(const char* what, const std::string& path, int err) {
  KEL_SetLastErrorFromErrno(err);
  KEL_REPORT(KEL_LEVEL_ERROR, "KEL_NewNameFile::%s %s: %s", what, path.c_str(),
             err == ENOSPC || err == EDQUOT ? "Disk Full" : std::strerror(err));
  return 0;
}

int KEL_NewNameFile::Open(const std::string& folder, const std::string& name, unsigned mode) {
  Abort();
  const int dirFd = KEL_HoldFolder(folder);
  if (dirFd < 0) return Fail("Open: cannot open the folder", folder, errno);
  if (!Open(dirFd, folder, name, mode)) {
    ::close(dirFd);
    return 0;
  }
  // Set only after the inner Open, which resets it to 0. From here Release closes the folder; in
  // the other overload it stays the caller's and must remain open until Commit or Abort.
  m_ownDir = 1;
  return 1;
}

int KEL_NewNameFile::Open(int dirFd, const std::string& shownDir, const std::string& name,
                          unsigned mode) {
  Abort();
  const std::string path = Joined(shownDir, name);
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
    return Fail("Open: no file name -", path, EINVAL);
  // Unnamed first; a file system without unnamed files takes a hidden name.
  int err = KEL_FaultHit(KEL_FAULT_OPEN);
  int fd = err ? -1
               : ::openat(dirFd, ".", O_TMPFILE | O_RDWR | O_NOCTTY | O_CLOEXEC,
                          static_cast<mode_t>(mode & 07777));
  if (fd < 0 && !err) err = errno;
  std::string hidden;
  // These codes mean that the kernel or file system does not offer O_TMPFILE; one that ignores the
  // flag sees a folder opened for writing and says EISDIR. Other errors fail the call without
  // trying a hidden name.
  if (fd < 0 && (err == EOPNOTSUPP || err == EISDIR || err == EINVAL)) {
    const std::string prefix = KEL_HiddenTempPrefix(name);
    KEL_SweepStaleTemps(dirFd, prefix);
    fd = KEL_MakeHiddenTemp(dirFd, prefix, mode, &hidden);
    err = fd < 0 ? errno : 0;
  }
  if (fd < 0) return Fail("Open: cannot create", path, err);
  struct stat made {};
  // While being written the file is open to its owner at most: 0644 becomes 0600. `made` was read
  // before the change, so m_mode keeps 0644 for Commit.
  if (::fstat(fd, &made) != 0 || ::fchmod(fd, made.st_mode & 0600) != 0) {
    err = errno;
    ::close(fd);
    if (!hidden.empty()) {
      struct stat now {};
      if (::fstatat(dirFd, hidden.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
          now.st_dev == made.st_dev && now.st_ino == made.st_ino)
        ::unlinkat(dirFd, hidden.c_str(), 0);
    }
    return Fail("Open: cannot set up", path, err);
  }
  m_fd = fd;
  m_dirFd = dirFd;
  m_ownDir = 0;
  m_mode = made.st_mode & 07777;  // as asked, less the umask
  m_name = name;
  m_shownDir = shownDir;
  m_path = path;
  m_hidden = hidden;
  m_writerPath = "/proc/self/fd/" + std::to_string(fd);
  m_device = static_cast<unsigned long long>(made.st_dev);
  m_inode = static_cast<unsigned long long>(made.st_ino);
  SetShown(m_writerPath, m_path);
  return 1;
}

// Device, inode and type must all match, and a link is not followed, so another entry put under
// the hidden name does not pass. Without a hidden name the answer is 0.
int KEL_NewNameFile::HiddenStillMade() const {
  struct stat now {};
  return !m_hidden.empty() &&
         ::fstatat(m_dirFd, m_hidden.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(now.st_mode) && static_cast<unsigned long long>(now.st_dev) == m_device &&
         static_cast<unsigned long long>(now.st_ino) == m_inode;
}

// Returns 0 or an errno value instead of reporting, so that Commit can go on to the next name on
// EEXIST. EAGAIN is how it says that the hidden name no longer leads to the file made.
int KEL_NewNameFile::Place(const std::string& name) {
  if (const int injected = KEL_FaultHit(KEL_FAULT_RENAME)) return injected;
  if (m_hidden.empty()) {
    // The unnamed file gets its first name; a taken one is never replaced.
    if (::linkat(AT_FDCWD, m_writerPath.c_str(), m_dirFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
      return 0;
    if (errno != ENOENT) return errno;
    // No /proc: the descriptor itself (where this process may).
    return ::linkat(m_fd, "", m_dirFd, name.c_str(), AT_EMPTY_PATH) == 0 ? 0 : errno;
  }
  // Checked right before the rename: only the file made takes the name.
  if (!HiddenStillMade()) return EAGAIN;
  if (::renameat2(m_dirFd, m_hidden.c_str(), m_dirFd, name.c_str(), RENAME_NOREPLACE) == 0) {
    m_hidden.clear();
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
  // No exchange-free rename here: a hard link refuses a taken name as well.
  if (::linkat(m_dirFd, m_hidden.c_str(), m_dirFd, name.c_str(), 0) != 0) return errno;
  // The file has both names at this point. Clearing m_hidden keeps a later Abort from looking for
  // the old one.
  if (HiddenStillMade()) ::unlinkat(m_dirFd, m_hidden.c_str(), 0);
  m_hidden.clear();
  return 0;
}

int KEL_NewNameFile::Commit() {
  if (m_fd < 0) return Fail("Commit: no file open for", m_path, EBADF);
  int err = 0;
  // The mode is set before the sync so that fsync covers it too. EINVAL from fsync means the file
  // cannot be synced and is no failure.
  if (::fchmod(m_fd, static_cast<mode_t>(m_mode)) != 0) err = errno;
  if (!err && ::fsync(m_fd) != 0 && errno != EINVAL) err = errno;
  if (err) {
    // Abort clears m_path, so the message needs a copy.
    const std::string path = m_path;
    Abort();
    return Fail("Commit: cannot write", path, err);
  }
  std::string taken;
  // With "a.txt" and "a_2.txt" taken, the third round places "a_3.txt".
  for (unsigned n = 1; n <= kMaxFreeNames; ++n) {
    const std::string candidate = NthName(m_name, n);
    err = Place(candidate);
    if (!err) {
      taken = candidate;
      break;
    }
    if (err != EEXIST && err != EINTR) break;  // taken (a link too): the next name
  }
  if (taken.empty()) {
    const std::string path = m_path;
    Abort();
    if (err == EAGAIN) {
      KEL_SetLastError(KEL_ERR_DEST_CHANGED);
      KEL_REPORT(KEL_LEVEL_ERROR,
                 "KEL_NewNameFile::Commit %s: Destination Changed, Not Processed (the file "
                 "written is no longer in its folder)",
                 path.c_str());
      return 0;
    }
    return Fail(err == EEXIST ? "Commit: every free name is taken -" : "Commit: cannot name",
                path, err ? err : EEXIST);
  }
  ::close(m_fd);  // synced above: a late close error loses nothing
  m_fd = -1;
  ::fsync(m_dirFd);  // EINVAL where a folder cannot be synced, EBADF when held O_PATH
  // Built before Release, which empties m_shownDir; the final name and path are set again after
  // it.
  const std::string path = Joined(m_shownDir, taken);
  Release();
  m_name = taken;
  m_path = path;  // still named in reports after the commit
  return 1;
}

void KEL_NewNameFile::Abort() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  if (!m_hidden.empty() && m_dirFd >= 0) {
    // Only the file made goes: an entry put under its name stays.
    struct stat now {};
    // An unnamed file needs no removal, as closing its last descriptor frees it. A hidden one must
    // be unlinked before Release, which gives up the folder and the identity compared here.
    if (HiddenStillMade())
      ::unlinkat(m_dirFd, m_hidden.c_str(), 0);
    else if (::fstatat(m_dirFd, m_hidden.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0)
      KEL_REPORT(KEL_LEVEL_WARNING,
                 "KEL_NewNameFile: %s is no longer the file this save made; left in place",
                 Joined(m_shownDir, m_hidden).c_str());
  }
  m_name.clear();
  Release();
}

// Leaves m_fd alone: Commit and Abort have closed it before calling. The shown path is erased
// first, while m_writerPath still holds its key.
void KEL_NewNameFile::Release() {
  if (!m_writerPath.empty()) SetShown(m_writerPath, std::string());
  if (m_ownDir && m_dirFd >= 0) ::close(m_dirFd);
  m_dirFd = -1;
  m_ownDir = 0;
  m_hidden.clear();
  m_path.clear();
  m_shownDir.clear();
  m_writerPath.clear();
  m_device = m_inode = 0;
}
