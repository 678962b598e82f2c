#include "core/net/KEL_HttpClient.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

#include "core/net/KEL_HttpParser.h"
#include "core/net/KEL_HttpPart.h"
#include "platform/file/KEL_File.h"
#include "platform/net/KEL_HttpProxyInfo.h"
#include "platform/net/KEL_TcpSock.h"
#include "platform/report/KEL_Report.h"

namespace {

constexpr size_t kHeaderBuffer = 2048;
constexpr size_t kHeaderCapacity = 2047;
constexpr uint32_t kBlock = 4096;
constexpr int kConnectAttempts = 3;
constexpr uint32_t kConnectTimeoutMs = 1000;
constexpr uint32_t kReceiveTimeoutMs = 10000;

// Text that goes into the request line or a header must not carry line
// breaks, blanks or control bytes: it could end the line and add headers.
bool IsSafeToken(const std::string& text) {
  for (unsigned char c : text) {
    if (c <= 0x20 || c == 0x7F) return false;
  }
  return true;
}

std::string HostWithPort(const std::string& host, uint16_t port) {
  std::string text = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  if (port != 80) text += ":" + std::to_string(port);
  return text;
}

uint32_t Percent(uint64_t done, uint64_t total) {
  if (total == 0) return 100;
  return static_cast<uint32_t>(std::min<uint64_t>(100, done * 100 / total));
}

class RateMeter {
 public:
  RateMeter() : m_start(std::chrono::steady_clock::now()) {}
  // Kilobytes per second since the meter started.
  double Rate(uint64_t bytes) const {
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_start).count();
    if (ms <= 0) return 0;
    return (static_cast<double>(bytes) / 1024.0) / (ms * 0.001);
  }

 private:
  std::chrono::steady_clock::time_point m_start;
};

}  // namespace

KEL_HttpClient::KEL_HttpClient() { m_valid = m_input.IsValid() && GetStopEvent()->IsValid(); }

KEL_HttpClient::~KEL_HttpClient() {
  if (m_state.load() != KEL_HTTP_CLIENT_IDLE) StopAll();
  KEL_ThreadObj::Unlock("KEL_HttpClient::~KEL_HttpClient");
  ClearAll();
}

int KEL_HttpClient::Lock() {
  m_stopFlag.store(0);
  return KEL_ThreadObj::Lock();
}

int KEL_HttpClient::Unlock(const char* caller) {
  m_stopFlag.store(1);
  return KEL_ThreadObj::Unlock(caller);
}

int KEL_HttpClient::StartProcess(uint32_t count) {
  if (m_state.load() != KEL_HTTP_CLIENT_IDLE) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_HttpClient::StartProcess: already running");
    return 0;
  }
  m_state.store(KEL_HTTP_CLIENT_STARTED);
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
  request->SetHostName(host);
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
  return request.release();
}

int KEL_HttpClient::DownloadResource(uint32_t connectMode, const char* host, uint16_t port, const char* proxyName,
                                     uint16_t proxyPort, const char* resource, uint32_t* id) {
  KEL_HttpClientRequest* request = NewRequest(connectMode, host, port, proxyName, proxyPort, id);
  if (!request) return 0;
  request->SetMode(KEL_HTTP_MODE_MEMORY);
  request->SetResourceName(resource);
  m_input.PutData(request);
  return 1;
}

int KEL_HttpClient::DownloadResource(uint32_t connectMode, const char* host, uint16_t port, const char* proxyName,
                                     uint16_t proxyPort, const char* resource, const char* localFile,
                                     uint32_t* id) {
  KEL_HttpClientRequest* request = NewRequest(connectMode, host, port, proxyName, proxyPort, id);
  if (!request) return 0;
  request->SetMode(KEL_HTTP_MODE_FILE);
  request->SetResourceName(resource);
  request->SetLocalFileName(localFile);
  m_input.PutData(request);
  return 1;
}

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
  if (request) *request = found;
  return 1;
}

int KEL_HttpClient::DeleteRequest(uint32_t id) {
  auto* node = m_requests.GetNodeById(id);
  if (!node || id == KEL_NO_ID) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid request id - %ld", static_cast<long>(id));
    return 0;
  }
  KEL_HttpClientRequest* request = node->GetItem();
  m_requests.DeleteListItem(node);
  delete request;
  return 1;
}

void KEL_HttpClient::ClearAll() {
  KEL_HttpClientRequest* waiting = nullptr;
  while (m_input.GetData(&waiting, 0)) {
  }
  m_requests.ClearAll();
}

bool KEL_HttpClient::StopRequested() {
  return m_stopFlag.load() != 0 || GetStopEvent()->Wait(0) == KEL_WAIT_SIGNALLED;
}

uint32_t KEL_HttpClient::ThreadFunc() {
  if (StopRequested()) return 0;
  while (m_processed.load() < m_limit.load()) {
    KEL_HttpClientRequest* request = nullptr;
    if (m_input.GetData(&request, 100) && request) {
      request->SetProcessStatus(KEL_HTTP_STATUS_PROCESSING);
      if (ProcessRequest(request)) {
        request->SetProcessStatus(KEL_HTTP_STATUS_COMPLETED);
      } else if (request->GetProcessStatus() != KEL_HTTP_STATUS_CANCELED) {
        request->SetProcessStatus(KEL_HTTP_STATUS_FAILED);
      }
      request->GetReadyEvent()->Set();
      m_processed.fetch_add(1);
    }
    if (StopRequested()) break;
  }
  return 0;
}

int KEL_HttpClient::ProcessRequest(KEL_HttpClientRequest* request) {
  const int32_t mode = request->GetMode();
  if (mode != KEL_HTTP_MODE_MEMORY && mode != KEL_HTTP_MODE_FILE && mode != KEL_HTTP_MODE_RAW) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid HTTP Client request mode - %ld", static_cast<long>(mode));
    return 0;
  }
  bool viaProxy = false;
  std::unique_ptr<KEL_TcpSock> sock = Connect(request, &viaProxy);
  if (!sock) return 0;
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
    if (sock->Connect(host.c_str(), port, kConnectTimeoutMs)) return sock;
  }
  return nullptr;
}

int KEL_HttpClient::SendGet(KEL_TcpSock* sock, KEL_HttpClientRequest* request, bool viaProxy) {
  const std::string host = request->GetHostName();
  std::string resource = request->GetResourceName();
  if (resource.empty()) resource = "/";
  if (!IsSafeToken(resource) || !IsSafeToken(host) || host.empty()) return 0;
  std::string target = resource;
  if (viaProxy && resource.compare(0, 7, "http://") != 0) {
    target = "http://" + HostWithPort(host, request->GetPort()) + (resource[0] == '/' ? "" : "/") + resource;
  }
  std::string text = "GET " + target + " HTTP/1.0\r\n";
  text += "Host: " + HostWithPort(host, request->GetPort()) + "\r\n";
  text += "User-Agent: Quorix HTTP Client v" + std::string(KEL_QUOR_PRODUCT_VERSION) + " LINUX " + m_flags + "\r\n";
  text += "\r\n";
  return sock->Send(text.data(), static_cast<uint32_t>(text.size()));
}

int KEL_HttpClient::ReadHttpHeader(KEL_TcpSock* sock, char* buffer, size_t capacity, size_t* headerLength,
                                   size_t* received) {
  KEL_HttpParser parser;
  size_t have = 0;
  buffer[0] = 0;
  while (have < capacity) {
    uint32_t count = 0;
    if (!sock->Receive(buffer + have, static_cast<uint32_t>(capacity - have), &count) || count == 0) return 0;
    have += count;
    buffer[have] = 0;
    if (parser.IsHeaderReady(buffer, have, headerLength)) {
      *received = have;
      return 1;
    }
  }
  return 0;  // the header did not end within the buffer
}

int KEL_HttpClient::ReadReply(KEL_TcpSock* sock, KEL_HttpClientRequest* request, char* buffer,
                              size_t* headerLength, size_t* received) {
  if (!ReadHttpHeader(sock, buffer, kHeaderCapacity, headerLength, received)) return 0;
  KEL_HttpParser parser;
  if (!parser.ParseHttpHeader(buffer, *headerLength, request)) return 0;
  return request->GetReplyCode() == 200 ? 1 : 0;
}

int KEL_HttpClient::ReceiveBody(KEL_TcpSock* sock, KEL_HttpClientRequest* request, uint32_t already) {
  const uint32_t total = request->GetContentLength();
  char* buffer = request->GetContentBuffer();
  uint32_t have = already;
  request->SetProgress(Percent(have, total));
  RateMeter meter;
  while (have < total) {
    uint32_t count = 0;
    const uint32_t want = std::min(total - have, kBlock);
    if (!sock->Receive(buffer + have, want, &count) || count == 0) return 0;
    have += count;
    request->SetProgress(Percent(have, total));
    request->SetPerformance(meter.Rate(have - already));
    if (StopRequested()) return 0;
  }
  buffer[total] = 0;
  request->SetProgress(100);
  return 1;
}

int KEL_HttpClient::ReceiveContent(KEL_TcpSock* sock, KEL_HttpClientRequest* request) {
  char header[kHeaderBuffer];
  size_t headerLength = 0;
  size_t received = 0;
  if (!ReadReply(sock, request, header, &headerLength, &received)) return 0;
  const uint32_t total = request->GetContentLength();
  if (total == 0 || total > KEL_HTTP_MAX_CONTENT || !request->InitContentBuffer()) return 0;
  // Bytes beyond the announced length are not part of the body.
  const uint32_t early = static_cast<uint32_t>(std::min<size_t>(received - headerLength, total));
  std::memcpy(request->GetContentBuffer(), header + headerLength, early);
  return ReceiveBody(sock, request, early);
}

int KEL_HttpClient::MemDownload(KEL_TcpSock* sock, KEL_HttpClientRequest* request, bool viaProxy) {
  if (!SendGet(sock, request, viaProxy)) return 0;
  return ReceiveContent(sock, request);
}

int KEL_HttpClient::FileDownload(KEL_TcpSock* sock, KEL_HttpClientRequest* request, bool viaProxy) {
  KEL_File file(request->GetLocalFileName(), KEL_FILE_MODE_CREATE);
  if (!file.IsValid()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL HTTP Client: Cannot create file - %s", request->GetLocalFileName());
    return 0;
  }
  if (!SendGet(sock, request, viaProxy)) return 0;
  char header[kHeaderBuffer];
  size_t headerLength = 0;
  size_t received = 0;
  if (!ReadReply(sock, request, header, &headerLength, &received)) return 0;
  const uint32_t total = request->GetContentLength();
  const uint32_t early = static_cast<uint32_t>(std::min<size_t>(received - headerLength, total));
  if (early > 0 && !file.Write(header + headerLength, early)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL HTTP Client: Cannot write file - %s", request->GetLocalFileName());
    return 0;
  }
  uint32_t have = early;
  request->SetProgress(Percent(have, total));
  RateMeter meter;
  char block[kBlock];
  while (have < total) {
    uint32_t count = 0;
    if (!sock->Receive(block, std::min(total - have, kBlock), &count) || count == 0) return 0;
    if (!file.Write(block, count)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL HTTP Client: Cannot write file - %s", request->GetLocalFileName());
      return 0;
    }
    have += count;
    request->SetProgress(Percent(have, total));
    request->SetPerformance(meter.Rate(have - early));
    if (StopRequested()) return 0;
  }
  if (!file.Close()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL HTTP Client: Cannot write file - %s", request->GetLocalFileName());
    return 0;
  }
  request->SetProgress(100);
  return 1;
}

int KEL_HttpClient::PostRequest(KEL_TcpSock* sock, KEL_HttpClientRequest* request) {
  const uint32_t total = request->GetContentLength();
  const char* text = request->GetContentBuffer();
  if (!text || total == 0) return 0;
  RateMeter meter;
  uint32_t sent = 0;
  while (sent < total) {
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
  request->SetContentLength(0);
  return ReceiveContent(sock, request);
}
