// Update manager: one operation per start, on the manager thread.
//
//   caller thread                     manager thread
//   GetUpdate/DownloadUpdate ---Lock--> ThreadFunc
//     poll status/progress              mode 0/1: KEL_HttpClient (its own thread),
//     StopAll --stop event-->             one request, waits 200 ms at a time on
//                                         its ready event, looking at the stop event
//                                       mode 2-4: KEL_FtpClient on this thread
#include "core/net/KEL_QuorUpdateManager.h"

#include <strings.h>

#include <cstdio>
#include <memory>

#include "core/net/KEL_ProgressFtpClient.h"
#include "core/net/KEL_HttpClient.h"
#include "core/net/KEL_HttpPart.h"
#include "core/net/KEL_QuorUpdate.h"
#include "platform/config/KEL_ConfigObj.h"
#include "core/net/KEL_DownloadFile.h"
#include "platform/file/KEL_File.h"
#include "platform/hash/KEL_Ed25519.h"
#include "platform/hash/KEL_Sha256File.h"
#include "platform/path/KEL_Path.h"
#include "platform/path/KEL_PathLimits.h"
#include "platform/report/KEL_Report.h"

namespace {

constexpr const char* kConnectFailed = "Unable To Connect To the Update Server";
constexpr const char* kCanceled = "Operation Canceled";
constexpr const char* kDone = "Successfully Completed";
constexpr const char* kVerifyFailed = "Update Package Verification Failed";
constexpr const char* kDescriptorRefused = "Update Descriptor Verification Failed";
constexpr const char* kSignFailed = "Unable to sign update descriptor";
constexpr const char* kUpdateList = "quorix.qzn";

// A SHA-256 digest has 32 bytes, hence 64 digits; both letter cases are accepted, and
// VerifyPackage compares without regard to case.
bool IsHexDigest(const std::string& text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

bool FileSize(const std::string& path, uint64_t* size) {
  KEL_File file(path.c_str(), KEL_FILE_MODE_READ);
  return file.IsValid() && file.GetFileLength(size);
}

}  // namespace

std::string KEL_QuorGetProductShortName(uint32_t productType) {
  (void)productType;  // every variant publishes under the product's one name
  return "quorix";
}

// The number is printed unsigned: type 2 gives "QuorixVersions2", and a descriptor whose type was
// never set gives "QuorixVersions4294967295".
std::string KEL_QuorGetVersionListName(uint32_t productType) {
  return "QuorixVersions" + std::to_string(productType);
}

KEL_QuorUpdateManager::KEL_QuorUpdateManager(const KEL_QuorUpdateSettings& settings) : m_settings(settings) {
  m_valid = m_readyEvent.IsValid();
}

// The thread has to be ended here, while the strings, settings and events that ThreadFunc uses
// still exist; they are destroyed before the base class destructor runs. A run that already
// finished skips StopAll and is only collected.
KEL_QuorUpdateManager::~KEL_QuorUpdateManager() {
  if (m_processStatus.load() == KEL_UPDATE_STATUS_RUNNING) StopAll();
  KEL_ThreadObj::Unlock("KEL_QuorUpdateManager::~KEL_QuorUpdateManager");
}

// Clears the flag before the thread exists, so that a stop left over from an earlier run cannot
// cancel the new operation's FTP transfer.
int KEL_QuorUpdateManager::Lock() {
  m_stopFlag.store(0);
  return KEL_ThreadObj::Lock();
}

// Raises the flag before the base class call, because the two kinds of transfer watch different
// signals: the FTP client is given this flag, while the HTTP loops look at the stop event.
int KEL_QuorUpdateManager::Unlock(const char* caller) {
  m_stopFlag.store(1);
  return KEL_ThreadObj::Unlock(caller);
}

// Hands out a copy made under the lock, since the manager thread may replace the text while a
// caller is polling.
std::string KEL_QuorUpdateManager::GetStatusString() const {
  std::lock_guard<std::mutex> lock(m_textMutex);
  return m_statusString;
}

void KEL_QuorUpdateManager::SetStatusString(const char* text) {
  std::lock_guard<std::mutex> lock(m_textMutex);
  m_statusString = KEL_HttpFieldText(text);
}

std::string KEL_QuorUpdateManager::GetVerifiedFile() const {
  std::lock_guard<std::mutex> lock(m_textMutex);
  return m_verifiedFile;
}

// Common start of all five operations. Any status but idle is refused, including completed and
// failed. The caller's arguments must already be in the members, because the new thread reads them
// without a lock.
int KEL_QuorUpdateManager::Start(uint32_t mode, const char* name) {
  if (m_processStatus.load() != KEL_UPDATE_STATUS_IDLE) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_QuorUpdateManager::%s: already running", name);
    return 0;
  }
  // A finished thread of an earlier operation is collected first.
  KEL_ThreadObj::Unlock("KEL_QuorUpdateManager::Start");
  // Results of the previous run are wiped before the thread starts, so a poller cannot take an old
  // percentage or an old verified file for the new run's.
  m_performance.store(0);
  m_progress.store(0);
  SetStatusString("Connecting To the Update Server ...");
  {
    std::lock_guard<std::mutex> lock(m_textMutex);
    m_verifiedFile.clear();
  }
  m_mode.store(mode);
  // Set before Lock, because a short operation may end before Lock returns; storing "running"
  // afterwards would overwrite its final status. The mode is stored earlier for the same reason:
  // ThreadFunc reads it first.
  m_processStatus.store(KEL_UPDATE_STATUS_RUNNING);
  m_readyEvent.Reset();
  if (!Lock()) {
    m_processStatus.store(KEL_UPDATE_STATUS_FAILED);
    return 0;
  }
  return 1;
}

int KEL_QuorUpdateManager::GetUpdate(const char* server, uint16_t port, const char* resource,
                                     KEL_QuorUpdate* descriptor) {
  // The members are replaced only while idle, since a running thread is reading them. When busy,
  // the arguments are dropped and Start makes the report. The descriptor is kept as a plain
  // pointer and written by the thread, so it must outlive the operation.
  if (m_processStatus.load() == KEL_UPDATE_STATUS_IDLE) {
    m_serverName = KEL_HttpFieldText(server);
    m_port = port;
    m_resourceName = KEL_HttpFieldText(resource);
    m_descriptor = descriptor;
  }
  return Start(KEL_UPDATE_MODE_GET, "GetUpdate");
}

int KEL_QuorUpdateManager::DownloadUpdate(KEL_QuorUpdate* descriptor, const char* localFile) {
  if (m_processStatus.load() == KEL_UPDATE_STATUS_IDLE) {
    m_descriptor = descriptor;
    m_localFileName = localFile ? localFile : "";
  }
  return Start(KEL_UPDATE_MODE_DOWNLOAD, "DownloadUpdate");
}

// Generates the three FTP starters, which differ only in mode and name; #Method turns the method's
// name into the text that Start reports. Null texts become empty strings, and the members change
// only while idle, as in GetUpdate.
#define KEL_UPDATE_FTP_STARTER(Method, mode)                                                                 \
  int KEL_QuorUpdateManager::Method(const char* ftpServer, const char* ftpRootDirectory, const char* ftpUser, \
                                    const char* ftpPassword, KEL_QuorUpdate* descriptor, const char* localFile) { \
    if (m_processStatus.load() == KEL_UPDATE_STATUS_IDLE) {                                                 \
      m_ftpServer = ftpServer ? ftpServer : "";                                                             \
      m_ftpRootDirectory = ftpRootDirectory ? ftpRootDirectory : "";                                        \
      m_ftpUser = ftpUser ? ftpUser : "";                                                                   \
      m_ftpPassword = ftpPassword ? ftpPassword : "";                                                       \
      m_descriptor = descriptor;                                                                            \
      m_localFileName = localFile ? localFile : "";                                                         \
    }                                                                                                       \
    return Start(mode, #Method);                                                                            \
  }

KEL_UPDATE_FTP_STARTER(UploadUpdate, KEL_UPDATE_MODE_UPLOAD)
KEL_UPDATE_FTP_STARTER(PublishUpdate, KEL_UPDATE_MODE_PUBLISH_UPDATE)
KEL_UPDATE_FTP_STARTER(PublishSetup, KEL_UPDATE_MODE_PUBLISH_SETUP)
#undef KEL_UPDATE_FTP_STARTER

int KEL_QuorUpdateManager::StopAll() {
  // Only idle is refused: stopping a completed or failed operation is allowed and collects its
  // thread. The status is not changed here; the running operation sets it when it ends.
  if (m_processStatus.load() == KEL_UPDATE_STATUS_IDLE) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_QuorUpdateManager::StopAll: not running");
    return 0;
  }
  Unlock("KEL_QuorUpdateManager::StopAll");
  return 1;
}

// Runs on the manager thread and turns the result of one operation into the final status. A null
// descriptor fails here, so the Run methods may use the pointer unchecked.
uint32_t KEL_QuorUpdateManager::ThreadFunc() {
  int ok = 0;
  const uint32_t mode = m_mode.load();
  if (!m_descriptor) {
    ok = 0;
  } else if (mode == KEL_UPDATE_MODE_GET) {
    ok = RunGetUpdate();
  } else if (mode == KEL_UPDATE_MODE_DOWNLOAD) {
    ok = RunDownloadUpdate();
  } else if (mode >= KEL_UPDATE_MODE_UPLOAD && mode <= KEL_UPDATE_MODE_PUBLISH_SETUP) {
    ok = RunPublish(mode);
  } else {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_QuorUpdateManager::ThreadFunc: invalid process mode - %ld",
               static_cast<long>(mode));
  }
  if (ok) {
    // Progress is stored before the status, so a poller that sees "completed" also reads 100. Only
    // success sets the ready event; a failure shows in the status.
    m_progress.store(100);
    m_processStatus.store(KEL_UPDATE_STATUS_COMPLETED);
    m_readyEvent.Set();
  } else {
    m_progress.store(0);
    m_processStatus.store(KEL_UPDATE_STATUS_FAILED);
  }
  return ok ? 0 : 1;
}

// Fetches the signed descriptor over HTTP, checks it and copies it into the caller's descriptor.
// Progress moves in fixed steps (10, 20, 30, 50), because the reply is small and is judged only as
// a whole.
int KEL_QuorUpdateManager::RunGetUpdate() {
  KEL_HttpClient client;
  client.SetCaFile(m_settings.caFile.c_str());
  if (!client.IsValid() || !client.StartProcess(1)) {
    SetStatusString(kConnectFailed);
    return 0;
  }
  m_progress.store(10);
  uint32_t id = 0;
  if (!client.DownloadResource(m_settings.connectMode, m_serverName.c_str(), m_port,
                               m_settings.proxyServer.c_str(), m_settings.proxyPort, m_resourceName.c_str(), &id)) {
    SetStatusString(kConnectFailed);
    return 0;
  }
  m_progress.store(20);
  KEL_HttpClientRequest* request = nullptr;
  if (!client.GetRequest(id, &request)) return 0;
  m_progress.store(30);
  // Waiting in slices of 200 ms bounds the delay before a stop request is noticed; the inner wait
  // of 0 only looks at the event and does not block.
  while (request->GetReadyEvent()->Wait(200) != KEL_WAIT_SIGNALLED) {
    if (GetStopEvent()->Wait(0) == KEL_WAIT_SIGNALLED) {
      client.StopAll();
      m_progress.store(0);
      SetStatusString(kCanceled);
      return 0;
    }
  }
  // A completed exchange is not yet a success: a 404 page also arrives in full, so the reply code
  // and a non-empty body are checked too.
  if (request->GetProcessStatus() != KEL_HTTP_STATUS_COMPLETED || request->GetReplyCode() != 200 ||
      request->GetContentLength() == 0) {
    SetStatusString(kConnectFailed);
    return 0;
  }
  m_progress.store(50);
  SetStatusString("Retrieving Update Information ...");
  // The reply is the signed descriptor. Whoever is on the path could send
  // any bytes: a reply that does not verify with the product's key, or
  // whose signed content does not read, changes nothing.
  KEL_ConfigObj envelope("Update");
  // This first parse only selects the message: bytes that are no configuration object count as a
  // retrieval error, while an object that fails the signature check is reported as refused.
  // DeserializeSigned parses the reply again itself.
  if (!envelope.DeserializeFromBuffer(request->GetContentBuffer(), request->GetContentLength())) {
    SetStatusString("Error Retrieving Update Information");
    return 0;
  }
  // Read into a local descriptor first, so the caller's one changes only after the signature and
  // the version have passed.
  KEL_QuorUpdate received;
  if (!received.DeserializeSigned(request->GetContentBuffer(), request->GetContentLength(),
                                  m_settings.updatePublicKey.c_str()) ||
      !m_descriptor->SetContent(received)) {
    SetStatusString(kDescriptorRefused);
    return 0;
  }
  SetStatusString(kDone);
  return 1;
}

// Downloads into a staging file, verifies that file, then renames it to the target. Each step runs
// only if the one before it succeeded, and m_verifiedFile is set last, so a name there means the
// package passed every check.
int KEL_QuorUpdateManager::RunDownloadUpdate() {
  SetStatusString("Downloading Update Package ...");
  const std::string target = m_localFileName;
  if (!KEL_CheckPathLimits(target.c_str(), "KEL_QuorUpdateManager::DownloadUpdate")) {
    SetStatusString(kConnectFailed);
    return 0;
  }
  // The package lands under a name of this download's own and replaces the
  // target only once verified: a failed download never touches whatever is
  // at the target.
  KEL_DownloadFile staging;
  if (!staging.Open(target)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_QuorUpdateManager::DownloadUpdate: cannot create a file beside %s",
               target.c_str());
    SetStatusString(kConnectFailed);
    return 0;
  }
  // Written and read back through the staging file's own descriptor, never
  // by its name.
  const std::string path = "/proc/self/fd/" + std::to_string(staging.GetFd());
  int ok = 0;
  {
    // The client lives only in this block, so it is gone before the package is checked and
    // renamed. The request pointer comes from it and must not be used after the block.
    KEL_HttpClient client;
    client.SetCaFile(m_settings.caFile.c_str());
    uint32_t id = 0;
    KEL_HttpClientRequest* request = nullptr;
    if (!client.IsValid() || !client.StartProcess(1) ||
        !client.DownloadResourceTo(m_settings.connectMode, m_descriptor->GetServerName(),
                                   m_descriptor->GetPortNumber(), m_settings.proxyServer.c_str(),
                                   m_settings.proxyPort, m_descriptor->GetUrl(), staging.GetFd(),
                                   staging.GetTempPath().c_str(), &id)) {
      SetStatusString(kConnectFailed);
    } else if (client.GetRequest(id, &request)) {
      bool canceled = false;
      while (request->GetReadyEvent()->Wait(200) != KEL_WAIT_SIGNALLED) {
        m_progress.store(request->GetProgress());
        if (GetStopEvent()->Wait(0) == KEL_WAIT_SIGNALLED) {
          client.StopAll();
          m_progress.store(0);
          SetStatusString(kCanceled);
          canceled = true;
          break;
        }
      }
      // A canceled run skips this test, which would otherwise replace the canceled text with the
      // connection error. The result is still 0, so nothing is verified or renamed.
      if (!canceled) {
        if (request->GetProcessStatus() == KEL_HTTP_STATUS_COMPLETED && request->GetReplyCode() == 200 &&
            request->GetContentLength() != 0) {
          ok = 1;
        } else {
          SetStatusString(kConnectFailed);
        }
      }
    }
  }
  // Verification must come before Commit, because Commit puts the file in the target's place.
  if (ok && !VerifyPackage(path)) {
    SetStatusString(kVerifyFailed);
    ok = 0;
  }
  if (ok && !staging.Commit()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_QuorUpdateManager::DownloadUpdate: cannot rename the package to %s",
               target.c_str());
    SetStatusString(kVerifyFailed);
    ok = 0;
  }
  if (!ok) return 0;  // the staging file goes with `staging`
  {
    std::lock_guard<std::mutex> lock(m_textMutex);
    m_verifiedFile = target;
  }
  SetStatusString(kDone);
  return 1;
}

// Returns 1 only when both size and digest match the descriptor. A descriptor with size 0 or
// without a full digest approves nothing. The size is compared first, which spares hashing a
// truncated package.
int KEL_QuorUpdateManager::VerifyPackage(const std::string& path) {
  const std::string expected = m_descriptor->GetSHA256();
  if (m_descriptor->GetFileSize() == 0 || !IsHexDigest(expected)) return 0;
  uint64_t size = 0;
  if (!FileSize(path, &size) || size != m_descriptor->GetFileSize()) return 0;
  // Holds 64 digits and the terminator.
  char digest[65];
  if (!KEL_CalcFileSHA256(path.c_str(), digest, sizeof(digest))) return 0;
  return strcasecmp(digest, expected.c_str()) == 0 ? 1 : 0;
}

// Uploads the package and, except in plain upload mode, describes, signs and registers it. The
// package goes first, so the list does not name a version whose file failed to upload.
int KEL_QuorUpdateManager::RunPublish(uint32_t mode) {
  const bool signs = mode != KEL_UPDATE_MODE_UPLOAD;
  // A key that cannot sign is found before anything is uploaded.
  std::string publicKey;
  if (signs && !KEL_Ed25519::PublicKeyFromPem(m_settings.signingKeyFile.c_str(), &publicKey)) {
    SetStatusString(kSignFailed);
    return 0;
  }
  // The version becomes part of the remote file name and the key of the list entry; digits and
  // dots alone cannot add a directory to the path.
  if (!KEL_QuorUpdate::IsValidVersion(m_descriptor->GetVersion())) {
    SetStatusString(mode == KEL_UPDATE_MODE_PUBLISH_SETUP ? "Unable to upload setup package."
                                                          : "Unable to upload update package.");
    return 0;
  }
  KEL_ProgressFtpClient ftp(&m_progress, &m_performance);
  // PutFile runs on this thread, which therefore cannot watch the stop event meanwhile; the flag
  // raised by Unlock is the way to interrupt it.
  ftp.SetStopFlag(&m_stopFlag);
  SetStatusString("Connecting to the FTP server ...");
  if (!ftp.Connect(m_ftpServer.c_str(), m_ftpUser.c_str(), m_ftpPassword.c_str(), m_settings.ftpPort)) {
    SetStatusString("Unable to connect to the FTP server");
    return 0;
  }
  const bool setup = mode == KEL_UPDATE_MODE_PUBLISH_SETUP;
  // A root of "/pub" gives "/pub/quorix/updates"; an empty root gives "/quorix/updates".
  const std::string remoteDir = m_ftpRootDirectory + "/quorix/" + (setup ? "setups" : "updates");
  SetStatusString("Setting remote directory ...");
  if (!ftp.SetRemoteDir(remoteDir.c_str())) {
    SetStatusString("Unable to set remote directory");
    ftp.Disconnect();
    return 0;
  }
  const char* uploadFailed = setup ? "Unable to upload setup package." : "Unable to upload update package.";
  const std::string shortName = KEL_QuorGetProductShortName(m_descriptor->GetProductType());
  const std::string version = m_descriptor->GetVersion();
  // Version 5.1.0 gives "quorix_update_v5.1.0.exe", or "quorix_setup_v5.1.0.exe" for a setup
  // package.
  const std::string remoteName = shortName + (setup ? "_setup_v" : "_update_v") + version + ".exe";
  char text[512];
  if (mode == KEL_UPDATE_MODE_UPLOAD) {
    SetStatusString("Uploading update package ...");
  } else {
    std::snprintf(text, sizeof(text), setup ? "Uploading %s setup package ..." : "Uploading %s update package ...",
                  m_descriptor->GetProductName());
    SetStatusString(text);
  }
  uint64_t bytes = 0;
  if (!ftp.PutFile(m_localFileName.c_str(), remoteName.c_str(), &bytes, nullptr, nullptr)) {
    SetStatusString(uploadFailed);
    ftp.Disconnect();
    return 0;
  }
  // Plain upload ends here: the caller's descriptor stays unchanged, and nothing is signed or
  // registered.
  if (mode == KEL_UPDATE_MODE_UPLOAD) {
    ftp.Disconnect();
    SetStatusString(kDone);
    return 1;
  }
  // The descriptor carries what a download is checked against.
  char digest[65];
  uint64_t size = 0;
  if (!KEL_CalcFileSHA256(m_localFileName.c_str(), digest, sizeof(digest)) || !FileSize(m_localFileName, &size)) {
    SetStatusString("Error publishing update package ...");
    ftp.Disconnect();
    return 0;
  }
  // Both values must be set before any signing, since the signature covers the serialized fields.
  // They go into the caller's descriptor and stay there even if a later step fails.
  m_descriptor->SetSHA256(digest);
  m_descriptor->SetFileSize(size);
  if (setup) {
    std::string signedForm;
    if (!m_descriptor->SerializeSigned(m_settings.signingKeyFile.c_str(), &signedForm)) {
      SetStatusString(kSignFailed);
      ftp.Disconnect();
      return 0;
    }
    SetStatusString("Publishing Setup Package ...");
    if (!ftp.PutFile(signedForm.data(), static_cast<uint32_t>(signedForm.size()), (shortName + ".qzn").c_str())) {
      SetStatusString("Unable to publish setup package ...");
      ftp.Disconnect();
      return 0;
    }
  }
  if (!RegisterUpdate(&ftp, m_descriptor)) {
    SetStatusString("Unable to register update");
    ftp.Disconnect();
    return 0;
  }
  ftp.Disconnect();
  SetStatusString(kDone);
  return 1;
}

// Reads the published list, replaces one version's entry and writes the whole list back. The
// server's copy changes only at PutConfig, so an earlier failure leaves it as it was. Signing
// comes first and needs no server access.
int KEL_QuorUpdateManager::RegisterUpdate(KEL_FtpClient* ftp, KEL_QuorUpdate* descriptor) {
  if (!ftp || !descriptor) return 0;
  std::string signedForm;
  if (!descriptor->SerializeSigned(m_settings.signingKeyFile.c_str(), &signedForm)) return 0;
  KEL_ConfigObj list("UpdateList");
  if (!ftp->GetConfig(kUpdateList, nullptr, &list)) {
    // Only the server's own word that the list does not exist starts a new
    // one: after any other failure a new list would wipe the published
    // versions.
    if (ftp->GetLastReplyCode() != 550 || !ftp->IsConnected()) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Unable to register update.");
      return 0;
    }
    // Drops whatever the failed read may have left, so the new list starts empty.
    list.Clear();
  }
  const std::string listName = KEL_QuorGetVersionListName(descriptor->GetProductType());
  // The list has two levels: "QuorixVersions2" holds one child per version, such as "5.1.0".
  // Existing children are reused, so publishing a version again updates its entry and leaves the
  // others alone.
  KEL_ConfigObj* versions = list.GetChildObj(listName.c_str());
  if (!versions) versions = list.AddChildObj(listName.c_str());
  if (!versions) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot add version object");
    return 0;
  }
  KEL_ConfigObj* entry = versions->GetChildObj(descriptor->GetVersion());
  if (!entry) entry = versions->AddChildObj(descriptor->GetVersion());
  if (!entry) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot add update object");
    return 0;
  }
  // Removes the fields of an earlier publication before the new ones are added.
  entry->Clear();
  // The entry holds the plain fields and, under "Signed", the signed form of the same descriptor.
  if (!descriptor->Serialize(entry) || !entry->AddField("Signed", signedForm) ||
      !ftp->PutConfig(kUpdateList, nullptr, &list)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unable to register update.");
    return 0;
  }
  return 1;
}
