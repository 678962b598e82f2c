/*
 * Cuts buffers from mapped chunks by moving m_next towards m_end. When the rest of the current
 * chunk is too short, AddChunk maps another and that rest stays unused. The chunks form a chain
 * from m_last backwards, which ClearAll walks to unmap them.
 */
#include "platform/mem/KEL_MemArena.h"

#include <sys/mman.h>

#include <algorithm>

#include "platform/fault/KEL_FaultInject.h"
#include "platform/report/KEL_Report.h"

// At the start of each mapping: the one mapped before it and its length.
struct KEL_MemArena::Chunk {
  Chunk* previous;
  size_t length;
};

namespace {
// Two 8-byte fields give 16, already a multiple of 8, so the first buffer of a chunk is aligned.
constexpr size_t kHeader = (sizeof(void*) + sizeof(size_t) + 7) & ~size_t{7};
constexpr size_t kPage = 4096;
}  // namespace

KEL_MemArena::~KEL_MemArena() { ClearAll(); }

void KEL_MemArena::ClearAll() {
  while (m_last) {
    // The link lies inside the mapping, so it must be read before munmap.
    Chunk* previous = m_last->previous;
    ::munmap(m_last, m_last->length);
    m_last = previous;
  }
  m_next = m_end = nullptr;
  m_allocated = 0;
  m_reserved = 0;
  m_chunks = 0;
}

int KEL_MemArena::AddChunk(size_t need) {
  size_t length = std::clamp<size_t>(m_reserved / 2, kFirstChunk, kLargestChunk);
  // Rounded up to whole pages with the header included: a first request of 100,000 bytes needs
  // 100,016 and maps 102,400 instead of 65,536.
  length = std::max(length, (kHeader + need + kPage - 1) & ~(kPage - 1));
  void* mapped = KEL_FaultHit(KEL_FAULT_ALLOC)
                     ? MAP_FAILED
                     : ::mmap(nullptr, length, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (mapped == MAP_FAILED) {
    KEL_GetReportFunction("KEL_MemArena", __LINE__)(KEL_LEVEL_ERROR,
                                                    "Cannot alloc %ld bytes of memory",
                                                    static_cast<long>(length));
    return 0;
  }
  auto* chunk = static_cast<Chunk*>(mapped);
  chunk->previous = m_last;
  chunk->length = length;
  m_last = chunk;
  m_next = static_cast<unsigned char*>(mapped) + kHeader;
  m_end = static_cast<unsigned char*>(mapped) + length;
  m_reserved += length;
  ++m_chunks;
  return 1;
}

void* KEL_MemArena::AllocBuffer(uint32_t length) {
  const size_t need = (static_cast<size_t>(length) + 7) & ~size_t{7};
  // An empty request still gets a buffer of its own.
  const size_t cut = need ? need : 8;
  // Both pointers are null in an empty arena, so the room is 0 and the first request maps a chunk.
  if (static_cast<size_t>(m_end - m_next) < cut && !AddChunk(cut)) return nullptr;
  void* buffer = m_next;
  m_next += cut;
  m_allocated += length;
  return buffer;
}

int KEL_MemArena::ReleaseBuffer(void* buffer) {
  (void)buffer;  // buffers live until ClearAll
  return 0;
}
