#include "platform/sync/KEL_VirtualThread.h"

#include <new>
#include <system_error>

#include "platform/fault/KEL_FaultInject.h"
#include "platform/sync/KEL_Wait.h"

KEL_VirtualThread::KEL_VirtualThread(KEL_ThreadFunction function, void* argument)
    : m_function(function), m_argument(argument) {}

KEL_VirtualThread::~KEL_VirtualThread() { Terminate(); }

void KEL_VirtualThread::Body() {
  uint32_t code = m_function(m_argument);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_exitCode = code;
    m_ended = true;
  }
  m_cond.notify_all();
}

int KEL_VirtualThread::Start() {
  std::lock_guard<std::mutex> joinLock(m_joinMutex);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_started) return 0;
    m_started = true;
  }
  try {
    m_thread = std::thread(&KEL_VirtualThread::Body, this);
  } catch (const std::system_error&) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_started = false;
    return 0;
  }
  return 1;
}

int KEL_VirtualThread::Wait(uint32_t ms) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return KEL_WaitUntilReady(m_cond, lock, ms, [this] { return !m_started || m_ended; });
}

int KEL_VirtualThread::Terminate() {
  std::lock_guard<std::mutex> joinLock(m_joinMutex);
  if (!m_thread.joinable()) return 1;
  // A thread that ends its own object cannot collect itself: it is let go and
  // ends on its own.
  if (m_thread.get_id() == std::this_thread::get_id()) {
    m_thread.detach();
  } else {
    m_thread.join();
  }
  return 1;
}

int KEL_VirtualThread::GetExitCode(uint32_t* code) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_ended) return 0;
  if (code) *code = m_exitCode;
  return 1;
}

int KEL_VirtualThread::IsRunning() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return (m_started && !m_ended) ? 1 : 0;
}

std::unique_ptr<KEL_VirtualThread> KEL_CreateThread(KEL_ThreadFunction function, void* argument) {
  if (!function) return nullptr;
  if (KEL_FaultHit(KEL_FAULT_ALLOC)) return nullptr;
  return std::unique_ptr<KEL_VirtualThread>(new (std::nothrow)
                                                KEL_VirtualThread(function, argument));
}
