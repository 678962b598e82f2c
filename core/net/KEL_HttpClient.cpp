/*
 * Processes HTTP requests one after another on a worker thread. NewRequest puts a request on the
 * numbered list m_requests, and the download calls then pass its pointer to the worker through the
 * queue m_input. ThreadFunc takes it out, ProcessRequest connects directly or through a proxy and
 * sends it, and ReadReply and ReadBody bring the answer into memory or a file. The result is left
 * in the request, whose ready event is set last. Requests stay on the list until DeleteRequest or
 * ClearAll, and StopAll must return the state to idle before another StartProcess.
 */
#include "core/net/KEL_HttpClient.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "core/config/KEL_QuorConfig.h"
#include "core/net/KEL_DownloadFile.h"
#include "core/net/KEL_HttpParser.h"
#include "core/net/KEL_HttpPart.h"
#include "core/net/KEL_RateMeter.h"
#include "platform/net/KEL_HttpProxyInfo.h"
#include "platform/net/KEL_LineReader.h"
#include "platform/net/KEL_TcpSock.h"
#include "platform/path/KEL_PathLimits.h"
#include "platform/report/KEL_Report.h"

namespace {

constexpr size_t kMaxHeader = 16384;  // a reply header longer than this is refused
constexpr uint32_t kBlock = 4096;
constexpr int kConnectAttempts = 3;
constexpr uint32_t kConnectTimeoutMs = 1000;
constexpr uint32_t kReceiveTimeoutMs = 10000;

// Text that goes into the request line or a header must not carry line
// breaks, blanks or control bytes: it could end the line and add headers.
bool IsSafeToken(const std::string& text) {
  // Bytes from 0x80 up pass, as the unsigned type keeps them from looking negative. An empty text
  // passes too, so callers test for an empty host themselves.
  for (unsigned char c : text) {
    if (c <= 0x20 || c == 0x7F) return false;
  }
  return true;
}

// A colon in the host marks an IPv6 address, which needs brackets to keep its colons apart from
// the port: "fe80::1" with 8080 becomes "[fe80::1]:8080". The scheme's default port, 443 with TLS
// and 80 without, is left out.
std::string HostWithPort(const std::string& host, uint16_t port, bool tls) {
  std::string text = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  if (port != (tls ? 443 : 80)) text += ":" + std::to_string(port);
  return text;
}

uint32_t Percent(uint64_t done, uint64_t total) {
  // An empty total counts as done, which also avoids a division by zero.
  if (total == 0) return 100;
  return static_cast<uint32_t>(std::min<uint64_t>(100, done * 100 / total));
}

}  // namespace

KEL_HttpClient::KEL_HttpClient() { m_valid = m_input.IsValid() && GetStopEvent()->IsValid(); }

KEL_HttpClient::~KEL_HttpClient() {
  if (m_state.load() != KEL_HTTP_CLIENT_IDLE) StopAll();
  // The worker must have ended before ClearAll, since it may still be using a request from the
  // list.
  KEL_ThreadObj::Unlock("KEL_HttpClient::~KEL_HttpClient");
  ClearAll();
}

int KEL_HttpClient::Lock() {
  // Cleared before the thread starts. A flag left over from an earlier Unlock would make
  // ThreadFunc return at once.
  m_stopFlag.store(0);
  return KEL_ThreadObj::Lock();
}

int KEL_HttpClient::Unlock(const char* caller) {
  // The sockets watch this flag, so raising it first ends a network wait instead of letting the
  // join sit through it.
  m_stopFlag.store(1);
  return KEL_ThreadObj::Unlock(caller);
}

// `count` is the number of processed requests at which the worker ends by itself. The state then
// stays as it is, so StopAll is needed before a new start, and also after a start that failed.
int KEL_HttpClient::StartProcess(uint32_t count) {
  if (m_state.load() != KEL_HTTP_CLIENT_IDLE) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_HttpClient::StartProcess: already running");
    return 0;
  }
  m_state.store(KEL_HTTP_CLIENT_STARTED);
  // Limit and state are set before Lock because the worker may read the limit as soon as it runs.
  m_limit.store(count);
  if (!Lock()) {
    m_state.store(KEL_HTTP_CLIENT_NOT_STARTED);
    return 0;
  }
  return 1;
}

int KEL_HttpClient::StopAll() {
  if (m_state.load() == KEL_HTTP_CLIENT_IDLE) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_HttpClient::StopAll: not running");
    return 0;
  }
  Unlock("KEL_HttpClient::StopAll");
  m_state.store(KEL_HTTP_CLIENT_IDLE);
  return 1;
}

// The text ends up in the User-Agent line built by SendGet, where a line break would end the
// header early.
void KEL_HttpClient::SetFlags(const char* text) {
  std::string flags = KEL_HttpFieldText(text);
  flags.erase(std::remove_if(flags.begin(), flags.end(),
                             [](char c) { return c == '\r' || c == '\n' || c == 0; }),
              flags.end());
  m_flags = flags;
}

KEL_HttpClientRequest* KEL_HttpClient::NewRequest(uint32_t connectMode, const char* host, uint16_t port,
                                                  const char* proxyName, uint16_t proxyPort, uint32_t* id) {
  std::unique_ptr<KEL_HttpClientRequest> request(new (std::nothrow) KEL_HttpClientRequest());
  if (!request || !request->IsValid()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create HTTP Client Request object");
    return nullptr;
  }
  request->SetConnectMode(connectMode);
  // The scheme of a host given as an address picks TLS and the default port.
  std::string name = host ? host : "";
  if (strncasecmp(name.c_str(), "https://", 8) == 0) {
    request->SetTls(1);
    name.erase(0, 8);
  } else if (strncasecmp(name.c_str(), "http://", 7) == 0) {
    name.erase(0, 7);
  }
  if (!name.empty() && name.back() == '/') name.pop_back();
  if (port == 0) port = request->GetTls() ? 443 : 80;
  request->SetHostName(name.c_str());
  request->SetPortA(port);
  request->SetProxyName(proxyName);
  request->SetProxyPort(proxyPort);
  uint32_t newId = 0;
  if (m_requests.AddNumberedItem(request.get(), &newId) == KEL_NO_ID) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create HTTP Client Request object");
    return nullptr;
  }
  request->SetRequestId(newId);
  if (id) *id = newId;
  // Until the list has accepted the request, the unique_ptr frees it on each failing path. From
  // here on it is reached through the list.
  return request.release();
}

int KEL_HttpClient::DownloadResource(uint32_t connectMode, const char* host, uint16_t port, const char* proxyName,
                                     uint16_t proxyPort, const char* resource, uint32_t* id) {
  // Tested before NewRequest, so a refused name leaves no unused request on the list.
  if (resource && std::strlen(resource) > KEL_HTTP_RESOURCE_MAX) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_HttpClient::DownloadResource: resource name too long - %.64s...", resource);
    return 0;
  }
  KEL_HttpClientRequest* request = NewRequest(connectMode, host, port, proxyName, proxyPort, id);
  if (!request) return 0;
  request->SetMode(KEL_HTTP_MODE_MEMORY);
  request->SetResourceName(resource);
  // Queued last: once PutData has run, the worker may already be processing the request, so its
  // fields must be complete.
  m_input.PutData(request);
  return 1;
}

int KEL_HttpClient::DownloadResource(uint32_t connectMode, const char* host, uint16_t port, const char* proxyName,
                                     uint16_t proxyPort, const char* resource, const char* localFile,
                                     uint32_t* id) {
  // Checked before anything is queued: a cut path would name another file.
  if (!KEL_CheckPathLimits(localFile, "KEL_HttpClient::DownloadResource")) return 0;
  return QueueDownload(connectMode, host, port, proxyName, proxyPort, resource, localFile, -1, id);
}

// `shown` serves only as the name in reports; the data go through `localFd`. The file is rewritten
// in place, without the temporary file that the path form uses.
int KEL_HttpClient::DownloadResourceTo(uint32_t connectMode, const char* host, uint16_t port,
                                       const char* proxyName, uint16_t proxyPort,
                                       const char* resource, int localFd, const char* shown,
                                       uint32_t* id) {
  if (localFd < 0) return 0;
  return QueueDownload(connectMode, host, port, proxyName, proxyPort, resource, shown, localFd, id);
}

int KEL_HttpClient::QueueDownload(uint32_t connectMode, const char* host, uint16_t port,
                                  const char* proxyName, uint16_t proxyPort, const char* resource,
                                  const char* localFile, int localFd, uint32_t* id) {
  if (resource && std::strlen(resource) > KEL_HTTP_RESOURCE_MAX) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_HttpClient::DownloadResource: resource name too long - %.64s...", resource);
    return 0;
  }
  KEL_HttpClientRequest* request = NewRequest(connectMode, host, port, proxyName, proxyPort, id);
  if (!request) return 0;
  request->SetMode(KEL_HTTP_MODE_FILE);
  request->SetResourceName(resource);
  request->SetLocalFileName(localFile);
  // FileDownload takes a descriptor of 0 or more as its sign to write there and not to the named
  // path.
  if (localFd >= 0) request->SetLocalFd(localFd);
  m_input.PutData(request);
  return 1;
}

// The request is listed but not queued. The caller gets the pointer to fill in, while the list
// goes on holding it.
int KEL_HttpClient::AddRequest(uint32_t connectMode, const char* host, uint16_t port, const char* proxyName,
                               uint16_t proxyPort, KEL_HttpClientRequest** request) {
  KEL_HttpClientRequest* made = NewRequest(connectMode, host, port, proxyName, proxyPort, nullptr);
  if (!made) return 0;
  if (request) *request = made;
  return 1;
}

int KEL_HttpClient::GetRequest(uint32_t id, KEL_HttpClientRequest** request) {
  KEL_HttpClientRequest* found = nullptr;
  if (!m_requests.GetItemById(id, &found)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid request id - %ld", static_cast<long>(id));
    return 0;
  }
  // The pointer is borrowed from the list and is good until DeleteRequest or ClearAll.
  if (request) *request = found;
  return 1;
}

// Meant for a request the worker has finished with: the pointer is not taken out of m_input, and
// the worker would go on using a freed object. Waiting for the ready event gives that certainty
// for a queued one.
int KEL_HttpClient::DeleteRequest(uint32_t id) {
  auto* node = m_requests.GetNodeById(id);
  if (!node || id == KEL_NO_ID) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid request id - %ld", static_cast<long>(id));
    return 0;
  }
  KEL_HttpClientRequest* request = node->GetItem();
  // The node is unlinked before the request is freed, so the list does not hold a dangling pointer
  // in between.
  m_requests.DeleteListItem(node);
  delete request;
  return 1;
}

void KEL_HttpClient::ClearAll() {
  KEL_HttpClientRequest* waiting = nullptr;
  // The queue is emptied first, without waiting, so that no pointer to a cleared request stays
  // behind in it. The worker must not be running.
  while (m_input.GetData(&waiting, 0)) {
  }
  m_requests.ClearAll();
}

bool KEL_HttpClient::StopRequested() {
  // A stop can come from the flag, which also breaks socket waits, or from the thread's stop
  // event, so both are looked at.
  return m_stopFlag.load() != 0 || GetStopEvent()->Wait(0) == KEL_WAIT_SIGNALLED;
}

uint32_t KEL_HttpClient::ThreadFunc() {
  if (StopRequested()) return 0;
  while (m_processed.load() < m_limit.load()) {
    KEL_HttpClientRequest* request = nullptr;
    // The wait is bounded so that a stop is noticed even while the queue is empty.
    if (m_input.GetData(&request, 100) && request) {
      request->SetProcessStatus(KEL_HTTP_STATUS_PROCESSING);
      if (ProcessRequest(request)) {
        request->SetProcessStatus(KEL_HTTP_STATUS_COMPLETED);
      } else if (request->GetProcessStatus() != KEL_HTTP_STATUS_CANCELED) {
        request->SetProcessStatus(KEL_HTTP_STATUS_FAILED);
      }
      // The final status is set before the event, so a waiting thread finds it there. After this
      // line the owner may delete the request, so it is not touched again. Failed requests count
      // as processed too.
      request->GetReadyEvent()->Set();
      m_processed.fetch_add(1);
    }
    if (StopRequested()) break;
  }
  return 0;
}

int KEL_HttpClient::ProcessRequest(KEL_HttpClientRequest* request) {
  const int32_t mode = request->GetMode();
  // Checked before connecting, so a request with a bad mode causes no network traffic.
  if (mode != KEL_HTTP_MODE_MEMORY && mode != KEL_HTTP_MODE_FILE && mode != KEL_HTTP_MODE_RAW) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid HTTP Client request mode - %ld", static_cast<long>(mode));
    return 0;
  }
  bool viaProxy = false;
  std::unique_ptr<KEL_TcpSock> sock = Connect(request, &viaProxy);
  if (!sock) return 0;
  // Through a tunnel the request goes to the server itself.
  if (request->GetTls()) viaProxy = false;
  int ok = 0;
  if (mode == KEL_HTTP_MODE_MEMORY) ok = MemDownload(sock.get(), request, viaProxy);
  else if (mode == KEL_HTTP_MODE_FILE) ok = FileDownload(sock.get(), request, viaProxy);
  else ok = PostRequest(sock.get(), request);
  sock->Close();
  return ok;
}

std::unique_ptr<KEL_TcpSock> KEL_HttpClient::Connect(KEL_HttpClientRequest* request, bool* viaProxy) {
  std::string host = request->GetHostName();
  uint16_t port = request->GetPort();
  *viaProxy = false;
  switch (request->GetConnectMode()) {
    case KEL_HTTP_CONNECT_DIRECT:
      break;
    case KEL_HTTP_CONNECT_SYSTEM_PROXY: {
      char proxy[256];
      uint16_t proxyPort = 0;
      // If the system has no proxy set, the request goes directly to the server and is not failed.
      if (KEL_GetHttpProxyInfo(proxy, sizeof(proxy), &proxyPort)) {
        host = proxy;
        port = proxyPort;
        *viaProxy = true;
      }
      break;
    }
    case KEL_HTTP_CONNECT_PROXY:
      if (request->GetProxyName()[0] == 0 || request->GetProxyPort() == 0) {
        KEL_REPORT(KEL_LEVEL_ERROR, "Invalid HTTP Proxy Configuration");
        return nullptr;
      }
      host = request->GetProxyName();
      port = request->GetProxyPort();
      *viaProxy = true;
      break;
    default:
      KEL_REPORT(KEL_LEVEL_ERROR, "Invalid HTTP connect mode - %ld", static_cast<long>(request->GetConnectMode()));
      return nullptr;
  }
  for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
    if (StopRequested()) return nullptr;
    std::unique_ptr<KEL_TcpSock> sock = KEL_CreateTcpSock(-1);
    if (!sock) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create TCP socket");
      return nullptr;
    }
    sock->SetStopFlag(&m_stopFlag);
    sock->SetTimeout(kReceiveTimeoutMs);
    // Only a failed connect is tried again, up to three times with 1,000 ms each, so an
    // unreachable host costs about three seconds. Each attempt uses a new socket.
    if (!sock->Connect(host.c_str(), port, kConnectTimeoutMs)) continue;
    if (!request->GetTls()) return sock;
    // A refused tunnel or certificate does not get better by retrying.
    if (*viaProxy && !OpenTunnel(sock.get(), request)) return nullptr;
    // The tunnel has to stand before the handshake, as the proxy only then passes bytes on to the
    // server. The handshake names the request's own host because `host` may hold the proxy's name
    // by now.
    if (!sock->StartTls(request->GetHostName(), m_caFile.empty() ? nullptr : m_caFile.c_str())) return nullptr;
    return sock;
  }
  return nullptr;
}

int KEL_HttpClient::OpenTunnel(KEL_TcpSock* sock, KEL_HttpClientRequest* request) {
  const std::string host = request->GetHostName();
  if (host.empty() || !IsSafeToken(host)) return 0;
  // CONNECT needs the port spelled out. HostWithPort called without TLS omits just port 80, which
  // is added back: 443 gives "host:443" and 80 gives "host:80".
  const std::string authority = HostWithPort(host, request->GetPort(), false) +
                                (request->GetPort() == 80 ? ":80" : "");
  const std::string text = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n";
  if (!sock->Send(text.data(), static_cast<uint32_t>(text.size()))) return 0;
  KEL_LineReader reader(sock, kMaxHeader);
  // A request object of its own takes the proxy's headers, so they do not mix with the fields of
  // the real request.
  KEL_HttpClientRequest reply;
  // Bytes already buffered after the header would be lost to the TLS handshake, which reads from
  // the socket and not from this reader. Such a tunnel is refused.
  if (!ReadReply(&reader, &reply) || reader.HasBuffered()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_HttpClient: the proxy refused a tunnel to %s", authority.c_str());
    return 0;
  }
  return 1;
}

int KEL_HttpClient::SendGet(KEL_TcpSock* sock, KEL_HttpClientRequest* request, bool viaProxy) {
  const std::string host = request->GetHostName();
  std::string resource = request->GetResourceName();
  if (resource.empty()) resource = "/";
  if (!IsSafeToken(resource) || !IsSafeToken(host) || host.empty()) return 0;
  const bool tls = request->GetTls() != 0;
  std::string target = resource;
  if (viaProxy && resource.compare(0, 7, "http://") != 0) {
    target = "http://" + HostWithPort(host, request->GetPort(), tls) + (resource[0] == '/' ? "" : "/") + resource;
  }
  std::string text = "GET " + target + " HTTP/1.0\r\n";
  text += "Host: " + HostWithPort(host, request->GetPort(), tls) + "\r\n";
  text += "User-Agent: Quorix HTTP Client v" + std::string(KEL_QUOR_PRODUCT_VERSION) + " LINUX " + m_flags + "\r\n";
  text += "\r\n";
  return sock->Send(text.data(), static_cast<uint32_t>(text.size()));
}

int KEL_HttpClient::ReadReply(KEL_LineReader* reader, KEL_HttpClientRequest* request) {
  // The whole header shares one deadline and one cap, however the server
  // spreads it over its packets.
  reader->BeginReply(m_replyTimeout);
  std::string header;
  std::string line;
  for (;;) {
    if (!reader->ReadLine(&line)) {
      // Only a time-out is reported; a closed connection or another read failure just returns 0.
      if (reader->TimedOut())
        KEL_REPORT(KEL_LEVEL_WARNING, "KEL_HttpClient: no complete reply header from %s within %u ms",
                   request->GetHostName(), m_replyTimeout);
      return 0;
    }
    if (line.empty()) {
      // Once a header line has been read, a blank line ends the header and the body starts right
      // behind it in the same reader. The reader must therefore be passed on to ReadBody.
      if (header.empty()) continue;  // blank lines before the status line
      break;
    }
    header += line;
    header += "\r\n";
  }
  header += "\r\n";
  KEL_HttpParser parser;
  if (!parser.ParseHttpHeader(header.data(), header.size(), request)) return 0;
  // A negative value marks a transfer coding ReadBody cannot undo; its bytes would otherwise be
  // stored as if they were the content.
  if (request->GetChunked() < 0) {
    KEL_REPORT(KEL_LEVEL_WARNING, "KEL_HttpClient: unsupported transfer coding from %s", request->GetHostName());
    return 0;
  }
  // Redirects and other 2xx codes fail as well. The parser has already filled in the request, so
  // the caller can still read the reply code there.
  return request->GetReplyCode() == 200 ? 1 : 0;
}

// Picks the framing in order: chunked, then a known length, then up to the close. The data go to
// `sink` in blocks of at most 4,096 bytes, and a 0 from it ends the transfer. A return of 1 means
// that the body arrived whole.
template <class Sink>
int KEL_HttpClient::ReadBody(KEL_LineReader* reader, KEL_HttpClientRequest* request, Sink sink) {
  char block[kBlock];
  size_t got = 0;
  // Exactly `length` bytes of body data.
  auto exact = [&](uint64_t length) {
    while (length > 0) {
      if (StopRequested()) return 0;
      const size_t want = length < kBlock ? static_cast<size_t>(length) : kBlock;
      // A read may bring less than was asked for, so the count drops by `got`. Zero bytes are a
      // failure here, or the loop could spin without progress.
      if (!reader->ReadBytes(block, want, &got) || got == 0) return 0;
      if (!sink(block, got)) return 0;
      length -= got;
    }
    return 1;
  };
  // "5", "hello", an empty line, "0", an empty line: the first line gives size 5, `exact` passes
  // on "hello", the empty line closes the chunk, size 0 leaves the loop, and the last empty line
  // ends the trailer.
  if (request->GetChunked() > 0) {
    std::string line;
    for (;;) {
      uint64_t size = 0;
      // The deadline starts afresh for each size line, so it limits the wait for that line and not
      // the time for the whole body.
      reader->BeginReply(m_replyTimeout);
      if (!reader->ReadLine(&line) || !KEL_HttpParser::ParseChunkSize(line, &size)) return 0;
      if (size == 0) break;
      if (!exact(size)) return 0;
      reader->BeginReply(m_replyTimeout);
      if (!reader->ReadLine(&line) || !line.empty()) return 0;  // CR LF after the data
    }
    // Trailer fields up to the blank line that ends the message.
    reader->BeginReply(m_replyTimeout);
    do {
      if (!reader->ReadLine(&line)) return 0;
    } while (!line.empty());
    return 1;
  }
  if (request->GetContentLengthKnown()) return exact(request->GetContentLength());
  // Without framing the body ends when the server closes: an orderly close
  // is the end, any other failure is a cut body.
  for (;;) {
    if (StopRequested()) return 0;
    if (!reader->ReadBytes(block, kBlock, &got)) break;
    if (got > 0 && !sink(block, got)) return 0;
  }
  // This is the only framing in which a close counts as success. In the other two a close before
  // the end makes a read fail.
  return reader->PeerClosed() ? 1 : 0;
}

// The body is gathered in a local string and copied into the request only when complete, so a
// broken transfer leaves no partial content there. An empty body counts as a failure.
int KEL_HttpClient::ReceiveContent(KEL_TcpSock* sock, KEL_HttpClientRequest* request) {
  KEL_LineReader reader(sock, kMaxHeader);
  if (!ReadReply(&reader, request)) return 0;
  const bool lengthKnown = request->GetContentLengthKnown() && request->GetChunked() == 0;
  const uint64_t announced = lengthKnown ? request->GetContentLength() : 0;
  // Tested before reserve, so a huge announced length cannot claim memory ahead of the data.
  if (lengthKnown && (announced == 0 || announced > KEL_HTTP_MAX_CONTENT)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid HTTP content length - %ld", static_cast<long>(announced));
    return 0;
  }
  std::string body;
  if (lengthKnown) body.reserve(static_cast<size_t>(announced));
  request->SetProgress(0);
  KEL_RateMeter meter;
  const int ok = ReadBody(&reader, request, [&](const char* data, size_t length) {
    // Checked again per block, because a chunked or unframed body announces no total beforehand.
    if (body.size() + length > KEL_HTTP_MAX_CONTENT) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Invalid HTTP content length - %ld", static_cast<long>(body.size() + length));
      return 0;
    }
    body.append(data, length);
    if (lengthKnown) request->SetProgress(Percent(body.size(), announced));
    request->SetPerformance(meter.Rate(body.size()));
    return 1;
  });
  if (!ok || body.empty()) return 0;
  // InitContentBuffer takes no size of its own, so the length has to be in the request before it
  // is called.
  request->SetContentLength(static_cast<uint32_t>(body.size()));
  if (!request->InitContentBuffer()) return 0;
  std::memcpy(request->GetContentBuffer(), body.data(), body.size());
  request->SetProgress(100);
  return 1;
}

int KEL_HttpClient::MemDownload(KEL_TcpSock* sock, KEL_HttpClientRequest* request, bool viaProxy) {
  if (!SendGet(sock, request, viaProxy)) return 0;
  return ReceiveContent(sock, request);
}

int KEL_HttpClient::FileDownload(KEL_TcpSock* sock, KEL_HttpClientRequest* request, bool viaProxy) {
  const std::string target = request->GetLocalFileName();
  const int given = request->GetLocalFd();
  KEL_DownloadFile file;
  if (given >= 0) {
    // The caller's own open file, from its start (a retried request
    // leaves nothing of an earlier try).
    if (::ftruncate(given, 0) != 0 || ::lseek(given, 0, SEEK_SET) != 0) {
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL HTTP Client: Cannot write file - %s", target.c_str());
      return 0;
    }
  } else {
    if (!KEL_CheckPathLimits(target.c_str(), "KEL_HttpClient::FileDownload")) return 0;
    // Opened before the GET is sent, so a path that cannot be written fails without a download. In
    // contrast to ReceiveContent, an empty body is accepted here and gives an empty file.
    if (!file.Open(target)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL HTTP Client: Cannot create file - %s", target.c_str());
      return 0;
    }
  }
  if (!SendGet(sock, request, viaProxy)) return 0;
  KEL_LineReader reader(sock, kMaxHeader);
  if (!ReadReply(&reader, request)) return 0;
  const bool lengthKnown = request->GetContentLengthKnown() && request->GetChunked() == 0;
  const uint64_t total = lengthKnown ? request->GetContentLength() : 0;
  uint64_t have = 0;
  request->SetProgress(0);
  KEL_RateMeter meter;
  // A failed write and a failed read both make ReadBody return 0; this flag keeps them apart, so
  // that only the write is reported as a file error.
  bool writeFailed = false;
  const int ok = ReadBody(&reader, request, [&](const char* data, size_t length) {
    if (!(given >= 0 ? KEL_DownloadFile::WriteAll(given, data, length) : file.Write(data, length))) {
      writeFailed = true;
      return 0;
    }
    have += length;
    if (lengthKnown) request->SetProgress(Percent(have, total));
    request->SetPerformance(meter.Rate(have));
    return 1;
  });
  // fsync or Commit runs only for a whole body. If the connection breaks, the temporary file is
  // not committed and an existing target stays, while a descriptor given by the caller keeps the
  // part received so far.
  if (writeFailed || (ok && (given >= 0 ? ::fsync(given) != 0 : !file.Commit()))) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL HTTP Client: Cannot write file - %s", target.c_str());
    return 0;
  }
  if (!ok) return 0;
  // The request holds the length in 32 bits, so a larger file is shown as 4,294,967,295 bytes.
  request->SetContentLength(static_cast<uint32_t>(std::min<uint64_t>(have, 0xFFFFFFFFu)));
  request->SetProgress(100);
  return 1;
}

// Sends the content buffer byte for byte, so the caller must have put a complete HTTP message into
// it, header lines included. Afterwards the same request receives the reply, and the reply's
// content takes the place of what was sent.
int KEL_HttpClient::PostRequest(KEL_TcpSock* sock, KEL_HttpClientRequest* request) {
  const uint32_t total = request->GetContentLength();
  const char* text = request->GetContentBuffer();
  if (!text || total == 0) return 0;
  KEL_RateMeter meter;
  uint32_t sent = 0;
  while (sent < total) {
    // Sending in blocks gives a point for progress, stop and cancel after each 4,096 bytes. The
    // cancel event is watched only while sending; during the reply just a stop ends the work.
    const uint32_t piece = std::min(total - sent, kBlock);
    if (!sock->Send(text + sent, piece)) return 0;
    sent += piece;
    request->SetProgress(Percent(sent, total));
    request->SetPerformance(meter.Rate(sent));
    if (StopRequested()) return 0;
    KEL_Event* cancel = request->GetCancelEvent();
    if (cancel && cancel->Wait(0) == KEL_WAIT_SIGNALLED) {
      request->SetProcessStatus(KEL_HTTP_STATUS_CANCELED);
      return 0;
    }
  }
  // The field held the size of the outgoing message, which must not be taken for the length of a
  // reply that states none.
  request->SetContentLength(0);
  return ReceiveContent(sock, request);
}
