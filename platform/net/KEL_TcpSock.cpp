#include "platform/net/KEL_TcpSock.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "platform/fault/KEL_FaultInject.h"
#include "platform/report/KEL_Report.h"
#include "platform/sync/KEL_Event.h"
#include "platform/time/KEL_Clock.h"

namespace {

constexpr uint32_t kSliceMs = 100;  // how often a wait looks at the stop flag

bool SetNonBlocking(int fd, bool on) {
  int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0) return false;
  flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return fcntl(fd, F_SETFL, flags) == 0;
}

std::string SslErrorText() {
  unsigned long e = ERR_get_error();
  char buf[256] = "unknown TLS error";
  if (e) ERR_error_string_n(e, buf, sizeof buf);
  ERR_clear_error();
  return buf;
}

}  // namespace

KEL_TcpSock::KEL_TcpSock(int fd) : m_fd(fd) {
  // Every wait goes through PollFor, so a wrapped socket is non-blocking too.
  if (m_fd >= 0) SetNonBlocking(m_fd, true);
  m_valid = 1;
}

KEL_TcpSock::~KEL_TcpSock() { Close(); }

void KEL_TcpSock::SetTimeout(uint32_t ms) {
  m_timeout = (ms == 0 || ms == KEL_WAIT_INFINITE) ? KEL_TCP_DEFAULT_TIMEOUT : ms;
}

int KEL_TcpSock::IsStopRequested() const {
  if (m_stop && m_stop->load()) return 1;
  return m_stopEvent && m_stopEvent->GetState() == 1 ? 1 : 0;
}

uint32_t KEL_TcpSock::PollFor(short events, uint32_t timeoutMs) {
  if (m_fd < 0) return 0;
  if (timeoutMs == KEL_WAIT_INFINITE) timeoutMs = m_timeout;
  const uint64_t start = KEL_GetTickCount64();
  // A zero time-out still looks once: "is anything there now?".
  for (bool first = true;; first = false) {
    if (IsStopRequested()) {
      KEL_SetLastErrorFromErrno(ECANCELED);
      return 0;
    }
    const uint64_t spent = KEL_GetTickCount64() - start;
    if (spent >= timeoutMs && !first) {
      KEL_SetLastErrorFromErrno(ETIMEDOUT);
      return KEL_WAIT_TIMEOUT;
    }
    uint64_t slice = spent >= timeoutMs ? 0 : timeoutMs - spent;
    if (slice > kSliceMs) slice = kSliceMs;
    pollfd p{m_fd, events, 0};
    int r = poll(&p, 1, static_cast<int>(slice));
    if (r > 0) return KEL_WAIT_SIGNALLED;  // errors and hang-ups surface in the I/O call
    if (r < 0 && errno != EINTR) {
      KEL_SetLastErrorFromErrno(errno);
      return 0;
    }
  }
}

int KEL_TcpSock::ConnectOne(const void* addr, uint32_t addrLen, int family, uint32_t timeoutMs) {
  int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) {
    KEL_SetLastErrorFromErrno(errno);
    return 0;
  }
  m_fd = fd;
  if (int err = KEL_FaultHit(KEL_FAULT_CONNECT)) {
    Close();
    KEL_SetLastErrorFromErrno(err);
    return 0;
  }
  SetNonBlocking(fd, true);
  if (connect(fd, static_cast<const sockaddr*>(addr), addrLen) != 0) {
    if (errno != EINPROGRESS) {
      KEL_SetLastErrorFromErrno(errno);
      Close();
      return 0;
    }
    if (PollFor(POLLOUT, timeoutMs) != KEL_WAIT_SIGNALLED) {
      Close();
      return 0;
    }
    int soErr = 0;
    socklen_t len = sizeof soErr;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &soErr, &len) != 0 || soErr != 0) {
      KEL_SetLastErrorFromErrno(soErr ? soErr : errno);
      Close();
      return 0;
    }
  }
  // The descriptor stays non-blocking: a blocking send or TLS call would
  // sit in the kernel for the whole time-out without seeing the stop.
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return 1;
}

int KEL_TcpSock::Connect(const char* host, uint16_t port) { return Connect(host, port, m_timeout); }

int KEL_TcpSock::Connect(const char* host, uint16_t port, uint32_t timeoutMs) {
  if (!host || !*host || m_fd >= 0) {
    KEL_SetLastErrorFromErrno(EINVAL);
    return 0;
  }
  if (timeoutMs == 0 || timeoutMs == KEL_WAIT_INFINITE) timeoutMs = m_timeout;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  int rc = getaddrinfo(host, service.c_str(), &hints, &list);
  if (rc != 0) {
    KEL_REPORT(KEL_LEVEL_DEBUG, "KEL_TcpSock::Connect: cannot resolve %s - %s", host, gai_strerror(rc));
    KEL_SetLastErrorFromErrno(EHOSTUNREACH);
    return 0;
  }
  int ok = 0;
  for (addrinfo* a = list; a && !ok; a = a->ai_next) {
    ok = ConnectOne(a->ai_addr, a->ai_addrlen, a->ai_family, timeoutMs);
    if (IsStopRequested()) break;
  }
  freeaddrinfo(list);
  if (!ok)
    KEL_REPORT(KEL_LEVEL_DEBUG, "KEL_TcpSock::Connect: %s:%u - %s", host, port,
               strerror(KEL_GetLastOsError()));
  return ok;
}

int KEL_TcpSock::WaitForTls(int rc, uint64_t deadline) {
  const int e = SSL_get_error(m_ssl, rc);
  short events;
  if (e == SSL_ERROR_WANT_READ) events = POLLIN;
  else if (e == SSL_ERROR_WANT_WRITE) events = POLLOUT;
  else return 0;
  const uint64_t now = KEL_GetTickCount64();
  if (now >= deadline) {
    KEL_SetLastErrorFromErrno(ETIMEDOUT);
    return 0;
  }
  return PollFor(events, static_cast<uint32_t>(deadline - now)) == KEL_WAIT_SIGNALLED ? 1 : 0;
}

int KEL_TcpSock::Send(const void* data, uint32_t length, uint32_t* sent) {
  if (sent) *sent = 0;
  if (m_fd < 0 || (!data && length)) {
    KEL_SetLastErrorFromErrno(EBADF);
    return 0;
  }
  const char* p = static_cast<const char*>(data);
  uint32_t done = 0;
  // The time-out bounds each wait for room: a peer that reads slowly but
  // steadily can take a large upload.
  uint64_t deadline = KEL_GetTickCount64() + m_timeout;
  while (done < length) {
    if (IsStopRequested()) {
      KEL_SetLastErrorFromErrno(ECANCELED);
      break;
    }
    if (m_ssl) {
      ERR_clear_error();
      const int n = SSL_write(m_ssl, p + done, static_cast<int>(length - done));
      if (n <= 0) {
        if (WaitForTls(n, deadline)) continue;
        if (KEL_GetLastOsError() != ETIMEDOUT && KEL_GetLastOsError() != ECANCELED) {
          KEL_REPORT(KEL_LEVEL_DEBUG, "KEL_TcpSock::Send: %s", SslErrorText().c_str());
          KEL_SetLastErrorFromErrno(ECONNRESET);
        }
        break;
      }
      done += static_cast<uint32_t>(n);
    } else {
      const ssize_t n = send(m_fd, p + done, length - done, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
          const uint64_t now = KEL_GetTickCount64();
          if (now >= deadline) {
            KEL_SetLastErrorFromErrno(ETIMEDOUT);
            break;
          }
          if (PollFor(POLLOUT, static_cast<uint32_t>(deadline - now)) != KEL_WAIT_SIGNALLED) break;
          continue;
        }
        KEL_SetLastErrorFromErrno(errno);
        break;
      }
      done += static_cast<uint32_t>(n);
    }
    deadline = KEL_GetTickCount64() + m_timeout;
  }
  if (sent) *sent = done;
  return done == length ? 1 : 0;
}

uint32_t KEL_TcpSock::WaitForData(uint32_t timeoutMs) {
  if (m_fd < 0) return 0;
  if (m_ssl && SSL_pending(m_ssl) > 0) return KEL_WAIT_SIGNALLED;
  return PollFor(POLLIN, timeoutMs);
}

int KEL_TcpSock::Receive(void* buffer, uint32_t size, uint32_t* received) {
  return Receive(buffer, size, received, m_timeout);
}

int KEL_TcpSock::Receive(void* buffer, uint32_t size, uint32_t* received, uint32_t timeoutMs) {
  if (received) *received = 0;
  if (m_fd < 0 || !buffer || size == 0) {
    KEL_SetLastErrorFromErrno(EINVAL);
    return 0;
  }
  if (timeoutMs == 0 || timeoutMs == KEL_WAIT_INFINITE) timeoutMs = m_timeout;
  const uint64_t deadline = KEL_GetTickCount64() + timeoutMs;
  for (;;) {
    const uint64_t now = KEL_GetTickCount64();
    if (now >= deadline) {
      KEL_SetLastErrorFromErrno(ETIMEDOUT);
      return 0;
    }
    if (WaitForData(static_cast<uint32_t>(deadline - now)) != KEL_WAIT_SIGNALLED) return 0;
    ssize_t n;
    if (m_ssl) {
      ERR_clear_error();
      n = SSL_read(m_ssl, buffer, static_cast<int>(size));
      if (n <= 0) {
        const int e = SSL_get_error(m_ssl, static_cast<int>(n));
        if (e == SSL_ERROR_WANT_READ) continue;  // a record not yet whole
        if (e == SSL_ERROR_WANT_WRITE) {
          if (WaitForTls(static_cast<int>(n), deadline)) continue;
          return 0;
        }
        if (e == SSL_ERROR_ZERO_RETURN) m_peerClosed = 1;
        KEL_SetLastErrorFromErrno(ECONNRESET);
        return 0;
      }
    } else {
      n = recv(m_fd, buffer, size, 0);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        KEL_SetLastErrorFromErrno(errno);
        return 0;
      }
      if (n == 0) {
        m_peerClosed = 1;
        KEL_SetLastErrorFromErrno(ECONNRESET);
        return 0;
      }
    }
    if (received) *received = static_cast<uint32_t>(n);
    return 1;
  }
}

int KEL_TcpSock::ReadBlock(void* buffer, uint32_t length) {
  char* p = static_cast<char*>(buffer);
  uint32_t done = 0;
  while (done < length) {
    uint32_t got = 0;
    if (!Receive(p + done, length - done, &got)) return 0;
    done += got;
  }
  return 1;
}

int KEL_TcpSock::StartTls(const char* host, const char* caFile) {
  if (m_fd < 0 || m_ssl || !host) {
    KEL_SetLastErrorFromErrno(EINVAL);
    return 0;
  }
  m_ctx = SSL_CTX_new(TLS_client_method());
  if (!m_ctx) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_TcpSock::StartTls: %s", SslErrorText().c_str());
    return 0;
  }
  SSL_CTX_set_min_proto_version(m_ctx, TLS1_2_VERSION);
  SSL_CTX_set_verify(m_ctx, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_default_verify_paths(m_ctx);
  if (caFile && *caFile && SSL_CTX_load_verify_locations(m_ctx, caFile, nullptr) != 1) {
    KEL_REPORT(KEL_LEVEL_WARNING, "KEL_TcpSock::StartTls: cannot load CA file - %s", caFile);
    FreeTls();
    return 0;
  }
  m_ssl = SSL_new(m_ctx);
  if (!m_ssl) {
    FreeTls();
    return 0;
  }
  // An address is checked against the certificate's IP entries, a name
  // against its DNS entries; the name also goes out as SNI.
  in6_addr probe{};
  const bool isAddress = inet_pton(AF_INET, host, &probe) == 1 || inet_pton(AF_INET6, host, &probe) == 1;
  int setOk = isAddress ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_ssl), host)
                        : SSL_set1_host(m_ssl, host);
  if (!isAddress) SSL_set_tlsext_host_name(m_ssl, host);
  if (setOk != 1 || SSL_set_fd(m_ssl, m_fd) != 1) {
    FreeTls();
    return 0;
  }
  // The handshake runs through the same bounded, stop-aware wait as every
  // other step: a peer that never answers cannot hold it.
  const uint64_t deadline = KEL_GetTickCount64() + m_timeout;
  for (;;) {
    ERR_clear_error();
    const int rc = SSL_connect(m_ssl);
    if (rc == 1) return 1;
    const int e = SSL_get_error(m_ssl, rc);
    if ((e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) && WaitForTls(rc, deadline)) continue;
    const int cause = KEL_GetLastOsError();
    long verify = SSL_get_verify_result(m_ssl);
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE)
      KEL_REPORT(KEL_LEVEL_WARNING, "KEL_TcpSock::StartTls: handshake with %s %s", host,
                 cause == ECANCELED ? "stopped" : "timed out");
    else if (verify != X509_V_OK)
      KEL_REPORT(KEL_LEVEL_WARNING, "KEL_TcpSock::StartTls: certificate of %s refused - %s", host,
                 X509_verify_cert_error_string(verify));
    else
      KEL_REPORT(KEL_LEVEL_WARNING, "KEL_TcpSock::StartTls: handshake with %s failed - %s", host,
                 SslErrorText().c_str());
    FreeTls();
    KEL_SetLastErrorFromErrno((e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) ? cause : ECONNRESET);
    return 0;
  }
}

void KEL_TcpSock::FreeTls() {
  if (m_ssl) SSL_free(m_ssl);
  if (m_ctx) SSL_CTX_free(m_ctx);
  m_ssl = nullptr;
  m_ctx = nullptr;
}

void KEL_TcpSock::Close() {
  if (m_ssl) {
    // A close-notify without waiting for the peer's answer; errors do not
    // matter at this point.
    SSL_shutdown(m_ssl);
    ERR_clear_error();
  }
  FreeTls();
  if (m_fd >= 0) {
    shutdown(m_fd, SHUT_RDWR);
    close(m_fd);
    m_fd = -1;
  }
}

std::unique_ptr<KEL_TcpSock> KEL_CreateTcpSock(int fd) {
  return std::unique_ptr<KEL_TcpSock>(new (std::nothrow) KEL_TcpSock(fd));
}

int KEL_GetHostName(char* buffer, uint32_t size) {
  if (!buffer || size == 0) return 0;
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0 || !name[0]) std::strcpy(name, "localhost");
  std::strncpy(buffer, name, size - 1);
  buffer[size - 1] = '\0';
  return 1;
}
