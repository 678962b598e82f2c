#pragma once
// A thread that runs `function(argument)` once Start is called; owns its
// platform thread.
//
// Destruction waits up to 1000 ms for a thread still running. Linux has no
// safe way to kill a thread, so after that time "Thread exit timeout." is
// reported at level 4 and the destructor waits (without limit) until the
// thread function returns. Threads that must stop in time therefore watch a
// stop event. Destroyed on its own thread, it cannot wait for itself: the
// thread is let go at once and ends on its own.
//
// The owner calls Start, Terminate and the destructor; Wait, GetExitCode and
// IsRunning may be called from any thread.

#include <cstdint>
#include <memory>

#include "platform/base/KEL_Object.h"
#include "platform/sync/KEL_VirtualThread.h"
#include "platform/sync/KEL_Wait.h"

class KEL_Thread : public KEL_Object {
 public:
  KEL_Thread(KEL_ThreadFunction function, void* argument);
  ~KEL_Thread() override;
  KEL_Thread(const KEL_Thread&) = delete;
  KEL_Thread& operator=(const KEL_Thread&) = delete;

  // 1 when the thread ended (or never started), 15 timed out.
  virtual int Wait(uint32_t ms);
  // 0 when the thread cannot be started (or was started before).
  virtual int Start();
  // Waits for the thread function to return (it cannot be killed); 1.
  virtual int Terminate();
  // 1 and the function's result once the thread ended, else 0.
  virtual int GetExitCode(uint32_t* code);
  // 1 while the thread function runs.
  virtual int IsRunning();
  // 1 when called on this thread.
  int IsCurrentThread() const { return m_thread ? m_thread->IsCurrentThread() : 0; }

 private:
  std::unique_ptr<KEL_VirtualThread> m_thread;
};
