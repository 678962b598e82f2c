/*
 * Runs a function on a std::thread and publishes its progress through a shared State. Start
 * launches Body, which records the thread id, calls the function, then stores the exit code and
 * wakes waiters. Two locks split the work: m_joinMutex guards the std::thread handle, and the
 * State mutex guards the flags that Wait and the queries read.
 */
#include "platform/sync/KEL_VirtualThread.h"

#include <new>
#include <system_error>

#include "platform/fault/KEL_FaultInject.h"
#include "platform/sync/KEL_Wait.h"

KEL_VirtualThread::KEL_VirtualThread(KEL_ThreadFunction function, void* argument)
    : m_function(function), m_argument(argument), m_state(std::make_shared<State>()) {}

KEL_VirtualThread::~KEL_VirtualThread() { Terminate(); }

// Static and given its own shared_ptr copy, so it needs nothing from the object, which may be gone
// when the function returns.
void KEL_VirtualThread::Body(std::shared_ptr<State> state, KEL_ThreadFunction function,
                             void* argument) {
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    state->id = std::this_thread::get_id();
  }
  const uint32_t code = function(argument);
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    state->exitCode = code;
    state->ended = true;
  }
  state->cond.notify_all();
}

int KEL_VirtualThread::Start() {
  std::lock_guard<std::mutex> joinLock(m_joinMutex);
  {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (m_state->started) return 0;
    // Set before the launch, so the new thread cannot end while still marked as not started; a
    // failed launch takes it back, and Start may be tried again.
    m_state->started = true;
  }
  try {
    m_thread = std::thread(&KEL_VirtualThread::Body, m_state, m_function, m_argument);
  } catch (const std::system_error&) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->started = false;
    return 0;
  }
  return 1;
}

int KEL_VirtualThread::Wait(uint32_t ms) {
  std::unique_lock<std::mutex> lock(m_state->mutex);
  return KEL_WaitUntilReady(m_state->cond, lock, ms,
                            [this] { return !m_state->started || m_state->ended; });
}

int KEL_VirtualThread::Terminate() {
  std::lock_guard<std::mutex> joinLock(m_joinMutex);
  // Nothing to collect: never started, or already joined or detached. This lets the destructor run
  // after an explicit Terminate.
  if (!m_thread.joinable()) return 1;
  // A thread cannot collect itself: it is let go and ends on its own, writing
  // only the shared state.
  if (m_thread.get_id() == std::this_thread::get_id()) {
    m_thread.detach();
  } else {
    // The State mutex must not be held here, because Body needs it to record its end and the join
    // would never return.
    m_thread.join();
  }
  return 1;
}

int KEL_VirtualThread::GetExitCode(uint32_t* code) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  if (!m_state->ended) return 0;
  if (code) *code = m_state->exitCode;
  return 1;
}

int KEL_VirtualThread::IsRunning() {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  return (m_state->started && !m_state->ended) ? 1 : 0;
}

int KEL_VirtualThread::IsCurrentThread() const {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  // Until Body stores the id it is the default one, which matches no running thread, so the result
  // is 0.
  return m_state->id == std::this_thread::get_id() ? 1 : 0;
}

std::unique_ptr<KEL_VirtualThread> KEL_CreateThread(KEL_ThreadFunction function, void* argument) {
  if (!function) return nullptr;
  if (KEL_FaultHit(KEL_FAULT_ALLOC)) return nullptr;
  return std::unique_ptr<KEL_VirtualThread>(new (std::nothrow)
                                                KEL_VirtualThread(function, argument));
}
