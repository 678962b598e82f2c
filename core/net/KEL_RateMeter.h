#pragma once
// Transfer rate of one transfer in kilobytes per second, measured from the
// meter's start on the monotonic clock. Used by the transferring thread only.

#include <cstdint>

class KEL_RateMeter {
 public:
  KEL_RateMeter() { Restart(); }
  void Restart();
  // Kilobytes per second for `bytes` moved since the start; 0 before any
  // time has passed.
  double Rate(uint64_t bytes) const;

 private:
  uint64_t m_start = 0;
};
