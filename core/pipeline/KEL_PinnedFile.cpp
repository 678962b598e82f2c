/*
 * Reaches files and folders through held descriptors rather than full paths, so a check and the
 * action after it work in the same folder even when its path is swapped in between. An input
 * folder is opened first, the folders below it are opened from that descriptor one name at a time,
 * and entries are then statted, opened, renamed or deleted by bare name. The deletes share one
 * routine that judges identity, mount and links before it wipes and unlinks, and the tree removals
 * build on it. The folder cache keeps the last chain of folders open and asks the path checks at
 * the end whether the chain still lies where its names say.
 */
#include "core/pipeline/KEL_PinnedFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <linux/stat.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "core/base/KEL_ProcessOptions.h"
#include "core/config/libquor.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/pipeline/KEL_FileWiper.h"
#include "platform/disk/KEL_DiskVolume.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/report/KEL_Report.h"
#include "platform/sync/KEL_Event.h"
#include "platform/sync/KEL_Wait.h"

namespace {

// The 0 it returns lets a caller fail in one statement; functions that return a descriptor discard
// it with the comma operator and give -1 instead. A null `error` is allowed throughout.
int Fail(uint32_t* error, uint32_t code) {
  if (error) *error = code;
  return 0;
}

// Takes the errno as a value: a caller that closes a descriptor first has to save errno before
// that, since the close may overwrite it.
int FailErrno(uint32_t* error, int err) { return Fail(error, KEL_MapErrno(err)); }

// Success writes 0 to *error, so a code left there by an earlier call is not taken for this one's.
int Ok(uint32_t* error) {
  if (error) *error = 0;
  return 1;
}

// A folder that a link (or a file) took the place of is no longer the
// scanned folder.
uint32_t FolderError(int err) {
  // Both codes count, because an open with O_DIRECTORY and O_NOFOLLOW can report a link as either
  // of them.
  return (err == ELOOP || err == ENOTDIR) ? KEL_PINNED_ERR_NOT_FOLDER : KEL_MapErrno(err);
}

// Accepts exactly one path component. O_NOFOLLOW guards only the last component of a path, so a
// name with a slash could pass through a link on the way, and ".." would leave the pinned folder.
bool ValidName(const char* name) {
  return name && *name && std::strchr(name, '/') == nullptr && std::strcmp(name, ".") != 0 &&
         std::strcmp(name, "..") != 0;
}

// "/a/b//" becomes "/a/b", while "//" becomes "/" and null becomes "". Doubled slashes inside the
// path stay, so two spellings of one folder can still differ as text.
std::string TrimSlashes(const char* path) {
  std::string out = path ? path : "";
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// What one statx of an entry says: its identity and its mount.
struct EntryStat {
  KEL_FileIdentity id;
  uint64_t mountId = 0;  // 0 when the kernel gives none
  bool mountRoot = false;
};

// statx of `name` under `dirFd` (or of the folder itself for ""), no link
// followed, with the mount id. 0, or the errno.
int StatxOf(int dirFd, const char* name, EntryStat* out) {
  struct statx sx {};
  // AT_EMPTY_PATH makes an empty name mean `dirFd` itself, and AT_NO_AUTOMOUNT keeps a mere look
  // at an entry from mounting something there.
  const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (*name ? 0 : AT_EMPTY_PATH);
  // These fields must all be filled or the classic call is used instead. The mount id is requested
  // apart from them, because a kernel without it is tolerated.
  constexpr unsigned kWanted = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_INO | STATX_SIZE |
                               STATX_MTIME | STATX_CTIME;
  if (::statx(dirFd, name, flags, kWanted | STATX_MNT_ID, &sx) != 0) return errno;
  if ((sx.stx_mask & kWanted) != kWanted) {
    // A file system that leaves part of the identity out: the classic call.
    struct stat st {};
    const int rc = *name ? ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) : ::fstat(dirFd, &st);
    if (rc != 0) return errno;
    KEL_FileIdentityOf(st, &out->id);
  } else {
    KEL_FileIdentity& id = out->id;
    // Put together in the form of st_dev, so that an identity read by statx compares equal to one
    // read by fstat or lstat.
    id.device = static_cast<uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor));
    id.inode = sx.stx_ino;
    id.size = sx.stx_size;
    id.mtimeSec = sx.stx_mtime.tv_sec;
    id.mtimeNsec = sx.stx_mtime.tv_nsec;
    id.ctimeSec = sx.stx_ctime.tv_sec;
    id.ctimeNsec = sx.stx_ctime.tv_nsec;
    id.mode = sx.stx_mode;
    id.links = sx.stx_nlink;
  }
  out->mountId = (sx.stx_mask & STATX_MNT_ID) ? sx.stx_mnt_id : 0;
  // A clear attribute bit means something only when the kernel says it supports that attribute, so
  // the mask is tested along with the bit.
  out->mountRoot = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
                   (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
  return 0;
}

// 1 when `entry` (statted below a folder on mount `dirMount`, device
// `dirDevice`; `known` when those were read) is a mount point.
bool IsMountEntry(const EntryStat& entry, bool known, uint64_t dirMount, uint64_t dirDevice) {
  // The kernel's own mark is enough and needs nothing known about the folder; the comparisons
  // below need the folder's status.
  if (entry.mountRoot) return true;
  if (!known) return false;
  // The device finds another file system; the mount id also finds a bind mount of the same one.
  // With the folder on device 5 and mount 30, an entry on device 5 and mount 41 is a mount point,
  // but an entry whose mount id is 0 (not known) is judged by its device alone.
  return entry.id.device != dirDevice || (dirMount && entry.mountId && entry.mountId != dirMount);
}

}  // namespace

// ---- identity ---------------------------------------------------------------

void KEL_FileIdentityOf(const struct stat& st, KEL_FileIdentity* out) {
  out->device = static_cast<uint64_t>(st.st_dev);
  out->inode = static_cast<uint64_t>(st.st_ino);
  out->size = static_cast<uint64_t>(st.st_size);
  out->mtimeSec = st.st_mtim.tv_sec;
  out->mtimeNsec = st.st_mtim.tv_nsec;
  out->ctimeSec = st.st_ctim.tv_sec;
  out->ctimeNsec = st.st_ctim.tv_nsec;
  out->mode = st.st_mode;
  out->links = static_cast<uint32_t>(st.st_nlink);
}

int KEL_FileIdentityOfStamp(uint64_t device, uint64_t inode, uint32_t links,
                            const tagKEL_FILE_STAMP& stamp, KEL_FileIdentity* out) {
  // A mode read by stat carries the file type bits and so is not 0. A stamp with mode 0 gives no
  // identity, and *out is left as it was.
  if (stamp.mode == 0) return 0;
  out->device = device;
  out->inode = inode;
  out->size = stamp.size;
  out->mtimeSec = stamp.mtimeSec;
  out->mtimeNsec = stamp.mtimeNsec;
  out->ctimeSec = stamp.ctimeSec;
  out->ctimeNsec = stamp.ctimeNsec;
  out->mode = stamp.mode;
  out->links = links;
  return 1;
}

// The last component is not followed, so a link gives its own identity; links in the folders
// before it are followed as usual.
int KEL_FileIdentityOfPath(const char* path, KEL_FileIdentity* out, uint32_t* error) {
  struct stat st {};
  if (!path || ::lstat(path, &st) != 0) return FailErrno(error, path ? errno : EINVAL);
  KEL_FileIdentityOf(st, out);
  return Ok(error);
}

int KEL_FileIdentityOfFd(int fd, KEL_FileIdentity* out, uint32_t* error) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return FailErrno(error, errno);
  KEL_FileIdentityOf(st, out);
  return Ok(error);
}

// The change time is part of the comparison, so a file whose content was rewritten and whose
// modification time was then set back still counts as changed. A chmod or a new hard link also
// moves it, even though mode and link count are not compared here.
int KEL_SameScannedFile(const KEL_FileIdentity& scanned, const KEL_FileIdentity& now) {
  return scanned.device == now.device && scanned.inode == now.inode &&
                 scanned.size == now.size && scanned.mtimeSec == now.mtimeSec &&
                 scanned.mtimeNsec == now.mtimeNsec && scanned.ctimeSec == now.ctimeSec &&
                 scanned.ctimeNsec == now.ctimeNsec
             ? 1
             : 0;
}

// Device and inode alone do not prove the same content: the file may have been rewritten, and the
// number may be given to a new file once the old one is gone.
int KEL_SameInode(const KEL_FileIdentity& a, const KEL_FileIdentity& b) {
  return a.device == b.device && a.inode == b.inode ? 1 : 0;
}

// For a file scanned with several names a moved change time is forgiven. Scanned with 3 links and
// now at 2, with size and modification time as before, it passes; with 1 link at the scan the same
// change is refused. The scanned count decides, since the last name left has a count of 1 now.
int KEL_StillScannedFile(const KEL_FileIdentity& scanned, const KEL_FileIdentity& now) {
  if (KEL_SameScannedFile(scanned, now)) return 1;
  return scanned.links > 1 && KEL_SameInode(scanned, now) && scanned.size == now.size &&
                 scanned.mtimeSec == now.mtimeSec && scanned.mtimeNsec == now.mtimeNsec
             ? 1
             : 0;
}

// ---- mount list -------------------------------------------------------------

int KEL_MountList::Load() {
  // Cleared before the file is opened, so a failed load leaves an empty list and both queries
  // answer 0.
  m_points.clear();
  std::ifstream in("/proc/self/mountinfo");
  if (!in) return 0;
  std::string line;
  while (std::getline(in, line)) {
    // id parent major:minor root mount-point options ...
    size_t pos = 0;
    std::string field;
    // The mount point is the fifth field: for "41 28 8:17 / /data rw" the five rounds end with
    // "/data" in `field`. The split comes before the unescaping, because a blank within a path is
    // written as an escape and would otherwise cut the path in two.
    for (int i = 0; i < 5; ++i) {
      const size_t start = line.find_first_not_of(' ', pos);
      if (start == std::string::npos) break;
      const size_t end = line.find(' ', start);
      field = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
      pos = end == std::string::npos ? line.size() : end;
    }
    // A line that ends early leaves an earlier field here, such as "8:17", which the test for a
    // leading slash drops.
    if (!field.empty() && field[0] == '/')
      m_points.push_back(TrimSlashes(KEL_UnescapeMountField(field).c_str()));
  }
  // Both queries search by halves and need this order. Several mounts stacked on one folder give
  // equal entries, of which one is kept.
  std::sort(m_points.begin(), m_points.end());
  m_points.erase(std::unique(m_points.begin(), m_points.end()), m_points.end());
  return 1;
}

int KEL_MountList::IsMountPoint(const char* path) const {
  const std::string key = TrimSlashes(path);
  return std::binary_search(m_points.begin(), m_points.end(), key) ? 1 : 0;
}

// The added slash keeps "/data" from matching "/database". In sorted order the paths that begin
// with "/data/" stand together, so the search starts at the first one after the prefix and stops
// at the first that does not match. The folder itself being a mount point does not count.
int KEL_MountList::HasMountBelow(const char* path) const {
  std::string prefix = TrimSlashes(path);
  if (prefix != "/") prefix += '/';
  auto it = std::upper_bound(m_points.begin(), m_points.end(), prefix);
  for (; it != m_points.end() && it->compare(0, prefix.size(), prefix) == 0; ++it) {
    if (it->size() > prefix.size()) return 1;
  }
  return 0;
}

int KEL_IsMountPoint(const char* path) {
  if (!path || path[0] != '/') return 0;
  KEL_MountList mounts;
  // The result may be ignored: with an empty list the question goes on to the status of the entry
  // below.
  mounts.Load();
  if (mounts.IsMountPoint(path)) return 1;
  std::string folder;
  std::string name;
  if (!KEL_SplitPinnedPath(TrimSlashes(path).c_str(), &folder, &name)) return 1;  // "/"
  // Opened by its full path with links followed, so the answer is about the place the path leads
  // to now.
  KEL_PinnedDir dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return dir.IsOpen() && dir.IsMountPoint(name.c_str(), nullptr, nullptr) ? 1 : 0;
}

// ---- pinned folder ----------------------------------------------------------

KEL_PinnedDir::~KEL_PinnedDir() { Close(); }

// Ownership of the descriptor moves: the source must end at -1, or both destructors would close
// the same number, which may belong to another file by then.
KEL_PinnedDir::KEL_PinnedDir(KEL_PinnedDir&& other) noexcept : m_fd(other.m_fd) {
  if (other.m_known.load(std::memory_order_acquire))
    KeepFolderStatus(other.m_device.load(), other.m_inode.load(), other.m_mountId.load());
  other.m_fd = -1;
  other.ForgetFolderStatus();
}

KEL_PinnedDir& KEL_PinnedDir::operator=(KEL_PinnedDir&& other) noexcept {
  // Without this test a self-assignment would close the descriptor and then keep its number.
  if (this != &other) {
    Close();
    m_fd = other.m_fd;
    if (other.m_known.load(std::memory_order_acquire))
      KeepFolderStatus(other.m_device.load(), other.m_inode.load(), other.m_mountId.load());
    other.m_fd = -1;
    other.ForgetFolderStatus();
  }
  return *this;
}

void KEL_PinnedDir::Close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  // The status describes the descriptor just closed. Kept longer, it would make the next folder
  // opened in this object be judged by the old folder's mount.
  ForgetFolderStatus();
}

// The caller owns the returned descriptor and must close it; this object counts as closed from
// here on.
int KEL_PinnedDir::Release() {
  const int fd = m_fd;
  m_fd = -1;
  ForgetFolderStatus();
  return fd;
}

void KEL_PinnedDir::KeepFolderStatus(uint64_t device, uint64_t inode, uint64_t mountId) const {
  // Readers that race here store the same values: what the descriptor holds.
  m_device.store(device, std::memory_order_relaxed);
  m_inode.store(inode, std::memory_order_relaxed);
  m_mountId.store(mountId, std::memory_order_relaxed);
  // Stored last and with release order, so a thread that sees 1 through an acquire load also sees
  // the three values stored before it.
  m_known.store(1, std::memory_order_release);
}

void KEL_PinnedDir::ForgetFolderStatus() { m_known.store(0, std::memory_order_relaxed); }

// Reads the folder's status once and answers from memory afterwards, which is sound because a
// descriptor stays on the same folder. On failure the outputs are not written. A mount id of 0 is
// a valid answer and means that the kernel gave none.
int KEL_PinnedDir::FolderMount(uint64_t* mountId, uint64_t* device) const {
  if (!m_known.load(std::memory_order_acquire)) {
    EntryStat self;
    if (!IsOpen() || StatxOf(m_fd, "", &self) != 0) return 0;
    KeepFolderStatus(self.id.device, self.id.inode, self.mountId);
  }
  *mountId = m_mountId.load(std::memory_order_relaxed);
  *device = m_device.load(std::memory_order_relaxed);
  return 1;
}

int KEL_PinnedDir::FolderStatus(uint64_t* device, uint64_t* inode) const {
  uint64_t mountId = 0;
  // This call comes before the inode is read, because it is what fills the stored inode on first
  // use.
  if (!FolderMount(&mountId, device)) return 0;
  *inode = m_inode.load(std::memory_order_relaxed);
  return 1;
}

int KEL_PinnedDir::OpenRoot(const char* root, uint32_t* error) {
  Close();
  if (!root || !*root) return Fail(error, KEL_PINNED_ERR_OUTSIDE);
  // A link at the root's own path is followed here, unlike in the steps below a root: there is no
  // O_NOFOLLOW.
  const int fd = ::open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail(error, FolderError(errno));
  m_fd = fd;
  return Ok(error);
}

int KEL_PinnedDir::OpenBelow(const KEL_PinnedDir& root, const char* rootPath, const char* path,
                             uint32_t* error) {
  return OpenChain(root, rootPath, path, false, error);
}

int KEL_PinnedDir::OpenBelowNoMounts(const KEL_PinnedDir& root, const char* rootPath,
                                     const char* path, uint32_t* error) {
  return OpenChain(root, rootPath, path, true, error);
}

int KEL_PinnedDir::OpenBelowFollowing(const KEL_PinnedDir& root, const char* rootPath,
                                      const char* path, uint32_t* error) {
  return OpenChain(root, rootPath, path, false, error, true);
}

// Matches `path` against `rootPath` as text, then opens what remains one component at a time, each
// from the descriptor of the one before. `root` must be another object than this one, since this
// one is closed first. On failure this object stays closed.
int KEL_PinnedDir::OpenChain(const KEL_PinnedDir& root, const char* rootPath, const char* path,
                             bool noMounts, uint32_t* error, bool follow) {
  Close();
  if (!root.IsOpen() || !rootPath || !path) return Fail(error, KEL_PINNED_ERR_OUTSIDE);
  const std::string base = TrimSlashes(rootPath);
  const size_t n = base.size();
  // With the base "/data/in", "/data/in/a/b" leaves "/a/b" to open, while "/data/input" is refused
  // because the character after the base is "p". Reading path[n] is in bounds, since the
  // comparison before it has matched n characters.
  if (std::strncmp(path, base.c_str(), n) != 0 ||
      (base != "/" && path[n] != 0 && path[n] != '/')) {
    return Fail(error, KEL_PINNED_ERR_OUTSIDE);
  }
  // The deepest folder opened so far; none yet: the root itself.
  KEL_PinnedDir current;
  const KEL_PinnedDir* at = &root;
  const char* rest = path + n;
  std::string step;
  while (*rest) {
    while (*rest == '/') ++rest;
    if (!*rest) break;
    const char* end = std::strchr(rest, '/');
    step.assign(rest, end ? static_cast<size_t>(end - rest) : std::strlen(rest));
    rest += step.size();
    // The prefix was compared as text only, so ".." could climb out of a root that the text seems
    // to lie in.
    if (step == "." || step == "..") return Fail(error, KEL_PINNED_ERR_OUTSIDE);
    KEL_PinnedDir next;
    if (noMounts) {
      if (!next.OpenChildNoMounts(*at, step.c_str(), error)) return 0;
    } else {
      // One component for each open: O_NOFOLLOW covers just the last component, so opening the
      // whole rest at once would follow links in the middle.
      const int fd = ::openat(at->Fd(), step.c_str(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
      if (fd < 0) return Fail(error, FolderError(errno));
      next = KEL_PinnedDir(fd);
    }
    // This assignment closes the folder one level up, which has served its purpose now that its
    // child is open. `at` keeps pointing at `current` and so means the deeper folder from here on.
    current = std::move(next);
    at = &current;
  }
  // The path was the root itself. A duplicate is taken so that each object owns a descriptor and
  // closing one leaves the other open.
  if (at == &root) {
    const int fd = ::fcntl(root.Fd(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return FailErrno(error, errno);
    current = KEL_PinnedDir(fd);
  }
  *this = std::move(current);
  return Ok(error);
}

// The root is held just for this call; the folder opened from it stays valid after the root's
// descriptor is closed.
int KEL_PinnedDir::OpenPath(const char* rootPath, const char* path, uint32_t* error) {
  KEL_PinnedDir root;
  if (!root.OpenRoot(rootPath, error)) {
    Close();
    return 0;
  }
  return OpenBelow(root, rootPath, path, error);
}

// Enters a mount point as it would any folder; OpenChildNoMounts is the variant that refuses one.
// `parent` must not be this object, which is closed before `parent` is used.
int KEL_PinnedDir::OpenChild(const KEL_PinnedDir& parent, const char* name, uint32_t* error) {
  Close();
  if (!parent.IsOpen() || !ValidName(name)) return Fail(error, KEL_PINNED_ERR_OUTSIDE);
  const int fd = ::openat(parent.Fd(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Fail(error, FolderError(errno));
  m_fd = fd;
  return Ok(error);
}

int KEL_PinnedDir::OpenChildNoMounts(const KEL_PinnedDir& parent, const char* name,
                                     uint32_t* error) {
  Close();
  if (!parent.IsOpen() || !ValidName(name)) return Fail(error, KEL_PINNED_ERR_OUTSIDE);
  uint64_t parentMount = 0, parentDevice = 0;
  // When the parent's status cannot be read, the child is judged by the kernel's mount-root mark
  // alone.
  const bool known = parent.FolderMount(&parentMount, &parentDevice) != 0;
  const int fd = ::openat(parent.Fd(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Fail(error, FolderError(errno));
  // The folder opened is the one judged: nothing can be swapped in between.
  EntryStat self;
  if (const int err = StatxOf(fd, "", &self)) {
    ::close(fd);
    return FailErrno(error, err);
  }
  if (IsMountEntry(self, known, parentMount, parentDevice)) {
    ::close(fd);
    return Fail(error, KEL_PINNED_ERR_MOUNT);
  }
  m_fd = fd;
  // The status was read for the mount check anyway; keeping it saves a statx when this folder
  // becomes the parent of the next one.
  KeepFolderStatus(self.id.device, self.id.inode, self.mountId);
  return Ok(error);
}

// Gives the identity and the mount verdict from one statx of the entry, so both describe the same
// object. `mountPoint` may be null, and the folder's own status is then not needed.
int KEL_PinnedDir::StatEntry(const char* name, KEL_FileIdentity* out, int* mountPoint,
                             uint32_t* error) const {
  if (!IsOpen() || !ValidName(name)) return Fail(error, KEL_PINNED_ERR_OUTSIDE);
  // A nonzero injected value is handled as the errno of a failed call, and the real call is not
  // made.
  if (int injected = KEL_FaultHit(KEL_FAULT_STAT)) return FailErrno(error, injected);
  EntryStat entry;
  if (const int err = StatxOf(m_fd, name, &entry)) return FailErrno(error, err);
  *out = entry.id;
  if (mountPoint) {
    uint64_t dirMount = 0, dirDevice = 0;
    const bool known = FolderMount(&dirMount, &dirDevice) != 0;
    *mountPoint = IsMountEntry(entry, known, dirMount, dirDevice) ? 1 : 0;
  }
  return Ok(error);
}

int KEL_PinnedDir::Stat(const char* name, KEL_FileIdentity* out, uint32_t* error) const {
  if (!IsOpen()) return Fail(error, KEL_PINNED_ERR_OUTSIDE);
  if (int injected = KEL_FaultHit(KEL_FAULT_STAT)) return FailErrno(error, injected);
  struct stat st {};
  // A null or empty name asks for the folder itself, which is read from the descriptor and so does
  // not depend on its path.
  const bool self = !name || !*name;
  if (!self && !ValidName(name)) return Fail(error, KEL_PINNED_ERR_OUTSIDE);
  const int rc = self ? ::fstat(m_fd, &st) : ::fstatat(m_fd, name, &st, AT_SYMLINK_NOFOLLOW);
  if (rc != 0) return FailErrno(error, errno);
  KEL_FileIdentityOf(st, out);
  return Ok(error);
}

// Uses the strict comparison, change time included: removing another hard link of the file is
// enough to fail it. DeleteEntry, which has to allow for that, uses KEL_StillScannedFile instead.
int KEL_PinnedDir::IsScanned(const char* name, const KEL_FileIdentity& scanned,
                             uint32_t* error) const {
  KEL_FileIdentity now;
  if (!Stat(name, &now, error)) return 0;
  if (!KEL_SameScannedFile(scanned, now)) return Fail(error, KEL_PINNED_ERR_CHANGED);
  return Ok(error);
}

namespace {

// Opens `name` under `dirFd` with `access`, no link followed, without
// blocking on a FIFO, and checks what was opened.
int OpenChecked(int dirFd, const char* name, int access, const KEL_FileIdentity* scanned,
                bool singleLink, uint32_t* error) {
  if (dirFd < 0 || !ValidName(name)) return Fail(error, KEL_PINNED_ERR_OUTSIDE), -1;
  // Without O_NONBLOCK, opening a FIFO put in the file's place would wait for the other end.
  // O_NOCTTY keeps a terminal device from becoming the process's controlling terminal.
  const int fd = ::openat(dirFd, name, access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    // A link in the file's place is not the scanned file.
    return Fail(error, errno == ELOOP ? KEL_PINNED_ERR_CHANGED : KEL_MapErrno(errno)), -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return FailErrno(error, err), -1;
  }
  KEL_FileIdentity now;
  KEL_FileIdentityOf(st, &now);
  // Judged on the open descriptor, so what is checked is exactly what the caller gets. The
  // single-link rule serves writing: with a second name, the write would also change the file seen
  // under that name.
  if (!S_ISREG(st.st_mode) || (singleLink && st.st_nlink != 1) ||
      (scanned && !KEL_SameScannedFile(*scanned, now))) {
    ::close(fd);
    return Fail(error, KEL_PINNED_ERR_CHANGED), -1;
  }
  // The flag was wanted for the open alone; the caller gets a descriptor in ordinary blocking
  // mode.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  Ok(error);
  return fd;
}

}  // namespace

int KEL_PinnedDir::OpenRead(const char* name, const KEL_FileIdentity* scanned,
                            uint32_t* error) const {
  return OpenChecked(m_fd, name, O_RDONLY, scanned, false, error);
}

// Neither creates nor truncates: a missing file is an error, and existing content stays until the
// caller writes over it.
int KEL_PinnedDir::OpenWrite(const char* name, const KEL_FileIdentity* scanned,
                             uint32_t* error) const {
  return OpenChecked(m_fd, name, O_WRONLY, scanned, true, error);
}

int KEL_PinnedDir::Unlink(const char* name, const KEL_FileIdentity* scanned,
                          uint32_t* error) const {
  if (!IsOpen() || !ValidName(name)) return Fail(error, KEL_PINNED_ERR_OUTSIDE);
  if (scanned && !IsScanned(name, *scanned, error)) return 0;
  if (int injected = KEL_FaultHit(KEL_FAULT_UNLINK)) return FailErrno(error, injected);
  // With flag 0 a folder is refused; folders are removed through RemoveDir.
  if (::unlinkat(m_fd, name, 0) != 0) return FailErrno(error, errno);
  return Ok(error);
}

int KEL_PinnedDir::RemoveDir(const char* name, uint32_t* error) const {
  if (!IsOpen() || !ValidName(name)) return Fail(error, KEL_PINNED_ERR_OUTSIDE);
  if (int injected = KEL_FaultHit(KEL_FAULT_RMDIR)) return Fail(error, FolderError(injected));
  // A folder that still holds entries may be reported as EEXIST or as ENOTEMPTY. Both are turned
  // into one, so callers see a single code for it.
  if (::unlinkat(m_fd, name, AT_REMOVEDIR) != 0)
    return Fail(error, FolderError(errno == EEXIST ? ENOTEMPTY : errno));
  return Ok(error);
}

// Moves an entry between two held folders, or within one when `to` is this folder. Without
// `noReplace` an existing file named `toName` is replaced.
int KEL_PinnedDir::Rename(const char* name, const KEL_PinnedDir& to, const char* toName,
                          const KEL_FileIdentity* scanned, int noReplace,
                          uint32_t* error) const {
  if (!IsOpen() || !to.IsOpen() || !ValidName(name) || !ValidName(toName))
    return Fail(error, KEL_PINNED_ERR_OUTSIDE);
  if (scanned && !IsScanned(name, *scanned, error)) return 0;
  if (int injected = KEL_FaultHit(KEL_FAULT_RENAME)) return FailErrno(error, injected);
  const int rc = noReplace ? ::renameat2(m_fd, name, to.Fd(), toName, RENAME_NOREPLACE)
                           : ::renameat(m_fd, name, to.Fd(), toName);
  if (rc != 0) {
    // A file system without RENAME_NOREPLACE: link then unlink gives the
    // same refusal of an existing name for files.
    if (noReplace && errno == EINVAL) {
      // The link comes first, since it is the step that fails when `toName` exists. For a moment
      // the file then has both names.
      if (::linkat(m_fd, name, to.Fd(), toName, 0) != 0) return FailErrno(error, errno);
      // If the old name cannot go, the new one is taken back, so the file does not stay under two
      // names. The errno is saved first, because the second unlink may overwrite it.
      if (::unlinkat(m_fd, name, 0) != 0) {
        const int err = errno;
        ::unlinkat(to.Fd(), toName, 0);
        return FailErrno(error, err);
      }
      return Ok(error);
    }
    return FailErrno(error, errno);
  }
  return Ok(error);
}

int KEL_PinnedDir::Chmod(const char* name, uint32_t mode, const KEL_FileIdentity* scanned,
                         uint32_t* error) const {
  if (!IsOpen() || !ValidName(name)) return Fail(error, KEL_PINNED_ERR_OUTSIDE);
  // An O_PATH descriptor pins the entry itself; the change goes through it,
  // so a link swapped in after the check is never followed.
  const int fd = ::openat(m_fd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return FailErrno(error, errno);
  struct stat st {};
  int rc = ::fstat(fd, &st);
  KEL_FileIdentity now;
  if (rc == 0) KEL_FileIdentityOf(st, &now);
  // A link is refused even without a scanned identity: the mode change is meant for a file or
  // folder, not for what a link names.
  if (rc != 0 || S_ISLNK(st.st_mode) || (scanned && !KEL_SameScannedFile(*scanned, now))) {
    const int err = errno;
    ::close(fd);
    return rc != 0 ? FailErrno(error, err) : Fail(error, KEL_PINNED_ERR_CHANGED);
  }
  char proc[64];
  // fchmod does not accept an O_PATH descriptor, so the change goes through the descriptor's name
  // in /proc, which leads to the pinned entry whatever the folder holds under `name` by now.
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  rc = ::chmod(proc, static_cast<mode_t>(mode & 07777));
  const int err = errno;
  ::close(fd);
  if (rc != 0) return FailErrno(error, err);
  return Ok(error);
}

// Adds just the owner's write bit: 0444 becomes 0644. A link, or an entry that has the bit
// already, is a success with nothing changed. Passing `now` on makes Chmod refuse an entry that
// was swapped after this look.
int KEL_PinnedDir::MakeWritable(const char* name, uint32_t* error) const {
  KEL_FileIdentity now;
  if (!Stat(name, &now, error)) return 0;
  if (S_ISLNK(now.mode) || (now.mode & S_IWUSR)) return Ok(error);
  return Chmod(name, (now.mode & 07777) | S_IWUSR, &now, error);
}

// A 0 also covers an entry or folder whose status could not be read, so it is not proof that the
// entry exists. The mount list is consulted only when both it and the full path are given.
int KEL_PinnedDir::IsMountPoint(const char* name, const char* fullPath,
                                const KEL_MountList* mounts) const {
  if (mounts && fullPath && mounts->IsMountPoint(fullPath)) return 1;
  if (!IsOpen() || !ValidName(name)) return 0;
  uint64_t dirMount = 0, dirDevice = 0;
  if (!FolderMount(&dirMount, &dirDevice)) return 0;
  EntryStat entry;
  if (StatxOf(m_fd, name, &entry) != 0) return 0;
  return IsMountEntry(entry, true, dirMount, dirDevice) ? 1 : 0;
}

// ---- held inputs -------------------------------------------------------------

const KEL_PinnedInputs::Input* KEL_PinnedInputs::FindInput(const char* path) const {
  // Compared as trimmed text: "/data/" finds an input pinned as "/data", but another route to the
  // same folder does not.
  const std::string key = TrimSlashes(path);
  for (const Input& input : m_inputs) {
    if (input.path == key) return &input;
  }
  return nullptr;
}

int KEL_PinnedInputs::Pin(const char* path, uint32_t* error) {
  if (!path || !*path) return Fail(error, KEL_PINNED_ERR_OUTSIDE);
  // A path already held stays with the folder opened first and is not looked at again, even when
  // the path leads elsewhere now.
  if (FindInput(path)) return Ok(error);
  Input input;
  input.path = TrimSlashes(path);
  if (!input.dir.OpenRoot(input.path.c_str(), error)) return 0;
  KEL_FileIdentity id;
  // Read from the descriptor just opened, not from the path, so the recorded identity is that of
  // the held folder.
  if (!input.dir.Stat(nullptr, &id, error)) return 0;
  input.device = id.device;
  input.inode = id.inode;
  m_inputs.push_back(std::move(input));
  return Ok(error);
}

// Unlike Pin, this opens the path anew every time and holds it only when it is the expected
// folder. An entry already held for the path is replaced on success and left alone on failure.
int KEL_PinnedInputs::PinExpected(const char* path, uint64_t device, uint64_t inode,
                                  uint32_t* error) {
  if (!path || !*path) return Fail(error, KEL_PINNED_ERR_OUTSIDE);
  Input input;
  input.path = TrimSlashes(path);
  KEL_FileIdentity id;
  if (!input.dir.OpenRoot(input.path.c_str(), error) || !input.dir.Stat(nullptr, &id, error)) {
    // Gone or no folder any more: not the scanned folder either.
    return Fail(error, KEL_PINNED_ERR_INPUT_CHANGED);
  }
  if (id.device != device || id.inode != inode) return Fail(error, KEL_PINNED_ERR_INPUT_CHANGED);
  input.device = id.device;
  input.inode = id.inode;
  for (Input& held : m_inputs) {
    if (held.path == input.path) {
      held = std::move(input);
      return Ok(error);
    }
  }
  m_inputs.push_back(std::move(input));
  return Ok(error);
}

// The pointer leads to the entry's own folder object: the caller neither owns nor closes it.
const KEL_PinnedDir* KEL_PinnedInputs::Find(const char* path) const {
  const Input* input = path ? FindInput(path) : nullptr;
  return input ? &input->dir : nullptr;
}

// Gives the identity recorded when the input was pinned, without another look at the path, so a
// caller can compare it with what the path leads to now.
int KEL_PinnedInputs::GetIdentity(const char* path, uint64_t* device, uint64_t* inode) const {
  const Input* input = path ? FindInput(path) : nullptr;
  if (!input) return 0;
  *device = input->device;
  *inode = input->inode;
  return 1;
}

void KEL_PinnedFolderCache::Clear() {
  m_top = nullptr;
  m_chain.clear();
  m_names.clear();
  m_root.clear();
  m_folder.clear();
  m_confirmed = false;
}

// Switches the cache to batches for good: within a batch one confirmation of the last folder is
// enough, and each new batch asks for a fresh one. Without batches, every Get for the same folder
// confirms it again.
void KEL_PinnedFolderCache::BeginBatch() {
  m_batches = true;
  m_confirmed = false;
}

bool KEL_PinnedFolderCache::Confirm(size_t depth) const {
  // The input itself is the run's held folder, whatever its path says now.
  if (depth == 0) return true;
  // `depth` counts levels below the input, so the folder to confirm is at depth - 1.
  uint64_t device = 0, inode = 0;
  if (!m_chain[depth - 1].FolderStatus(&device, &inode)) return false;
  // Reached from the held input without a link anywhere on the way: a
  // folder above it moved away and a link to it put in its place does not
  // lead to it any more.
  std::string rel;
  // With the names "a", "b", "c" and a depth of 2 this gives "a/b".
  for (size_t i = 0; i < depth; ++i) rel += (i ? "/" : "") + m_names[i];
  return m_top && KEL_PinnedLeadsTo(m_top->Fd(), rel, device, inode);
}

const KEL_PinnedDir* KEL_PinnedFolderCache::Get(const KEL_PinnedInputs& inputs,
                                               const std::string& root, const std::string& folder,
                                               uint32_t* error, int crossMounts) {
  // The result belongs to the cache or to `inputs`, and must not be kept across another Get,
  // Forget or Clear. Null comes with a code in *error.
  const KEL_PinnedDir* top = inputs.Find(root.c_str());
  if (!top) {
    Clear();
    Fail(error, KEL_PINNED_ERR_INPUT_CHANGED);
    return nullptr;
  }
  // Folders held for another input, or opened under the other mount rule, must not be reused: a
  // chain that crossed a mount would otherwise serve a caller that forbids it.
  if (top != m_top || root != m_root || crossMounts != m_crossMounts) {
    Clear();
    m_top = top;
    m_root = root;
    m_crossMounts = crossMounts;
  }
  // The same folder as last time is the common case when a folder's files come one after another;
  // it costs one path check, or none within a confirmed batch.
  if (!m_folder.empty() && folder == m_folder) {
    if ((m_batches && m_confirmed) || Confirm(m_chain.size())) {
      m_confirmed = true;
      return m_chain.empty() ? m_top : &m_chain.back();
    }
    // Its path leads elsewhere now: everything is opened again.
    m_chain.clear();
    m_names.clear();
  }
  // Empty until every step has succeeded, so a Get that fails halfway is not taken for the current
  // folder. The levels it did open stay and can still be shared after a new check.
  m_folder.clear();
  m_confirmed = false;

  // The folders below the input, as names.
  const std::string base = TrimSlashes(root.c_str());
  const size_t n = base.size();
  // Needs the input's path to end at a component: with the base "/in", "/in" and "/in/a" pass, but
  // "/inner" does not.
  if (folder.compare(0, n, base) != 0 ||
      (base != "/" && folder.size() > n && folder[n] != '/')) {
    Fail(error, KEL_PINNED_ERR_OUTSIDE);
    return nullptr;
  }
  std::vector<std::string> steps;
  for (size_t at = n; at < folder.size();) {
    while (at < folder.size() && folder[at] == '/') ++at;
    if (at >= folder.size()) break;
    size_t end = folder.find('/', at);
    if (end == std::string::npos) end = folder.size();
    steps.push_back(folder.substr(at, end - at));
    if (steps.back() == "." || steps.back() == "..") {
      Fail(error, KEL_PINNED_ERR_OUTSIDE);
      return nullptr;
    }
    at = end;
  }
  // The folders the chain shares with the last one stay held while their
  // path still leads to them.
  size_t keep = 0;
  while (keep < m_names.size() && keep < steps.size() && m_names[keep] == steps[keep]) ++keep;
  // Going from "a/b/c" to "a/b/d" keeps 2 levels, confirms "a/b", drops "c" and opens only "d".
  // When the check fails nothing is kept, and the whole way is opened again from the input.
  if (keep > 0 && !Confirm(keep)) keep = 0;
  m_chain.erase(m_chain.begin() + static_cast<std::ptrdiff_t>(keep), m_chain.end());
  m_names.resize(keep);
  for (size_t i = keep; i < steps.size(); ++i) {
    // May refer to an entry of m_chain, so it is used only before the push below adds to that
    // container.
    const KEL_PinnedDir& parent = i ? m_chain[i - 1] : *m_top;
    KEL_PinnedDir next;
    const int opened = crossMounts ? next.OpenChild(parent, steps[i].c_str(), error)
                                   : next.OpenChildNoMounts(parent, steps[i].c_str(), error);
    if (!opened) return nullptr;
    m_chain.push_back(std::move(next));
    m_names.push_back(steps[i]);
  }
  m_folder = folder;
  m_confirmed = true;
  Ok(error);
  return m_chain.empty() ? m_top : &m_chain.back();
}

// With "a/b" held it gives the folder "a" and the name "b"; with just "a" held it gives the input
// and the name "a". Null when the last folder was the input itself or the last Get failed.
const KEL_PinnedDir* KEL_PinnedFolderCache::GetParent(std::string* name) const {
  if (m_folder.empty() || m_chain.empty()) return nullptr;
  *name = m_names.back();
  return m_chain.size() >= 2 ? &m_chain[m_chain.size() - 2] : m_top;
}

// Drops the deepest folder but keeps its parents open. Since m_folder is empty afterwards, the
// next Get confirms the parents and opens the deepest one anew, which matters when a folder of
// that name is made again.
void KEL_PinnedFolderCache::Forget() {
  if (m_folder.empty() || m_chain.empty()) return;
  m_chain.pop_back();
  m_names.pop_back();
  m_folder.clear();
  m_confirmed = false;
}

// Gives the trimmed root when `path` lies strictly below it, else "". The root "/data/" with
// "/data/x" gives "/data", but with "/data" itself gives "". The root "/" accepts every absolute
// path.
std::string KEL_PinnedRootOf(const char* root, const char* path) {
  std::string key = TrimSlashes(root);
  if (!path || path[0] != '/' || key.empty() || key[0] != '/') return std::string();
  if (key == "/") return key;
  if (std::strncmp(path, key.c_str(), key.size()) != 0 || path[key.size()] != '/')
    return std::string();
  return key;
}

// ---- one-step delete ----------------------------------------------------------

int KEL_SplitPinnedPath(const char* path, std::string* folder, std::string* name) {
  if (!path) return 0;
  const std::string full = TrimSlashes(path);
  const size_t slash = full.rfind('/');
  // Refuses a bare name, which has no folder part, and "/", which has no name.
  if (slash == std::string::npos || slash + 1 >= full.size()) return 0;
  // Skips the whole run of slashes before the name: "/a//b" splits into "/a" and "b". For "/b"
  // nothing but slashes remains, and the folder is "/".
  const size_t end = full.find_last_not_of('/', slash);
  *folder = end == std::string::npos ? "/" : full.substr(0, end + 1);
  *name = full.substr(slash + 1);
  return 1;
}

// Reports the names that were removed while other links remained and whose file was not wiped
// later in the run. The table is emptied even without a log, so a second call reports nothing.
void KEL_WipeOnce::LogNotWiped(KEL_ProcessLog* log, uint32_t logType) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (log) {
    for (const auto& [key, names] : m_unwiped) {
      for (const std::string& name : names)
        log->AddError(logType, name.c_str(), "File Not Wiped - %s", "the file has other hard links");
    }
  }
  m_unwiped.clear();
}

void KEL_WipeOnce::Clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_unwiped.clear();
}

struct KEL_WipeOnceAccess {
  // Judges the name `name` of a file that had several names, under the
  // table's lock so that two workers never both take one file's names for
  // earlier ones: while other names still show the data the name only
  // goes (*last 0, remembered); the last one (*last 1, `now` refreshed) is
  // left for the caller to wipe and remove.
  static int TakeName(KEL_WipeOnce* once, const KEL_PinnedDir& dir, const char* name,
                      const char* shown, KEL_FileIdentity* now, bool* last, uint32_t* error) {
    std::lock_guard<std::mutex> lock(once->m_mutex);
    KEL_FileIdentity fresh;
    if (!dir.Stat(name, &fresh, error)) return 0;
    // The change time is left out on purpose: removing an earlier name of the same file has moved
    // it.
    if (!KEL_SameInode(*now, fresh) || fresh.size != now->size ||
        fresh.mtimeSec != now->mtimeSec || fresh.mtimeNsec != now->mtimeNsec)
      return Fail(error, KEL_PINNED_ERR_CHANGED);
    *now = fresh;
    *last = fresh.links <= 1;
    // With three names the first two calls see 3 and 2 links, remove the name and remember it. The
    // third sees 1 and leaves the file to the caller, whose wipe then clears both remembered
    // names.
    if (*last) return Ok(error);
    if (!dir.Unlink(name, &fresh, error)) return 0;
    try {
      once->m_unwiped[{fresh.device, fresh.inode}].emplace_back(shown);
    } catch (...) {
      // Without the entry the name's line is lost, never the name's fate.
    }
    return Ok(error);
  }
  // The file (device, inode) was wiped through its last name.
  static void Wiped(KEL_WipeOnce* once, uint64_t device, uint64_t inode) {
    std::lock_guard<std::mutex> lock(once->m_mutex);
    // The data is gone, so the names removed earlier must no longer be reported as not wiped.
    once->m_unwiped.erase({device, inode});
  }
};

namespace {

// The delete steps on the entry `name` of `dir`. The wiper reaches the file
// by `wipePath` when given (callers without a root, whose path is what they
// hold), else through the pinned folder itself: the /proc name of the
// descriptor leads to that folder wherever it is now.
int DeleteEntry(const KEL_PinnedDir& dir, const char* name, const char* displayPath,
                const char* wipePath, const KEL_FileIdentity* scanned,
                const KEL_PinnedAccept* accept, uint32_t attributes,
                const KEL_ProcessOptions* options, KEL_Event* cancel, uint32_t* error,
                KEL_ProcessLog* log, uint32_t logType, KEL_WipeOnce* once) {
  if (!dir.IsOpen() || !ValidName(name)) return Fail(error, KEL_PINNED_ERR_OUTSIDE);
  // One status read gives the identity and the mount of the entry.
  KEL_FileIdentity now;
  int mounted = 0;
  if (!dir.StatEntry(name, &now, &mounted, error)) return 0;
  if (accept) {
    // A nonzero answer of the callback refuses the file and is itself the error code.
    if (const uint32_t refused = (*accept)(now)) return Fail(error, refused);
  }
  if (S_ISDIR(now.mode)) return Fail(error, KEL_MapErrno(EISDIR));
  // Removing another name of a hard-linked file moves this one's change
  // time: it is still the scanned file.
  if (scanned && !KEL_StillScannedFile(*scanned, now)) return Fail(error, KEL_PINNED_ERR_CHANGED);
  // A file bind-mounted here is another tree's file: never made writable,
  // wiped or removed (the unlink would fail, but only after the wipe).
  if (mounted) return Fail(error, KEL_PINNED_ERR_MOUNT);
  const bool link = S_ISLNK(now.mode);
  // Nonzero `attributes` allows a write-protected file to be made writable first: 0444 becomes
  // 0644. A link is left out, as its own mode does not matter here.
  if (!link && attributes != 0 && !(now.mode & S_IWUSR)) {
    if (!dir.Chmod(name, (now.mode & 07777) | S_IWUSR, &now, error)) return 0;
    // The chmod moved the change time, so the identity is read again before the later steps rely
    // on it.
    if (!dir.Stat(name, &now, error)) return 0;
  }
  const bool wipe = options && options->GetDoWipe();
  // A file of several names is wiped once, through the last name the run
  // reaches; the names before it just go.
  const bool linked = wipe && once && S_ISREG(now.mode);
  // A file down to one link skips this but still counts as `linked`, so that its wipe clears the
  // names remembered before it.
  if (linked && now.links > 1) {
    bool last = false;
    if (!KEL_WipeOnceAccess::TakeName(once, dir, name, displayPath ? displayPath : name, &now,
                                      &last, error))
      return 0;
    if (!last) return 1;
  }
  if (wipe && link) {
    // The link goes, never what it names.
    if (log) {
      log->AddError(logType, displayPath ? displayPath : name, "File Not Wiped - %s",
                    "the path is a symbolic link");
    }
  } else if (wipe) {
    char proc[64];
    // For descriptor 7 and the name "x" the wiper gets "/proc/self/fd/7/x". It takes a path, and
    // this one does not pass through the folder's own path, which may have been swapped.
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d/", dir.Fd());
    const std::string pinned = std::string(proc) + name;
    KEL_FileWiper wiper(options, cancel);
    wiper.SetReportPath(displayPath);
    uint32_t code = 0;
    // A failed wipe ends the delete and the file stays. When the wiper gives no code, 103 stands
    // in, so a failure does not carry a 0.
    if (!wiper.WipeFile(wipePath ? wipePath : pinned.c_str(), &code))
      return Fail(error, code ? code : 103);
    if (wiper.GetNotWiped() && log) {
      log->AddError(logType, displayPath ? displayPath : name, "File Not Wiped - %s",
                    wiper.GetNotWipedReason());
    }
    // The wipe changed the times; it must still be the same file.
    KEL_FileIdentity after;
    if (!dir.Stat(name, &after, error)) return 0;
    if (!KEL_SameInode(now, after)) return Fail(error, KEL_PINNED_ERR_CHANGED);
    if (linked && !wiper.GetNotWiped()) KEL_WipeOnceAccess::Wiped(once, now.device, now.inode);
  }
  // No scanned identity is passed, because a wipe changes the times and the strict comparison
  // would then refuse the file.
  return dir.Unlink(name, nullptr, error);
}

}  // namespace

int KEL_PinnedDeleteAt(const KEL_PinnedDir& dir, const char* name, const char* displayPath,
                       const KEL_FileIdentity* scanned, uint32_t attributes,
                       const KEL_ProcessOptions* options, KEL_Event* cancel, uint32_t* error,
                       KEL_ProcessLog* log, uint32_t logType, KEL_WipeOnce* once) {
  return DeleteEntry(dir, name, displayPath, nullptr, scanned, nullptr, attributes, options,
                     cancel, error, log, logType, once);
}

// For callers that hold no scanned identity: the callback judges the status just read, before
// anything is changed.
int KEL_PinnedDeleteAtIf(const KEL_PinnedDir& dir, const char* name, const char* displayPath,
                         const KEL_PinnedAccept& accept, uint32_t attributes,
                         const KEL_ProcessOptions* options, KEL_Event* cancel, uint32_t* error,
                         KEL_ProcessLog* log, uint32_t logType, KEL_WipeOnce* once) {
  return DeleteEntry(dir, name, displayPath, nullptr, nullptr, &accept, attributes, options,
                     cancel, error, log, logType, once);
}

int KEL_PinnedDeleteFile(const char* rootPath, const char* path, const KEL_FileIdentity* scanned,
                         uint32_t attributes, const KEL_ProcessOptions* options,
                         KEL_Event* cancel, uint32_t* error, KEL_ProcessLog* log,
                         uint32_t logType) {
  std::string folder;
  std::string name;
  // With a root, the folder is reached from it without links or mount points on the way. Without
  // one, the folder is opened by its path and the wiper is given the caller's path as it is.
  const bool hasRoot = rootPath && *rootPath;
  if (!path || !*path) return Fail(error, KEL_MapErrno(ENOENT));
  if (!KEL_SplitPinnedPath(path, &folder, &name)) {
    // A bare name lies in the working folder (only without a root).
    if (hasRoot || std::strchr(path, '/')) return Fail(error, KEL_PINNED_ERR_OUTSIDE);
    folder = ".";
    name = path;
  }
  KEL_PinnedDir dir;
  if (hasRoot) {
    KEL_PinnedDir root;
    if (path[0] != '/' || !root.OpenRoot(rootPath, error) ||
        !dir.OpenBelowNoMounts(root, rootPath, folder.c_str(), error)) {
      if (path[0] != '/') return Fail(error, KEL_PINNED_ERR_OUTSIDE);
      return 0;
    }
  } else {
    if (!dir.OpenRoot(folder.c_str(), error)) return 0;
    return DeleteEntry(dir, name.c_str(), path, path, scanned, nullptr, attributes, options,
                       cancel, error, log, logType, nullptr);
  }
  return DeleteEntry(dir, name.c_str(), path, nullptr, scanned, nullptr, attributes, options,
                     cancel, error, log, logType, nullptr);
}

namespace {

// The walk of KEL_PinnedRemoveTree and KEL_PinnedRemoveEmptyTree: with
// `files` every entry goes, else only folders that are or become empty.
// Leftovers (and, with `files`, failed entries) are counted in *left; the
// first real failure goes to *firstError.
void RemoveTreeAt(const KEL_PinnedDir& parent, const char* name, const std::string& shown,
                  bool files, const KEL_ProcessOptions* options, KEL_Event* cancel,
                  uint64_t* removed, uint64_t* left, uint32_t* firstError, KEL_ProcessLog* log,
                  uint32_t logType, KEL_WipeOnce* once) {
  auto failed = [&](uint32_t code) {
    // Later failures are often the result of the first, so only the first code is kept.
    if (!*firstError) *firstError = code;
  };
  // What is mounted here belongs to another tree and is not entered. It is an error when
  // everything should go, but just a leftover when only empty folders are wanted.
  if (parent.IsMountPoint(name, nullptr, nullptr)) {
    ++*left;
    if (files) failed(KEL_PINNED_ERR_MOUNT);
    return;
  }
  KEL_PinnedDir dir;
  uint32_t code = 0;
  if (!dir.OpenChild(parent, name, &code)) {
    ++*left;
    failed(code);
    return;
  }
  std::vector<std::pair<std::string, bool>> entries;  // name, folder
  {
    // closedir closes the descriptor given to fdopendir, so the listing gets a duplicate and `dir`
    // stays open for the deletes. The list is read in full first, because removing entries during
    // readdir can disturb what it returns.
    const int listFd = ::fcntl(dir.Fd(), F_DUPFD_CLOEXEC, 0);
    DIR* listing = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!listing) {
      if (listFd >= 0) ::close(listFd);
      ++*left;
      failed(KEL_MapErrno(errno));
      return;
    }
    while (const dirent* e = ::readdir(listing)) {
      const std::string entry = e->d_name;
      if (entry == "." || entry == "..") continue;
      bool folder = e->d_type == DT_DIR;
      // Some file systems give no entry type, so the entry is looked at. If that fails it is
      // treated as a file, and a link to a folder counts as a file too, so it is not entered.
      if (e->d_type == DT_UNKNOWN) {
        struct stat st {};
        folder = ::fstatat(dir.Fd(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                 S_ISDIR(st.st_mode);
      }
      entries.emplace_back(entry, folder);
    }
    ::closedir(listing);
  }
  const uint64_t leftBefore = *left;
  for (const auto& [entry, folder] : entries) {
    // A wait of 0 only asks, without blocking. It is asked before every entry, so a cancel takes
    // effect between two files.
    if (cancel && cancel->Wait(0) == KEL_WAIT_SIGNALLED) {
      ++*left;
      failed(120);
      return;
    }
    const std::string path = shown + "/" + entry;
    if (folder) {
      // Each level keeps its folder open while the levels below it are worked on, so a deep tree
      // holds one descriptor for each level.
      RemoveTreeAt(dir, entry.c_str(), path, files, options, cancel, removed, left, firstError,
                   log, logType, once);
    } else if (!files) {
      ++*left;
    } else if (KEL_PinnedDeleteAt(dir, entry.c_str(), path.c_str(), nullptr, 1, options, cancel,
                                  &code, log, logType, once)) {
      ++*removed;
    } else {
      ++*left;
      failed(code);
      if (log) {
        char text[256] = "";
        KEL_QuorGetErrorDescr(code, text, sizeof text);
        log->AddError(logType, path.c_str(), "Cannot Delete File (%s)", text);
      }
    }
  }
  // A leftover below makes the removal pointless, so it is not tried. With one failing file
  // "t/a/f" the count rises by 3: for the file, for "a" and for "t".
  if (*left != leftBefore) {
    ++*left;  // the folder itself stays
    return;
  }
  if (!parent.RemoveDir(name, &code)) {
    ++*left;
    failed(code);
  }
}

}  // namespace

int KEL_PinnedRemoveTree(const KEL_PinnedDir& parent, const char* name, const char* displayPath,
                         const KEL_ProcessOptions* options, KEL_Event* cancel, uint64_t* removed,
                         uint64_t* left, uint32_t* error, KEL_ProcessLog* log, uint32_t logType,
                         KEL_WipeOnce* once) {
  if (!parent.IsOpen() || !ValidName(name)) return Fail(error, KEL_PINNED_ERR_OUTSIDE);
  uint32_t firstError = 0;
  // `left` and `removed` are added to, not reset, so one pair of counters can serve several trees.
  // Hence the comparison with the value at entry.
  const uint64_t leftBefore = *left;
  RemoveTreeAt(parent, name, displayPath ? displayPath : name, true, options, cancel, removed,
               left, &firstError, log, logType, once);
  if (firstError) return Fail(error, firstError);
  if (*left != leftBefore) return Fail(error, 127);
  return Ok(error);
}

int KEL_PinnedRemoveEmptyTree(const KEL_PinnedDir& parent, const char* name, int partial,
                              uint32_t* error) {
  if (!parent.IsOpen() || !ValidName(name)) return Fail(error, KEL_PINNED_ERR_OUTSIDE);
  uint32_t firstError = 0;
  uint64_t removed = 0;
  uint64_t left = 0;
  RemoveTreeAt(parent, name, name, false, nullptr, nullptr, &removed, &left, &firstError, nullptr,
               0, nullptr);
  if (firstError) return Fail(error, firstError);
  // With `partial` a tree that still holds files is a success: its empty folders are gone and the
  // rest stays. Without it the same outcome gives 127.
  if (left && !partial) return Fail(error, 127);
  return Ok(error);
}

// Returns the error code itself, so 0 means success, unlike the functions here that return 1 for
// it. An input of "/" has no parent and is refused.
uint32_t KEL_PinnedRemoveInputFolder(const KEL_PinnedInputs& inputs, const char* rootPath,
                                     const char* fullPath, int tree, int partial) {
  std::string root = TrimSlashes(rootPath);
  std::string path = TrimSlashes(fullPath);
  std::string folder, name;
  if (!KEL_SplitPinnedPath(path.c_str(), &folder, &name)) return KEL_PINNED_ERR_OUTSIDE;
  KEL_PinnedDir parent;
  uint32_t error = 0;
  if (path == root) {
    // The input itself goes from its own parent, and only while its path
    // still leads to the folder the run held.
    uint64_t device = 0;
    uint64_t inode = 0;
    KEL_FileIdentity now;
    if (!inputs.GetIdentity(root.c_str(), &device, &inode)) return KEL_PINNED_ERR_INPUT_CHANGED;
    if (!parent.OpenRoot(folder.c_str(), &error) || !parent.Stat(name.c_str(), &now, &error))
      return error;
    // The folder is removed by name from its parent, so the name must still mean the held folder;
    // another one put there since is left alone.
    if (now.device != device || now.inode != inode) return KEL_PINNED_ERR_INPUT_CHANGED;
    // An input that is a mount point stays, emptied or not: said as such,
    // not as a folder left holding something.
    if (!partial && parent.IsMountPoint(name.c_str(), nullptr, nullptr)) return KEL_PINNED_ERR_MOUNT;
  } else {
    const KEL_PinnedDir* input = inputs.Find(root.c_str());
    if (!input) return KEL_PINNED_ERR_INPUT_CHANGED;
    // Starts at the held input, not at its path. For a direct child of the input this opens the
    // input itself as the parent.
    if (!parent.OpenBelowNoMounts(*input, root.c_str(), folder.c_str(), &error)) return error;
  }
  if (tree) {
    // The result can be dropped, because the call sets `error` on success as well as on failure.
    KEL_PinnedRemoveEmptyTree(parent, name.c_str(), partial, &error);
    return error;
  }
  if (parent.IsMountPoint(name.c_str(), nullptr, nullptr)) return KEL_PINNED_ERR_MOUNT;
  parent.RemoveDir(name.c_str(), &error);
  return error;
}

int KEL_PinnedRemoveDir(const char* rootPath, const char* path, uint32_t* error) {
  std::string folder;
  std::string name;
  if (!rootPath || !*rootPath || !path || path[0] != '/' ||
      !KEL_SplitPinnedPath(path, &folder, &name)) {
    return Fail(error, KEL_PINNED_ERR_OUTSIDE);
  }
  const std::string root = TrimSlashes(rootPath);
  const std::string target = TrimSlashes(path);
  KEL_PinnedDir dir;
  // The root cannot be opened below itself, so its parent is opened by path. A target further down
  // is reached from the root without links or mounts.
  if (target == root) {
    if (!dir.OpenRoot(folder.c_str(), error)) return 0;
  } else {
    KEL_PinnedDir top;
    if (!top.OpenRoot(root.c_str(), error) ||
        !dir.OpenBelowNoMounts(top, root.c_str(), folder.c_str(), error)) {
      return 0;
    }
  }
  if (dir.IsMountPoint(name.c_str(), target.c_str(), nullptr)) return Fail(error, KEL_PINNED_ERR_MOUNT);
  return dir.RemoveDir(name.c_str(), error);
}

// ---- held folder checks --------------------------------------------------------

namespace {

// The kernel has no openat2 (ENOSYS), or a filter refused it (EPERM) and a
// caller walked on: later calls of that kind walk at once.
std::atomic<int> g_openat2Missing{0};
// Kept apart from the missing case, since it applies only to callers that chose to walk on; the
// others still get the refusal.
std::atomic<int> g_openat2Refused{0};

// The folder `rel` below `rootFd`, one name at a time: O_PATH | O_NOFOLLOW
// opens a link itself, which O_DIRECTORY then refuses; such a refusal is
// looked at so that it fails with ELOOP.
int WalkNoLinks(int rootFd, const std::string& rel) {
  // Follows the deepest folder reached. Each level is closed once the next is open, but `rootFd`
  // belongs to the caller and stays open.
  int current = rootFd;
  size_t start = 0;
  while (start < rel.size()) {
    size_t end = rel.find('/', start);
    if (end == std::string::npos) end = rel.size();
    const std::string part = rel.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    int err = 0;
    int next = -1;
    if (part == "." || part == "..") {
      // The code openat2 gives for a path that leaves its root, so callers see the same one from
      // both ways.
      err = EXDEV;
    } else {
      next = ::openat(current, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (next < 0) {
        // Saved before the fstatat below, and stored back after the close, since either call may
        // change errno.
        err = errno;
        struct stat info {};
        if (::fstatat(current, part.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(info.st_mode)) {
          err = ELOOP;
        }
      }
    }
    if (current != rootFd) ::close(current);
    if (next < 0) {
      errno = err;
      return -1;
    }
    current = next;
  }
  // An empty path means the root; the duplicate gives the caller a descriptor of its own to close
  // in this case too.
  return current == rootFd ? ::fcntl(rootFd, F_DUPFD_CLOEXEC, 0) : current;
}

// A descriptor of -1 from a failed open simply gives false, so callers need not test for it first.
bool IsHeldFolder(int fd, uint64_t device, uint64_t inode) {
  struct stat st {};
  return fd >= 0 && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) &&
         static_cast<uint64_t>(st.st_dev) == device && static_cast<uint64_t>(st.st_ino) == inode;
}

}  // namespace

int KEL_PinnedOpenNoLinks(int rootFd, const std::string& rel, KEL_Openat2Refused refused) {
  const bool walkWhenRefused = refused == KEL_Openat2Refused::kWalk;
  // Relaxed order is enough for these flags: a thread that misses a fresh value just makes one
  // more call before it walks.
  if (!g_openat2Missing.load(std::memory_order_relaxed) &&
      !(walkWhenRefused && g_openat2Refused.load(std::memory_order_relaxed))) {
    struct open_how how {};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    // No link at any level and no way out above `rootFd`. Mount points are not refused here.
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    // EINTR and EAGAIN pass, the latter when a rename or mount ran at the same time. After 8 such
    // tries the walk below is used instead of trying on without end.
    for (int attempt = 0; attempt < 8; ++attempt) {
      const long fd = ::syscall(SYS_openat2, rootFd, rel.c_str(), &how, sizeof how);
      if (fd >= 0) return static_cast<int>(fd);
      if (errno == EINTR || errno == EAGAIN) continue;
      if (errno == ENOSYS) {
        g_openat2Missing.store(1, std::memory_order_relaxed);
      } else if (errno == EPERM && walkWhenRefused) {
        g_openat2Refused.store(1, std::memory_order_relaxed);
      } else {
        // Any other error is a real answer about the path, such as a link or a missing folder, and
        // walking would not change it.
        return -1;
      }
      break;
    }
  }
  return WalkNoLinks(rootFd, rel);
}

int KEL_PinnedLeadsTo(int rootFd, const std::string& rel, uint64_t device, uint64_t inode) {
  if (rootFd < 0) return 0;
  size_t at = 0;
  while (at < rel.size() && rel[at] == '/') ++at;
  // Nothing but slashes is left: the root itself is compared. Leading slashes are skipped because
  // openat2 would refuse an absolute path below the root.
  if (at == rel.size()) return IsHeldFolder(rootFd, device, inode) ? 1 : 0;
  const int fd = KEL_PinnedOpenNoLinks(rootFd, rel.substr(at), KEL_Openat2Refused::kWalk);
  const bool same = IsHeldFolder(fd, device, inode);
  if (fd >= 0) ::close(fd);
  return same ? 1 : 0;
}

// The caller closes the result. For the root itself it is a duplicate of `rootFd`, else a path
// descriptor; on failure it is -1 with errno set by the failing call, or not set when `rootFd` is
// negative.
int KEL_PinnedOpenBeneath(int rootFd, const std::string& rel) {
  if (rootFd < 0) return -1;
  size_t at = 0;
  while (at < rel.size() && rel[at] == '/') ++at;
  if (at == rel.size()) return ::fcntl(rootFd, F_DUPFD_CLOEXEC, 0);
  return KEL_PinnedOpenNoLinks(rootFd, rel.substr(at), KEL_Openat2Refused::kWalk);
}

int KEL_PinnedPathLeadsTo(const std::string& rootPath, const std::string& path, uint64_t device,
                          uint64_t inode) {
  std::string base = TrimSlashes(rootPath.c_str());
  std::string rel;
  const size_t n = base.size();
  if (!base.empty() && path.compare(0, n, base) == 0 &&
      (base == "/" || path.size() == n || path[n] == '/')) {
    rel = path.substr(n);
  } else {
    // A path outside the root is opened whole with its links followed, and `rel` stays empty, so
    // only the identity of the place it leads to is compared.
    base = path;
  }
  // Links in the root's own path are followed; the strict rule begins below it. For the root "/in"
  // and the path "/in/a", "/in" is opened this way and "a" is then reached without links.
  const int fd = ::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  const int same = KEL_PinnedLeadsTo(fd, rel, device, inode);
  ::close(fd);
  return same;
}
