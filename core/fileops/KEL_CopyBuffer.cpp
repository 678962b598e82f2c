/*
 * Sets up one copy block's page-aligned memory and destination name; the valid mark comes last, so
 * an early return leaves the buffer invalid.
 */
#include "core/fileops/KEL_CopyBuffer.h"

#include <cstdlib>
#include <cstring>

#include "platform/fault/KEL_FaultInject.h"
#include "platform/report/KEL_Report.h"

KEL_CopyBuffer::KEL_CopyBuffer(uint32_t length) {
  if (length == 0) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_CopyBuffer: Invalid data buffer length");
    return;
  }
  // Widened before adding, so a length near 4 GB cannot wrap in 32 bits.
  m_allocatedLength = static_cast<uint64_t>(length) + 8192;
  if (!KEL_FaultHit(KEL_FAULT_ALLOC))
    m_memory = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(m_allocatedLength)));
  if (!m_memory) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_CopyBuffer: cannot alloc %ld bytes of memory",
               static_cast<long>(m_allocatedLength));
    return;
  }
  // The first 4096-byte boundary strictly above the start of the block.
  const uintptr_t start = reinterpret_cast<uintptr_t>(m_memory);
  // A start 100 bytes into a page moves up 3996; an aligned one moves a full 4096, still within
  // the 8192 extra.
  m_data = m_memory + (4096 - start % 4096);
  m_bufferLength = length;
  m_valid = 1;
}

// Frees the block's start, since m_data points inside it; null is fine.
KEL_CopyBuffer::~KEL_CopyBuffer() { std::free(m_memory); }

int KEL_CopyBuffer::SetDestFileName(const char* name) {
  m_destFileName[0] = 0;
  if (!name) return 0;
  const size_t length = std::strlen(name);
  // The terminator needs a byte too, so 4096 characters are refused, not cut.
  if (length >= sizeof(m_destFileName)) return 0;
  std::memcpy(m_destFileName, name, length + 1);
  return 1;
}
