#pragma once
// Runs one file transfer of an embedded FTP client on a worker thread and
// exposes its progress for polling.
//
// The owner thread calls Connect, GetFile/PutFile, Reset and Disconnect;
// while a transfer runs (status 11) only the getters may be called, from any
// thread. Status: 10 idle, 11 running, 1 completed, 0 failed; Reset returns
// a finished transfer to 10.

#include <atomic>
#include <cstdint>
#include <string>

#include "core/net/KEL_ProgressFtpClient.h"
#include "platform/sync/KEL_ThreadObj.h"

class KEL_FtpClientEx : public KEL_ThreadObj {
 public:
  enum : uint32_t { MODE_GET = 0, MODE_PUT = 1 };
  enum : uint32_t { STATUS_FAILED = 0, STATUS_COMPLETED = 1, STATUS_IDLE = 10, STATUS_RUNNING = 11 };

  KEL_FtpClientEx();
  ~KEL_FtpClientEx() override;

  int Connect(const char* host, const char* user, const char* password, uint16_t port = 21) {
    return m_client.Connect(host, user, password, port);
  }
  int Disconnect() { return m_client.Disconnect(); }
  // The embedded client; not to be used while a transfer runs.
  KEL_FtpClient* GetFtpClient() { return &m_client; }

  // Start a transfer; 1 when the worker runs. 0 with a report while one runs
  // or when the worker cannot start (the status then stays 11 until Reset).
  int GetFile(const char* localPath, const char* remoteName);
  int PutFile(const char* localPath, const char* remoteName);
  int Reset();
  // Stops a running transfer (its next wait fails) and waits for the worker.
  int Unlock(const char* caller) override;

  uint32_t GetMode() const { return m_mode.load(); }
  void SetMode(uint32_t mode) { m_mode.store(mode); }
  uint32_t GetStatus() const { return m_state.load(); }
  void SetStatus(uint32_t status) { m_state.store(status); }
  uint32_t GetProgress() const { return m_progress.load(); }
  void SetProgress(uint32_t progress) { m_progress.store(progress); }
  double GetPerformance() const { return m_performance.load(); }
  void SetPerformance(double kbPerSecond) { m_performance.store(kbPerSecond); }
  uint64_t GetTotalBytes() const { return m_totalBytes.load(); }
  void SetTotalBytes(uint64_t bytes) { m_totalBytes.store(bytes); }

 protected:
  uint32_t ThreadFunc() override;
  int DoGetFile();
  int DoPutFile();

 private:
  int Start(uint32_t mode, const char* localPath, const char* remoteName, const char* name);
  // Runs one file transfer of the client and keeps its totals.
  using Transfer = int (KEL_FtpClient::*)(const char*, const char*, uint64_t*, uint32_t*, double*);
  int RunTransfer(Transfer transfer);

  std::atomic<uint32_t> m_mode{MODE_GET};
  std::atomic<uint32_t> m_state{STATUS_IDLE};
  std::atomic<uint32_t> m_progress{0};
  std::atomic<double> m_performance{0};
  std::atomic<uint64_t> m_totalBytes{0};
  // Reports each piece into the counters above, so pollers see progress
  // while the transfer runs.
  KEL_ProgressFtpClient m_client{&m_progress, &m_performance, &m_totalBytes};
  std::atomic<int> m_stop{0};
  // Written by the owner before the worker starts, read by the worker only.
  std::string m_remoteName;
  std::string m_localName;
};
