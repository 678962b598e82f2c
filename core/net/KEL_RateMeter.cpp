/*
 * Derives a transfer rate from the performance-counter ticks passed since the last restart.
 */
#include "core/net/KEL_RateMeter.h"

#include "platform/time/KEL_Clock.h"

void KEL_RateMeter::Restart() { m_start = KEL_PerfCounter(); }

double KEL_RateMeter::Rate(uint64_t bytes) const {
  const double ms = static_cast<double>(KEL_PerfCounter() - m_start) * 1000.0 / static_cast<double>(KEL_PerfFrequency());
  if (ms <= 0) return 0.0;
  // 2048 bytes in 500 ms give 2 / 0.5 = 4.
  return (static_cast<double>(bytes) / 1024.0) / (ms * 0.001);
}
