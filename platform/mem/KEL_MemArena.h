#pragma once
// A run's arena: the records a run keeps for the life of its report (file
// entries, their names, the list nodes that hold them) are cut one after the
// other from large chunks and go back to the system all at once, with
// ClearAll, Reset or destruction. Nothing is freed one by one: ReleaseBuffer
// does nothing and gives 0, as KEL_MemPool1 does.
//
// Chunks are mapped from the system directly (never the heap of the thread
// that happens to add) with their pages made present in one call, so a run
// pays neither a heap lock nor one page fault per page for its records. The
// first chunk holds 64 KiB; each new one holds half of what the arena holds
// so far, at most 2 MiB, so an arena never holds more than about a third
// more than it handed out, and a small report stays small. A buffer larger
// than a chunk gets a chunk of its own. Every buffer starts 8-byte aligned;
// there is no header in front of it.
//
// Not synchronised (see KEL_MemPool.h): its owner adds from one thread at a
// time or under its own lock. A refused chunk reports at level 5 and leaves
// the arena unchanged; chunk mappings count as KEL_FAULT_ALLOC.

#include <cstddef>
#include <cstdint>

#include "platform/mem/KEL_MemPool.h"

class KEL_MemArena : public KEL_MemPool {
 public:
  static constexpr size_t kFirstChunk = size_t{64} << 10;
  static constexpr size_t kLargestChunk = size_t{2} << 20;

  KEL_MemArena() = default;
  ~KEL_MemArena() override;

  // 1; chunks are mapped when the first buffer needs one.
  int Init() override { return 1; }
  void ClearAll() override;
  int Reset() override {
    ClearAll();
    return 1;
  }
  void* AllocBuffer(uint32_t length) override;
  int ReleaseBuffer(void* buffer) override;
  // The sum of the lengths asked for since the last ClearAll.
  uint64_t GetAllocatedLength() override { return m_allocated; }

  // Bytes mapped for chunks (what the arena holds), and their number.
  uint64_t GetReservedLength() const { return m_reserved; }
  uint32_t GetChunkCount() const { return m_chunks; }

 private:
  struct Chunk;
  // Maps a chunk for at least `need` bytes and makes it current. 0 when the
  // system refuses.
  int AddChunk(size_t need);

  Chunk* m_last = nullptr;  // the current chunk; each links to the one before
  unsigned char* m_next = nullptr;
  unsigned char* m_end = nullptr;
  uint64_t m_allocated = 0;
  uint64_t m_reserved = 0;
  uint32_t m_chunks = 0;
};
