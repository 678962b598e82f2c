#include "core/search/KEL_SearchWorker.h"

#include <cerrno>

#include "core/pipeline/KEL_FileTask.h"
#include "core/search/KEL_SearchEngine.h"
#include "core/search/KEL_SearchOperation.h"
#include "platform/report/KEL_Report.h"
#include "platform/sync/KEL_Event.h"
#include "platform/sync/KEL_Wait.h"

namespace {
constexpr uint32_t kQueueWaitMs = 100;
// Most files taken from the work queue at once.
constexpr uint32_t kBatch = 16;
const KEL_WorkerFrame kFrame{.owner = "KEL_SearchWorker",
                             .startFailure = "Cannot start file scanning thread"};
}  // namespace

KEL_SearchWorker::KEL_SearchWorker(KEL_SearchEngine* engine, const KEL_SearchOperation* operation,
                                   KEL_FileTaskQueue* workQueue, KEL_Event* pauseEvent)
    : KEL_WorkerThread(kFrame),
      m_engine(engine), m_operation(operation), m_workQueue(workQueue), m_pauseEvent(pauseEvent) {
  if (!engine || !operation || !workQueue || !pauseEvent) m_valid = 0;
}

KEL_SearchWorker::~KEL_SearchWorker() {
  if (GetStatus() == 11) Stop();
  // The thread must have ended before the members it reads go.
  Unlock("KEL_SearchWorker::~KEL_SearchWorker");
}

int KEL_SearchWorker::EvaluateTask(KEL_FileTask* task, KEL_Event* stop) const {
  int match = m_operation->Evaluate(task, stop);
  if (!task->GetPendingStatus()) return match;
  // The walk listed the file without its status: a match reads all of it
  // for the report, any other file its size for the totals.
  int err = 0;
  if (match > 0 ? task->ReadPendingStatus(&err) : task->ReadPendingSize(&err)) return match;
  // Gone since it was listed: nothing to report and nothing to count but
  // the file itself.
  task->SetSize(0);
  return err == ENOENT ? 0 : -1;
}

uint32_t KEL_SearchWorker::ThreadFunc() {
  KEL_Event* stop = GetStopEvent();
  KEL_FileTask* batch[kBatch];
  bool end = false;
  while (!end && stop->Wait(0) != KEL_WAIT_SIGNALLED) {
    // The scanner hands files on a batch at a time: take what waits.
    const uint32_t got = m_workQueue->GetBatch(batch, kBatch, kQueueWaitMs);
    uint32_t next = 0;
    // Evaluated tasks go back together: one results lock, one wake-up of
    // the scanner for the batch.
    int matches[kBatch];
    uint32_t done = 0;
    while (next < got) {
      KEL_FileTask* task = batch[next++];
      if (task->GetTaskType() == KEL_FileTaskKind::kCancel) {
        delete task;
        end = true;
        break;
      }
      matches[done] = EvaluateTask(task, stop);
      batch[done++] = task;
      if (next < got) {
        if (stop->Wait(0) == KEL_WAIT_SIGNALLED) {
          end = true;
          break;
        }
        if (!m_pauseEvent->GetState()) {
          // Held by a pause: what is done goes back first.
          m_engine->ReleaseTasks(matches, batch, done);
          done = 0;
          m_pauseEvent->Wait(KEL_INFINITE);
          // A stop ends the pause: it takes no further file.
          if (stop->Wait(0) == KEL_WAIT_SIGNALLED) {
            end = true;
            break;
          }
        }
      }
    }
    m_engine->ReleaseTasks(matches, batch, done);
    // Files this worker leaves (it ends) stay the engine's to collect.
    while (next < got) m_workQueue->PutData(batch[next++]);
    if (!end) m_pauseEvent->Wait(KEL_INFINITE);
  }
  SetStatus(1);
  return 1;
}
