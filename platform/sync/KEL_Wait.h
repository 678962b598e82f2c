#pragma once
// Wait results and the one timed-wait helper every synchronisation object of
// the platform layer uses.
//
// Waits take milliseconds: KEL_INFINITE waits without limit, 0 only tests.
// A wait gives KEL_WAIT_SIGNALLED when the object was signalled, acquired or
// (for a thread) ended, and KEL_WAIT_TIMEOUT when the time ran out. Timed
// waits run on the monotonic clock, so a change of the wall clock (or the
// test clock) never stretches or cuts them.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

inline constexpr uint32_t KEL_INFINITE = 0xFFFFFFFFu;
inline constexpr int KEL_WAIT_SIGNALLED = 1;
inline constexpr int KEL_WAIT_TIMEOUT = 15;

// Waits on `cv` (with `lock` held) until `ready()` is true or `ms` ran out.
// Returns KEL_WAIT_SIGNALLED with `ready()` true and the lock held, or
// KEL_WAIT_TIMEOUT.
template <class Ready>
int KEL_WaitUntilReady(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                       uint32_t ms, Ready ready) {
  if (ready()) return KEL_WAIT_SIGNALLED;
  if (ms == 0) return KEL_WAIT_TIMEOUT;
  if (ms == KEL_INFINITE) {
    cv.wait(lock, ready);
    return KEL_WAIT_SIGNALLED;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  return cv.wait_until(lock, deadline, ready) ? KEL_WAIT_SIGNALLED : KEL_WAIT_TIMEOUT;
}
