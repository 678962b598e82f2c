#pragma once
// An unbounded first-in first-out queue shared between threads: several
// producers and several consumers, each access to the list under the queue's
// mutex, and a semaphore that wakes consumers.
//
// The capacity only sizes the semaphore (maximum capacity + 1): PutData never
// refuses an item, so a backlog can outgrow the semaphore, whose release then
// fails. Every item stays reachable all the same:
//  - a consumer that takes an item while more remain releases the semaphore
//    again, so the next consumer is woken for the rest of the backlog;
//  - a consumer woken for an item that another consumer already took waits
//    again for the rest of its time instead of coming back empty-handed.
// So while the list holds items the semaphore is above 0, or a consumer that
// will pass the wake-up on is between its wait and its take.
//
// The queue never owns its items; the destructor frees only the list nodes.

#include <cstdint>
#include <memory>

#include "platform/base/KEL_Object.h"
#include "platform/containers/KEL_ListQueue.h"
#include "platform/sync/KEL_Mutex.h"
#include "platform/sync/KEL_Semaphore.h"
#include "platform/sync/KEL_Wait.h"
#include "platform/time/KEL_Clock.h"

template <class T = void*>
class KEL_DataQueue : public KEL_Object {
 public:
  explicit KEL_DataQueue(uint32_t capacity)
      : m_mutex(std::make_unique<KEL_Mutex>()),
        m_semaphore(std::make_unique<KEL_Semaphore>(0, static_cast<int32_t>(capacity) + 1)) {
    if (m_mutex->IsValid() && m_semaphore->IsValid()) m_valid = 1;
  }
  ~KEL_DataQueue() override = default;
  KEL_DataQueue(const KEL_DataQueue&) = delete;
  KEL_DataQueue& operator=(const KEL_DataQueue&) = delete;

  // 1 when stored; 0 only when the queue is invalid or a node cannot be made.
  int PutData(T item) {
    if (!m_valid || m_mutex->Lock(KEL_INFINITE) != KEL_WAIT_SIGNALLED) return 0;
    int stored = m_list.Put(item);
    m_mutex->Unlock();
    // Fails harmlessly when the semaphore is at its maximum: consumers are
    // awake then and pass the wake-up on (see above).
    if (stored) m_semaphore->Release();
    return stored;
  }

  // Waits up to `ms` for the oldest item. 1 and the item, or 0 with nothing
  // taken (at once for 0 ms on an empty queue).
  int GetData(T* item, uint32_t ms) {
    if (!m_valid) return 0;
    const uint64_t start = KEL_GetTickCount64();
    uint32_t left = ms;
    for (;;) {
      if (m_semaphore->Wait(left) != KEL_WAIT_SIGNALLED) return 0;
      if (m_mutex->Lock(KEL_INFINITE) != KEL_WAIT_SIGNALLED) return 0;
      int taken = m_list.Get(item);
      bool more = m_list.GetCount() > 0;
      m_mutex->Unlock();
      if (taken) {
        if (more) m_semaphore->Release();
        return 1;
      }
      if (ms == KEL_INFINITE) continue;
      uint64_t spent = KEL_GetTickCount64() - start;
      if (spent >= ms) return 0;
      left = static_cast<uint32_t>(ms - spent);
    }
  }

  // Items waiting now (a snapshot).
  uint32_t GetCount() {
    if (!m_valid || m_mutex->Lock(KEL_INFINITE) != KEL_WAIT_SIGNALLED) return 0;
    uint32_t count = m_list.GetCount();
    m_mutex->Unlock();
    return count;
  }

 private:
  std::unique_ptr<KEL_Mutex> m_mutex;          // guards m_list
  std::unique_ptr<KEL_Semaphore> m_semaphore;  // wakes consumers
  KEL_ListQueue<T> m_list;
};
