#pragma once
// The platform semaphore behind KEL_Semaphore: a count between 0 and a
// maximum. A wait takes one unit; a release that would lift the count above
// the maximum fails and changes nothing. Any thread may call any member.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

class KEL_VirtualSemaphore {
 public:
  KEL_VirtualSemaphore(int32_t initialCount, int32_t maximumCount);
  KEL_VirtualSemaphore(const KEL_VirtualSemaphore&) = delete;
  KEL_VirtualSemaphore& operator=(const KEL_VirtualSemaphore&) = delete;

  // 1 when a unit was taken, 15 on time-out.
  int Wait(uint32_t ms);
  // Adds `count` units (count >= 1); the count before goes to *previous when
  // asked. 0, with nothing changed, when the maximum would be exceeded.
  int Release(int32_t count = 1, int32_t* previous = nullptr);
  // The current count.
  int32_t GetCount();

 private:
  std::mutex m_mutex;  // guards m_count
  std::condition_variable m_cond;
  int32_t m_count;
  const int32_t m_maximum;
};

// Creates a platform semaphore; none when the counts are impossible
// (initial < 0, maximum < 1, initial > maximum) or it cannot be created.
std::unique_ptr<KEL_VirtualSemaphore> KEL_CreateSemaphore(int32_t initialCount,
                                                          int32_t maximumCount);
