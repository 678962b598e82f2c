/*
 * Reads one entry's status with statx, turns it into the program's file record, and recognises
 * kernel-view file systems by number or by name. StatEntry reads the entry itself first and makes
 * a second read only for a symbolic link, whose result replaces the first when the target is a
 * directory. From there on a single status structure feeds every field, so type, identity, times
 * and stamp always describe the same object. The two file-system tests stand apart from this and
 * keep no state.
 */
#include "platform/dir/KEL_StatHelpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>

#include "platform/fault/KEL_FaultInject.h"

namespace kel_dir {

namespace {

// stx_mask tells which fields were really filled in, so a missing birth time falls back to the
// modification time. A birth time of 0 seconds counts as missing too.
int64_t BirthOrModified(const struct statx& sx) {
  if ((sx.stx_mask & STATX_BTIME) && sx.stx_btime.tv_sec != 0) return sx.stx_btime.tv_sec;
  return sx.stx_mtime.tv_sec;
}

void StampOf(const struct statx& sx, tagKEL_FILE_STAMP* stamp) {
  stamp->size = sx.stx_size;
  stamp->mtimeSec = sx.stx_mtime.tv_sec;
  stamp->mtimeNsec = sx.stx_mtime.tv_nsec;
  stamp->ctimeSec = sx.stx_ctime.tv_sec;
  stamp->ctimeNsec = sx.stx_ctime.tv_nsec;
  stamp->mode = sx.stx_mode;
  stamp->uid = sx.stx_uid;
  stamp->gid = sx.stx_gid;
}

// Sockets, FIFOs and devices become OTHER. A link's own mode would too, which is why StatEntry
// sets the type of a link entry itself.
uint32_t TypeOf(uint32_t mode) {
  if (S_ISREG(mode)) return KEL_ENTRY_FILE;
  if (S_ISDIR(mode)) return KEL_ENTRY_DIRECTORY;
  return KEL_ENTRY_OTHER;
}

}  // namespace

int StatEntry(int dirFd, const char* path, const char* name, int wantBirthTime,
              tagKEL_FILE_INFO* info, int* err, EntryMount* mount) {
  // Cleared before anything can fail, so a failed call leaves zeros and no stale fields.
  std::memset(info, 0, sizeof *info);
  if (mount) *mount = EntryMount{};
  if (int injected = KEL_FaultHit(KEL_FAULT_STAT)) {
    *err = injected;
    return 0;
  }
  unsigned mask = STATX_BASIC_STATS | (wantBirthTime ? STATX_BTIME : 0u) |
                  (mount ? static_cast<unsigned>(STATX_MNT_ID) : 0u);
  struct statx sx {};
  if (statx(dirFd, path, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, mask, &sx) != 0) {
    *err = errno;
    return 0;
  }
  // Noted now because sx may be overwritten by the target, whose mode no longer shows a link.
  int isLink = S_ISLNK(sx.stx_mode) ? 1 : 0;
  if (isLink) {
    // Only a link to a directory is described by its target (a walk may
    // enter it). Any other link, dangling or not, is an entry of its own:
    // handing on the target's size or type would let a caller count or open
    // another file under this name, or hang reading a FIFO.
    struct statx target {};
    // A failure of this second read is not an error: a dangling link takes the branch below and
    // still returns 1, with mount left at its defaults.
    if (statx(dirFd, path, AT_NO_AUTOMOUNT, mask, &target) == 0 && S_ISDIR(target.stx_mode)) {
      sx = target;
    } else {
      info->type = KEL_ENTRY_FILE;
      info->isLink = 1;
      info->uid = sx.stx_uid;
      info->device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
      info->inode = sx.stx_ino;
      info->linkCount = sx.stx_nlink;
      info->size = sx.stx_size;
      info->attributes = KEL_MakeFileAttributes(name, sx.stx_mode, sx.stx_size, sx.stx_blocks, 1,
                                                sx.stx_attributes, sx.stx_attributes_mask);
      KEL_EpochToFileTime(BirthOrModified(sx), &info->times.created);
      KEL_EpochToFileTime(sx.stx_mtime.tv_sec, &info->times.modified);
      KEL_EpochToFileTime(sx.stx_atime.tv_sec, &info->times.accessed);
      info->modifiedEpoch = sx.stx_mtime.tv_sec;
      StampOf(sx, &info->stamp);
      return 1;
    }
  }
  if (mount) {
    mount->id = (sx.stx_mask & STATX_MNT_ID) ? sx.stx_mnt_id : 0;
    // The attribute bit means something only when the mask says the kernel reports it; otherwise
    // root stays false.
    mount->root = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
                  (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
  }
  info->type = TypeOf(sx.stx_mode);
  info->isLink = isLink;
  info->uid = sx.stx_uid;
  info->device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  info->inode = sx.stx_ino;
  info->linkCount = sx.stx_nlink;
  // A directory with a raw size of 4096 gets 0 here, while its stamp keeps 4096.
  info->size = S_ISREG(sx.stx_mode) ? sx.stx_size : 0;
  info->attributes = KEL_MakeFileAttributes(name, sx.stx_mode, sx.stx_size, sx.stx_blocks,
                                            isLink, sx.stx_attributes, sx.stx_attributes_mask);
  KEL_EpochToFileTime(BirthOrModified(sx), &info->times.created);
  KEL_EpochToFileTime(sx.stx_mtime.tv_sec, &info->times.modified);
  KEL_EpochToFileTime(sx.stx_atime.tv_sec, &info->times.accessed);
  info->modifiedEpoch = sx.stx_mtime.tv_sec;
  StampOf(sx, &info->stamp);
  return 1;
}

// The cast drops sign extension: 0xffffffffcafe4a11 becomes 0xcafe4a11 and matches its case.
bool IsPseudoFileSystemMagic(int64_t fsType) {
  switch (static_cast<uint32_t>(fsType)) {
    case 0x9fa0:      // proc
    case 0x62656572:  // sysfs
    case 0x27e0eb:    // cgroup
    case 0x63677270:  // cgroup2
    case 0x64626720:  // debugfs
    case 0x74726163:  // tracefs
    case 0x73636673:  // securityfs
    case 0x1cd1:      // devpts
    case 0x19800202:  // mqueue
    case 0xcafe4a11:  // bpf
    case 0x6165676c:  // pstore
    case 0x62656570:  // configfs
    case 0x65735543:  // fusectl
    case 0x42494e4d:  // binfmt_misc
    case 0xde5e81e4:  // efivarfs
    case 0xf97cff8c:  // selinuxfs
    case 0x6e736673:  // nsfs
    case 0x67596969:  // rpc_pipefs
    case 0x6e667364:  // nfsd
    case 0x0187:      // autofs
      return true;
    default:
      return false;
  }
}

// Names must match exactly, and null gives false. devtmpfs and hugetlbfs are recognised here but
// not by the number test.
bool IsPseudoFileSystemName(const char* typeName) {
  static const char* const kNames[] = {
      "proc",     "sysfs",      "devtmpfs",   "devpts",     "cgroup",    "cgroup2",
      "debugfs",  "tracefs",    "securityfs", "pstore",     "bpf",       "mqueue",
      "configfs", "fusectl",    "binfmt_misc", "efivarfs",  "selinuxfs", "autofs",
      "hugetlbfs", "rpc_pipefs", "nsfs",      "nfsd"};
  if (!typeName) return false;
  for (const char* name : kNames) {
    if (std::strcmp(typeName, name) == 0) return true;
  }
  return false;
}

}  // namespace kel_dir
