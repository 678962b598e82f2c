/*
 * Passes action pointers between threads through a ring guarded by one mutex. Pushing never waits
 * for room and returns 0 when full, while popping waits up to the given milliseconds for an entry.
 */
#include "core/sync/KEL_SyncActionQueue.h"

#include <chrono>

int KEL_SyncActionQueue::Push(tagKEL_SYNC_ACTION* action) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    const uint32_t capacity = GetCapacity();
    if (m_count == capacity) return 0;
    // The write slot follows from the read position: capacity 8, m_read 6 and m_count 3 give slot
    // 1.
    m_ring[(m_read + m_count) % capacity] = action;
    ++m_count;
  }
  m_ready.notify_one();
  return 1;
}

tagKEL_SYNC_ACTION* KEL_SyncActionQueue::Pop(uint32_t ms) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // The predicate ignores spurious wakeups and returns at once when entries are already queued.
  if (!m_ready.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_count > 0; }))
    return nullptr;
  tagKEL_SYNC_ACTION* action = m_ring[m_read];
  m_read = (m_read + 1) % GetCapacity();
  --m_count;
  return action;
}

int KEL_SyncActionQueue::PushBatch(tagKEL_SYNC_ACTION* const* actions, uint32_t count) {
  if (count == 0) return 1;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    const uint32_t capacity = GetCapacity();
    // All or nothing: a batch that does not fit leaves the ring untouched.
    if (capacity - m_count < count) return 0;
    for (uint32_t i = 0; i < count; ++i) m_ring[(m_read + m_count + i) % capacity] = actions[i];
    m_count += count;
  }
  if (count == 1)
    m_ready.notify_one();
  else
    m_ready.notify_all();
  return 1;
}

uint32_t KEL_SyncActionQueue::PopBatch(tagKEL_SYNC_ACTION** out, uint32_t max, uint32_t ms) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (max == 0 ||
      !m_ready.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_count > 0; }))
    return 0;
  uint32_t taken = 0;
  // Takes what is queued now, without waiting to fill max.
  while (taken < max && m_count > 0) {
    out[taken++] = m_ring[m_read];
    m_read = (m_read + 1) % GetCapacity();
    --m_count;
  }
  return taken;
}

uint32_t KEL_SyncActionQueue::GetCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_count;
}

// Forgets the queued pointers without freeing their records.
void KEL_SyncActionQueue::Clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_read = 0;
  m_count = 0;
}
