#pragma once
// The files (device, inode) one disk-space run has counted, so that a file
// reached by a second name (a hard link, a bind mount) is counted once.
// An open-addressing table of plain pairs: the run's engine thread alone
// asks it once per file, so it takes no lock and makes no node per file.
//
// Threads: one thread at a time.

#include <cstddef>
#include <cstdint>
#include <vector>

class KEL_SizeFileSet {
 public:
  // 1 when (device, inode) was not in the set and is now; 0 when it was.
  // Inode 0 (a file whose identity is unknown) is never stored: always 1.
  // Should the table be unable to grow, a new file is still reported new.
  int Visit(uint64_t device, uint64_t inode);
  // 1 when (device, inode) is in the set.
  int Contains(uint64_t device, uint64_t inode) const;
  // Forgets every file and frees the table (a new run).
  void Clear();
  size_t GetCount() const { return m_count; }

 private:
  struct Slot {
    uint64_t device;
    uint64_t inode;  // 0: free
  };
  static size_t Hash(uint64_t device, uint64_t inode);
  // Index of the slot holding the pair, or of the free slot where it goes.
  size_t Find(uint64_t device, uint64_t inode) const;
  bool Grow();

  std::vector<Slot> m_slots;  // a power of two in size, at most half used (short probes)
  size_t m_count = 0;
};
