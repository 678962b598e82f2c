#pragma once
// TCP client connections with bounded waits and optional TLS.
//
// A KEL_TcpSock is used by one thread at a time (the client that owns it).
// Every blocking step - connect, waiting for data, the TLS handshake and each
// send - is bounded by the socket's time-out (30 s unless set) and looks at
// the stop flag, when one is set, at least every 100 ms, so a silent peer
// cannot hold a task thread forever.
//
// Results follow the platform convention: 1 success, 0 failure (with a
// report through the report function and the thread's last error set).
// WaitForData is the exception: 1 data ready, 15 time-out, 0 failure/stop.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/containers/KEL_Object.h"
#include "platform/sync/KEL_Wait.h"

struct ssl_st;
struct ssl_ctx_st;

enum : uint32_t {
  KEL_TCP_DEFAULT_TIMEOUT = 30000,  // ms
  KEL_WAIT_INFINITE = 0xFFFFFFFFu,
};

class KEL_TcpSock : public KEL_Object {
 public:
  // Wraps `fd`, an already connected socket (ownership passes), or none (-1)
  // for a socket that Connect opens. Valid flag 1 at once.
  explicit KEL_TcpSock(int fd = -1);
  ~KEL_TcpSock() override;
  KEL_TcpSock(const KEL_TcpSock&) = delete;
  KEL_TcpSock& operator=(const KEL_TcpSock&) = delete;

  // Time-out of connect, waits, handshake and sends, in ms (0 is taken as
  // the default). Reads waiting with KEL_WAIT_INFINITE use it too.
  void SetTimeout(uint32_t ms);
  uint32_t GetTimeout() const { return m_timeout; }
  // The caller's stop flag (not owned; must outlive the socket's use). A
  // non-zero value ends every wait with failure.
  void SetStopFlag(const std::atomic<int>* stop) { m_stop = stop; }

  // Resolves `host` and connects to the first address that answers within
  // the time-out (the socket's own or `timeoutMs`). Fails when connected.
  int Connect(const char* host, uint16_t port);
  int Connect(const char* host, uint16_t port, uint32_t timeoutMs);

  // Sends all `length` bytes; *sent (when given) receives the bytes sent,
  // which is `length` on success.
  int Send(const void* data, uint32_t length, uint32_t* sent = nullptr);
  // One receive of up to `size` bytes after waiting for data with the
  // socket's time-out; 0 also when the peer closed before sending anything.
  int Receive(void* buffer, uint32_t size, uint32_t* received);
  // Receives exactly `length` bytes; 0 when the peer closes early or a wait
  // runs out.
  int ReadBlock(void* buffer, uint32_t length);
  // Waits until data can be read: 1 ready (the peer may also have closed),
  // 15 time-out, 0 failure or stop. KEL_WAIT_INFINITE means the socket's
  // time-out.
  uint32_t WaitForData(uint32_t timeoutMs);

  // Turns the connection into TLS: handshake as a client, the peer's chain
  // checked against the system trust store plus `caFile` (may be null), its
  // name or address against `host`. On failure the socket stays usable only
  // for Close.
  int StartTls(const char* host, const char* caFile);
  int IsTls() const { return m_ssl != nullptr; }

  // Shuts the connection down (the peer sees the end of the data) and closes
  // it. Safe to call more than once.
  void Close();
  int IsConnected() const { return m_fd >= 0; }

 private:
  // Waits for `events` (POLLIN/POLLOUT) in slices, honouring the stop flag:
  // 1 ready, 15 time-out, 0 failure or stop.
  uint32_t PollFor(short events, uint32_t timeoutMs);
  int ConnectOne(const void* addr, uint32_t addrLen, int family, uint32_t timeoutMs);
  void FreeTls();

  int m_fd = -1;
  uint32_t m_timeout = KEL_TCP_DEFAULT_TIMEOUT;
  const std::atomic<int>* m_stop = nullptr;
  ssl_ctx_st* m_ctx = nullptr;
  ssl_st* m_ssl = nullptr;
};

// Creates a socket object around `fd` (-1: not yet connected). Null when no
// object can be made. The caller owns the result.
std::unique_ptr<KEL_TcpSock> KEL_CreateTcpSock(int fd);

// The computer's host name, NUL-terminated and cut to `size` - 1 bytes;
// "localhost" when the system has none. 0 for no buffer.
int KEL_GetHostName(char* buffer, uint32_t size);
