#pragma once
// File status as the rest of the system sees it: size, the synthesised
// attribute word, the three times and the owner.
//
// The attribute word keeps the bit values callers test for; on Linux it is
// built from the status record: READONLY when the owner write bit is clear,
// HIDDEN for names starting with ".", DIRECTORY, ARCHIVE for regular files,
// SPARSE when fewer blocks are allocated than the size needs, REPARSE_POINT
// for symbolic links, COMPRESSED and ENCRYPTED where the file system reports
// them, NORMAL only when no other bit is set. SYSTEM, OFFLINE and TEMPORARY
// are never set.
//
// Times are local date-times; "created" is the birth time where the file
// system keeps one, else the modification time.
//
// Thread safety: every function may be called from any thread.

#include <cstddef>
#include <cstdint>

#include "platform/time/KEL_Clock.h"

enum : uint32_t {
  KEL_FILE_ATTRIBUTE_READONLY = 0x1,
  KEL_FILE_ATTRIBUTE_HIDDEN = 0x2,
  KEL_FILE_ATTRIBUTE_SYSTEM = 0x4,
  KEL_FILE_ATTRIBUTE_DIRECTORY = 0x10,
  KEL_FILE_ATTRIBUTE_ARCHIVE = 0x20,
  KEL_FILE_ATTRIBUTE_NORMAL = 0x80,
  KEL_FILE_ATTRIBUTE_SPARSE = 0x200,
  KEL_FILE_ATTRIBUTE_REPARSE_POINT = 0x400,
  KEL_FILE_ATTRIBUTE_COMPRESSED = 0x800,
  KEL_FILE_ATTRIBUTE_ENCRYPTED = 0x4000,
};

// Created, modified and accessed times of a file (all zero when unknown).
struct tagKEL_FILE_DATE {
  tagKEL_DATE_TIME created;
  tagKEL_DATE_TIME modified;
  tagKEL_DATE_TIME accessed;
};

// A file's status as read, whatever the caller asked to have filled in: what
// an engine records to know later that it still has the same file in hand.
// mode is 0 when the status was not read.
struct tagKEL_FILE_STAMP {
  uint64_t size;
  int64_t mtimeSec;
  int64_t mtimeNsec;
  int64_t ctimeSec;
  int64_t ctimeNsec;
  uint32_t mode;  // st_mode
  uint32_t uid;   // st_uid
  uint32_t gid;   // st_gid
};

// Kinds of directory entries. Only files and directories are handed to
// callers; the others exist so a caller can tell why an entry was skipped.
enum : uint32_t {
  KEL_ENTRY_OTHER = 0,      // FIFO, socket, device node
  KEL_ENTRY_FILE = 1,
  KEL_ENTRY_DIRECTORY = 2,
};

struct tagKEL_FILE_INFO {
  uint32_t type;        // KEL_ENTRY_*; a link is a directory only when it leads to one
  uint32_t attributes;  // KEL_FILE_ATTRIBUTE_* word
  uint64_t size;        // bytes; 0 for directories
  tagKEL_FILE_DATE times;
  int isLink;           // 1 for a symbolic link
  uint32_t uid;         // owner's numeric id
  uint64_t device;      // st_dev of the file (of the target for a directory link)
  uint64_t inode;
  int64_t modifiedEpoch;  // modification time, whole seconds since the epoch (0 when times were not read)
  uint32_t linkCount;   // names the file has (hard links); 0 when not read
  tagKEL_FILE_STAMP stamp;  // of the entry itself, or of the target for a directory link
};

// Reads the status of `path` without following a final symbolic link first.
// A link to a directory gives the target's type, size and times with isLink
// 1; any other link (dangling too) is a link entry: type file, isLink 1, the
// REPARSE_POINT attribute and the link's own status, never the target's. 1 on success; 0 with the system's last
// error set (KEL_SetLastErrorFromErrno) when the path cannot be read.
int KEL_GetFileInfo(const char* path, tagKEL_FILE_INFO* info);
// The same for `path` relative to the folder open as `dirFd` (AT_FDCWD:
// as KEL_GetFileInfo).
int KEL_GetFileInfoAt(int dirFd, const char* path, tagKEL_FILE_INFO* info);

// Applies an attribute word to `path`: only READONLY has an effect on
// Linux. With it the write bits are cleared; without it the owner's write bit
// is set (attributes 0 make a file writable for its owner, never mode 0).
// A symbolic link has no mode of its own and is left as it is (its target is
// another file). 1 on success; 0 with the last error set, and in *error when
// given, otherwise.
int KEL_SetFileAttributes(const char* path, uint32_t attributes, uint32_t* error = nullptr);

// The attribute word for an entry called `name` with the given status parts.
// `statxAttributes`/`statxAttributesMask` are statx's stx_attributes words
// (0 when unknown).
uint32_t KEL_MakeFileAttributes(const char* name, uint32_t mode, uint64_t size,
                                uint64_t blocks512, int isLink, uint64_t statxAttributes,
                                uint64_t statxAttributesMask);

// Seconds since the epoch to a local date-time (zeros for 0).
void KEL_EpochToFileTime(int64_t epochSeconds, tagKEL_DATE_TIME* out);

// Owner name of the file (symbolic links are not followed: a link's own
// owner), written into `out` (always terminated). 1 on success; 0 with an
// empty `out` and the last error set when the file's status cannot be read.
int KEL_GetFileUser(const char* path, char* out, size_t outLength);

// Name of a user id: the account name from the password database, or the
// number as text when the id has no account. Lookups are cached per process;
// KEL_ClearUserNameCache empties the cache (tests, or a run that must see
// renamed accounts).
void KEL_GetUserNameOfId(uint32_t uid, char* out, size_t outLength);
void KEL_ClearUserNameCache();
