#pragma once
// Fault injection for tests: the platform layer asks KEL_FaultHit at each
// open, read, write, directory read, stat and allocation it makes; a test arms
// a kind so that the Nth such call from now on fails with a chosen errno.
// Unarmed, a check is one relaxed atomic load.
//
// Thread safety: arming and checking may happen on any threads; the Nth call
// is counted across all threads of the process.

#include <cstdint>

enum KEL_FaultKind : int {
  KEL_FAULT_OPEN = 0,     // opening a file or directory
  KEL_FAULT_READ,         // reading file data
  KEL_FAULT_WRITE,        // writing file data
  KEL_FAULT_DIRREAD,      // listing a directory
  KEL_FAULT_STAT,         // reading a file's status (size, times, owner)
  KEL_FAULT_ALLOC,        // pool pages and other large allocations
  KEL_FAULT_CONNECT,      // opening a network connection
  KEL_FAULT_WATCH,        // adding a directory watch or reading its changes;
                          //   EOVERFLOW at a read stands for a lost change queue
  KEL_FAULT_RENAME,       // renaming or moving an entry
  KEL_FAULT_UNLINK,       // removing a file
  KEL_FAULT_RMDIR,        // removing a folder
  KEL_FAULT_MKDIR,        // making a folder
  KEL_FAULT_META_OWNER,   // copying owner and group
  KEL_FAULT_META_TIMES,   // copying access and modification times
  KEL_FAULT_META_ACL,     // copying access control lists
  KEL_FAULT_META_MODE,    // copying permission bits
  KEL_FAULT_GZWRITE,      // writing or finishing a gzip stream
  KEL_FAULT_SHORTREAD,    // a block read meets the end of the file early
  KEL_FAULT_DIRECT,       // an unbuffered (O_DIRECT) open or write is refused
  KEL_FAULT_LINK,         // making a symbolic link
  KEL_FAULT_KIND_COUNT
};

// Arms `kind`: calls nth, nth+1, ..., nth+count-1 (1-based, counted from now)
// fail with `err`. count 0 means every call from the nth on.
void KEL_FaultArm(KEL_FaultKind kind, uint32_t nth, int err, uint32_t count = 1);
// Disarms one kind, or every kind.
void KEL_FaultDisarm(KEL_FaultKind kind);
void KEL_FaultDisarmAll();
// Number of calls of `kind` seen since it was last armed.
uint32_t KEL_FaultCalls(KEL_FaultKind kind);

// 1 while any kind is armed: a fast path that makes no platform call a
// fault could hit (a copy inside the kernel) steps aside then.
int KEL_FaultAnyArmed();

// Called by the platform layer before the real call: 0 to go on, or the errno
// value the call must fail with (the caller sets errno to it).
int KEL_FaultHit(KEL_FaultKind kind);
