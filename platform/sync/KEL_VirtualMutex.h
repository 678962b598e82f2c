#pragma once
// The platform mutex behind KEL_Mutex: owned by the thread that locked it and
// recursive (the owner may lock again and must unlock as often), so a class
// that locks in a public member may call another one that locks too.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

class KEL_VirtualMutex {
 public:
  KEL_VirtualMutex() = default;
  KEL_VirtualMutex(const KEL_VirtualMutex&) = delete;
  KEL_VirtualMutex& operator=(const KEL_VirtualMutex&) = delete;

  // 1 when acquired, 15 on time-out.
  int Lock(uint32_t ms);
  // 1, or 0 when the calling thread does not own the mutex.
  int Unlock();

 private:
  std::mutex m_mutex;  // guards m_owner, m_depth
  std::condition_variable m_cond;
  std::thread::id m_owner;
  uint32_t m_depth = 0;
};

// Creates a platform mutex; none when it cannot be created.
std::unique_ptr<KEL_VirtualMutex> KEL_CreateMutex();
