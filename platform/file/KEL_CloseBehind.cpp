/*
 * Queues descriptors for a thread that closes them in batches, outside the lock. Close starts the
 * thread when none is running and blocks while queued and in-progress closes together reach the
 * limit. Finish raises the end flag and joins; Run returns only once the queue is empty, so
 * nothing handed over stays open.
 */
#include "platform/file/KEL_CloseBehind.h"

#include <unistd.h>

#include <system_error>

KEL_CloseBehind::KEL_CloseBehind(size_t limit) : m_limit(limit ? limit : 1) {}

KEL_CloseBehind::~KEL_CloseBehind() { Finish(); }

void KEL_CloseBehind::Close(int fd) {
  if (fd < 0) return;
  std::unique_lock<std::mutex> lock(m_mutex);
  if (!m_started) {
    m_end = false;
    try {
      m_thread = std::thread(&KEL_CloseBehind::Run, this);
      m_started = true;
    } catch (const std::system_error&) {
      lock.unlock();
      ::close(fd);
      return;
    }
  }
  m_room.wait(lock, [this] { return m_waiting.size() + m_closing < m_limit; });
  m_waiting.push_back(fd);
  m_work.notify_one();
}

void KEL_CloseBehind::Finish() {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (!m_started) return;
  m_end = true;
  m_work.notify_one();
  lock.unlock();
  m_thread.join();
  lock.lock();
  m_started = false;
}

void KEL_CloseBehind::Run() {
  std::vector<int> taken;
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_work.wait(lock, [this] { return m_end || !m_waiting.empty(); });
    if (m_waiting.empty()) return;
    // The swap empties the queue, so m_closing must keep counting the batch against the limit.
    taken.swap(m_waiting);
    m_closing = taken.size();
    lock.unlock();
    for (int fd : taken) {
      ::close(fd);
      const std::lock_guard<std::mutex> done(m_mutex);
      --m_closing;
      m_room.notify_one();
    }
    taken.clear();
    lock.lock();
  }
}
