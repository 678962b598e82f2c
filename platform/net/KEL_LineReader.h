#pragma once
// Reads line-based replies (SMTP, FTP, an HTTP header) from a KEL_TcpSock.
//
// Each reply starts with BeginReply, which fixes its deadline and its byte
// cap; every line of that reply is read within them. A peer that drips a
// byte just inside each read time-out therefore still fails when the
// deadline passes, and one that sends without end fails at the cap. The
// socket's stop flag and stop event end a wait as they do for every read.
// What the protocol counts as the final line is the caller's rule.
//
// One thread uses a reader at a time, together with its socket (borrowed,
// must outlive the reader's use). Bytes received beyond the last line handed
// out stay buffered for the next line or for TakeBuffered.

#include <cstddef>
#include <cstdint>
#include <string>

class KEL_TcpSock;

class KEL_LineReader {
 public:
  explicit KEL_LineReader(KEL_TcpSock* sock = nullptr, size_t maxReply = 65536) : m_sock(sock), m_max(maxReply) {}

  void SetSocket(KEL_TcpSock* sock) { m_sock = sock; }
  KEL_TcpSock* GetSocket() const { return m_sock; }
  // Starts a reply: it must be complete within `timeoutMs` and `maxReply`
  // bytes. Buffered bytes count towards the new reply.
  void BeginReply(uint32_t timeoutMs);
  // The next line without its LF and a CR before it. 1 a line; 0 when the
  // deadline passes (last error ETIMEDOUT, TimedOut() 1), on a stop, when
  // the peer closes or fails, or when the reply outgrows the cap (EMSGSIZE).
  // Nothing is reported: the caller knows what the reply was for.
  int ReadLine(std::string* line);
  int TimedOut() const { return m_timedOut; }
  // 1 when bytes beyond the last line wait in the buffer.
  int HasBuffered() const { return m_pending.empty() ? 0 : 1; }
  // Up to `size` bytes of data that is not line based (a body): buffered
  // bytes first, else one receive bounded by the socket's time-out (not by
  // the reply's deadline). 0 on failure; the socket's IsPeerClosed tells an
  // orderly end of the data from an error.
  int ReadBytes(void* buffer, size_t size, size_t* got);
  // 1 when the socket saw the orderly end of the peer's data.
  int PeerClosed() const;
  // Hands out and forgets the buffered bytes.
  std::string TakeBuffered();
  void Clear() { m_pending.clear(); }

 private:
  KEL_TcpSock* m_sock;
  size_t m_max;
  std::string m_pending;
  uint64_t m_deadline = 0;
  size_t m_replyBytes = 0;
  int m_timedOut = 0;
};
