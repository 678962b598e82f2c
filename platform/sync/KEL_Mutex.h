#pragma once
// A recursive mutex owned by the thread that locked it; owns its platform
// mutex. The valid flag is 1 only when the platform mutex exists; every
// member of an invalid object fails (0).

#include <cstdint>
#include <memory>

#include "platform/base/KEL_Object.h"
#include "platform/sync/KEL_VirtualMutex.h"
#include "platform/sync/KEL_Wait.h"

class KEL_Mutex : public KEL_Object {
 public:
  KEL_Mutex();
  ~KEL_Mutex() override;
  KEL_Mutex(const KEL_Mutex&) = delete;
  KEL_Mutex& operator=(const KEL_Mutex&) = delete;

  // 1 acquired, 15 timed out.
  virtual int Lock(uint32_t ms);
  // 1, or 0 when the calling thread does not hold the mutex.
  virtual int Unlock();

 private:
  std::unique_ptr<KEL_VirtualMutex> m_mutex;
};
