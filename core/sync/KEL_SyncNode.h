#pragma once
// An entry found in a held folder, changed through a descriptor of it and
// never through its name: a name that someone swaps for a link between the
// calls leads nowhere. (Nodes are made by KEL_MakeNodeAt.)
//
// The entry is held O_PATH | O_NOFOLLOW; its owner, mode, ACL and times are then set through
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
