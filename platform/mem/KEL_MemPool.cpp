/*
 * Marks a pool valid only when its event is valid.
 */
#include "platform/mem/KEL_MemPool.h"

KEL_MemPool::KEL_MemPool() {
  if (m_event.IsValid()) m_valid = 1;
}

KEL_MemPool::~KEL_MemPool() = default;
