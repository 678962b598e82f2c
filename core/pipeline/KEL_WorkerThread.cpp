/*
 * Takes a worker thread through start and stop, with the frame table deciding the messages, the
 * end states and what counts as running. Start brings the helper up before the thread and Stop
 * joins the thread before ending the helper, so the helper is there for as long as the thread
 * runs.
 */
#include "core/pipeline/KEL_WorkerThread.h"

#include <string>

#include "platform/report/KEL_Report.h"
#include "platform/sync/KEL_Event.h"
#include "platform/sync/KEL_Wait.h"

KEL_WorkerThread::KEL_WorkerThread(const KEL_WorkerFrame& frame) : m_frame(frame) {
  SetStatus(10);
}

KEL_WorkerThread::~KEL_WorkerThread() = default;

bool KEL_WorkerThread::IsStarted() const {
  return m_frame.runningUntilStopped ? m_started.load() : GetStatus() == 11;
}

int KEL_WorkerThread::Start() {
  if (IsStarted()) {
    if (m_frame.alreadyRunning) KEL_REPORT(KEL_LEVEL_WARNING, "%s::Start: %s", m_frame.owner, m_frame.alreadyRunning);
    return 0;
  }
  if (!OnStart()) return 0;
  SetStatus(11);
  if (!StartHelper()) {
    SetStatus(10);
    return 0;
  }
  if (!Lock()) {
    if (m_frame.startFailure) KEL_REPORT(KEL_LEVEL_ERROR, "%s", m_frame.startFailure);
    StopHelper();
    SetStatus(m_frame.startFailedState);
    return 0;
  }
  m_started = true;
  return 1;
}

int KEL_WorkerThread::Stop() {
  // Without runningUntilStopped this is wider than IsStarted: a thread that ended in state 1 no
  // longer counts as started, yet Stop still joins it.
  const bool running = m_frame.runningUntilStopped ? m_started.load() : GetStatus() != 10;
  if (!running) {
    if (m_frame.notRunning) KEL_REPORT(KEL_LEVEL_WARNING, "%s::Stop: %s", m_frame.owner, m_frame.notRunning);
    return 0;
  }
  // Read before the join, because the thread may still change its state while it ends.
  const uint32_t before = GetStatus();
  const std::string caller = std::string(m_frame.owner) + "::Stop";
  Unlock(caller.c_str());
  StopHelper();
  m_started = false;
  const uint32_t state = StoppedState(before);
  if (state != KEL_WORKER_KEEP_STATE) SetStatus(state);
  return 1;
}

uint32_t KEL_WorkerThread::StoppedState(uint32_t) const { return m_frame.stoppedState; }

int KEL_WorkerThread::WaitWhilePaused(KEL_Event* pause, uint32_t stepMs) {
  // A set event means run on; while it is unset, a stop is noticed after about one stepMs.
  while (pause->Wait(stepMs) != KEL_WAIT_SIGNALLED) {
    if (StopRequested()) return 0;
  }
  return 1;
}
