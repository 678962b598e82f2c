#pragma once
// Where a list takes its nodes from when they should not come from the heap
// one by one (see KEL_List::SetNodeSource): the memory pools offer this, so a
// report's lists take their nodes from the report's own pool.

#include <cstddef>

class KEL_NodeSource {
 public:
  // Memory for one node of `length` bytes, 8-byte aligned, or none.
  virtual void* AllocNode(size_t length) = 0;
  // Gives back a node's memory (a source may keep it until it is cleared).
  virtual void FreeNode(void* node) = 0;

 protected:
  ~KEL_NodeSource() = default;
};
