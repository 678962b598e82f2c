#pragma once
// A FIFO, socket or device node made in a held folder, or an entry found
// there, changed through a descriptor of it and never through its name: a
// name that someone swaps for a link between the calls leads nowhere, and
// a made node is put in place only while its name still holds it.
//
// The entry is held O_PATH | O_NOFOLLOW (right after mknodat for a node
// made); its owner, mode, ACL and times are then set through
// "/proc/self/fd/<n>", which names what the descriptor holds whatever its
// name leads to now.

#include <sys/stat.h>

#include <cstdint>

#include "core/pipeline/KEL_PinnedFile.h"

class KEL_HeldNode {
 public:
  KEL_HeldNode() = default;
  ~KEL_HeldNode();
  KEL_HeldNode(const KEL_HeldNode&) = delete;
  KEL_HeldNode& operator=(const KEL_HeldNode&) = delete;

  // Makes `name` in the folder `dirFd` as the kind of special file `source`
  // describes, with its permission bits (no set-id bits: those come only
  // with SetMetaData), and holds it. 0 with the error code.
  int Make(int dirFd, const char* name, const struct stat& source, uint32_t* error);
  // Holds the existing entry `name` of `dirFd` (no link followed) when it
  // is the file `expected` names (device and inode). 0 with the error code
  // (KEL_PINNED_ERR_CHANGED for another file).
  int Open(int dirFd, const char* name, const KEL_FileIdentity& expected, uint32_t* error);
  // The metadata `bits` (KEL_META_*: owner, permissions, the owner write
  // bit, ACL, times) of `source` (its status; `sourcePath` for its ACL,
  // no link followed) onto the node held. 0 with the error code.
  int SetMetaData(const struct stat& source, const char* sourcePath, uint32_t bits,
                  uint32_t* error) const;
  // 1 when the entry `name` of `dirFd` is still the node held.
  int IsAt(int dirFd, const char* name) const;

 private:
  int m_fd = -1;
  struct stat m_status {};
};
