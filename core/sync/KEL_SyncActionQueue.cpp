#include "core/sync/KEL_SyncActionQueue.h"

#include <chrono>

int KEL_SyncActionQueue::Push(tagKEL_SYNC_ACTION* action) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_count == kCapacity) return 0;
    m_ring[(m_read + m_count) % kCapacity] = action;
    ++m_count;
  }
  m_ready.notify_one();
  return 1;
}

tagKEL_SYNC_ACTION* KEL_SyncActionQueue::Pop(uint32_t ms) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (!m_ready.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_count > 0; }))
    return nullptr;
  tagKEL_SYNC_ACTION* action = m_ring[m_read];
  m_read = (m_read + 1) % kCapacity;
  --m_count;
  return action;
}

uint32_t KEL_SyncActionQueue::GetCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_count;
}

void KEL_SyncActionQueue::Clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_read = 0;
  m_count = 0;
}
