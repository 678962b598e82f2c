#include "platform/net/KEL_LineReader.h"

#include <cerrno>
#include <cstring>

#include "platform/net/KEL_TcpSock.h"
#include "platform/report/KEL_Report.h"
#include "platform/time/KEL_Clock.h"

void KEL_LineReader::BeginReply(uint32_t timeoutMs) {
  m_deadline = KEL_GetTickCount64() + timeoutMs;
  m_replyBytes = 0;
  m_timedOut = 0;
}

std::string KEL_LineReader::TakeBuffered() {
  std::string out;
  out.swap(m_pending);
  return out;
}

int KEL_LineReader::ReadLine(std::string* line) {
  for (;;) {
    const size_t lf = m_pending.find('\n');
    if (lf != std::string::npos) {
      if (line) {
        line->assign(m_pending, 0, lf);
        if (!line->empty() && line->back() == '\r') line->pop_back();
      }
      m_replyBytes += lf + 1;
      m_pending.erase(0, lf + 1);
      if (m_replyBytes > m_max) {
        KEL_SetLastErrorFromErrno(EMSGSIZE);
        return 0;
      }
      return 1;
    }
    if (m_replyBytes + m_pending.size() > m_max) {
      KEL_SetLastErrorFromErrno(EMSGSIZE);
      return 0;
    }
    if (!m_sock) {
      KEL_SetLastErrorFromErrno(EBADF);
      return 0;
    }
    const uint64_t now = KEL_GetTickCount64();
    if (now >= m_deadline) {
      m_timedOut = 1;
      KEL_SetLastErrorFromErrno(ETIMEDOUT);
      return 0;
    }
    char buffer[4096];
    uint32_t got = 0;
    if (!m_sock->Receive(buffer, sizeof buffer, &got, static_cast<uint32_t>(m_deadline - now))) {
      if (KEL_GetLastOsError() == ETIMEDOUT) m_timedOut = 1;
      return 0;
    }
    m_pending.append(buffer, got);
  }
}

int KEL_LineReader::ReadBytes(void* buffer, size_t size, size_t* got) {
  *got = 0;
  if (!buffer || size == 0) return 0;
  if (!m_pending.empty()) {
    const size_t n = size < m_pending.size() ? size : m_pending.size();
    std::memcpy(buffer, m_pending.data(), n);
    m_pending.erase(0, n);
    *got = n;
    return 1;
  }
  if (!m_sock) return 0;
  uint32_t received = 0;
  const uint32_t want = size > 0x100000 ? 0x100000 : static_cast<uint32_t>(size);
  if (!m_sock->Receive(buffer, want, &received)) return 0;
  *got = received;
  return 1;
}

int KEL_LineReader::PeerClosed() const { return m_sock && m_sock->IsPeerClosed() ? 1 : 0; }
