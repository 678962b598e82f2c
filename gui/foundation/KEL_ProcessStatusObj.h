#pragma once
// The status interface of the GUI library's own worker threads (the
// classifiers and filters of the result windows), which the filter-wait
// dialog follows.
//
// Threads: the worker's thread changes what the two getters return while
// the GUI thread reads them; implementations keep the values in atomics or
// behind a lock.

#include <cstdint>

class KEL_ProcessStatusObj {
 public:
  KEL_ProcessStatusObj() = default;
  virtual ~KEL_ProcessStatusObj() = default;
  KEL_ProcessStatusObj(const KEL_ProcessStatusObj&) = delete;
  KEL_ProcessStatusObj& operator=(const KEL_ProcessStatusObj&) = delete;

  // 10 idle, 11 running, 1 finished, 0 failed.
  virtual uint32_t GetProcessStatus() = 0;
  // Percent done, 0 to 100.
  virtual uint32_t GetProgress() = 0;
  // Deletes the object.
  virtual void Destroy() { delete this; }
};
