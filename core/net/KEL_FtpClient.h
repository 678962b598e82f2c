#pragma once
// A small FTP client: login, binary type, passive mode only, remote
// directory, delete, and transfers of files, memory buffers and
// configuration objects in both directions.
//
// One thread uses a client at a time. Every wait is bounded: each whole
// reply by the time-out (30 s unless set), the final reply after an upload
// by the final-reply time-out (10 s unless set); a reply that does not come
// in time is a failure. Replies are read up to their final "ddd " line.
// After a reply time-out, or when the server sends a reply nobody asked
// for, the control connection is out of step: it is dropped, so a late
// reply can never pass for the answer to a later command, and later
// commands fail until Connect is called again. The argument of PASS never
// appears in a report. Command arguments longer than 4,095 bytes are
// refused, never cut. A download goes into a temporary file beside the
// local file and replaces it only when complete.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/KEL_Object.h"

class KEL_TcpSock;
class KEL_ConfigObj;
class KEL_LineReader;
class KEL_RateMeter;

class KEL_FtpClient : public KEL_Object {
 public:
  KEL_FtpClient();
  ~KEL_FtpClient() override;
  KEL_FtpClient(const KEL_FtpClient&) = delete;
  KEL_FtpClient& operator=(const KEL_FtpClient&) = delete;

  // Logs in and selects binary transfers. 1 at once when connected. A failed
  // login drops the connection, so Connect may simply be called again.
  int Connect(const char* host, const char* user, const char* password, uint16_t port = 21);
  // Sends QUIT (reply not checked) and closes the connection. Always 1.
  int Disconnect();
  int IsConnected() const { return m_connected; }

  int SetRemoteDir(const char* directory);
  // The directory between the first two double quotes of the PWD reply,
  // cut to `size` - 1 bytes.
  int GetCurrentDir(char* buffer, unsigned long size);
  int Delete(const char* remoteName);

  // Transfers in pieces of 20,480 bytes; the outputs (each may be null) are
  // updated after every piece.
  int GetFile(const char* localPath, const char* remoteName, uint64_t* bytes, uint32_t* percent, double* speed);
  int PutFile(const char* localPath, const char* remoteName, uint64_t* bytes, uint32_t* percent, double* speed);
  int PutFile(const char* buffer, uint32_t length, const char* remoteName);

  // A configuration object as a remote file in the platform's own plain
  // format. `key` is accepted for callers that pass one; the data are not
  // enciphered (a key built into every copy would protect nothing).
  int GetConfig(const char* remoteName, const char* key, KEL_ConfigObj* object);
  int PutConfig(const char* remoteName, const char* key, KEL_ConfigObj* object);

  // The code of the last reply read, 0 when the last command got none. A
  // failed GetFile or GetConfig with 550 here and the client still
  // connected means the server has no such file.
  uint32_t GetLastReplyCode() const { return m_lastCode; }

  void SetTimeout(uint32_t ms) { m_timeout = ms; }
  void SetFinalReplyTimeout(uint32_t ms) { m_finalReplyTimeout = ms; }
  // Not owned; a non-zero value ends the current wait with failure.
  void SetStopFlag(const std::atomic<int>* stop) { m_stop = stop; }

  // Data port of a 227 reply text, 0 when it cannot be parsed. The address
  // numbers are ignored: data connections go to the control host.
  static uint16_t ParsePassivePort(const std::string& reply);

 protected:
  // Called after every piece of a file transfer (on the transferring thread).
  virtual void OnProgress(uint64_t bytes, uint32_t percent, double speed);

  int SendCommand(const std::string& text, uint32_t* code, int reportErrors);
  int SendCommand(const std::string& text, uint32_t* code, std::string* reply);
  int ReadReply(std::string* reply, uint32_t* code, uint32_t timeoutMs);
  int SetPassiveMode(uint16_t* port);
  std::unique_ptr<KEL_TcpSock> OpenDataConnection();
  int ReadBuffer(KEL_TcpSock* sock, char* buffer, uint32_t length);
  int WriteBuffer(KEL_TcpSock* sock, const char* buffer, uint32_t length);
  // Sends ALLO and STOR for an upload of `length` bytes.
  int StartStore(const char* remoteName, uint64_t length);
  // Sends SIZE (reply 213) and hands back the size; no report.
  int QuerySize(const char* remoteName, uint64_t* size);
  int StartRetrieve(const char* remoteName);

 private:
  void DropControl();
  std::unique_ptr<KEL_TcpSock> NewSocket();
  // Sends one command line, refusing one that carries a line break of its
  // own or an over-long argument, and a connection on which a reply nobody
  // asked for waits (then dropped); reports only when `reportErrors` is set.
  int SendLine(const std::string& text, int reportErrors);
  // Waits for the 226 that ends a transfer; without it reports
  // "No reply from FTP server (<tag>)".
  int AwaitTransferEnd(uint32_t timeoutMs, int tag);
  // Uploads `length` bytes over the open data connection `data` and waits for
  // the server to confirm them.
  int StoreBuffer(KEL_TcpSock* data, const char* remoteName, const char* buffer, uint32_t length,
                  int tag);
  // Adds one piece to a transfer's totals and tells OnProgress.
  void Advance(uint64_t done, uint64_t total, const KEL_RateMeter& meter, uint64_t* bytes,
               uint32_t* percent, double* speed);

  int m_connected = 0;
  std::string m_host;
  std::string m_user;
  std::string m_password;
  uint16_t m_port = 21;
  std::string m_remoteDir;
  std::unique_ptr<KEL_TcpSock> m_control;
  std::unique_ptr<KEL_LineReader> m_reader;  // reads the replies of m_control
  uint32_t m_lastCode = 0;
  uint32_t m_timeout = 30000;
  uint32_t m_finalReplyTimeout = 10000;
  const std::atomic<int>* m_stop = nullptr;
};
