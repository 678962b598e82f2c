#pragma once
// A bounded first-in first-out queue between the GUI thread and the
// directory reader: a put into a full queue fails at once (the caller drops
// the item), a take waits a bounded time. The queue never owns its items.
//
// Any thread may call any member.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

template <class T>
class KEL_ExpQueue {
 public:
  explicit KEL_ExpQueue(size_t capacity) : m_capacity(capacity) {}
  KEL_ExpQueue(const KEL_ExpQueue&) = delete;
  KEL_ExpQueue& operator=(const KEL_ExpQueue&) = delete;

  // 1 when stored; 0 when the queue is full.
  int PutData(T item) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_items.size() >= m_capacity) return 0;
      m_items.push_back(item);
    }
    m_ready.notify_one();
    return 1;
  }
  // The oldest item within `ms` milliseconds (0: only what is there now).
  // 1 with *item, or 0.
  int GetData(T* item, uint32_t ms) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_items.empty()) {
      if (ms == 0) return 0;
      if (!m_ready.wait_for(lock, std::chrono::milliseconds(ms),
                            [this] { return !m_items.empty(); })) {
        return 0;
      }
    }
    *item = m_items.front();
    m_items.pop_front();
    return 1;
  }
  // Takes and forgets everything waiting now; the number taken.
  size_t Drain() {
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t count = m_items.size();
    m_items.clear();
    return count;
  }
  size_t GetCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_items.size();
  }
  size_t GetCapacity() const { return m_capacity; }

 private:
  const size_t m_capacity;
  std::mutex m_mutex;               // guards m_items
  std::condition_variable m_ready;  // an item was put
  std::deque<T> m_items;
};
