#pragma once
// The platform thread behind KEL_Thread: made stopped, started once with
// Start, and waited for with Wait.
//
// Linux has no safe way to kill a thread, so Terminate does not kill: it
// waits without limit for the thread function to return and collects the
// thread. The destructor does the same for a thread still running, so a
// thread never outlives the object that started it, with one exception: a
// thread that ends or destroys its own object cannot wait for itself; it is
// let go, and what it still writes on the way out (its end and exit code)
// lives in a state it shares with the object, so it never touches freed
// memory.
//
// Threads: the owner calls Start, Terminate and the destructor; Wait,
// GetExitCode, IsRunning and IsCurrentThread may be called from any thread.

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
  // 1 when called on this object's own thread.
  int IsCurrentThread() const;

 private:
  // What the thread writes when it ends; owned jointly by the object and the
  // running thread.
  struct State {
    std::mutex mutex;  // guards started, ended, exitCode, id
    std::condition_variable cond;
    std::thread::id id;  // set by the thread itself before its function runs
    bool started = false;
    bool ended = false;
    uint32_t exitCode = 0;
  };
  static void Body(std::shared_ptr<State> state, KEL_ThreadFunction function, void* argument);

  const KEL_ThreadFunction m_function;
  void* const m_argument;
  std::mutex m_joinMutex;  // serialises Start, Terminate and the destructor on m_thread
  std::thread m_thread;
  const std::shared_ptr<State> m_state;
};

// Creates a (not yet started) platform thread; none for no function or when
// it cannot be created.
std::unique_ptr<KEL_VirtualThread> KEL_CreateThread(KEL_ThreadFunction function, void* argument);
