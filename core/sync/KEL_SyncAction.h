#pragma once
// The action records of a synchronisation: one per decision of the scanner
// (what must happen so that the destination agrees with the source), handed
// to the manager in the order they were made and, after a preview scan,
// kept in the report's action list.
//
// Ids are those of the report's path table; -1 where a side has none.
// File actions are types 1, 2, 5 and 6, directory actions 3, 4, 7 and 8.
//
// Ownership: a record and its name live in the report's pool (preview) or
// in the manager's set of reusable records (streamed run), whose records
// carry their own name space (nameBuffer) so a streamed run's memory stays
// flat. Nobody frees a record one by one.

#include <atomic>
#include <cstdint>

#include "core/pipeline/KEL_PinnedFile.h"

enum : uint32_t {
  KEL_SYNC_CANCEL = 0,           // end of the scan; tells a worker to stop
  KEL_SYNC_UPDATE_DEST = 1,      // copy source\name to destination\name
  KEL_SYNC_UPDATE_SOURCE = 2,    // copy destination\name to source\name
  KEL_SYNC_CREATE_SOURCE_DIR = 3,
  KEL_SYNC_CREATE_DEST_DIR = 4,
  KEL_SYNC_DELETE_SOURCE = 5,    // never made, never carried out
  KEL_SYNC_DELETE_DEST = 6,
  KEL_SYNC_INVALID = 7,
  KEL_SYNC_DELETE_DEST_DIR = 8,
};

// Values of an action's gz field beside 0 (a plain copy).
enum : int {
  KEL_SYNC_GZ_COPY = 1,
  KEL_SYNC_META_ONLY = 2,
};

// Synchronisation modes (the operation's SyncMode).
enum : uint32_t {
  KEL_SYNC_MODE_SD = 0,   // mirror: the destination becomes the source
  KEL_SYNC_MODE_SUD = 1,  // mirror, never replacing a newer destination file
  KEL_SYNC_MODE_SAD = 2,  // add and update, never delete
  KEL_SYNC_MODE_STW = 3,  // two-way for files, mirror for folders
  KEL_SYNC_MODE_STA = 4,  // two-way: nothing is deleted on either side
  KEL_SYNC_MODE_SD_GZ = 5,
  KEL_SYNC_MODE_SUD_GZ = 6,
  KEL_SYNC_MODE_SAD_GZ = 7,
};

// Process modes (the operation's ProcessMode).
enum : uint32_t {
  KEL_SYNC_PREVIEW_SCAN = 0,
  KEL_SYNC_PREVIEW_PROCESS = 1,
  KEL_SYNC_STREAM = 2,
};

struct tagKEL_SYNC_ACTION {
  uint32_t type;
  uint32_t selected;   // 1 = carry out
  int32_t sourceId;    // directory on the source side, -1 for none
  int32_t destId;      // directory on the destination side, -1 for none
  int gz;              // KEL_SYNC_GZ_COPY: store compressed under name + ".gz";
                       // KEL_SYNC_META_ONLY: the destination holds the same
                       // content, only its mode, owner or group differ
  int link;            // the entry that caused it is a symbolic link (1) or a
                       // FIFO, socket or device node (2): copied as what it is
  const char* name;    // file name without folder; none for folder actions
  uint64_t size;       // of the file that caused it; 0 for folder actions
  // The file the action replaces or deletes as the scan found it: present
  // (1) or not (0), and its identity (device, inode, size, nanosecond
  // modification and change times). A file changed since is left alone.
  int targetState;
  KEL_FileIdentity target;
  // The file a copy reads (types 1 and 2) as the scan found it: known (1)
  // or not (0, a state file of an earlier version), and its identity. A
  // file changed since is not copied.
  int originState;
  KEL_FileIdentity origin;
  // Next action of the report's list: written once before the record is
  // linked, read by other threads (release/acquire).
  std::atomic<tagKEL_SYNC_ACTION*> next;
  char* nameBuffer;    // the record's own name space, or none
  uint32_t nameBufferSize;
};

// 1 for the types that act on a file.
inline int KEL_IsSyncFileAction(uint32_t type) {
  return type == 1 || type == 2 || type == 5 || type == 6;
}
// 1 for the types that act on a folder.
inline int KEL_IsSyncDirAction(uint32_t type) {
  return type == 3 || type == 4 || type == 7 || type == 8;
}
