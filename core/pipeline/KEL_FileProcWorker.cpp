#include "core/pipeline/KEL_FileProcWorker.h"

#include "core/pipeline/KEL_FileProcessor.h"
#include "platform/report/KEL_Report.h"

namespace {
constexpr uint32_t kTaskWaitMs = 100;
constexpr uint32_t kRunWaitMs = 100;
const KEL_WorkerFrame kFrame{.owner = "KEL_FileProcWorker",
                             .startFailure = "Cannot start file scanning thread"};
}  // namespace

KEL_FileProcWorker::KEL_FileProcWorker(KEL_FileProcessor* processor,
                                       KEL_FastDataQueue<KEL_FileTask*>* input,
                                       KEL_FastDataQueue<KEL_FileTask*>* output,
                                       KEL_Event* runEvent)
    : KEL_WorkerThread(kFrame),
      m_processor(processor),
      m_input(input),
      m_output(output),
      m_runEvent(runEvent) {}

KEL_FileProcWorker::~KEL_FileProcWorker() { Unlock("KEL_FileProcWorker::~KEL_FileProcWorker"); }

int KEL_FileProcWorker::OnStart() {
  m_processed.store(0);
  return 1;
}

int KEL_FileProcWorker::Push(KEL_FileTask* task) {
  // The engine sizes the output queue for its whole pool, so this stores at
  // once; should it ever be full, wait for room, but never past a stop.
  bool reported = false;
  while (!m_output->PutData(task)) {
    if (!reported) {
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_FileProcWorker: output queue is full");
      reported = true;
    }
    if (GetStopEvent()->Wait(10) == KEL_WAIT_SIGNALLED) {
      m_input->PutData(task);
      return 0;
    }
  }
  return 1;
}

int KEL_FileProcWorker::WaitForRun() {
  if (m_runEvent && !WaitWhilePaused(m_runEvent, kRunWaitMs)) return 0;
  return GetStopEvent()->GetState() ? 0 : 1;
}

int KEL_FileProcWorker::PushAll(std::vector<KEL_FileTask*>* done) {
  size_t pushed = 0;
  while (pushed < done->size()) {
    const uint32_t stored = m_output->PutBatch(done->data() + pushed,
                                               static_cast<uint32_t>(done->size() - pushed));
    pushed += stored;
    if (stored) continue;
    // Full: the single-task path reports it and waits for room or a stop.
    if (!Push((*done)[pushed])) {
      for (size_t i = pushed + 1; i < done->size(); ++i) m_input->PutData((*done)[i]);
      done->clear();
      return 0;
    }
    ++pushed;
  }
  done->clear();
  return 1;
}

uint32_t KEL_FileProcWorker::ThreadFunc() {
  std::vector<KEL_FileTask*> taken(m_batch);
  std::vector<KEL_FileTask*> done;
  done.reserve(m_batch);
  for (;;) {
    if (GetStopEvent()->GetState()) break;
    const uint32_t got = m_input->GetBatch(taken.data(), m_batch, kTaskWaitMs, m_share);
    bool end = false;
    bool failed = false;
    uint32_t next = 0;
    while (next < got) {
      KEL_FileTask* task = taken[next++];
      if (!task) continue;
      if (task->GetTaskType() == KEL_FileTaskKind::kCancel) {
        delete task;
        end = true;
        break;
      }
      if (!m_processor->ProcessTask(m_number, task)) {
        task->SetStatus(0);
        done.push_back(task);
        failed = true;
        break;
      }
      task->SetWorkerId(m_number);
      task->SetWorkerTaskId(m_processed.load());
      m_processed.fetch_add(1);
      done.push_back(task);
      if (next == got) break;
      // Between two tasks of a batch: a pause lets the engine see what is
      // done first, and a stop ends the batch.
      if (GetStopEvent()->GetState()) {
        end = true;
        break;
      }
      if (m_runEvent && !m_runEvent->GetState()) {
        if (!PushAll(&done) || !WaitForRun()) {
          end = true;
          break;
        }
      }
    }
    // Tasks of the batch this worker will not handle go to the others (a
    // second cancel task among them too).
    while (next < got) {
      if (taken[next]) m_input->PutData(taken[next]);
      ++next;
    }
    // A worker that refused a task ends failed before the task is handed
    // on: whoever takes it sees the failure too.
    if (failed) SetStatus(0);
    if (!PushAll(&done)) {
      if (failed) return 0;
      break;
    }
    if (failed) return 0;
    if (end) break;
    if (!WaitForRun()) break;
  }
  SetStatus(1);
  return 1;
}
