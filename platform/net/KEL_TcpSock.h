#pragma once
// TCP client connections with bounded waits and optional TLS.
//
// A KEL_TcpSock is used by one thread at a time (the client that owns it).
// The descriptor stays non-blocking for its whole life: every step that
// waits - connect, waiting for data, each TLS call (handshake, reads,
// writes) and each send - goes through one poll loop that is bounded by the
// socket's time-out (30 s unless set) and looks at the stop flag and the
// stop event, when set, every 100 ms. A silent peer, a stalled handshake or
// a peer that stops reading therefore cannot hold a task thread beyond the
// next look at the stop.
//
// Results follow the platform convention: 1 success, 0 failure (with a
// report through the report function and the thread's last error set).
// WaitForData is the exception: 1 data ready, 15 time-out, 0 failure/stop.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/KEL_Object.h"
#include "platform/sync/KEL_Wait.h"

struct ssl_st;
struct ssl_ctx_st;

enum : uint32_t {
  KEL_TCP_DEFAULT_TIMEOUT = 30000,  // ms
  KEL_WAIT_INFINITE = 0xFFFFFFFFu,
};

class KEL_Event;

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
  // The caller's stop event (not owned; must outlive the socket's use). A
  // signalled event ends every wait with failure, as the flag does.
  void SetStopEvent(KEL_Event* stop) { m_stopEvent = stop; }
  // 1 when the flag or the event asks to stop.
  int IsStopRequested() const;

  // Resolves `host` and connects to the first address that answers within
  // the time-out (the socket's own or `timeoutMs`). Fails when connected.
  int Connect(const char* host, uint16_t port);
  int Connect(const char* host, uint16_t port, uint32_t timeoutMs);

  // Sends all `length` bytes, each wait for room bounded by the time-out;
  // *sent (when given) receives the bytes sent, which is `length` on success.
  int Send(const void* data, uint32_t length, uint32_t* sent = nullptr);
  // One receive of up to `size` bytes after waiting for data with the
  // socket's time-out; 0 also when the peer closed before sending anything.
  int Receive(void* buffer, uint32_t size, uint32_t* received);
  // The same with its own bound on the wait (KEL_WAIT_INFINITE: the
  // socket's time-out); 0 with the last error ETIMEDOUT when it runs out.
  int Receive(void* buffer, uint32_t size, uint32_t* received, uint32_t timeoutMs);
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
  // 1 after a receive found the end of the peer's data: a plain close, or
  // on TLS a close announced by the peer (a bare close of the connection
  // under TLS is an error, since anyone on the path can cause it).
  int IsPeerClosed() const { return m_peerClosed; }

 private:
  // Waits for `events` (POLLIN/POLLOUT) in slices, honouring the stop flag:
  // 1 ready, 15 time-out, 0 failure or stop.
  uint32_t PollFor(short events, uint32_t timeoutMs);
  int ConnectOne(const void* addr, uint32_t addrLen, int family, uint32_t timeoutMs);
  // After a TLS call returned `rc`: waits for what OpenSSL asked for until
  // `deadline` (tick ms). 1 to call again, 0 failure (reported by caller).
  int WaitForTls(int rc, uint64_t deadline);
  void FreeTls();

  int m_fd = -1;
  int m_peerClosed = 0;
  uint32_t m_timeout = KEL_TCP_DEFAULT_TIMEOUT;
  const std::atomic<int>* m_stop = nullptr;
  KEL_Event* m_stopEvent = nullptr;
  ssl_ctx_st* m_ctx = nullptr;
  ssl_st* m_ssl = nullptr;
};

// Creates a socket object around `fd` (-1: not yet connected). Null when no
// object can be made. The caller owns the result.
std::unique_ptr<KEL_TcpSock> KEL_CreateTcpSock(int fd);

// The computer's host name, NUL-terminated and cut to `size` - 1 bytes;
// "localhost" when the system has none. 0 for no buffer.
int KEL_GetHostName(char* buffer, uint32_t size);
