#pragma once
// Runs one update operation at a time on its own thread:
//   0 GetUpdate      fetch the signed update descriptor over HTTP (HTTPS
//                    when the server is given as "https://name") and accept
//                    it only when its signature verifies with the public key
//                    of the settings ("Update Descriptor Verification
//                    Failed" otherwise, the descriptor unchanged)
//   1 DownloadUpdate fetch the package the descriptor names into a
//                    temporary file beside the local file, verify it against
//                    the descriptor's size and SHA-256 and only then rename
//                    it over the local file; a failed download removes only
//                    its own temporary file. The package is never run:
//                    GetVerifiedFile names it.
//   2 UploadUpdate   upload a package over FTP
//   3 PublishUpdate  upload, digest, register the signed descriptor in the
//                    server's update list
//   4 PublishSetup   upload a setup package, store its signed descriptor,
//                    register
//
// Threads: the caller starts an operation, polls GetProcessStatus /
// GetProgress / GetStatusString and calls StopAll; the manager thread runs
// the operation and writes those fields (atomics; the texts under a mutex).
// The descriptor passed to a starter is borrowed and must outlive the
// operation; the caller reads it only when the status is no longer 11.
//
// Status: 10 idle, 11 running, 1 completed, 0 failed. The manager never
// sets it back to 10: before a second operation call StopAll and
// SetProcessStatus(10).

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/sync/KEL_Event.h"
#include "platform/sync/KEL_ThreadObj.h"

class KEL_FtpClient;
class KEL_QuorUpdate;

// The settings that steer the operations: how HTTP requests connect (0
// direct, 1 system proxy, 2 the proxy named here), the FTP port of the
// publishing modes, the public key that descriptors must be signed with
// (the product configuration's "UpdatePublicKey", 64 hexadecimal digits;
// without one no descriptor is accepted), the publisher's private key file
// (PEM; modes 3 and 4 sign with it, nothing stores it) and a CA file
// trusted beside the system store for HTTPS.
struct KEL_QuorUpdateSettings {
  uint32_t connectMode = 0;
  std::string proxyServer;
  uint16_t proxyPort = 0;
  uint16_t ftpPort = 21;
  std::string updatePublicKey;
  std::string signingKeyFile;
  std::string caFile;
};

enum : uint32_t {
  KEL_UPDATE_MODE_GET = 0,
  KEL_UPDATE_MODE_DOWNLOAD = 1,
  KEL_UPDATE_MODE_UPLOAD = 2,
  KEL_UPDATE_MODE_PUBLISH_UPDATE = 3,
  KEL_UPDATE_MODE_PUBLISH_SETUP = 4,
};

enum : uint32_t {
  KEL_UPDATE_STATUS_FAILED = 0,
  KEL_UPDATE_STATUS_COMPLETED = 1,
  KEL_UPDATE_STATUS_IDLE = 10,
  KEL_UPDATE_STATUS_RUNNING = 11,
};

// The product's short name (names published files) and the name of its
// entry in the server's update list, by product type.
std::string KEL_QuorGetProductShortName(uint32_t productType);
std::string KEL_QuorGetVersionListName(uint32_t productType);

class KEL_QuorUpdateManager : public KEL_ThreadObj {
 public:
  explicit KEL_QuorUpdateManager(const KEL_QuorUpdateSettings& settings);
  ~KEL_QuorUpdateManager() override;
  KEL_QuorUpdateManager(const KEL_QuorUpdateManager&) = delete;
  KEL_QuorUpdateManager& operator=(const KEL_QuorUpdateManager&) = delete;

  // Each starter: 0 when the status is not 10 ("KEL_QuorUpdateManager::
  // <name>: already running"), or when the thread does not start (status 0);
  // else 1 with the operation running (status 11, ready event reset).
  int GetUpdate(const char* server, uint16_t port, const char* resource, KEL_QuorUpdate* descriptor);
  int DownloadUpdate(KEL_QuorUpdate* descriptor, const char* localFile);
  int UploadUpdate(const char* ftpServer, const char* ftpRootDirectory, const char* ftpUser,
                   const char* ftpPassword, KEL_QuorUpdate* descriptor, const char* localFile);
  int PublishUpdate(const char* ftpServer, const char* ftpRootDirectory, const char* ftpUser,
                    const char* ftpPassword, KEL_QuorUpdate* descriptor, const char* localFile);
  int PublishSetup(const char* ftpServer, const char* ftpRootDirectory, const char* ftpUser,
                   const char* ftpPassword, KEL_QuorUpdate* descriptor, const char* localFile);
  // Stops the thread and waits for it; a running operation ends with
  // "Operation Canceled". The status is left as it is. 0 when idle
  // ("KEL_QuorUpdateManager::StopAll: not running").
  int StopAll();

  // Set when an operation succeeds.
  KEL_Event* GetReadyEvent() { return &m_readyEvent; }
  double GetPerformance() const { return m_performance.load(); }
  void SetPerformance(double rate) { m_performance.store(rate); }
  uint32_t GetProgress() const { return m_progress.load(); }
  void SetProgress(uint32_t percent) { m_progress.store(percent); }
  uint32_t GetProcessMode() const { return m_mode.load(); }
  void SetProcessMode(uint32_t mode) { m_mode.store(mode); }
  uint32_t GetProcessStatus() const { return m_processStatus.load(); }
  void SetProcessStatus(uint32_t status) { m_processStatus.store(status); }
  std::string GetStatusString() const;
  void SetStatusString(const char* text);
  // After a completed download: the path of the verified package; empty
  // otherwise.
  std::string GetVerifiedFile() const;

  // Registers the descriptor, with its signed form, in the server's update
  // list "quorix.qzn" in the FTP client's current directory. The list is
  // started empty only when the server says it has no such file; any other
  // failure to fetch it fails, so a passing fault never wipes the list.
  int RegisterUpdate(KEL_FtpClient* ftp, KEL_QuorUpdate* descriptor);

  int Lock() override;
  int Unlock(const char* caller) override;
  uint32_t ThreadFunc() override;

 private:
  int Start(uint32_t mode, const char* name);
  int RunGetUpdate();
  int RunDownloadUpdate();
  int RunPublish(uint32_t mode);
  int VerifyPackage(const std::string& path);

  KEL_QuorUpdateSettings m_settings;
  KEL_Event m_readyEvent{1, 1};
  std::atomic<double> m_performance{0.0};
  std::atomic<uint32_t> m_progress{0};
  std::atomic<uint32_t> m_mode{0xFFFFFFFFu};
  std::atomic<uint32_t> m_processStatus{KEL_UPDATE_STATUS_IDLE};
  mutable std::mutex m_textMutex;  // guards m_statusString and m_verifiedFile
  std::string m_statusString;
  std::string m_verifiedFile;
  // Operation arguments: written by the starters before the thread starts,
  // read by the thread only.
  std::string m_serverName;
  uint16_t m_port = 0;
  std::string m_resourceName;
  std::string m_localFileName;
  std::string m_ftpServer;
  std::string m_ftpUser;
  std::string m_ftpPassword;
  std::string m_ftpRootDirectory;
  KEL_QuorUpdate* m_descriptor = nullptr;  // borrowed
  std::atomic<int> m_stopFlag{0};          // ends FTP waits on StopAll
};
