/*
 * Wraps a platform thread and adds a bounded, reported wait on destruction before the unbounded
 * one.
 */
#include "platform/sync/KEL_Thread.h"

#include "platform/report/KEL_Report.h"

KEL_Thread::KEL_Thread(KEL_ThreadFunction function, void* argument)
    : m_thread(KEL_CreateThread(function, argument)) {
  if (!m_thread) {
    KEL_GetReportFunction("KEL_Sync", __LINE__)(KEL_LEVEL_ERROR, "Cannot create KEL_VirtualThread");
    return;
  }
  m_valid = 1;
}

KEL_Thread::~KEL_Thread() {
  if (!m_thread) return;
  // The own-thread test comes first, since a thread waiting for its own end would always use up
  // the 1000 ms. A thread never started passes the wait at once.
  if (!m_thread->IsCurrentThread() && m_thread->Wait(1000) != KEL_WAIT_SIGNALLED) {
    KEL_GetReportFunction("KEL_Sync", __LINE__)(KEL_LEVEL_WARNING, "Thread exit timeout.");
    m_thread->Terminate();
  }
  m_thread.reset();
}

int KEL_Thread::Wait(uint32_t ms) { return m_thread ? m_thread->Wait(ms) : 0; }
int KEL_Thread::Start() { return m_thread ? m_thread->Start() : 0; }
int KEL_Thread::Terminate() { return m_thread ? m_thread->Terminate() : 0; }
int KEL_Thread::GetExitCode(uint32_t* code) { return m_thread ? m_thread->GetExitCode(code) : 0; }
int KEL_Thread::IsRunning() { return m_thread ? m_thread->IsRunning() : 0; }
