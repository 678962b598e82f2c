#pragma once
// Sends one e-mail message per call, and checks an account without sending.
//
// A client is created on the stack of its caller and used by that thread
// only; each call opens and closes its own connection. The dialogue:
// greeting 220, EHLO, STARTTLS and EHLO again when the server offers it
// (certificate and host name checked), AUTH LOGIN when offered, MAIL FROM,
// one RCPT TO, DATA, the dot-stuffed message, the end-of-data line, QUIT.
//
// Server, port, account, password and addresses are plain parameters, filled
// by callers from the user configuration. Connect, every send and every
// whole reply are bounded by the time-out (30 s unless set: a server that
// drips a reply a byte at a time fails when it runs out) and end within
// about 100 ms when the stop flag or the stop event is set.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/base/KEL_Object.h"
#include "platform/net/KEL_LineReader.h"

class KEL_Event;
class KEL_TcpSock;
class KEL_MimeMsg;
class KEL_StringList;

// Progress of a send, owned by the caller and written by the sending thread;
// another thread may poll it at any time.
class KEL_ProgressInterface {
 public:
  void SetPercent(uint32_t percent) { m_percent.store(percent); }
  uint32_t GetPercent() const { return m_percent.load(); }
  void SetStatusText(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_status = text;
  }
  std::string GetStatusText() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_status;
  }

 private:
  std::atomic<uint32_t> m_percent{0};
  mutable std::mutex m_mutex;  // guards m_status
  std::string m_status;
};

class KEL_SmtpClient : public KEL_Object {
 public:
  enum : uint32_t { FORMAT_HTML = 0, FORMAT_TEXT = 1 };

  KEL_SmtpClient();
  ~KEL_SmtpClient() override = default;
  KEL_SmtpClient(const KEL_SmtpClient&) = default;
  KEL_SmtpClient& operator=(const KEL_SmtpClient&) = default;

  // Sends `body` (may be null: a message without parts) as HTML (format 0)
  // or plain text (format 1) from `from` to `to`. 1 once the server has
  // accepted the message (250 after the data), even when QUIT then fails.
  int SendMessageA(const char* server, uint16_t port, const char* account, const char* password,
                   const char* from, const char* to, const char* subject, const KEL_StringList* body,
                   uint32_t format, KEL_ProgressInterface* progress);
  // Connects, greets, authenticates when offered and quits: 1 when every
  // step succeeded.
  int CheckAccount(const char* server, uint16_t port, const char* account, const char* password);

  void SetTimeout(uint32_t ms) { m_timeout = ms; }
  uint32_t GetTimeout() const { return m_timeout; }
  // A CA file trusted in addition to the system store (tests, private CAs).
  void SetCaFile(const char* path) { m_caFile = path ? path : ""; }
  // Not owned; a non-zero value ends the current wait with failure.
  void SetStopFlag(const std::atomic<int>* stop) { m_stop = stop; }
  // Not owned; a signalled event ends the current wait with failure (the
  // stop event of the task that sends).
  void SetStopEvent(KEL_Event* stop) { m_stopEvent = stop; }
  void SetLoginEnabled(int enabled) { m_loginEnabled = enabled; }
  int GetLoginEnabled() const { return m_loginEnabled; }
  void SetCharset(const char* charset) { m_charset = charset ? charset : "utf-8"; }
  const std::string& GetCharset() const { return m_charset; }
  // What the last EHLO reply offered.
  int IsAuthLoginOffered() const { return m_authLogin; }
  int IsStartTlsOffered() const { return m_startTls; }

  // Reply parsing, usable without a connection. IsCompleteSmtpReply: 1 when
  // `reply` holds a final line ("ddd " / "ddd" CR LF), its code in *code;
  // 0 when more is needed; -1 (reported) for a final line without a code.
  static int IsCompleteSmtpReply(const std::string& reply, uint32_t* code, std::string* codeText);
  // The line from *position up to and including the next LF; 0 (position at
  // the end) when no LF follows.
  static int GetNextString(const std::string& text, size_t* position, std::string* line);
  // Notes AUTH LOGIN and STARTTLS from every line of an EHLO reply. 1.
  int ProcessEhloReply(const std::string& reply);

 protected:
  int SendMessageA(const char* server, uint16_t port, const char* account, const char* password,
                   KEL_MimeMsg* message, KEL_ProgressInterface* progress);
  int DoConnect(KEL_TcpSock* sock, const char* server, uint16_t port, const char* account,
                const char* password);
  int DoAuthLogin(KEL_TcpSock* sock, const char* account, const char* password);
  int DoSendMessage(KEL_TcpSock* sock, KEL_MimeMsg* message, KEL_ProgressInterface* progress);
  int DoDisconnect(KEL_TcpSock* sock, int level);
  int SendSmtpCommand(KEL_TcpSock* sock, const std::string& text);
  int ReadSmtpReply(KEL_TcpSock* sock, std::string* reply, uint32_t* code, std::string* codeText);

 private:
  int SendEhlo(KEL_TcpSock* sock);
  // A socket with this client's time-out and stops.
  std::unique_ptr<KEL_TcpSock> NewSocket();

  int m_loginEnabled = 1;
  int m_authLogin = 0;
  int m_startTls = 0;
  std::string m_charset = "utf-8";
  uint32_t m_timeout = 30000;
  std::string m_caFile;
  const std::atomic<int>* m_stop = nullptr;
  KEL_Event* m_stopEvent = nullptr;
  // Reads the replies of the connection in use; bytes beyond a reply wait
  // in it for the next.
  KEL_LineReader m_reader;
};
