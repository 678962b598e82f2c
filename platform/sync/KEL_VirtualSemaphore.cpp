/*
 * Keeps a count under m_mutex: Wait sleeps until it is positive and takes one unit, and Release
 * adds units and wakes waiters.
 */
#include "platform/sync/KEL_VirtualSemaphore.h"

#include <new>

#include "platform/fault/KEL_FaultInject.h"
#include "platform/sync/KEL_Wait.h"

KEL_VirtualSemaphore::KEL_VirtualSemaphore(int32_t initialCount, int32_t maximumCount)
    : m_count(initialCount), m_maximum(maximumCount) {}

int KEL_VirtualSemaphore::Wait(uint32_t ms) {
  std::unique_lock<std::mutex> lock(m_mutex);
  int result = KEL_WaitUntilReady(m_cond, lock, ms, [this] { return m_count > 0; });
  // The lock is still held from the successful check, so two waiters cannot take the same unit.
  if (result == KEL_WAIT_SIGNALLED) --m_count;
  return result;
}

int KEL_VirtualSemaphore::Release(int32_t count, int32_t* previous) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Comparing with the room left avoids overflow in a sum. With maximum 10 and count 8,
    // releasing 2 succeeds and 3 fails.
    if (count < 1 || count > m_maximum - m_count) return 0;
    if (previous) *previous = m_count;
    m_count += count;
  }
  if (count == 1) {
    m_cond.notify_one();
  } else {
    m_cond.notify_all();
  }
  return 1;
}

int32_t KEL_VirtualSemaphore::GetCount() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_count;
}

std::unique_ptr<KEL_VirtualSemaphore> KEL_CreateSemaphore(int32_t initialCount,
                                                          int32_t maximumCount) {
  // These limits keep m_maximum - m_count from being negative or overflowing in Release.
  if (initialCount < 0 || maximumCount < 1 || initialCount > maximumCount) return nullptr;
  if (KEL_FaultHit(KEL_FAULT_ALLOC)) return nullptr;
  return std::unique_ptr<KEL_VirtualSemaphore>(
      new (std::nothrow) KEL_VirtualSemaphore(initialCount, maximumCount));
}
