#pragma once
// The directory walk every engine runs on.
//
// KEL_ParseDirEx lists ONE directory and hands each entry to the caller's
// visitor; callers walk a tree by calling it again from their visitor for a
// subdirectory at depth + 1. Each call reads the directory once (getdents)
// and reads entry status relative to the directory's descriptor, then
// closes the descriptor before the first visit, so a deep walk holds no
// descriptors open.
//
// Order of one call: first the subdirectories, then the files (unless one of
// the two kinds is excluded by the flags), each kind in the order the file
// system returns it. A caller that wants a directory's subtree before its own
// files gets that from one call: recurse from the visitor for each
// subdirectory; the files follow once the subdirectories are done.
//
// Entries handed on are files and directories only: FIFOs, sockets and
// device nodes are reported (type KEL_ENTRY_OTHER, after the files, with
// their own status) only under KEL_PARSE_SPECIAL, for callers that copy
// them as what they are. A symbolic link to a directory is
// reported as that directory with isLink 1. Any other symbolic link, dangling
// or not, is a link entry: type file, isLink 1, the REPARSE_POINT attribute
// (kept whatever the flags) and the link's own status; it must never be
// opened or counted as the file it names. A
// subdirectory that is a mount point (another file system, or a bind mount
// of the same one: the kernel's mount-root mark or another mount id) is
// reported with isLink 1 (and isMount 1), so callers cross it only where they
// cross directory links, or, under KEL_PARSE_ENTER_MOUNTS, as a plain folder
// (isLink 0, isMount 1, in the visited set like any folder); one on
// a pseudo file system (proc, sysfs, cgroup ...) is not reported at all, and
// a walk started on one lists nothing.
//
// Loops: each subdirectory reported is added to a set of visited directories
// (device, inode); one already in the set is not reported again, so a link
// loop or a second path into the same tree never yields a file twice. Links
// and mount points enter the set only under KEL_PARSE_FOLLOW_LINKS (when the
// caller does not follow them, the real directory must still be reported).
// A caller walking several inputs, or on several threads, hands in one
// KEL_DirVisitSet for its whole run and marks each input directory in it
// itself (KEL_DirVisitSet::VisitPath); the walk then never clears it and
// never adds the listed directory. Without a set, a walk that starts at
// depth 0 on a thread begins a new set for that thread (with its root in it)
// and deeper calls add to it.
//
// Depth: a call at depth KEL_PARSE_MAX_DEPTH or deeper fails with 135 ("Too
// Many Nested Folders") without reading anything; callers recurse only
// through this call, so a walk never nests deeper than that.
//
// Thread safety: any number of threads may walk at once; the visited set is
// per thread unless the callers share one.

#include <cstdint>

#include "platform/dir/KEL_DirVisitor.h"
#include "platform/dir/KEL_FileInfo.h"

class KEL_DirVisitSet;
class KEL_StatAhead;

// Parse flags. What a flag asks for is filled in; what is not asked for is
// left zero, which lets the walk skip reading the status of files (the type
// getdents gives is enough to hand a regular file on; one name per folder
// is still looked up, so a folder that may be listed but not searched fails
// as it fails when every file's status is read).
enum : uint32_t {
  KEL_PARSE_FILE_ATTRIBUTES = 0x1,  // files carry their attribute word and owner id
  KEL_PARSE_FILE_TIMES = 0x2,       // files carry created/modified/accessed times
  KEL_PARSE_DIR_INFO = 0x4,         // directories carry attributes and times
  KEL_PARSE_SYSTEM = 0x8,           // admit system entries; Linux has none, so no effect
  KEL_PARSE_FILE_SIZE = 0x10,       // files carry their size
  KEL_PARSE_DIRS_ONLY = 0x20,       // report subdirectories only (the mask applies to them)
  KEL_PARSE_FILES_ONLY = 0x40,      // report files only
  KEL_PARSE_FOLLOW_LINKS = 0x80,    // the caller enters directory links and mount points
  KEL_PARSE_SPECIAL = 0x100,        // also report FIFOs, sockets and device nodes (type OTHER)
  KEL_PARSE_ENTER_MOUNTS = 0x200,   // mount points are plain folders to the caller (not links)
  KEL_PARSE_TELL_REVISITS = 0x400,  // a folder (no link) the walk has visited already under
                                    // another name comes to the caller (isRevisit 2)
                                    // instead of being passed over in silence
  KEL_PARSE_STATUS_LATER = 0x800,   // with stat helpers (KEL_ParseDirAt): regular files come
                                    // as without the file-status flags, each with the status
                                    // the helpers read for it by those flags (readAhead)
};

// Depth at which a walk gives up with 135.
constexpr unsigned long KEL_PARSE_MAX_DEPTH = 256;

struct tagKEL_DIR_ENTRY {
  const char* dirPath;   // the listed directory, exactly as the caller gave it
  const char* name;      // the entry's name (bytes as on disk)
  uint32_t type;         // KEL_ENTRY_FILE or KEL_ENTRY_DIRECTORY
  uint32_t attributes;   // see the flags
  uint64_t size;         // see the flags; 0 for directories
  tagKEL_FILE_DATE times;
  int isLink;            // 1 for a symbolic link or a mount point
  int isLast;            // 1 for the last file this call reports
  uint32_t uid;          // owner id (with KEL_PARSE_FILE_ATTRIBUTES, or for directories)
  uint64_t device;       // identity of the entry (of the target for a link);
  uint64_t inode;        //   0 for files whose status was not read
  int64_t modifiedEpoch; // modification time in seconds since the epoch, with the times
  uint32_t linkCount;    // names of the file (hard links); 0 when its status was not read
  int isMount;           // 1 for a folder that is a mount point
  tagKEL_FILE_STAMP stamp;  // the status as read, never cleared by the flags (mode 0:
                            // not read); a directory link's is its target's
  int isRevisit;  // 1 for a mount point entered (KEL_PARSE_ENTER_MOUNTS) that leads to a
                  // folder this walk already visited; 2 for any other folder visited
                  // already (KEL_PARSE_TELL_REVISITS): never to be walked (isLink is 1)
  // KEL_PARSE_STATUS_LATER: the status of a regular file handed on without
  // it, as KEL_StatWalkedFile reads it with the file-status flags (null when
  // that read failed or none was made: the caller reads it itself); the
  // errno of a failed read, else 0.
  const tagKEL_FILE_INFO* readAhead;
  int readAheadError;
};

// Lists `path` for `mask` (applied to files; to directories only with
// KEL_PARSE_DIRS_ONLY) and hands each entry to `visitor` (see
// KEL_DirVisitor.h). Returns 1 when the listing was read and every visit
// returned 1; else 0 with the error code in *error (when given) and as the
// thread's last error: the mapped errno when the directory cannot be opened
// or read (109 refused, 113 gone, 107 not a directory ...), 135 past the
// depth limit, or the visitor's code.
// `visited`: the run's set of visited directories (see Loops), or none.
int KEL_ParseDirEx(const char* path, const char* mask, uint32_t flags, unsigned long depth,
                   uint32_t* error, KEL_DirVisitor& visitor, KEL_DirVisitSet* visited = nullptr);

// KEL_ParseDirEx on the directory `name` of the open directory `atFd` (or
// `atFd` itself for "."), reported under `path`. Unless `flags` hold
// KEL_PARSE_FOLLOW_LINKS, `name` is not followed when it is a link (the
// open fails, 113/107 as for any folder that is gone or no folder), so a
// walk that opens each folder from its parent's descriptor never leaves
// the tree it started in. With `held`, the listed directory's descriptor
// (close-on-exec) is handed to the caller, who closes it; -1 on failure.
// With `held` and `ahead`, the statuses of the regular files the flags ask
// a status for are read by the helpers while the visitor walks the
// subfolders (the descriptor must stay open until the call returns), and
// each file is handed on once its status is there: same entries, same
// order. A file gone by then is passed over, any other failed read fails
// the listing; a name that is no longer a file or a link is passed over.
// While a fault is armed (KEL_FaultAnyArmed) the helpers are not used.
int KEL_ParseDirAt(int atFd, const char* name, const char* path, const char* mask,
                   uint32_t flags, unsigned long depth, uint32_t* error, KEL_DirVisitor& visitor,
                   KEL_DirVisitSet* visited = nullptr, int* held = nullptr,
                   KEL_StatAhead* ahead = nullptr);

// The status of `name` in the open folder `dirFd` (no link followed) as a
// walk with `flags` hands a file's on: for a walk that left a regular
// file's status unread (no KEL_PARSE_FILE_ATTRIBUTES, _TIMES or _SIZE), a
// caller reads it here once it needs it, with the flags it wants filled.
// What is there now decides the type: a link is a link entry, anything but
// a file keeps its own type (and the caller must not take it for the file
// it listed). 1 on success; 0 with *err set (errno; ENOENT when it is gone).
int KEL_StatWalkedFile(int dirFd, const char* name, uint32_t flags, tagKEL_FILE_INFO* info,
                       int* err);

// The same at depth 0.
int KEL_ParseDir(const char* path, const char* mask, uint32_t flags, uint32_t* error,
                 KEL_DirVisitor& visitor);

// ---------------------------------------------------------------------------
// One-level listing for a file browser (the navigator's directory reader).
//
// Unlike KEL_ParseDirEx it shows a folder as a person browses it: every
// entry of the one directory, in byte order of the names (the names are read
// and sorted first, then each entry's status is read as it is handed on, so
// the first row comes before the last status is read). FIFOs, sockets and
// device nodes are listed as files of size 0 with isSpecial 1 (callers must
// never open them: a FIFO would block the reader). isLink is set for symbolic
// links only: a link to a folder is a directory row, any other link a file
// row with the link's own status; a mount point is a plain folder. Names
// starting with "." are left out unless KEL_PARSE_SYSTEM is given; every
// other flag is ignored (the status is always read whole: one statx call).
struct tagKEL_LIST_ENTRY {
  const char* dirPath;    // the listed directory as the caller gave it
  const char* name;       // the entry's raw bytes
  uint32_t type;          // KEL_ENTRY_FILE or KEL_ENTRY_DIRECTORY
  uint32_t attributes;    // KEL_MakeFileAttributes of the entry
  uint64_t size;          // 0 for directories and special files
  tagKEL_FILE_DATE times; // local date-times; created = birth time, else modified
  int64_t createdEpoch;   // the same three times in seconds since the epoch
  int64_t modifiedEpoch;
  int64_t accessedEpoch;
  int isLink;             // 1 for a symbolic link
  int isSpecial;          // 1 for a FIFO, socket or device node
  int nameOnly;           // 1: the folder can be read but not entered, so
                          // only the name and the kind its listing gave are
                          // known (size, times 0, no attribute but the kind)
  uint32_t mode;          // the entry's own type and permission bits (a
                          // link's target's for a link to a folder); only
                          // the type for a name-only entry
};

// 1 when `path` is a folder this process may open for listing; else 0 with
// *err set to the errno of the refusal (EACCES for a folder it may not read).
int KEL_CanListDirectory(const char* path, int* err);

// Called on the listing thread once per entry. Return 1 to go on, 0 to stop
// (the listing then gives back *error, 116 when it was left 0).
using KEL_ListDirCallback = int (*)(const tagKEL_LIST_ENTRY* entry, uint32_t* error,
                                    void* context);

// Lists `path`. 1 when every entry was handed on; 0 with *error (and the
// thread's last error): the mapped errno when the directory cannot be opened
// or read, or the callback's code. An entry that vanished between the
// reading of the names and its status is skipped.
int KEL_ListDirLevel(const char* path, uint32_t flags, uint32_t* error,
                     KEL_ListDirCallback callback, void* context);

// For tests: while installed, the hook runs on the listing thread just
// before a directory's names are read (a test can hold a listing there as a
// hung network mount would). None removes it. Any thread may install it.
using KEL_ListDirHook = void (*)(void* context, const char* path);
void KEL_SetListDirHook(KEL_ListDirHook hook, void* context);
