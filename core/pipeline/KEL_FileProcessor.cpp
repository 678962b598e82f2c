#include "core/pipeline/KEL_FileProcessor.h"

#include <new>

#include "platform/report/KEL_Report.h"

// Threads and queues:
//
//   engine --(input queue)--> worker 0..N-1 --callback--> (output queue) --> engine
//                                   ^
//   engine: run event (pause), cancel tasks and stop events (end)

namespace {
// Most tasks a worker takes per queue operation (each takes at most its
// share of those waiting, so the others are not left idle).
constexpr uint32_t kHandOffBatch = 16;
}  // namespace

KEL_FileProcessor::KEL_FileProcessor() { m_valid = 1; }

KEL_FileProcessor::~KEL_FileProcessor() {
  if (m_status != 10) StopAll();
  StopWorkers();
}

int KEL_FileProcessor::StartProcess(KEL_Event* runEvent, KEL_FileProcCallback callback,
                                    void* data) {
  if (m_status == 11) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_FileProcessor::StartProcess: Already running");
    return 0;
  }
  m_callback = callback;
  m_runEvent = runEvent;
  m_data = data;
  m_taskCount.store(0);
  bool ok = m_input && m_output;
  for (uint32_t number = 0; ok && number < m_workerCount; ++number) {
    std::unique_ptr<KEL_FileProcWorker> worker(
        new (std::nothrow) KEL_FileProcWorker(this, m_input, m_output, m_runEvent));
    if (!worker || !worker->IsValid()) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create KEL_FileProcWorker");
      ok = false;
      break;
    }
    worker->SetWorkerNumber(number);
    worker->SetBatch(kHandOffBatch, m_workerCount);
    KEL_FileProcWorker* started = worker.get();
    m_workers.push_back(std::move(worker));
    if (!started->Start()) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot start file process worker");
      ok = false;
    }
  }
  if (!ok) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot start file processor");
    StopWorkers();
    return 0;
  }
  m_status = 11;
  return 1;
}

int KEL_FileProcessor::StopAll() {
  if (m_status != 11) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_FileProcessor::StopAll: Not running");
    return 0;
  }
  int result = StopWorkers();
  m_status = 10;
  return result;
}

int KEL_FileProcessor::StopWorkers() {
  int result = 1;
  if (m_input) {
    for (size_t i = 0; i < m_workers.size(); ++i) {
      KEL_FileTask* cancel = new (std::nothrow) KEL_FileTask(KEL_FileTaskKind::kCancel);
      if (!cancel) {
        KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create cancel task");
        result = 0;
        break;
      }
      if (!m_input->PutData(cancel)) delete cancel;
    }
  }
  // Workers still get stopped and joined when a cancel task is missing: the
  // stop event ends them as well.
  for (auto& worker : m_workers) {
    if (worker->GetStatus() != 10) worker->Stop();
  }
  m_workers.clear();
  return result;
}

int KEL_FileProcessor::ProcessTask(unsigned long workerNumber, KEL_FileTask* task) {
  if (m_callback && !m_callback(workerNumber, task, m_data)) return 0;
  m_taskCount.fetch_add(1);
  return 1;
}

uint32_t KEL_FileProcessor::GetWorkersStatus() {
  uint32_t failed = 0, finished = 0, idle = 0, running = 0;
  for (const auto& worker : m_workers) {
    switch (uint32_t status = worker->GetStatus()) {
      case 0: ++failed; break;
      case 1: ++finished; break;
      case 10: ++idle; break;
      case 11: ++running; break;
      default:
        KEL_REPORT(KEL_LEVEL_ERROR, "Invalid KEL_FileProcessor process status - %ld",
                   static_cast<long>(status));
        return UINT32_MAX;
    }
  }
  const size_t total = m_workers.size();
  if (failed) return 0;
  if (finished == total) return 1;
  if (idle == total) return 10;
  if (running == total) return 11;
  return UINT32_MAX;
}
