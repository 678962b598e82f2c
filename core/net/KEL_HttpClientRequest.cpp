/*
 * Holds one request's settings, reply fields and body buffer, with text setters that turn their
 * argument into an owned string. The content length must be set before InitContentBuffer, which
 * sizes the buffer from it.
 */
#include "core/net/KEL_HttpClientRequest.h"

#include <new>

#include "core/net/KEL_HttpPart.h"
#include "platform/report/KEL_Report.h"

KEL_HttpClientRequest::KEL_HttpClientRequest() {
  m_readyEvent.Reset();
  m_valid = m_readyEvent.IsValid();
}

KEL_HttpClientRequest::~KEL_HttpClientRequest() = default;

void KEL_HttpClientRequest::SetHostName(const char* text) { m_hostName = KEL_HttpFieldText(text); }
void KEL_HttpClientRequest::SetProxyName(const char* text) { m_proxyName = KEL_HttpFieldText(text); }
void KEL_HttpClientRequest::SetContentType(const char* text) { m_contentType = KEL_HttpFieldText(text); }
void KEL_HttpClientRequest::SetContentDate(const char* text) { m_contentDate = KEL_HttpFieldText(text); }
void KEL_HttpClientRequest::SetHttpVersion(const char* text) { m_httpVersion = KEL_HttpFieldText(text); }
void KEL_HttpClientRequest::SetHttpServer(const char* text) { m_httpServer = KEL_HttpFieldText(text); }
void KEL_HttpClientRequest::SetLastModified(const char* text) { m_lastModified = KEL_HttpFieldText(text); }
// Null becomes an empty string here, because assigning a null pointer to std::string is undefined.
void KEL_HttpClientRequest::SetResourceName(const char* text) { m_resourceName = text ? text : ""; }
void KEL_HttpClientRequest::SetLocalFileName(const char* text) { m_localFileName = text ? text : ""; }

int KEL_HttpClientRequest::InitContentBuffer() {
  // Releasing first means a failure below leaves no stale buffer, and two large bodies are not
  // held at once.
  m_content.reset();
  if (m_contentLength == 0 || m_contentLength > KEL_HTTP_MAX_CONTENT) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid HTTP content length - %ld", static_cast<long>(m_contentLength));
    return 0;
  }
  // The range check above keeps this sum from wrapping. A length of 5 gives 6 zeroed bytes, so
  // index 5 ends the text once 5 body bytes are written.
  const size_t size = static_cast<size_t>(m_contentLength) + 1;
  m_content.reset(new (std::nothrow) char[size]());
  if (!m_content) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot alloc %ld bytes of memory", static_cast<long>(size));
    return 0;
  }
  return 1;
}

// The content length keeps its value, so a nonzero length does not prove that a buffer exists.
int KEL_HttpClientRequest::ReleaseContentBuffer() {
  m_content.reset();
  return 1;
}

// The fields are cleared one by one without a lock, so the client thread must not be processing
// the request.
void KEL_HttpClientRequest::Reset() {
  m_requestId = 0xFFFFFFFFu;
  m_status.store(KEL_HTTP_STATUS_WAITING);
  m_progress.store(0);
  m_performance.store(0.0);
  m_replyCode = -1;
  m_contentLength = 0;
  m_lengthKnown = 0;
  m_chunked = 0;
  m_tls = 0;
  m_mode = -1;
  m_connectMode = KEL_HTTP_CONNECT_DIRECT;
  m_hostName.clear();
  m_port = 0;
  m_proxyName.clear();
  m_proxyPort = 0;
  m_contentType.clear();
  m_contentDate.clear();
  m_httpVersion.clear();
  m_httpServer.clear();
  m_lastModified.clear();
  m_resourceName.clear();
  m_localFileName.clear();
  m_content.reset();
  m_cancelEvent = nullptr;
  m_readyEvent.Reset();
}
