#pragma once
// Acting on the file a scan saw, and on nothing else.
//
// Every engine that deletes, moves, renames, wipes or changes the
// attributes of files it scanned goes through these helpers. A file is
// reached from a folder descriptor ("pinned folder") opened one component
// at a time from the run's root folder without following a link
// (openat with O_NOFOLLOW | O_DIRECTORY), and every change is made relative
// to that descriptor (unlinkat, renameat, fstatat with AT_SYMLINK_NOFOLLOW).
// A folder swapped for a link after the scan therefore fails the open
// instead of leading outside the tree, and a folder renamed away keeps being
// the folder the descriptor holds.
//
// Just before a file is changed, its current identity is compared with the
// identity recorded when it was scanned (device, inode, size, nanosecond
// modification and change times): a file replaced or written to since is
// left alone and the call fails with KEL_PINNED_ERR_CHANGED. A file that
// had several names is still the scanned one when only its change time
// moved (KEL_StillScannedFile): removing another of its names moves it.
//
// Mount points: an entry is a mount point when it is the root of a mount
// (the kernel's mount-root attribute, or a mount id or device other than
// its folder's) or its path is in the mount list (/proc/self/mountinfo,
// bind mounts included). Walks that change files never enter one.
//
// Errors are the code base's error codes (KEL_MapErrno for a failed system
// call). All functions return 1 on success and 0 with *error set (error may
// be null); on 0 nothing was changed unless the function says otherwise.
//
// Threads: the functions keep no shared state; a KEL_PinnedDir is used by
// one thread at a time (it may be handed from one thread to another), or
// only read by several (a run's held inputs): the one thing it learns by
// itself, its folder's own status (FolderStatus), is kept in atomics. A
// KEL_MountList is read-only after Load and may be shared by readers.
//
// Ownership: a KEL_PinnedDir owns its descriptor and closes it when it goes
// (or on Close / another Open*); Release hands the descriptor to the caller.
// Descriptors returned by OpenRead / OpenWrite belong to the caller, who
// closes them. All descriptors are opened close-on-exec.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/dir/KEL_FileInfo.h"

struct stat;
class KEL_Event;
class KEL_ProcessLog;
class KEL_ProcessOptions;

// The file is not the scanned one any more (replaced, grown, written to),
// or is not the kind of entry the call acts on. "Error Accessing File".
inline constexpr uint32_t KEL_PINNED_ERR_CHANGED = 126;
// A path outside the root, or with a "." or ".." component.
inline constexpr uint32_t KEL_PINNED_ERR_OUTSIDE = 119;
// A folder on the way is a link or no folder any more. "Path Not Found".
inline constexpr uint32_t KEL_PINNED_ERR_NOT_FOLDER = 107;

// A folder on the way is a mount point and the call does not cross one.
// "File In Use".
inline constexpr uint32_t KEL_PINNED_ERR_MOUNT = 111;
// An input folder's path no longer leads to the folder the run scanned
// (its device and inode). "Source Directory Changed Since It Was Scanned".
inline constexpr uint32_t KEL_PINNED_ERR_INPUT_CHANGED = 137;

// What identifies a scanned file. Record it at scan time (KEL_FileIdentityOf
// on the lstat/fstatat result) and compare with KEL_SameScannedFile.
struct KEL_FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t mtimeSec = 0;
  int64_t mtimeNsec = 0;
  int64_t ctimeSec = 0;
  int64_t ctimeNsec = 0;
  uint32_t mode = 0;   // st_mode: type and permission bits (not compared)
  uint32_t links = 0;  // st_nlink (not compared)
};

void KEL_FileIdentityOf(const struct stat& st, KEL_FileIdentity* out);
// The identity in a status the walk read (device, inode and link count as
// it gave them); 0, leaving `out` alone, when the walk read none.
int KEL_FileIdentityOfStamp(uint64_t device, uint64_t inode, uint32_t links,
                            const tagKEL_FILE_STAMP& stamp, KEL_FileIdentity* out);
// lstat of `path` (no link followed) / fstat of `fd`.
int KEL_FileIdentityOfPath(const char* path, KEL_FileIdentity* out, uint32_t* error);
int KEL_FileIdentityOfFd(int fd, KEL_FileIdentity* out, uint32_t* error);
// 1 when device, inode, size and both nanosecond times agree.
int KEL_SameScannedFile(const KEL_FileIdentity& scanned, const KEL_FileIdentity& now);
// 1 when device and inode agree (the same file, maybe changed).
int KEL_SameInode(const KEL_FileIdentity& a, const KEL_FileIdentity& b);
// KEL_SameScannedFile that allows for hard links: a file that had more than
// one name when it was scanned is still the scanned file when node, size
// and modification time agree and only its change time moved (removing or
// renaming another of its names moves it).
int KEL_StillScannedFile(const KEL_FileIdentity& scanned, const KEL_FileIdentity& now);

// The mount points of this process's mount namespace, read once.
class KEL_MountList {
 public:
  // Reads /proc/self/mountinfo (octal escapes decoded). 0 when it cannot be
  // read: the list is then empty and only the descriptor tests apply.
  int Load();
  // 1 when `path` (absolute, no trailing slash but for "/") is a mount point.
  int IsMountPoint(const char* path) const;
  // 1 when a mount point lies strictly below the folder `path`.
  int HasMountBelow(const char* path) const;
  const std::vector<std::string>& GetMountPoints() const { return m_points; }

 private:
  std::vector<std::string> m_points;  // sorted
};

// 1 when the absolute `path` is a mount point now (reads the mount list and
// asks the kernel). For one-off checks; walks keep a KEL_MountList.
int KEL_IsMountPoint(const char* path);

class KEL_PinnedDir {
 public:
  KEL_PinnedDir() = default;
  // Adopts `fd` (a folder descriptor, or -1).
  explicit KEL_PinnedDir(int fd) : m_fd(fd) {}
  ~KEL_PinnedDir();
  KEL_PinnedDir(KEL_PinnedDir&& other) noexcept;
  KEL_PinnedDir& operator=(KEL_PinnedDir&& other) noexcept;
  KEL_PinnedDir(const KEL_PinnedDir&) = delete;
  KEL_PinnedDir& operator=(const KEL_PinnedDir&) = delete;

  int IsOpen() const { return m_fd >= 0 ? 1 : 0; }
  int Fd() const { return m_fd; }
  // The held folder's own device, inode and mount (one statx, then kept:
  // what a descriptor holds never changes). 0 when it cannot be read.
  int FolderStatus(uint64_t* device, uint64_t* inode) const;
  void Close();
  // Gives up the descriptor to the caller (-1 when none).
  int Release();

  // Opens the folder `root` itself. Links in the root's own path are
  // followed: the root is what the user chose. Nothing below it is.
  int OpenRoot(const char* root, uint32_t* error);
  // Opens `path`, which is `rootPath` or lies below it, from the open
  // folder `root` (the descriptor of `rootPath`) one folder at a time
  // without following a link. `rootPath` may end in "/". A path outside
  // the root or with "." / ".." fails with KEL_PINNED_ERR_OUTSIDE; a link
  // or non-folder on the way with KEL_PINNED_ERR_NOT_FOLDER.
  int OpenBelow(const KEL_PinnedDir& root, const char* rootPath, const char* path,
                uint32_t* error);
  // OpenBelow that also refuses (KEL_PINNED_ERR_MOUNT) to cross a mount
  // point below the root (a mount root, another mount id or device), as
  // walks that change files must.
  int OpenBelowNoMounts(const KEL_PinnedDir& root, const char* rootPath, const char* path,
                        uint32_t* error);
  // OpenBelow for runs that enter folder links: from the open `root`, one
  // folder at a time, a link on the way followed as a walk that enters
  // links followed it (mount points crossed as such a walk crosses them).
  // The root itself is never looked up again by its path.
  int OpenBelowFollowing(const KEL_PinnedDir& root, const char* rootPath, const char* path,
                         uint32_t* error);
  // OpenRoot(rootPath) then OpenBelow: the folder `path` pinned from its root.
  int OpenPath(const char* rootPath, const char* path, uint32_t* error);
  // Opens the child folder `name` of `parent` without following a link.
  int OpenChild(const KEL_PinnedDir& parent, const char* name, uint32_t* error);
  // OpenChild that also refuses (KEL_PINNED_ERR_MOUNT) a child that is a
  // mount point (a mount root, another mount id or device than `parent`):
  // the folder opened is the one checked.
  int OpenChildNoMounts(const KEL_PinnedDir& parent, const char* name, uint32_t* error);

  // fstatat of the entry `name` (no link followed), or of the folder itself
  // when `name` is null or "".
  int Stat(const char* name, KEL_FileIdentity* out, uint32_t* error) const;
  // 1 when `name` is the scanned file (KEL_SameScannedFile); 0 with
  // KEL_PINNED_ERR_CHANGED when it changed, the stat error when it is gone.
  int IsScanned(const char* name, const KEL_FileIdentity& scanned, uint32_t* error) const;
  // Stat of the entry `name` (no link followed) and, from the same call,
  // whether it is a mount point (*mountPoint: as IsMountPoint without the
  // mount list).
  int StatEntry(const char* name, KEL_FileIdentity* out, int* mountPoint, uint32_t* error) const;

  // Opens the regular file `name` for reading: O_NOFOLLOW, non-blocking
  // open (a FIFO swapped in cannot hang the caller; the returned descriptor
  // is switched back to blocking), refused (KEL_PINNED_ERR_CHANGED) when it
  // is no regular file or, with `scanned`, not the scanned file. Returns the
  // descriptor, or -1 with *error.
  int OpenRead(const char* name, const KEL_FileIdentity* scanned, uint32_t* error) const;
  // The same for writing in place (O_WRONLY, no truncation), as a wiper
  // needs: refused also when the file has more than one hard link.
  int OpenWrite(const char* name, const KEL_FileIdentity* scanned, uint32_t* error) const;

  // Removes the entry `name` (a file, link, FIFO... never a folder). With
  // `scanned`, only when it is still the scanned file.
  int Unlink(const char* name, const KEL_FileIdentity* scanned, uint32_t* error) const;
  // Removes the empty folder `name` (a link of that name is not followed:
  // it fails with KEL_PINNED_ERR_NOT_FOLDER).
  int RemoveDir(const char* name, uint32_t* error) const;
  // Renames `name` to `toName` in the pinned folder `to` (which may be this
  // one). With `scanned`, only when `name` is still the scanned file. With
  // `noReplace`, an existing `toName` fails with 128 (File Already Exists).
  int Rename(const char* name, const KEL_PinnedDir& to, const char* toName,
             const KEL_FileIdentity* scanned, int noReplace, uint32_t* error) const;
  // Sets the permission bits of `name` without following a link (a link
  // fails with KEL_PINNED_ERR_CHANGED). With `scanned`, only the scanned file.
  int Chmod(const char* name, uint32_t mode, const KEL_FileIdentity* scanned,
            uint32_t* error) const;
  // Adds the owner's write bit when it is missing (before a delete of a
  // read-only file, as the engines do). Links are left as they are.
  int MakeWritable(const char* name, uint32_t* error) const;

  // 1 when the entry `name` is a mount point: the kernel marks it as a
  // mount root, or its mount id or device differs from this folder's, or
  // `fullPath` (its absolute path, may be null) is in `mounts` (may be null).
  int IsMountPoint(const char* name, const char* fullPath, const KEL_MountList* mounts) const;

 private:
  int OpenChain(const KEL_PinnedDir& root, const char* rootPath, const char* path, bool noMounts,
                uint32_t* error, bool follow = false);
  // The folder's mount id (0 when the kernel gives none) and device, read
  // once per descriptor.
  int FolderMount(uint64_t* mountId, uint64_t* device) const;
  // Keeps what a statx of the descriptor itself said.
  void KeepFolderStatus(uint64_t device, uint64_t inode, uint64_t mountId) const;
  void ForgetFolderStatus();

  int m_fd = -1;
  // The folder's own status (FolderStatus), once read: m_known is set last.
  mutable std::atomic<uint32_t> m_known{0};
  mutable std::atomic<uint64_t> m_device{0};
  mutable std::atomic<uint64_t> m_inode{0};
  mutable std::atomic<uint64_t> m_mountId{0};
};

// The input folders of one run, each opened once when the run starts (links
// in the input's own path followed: the input is what the user chose) with
// its device and inode recorded. Everything the run changes or reads below
// an input is reached from the held descriptor, so an input renamed away
// and replaced by a link mid-run keeps being the folder that was scanned.
//
// Threads: Pin*, Clear by the run's owner before its workers start and
// after they end; Find and GetIdentity from any thread meanwhile (the held
// descriptors are only read: openat on a shared descriptor is safe).
class KEL_PinnedInputs {
 public:
  KEL_PinnedInputs() = default;
  KEL_PinnedInputs(const KEL_PinnedInputs&) = delete;
  KEL_PinnedInputs& operator=(const KEL_PinnedInputs&) = delete;

  // Opens the folder `path` unless it is held already. 0 with *error when
  // it cannot be opened.
  int Pin(const char* path, uint32_t* error);
  // Opens `path` again for a run that acts on an earlier scan: refused with
  // KEL_PINNED_ERR_INPUT_CHANGED unless it leads to `device`, `inode`.
  int PinExpected(const char* path, uint64_t device, uint64_t inode, uint32_t* error);
  // The held folder of the input `path` (trailing slashes ignored), or null.
  const KEL_PinnedDir* Find(const char* path) const;
  // Device and inode recorded for `path`; 0 when it is not held.
  int GetIdentity(const char* path, uint64_t* device, uint64_t* inode) const;
  void Clear() { m_inputs.clear(); }

 private:
  struct Input {
    std::string path;
    KEL_PinnedDir dir;
    uint64_t device = 0;
    uint64_t inode = 0;
  };
  const Input* FindInput(const char* path) const;
  std::vector<Input> m_inputs;
};

// The folder of the last file a worker acted on, pinned from the run's held
// input: files of one folder come one after another, so the chain
// (openat O_NOFOLLOW | O_DIRECTORY, no mount point crossed) is opened once
// per folder, and a sibling folder is reached from the held parent the
// chain already has (the parent's path confirmed to lead to it still).
// While the folder's path still leads to the pinned folder (one fstatat) it
// is kept; anything else opens the chain again from the held input, where a
// folder swapped for a link fails. The path is confirmed on every Get, or,
// after BeginBatch, on the first Get of a folder in each batch of files
// handed over together. One per worker.
class KEL_PinnedFolderCache {
 public:
  // The pinned folder `folder` (absolute, `root` or below it) of the run's
  // input `root`. Null with *error: KEL_PINNED_ERR_INPUT_CHANGED when
  // `root` is not a held input, else the chain's error. Mount points below
  // the root are refused unless `crossMounts` (a copy reads through them as
  // its walk entered them; nothing that changes files may).
  const KEL_PinnedDir* Get(const KEL_PinnedInputs& inputs, const std::string& root,
                           const std::string& folder, uint32_t* error, int crossMounts = 0);
  // The held parent of the folder Get gave last, and that folder's name in
  // it; null when that folder is the input itself or none is held.
  const KEL_PinnedDir* GetParent(std::string* name) const;
  // A new batch of files: each folder's path is confirmed once in it.
  void BeginBatch();
  // The folder Get gave last is gone (removed): its parent stays held.
  void Forget();
  void Clear();

 private:
  // Confirms that the path of the chain's first `depth` folders still leads
  // to the deepest of them.
  bool Confirm(size_t depth) const;

  const KEL_PinnedDir* m_top = nullptr;  // the held input (the run's)
  std::vector<KEL_PinnedDir> m_chain;    // the folders below it, in order
  std::vector<std::string> m_names;      // their names
  std::string m_root;
  std::string m_folder;
  int m_crossMounts = 0;
  bool m_batches = false;    // BeginBatch was called: confirm once per batch
  bool m_confirmed = false;  // the current folder's path confirmed in this batch
};

// The input root of a task as a held-input key: `root` without trailing
// slashes when `path` lies strictly below it (both absolute), else "".
std::string KEL_PinnedRootOf(const char* root, const char* path);

// Splits the absolute `path` into its folder and last name ("/a/b" gives
// "/a" and "b"; "/a" gives "/" and "a"). 0 for "/" or a path without "/".
int KEL_SplitPinnedPath(const char* path, std::string* folder, std::string* name);

// The hard-linked files a wiping run removes: each file's content is wiped
// once, through the last of its names the run reaches; the names before it
// are only unlinked (they show the same data the last one still does). A
// file whose last name the run never reaches (other names outside its
// list, a failed wipe, a stop) is not wiped: LogNotWiped says so for each
// name removed without it. One per run, shared by its workers.
class KEL_WipeOnce {
 public:
  KEL_WipeOnce() = default;
  KEL_WipeOnce(const KEL_WipeOnce&) = delete;
  KEL_WipeOnce& operator=(const KEL_WipeOnce&) = delete;

  // Logs "File Not Wiped - the file has other hard links" for every name
  // removed unwiped whose file was not wiped after, and forgets them all.
  void LogNotWiped(KEL_ProcessLog* log, uint32_t logType);
  void Clear();

 private:
  friend struct KEL_WipeOnceAccess;
  std::mutex m_mutex;  // guards m_unwiped; held while one name is judged and removed
  // (device, inode) -> names removed without a wipe.
  std::map<std::pair<uint64_t, uint64_t>, std::vector<std::string>> m_unwiped;
};

// The one-step delete of a scanned file for engines that hold full paths:
// pins the folder of the absolute `path` from `rootPath` (OpenRoot, then
// OpenBelowNoMounts: no link and no mount point below the root is crossed),
// checks the entry is the scanned one when `scanned` is given (an entry
// that is a link is removed as a link, never followed), makes a regular
// file writable for its owner when `attributes` is not 0, wipes it when the
// options' wipe switch is on (a file with other hard links is only
// unlinked; `log`, when given, gets "File Not Wiped" under `logType`),
// checks it is still the same file and unlinks it. A file whose wipe fails
// or that changed is never deleted; a folder is refused (117).
// With a null or empty `rootPath`, the path's own folder is opened with its
// links followed and only the last name is pinned (callers that have no
// scanned root; `path` may then be relative).
// 1 when the name was removed; 0 with *error otherwise.
int KEL_PinnedDeleteFile(const char* rootPath, const char* path, const KEL_FileIdentity* scanned,
                         uint32_t attributes, const KEL_ProcessOptions* options,
                         KEL_Event* cancel, uint32_t* error, KEL_ProcessLog* log = nullptr,
                         uint32_t logType = 7);

// The same steps for a file in an already pinned folder (`dir`, entry
// `name`); `displayPath` names the file in log entries. With `once` (a
// wiping run's table), a file of several names is wiped once, through its
// last name (see KEL_WipeOnce).
int KEL_PinnedDeleteAt(const KEL_PinnedDir& dir, const char* name, const char* displayPath,
                       const KEL_FileIdentity* scanned, uint32_t attributes,
                       const KEL_ProcessOptions* options, KEL_Event* cancel, uint32_t* error,
                       KEL_ProcessLog* log = nullptr, uint32_t logType = 7,
                       KEL_WipeOnce* once = nullptr);

// KEL_PinnedDeleteAt for callers whose record of the scanned file is less
// than a full identity: `accept` judges the entry's status (read once, no
// link followed) and gives 0 to go on or the error code to fail with.
using KEL_PinnedAccept = std::function<uint32_t(const KEL_FileIdentity& now)>;
int KEL_PinnedDeleteAtIf(const KEL_PinnedDir& dir, const char* name, const char* displayPath,
                         const KEL_PinnedAccept& accept, uint32_t attributes,
                         const KEL_ProcessOptions* options, KEL_Event* cancel, uint32_t* error,
                         KEL_ProcessLog* log = nullptr, uint32_t logType = 7,
                         KEL_WipeOnce* once = nullptr);

// Removes the folder `name` of `parent` with everything below it, reached
// through descriptors only, so a tree deeper than PATH_MAX goes too: no link
// is followed (a link is removed as a link), no mount point is entered or
// removed (it stays, with KEL_PINNED_ERR_MOUNT), and every file goes through
// KEL_PinnedDeleteAt (wiping as the options say). `displayPath` names the
// folder in log entries. *removed gets the files removed and *left those
// (and the mount points) that stay; a stop leaves the rest. 1 when
// everything went.
int KEL_PinnedRemoveTree(const KEL_PinnedDir& parent, const char* name, const char* displayPath,
                         const KEL_ProcessOptions* options, KEL_Event* cancel, uint64_t* removed,
                         uint64_t* left, uint32_t* error, KEL_ProcessLog* log = nullptr,
                         uint32_t logType = 7, KEL_WipeOnce* once = nullptr);

// Removes the folder `name` of `parent` and, bottom-up, every subfolder of
// it that is or becomes empty, through descriptors: files, links and mount
// points stay (and the folders holding them). 127 when anything is left,
// unless `partial`; other failures give their own code.
int KEL_PinnedRemoveEmptyTree(const KEL_PinnedDir& parent, const char* name, int partial,
                              uint32_t* error);

// Removes the folder `path` (the held input `root` or a folder below it)
// through the held input: a folder below from its parent pinned from the
// input (no link, no mount point crossed), the input itself from its own
// parent and only while its path still leads to the folder held
// (KEL_PINNED_ERR_INPUT_CHANGED otherwise). With `tree` its subfolders that
// are or become empty go too (KEL_PinnedRemoveEmptyTree, `partial` as
// there); else it must be empty (127). A mount point never goes (an input
// that is one: KEL_PINNED_ERR_MOUNT, unless `partial`). 0 or the error
// code.
uint32_t KEL_PinnedRemoveInputFolder(const KEL_PinnedInputs& inputs, const char* root,
                                     const char* path, int tree, int partial);

// Removes the empty folder `path` (`rootPath` or below it) through its
// pinned parent: no link and no mount point below the root is crossed, a
// link in the folder's place is not followed (KEL_PINNED_ERR_NOT_FOLDER),
// and a mount point is never removed (KEL_PINNED_ERR_MOUNT). 127 when the
// folder is not empty. The root itself is removed from its own parent.
int KEL_PinnedRemoveDir(const char* rootPath, const char* path, uint32_t* error);

// 1 when the folder `rel` below the open folder `rootFd` ("" for the root
// itself) is now the folder (device, inode), reached without following a
// link anywhere on the way (openat2 with RESOLVE_NO_SYMLINKS, or one name at
// a time where the kernel has none). For checks that a held folder's path
// still leads to it: a folder moved away and a link put in its place (or in
// the place of any folder above it) no longer does.
int KEL_PinnedLeadsTo(int rootFd, const std::string& rel, uint64_t device, uint64_t inode);
// Opens the folder `rel` below the open folder `rootFd` ("" for the root
// itself) the way KEL_PinnedLeadsTo follows it (no link anywhere on the way,
// never above the root): an O_PATH descriptor that serves as the folder of
// openat and fstatat (the caller closes it), or -1.
int KEL_PinnedOpenBeneath(int rootFd, const std::string& rel);
// What KEL_PinnedOpenNoLinks does when openat2 is refused with EPERM (a
// system-call filter that does not know the call): walk one name at a time
// as where the kernel has no openat2 (and keep walking in later calls), or
// fail with EPERM.
enum class KEL_Openat2Refused { kWalk, kFail };
// Opens the folder `rel` below the open folder `rootFd` with no link
// followed anywhere on the way and never above the root: openat2
// (RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH) with `rel` as it is, or, where
// the kernel has none, one name at a time (O_NOFOLLOW, empty names passed
// over, "." and ".." refused with EXDEV). An O_PATH descriptor (the caller
// closes it), or -1 with errno: ELOOP for a link on the way.
int KEL_PinnedOpenNoLinks(int rootFd, const std::string& rel, KEL_Openat2Refused refused);
// The same from the folder `rootPath` opened by its path (links in the
// root's own path followed, as KEL_PinnedDir::OpenRoot does). A `path` not
// at or below `rootPath` is taken as a root of its own.
int KEL_PinnedPathLeadsTo(const std::string& rootPath, const std::string& path, uint64_t device,
                          uint64_t inode);
