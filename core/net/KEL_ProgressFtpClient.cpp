/*
 * Copies transfer progress into the owner's atomic counters, skipping those that are null.
 */
#include "core/net/KEL_ProgressFtpClient.h"

void KEL_ProgressFtpClient::OnProgress(uint64_t bytes, uint32_t percent, double speed) {
  if (m_bytes) m_bytes->store(bytes);
  if (m_percent) m_percent->store(percent);
  if (m_speed) m_speed->store(speed);
}
