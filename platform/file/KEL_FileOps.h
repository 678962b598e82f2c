#pragma once
// File operations of the file engines: moving, removing folders, copying
// metadata, links and the compressed-name test.
//
// Every call returns 1 on success, else 0 with the system error code in
// *error (when given) and as the thread's last error; nothing is reported
// (the engines name the file in their own messages). Any thread may call
// them.

#include <cstdint>
#include <string>

struct stat;

// The error of a move between two file systems: the caller copies instead.
// Outside the 101..135 table so that no other failure reads as it.
inline constexpr uint32_t KEL_ERROR_NOT_SAME_DEVICE = 17;

// Moves `source` to `target` in one step on one file system. An existing
// target is replaced only when `replace` is non-zero, else the move fails
// with 128 and both stay as they were. Where the file system cannot refuse
// a replacement itself, a file is linked and unlinked instead.
int KEL_MoveFileEx(const char* source, const char* target, int replace, uint32_t* error = nullptr);
// The same for the entry `source` of the folder `sourceDir` and the entry
// `target` of `targetDir` (descriptors, or AT_FDCWD for paths), looked up
// from those folders only.
int KEL_MoveFileAt(int sourceDir, const char* source, int targetDir, const char* target,
                   int replace, uint32_t* error = nullptr);

// Removes one file or link entry (never what a link points to, never a
// folder): a plain unlink, nothing is overwritten first.
int KEL_DeleteFileEx(const char* path, uint32_t* error = nullptr);

// Removes an empty folder; 127 when it is not empty.
int KEL_DeleteDirectory(const char* path, uint32_t* error = nullptr);

// Removes `path` and, bottom-up, every subfolder that is or becomes empty.
// Never removes a file, a symbolic link or what it points to, or a mount
// point (a folder on another file system is left as it is). 127 when
// anything is left, unless `partial` is non-zero: then leftovers are no
// error. Other failures (a folder that cannot be read or removed for
// another reason) give their own error.
int KEL_DeleteDirectoryEx(const char* path, int partial, uint32_t* error = nullptr);

// Metadata bits of KEL_CopyFileMetaData.
enum : uint32_t {
  KEL_META_ATTRIBUTES = 0x1,   // the owner write bit (the read-only attribute)
  KEL_META_OWNER = 0x2,        // owner and group
  KEL_META_TIMES = 0x4,        // access and modification times (nanoseconds)
  KEL_META_ACL = 0x8,          // POSIX ACLs, and a folder's default ACL
  KEL_META_AUDIT = 0x20,       // no counterpart here: always succeeds
  KEL_META_DIR_TIMES = 0x100,  // a folder's times, set after its contents
  KEL_META_PERMISSIONS = 0x200,  // permission bits; set-id bits only with the owner
  KEL_META_XATTRS = 0x400,  // every other extended attribute it can set (user.,
                            // security., trusted.), as a move keeps them
};

// What a move keeps of every file and folder, whatever the copy options
// say: what `mv` keeps.
inline constexpr uint32_t KEL_META_ALL_MOVE = KEL_META_OWNER | KEL_META_PERMISSIONS |
                                              KEL_META_TIMES | KEL_META_ACL | KEL_META_XATTRS;

// Copies the metadata chosen by `bits` from `source` to `target` (symbolic
// links are not followed at the target). A bit that cannot be applied fails
// the call with its error; bits applied before it stay applied.
int KEL_CopyFileMetaData(const char* source, const char* target, uint32_t bits,
                         uint32_t* error = nullptr);
// The same onto the open file `fd` (fchown, fchmod, fsetxattr, futimens):
// the entry that was opened is the one changed, whatever its name meanwhile
// points to.
int KEL_CopyFileMetaDataFd(const char* source, int fd, uint32_t bits, uint32_t* error = nullptr);
// The same, going on past a bit that cannot be applied: *lost gets every
// bit that failed (0 when all were applied), *error the first failure's
// code. 1 only when nothing was lost.
int KEL_KeepFileMetaDataFd(const char* source, int fd, uint32_t bits, uint32_t* lost,
                           uint32_t* error = nullptr);
// The three above with the source given as a descriptor the caller holds
// on the very file (a plain one or O_PATH): nothing is looked up by name, so
// a folder swapped on the way meanwhile cannot feed another file's
// metadata.
int KEL_CopyFileMetaDataFrom(int sourceFd, const char* target, uint32_t bits,
                             uint32_t* error = nullptr);
int KEL_CopyFileMetaDataFdFrom(int sourceFd, int fd, uint32_t bits, uint32_t* error = nullptr);
int KEL_KeepFileMetaDataFdFrom(int sourceFd, int fd, uint32_t bits, uint32_t* lost,
                               uint32_t* error = nullptr);
// The two descriptor ones with the source's status as the caller last read
// it from that descriptor (no status read again).
int KEL_CopyFileMetaDataFdFromStatus(int sourceFd, const struct stat& status, int fd,
                                     uint32_t bits, uint32_t* error = nullptr);
int KEL_KeepFileMetaDataFdFromStatus(int sourceFd, const struct stat& status, int fd,
                                     uint32_t bits, uint32_t* lost, uint32_t* error = nullptr);

// A node (or link) made in a held folder: its device, inode and type
// (S_IFMT bits; 0 when not known): a freed inode number taken again by
// another kind of entry is not the node made.
struct KEL_NodeId {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint32_t type = 0;
};

// Makes the FIFO, socket or device node `name` in the folder held open as
// `dirFd` (mknodat), with the type and device number of the source node
// (`status`, read through the caller's descriptor `sourceFd`, O_PATH or
// plain) and its metadata `bits`, set through a descriptor of the node
// made (never by its name). The node must still be the one made when it
// is taken: a link or another entry put under the name fails the call
// with KEL_ERR_DEST_CHANGED and is left where it is. Without KEL_META_PERMISSIONS
// the node gets the source's permission bits without set-id and sticky
// bits. *made gets the node's identity for KEL_CommitNodeAt. With `lost`
// given a bit that cannot be kept does not fail the node (only its mode
// does): *lost gets those bits. On failure nothing is left.
int KEL_MakeNodeAt(int dirFd, const char* name, int sourceFd, const struct stat& status,
                   uint32_t bits, uint32_t* lost, KEL_NodeId* made, uint32_t* error = nullptr);
// Renames the entry `name` of the held folder `dirFd` to `target` in the
// same folder (KEL_MoveFileAt; AT_FDCWD: both are paths), only while
// `name` is still the entry
// `made` (KEL_ERR_DEST_CHANGED for a link or another entry put there).
int KEL_CommitNodeAt(int dirFd, const char* name, const char* target, const KEL_NodeId& made,
                     int replace, uint32_t* error = nullptr);
// Removes the entry `name` of the held folder `dirFd` only while it is
// still the entry `made` (a temporary file or node the caller made, after a
// failure). An entry put under the name meanwhile is left where it is and
// logged. 1 when removed (or already gone), 0 when left.
int KEL_RemoveMadeAt(int dirFd, const char* name, const KEL_NodeId& made);
// Tests: runs right after KEL_MakeNodeAt made a node, before it is taken
// and its metadata set (null: none). Set while no node is being made.
using KEL_NodeMadeHook = void (*)(void* context, int dirFd, const char* name);
void KEL_SetNodeMadeHook(KEL_NodeMadeHook hook, void* context);

// The names of the metadata `lost` (bits of KEL_CopyFileMetaData) for a
// report of what a move could not keep: "Owner, Permissions, ACL, Extended
// Attributes, Times" (those lost, in that order); "" for none.
std::string KEL_LostMetaDataNames(uint32_t lost);

// Makes `link` a symbolic link to `target`.
int KEL_CreateLink(const char* target, const char* link, uint32_t* error = nullptr);
// Makes `target` a symbolic link with the same content as the link `source`
// (the link is copied, not what it points to). Like KEL_CreateLink, an
// existing `target` is never replaced: the call fails with 128.
int KEL_CopyLinkFile(const char* source, const char* target, uint32_t* error = nullptr);

// 1 when the name's extension is one of the compressed or archive formats
// (compared ASCII-case-insensitively); every engine uses this one list.
int KEL_IsCompressedFile(const char* name);
