#pragma once
// A fixed ring of items (pointers or small values): Put refuses when full,
// Get gives items in the order they were put. It allocates only in its
// constructor. No lock (KEL_FastDataQueue adds one).

#include <cstdint>
#include <memory>
#include <new>

#include "platform/base/KEL_Object.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/report/KEL_Report.h"

template <class T = void*>
class KEL_Queue : public KEL_Object {
 public:
  // The valid flag stays 0 (after "MemAlloc error." at level 5) when the ring
  // cannot be allocated.
  explicit KEL_Queue(uint32_t capacity) : m_capacity(capacity) {
    if (!KEL_FaultHit(KEL_FAULT_ALLOC)) m_ring.reset(new (std::nothrow) T[capacity ? capacity : 1]);
    if (!m_ring) {
      KEL_GetReportFunction("KEL_Queue", __LINE__)(KEL_LEVEL_ERROR, "MemAlloc error.");
      m_capacity = 0;
      return;
    }
    m_valid = 1;
  }
  ~KEL_Queue() override = default;
  KEL_Queue(const KEL_Queue&) = delete;
  KEL_Queue& operator=(const KEL_Queue&) = delete;

  // 0 when full (or the ring is missing).
  int Put(T item) {
    if (m_count >= m_capacity) return 0;
    m_ring[m_write % m_capacity] = item;
    ++m_write;
    ++m_count;
    return 1;
  }
  // The oldest item; 0 when empty.
  int Get(T* item) {
    if (m_count == 0) return 0;
    if (item) *item = m_ring[m_read % m_capacity];
    ++m_read;
    --m_count;
    return 1;
  }

  uint32_t GetCount() const { return m_count; }
  uint32_t GetCapacity() const { return m_capacity; }

 private:
  std::unique_ptr<T[]> m_ring;
  // Positions only grow; 64 bits keep the order right for any capacity
  // (32-bit positions would jump at the wrap unless the capacity divides 2^32).
  uint64_t m_read = 0;
  uint64_t m_write = 0;
  uint32_t m_count = 0;
  uint32_t m_capacity;
};
