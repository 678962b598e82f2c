/*
 * Applies a source entry's owner, mode, ACL and times to an entry pinned by descriptor. Open must
 * succeed first: it fills m_fd and m_status, which SetMetaData and IsAt then rely on. SetMetaData
 * stops at its first failure, and steps already done stay done.
 */
#include "core/sync/KEL_SyncNode.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/file/KEL_FileOps.h"
#include "platform/report/KEL_Report.h"

namespace {

// A zero errno becomes EIO, so a failure is not reported with the code for success.
int Fail(int err, uint32_t* error) {
  if (error) *error = KEL_MapErrno(err ? err : EIO);
  return 0;
}

}  // namespace

KEL_HeldNode::~KEL_HeldNode() {
  if (m_fd >= 0) ::close(m_fd);
}

int KEL_HeldNode::Open(int dirFd, const char* name, const KEL_FileIdentity& expected,
                       uint32_t* error) {
  // This must run once per object: a second call would overwrite m_fd without closing the first
  // descriptor.
  m_fd = ::openat(dirFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (m_fd < 0 || ::fstat(m_fd, &m_status) != 0) return Fail(errno, error);
  if (static_cast<uint64_t>(m_status.st_dev) != expected.device ||
      static_cast<uint64_t>(m_status.st_ino) != expected.inode || S_ISLNK(m_status.st_mode)) {
    if (error) *error = KEL_PINNED_ERR_CHANGED;
    return 0;
  }
  return 1;
}

int KEL_HeldNode::SetMetaData(const struct stat& source, const char* sourcePath, uint32_t bits,
                              uint32_t* error) const {
  if (m_fd < 0) return Fail(EBADF, error);
  // An O_PATH descriptor is refused by fchmod and fsetxattr, so mode, ACL and times go through
  // this /proc link.
  const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
  // The owner goes first: a change of owner clears set-id bits.
  if ((bits & KEL_META_OWNER) &&
      ::fchownat(m_fd, "", source.st_uid, source.st_gid, AT_EMPTY_PATH) != 0)
    return Fail(errno, error);
  if (bits & (KEL_META_ATTRIBUTES | KEL_META_PERMISSIONS)) {
    struct stat now {};
    // The status is read afresh, as the owner change above may have altered the mode and ids that
    // Open saw.
    if (::fstat(m_fd, &now) != 0) return Fail(errno, error);
    mode_t mode = now.st_mode & 07777;
    if (bits & KEL_META_PERMISSIONS) {
      // Set-id bits only travel with the owner they belong to.
      const bool sameOwner = (bits & KEL_META_OWNER) ||
                             (source.st_uid == now.st_uid && source.st_gid == now.st_gid);
      // With another owner and no KEL_META_OWNER, source mode 04755 becomes 0755; the sticky bit
      // is kept either way.
      mode = source.st_mode & (sameOwner ? 07777 : 01777);
    }
    // Only the owner write bit is taken: 0644 with a source of 0444 becomes 0444.
    if (bits & KEL_META_ATTRIBUTES) mode = (mode & ~S_IWUSR) | (source.st_mode & S_IWUSR);
    if (::chmod(self.c_str(), mode) != 0) return Fail(errno, error);
  }
  if ((bits & KEL_META_ACL) && sourcePath) {
    std::vector<char> acl(512);
    ssize_t n = ::lgetxattr(sourcePath, "system.posix_acl_access", acl.data(), acl.size());
    // An ACL above 512 bytes is measured with a null buffer, then read again at its real size.
    if (n < 0 && errno == ERANGE) {
      n = ::lgetxattr(sourcePath, "system.posix_acl_access", nullptr, 0);
      if (n > 0) {
        acl.resize(static_cast<size_t>(n));
        n = ::lgetxattr(sourcePath, "system.posix_acl_access", acl.data(), acl.size());
      }
    }
    if (n > 0 && ::setxattr(self.c_str(), "system.posix_acl_access", acl.data(),
                            static_cast<size_t>(n), 0) != 0 &&
        errno != ENOTSUP)
      return Fail(errno, error);
    // ENODATA means the source has no such ACL; the node's own is then left as it is.
    if (n < 0 && errno != ENODATA && errno != ENOTSUP) return Fail(errno, error);
  }
  // Times go last: nothing after them may touch the node.
  if (bits & KEL_META_TIMES) {
    const timespec times[2] = {source.st_atim, source.st_mtim};
    if (::utimensat(AT_FDCWD, self.c_str(), times, 0) != 0) return Fail(errno, error);
  }
  return 1;
}

int KEL_HeldNode::IsAt(int dirFd, const char* name) const {
  struct stat st {};
  return m_fd >= 0 && ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                 st.st_dev == m_status.st_dev && st.st_ino == m_status.st_ino
             ? 1
             : 0;
}
