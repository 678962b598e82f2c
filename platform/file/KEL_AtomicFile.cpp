#include "platform/file/KEL_AtomicFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/fault/KEL_FaultInject.h"
#include "platform/file/KEL_HeldFolder.h"
#include "platform/file/KEL_NewNameFile.h"
#include "platform/file/KEL_TempDestFile.h"
#include "platform/report/KEL_Report.h"
#include "platform/sys/KEL_PipeSignalBlock.h"

namespace {

struct Parts {
  std::string dir;     // the folder ("." or "/" when the path says so)
  std::string prefix;  // ".<name>.qrxtmp."
};

bool SplitTarget(const std::string& target, Parts* parts) {
  const size_t slash = target.rfind('/');
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return false;
  parts->dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
  parts->prefix = KEL_HiddenTempPrefix(name);
  return true;
}

// The last name of `path` (what SplitTarget takes as the file's name).
std::string LastName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino &&
         (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT);
}

// The descriptor number that `path` names when it is one of this
// process's open descriptors ("/proc/self/fd/N", "/dev/fd/N", the same
// under this process's own id or thread-self), else -1. "/dev/stdout" and
// friends lead there through links.
int DescriptorOf(const std::string& path) {
  const std::string own = "/proc/" + std::to_string(static_cast<long>(::getpid())) + "/fd/";
  for (const std::string& prefix :
       {std::string("/proc/self/fd/"), std::string("/dev/fd/"), std::string("/proc/thread-self/fd/"), own}) {
    if (path.compare(0, prefix.size(), prefix) != 0 || path.size() == prefix.size()) continue;
    const std::string digits = path.substr(prefix.size());
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stoi(digits);
  }
  return -1;
}

// Whether the link `link` (looked at as *st) may be followed as the kernel
// follows links under protected_symlinks: in a sticky folder anyone may
// write, only a link of this user or of the folder's owner; a link another
// user planted there is never followed.
bool MayFollow(const std::string& link, const struct stat& st) {
  if (st.st_uid == ::geteuid()) return true;
  const size_t slash = link.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : link.substr(0, slash));
  struct stat parent {};
  if (::stat(folder.c_str(), &parent) != 0) return false;
  const bool shared = (parent.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
  return !shared || parent.st_uid == st.st_uid;
}

// Follows `path` through symbolic links to the name a save must write: the
// final target (which may not exist yet: a dangling link). *st gets its
// lstat data and *exists whether there is one. 0 or the errno that stopped
// the walk (ELOOP for a chain too long or a loop; EACCES for a link that
// may not be followed, named in *target).
int FollowLinks(const std::string& path, std::string* target, struct stat* st, bool* exists,
                int* descriptor) {
  std::string current = path;
  for (int hops = 0; hops <= 40; ++hops) {
    *descriptor = DescriptorOf(current);
    if (*descriptor >= 0) {
      // One of this process's open files: written through its descriptor.
      *exists = true;
      *target = current;
      return 0;
    }
    if (::lstat(current.c_str(), st) != 0) {
      if (errno != ENOENT) return errno;
      *exists = false;
      *target = current;
      return 0;
    }
    if (!S_ISLNK(st->st_mode)) {
      *exists = true;
      *target = current;
      return 0;
    }
    if (!MayFollow(current, *st)) {
      *target = current;
      return EACCES;
    }
    std::string link(static_cast<size_t>(st->st_size > 0 ? st->st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
    if (n < 0) return errno;
    if (static_cast<size_t>(n) >= link.size()) return ENAMETOOLONG;  // changed meanwhile
    link.resize(static_cast<size_t>(n));
    if (link.empty()) return ENOENT;
    if (link[0] == '/') {
      current = link;
    } else {
      // Relative to the folder holding the link, as the kernel reads it.
      const size_t slash = current.rfind('/');
      current = slash == std::string::npos ? link : current.substr(0, slash + 1) + link;
    }
  }
  return ELOOP;
}

const char* KindName(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISBLK(mode)) return "a block device";
  return "not a file";
}

// Gives the open file `fd` the owner, group and mode of `target` (owner
// first: a change of owner clears set-id bits). 0 when that is refused.
bool KeepOwnerAndMode(int fd, const struct stat& target) {
  struct stat own {};
  if (::fstat(fd, &own) != 0) return false;
  if ((own.st_uid != target.st_uid || own.st_gid != target.st_gid) &&
      ::fchown(fd, target.st_uid, target.st_gid) != 0) {
    return false;
  }
  return ::fchmod(fd, target.st_mode & 07777) == 0;
}

// Copies what `in` holds from its start to the end of `out`, or with
// `inPlace` over `out` from its start. 0 or the errno.
int CopyBytes(int in, int out, bool inPlace = false) {
  char buffer[65536];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(in, buffer, sizeof buffer, at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    for (ssize_t done = 0; done < n;) {
      const size_t left = static_cast<size_t>(n - done);
      const ssize_t w = inPlace ? ::pwrite(out, buffer + done, left, at + done)
                                : ::write(out, buffer + done, left);
      if (w < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      done += w;
    }
    at += n;
  }
}

// Gives `fd` (now `oldSize` bytes long) room for `length` bytes before any
// of its bytes change: blocks allocated with fallocate, or, where the file
// system has none, zeros written past its end. On failure the file is cut
// back to `oldSize`, so its old bytes stay whole. 0 or the errno.
int Reserve(int fd, off_t oldSize, off_t length) {
  if (length <= 0) return 0;
  int err = 0;
  while (::fallocate(fd, 0, 0, length) != 0) {
    err = errno;
    if (err != EINTR) break;
    err = 0;
  }
  if (err == EOPNOTSUPP || err == ENOSYS) {
    err = 0;
    static const char zeros[65536] = {};
    for (off_t at = oldSize; at < length;) {
      const size_t chunk = static_cast<size_t>(std::min<off_t>(length - at, sizeof zeros));
      const ssize_t w = ::pwrite(fd, zeros, chunk, at);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        err = w < 0 ? errno : ENOSPC;
        break;
      }
      at += w;
    }
  }
  if (err) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size != oldSize) (void)::ftruncate(fd, oldSize);
  }
  return err;
}

// Writes what `in` holds over `out` from its start. 0 or the errno.
int OverwriteBytes(int in, int out) { return CopyBytes(in, out, true); }

}  // namespace

// The complete temporary file goes into the target through one descriptor;
// the temporary file is removed after. The target's new size is reserved
// first, so a full disk stops the save while the old bytes are still whole;
// only then are they overwritten and the file cut to its new length. With
// keepBackup the old bytes are first copied to "<target>.bak", a file of
// its own (a link would show the new bytes too).
int KEL_AtomicFile::CommitInPlace(const std::string& target, const struct stat& seen) {
  // Read back through the descriptor that wrote it, never by its name.
  const int in = m_fd;
  m_fd = -1;
  struct stat source {};
  if (in < 0 || ::fstat(in, &source) != 0) {
    const int err = in < 0 ? EBADF : errno;
    if (in >= 0) ::close(in);
    const std::string temp = m_temp;
    Abort();
    return Fail("Commit: cannot read back", temp, err);
  }
  const int out =
      ::openat(m_dirFd, m_targetName.c_str(), O_RDWR | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  struct stat st {};
  int err = out < 0 ? errno : (::fstat(out, &st) != 0 ? errno : 0);
  if (!err && (!S_ISREG(st.st_mode) || st.st_dev != seen.st_dev || st.st_ino != seen.st_ino))
    err = EAGAIN;  // replaced since it was looked at
  if (!err && m_keepBackup) {
    const std::string helper = m_tempName + ".bak";
    const int copy = ::openat(m_dirFd, helper.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    struct stat made {};
    if (copy >= 0 && ::fstat(copy, &made) == 0) {
      const bool whole =
          CopyBytes(out, copy) == 0 && KeepOwnerAndMode(copy, st) && ::fsync(copy) == 0;
      ::close(copy);
      if (!whole || !HelperHolds(helper, made) ||
          ::renameat(m_dirFd, helper.c_str(), m_dirFd, (m_targetName + ".bak").c_str()) != 0)
        RemoveHelper(helper, made);
    } else if (copy >= 0) {
      ::close(copy);  // what it is cannot be told: the name stays
    }
  }
  const char* step = "Commit: cannot write in place";
  if (!err) {
    err = Reserve(out, st.st_size, source.st_size);
    if (err) step = "Commit: no room to write in place";
  }
  if (!err) err = OverwriteBytes(in, out);
  if (!err && ::ftruncate(out, source.st_size) != 0) err = errno;
  if (!err && ::fsync(out) != 0 && errno != EINVAL) err = errno;
  if (out >= 0 && ::close(out) != 0 && !err && errno != EINTR) err = errno;
  if (::close(in) != 0 && !err && errno != EINTR) err = errno;
  Abort();  // the temporary file goes either way
  if (err) return Fail(step, target, err);
  return 1;
}

int KEL_AtomicFile::Fail(const char* what, const std::string& path, int err) const {
  KEL_SetLastErrorFromErrno(err);
  if (!m_quiet)
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_AtomicFile::%s %s: %s", what, path.c_str(),
               err == ENOSPC || err == EDQUOT ? "Disk Full" : std::strerror(err));
  return 0;
}

int KEL_AtomicFile::FailChanged() {
  const std::string temp = m_temp;
  const std::string target = m_target;
  Abort();
  KEL_SetLastError(KEL_ERR_DEST_CHANGED);
  if (!m_quiet)
    KEL_REPORT(KEL_LEVEL_ERROR,
               "KEL_AtomicFile::Commit %s: Destination Changed, Not Processed (%s is no longer "
               "the file this save wrote)",
               target.c_str(), temp.c_str());
  return 0;
}

KEL_AtomicFile::~KEL_AtomicFile() { Abort(); }

void KEL_AtomicFile::Close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

void KEL_AtomicFile::ReleaseFolder() {
  if (m_dirFd >= 0) ::close(m_dirFd);
  m_dirFd = -1;
}

int KEL_AtomicFile::TempStillMade() const {
  struct stat now {};
  return !m_tempName.empty() && m_dirFd >= 0 &&
         ::fstatat(m_dirFd, m_tempName.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(now.st_mode) && static_cast<unsigned long long>(now.st_dev) == m_device &&
         static_cast<unsigned long long>(now.st_ino) == m_inode;
}

int KEL_AtomicFile::HelperHolds(const std::string& helper, const struct stat& made) const {
  struct stat now {};
  return ::fstatat(m_dirFd, helper.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(now.st_mode) && SameFile(now, made);
}

void KEL_AtomicFile::RemoveHelper(const std::string& helper, const struct stat& made) const {
  // Checked right before the removal: an entry put under the name stays.
  if (HelperHolds(helper, made)) {
    ::unlinkat(m_dirFd, helper.c_str(), 0);
    return;
  }
  struct stat now {};
  if (::fstatat(m_dirFd, helper.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0)
    KEL_REPORT(KEL_LEVEL_WARNING,
               "KEL_AtomicFile: %s.bak is no longer the file this save made; left in place",
               m_temp.c_str());
}

void KEL_AtomicFile::Abort() {
  Close();
  if (!m_tempName.empty()) {
    // Only the file made goes: an entry put under its name stays.
    struct stat now {};
    if (TempStillMade())
      ::unlinkat(m_dirFd, m_tempName.c_str(), 0);
    else if (!m_inPlace && m_dirFd >= 0 &&
             ::fstatat(m_dirFd, m_tempName.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0)
      KEL_REPORT(KEL_LEVEL_WARNING,
                 "KEL_AtomicFile: %s is no longer the file this save made; left in place",
                 m_temp.c_str());
  }
  m_temp.clear();
  m_tempName.clear();
  m_target.clear();
  m_targetName.clear();
  ReleaseFolder();
  m_inPlace = 0;
  m_pipe = 0;
}

int KEL_AtomicFile::Open(const char* path, unsigned mode, int keepBackup) {
  Abort();
  Parts parts;
  if (!path || !*path || !SplitTarget(path, &parts)) {
    return Fail("Open: no file name -", path ? path : "", EINVAL);
  }
  // Only a regular file (or nothing) is replaced by a rename: renaming over
  // a link, device or FIFO would turn it into a regular file.
  std::string target;
  struct stat st {};
  bool exists = false;
  int descriptor = -1;
  if (const int err = FollowLinks(path, &target, &st, &exists, &descriptor)) {
    if (err == EACCES && !target.empty()) {
      KEL_SetLastErrorFromErrno(err);
      if (!m_quiet)
        KEL_REPORT(KEL_LEVEL_ERROR,
                   "KEL_AtomicFile::Open %s: the link %s belongs to another user in a shared "
                   "folder; a save never follows it",
                   path, target.c_str());
      return 0;
    }
    return Fail("Open: cannot follow", path, err);
  }
  if (descriptor >= 0) return OpenDescriptor(target, descriptor);
  if (exists && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
    return OpenInPlace(target, st);
  }
  if (exists && !S_ISREG(st.st_mode)) {
    const int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    KEL_SetLastErrorFromErrno(err);
    if (!m_quiet)
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_AtomicFile::Open %s: %s is %s, which a save never replaces",
                 path, target.c_str(), KindName(st.st_mode));
    return 0;
  }
  if (!SplitTarget(target, &parts)) {
    return Fail("Open: no file name -", target, EINVAL);
  }
  // The target's folder is opened once, here: the temporary file is made,
  // checked, renamed and removed relative to it until Commit or Abort, so
  // another folder put at its path later is never written.
  m_dirFd = KEL_HoldFolder(parts.dir);
  if (m_dirFd < 0) return Fail("Open: cannot create a temporary file for", path, errno);
  KEL_SweepStaleTemps(m_dirFd, parts.prefix);
  // A file that will replace another stays private until Commit gives it
  // the replaced file's own mode and owner.
  if (exists) mode &= 0600;
  const std::string shown = parts.dir == "/" ? "/" : parts.dir + "/";
  std::string name;
  const int fd = KEL_MakeHiddenTemp(m_dirFd, parts.prefix, mode, &name);
  int err = fd < 0 ? errno : 0;
  struct stat made {};
  if (fd >= 0 && ::fstat(fd, &made) != 0) {
    err = errno;
    ::close(fd);
    ::unlinkat(m_dirFd, name.c_str(), 0);
  } else if (fd >= 0) {
    m_fd = fd;
    m_temp = shown + name;
    m_tempName = std::move(name);
    m_device = static_cast<unsigned long long>(made.st_dev);
    m_inode = static_cast<unsigned long long>(made.st_ino);
    m_target = target;
    m_targetName = LastName(target);
    m_keepBackup = keepBackup;
    KEL_TempMadeNotify(m_temp.c_str());
    return 1;
  }
  ReleaseFolder();
  return Fail("Open: cannot create a temporary file for", path, err);
}

int KEL_AtomicFile::OpenDescriptor(const std::string& target, int descriptor) {
  // A copy of the descriptor shares its offset: the bytes go where the
  // process's output stands, as any program writing to it would put them,
  // and whatever it wrote there before stays.
  const int flags = ::fcntl(descriptor, F_GETFL);
  if (flags < 0) return Fail("Open: no such open file -", target, errno);
  if ((flags & O_ACCMODE) == O_RDONLY) return Fail("Open: not open for writing -", target, EBADF);
  const int fd = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    const int err = errno;
    if (fd >= 0) ::close(fd);
    return Fail("Open: cannot use", target, err);
  }
  m_fd = fd;
  m_inPlace = 1;
  m_pipe = S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) ? 1 : 0;
  m_target = KEL_ShownPath(target.c_str());  // the file's own name in messages
  m_keepBackup = 0;
  return 1;
}

int KEL_AtomicFile::OpenInPlace(const std::string& target, const struct stat& seen) {
  // Non-blocking: a FIFO without a reader fails with ENXIO instead of
  // waiting for ever, and a device cannot hold the open up either.
  int fd;
  int err = KEL_FaultHit(KEL_FAULT_OPEN);
  do {
    fd = err ? -1
             : ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  } while (!err && fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (!err) err = errno;
    if (err == ENXIO && S_ISFIFO(seen.st_mode)) {
      KEL_SetLastErrorFromErrno(err);
      if (!m_quiet)
        KEL_REPORT(KEL_LEVEL_ERROR,
                   "KEL_AtomicFile::Open %s: the FIFO has no reader; nothing was written",
                   target.c_str());
      return 0;
    }
    return Fail("Open: cannot open", target, err);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    err = errno;
    ::close(fd);
    return Fail("Open: cannot look at", target, err);
  }
  if ((st.st_mode & S_IFMT) != (seen.st_mode & S_IFMT) || st.st_dev != seen.st_dev ||
      st.st_ino != seen.st_ino) {
    ::close(fd);
    return Fail("Open: changed while being opened -", target, EAGAIN);
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    err = errno;
    ::close(fd);
    return Fail("Open: cannot set up", target, err);
  }
  m_fd = fd;
  m_inPlace = 1;
  m_pipe = S_ISFIFO(st.st_mode) ? 1 : 0;
  m_target = target;
  m_keepBackup = 0;
  return 1;
}

int KEL_AtomicFile::Write(const void* data, size_t len) {
  if (m_fd < 0) {
    return Fail("Write: no file open for", m_target, EBADF);
  }
  const char* at = static_cast<const char*>(data);
  const KEL_PipeSignalBlock noSignal(m_pipe != 0);
  while (len > 0) {
    const int injected = KEL_FaultHit(KEL_FAULT_WRITE);
    const ssize_t n = injected ? -1 : ::write(m_fd, at, len);
    if (n < 0) {
      const int err = injected ? injected : errno;
      if (err == EINTR) continue;
      return Fail("Write: cannot write", m_inPlace ? m_target : m_temp, err);
    }
    at += n;
    len -= static_cast<size_t>(n);
  }
  return 1;
}

int KEL_AtomicFile::Commit() {
  if (m_fd >= 0 && m_inPlace) {
    // Nothing to rename: the bytes are where they belong once written.
    const std::string target = m_target;
    const int closed = ::close(m_fd);
    const int err = errno;
    m_fd = -1;
    Abort();
    if (closed != 0 && err != EINTR) return Fail("Commit: cannot write", target, err);
    return 1;
  }
  if (m_fd < 0 || m_temp.empty()) {
    return Fail("Commit: no file open for", m_target, EBADF);
  }
  const std::string target = m_target;
  const char* name = m_targetName.c_str();
  // The target may have changed kind since Open looked (a long export):
  // still never replace anything but a regular file.
  struct stat now {};
  const bool replacing = ::fstatat(m_dirFd, name, &now, AT_SYMLINK_NOFOLLOW) == 0;
  if (replacing && !S_ISREG(now.st_mode)) {
    Abort();
    return Fail("Commit: no longer a regular file -", target, EINVAL);
  }
  // A replaced file keeps its mode, owner and group. One with other names
  // (hard links), or one whose owner this process cannot give away, is
  // written in place instead, so every name sees the new bytes and the
  // file stays whose it was.
  const bool inPlace = replacing && (now.st_nlink > 1 || !KeepOwnerAndMode(m_fd, now));
  if (::fsync(m_fd) != 0 && errno != EINVAL) {
    const int err = errno;
    Abort();
    return Fail("Commit: cannot sync", target, err);
  }
  if (!TempStillMade()) return FailChanged();
  if (inPlace) return CommitInPlace(target, now);
  const int closed = ::close(m_fd);
  m_fd = -1;
  if (closed != 0 && errno != EINTR) {
    const int err = errno;
    Abort();
    return Fail("Commit: cannot write", target, err);
  }
  if (m_keepBackup) {
    // Hard link first and rename it over the old backup, so a crash in
    // between leaves the target and a whole backup. A file system without
    // hard links keeps no backup; the save itself still goes on.
    struct stat st {};
    if (::fstatat(m_dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
      const std::string helper = m_tempName + ".bak";
      if (::linkat(m_dirFd, name, m_dirFd, helper.c_str(), 0) == 0) {
        // The helper name goes over the old backup only while it holds the
        // file linked.
        if (!HelperHolds(helper, st) ||
            ::renameat(m_dirFd, helper.c_str(), m_dirFd, (m_targetName + ".bak").c_str()) != 0)
          RemoveHelper(helper, st);
      } else {
        KEL_REPORT(KEL_LEVEL_DEBUG, "KEL_AtomicFile::Commit: no backup of %s: %s",
                   target.c_str(), std::strerror(errno));
      }
    }
  }
  // Checked right before the rename: only the file made goes in place.
  if (!TempStillMade()) return FailChanged();
  if (::renameat(m_dirFd, m_tempName.c_str(), m_dirFd, name) != 0) {
    const int err = errno;
    Abort();
    return Fail("Commit: cannot replace", target, err);
  }
  m_temp.clear();
  m_tempName.clear();
  // EINVAL where a folder cannot be synced, EBADF on a folder held without
  // read access: nothing to do.
  ::fsync(m_dirFd);
  ReleaseFolder();
  m_target.clear();
  m_targetName.clear();
  return 1;
}

int KEL_WriteFileAtomic(const char* path, const void* data, size_t len, unsigned mode,
                        int keepBackup) {
  KEL_AtomicFile file;
  return file.Open(path, mode, keepBackup) && file.Write(data, len) && file.Commit();
}
