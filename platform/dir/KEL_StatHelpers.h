#pragma once
// Internal helpers of the directory unit, shared by the walk, the listing
// and the single-file status call. Not for use outside platform/dir/.

#include <cstdint>

#include "platform/dir/KEL_FileInfo.h"

namespace kel_dir {

// Status of `name` relative to the directory descriptor `dirFd` (AT_FDCWD
// with a full path works too). `name` only serves the HIDDEN bit. A symbolic
// link to a directory gives the target's type, times and identity with
// isLink 1; any other link (dangling too) is a link entry: type file, isLink
// 1, REPARSE_POINT, and the link's own status (size = length of its text).
// Injected stat faults apply. 1 on success; 0 with *err set. With `mount`,
// the same status read also gives the mount id of what it describes (0 where
// the kernel has none) and whether the kernel marks it as a mount's root.
struct EntryMount {
  uint64_t id = 0;
  bool root = false;
};
int StatEntry(int dirFd, const char* path, const char* name, int wantBirthTime,
              tagKEL_FILE_INFO* info, int* err, EntryMount* mount = nullptr);

// True for file systems that are views of the kernel rather than stored data
// (proc, sysfs, cgroup, debugfs and the like): never walked, never listed as
// volumes. `fsType` is statfs's f_type.
bool IsPseudoFileSystemMagic(int64_t fsType);
// The same by the type name of /proc/self/mountinfo.
bool IsPseudoFileSystemName(const char* typeName);

}  // namespace kel_dir
