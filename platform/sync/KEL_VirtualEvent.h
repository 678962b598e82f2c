#pragma once
// The platform event behind KEL_Event.
//
// A manual-reset event stays signalled until Reset and releases every waiter;
// an auto-reset event releases exactly one waiter per Set and returns to
// non-signalled as that waiter leaves. Any thread may call any member; a
// look at the state (GetState, a manual-reset Wait that finds the event set,
// a 0 ms Wait that finds it not set) takes no lock.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

class KEL_VirtualEvent {
 public:
  KEL_VirtualEvent(int manualReset, int initialState);
  KEL_VirtualEvent(const KEL_VirtualEvent&) = delete;
  KEL_VirtualEvent& operator=(const KEL_VirtualEvent&) = delete;
  // Waits for a Set still running on another thread, so an owner that saw
  // the event signalled may destroy it at once.
  ~KEL_VirtualEvent();

  // 1 when signalled (an auto-reset event is consumed), 15 on time-out.
  int Wait(uint32_t ms);
  // Signals the event; 1.
  int Set();
  // 1 when the event is signalled now, 0 when not; changes nothing.
  int GetState();
  // Returns the event to non-signalled; 1.
  int Reset();

 private:
  std::mutex m_mutex;  // guards changes of m_signalled
  std::condition_variable m_cond;
  const bool m_manualReset;
  // Read without the lock by GetState and by waits that find it set (a
  // manual-reset event) or that only test it: a pause or stop check per
  // file costs one atomic read.
  std::atomic<bool> m_signalled;
};

// Creates a platform event; none when it cannot be created.
std::unique_ptr<KEL_VirtualEvent> KEL_CreateEvent(int manualReset, int initialState);
