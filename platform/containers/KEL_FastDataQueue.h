#pragma once
// A bounded ring queue shared between threads: several producers and several
// consumers, each access to the ring under the queue's mutex, and a semaphore
// that counts the items so that a consumer sleeps instead of polling.
//
// Producers store under the mutex and then release the semaphore once per
// item; consumers first wait on the semaphore with a time limit and take the
// mutex only after a successful wait. The semaphore's maximum is one more
// than the capacity, so a release for a stored item never fails.
//
// The queue never owns its items: whoever empties it (GetData with 0 ms until
// it gives 0) deletes what is left.

#include <cstdint>
#include <memory>

#include "platform/containers/KEL_Object.h"
#include "platform/containers/KEL_Queue.h"
#include "platform/sync/KEL_Mutex.h"
#include "platform/sync/KEL_Semaphore.h"
#include "platform/sync/KEL_Wait.h"

template <class T = void*>
class KEL_FastDataQueue : public KEL_Object {
 public:
  // Each part reports its own failure; the valid flag is 1 when all exist.
  explicit KEL_FastDataQueue(uint32_t capacity)
      : m_mutex(std::make_unique<KEL_Mutex>()),
        m_semaphore(std::make_unique<KEL_Semaphore>(0, static_cast<int32_t>(capacity) + 1)),
        m_ring(capacity) {
    if (m_mutex->IsValid() && m_semaphore->IsValid() && m_ring.IsValid()) m_valid = 1;
  }
  ~KEL_FastDataQueue() override = default;
  KEL_FastDataQueue(const KEL_FastDataQueue&) = delete;
  KEL_FastDataQueue& operator=(const KEL_FastDataQueue&) = delete;

  // 1 when stored; 0 (item not stored) when the ring is full.
  int PutData(T item) {
    if (!m_valid || m_mutex->Lock(KEL_INFINITE) != KEL_WAIT_SIGNALLED) return 0;
    int stored = m_ring.Put(item);
    m_mutex->Unlock();
    if (stored) m_semaphore->Release();
    return stored;
  }

  // Waits up to `ms` for an item. 1 and the item, or 0 with nothing taken.
  int GetData(T* item, uint32_t ms) {
    if (!m_valid || m_semaphore->Wait(ms) != KEL_WAIT_SIGNALLED) return 0;
    if (m_mutex->Lock(KEL_INFINITE) != KEL_WAIT_SIGNALLED) return 0;
    int taken = m_ring.Get(item);
    m_mutex->Unlock();
    return taken;
  }

  uint32_t GetCapacity() const { return m_ring.GetCapacity(); }

 private:
  std::unique_ptr<KEL_Mutex> m_mutex;          // guards m_ring
  std::unique_ptr<KEL_Semaphore> m_semaphore;  // counts stored items
  KEL_Queue<T> m_ring;
};
