#pragma once
// The platform thread behind KEL_Thread: made stopped, started once with
// Start, and waited for with Wait.
//
// Linux has no safe way to kill a thread, so Terminate does not kill: it
// waits without limit for the thread function to return and collects the
// thread. The destructor does the same for a thread still running, so a
// thread never outlives the object that started it.
//
// Threads: the owner calls Start, Terminate and the destructor; Wait,
// GetExitCode and IsRunning may be called from any thread.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

using KEL_ThreadFunction = uint32_t (*)(void* argument);

class KEL_VirtualThread {
 public:
  KEL_VirtualThread(KEL_ThreadFunction function, void* argument);
  ~KEL_VirtualThread();
  KEL_VirtualThread(const KEL_VirtualThread&) = delete;
  KEL_VirtualThread& operator=(const KEL_VirtualThread&) = delete;

  // 1 when the thread ended (or was never started), 15 on time-out.
  int Wait(uint32_t ms);
  // Starts the thread; 0 when it was started before or cannot be started.
  int Start();
  // Waits for the thread to end and collects it; 1.
  int Terminate();
  // The function's result once the thread ended: 1; 0 while it runs or
  // before it started.
  int GetExitCode(uint32_t* code);
  // 1 while the thread function runs.
  int IsRunning();

 private:
  void Body();

  const KEL_ThreadFunction m_function;
  void* const m_argument;
  std::mutex m_joinMutex;  // serialises Start, Terminate and the destructor on m_thread
  std::thread m_thread;
  std::mutex m_mutex;      // guards m_started, m_ended, m_exitCode
  std::condition_variable m_cond;
  bool m_started = false;
  bool m_ended = false;
  uint32_t m_exitCode = 0;
};

// Creates a (not yet started) platform thread; none for no function or when
// it cannot be created.
std::unique_ptr<KEL_VirtualThread> KEL_CreateThread(KEL_ThreadFunction function, void* argument);
