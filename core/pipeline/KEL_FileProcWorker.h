#pragma once
// One worker thread of a KEL_FileProcessor: takes tasks from the input
// queue, hands each to the processor's callback and pushes it on.
//
// Status (GetStatus, readable from any thread): 10 idle, 11 running,
// 1 finished (took a cancel task or saw the stop event), 0 failed (the
// callback refused a task; that task still went on with status 0).
// The processor owns its workers; a worker owns nothing but its thread.

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/pipeline/KEL_FileTask.h"
#include "platform/containers/KEL_FastDataQueue.h"
#include "platform/sync/KEL_Event.h"
#include "core/pipeline/KEL_WorkerThread.h"

class KEL_FileProcessor;

class KEL_FileProcWorker : public KEL_WorkerThread {
 public:
  KEL_FileProcWorker(KEL_FileProcessor* processor, KEL_FastDataQueue<KEL_FileTask*>* input,
                     KEL_FastDataQueue<KEL_FileTask*>* output, KEL_Event* runEvent);
  ~KEL_FileProcWorker() override;

  uint32_t GetWorkerNumber() const { return m_number; }
  void SetWorkerNumber(uint32_t number) { m_number = number; }
  uint32_t GetProcessedCount() const { return m_processed; }
  // Tasks taken per queue operation: up to `batch`, at most a `share` of
  // those waiting (the number of workers splitting them). Before Start.
  void SetBatch(uint32_t batch, uint32_t share) {
    m_batch = batch ? batch : 1;
    m_share = share ? share : 1;
  }

  uint32_t ThreadFunc() override;

 private:
  // The processed count starts again with every Start.
  int OnStart() override;
  // Stores the task in the output queue, waiting for room while the queue
  // is full. 0 when the stop event is set before there is room: the task is
  // then given back to the input queue where it fits (else the queues'
  // owner, who owns every task, collects it).
  int Push(KEL_FileTask* task);
  // Push for the tasks handled so far, in one queue operation while there
  // is room; empties `done`. 0 as Push (the rest given back).
  int PushAll(std::vector<KEL_FileTask*>* done);
  // Waits for the run event in bounded steps. 1 to go on, 0 when stopping.
  int WaitForRun();

  uint32_t m_number = UINT32_MAX;
  uint32_t m_batch = 1;
  uint32_t m_share = 1;
  std::atomic<uint32_t> m_processed{0};  // written by the worker thread, read by others
  KEL_FileProcessor* m_processor;
  KEL_FastDataQueue<KEL_FileTask*>* m_input;
  KEL_FastDataQueue<KEL_FileTask*>* m_output;
  KEL_Event* m_runEvent;
};
