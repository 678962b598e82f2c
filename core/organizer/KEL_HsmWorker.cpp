#include "core/organizer/KEL_HsmWorker.h"

#include "core/fileops/KEL_CopySteps.h"
#include "core/organizer/KEL_HsmEngine.h"
#include "core/organizer/KEL_HsmOperationList.h"
#include "core/pipeline/KEL_FileTask.h"
#include "platform/report/KEL_Report.h"
#include "platform/sync/KEL_Event.h"
#include "platform/sync/KEL_Wait.h"

namespace {

constexpr uint32_t kStep = 100;  // ms of every bounded wait

bool IsSet(KEL_Event* event) { return event && event->GetState() == 1; }

}  // namespace

KEL_HsmWorker::KEL_HsmWorker(KEL_HsmEngine* engine, KEL_FileTaskQueue* queue, KEL_Event* pause,
                             const KEL_HsmOperationList* operations,
                             tagKEL_HSM_RUN_SERVICES services)
    : m_engine(engine),
      m_queue(queue),
      m_pause(pause),
      m_operations(operations),
      m_runner(std::move(services)) {
  m_valid = m_runner.IsValid() && engine && queue && pause && operations ? 1 : 0;
}

KEL_HsmWorker::~KEL_HsmWorker() {
  Unlock("KEL_HsmWorker::~KEL_HsmWorker");
  m_runner.Stop();
}

int KEL_HsmWorker::Start() {
  if (m_workerStatus.load() == 11) {
    KEL_REPORT(KEL_LEVEL_WARNING, "KEL_HsmWorker::Start: Already running");
    return 0;
  }
  if (!m_runner.Start()) return 0;  // "Cannot start write thread" reported
  m_workerStatus.store(11);
  if (!Lock()) {
    m_workerStatus.store(10);
    m_runner.Stop();
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot start file scanning thread");
    return 0;
  }
  return 1;
}

int KEL_HsmWorker::Stop() {
  if (m_workerStatus.load() == 10) {
    KEL_REPORT(KEL_LEVEL_WARNING, "KEL_HsmWorker::Stop: Not running");
    return 0;
  }
  Unlock("KEL_HsmWorker::Stop");
  m_runner.Stop();
  m_workerStatus.store(1);
  return 1;
}

uint32_t KEL_HsmWorker::ThreadFunc() {
  KEL_Event* stop = GetStopEvent();
  uint32_t n = 0;
  while (!IsSet(stop)) {
    KEL_FileTask* task = nullptr;
    if (m_queue->GetData(&task, kStep)) {
      if (task->GetTaskType() == KEL_TASK_CANCEL) break;  // the engine's; it owns it
      const KEL_HsmOperation* operation = nullptr;
      if (task->GetTryCount() != 0) {
        operation = m_operations->FindById(static_cast<int32_t>(task->GetActionId()));
        if (!operation) {
          KEL_REPORT(KEL_LEVEL_ERROR, "Invalid HSM retry action id - %ld",
                     static_cast<long>(static_cast<int32_t>(task->GetActionId())));
          KEL_FailFileTask(task, "Invalid HSM Retry Action (%s)", 119, task->GetFullName(), 0, 0);
          m_engine->ReleaseTask(0, task);
          continue;
        }
      } else {
        for (size_t i = 0; i < m_operations->GetCount() && !operation; ++i) {
          const KEL_HsmOperation* candidate = m_operations->GetOperation(i);
          if (candidate->GetRules()->Evaluate(task, stop)) operation = candidate;
        }
      }
      if (!operation) {
        m_engine->ReleaseTask(0, task);  // counts in the total files only
      } else {
        const int done = m_runner.Run(task, operation, n++, stop);
        if (!done) {
          task->SetStatus(0);
          task->SetActionId(static_cast<uint32_t>(operation->GetId()));
          if (IsSet(stop)) {
            task->SetStatusCode(120);
            m_engine->ReleaseTask(0, task);
            break;
          }
        }
        m_engine->ReleaseTask(done, task);
      }
    }
    // A paused run finishes the file in hand and holds here.
    while (m_pause->Wait(kStep) != KEL_WAIT_SIGNALLED && !IsSet(stop)) {
    }
  }
  m_runner.Stop();
  m_workerStatus.store(1);
  return 1;
}
