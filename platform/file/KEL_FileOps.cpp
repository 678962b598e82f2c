#include "platform/file/KEL_FileOps.h"
#include "platform/file/KEL_TempDestFile.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/disk/KEL_DiskVolume.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"

namespace {

int Fail(int err, uint32_t* error) {
  const uint32_t code = KEL_SetLastErrorFromErrno(err);
  if (error) *error = code;
  return 0;
}

int FailCode(uint32_t code, int err, uint32_t* error) {
  KEL_SetLastErrorFromErrno(err);
  KEL_SetLastError(code);
  if (error) *error = code;
  return 0;
}

int Succeed(uint32_t* error) {
  if (error) *error = 0;
  return 1;
}

int RenameNoReplace(int sourceDir, const char* source, int targetDir, const char* target) {
  if (::renameat2(sourceDir, source, targetDir, target, RENAME_NOREPLACE) == 0) return 0;
  const int err = errno;
  if (err != EINVAL && err != ENOSYS) return err;
  // The file system cannot refuse a replacement itself: a hard link fails
  // on an existing name, so a file moves by link and unlink.
  struct stat st {};
  if (::fstatat(sourceDir, source, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (S_ISDIR(st.st_mode)) {
    // Folders cannot be linked; the existence check leaves a short gap.
    if (::fstatat(targetDir, target, &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    return ::renameat(sourceDir, source, targetDir, target) == 0 ? 0 : errno;
  }
  if (::linkat(sourceDir, source, targetDir, target, 0) != 0) return errno;
  if (::unlinkat(sourceDir, source, 0) != 0) {
    const int unlinkErr = errno;
    ::unlinkat(targetDir, target, 0);
    return unlinkErr;
  }
  return 0;
}

// Outcome of one folder of KEL_DeleteDirectoryEx.
struct TreeState {
  int leftovers = 0;
  int error = 0;  // first failure other than a leftover
};

void RemoveEmptyTree(const std::string& path, dev_t device, TreeState* state) {
  DIR* dir = ::opendir(path.c_str());
  if (!dir) {
    if (!state->error) state->error = errno;
    ++state->leftovers;
    return;
  }
  std::vector<std::string> folders;
  errno = 0;
  while (struct dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (name[0] == '.' && (!name[1] || (name[1] == '.' && !name[2]))) continue;
    std::string child = path + "/" + name;
    struct stat st {};
    if (::lstat(child.c_str(), &st) != 0) {
      ++state->leftovers;
      continue;
    }
    // Links, files and other file systems' folders stay.
    if (S_ISDIR(st.st_mode) && st.st_dev == device)
      folders.push_back(std::move(child));
    else
      ++state->leftovers;
  }
  ::closedir(dir);
  for (const std::string& folder : folders) {
    const int before = state->leftovers;
    RemoveEmptyTree(folder, device, state);
    if (state->leftovers != before) continue;
    if (int injected = KEL_FaultHit(KEL_FAULT_RMDIR)) {
      if (!state->error) state->error = injected;
      ++state->leftovers;
    } else if (::rmdir(folder.c_str()) != 0) {
      if (errno != ENOTEMPTY && errno != EEXIST && !state->error) state->error = errno;
      ++state->leftovers;
    }
  }
}

// Where metadata is read from: a path, or a descriptor the caller holds on
// the very file (a plain one or O_PATH, which takes no f-calls for
// attributes: those go through the descriptor's own name in /proc, the
// same file).
struct MetaSource {
  explicit MetaSource(const char* name) : path(name) {}
  explicit MetaSource(int held) : fd(held) {}
  // A held file whose status the caller read already.
  MetaSource(int held, const struct stat& status) : fd(held), known(&status) {}

  int Stat(struct stat* st) const {
    if (known) {
      *st = *known;
      return 0;
    }
    return fd >= 0 ? ::fstat(fd, st) : ::stat(path, st);
  }
  // The attribute names, or one named value. A path's own entry is read
  // (`follow` 0) or what it leads to (`follow` 1).
  ssize_t List(char* names, size_t size) const {
    if (fd < 0) return ::llistxattr(path, names, size);
    const ssize_t n = ::flistxattr(fd, names, size);
    return n < 0 && errno == EBADF ? ::listxattr(Self(), names, size) : n;
  }
  ssize_t Get(const char* name, void* value, size_t size, int follow) const {
    if (fd < 0)
      return follow ? ::getxattr(path, name, value, size) : ::lgetxattr(path, name, value, size);
    const ssize_t n = ::fgetxattr(fd, name, value, size);
    return n < 0 && errno == EBADF ? ::getxattr(Self(), name, value, size) : n;
  }

  const char* path = nullptr;
  int fd = -1;
  const struct stat* known = nullptr;

 private:
  const char* Self() const {
    if (self.empty()) self = "/proc/self/fd/" + std::to_string(fd);
    return self.c_str();
  }
  mutable std::string self;
};

// Sets or removes one attribute of the entry `target` (no link followed) or,
// with `fd` not negative, of that open file.
// With `follow` the name `target` is resolved whole: a held node's own
// "/proc/self/fd/<n>" name, which leads to that node and nowhere else.
int SetAttr(int fd, const char* target, const char* name, const void* value, size_t size,
            bool follow = false) {
  const int rc = fd >= 0   ? ::fsetxattr(fd, name, value, size, 0)
                 : follow ? ::setxattr(target, name, value, size, 0)
                          : ::lsetxattr(target, name, value, size, 0);
  return rc == 0 ? 0 : errno;
}

int RemoveAttr(int fd, const char* target, const char* name, bool follow = false) {
  const int rc = fd >= 0   ? ::fremovexattr(fd, name)
                 : follow ? ::removexattr(target, name)
                          : ::lremovexattr(target, name);
  return rc == 0 || errno == ENODATA || errno == ENOTSUP ? 0 : errno;
}

int CopyAcl(const MetaSource& source, int fd, const char* target, const char* name,
            bool follow = false) {
  std::vector<char> value(256);
  for (;;) {
    const ssize_t n = source.Get(name, value.data(), value.size(), 1);
    if (n >= 0) {
      value.resize(static_cast<size_t>(n));
      break;
    }
    if (errno == ERANGE) {
      const ssize_t need = source.Get(name, nullptr, 0, 1);
      if (need < 0) return errno;
      value.resize(static_cast<size_t>(need) + 1);
      continue;
    }
    // No ACL beyond the mode bits, or none on this file system: the target
    // keeps the one its mode gives.
    if (errno == ENODATA || errno == ENOTSUP) return RemoveAttr(fd, target, name, follow);
    return errno;
  }
  return SetAttr(fd, target, name, value.data(), value.size(), follow);
}

// Copies every extended attribute of `source` (its own, no link followed)
// outside the system. namespace onto the open file `fd`, or, with `fd`
// -1, onto the entry `target` itself (a FIFO or socket cannot be opened
// for it). 0 or the first errno; the others are still tried.
int CopyXattrs(const MetaSource& source, int fd, const char* target = nullptr,
               bool follow = false) {
  std::vector<char> names(1024);
  ssize_t length = 0;
  for (;;) {
    length = source.List(names.data(), names.size());
    if (length >= 0) break;
    if (errno == ENOTSUP) return 0;  // none on this file system
    if (errno != ERANGE) return errno;
    const ssize_t need = source.List(nullptr, 0);
    if (need < 0) return errno;
    names.resize(static_cast<size_t>(need) + 1);
  }
  int first = 0;
  std::vector<char> value(256);
  for (ssize_t at = 0; at < length;) {
    const char* name = names.data() + at;
    at += static_cast<ssize_t>(std::strlen(name)) + 1;
    // ACLs go with their own bit; other system. names are the kernel's.
    if (std::strncmp(name, "system.", 7) == 0) continue;
    ssize_t n = -1;
    for (;;) {
      n = source.Get(name, value.data(), value.size(), 0);
      if (n >= 0 || errno != ERANGE) break;
      const ssize_t need = source.Get(name, nullptr, 0, 0);
      if (need < 0) break;
      value.resize(static_cast<size_t>(need) + 1);
    }
    int err = 0;
    if (n < 0) {
      if (errno != ENODATA) err = errno;  // ENODATA: gone meanwhile
    } else {
      err = SetAttr(fd, target, name, value.data(), static_cast<size_t>(n), follow);
    }
    if (err && !first) first = err;
  }
  return first;
}

int SetTimes(const char* target, const struct stat& st) {
  if (int injected = KEL_FaultHit(KEL_FAULT_META_TIMES)) return injected;
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  return ::utimensat(AT_FDCWD, target, times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

}  // namespace

int KEL_MoveFileEx(const char* source, const char* target, int replace, uint32_t* error) {
  return KEL_MoveFileAt(AT_FDCWD, source, AT_FDCWD, target, replace, error);
}

int KEL_MoveFileAt(int sourceDir, const char* source, int targetDir, const char* target,
                   int replace, uint32_t* error) {
  if (!source || !*source || !target || !*target) return Fail(EINVAL, error);
  if (int injected = KEL_FaultHit(KEL_FAULT_RENAME)) {
    if (injected == EXDEV) return FailCode(KEL_ERROR_NOT_SAME_DEVICE, EXDEV, error);
    return Fail(injected, error);
  }
  int err = 0;
  if (replace)
    err = ::renameat(sourceDir, source, targetDir, target) == 0 ? 0 : errno;
  else
    err = RenameNoReplace(sourceDir, source, targetDir, target);
  if (err == EXDEV) return FailCode(KEL_ERROR_NOT_SAME_DEVICE, EXDEV, error);
  if (err) return Fail(err, error);
  return Succeed(error);
}

int KEL_DeleteFileEx(const char* path, uint32_t* error) {
  if (!path || !*path) return Fail(EINVAL, error);
  if (int injected = KEL_FaultHit(KEL_FAULT_UNLINK)) return Fail(injected, error);
  if (::unlink(path) != 0) return Fail(errno, error);
  return Succeed(error);
}

int KEL_DeleteDirectory(const char* path, uint32_t* error) {
  if (!path || !*path) return Fail(EINVAL, error);
  if (int injected = KEL_FaultHit(KEL_FAULT_RMDIR)) return Fail(injected, error);
  if (::rmdir(path) != 0) return Fail(errno == EEXIST ? ENOTEMPTY : errno, error);
  return Succeed(error);
}

int KEL_DeleteDirectoryEx(const char* path, int partial, uint32_t* error) {
  if (!path || !*path) return Fail(EINVAL, error);
  std::string root(path);
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  struct stat st {};
  if (::lstat(root.c_str(), &st) != 0) return Fail(errno, error);
  if (!S_ISDIR(st.st_mode)) return Fail(ENOTDIR, error);
  TreeState state;
  RemoveEmptyTree(root, st.st_dev, &state);
  if (state.leftovers == 0) {
    // The folder itself goes unless it is a mount point or the root.
    struct stat parent {};
    const std::string up = root + "/..";
    const bool mountPoint =
        root == "/" || KEL_IsDiskRoot(root.c_str()) ||
        (::stat(up.c_str(), &parent) == 0 && parent.st_dev != st.st_dev);
    if (mountPoint) {
      ++state.leftovers;
    } else if (int injected = KEL_FaultHit(KEL_FAULT_RMDIR)) {
      if (!state.error) state.error = injected;
      ++state.leftovers;
    } else if (::rmdir(root.c_str()) != 0) {
      if (errno != ENOTEMPTY && errno != EEXIST && !state.error) state.error = errno;
      ++state.leftovers;
    }
  }
  if (state.error) return Fail(state.error, error);
  if (state.leftovers && !partial) return Fail(ENOTEMPTY, error);
  return Succeed(error);
}

namespace {

// The failed bits of a metadata copy (into *lost) and its first error;
// true when the copy must end there.
struct MetaFailures {
  bool keepGoing;
  uint32_t* lost;
  int first = 0;
  bool operator()(uint32_t bit, int err) {
    if (lost) *lost |= bit;
    if (!first) first = err;
    return !keepGoing;
  }
};

// The node held as `node` (an O_PATH descriptor) by its own name in /proc:
// every call on that name reaches this very node, never a link or entry
// put under the name it was made with.
std::string NodeSelf(int node) { return "/proc/self/fd/" + std::to_string(node); }

// The permission bits of the held node `node`: fchmodat2 on the
// descriptor itself where the kernel has it, else a chmod of its /proc
// name (the same node).
int SetNodeMode(int node, mode_t mode) {
  // fchmodat2 (the same number on every architecture); older kernels
  // answer ENOSYS.
  constexpr long kFchmodat2 = 452;
  if (::syscall(kFchmodat2, node, "", mode, AT_EMPTY_PATH) == 0) return 0;
  if (errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return errno;
  return ::chmod(NodeSelf(node).c_str(), mode) == 0 ? 0 : errno;
}

// The metadata `bits` of `source` onto the held node `node` (an O_PATH
// descriptor of a FIFO, socket, device node or folder; `dst` its status),
// in the order ApplyMetaDataFd keeps. With `keepGoing` a failed bit does
// not end the call: *lost collects the failed bits. 0 or the first errno.
int ApplyMetaDataNode(const MetaSource& source, int node, struct stat dst, uint32_t bits,
                      bool keepGoing, uint32_t* lost) {
  struct stat src {};
  if (source.Stat(&src) != 0) return errno;
  const std::string self = NodeSelf(node);
  const bool targetIsDir = S_ISDIR(dst.st_mode);
  MetaFailures failed{keepGoing, lost};
  int& first = failed.first;
  bool ownerKept = false;
  if (bits & KEL_META_OWNER) {
    int err = KEL_FaultHit(KEL_FAULT_META_OWNER);
    if (!err && ::fchownat(node, "", src.st_uid, src.st_gid, AT_EMPTY_PATH) != 0) err = errno;
    if (err && failed(KEL_META_OWNER, err)) return first;
    ownerKept = err == 0;
    if (ownerKept && ::fstat(node, &dst) != 0) return errno;
  }
  if (bits & (KEL_META_ATTRIBUTES | KEL_META_PERMISSIONS)) {
    int err = KEL_FaultHit(KEL_FAULT_META_MODE);
    if (!err) {
      mode_t mode = dst.st_mode & 07777;
      if (bits & KEL_META_PERMISSIONS) {
        // Set-id bits only travel with the owner they belong to.
        const bool sameOwner = ownerKept || (src.st_uid == dst.st_uid && src.st_gid == dst.st_gid);
        mode = src.st_mode & (sameOwner ? 07777 : 01777);
      }
      if (bits & KEL_META_ATTRIBUTES) mode = (mode & ~S_IWUSR) | (src.st_mode & S_IWUSR);
      err = SetNodeMode(node, mode);
    }
    if (err && failed(bits & (KEL_META_ATTRIBUTES | KEL_META_PERMISSIONS), err)) return first;
  }
  if (bits & KEL_META_ACL) {
    int err = KEL_FaultHit(KEL_FAULT_META_ACL);
    if (!err) err = CopyAcl(source, -1, self.c_str(), "system.posix_acl_access", true);
    if (!err && targetIsDir && S_ISDIR(src.st_mode))
      err = CopyAcl(source, -1, self.c_str(), "system.posix_acl_default", true);
    if (err && failed(KEL_META_ACL, err)) return first;
  }
  if (bits & KEL_META_XATTRS) {
    if (int err = CopyXattrs(source, -1, self.c_str(), true); err && failed(KEL_META_XATTRS, err))
      return first;
  }
  // Times go last: nothing after them may touch the node.
  if ((bits & KEL_META_TIMES) || ((bits & KEL_META_DIR_TIMES) && targetIsDir)) {
    int err = KEL_FaultHit(KEL_FAULT_META_TIMES);
    const struct timespec times[2] = {src.st_atim, src.st_mtim};
    if (!err && ::utimensat(AT_FDCWD, self.c_str(), times, 0) != 0) err = errno;
    if (err && failed(bits & (KEL_META_TIMES | KEL_META_DIR_TIMES), err)) return first;
  }
  return first;
}

int CopyMetaDataTo(const MetaSource& source, const char* target, uint32_t bits, uint32_t* error) {
  struct stat src {};
  if (source.Stat(&src) != 0) return Fail(errno, error);
  // The entry is taken once, without following a link, and changed only
  // through that descriptor: a link put under its name meanwhile leads
  // nowhere.
  const int node = ::open(target, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (node < 0) return Fail(errno, error);
  struct NodeCloser {
    int fd;
    ~NodeCloser() { ::close(fd); }
  } closer{node};
  struct stat dst {};
  if (::fstat(node, &dst) != 0) return Fail(errno, error);
  if (!S_ISLNK(dst.st_mode)) {
    if (int err = ApplyMetaDataNode(source, node, dst, bits, false, nullptr))
      return Fail(err, error);
    return Succeed(error);
  }
  // A link: only its own owner and times (its mode means nothing, and it
  // carries no ACL or attribute of its own; its target's are never
  // changed here).
  if (bits & KEL_META_OWNER) {
    if (int injected = KEL_FaultHit(KEL_FAULT_META_OWNER)) return Fail(injected, error);
    if (::fchownat(node, "", src.st_uid, src.st_gid, AT_EMPTY_PATH) != 0)
      return Fail(errno, error);
  }
  if (bits & KEL_META_TIMES) {
    if (int err = SetTimes(target, src)) return Fail(err, error);
  }
  return Succeed(error);
}

// The metadata `bits` of `source` onto the open file `fd`, in the order
// that keeps each (owner first: it clears set-id bits and capabilities;
// times last). With `keepGoing` a failed bit does not end the call: *lost
// collects the failed bits. 0 or the first errno.
int ApplyMetaDataFd(const MetaSource& source, int fd, uint32_t bits, bool keepGoing,
                    uint32_t* lost) {
  struct stat src {};
  if (source.Stat(&src) != 0) return errno;
  // The target's own status, read only where a step needs it.
  struct stat dst {};
  bool dstKnown = false;
  auto targetStatus = [&]() {
    if (!dstKnown && ::fstat(fd, &dst) != 0) return errno;
    dstKnown = true;
    return 0;
  };
  MetaFailures failed{keepGoing, lost};
  int& first = failed.first;
  bool ownerKept = false;
  if (bits & KEL_META_OWNER) {
    int err = KEL_FaultHit(KEL_FAULT_META_OWNER);
    if (!err && ::fchown(fd, src.st_uid, src.st_gid) != 0) err = errno;
    if (err && failed(KEL_META_OWNER, err)) return first;
    ownerKept = err == 0;
  }
  if (bits & (KEL_META_ATTRIBUTES | KEL_META_PERMISSIONS)) {
    int err = KEL_FaultHit(KEL_FAULT_META_MODE);
    // The owner just given needs no second look: only the bits of the
    // target's mode (attributes alone) or an owner not kept do.
    const bool look = !(bits & KEL_META_PERMISSIONS) || !ownerKept;
    if (!err && look) {
      dstKnown = false;  // a change of owner may have cleared set-id bits
      err = targetStatus();
    }
    if (!err) {
      mode_t mode = look ? dst.st_mode & 07777 : 0;
      if (bits & KEL_META_PERMISSIONS) {
        // Set-id bits only travel with the owner they belong to.
        const bool sameOwner =
            ownerKept || (src.st_uid == dst.st_uid && src.st_gid == dst.st_gid);
        mode = src.st_mode & (sameOwner ? 07777 : 01777);
      }
      if (bits & KEL_META_ATTRIBUTES) mode = (mode & ~S_IWUSR) | (src.st_mode & S_IWUSR);
      if (::fchmod(fd, mode) != 0) err = errno;
    }
    if (err && failed(bits & (KEL_META_ATTRIBUTES | KEL_META_PERMISSIONS), err)) return first;
  }
  if (bits & KEL_META_ACL) {
    int err = KEL_FaultHit(KEL_FAULT_META_ACL);
    if (!err) err = CopyAcl(source, fd, nullptr, "system.posix_acl_access");
    if (!err && S_ISDIR(src.st_mode) && !(err = targetStatus()) && S_ISDIR(dst.st_mode))
      err = CopyAcl(source, fd, nullptr, "system.posix_acl_default");
    if (err && failed(KEL_META_ACL, err)) return first;
  }
  if (bits & KEL_META_XATTRS) {
    if (int err = CopyXattrs(source, fd); err && failed(KEL_META_XATTRS, err)) return first;
  }
  bool dirTimes = false;
  if ((bits & KEL_META_DIR_TIMES) && !(bits & KEL_META_TIMES)) {
    if (int err = targetStatus()) return first ? first : err;
    dirTimes = S_ISDIR(dst.st_mode);
  }
  if ((bits & KEL_META_TIMES) || dirTimes) {
    int err = KEL_FaultHit(KEL_FAULT_META_TIMES);
    struct timespec times[2] = {src.st_atim, src.st_mtim};
    if (!err && ::futimens(fd, times) != 0) err = errno;
    if (err && failed(bits & (KEL_META_TIMES | KEL_META_DIR_TIMES), err)) return first;
  }
  return first;
}

}  // namespace

int KEL_CopyFileMetaData(const char* source, const char* target, uint32_t bits, uint32_t* error) {
  if (!source || !*source || !target || !*target) return Fail(EINVAL, error);
  return CopyMetaDataTo(MetaSource(source), target, bits, error);
}

int KEL_CopyFileMetaDataFrom(int sourceFd, const char* target, uint32_t bits, uint32_t* error) {
  if (sourceFd < 0 || !target || !*target) return Fail(EINVAL, error);
  return CopyMetaDataTo(MetaSource(sourceFd), target, bits, error);
}

int KEL_CopyFileMetaDataFd(const char* source, int fd, uint32_t bits, uint32_t* error) {
  if (!source || !*source || fd < 0) return Fail(EINVAL, error);
  if (int err = ApplyMetaDataFd(MetaSource(source), fd, bits, false, nullptr))
    return Fail(err, error);
  return Succeed(error);
}

int KEL_CopyFileMetaDataFdFrom(int sourceFd, int fd, uint32_t bits, uint32_t* error) {
  if (sourceFd < 0 || fd < 0) return Fail(EINVAL, error);
  if (int err = ApplyMetaDataFd(MetaSource(sourceFd), fd, bits, false, nullptr))
    return Fail(err, error);
  return Succeed(error);
}

int KEL_KeepFileMetaDataFd(const char* source, int fd, uint32_t bits, uint32_t* lost,
                           uint32_t* error) {
  if (lost) *lost = 0;
  if (!source || !*source || fd < 0) {
    if (lost) *lost = bits;
    return Fail(EINVAL, error);
  }
  uint32_t failed = 0;
  const int err = ApplyMetaDataFd(MetaSource(source), fd, bits, true, &failed);
  if (lost) *lost = failed;
  if (err) return Fail(err, error);
  return Succeed(error);
}

int KEL_CopyFileMetaDataFdFromStatus(int sourceFd, const struct stat& status, int fd,
                                     uint32_t bits, uint32_t* error) {
  if (sourceFd < 0 || fd < 0) return Fail(EINVAL, error);
  if (int err = ApplyMetaDataFd(MetaSource(sourceFd, status), fd, bits, false, nullptr))
    return Fail(err, error);
  return Succeed(error);
}

int KEL_KeepFileMetaDataFdFromStatus(int sourceFd, const struct stat& status, int fd,
                                     uint32_t bits, uint32_t* lost, uint32_t* error) {
  if (lost) *lost = 0;
  if (sourceFd < 0 || fd < 0) {
    if (lost) *lost = bits;
    return Fail(EINVAL, error);
  }
  uint32_t failed = 0;
  const int err = ApplyMetaDataFd(MetaSource(sourceFd, status), fd, bits, true, &failed);
  if (lost) *lost = failed;
  if (err) return Fail(err, error);
  return Succeed(error);
}

int KEL_KeepFileMetaDataFdFrom(int sourceFd, int fd, uint32_t bits, uint32_t* lost,
                               uint32_t* error) {
  if (lost) *lost = 0;
  if (sourceFd < 0 || fd < 0) {
    if (lost) *lost = bits;
    return Fail(EINVAL, error);
  }
  uint32_t failed = 0;
  const int err = ApplyMetaDataFd(MetaSource(sourceFd), fd, bits, true, &failed);
  if (lost) *lost = failed;
  if (err) return Fail(err, error);
  return Succeed(error);
}

namespace {

KEL_NodeMadeHook g_nodeMadeHook = nullptr;
void* g_nodeMadeContext = nullptr;

}  // namespace

void KEL_SetNodeMadeHook(KEL_NodeMadeHook hook, void* context) {
  g_nodeMadeContext = context;
  g_nodeMadeHook = hook;
}

int KEL_MakeNodeAt(int dirFd, const char* name, int sourceFd, const struct stat& status,
                   uint32_t bits, uint32_t* lost, KEL_NodeId* made, uint32_t* error) {
  if (lost) *lost = 0;
  const mode_t type = status.st_mode & S_IFMT;
  if (dirFd < 0 || !name || !*name || sourceFd < 0 ||
      !(S_ISFIFO(type) || S_ISSOCK(type) || S_ISCHR(type) || S_ISBLK(type))) {
    return Fail(EINVAL, error);
  }
  // Private until its own mode is set through the node itself.
  if (::mknodat(dirFd, name, type | 0600, status.st_rdev) != 0) return Fail(errno, error);
  if (g_nodeMadeHook) g_nodeMadeHook(g_nodeMadeContext, dirFd, name);
  // The node made, taken without following a link: a fresh node of the
  // same type and device with one name. Anything else under the name
  // (a link, another file hard-linked there) is no node of ours; the
  // name, ours, goes.
  const int node = ::openat(dirFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  struct stat dst {};
  if (node < 0 || ::fstat(node, &dst) != 0 || (dst.st_mode & S_IFMT) != type ||
      dst.st_nlink != 1 || ((S_ISCHR(type) || S_ISBLK(type)) && dst.st_rdev != status.st_rdev)) {
    // Whatever holds the name now is not known to be the node made: it
    // stays (the node made, if it is elsewhere now, is no longer ours).
    const int err = node < 0 ? errno : 0;
    if (node >= 0) ::close(node);
    KEL_REPORT(KEL_LEVEL_WARNING, "KEL_MakeNodeAt: %s changed after it was made; left in place",
               name);
    if (err && err != ELOOP && err != ENOENT) return Fail(err, error);
    KEL_SetLastError(KEL_ERR_DEST_CHANGED);
    if (error) *error = KEL_ERR_DEST_CHANGED;
    return 0;
  }
  struct NodeCloser {
    int fd;
    ~NodeCloser() { ::close(fd); }
  } closer{node};
  // Without the permission bits the node gets the source's, set-id and
  // sticky bits dropped, as a new file gets them.
  int err = bits & KEL_META_PERMISSIONS ? 0 : SetNodeMode(node, status.st_mode & 0777);
  if (!err && !(bits & KEL_META_PERMISSIONS) && ::fstat(node, &dst) != 0) err = errno;
  uint32_t failed = 0;
  if (!err) {
    err = ApplyMetaDataNode(MetaSource(sourceFd, status), node, dst, bits, lost != nullptr,
                            &failed);
    if (lost) *lost = failed;
    // With `lost` only a mode that could not be kept fails the node.
    if (lost && !(failed & (KEL_META_PERMISSIONS | KEL_META_ATTRIBUTES))) err = 0;
  }
  if (err) {
    KEL_NodeId self;
    self.device = static_cast<uint64_t>(dst.st_dev);
    self.inode = static_cast<uint64_t>(dst.st_ino);
    self.type = static_cast<uint32_t>(dst.st_mode & S_IFMT);
    KEL_RemoveMadeAt(dirFd, name, self);
    return Fail(err, error);
  }
  if (made) {
    made->device = static_cast<uint64_t>(dst.st_dev);
    made->inode = static_cast<uint64_t>(dst.st_ino);
    made->type = static_cast<uint32_t>(dst.st_mode & S_IFMT);
  }
  return Succeed(error);
}

int KEL_CommitNodeAt(int dirFd, const char* name, const char* target, const KEL_NodeId& made,
                     int replace, uint32_t* error) {
  if ((dirFd < 0 && dirFd != AT_FDCWD) || !name || !*name || !target || !*target) return Fail(EINVAL, error);
  struct stat now {};
  if (::fstatat(dirFd, name, &now, AT_SYMLINK_NOFOLLOW) != 0) return Fail(errno, error);
  if (static_cast<uint64_t>(now.st_dev) != made.device ||
      static_cast<uint64_t>(now.st_ino) != made.inode ||
      (made.type && (now.st_mode & S_IFMT) != made.type)) {
    KEL_SetLastError(KEL_ERR_DEST_CHANGED);
    if (error) *error = KEL_ERR_DEST_CHANGED;
    return 0;
  }
  return KEL_MoveFileAt(dirFd, name, dirFd, target, replace, error);
}

int KEL_RemoveMadeAt(int dirFd, const char* name, const KEL_NodeId& made) {
  if ((dirFd < 0 && dirFd != AT_FDCWD) || !name || !*name) return 0;
  struct stat now {};
  if (::fstatat(dirFd, name, &now, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 1 : 0;
  if (static_cast<uint64_t>(now.st_dev) != made.device ||
      static_cast<uint64_t>(now.st_ino) != made.inode ||
      (made.type && (now.st_mode & S_IFMT) != made.type)) {
    KEL_REPORT(KEL_LEVEL_WARNING,
               "%s is no longer the entry this program made there; left in place", name);
    return 0;
  }
  return ::unlinkat(dirFd, name, 0) == 0 || errno == ENOENT ? 1 : 0;
}

std::string KEL_LostMetaDataNames(uint32_t lost) {
  static const struct {
    uint32_t bit;
    const char* name;
  } kNames[] = {{KEL_META_OWNER, "Owner"},
                {KEL_META_PERMISSIONS | KEL_META_ATTRIBUTES, "Permissions"},
                {KEL_META_ACL, "ACL"},
                {KEL_META_XATTRS, "Extended Attributes"},
                {KEL_META_TIMES | KEL_META_DIR_TIMES, "Times"}};
  std::string text;
  for (const auto& name : kNames) {
    if (!(lost & name.bit)) continue;
    if (!text.empty()) text += ", ";
    text += name.name;
  }
  return text;
}

int KEL_CreateLink(const char* target, const char* link, uint32_t* error) {
  if (!target || !*target || !link || !*link) return Fail(EINVAL, error);
  if (int injected = KEL_FaultHit(KEL_FAULT_LINK)) return Fail(injected, error);
  if (::symlink(target, link) != 0) return Fail(errno, error);
  return Succeed(error);
}

int KEL_CopyLinkFile(const char* source, const char* target, uint32_t* error) {
  if (!source || !*source || !target || !*target) return Fail(EINVAL, error);
  std::vector<char> content(4096);
  for (;;) {
    const ssize_t length = ::readlink(source, content.data(), content.size());
    if (length < 0) return Fail(errno, error);
    if (static_cast<size_t>(length) < content.size()) {
      content[static_cast<size_t>(length)] = 0;
      break;
    }
    // Cut short: a longer buffer, up to the longest path a link can hold.
    if (content.size() >= 65536) return Fail(ENAMETOOLONG, error);
    content.resize(content.size() * 2);
  }
  return KEL_CreateLink(content.data(), target, error);
}

int KEL_IsCompressedFile(const char* name) {
  static const char* const kExtensions[] = {
      "gz",  "tgz", "bz2", "tbz", "tbz2", "xz",  "txz", "zst", "tzst", "lz",  "lzma",
      "lzo", "z",   "zip", "7z",  "rar",  "cab", "arj", "lzh", "ace",  "jar", "apk",
      "cpio", "rpm", "deb", "dmg", "iso", "br",  "lz4", "sz"};
  if (!name) return 0;
  const char* ext = KEL_GetExtension(KEL_GetFileName(name));
  if (!ext || !*ext) return 0;
  for (const char* known : kExtensions)
    if (::strcasecmp(ext, known) == 0) return 1;
  return 0;
}
