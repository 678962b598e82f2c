/*
 * Builds a recursive, timed lock from a plain mutex, a condition variable, an owner id and a
 * depth. m_mutex is held only briefly to guard that state; ownership itself is m_depth above 0.
 */
#include "platform/sync/KEL_VirtualMutex.h"

#include <new>

#include "platform/fault/KEL_FaultInject.h"
#include "platform/sync/KEL_Wait.h"

int KEL_VirtualMutex::Lock(uint32_t ms) {
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_depth > 0 && m_owner == self) {
    ++m_depth;
    return KEL_WAIT_SIGNALLED;
  }
  int result = KEL_WaitUntilReady(m_cond, lock, ms, [this] { return m_depth == 0; });
  if (result == KEL_WAIT_SIGNALLED) {
    m_owner = self;
    m_depth = 1;
  }
  return result;
}

int KEL_VirtualMutex::Unlock() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_depth == 0 || m_owner != std::this_thread::get_id()) return 0;
    // Only the outermost unlock frees the mutex: after two locks the depth goes 2, 1, 0, and
    // waiters are notified at 0.
    if (--m_depth > 0) return 1;
    m_owner = std::thread::id();
  }
  m_cond.notify_one();
  return 1;
}

std::unique_ptr<KEL_VirtualMutex> KEL_CreateMutex() {
  if (KEL_FaultHit(KEL_FAULT_ALLOC)) return nullptr;
  return std::unique_ptr<KEL_VirtualMutex>(new (std::nothrow) KEL_VirtualMutex());
}
