#pragma once
// A counting semaphore with a maximum; owns its platform semaphore. The valid
// flag is 1 only when the platform semaphore exists; every member of an
// invalid object fails (0). Any thread may call any member.

#include <cstdint>
#include <memory>

#include "platform/base/KEL_Object.h"
#include "platform/sync/KEL_VirtualSemaphore.h"
#include "platform/sync/KEL_Wait.h"

class KEL_Semaphore : public KEL_Object {
 public:
  KEL_Semaphore(int32_t initialCount, int32_t maximumCount);
  ~KEL_Semaphore() override;
  KEL_Semaphore(const KEL_Semaphore&) = delete;
  KEL_Semaphore& operator=(const KEL_Semaphore&) = delete;

  // 1 when a unit was taken, 15 timed out.
  virtual int Wait(uint32_t ms);
  // Adds `count` units; 0 (nothing added) beyond the maximum.
  virtual int Release(int32_t count = 1, int32_t* previous = nullptr);
  // The current count (0 for an invalid object).
  virtual int32_t GetCount();

 private:
  std::unique_ptr<KEL_VirtualSemaphore> m_semaphore;
};
