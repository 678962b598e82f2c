/*
 * Blocks SIGPIPE for the calling thread and, on destruction, consumes one raised meanwhile before
 * it restores the old mask, so both ends must run on the same thread.
 */
#include "platform/sys/KEL_PipeSignalBlock.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>

KEL_PipeSignalBlock::KEL_PipeSignalBlock(bool active) : m_active(active) {
  if (!m_active) return;
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, &m_old);
  sigset_t pending;
  sigemptyset(&pending);
  m_wasPending = ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

KEL_PipeSignalBlock::~KEL_PipeSignalBlock() {
  if (!m_active) return;
  // A SIGPIPE that was already pending before the block is not ours to take, so it stays.
  if (!m_wasPending) {
    sigset_t pending;
    sigemptyset(&pending);
    if (::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
      sigset_t set;
      sigemptyset(&set);
      sigaddset(&set, SIGPIPE);
      const struct timespec none {};
      while (::sigtimedwait(&set, nullptr, &none) < 0 && errno == EINTR) {
      }
    }
  }
  // Restoring comes last: unblocking while the signal is still pending would deliver it.
  pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
}
