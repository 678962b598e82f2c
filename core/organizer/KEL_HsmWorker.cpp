/*
 * Runs organiser actions on file tasks taken from a queue, one at a time on the worker's own
 * thread. The base class ties the action runner to that thread: OnStart starts it, and StopHelper,
 * Finish and the destructor each stop it. ThreadFunc gives the tasks it takes back to the engine,
 * except the cancel task that ends it, and can hold between tasks while the pause event is not
 * signalled.
 */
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

KEL_HsmRunnerThread::KEL_HsmRunnerThread(const char* owner, const char* startFailure,
                                         tagKEL_HSM_RUN_SERVICES services)
    : KEL_WorkerThread(KEL_WorkerFrame{.owner = owner, .startFailure = startFailure}),
      m_runner(std::move(services)) {}

KEL_HsmRunnerThread::~KEL_HsmRunnerThread() { m_runner.Stop(); }

int KEL_HsmRunnerThread::OnStart() {
  return m_runner.Start();  // "Cannot start write thread" reported
}

void KEL_HsmRunnerThread::StopHelper() { m_runner.Stop(); }

// The state before the stop is ignored: the result is 10 unless SetStoppedStatus chose another, as
// KEL_HsmWorker does with 1.
uint32_t KEL_HsmRunnerThread::StoppedState(uint32_t) const { return m_stoppedStatus; }

uint32_t KEL_HsmRunnerThread::Finish() {
  m_runner.Stop();
  SetStatus(1);
  return 1;
}

KEL_HsmWorker::KEL_HsmWorker(KEL_HsmEngine* engine, KEL_FileTaskQueue* queue, KEL_Event* pause,
                             const KEL_HsmOperationList* operations,
                             tagKEL_HSM_RUN_SERVICES services)
    : KEL_HsmRunnerThread("KEL_HsmWorker", "Cannot start file scanning thread",
                          std::move(services)),
      m_engine(engine),
      m_queue(queue),
      m_pause(pause),
      m_operations(operations) {
  // Stopped before its end, the worker counts as finished.
  SetStoppedStatus(1);
  m_valid = m_runner.IsValid() && engine && queue && pause && operations ? 1 : 0;
}

// Unlock belongs here and not in the base destructor, since ThreadFunc uses members that are gone
// once this destructor has finished.
KEL_HsmWorker::~KEL_HsmWorker() { Unlock("KEL_HsmWorker::~KEL_HsmWorker"); }

uint32_t KEL_HsmWorker::ThreadFunc() {
  KEL_Event* stop = GetStopEvent();
  uint32_t n = 0;
  while (!IsSet(stop)) {
    KEL_FileTask* task = nullptr;
    if (m_queue->GetData(&task, kStep)) {
      if (task->GetTaskType() == KEL_FileTaskKind::kCancel) break;  // the engine's; it owns it
      if (KEL_HsmActionRunner::SkipSpecialFile(task)) {
        m_engine->ReleaseTask(0, task);
        continue;
      }
      const KEL_HsmOperation* operation = nullptr;
      if (task->GetTryCount() != 0) {
        // This is the id stored below when the action failed, so a retry keeps its operation even
        // if an earlier one's rules would match now.
        operation = m_operations->FindById(static_cast<int32_t>(task->GetActionId()));
        if (!operation) {
          KEL_REPORT(KEL_LEVEL_ERROR, "Invalid HSM retry action id - %ld",
                     static_cast<long>(static_cast<int32_t>(task->GetActionId())));
          KEL_FailFileTask(task, "Invalid HSM Retry Action (%s)", 119, task->GetFullName(), 0, 0);
          m_engine->ReleaseTask(0, task);
          continue;
        }
      } else {
        // The loop ends at the first match: if the operations at index 1 and 2 both match, index 1
        // is used.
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
          // The engine gets the task back at ReleaseTask, so the failed status and the action id
          // for a retry are written before it.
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
  return Finish();
}
