#pragma once
// An FTP client that publishes the progress of each file transfer into
// counters its owner polls from other threads (the threaded transfer
// wrapper, the update manager). The counters are borrowed and must outlive
// the client; any of them may be null.

#include <atomic>
#include <cstdint>

#include "core/net/KEL_FtpClient.h"

class KEL_ProgressFtpClient : public KEL_FtpClient {
 public:
  KEL_ProgressFtpClient(std::atomic<uint32_t>* percent, std::atomic<double>* speed,
                        std::atomic<uint64_t>* bytes = nullptr)
      : m_percent(percent), m_speed(speed), m_bytes(bytes) {}

 protected:
  void OnProgress(uint64_t bytes, uint32_t percent, double speed) override;

 private:
  std::atomic<uint32_t>* m_percent;
  std::atomic<double>* m_speed;
  std::atomic<uint64_t>* m_bytes;
};
