/*
 * Drives a run from the engine's thread: each turn tests for the end, asks for a task, routes it
 * by type, updates the time and then observes pause, delay, stop and abort. Tasks circulate
 * through the free, output and worker queues. A failed try waits as a record in m_pending, from
 * which NextRetry later fills a free task. At the end StopWorkers must come before DrainQueues,
 * since the cancel tasks it queues are owned here until the drain destroys them.
 */
#include "core/fileops/KEL_WritePump.h"

#include "core/log/KEL_ProcessLog.h"
#include "core/pipeline/KEL_FileScanner.h"
#include "core/pipeline/KEL_FileTask.h"
#include "core/tasks/KEL_QuorProcessManager.h"
#include "platform/report/KEL_Report.h"
#include "platform/sync/KEL_Event.h"
#include "platform/sync/KEL_Wait.h"
#include "platform/time/KEL_Clock.h"

namespace {

constexpr uint32_t kStep = 100;          // ms of the bounded waits
constexpr uint32_t kRetryWaitMs = 1000;  // when no waiting file is due
constexpr uint64_t kRateStepMs = 50;     // the rates at most this often

bool IsSet(KEL_Event* event) { return event && event->GetState() == 1; }

}  // namespace

int KEL_WritePump::Run(KEL_FileScanner* scanner, const Steps& steps) {
  KEL_Event* stop = m_parts.engine->GetStopEvent();
  uint64_t watch = KEL_GetTickCount64();
  uint32_t scannerState = 11;
  for (;;) {
    if (steps.failed && steps.failed()) return 0;
    scannerState = scanner->GetProcessStatus();
    // A task held by a worker is in none of the queues; only the free count reaching taskCount
    // shows it is back.
    if (scannerState != 11 && m_parts.output->GetCount() == 0 &&
        m_parts.workers->GetCount() == 0 && GetPendingCount() == 0 &&
        m_parts.free->GetCount() >= m_parts.taskCount) {
      break;
    }
    KEL_FileTask* task = nullptr;
    if (steps.next(scannerState, &task)) {
      if (task->GetTaskType() == KEL_FileTaskKind::kScan) {
        if (!steps.file(task)) return 0;
      } else if (task->GetTaskType() == KEL_FileTaskKind::kDirectory && steps.folder) {
        steps.folder(task);
      } else {
        KEL_REPORT(KEL_LEVEL_ERROR, "%s::DoProcess: Invalid task type - %ld", m_parts.owner,
                   static_cast<long>(task->GetTaskType()));
        // The task must go back even so, or the free count would never reach taskCount and the
        // loop would not end by itself.
        m_parts.returnFree(task);
      }
    }
    const uint64_t now = KEL_GetTickCount64();
    // Shorter turns add up because watch stays put: with turns of 20 ms, the third adds 60 ms at
    // once.
    if (now - watch >= kRateStepMs) {
      m_parts.elapsedMs->fetch_add(now - watch);
      watch = now;
      steps.rates(m_parts.elapsedMs->load());
    }
    // The bounded wait lets a stop end a paused run within about 100 ms.
    while (m_parts.pause->Wait(kStep) != KEL_WAIT_SIGNALLED && !IsSet(stop)) {
    }
    const uint32_t delay = m_parts.fileDelay->load();
    // The delay between files is waited on the stop event, so a stop cuts it short.
    if (delay ? stop->Wait(delay) == KEL_WAIT_SIGNALLED : IsSet(stop)) {
      m_parts.stopped->store(1);
      break;
    }
    if (IsSet(m_parts.abort)) {
      m_parts.engine->SetAbort(1);
      break;
    }
  }
  if (scannerState == 0 || scanner->IsAborted()) {
    m_parts.engine->SetAbortError(static_cast<int>(scanner->GetAbortStatusCode()));
    m_parts.engine->SetAbort(1);
  }
  m_parts.elapsedMs->fetch_add(KEL_GetTickCount64() - watch);
  // At least 1 ms, so that a rate can be divided by it.
  if (m_parts.elapsedMs->load() == 0) m_parts.elapsedMs->store(1);
  steps.finalRates(m_parts.elapsedMs->load());
  return 1;
}

void KEL_WritePump::Failed(KEL_FileTask* task, uint32_t retryCount, uint32_t retryTimeOut,
                           std::atomic<uint32_t>* files) {
  // With retryCount 3, a try count of 2 waits again and 3 is final. A try to be repeated touches
  // neither log nor counters.
  if (task->GetRetryOperation() && task->GetTryCount() < retryCount) {
    // Nothing of the failed try is left on disk: the destination is untouched.
    AddPending(KEL_MakePendingFile(task, m_parts.now(), retryTimeOut));
    return;
  }
  if (task->GetStatusCode() == 120) return;
  if (KEL_ProcessLog* log = m_parts.engine->GetProcessLog())
    log->AddError(m_parts.logType, task->GetErrorObjectName(), "%s", task->GetErrorDescription());
  uint32_t abortCode = 0;
  {
    // Counting and the limit check share one lock, so each failure is judged by totals that
    // include it. Abort runs after the lock is released.
    std::lock_guard<std::mutex> lock(*m_parts.counterMutex);
    files->fetch_add(1);
    const uint32_t errors = m_parts.errorFiles->fetch_add(1) + 1;
    ++*m_parts.consErrors;
    abortCode = KEL_GetErrorLimitAbortCode(m_parts.engine->GetConfigUser(),
                                           task->GetStatusCode(), errors, *m_parts.consErrors);
  }
  if (abortCode) Abort(abortCode);
}

void KEL_WritePump::Abort(uint32_t code) {
  m_parts.engine->SetAbortError(static_cast<int>(code));
  m_parts.engine->SetAbort(1);
  // Set last, so that whoever wakes on the event finds the code and flag in place.
  m_parts.abort->Set();
}

void KEL_WritePump::DrainQueues() {
  KEL_FileTask* task = nullptr;
  while (m_parts.output->GetData(&task, 0)) m_parts.returnFree(task);
  while (m_parts.workers->GetData(&task, 0)) {
    // Cancel tasks belong to m_cancelTasks; in the free queue they would be dangling pointers
    // after the clear below.
    if (task->GetTaskType() != KEL_FileTaskKind::kCancel) m_parts.returnFree(task);
  }
  m_cancelTasks.clear();
}

void KEL_WritePump::AddPending(tagKEL_PENDING_FILE record) {
  std::lock_guard<std::mutex> lock(m_pendingMutex);
  m_pending.push_back(std::move(record));
}

size_t KEL_WritePump::GetPendingCount() {
  std::lock_guard<std::mutex> lock(m_pendingMutex);
  return m_pending.size();
}

int KEL_WritePump::NextRetry(KEL_FileTask** out) {
  KEL_FileTask* task = nullptr;
  if (!m_parts.free->GetData(&task, kStep)) return 0;
  task->Reset(KEL_FileTaskKind::kScan);
  task->SetStatus(10);
  task->SetStatusCode(1);
  if (m_parts.retryResetsScanMode) task->SetScanMode(0);
  bool ready = false;
  {
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    // Only the front is examined, so a due file behind one not yet due waits. Equal timeouts keep
    // the list in due order.
    if (!m_pending.empty() && KEL_IsPendingFileReady(m_pending.front(), m_parts.now())) {
      KEL_FillPendingTask(m_pending.front(), task);
      m_pending.pop_front();
      ready = true;
    }
  }
  if (!ready) {
    // Returned before the wait, so the task is available to others during that second.
    m_parts.returnFree(task);
    m_parts.engine->GetStopEvent()->Wait(kRetryWaitMs);
    return 0;
  }
  *out = task;
  return 1;
}

void KEL_WritePump::FailPending() {
  std::deque<tagKEL_PENDING_FILE> pending;
  {
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    // The swap empties the list under the lock, and logging then runs without holding it.
    pending.swap(m_pending);
  }
  for (const tagKEL_PENDING_FILE& record : pending) {
    if (KEL_ProcessLog* log = m_parts.engine->GetProcessLog())
      log->AddError(m_parts.logType, record.errorObject.c_str(), "%s",
                    record.errorDescription.c_str());
    m_parts.errorFiles->fetch_add(1);
  }
}

void KEL_WritePump::ClearPending() {
  std::lock_guard<std::mutex> lock(m_pendingMutex);
  m_pending.clear();
}
