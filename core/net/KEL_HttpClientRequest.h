#pragma once
// One request of KEL_HttpClient and its reply.
//
// Threads: the caller fills the request before queueing it; then only the
// client thread writes it until the ready event is set. While it runs the
// caller may poll GetProcessStatus, GetProgress and GetPerformance (atomic);
// the reply fields and the content buffer are read only after the ready
// event is set.
//
// Ownership: the request owns its ready event and content buffer, never the
// cancel event. Reply and display texts keep at most 255 bytes (longer
// values are cut); the resource name and the local file name are kept whole
// and checked against their limits when the request is made, since a cut
// one would name another resource or file.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/KEL_Object.h"
#include "platform/sync/KEL_Event.h"

enum : uint32_t {
  KEL_HTTP_STATUS_FAILED = 0,
  KEL_HTTP_STATUS_COMPLETED = 1,
  KEL_HTTP_STATUS_WAITING = 10,
  KEL_HTTP_STATUS_PROCESSING = 11,
  KEL_HTTP_STATUS_CANCELED = 17,
};

enum : int32_t {
  KEL_HTTP_MODE_MEMORY = 0,  // GET into the content buffer
  KEL_HTTP_MODE_FILE = 1,    // GET into the local file
  KEL_HTTP_MODE_RAW = 2,     // caller-built request in the content buffer
};

enum : uint32_t {
  KEL_HTTP_CONNECT_DIRECT = 0,
  KEL_HTTP_CONNECT_SYSTEM_PROXY = 1,
  KEL_HTTP_CONNECT_PROXY = 2,
};

// Largest body kept in memory.
constexpr uint32_t KEL_HTTP_MAX_CONTENT = 1024000000u;
// Longest resource name (the request target) a request sends.
constexpr size_t KEL_HTTP_RESOURCE_MAX = 2048;

class KEL_HttpClientRequest : public KEL_Object {
 public:
  KEL_HttpClientRequest();
  ~KEL_HttpClientRequest() override;
  KEL_HttpClientRequest(const KEL_HttpClientRequest&) = delete;
  KEL_HttpClientRequest& operator=(const KEL_HttpClientRequest&) = delete;

  uint32_t GetRequestId() const { return m_requestId; }
  void SetRequestId(uint32_t id) { m_requestId = id; }
  uint32_t GetProcessStatus() const { return m_status.load(); }
  void SetProcessStatus(uint32_t status) { m_status.store(status); }
  uint32_t GetProgress() const { return m_progress.load(); }
  void SetProgress(uint32_t progress) { m_progress.store(progress); }
  double GetPerformance() const { return m_performance.load(); }
  void SetPerformance(double rate) { m_performance.store(rate); }
  KEL_Event* GetReadyEvent() { return &m_readyEvent; }

  int32_t GetReplyCode() const { return m_replyCode; }
  void SetReplyCode(int32_t code) { m_replyCode = code; }
  uint32_t GetContentLength() const { return m_contentLength; }
  void SetContentLength(uint32_t length) { m_contentLength = length; }
  // Body framing of the reply: a Content-Length header was given, or the
  // body is chunked; with neither the body ends when the server closes.
  int GetContentLengthKnown() const { return m_lengthKnown; }
  void SetContentLengthKnown(int known) { m_lengthKnown = known; }
  int GetChunked() const { return m_chunked; }
  void SetChunked(int chunked) { m_chunked = chunked; }
  // The connection is made with TLS (the host was given as "https://...").
  int GetTls() const { return m_tls; }
  void SetTls(int tls) { m_tls = tls; }
  int32_t GetMode() const { return m_mode; }
  void SetMode(int32_t mode) { m_mode = mode; }
  uint32_t GetConnectMode() const { return m_connectMode; }
  void SetConnectMode(uint32_t mode) { m_connectMode = mode; }
  const char* GetHostName() const { return m_hostName.c_str(); }
  void SetHostName(const char* text);
  uint16_t GetPort() const { return m_port; }
  void SetPortA(uint16_t port) { m_port = port; }
  const char* GetProxyName() const { return m_proxyName.c_str(); }
  void SetProxyName(const char* text);
  uint16_t GetProxyPort() const { return m_proxyPort; }
  void SetProxyPort(uint16_t port) { m_proxyPort = port; }
  const char* GetContentType() const { return m_contentType.c_str(); }
  void SetContentType(const char* text);
  const char* GetContentDate() const { return m_contentDate.c_str(); }
  void SetContentDate(const char* text);
  const char* GetHttpVersion() const { return m_httpVersion.c_str(); }
  void SetHttpVersion(const char* text);
  const char* GetHttpServer() const { return m_httpServer.c_str(); }
  void SetHttpServer(const char* text);
  const char* GetLastModified() const { return m_lastModified.c_str(); }
  void SetLastModified(const char* text);
  const char* GetResourceName() const { return m_resourceName.c_str(); }
  void SetResourceName(const char* text);
  const char* GetLocalFileName() const { return m_localFileName.c_str(); }
  void SetLocalFileName(const char* text);
  // Mode 1 into a file the caller made and holds open (-1: none, the local
  // file name is used): the body is written through it from its start.
  int GetLocalFd() const { return m_localFd; }
  void SetLocalFd(int fd) { m_localFd = fd; }

  // Modes 0 and 2: the body (content length + 1 bytes, NUL-terminated);
  // mode 2 also holds the raw request before it is sent. None when unset.
  char* GetContentBuffer() { return m_content.get(); }
  KEL_Event* GetCancelEvent() const { return m_cancelEvent; }
  void SetCancelEvent(KEL_Event* event) { m_cancelEvent = event; }

  // Allocates content length + 1 zeroed bytes (any old buffer is released
  // first). 0 for a length of 0 or above KEL_HTTP_MAX_CONTENT ("Invalid HTTP
  // content length - %ld") or when memory runs out ("Cannot alloc %ld bytes
  // of memory"); there is then no buffer.
  int InitContentBuffer();
  int ReleaseContentBuffer();
  // Every field back to its constructed value; the buffer is released and
  // the ready event reset.
  void Reset();

 private:
  uint32_t m_requestId = 0xFFFFFFFFu;
  std::atomic<uint32_t> m_status{KEL_HTTP_STATUS_WAITING};
  std::atomic<uint32_t> m_progress{0};
  std::atomic<double> m_performance{0.0};
  KEL_Event m_readyEvent{1, 0};
  int32_t m_replyCode = -1;
  uint32_t m_contentLength = 0;
  int m_lengthKnown = 0;
  int m_chunked = 0;
  int m_tls = 0;
  int32_t m_mode = -1;
  uint32_t m_connectMode = KEL_HTTP_CONNECT_DIRECT;
  std::string m_hostName;
  uint16_t m_port = 0;
  std::string m_proxyName;
  uint16_t m_proxyPort = 0;
  std::string m_contentType;
  std::string m_contentDate;
  std::string m_httpVersion;
  std::string m_httpServer;
  std::string m_lastModified;
  std::string m_resourceName;
  std::string m_localFileName;
  int m_localFd = -1;  // borrowed
  std::unique_ptr<char[]> m_content;
  KEL_Event* m_cancelEvent = nullptr;  // borrowed
};
