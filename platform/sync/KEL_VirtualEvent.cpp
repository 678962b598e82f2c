#include "platform/sync/KEL_VirtualEvent.h"

#include <new>

#include "platform/fault/KEL_FaultInject.h"
#include "platform/sync/KEL_Wait.h"

KEL_VirtualEvent::KEL_VirtualEvent(int manualReset, int initialState)
    : m_manualReset(manualReset != 0), m_signalled(initialState != 0) {}

int KEL_VirtualEvent::Wait(uint32_t ms) {
  const bool now = m_signalled.load(std::memory_order_acquire);
  if (now && m_manualReset) return KEL_WAIT_SIGNALLED;
  if (!now && ms == 0) return KEL_WAIT_TIMEOUT;
  std::unique_lock<std::mutex> lock(m_mutex);
  int result = KEL_WaitUntilReady(m_cond, lock, ms,
                                  [this] { return m_signalled.load(std::memory_order_relaxed); });
  if (result == KEL_WAIT_SIGNALLED && !m_manualReset) m_signalled.store(false);
  return result;
}

KEL_VirtualEvent::~KEL_VirtualEvent() { std::lock_guard<std::mutex> lock(m_mutex); }

int KEL_VirtualEvent::Set() {
  // Signalled under the lock: a waiter woken by it may destroy the event as
  // soon as it returns, which must not happen while Set still touches it.
  std::lock_guard<std::mutex> lock(m_mutex);
  m_signalled.store(true, std::memory_order_release);
  // An auto-reset event is consumed by the one waiter it wakes.
  if (m_manualReset) {
    m_cond.notify_all();
  } else {
    m_cond.notify_one();
  }
  return 1;
}

int KEL_VirtualEvent::GetState() { return m_signalled.load(std::memory_order_acquire) ? 1 : 0; }

int KEL_VirtualEvent::Reset() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_signalled.store(false, std::memory_order_release);
  return 1;
}

std::unique_ptr<KEL_VirtualEvent> KEL_CreateEvent(int manualReset, int initialState) {
  if (KEL_FaultHit(KEL_FAULT_ALLOC)) return nullptr;
  return std::unique_ptr<KEL_VirtualEvent>(new (std::nothrow)
                                               KEL_VirtualEvent(manualReset, initialState));
}
