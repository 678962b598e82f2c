#pragma once
// The list of disk volumes: every mounted file system that holds data, taken
// from /proc/self/mountinfo with its sizes from statvfs.
//
// Kinds: 1 local disk (a block-device file system), 2 CD or DVD (iso9660,
// udf, /dev/sr*), 3 removable (the block device says so in sysfs), 4 network
// (nfs, cifs, sshfs ...), 5 RAM disk (tmpfs), 6 floppy (/dev/fd*). Pseudo
// file systems (proc, sysfs, cgroup, devtmpfs ...) and tmpfs mounts below
// /dev, /proc, /sys and /run are left out; a file system mounted in several
// places is listed once, at its first mount point.
//
// The serial number is a 32-bit value folded from the file system id, stable
// as long as the file system keeps its id, and never 0.
//
// Thread safety: any thread may call these functions.

#include <cstdint>
#include <string>
#include <vector>

enum : uint32_t {
  KEL_VOLUME_LOCAL = 1,
  KEL_VOLUME_OPTICAL = 2,
  KEL_VOLUME_REMOVABLE = 3,
  KEL_VOLUME_NETWORK = 4,
  KEL_VOLUME_RAMDISK = 5,
  KEL_VOLUME_FLOPPY = 6,
};

struct tagKEL_DISK_VOLUME {
  uint32_t kind;       // KEL_VOLUME_*
  int valid;           // 1 when the record was filled
  int ready;           // 1 when statvfs answered
  int readOnly;        // 1 for a read-only mount
  char device[256];    // the mount's source ("/dev/sda1", "server:/export")
  char rootPath[256];  // the mount point ("/", "/home")
  char fsType[256];    // the file system type ("ext4")
  char label[256];     // the file system label, empty when none is known
  uint32_t serial;     // never 0
  uint64_t totalBytes;
  uint64_t freeBytes;  // bytes available to unprivileged users
  uint64_t deviceId;   // st_dev of the file system (makedev of its major:minor)
};

// Fills `volumes` (cleared first). 1 on success; 0 with a report when the
// mount table cannot be read.
int KEL_GetDiskVolumeList(std::vector<tagKEL_DISK_VOLUME>* volumes);

// The volume that holds `path` (the longest mount point above it). 1 on
// success; 0 with the last error set when the path cannot be read.
int KEL_GetDiskVolumeInfo(const char* path, tagKEL_DISK_VOLUME* volume);

// 1 when `path` is the mount point of a listed volume.
int KEL_IsDiskRoot(const char* path);

// Total and free (available) bytes of the file system holding `path`.
int KEL_GetFileSystemInfo(const char* path, uint64_t* totalBytes, uint64_t* freeBytes);
// For tests: while installed, KEL_GetFileSystemInfo gives what the hook
// gives (its result, and the figures it fills) instead of asking the
// kernel. None restores the real call. Any thread may install it.
using KEL_FileSystemInfoHook = int (*)(void* context, const char* path, uint64_t* totalBytes,
                                       uint64_t* freeBytes);
void KEL_SetFileSystemInfoHook(KEL_FileSystemInfoHook hook, void* context);

// A field of the mount list (/proc/self/mountinfo: a mount point, a root
// in the file system, a source) as the name it stands for: the kernel
// writes blanks, tabs, line feeds and backslashes as \ooo. Anything that
// is no such escape stays as it is.
std::string KEL_UnescapeMountField(const std::string& field);

// For tests: while set, the volume list is read from this file (a fixture
// written in /proc/self/mountinfo's format) instead of the kernel's mount
// table. None or "" restores the kernel's. Any thread may set it.
void KEL_SetMountInfoPath(const char* path);

// The serial number for a file system id and device (exposed for tests).
uint32_t KEL_MakeVolumeSerial(uint64_t fsid, uint64_t device);
