#pragma once
// The engine-thread loop of the engines that write files through their
// workers (copy and move, the direct organiser): it takes the scanner's
// filled tasks (or, when their turn comes, files waiting for a retry),
// hands each on, keeps the run's time and rates, and holds while paused,
// until the walk is over and every task is back, or a stop, an abort or a
// failed step ends it. It also keeps the run's retry list.
//
// The engine owns the queues, the tasks, the events and the counters the
// pump is given; the pump only borrows them. Run is called on the engine's
// thread; the retry list is guarded for the workers that add to it.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/fileops/KEL_CopySteps.h"
#include "core/pipeline/KEL_FileScanWorker.h"
#include "core/pipeline/KEL_FileTask.h"
#include "platform/report/KEL_Report.h"

class KEL_Event;
class KEL_FileScanner;
class KEL_ProcessLog;
class KEL_QuorProcessManager;

struct KEL_WritePumpParts {
  const char* owner = "";  // names the engine in "<owner>::DoProcess: ..." reports
  KEL_QuorProcessManager* engine = nullptr;  // its stop event, abort flag and code
  KEL_FileTaskQueue* output = nullptr;       // filled by the scanner
  KEL_FileTaskQueue* free = nullptr;         // the run's free tasks
  KEL_FileTaskQueue* workers = nullptr;      // taken by the workers
  uint32_t taskCount = 0;                    // every task of the run
  KEL_Event* pause = nullptr;                // set while not paused
  KEL_Event* abort = nullptr;                // set when the run aborts
  std::atomic<uint32_t>* fileDelay = nullptr;
  std::atomic<uint64_t>* elapsedMs = nullptr;
  std::atomic<int>* stopped = nullptr;
  // The run's error counts: consErrors under counterMutex (the engine's
  // lock of its counters), errorFiles for readers; failures are logged
  // under logType.
  std::mutex* counterMutex = nullptr;
  uint32_t* consErrors = nullptr;
  std::atomic<uint32_t>* errorFiles = nullptr;
  uint32_t logType = 0;
  // The retry list's clock.
  std::function<uint64_t()> now;
  // Gives a task back to the free queue.
  std::function<void(KEL_FileTask*)> returnFree;
  // A retried task starts again as a file given directly (scan mode 0).
  bool retryResetsScanMode = false;
};

class KEL_WritePump {
 public:
  // What a run does with its tasks.
  struct Steps {
    // 1 when the run has failed (checked first in every turn); may be empty.
    std::function<int()> failed;
    // The next task to hand on, given the scanner's state; 0 when none.
    std::function<int(uint32_t scannerState, KEL_FileTask** task)> next;
    // A file (and a folder, where the run takes folders): 0 fails the run.
    std::function<int(KEL_FileTask* task)> file;
    std::function<void(KEL_FileTask* task)> folder;
    // The rates while the run goes on, and at its end.
    std::function<void(uint64_t elapsedMs)> rates;
    std::function<void(uint64_t elapsedMs)> finalRates;
  };

  explicit KEL_WritePump(KEL_WritePumpParts parts) : m_parts(std::move(parts)) {}

  // The loop, on the engine's thread, with the scanner started. 0 when a
  // step failed the run (at once, nothing more done); else 1 once the run
  // ended, its time and final rates counted and a scanner failure or abort
  // recorded as the run's abort.
  int Run(KEL_FileScanner* scanner, const Steps& steps);

  // A file whose try failed (status 0): it waits for a retry while the
  // worker asked for one and it has tries left (`retryCount`; the file is
  // due again after `retryTimeOut`); else, unless a stop cut it short (code
  // 120), it is one more error of the run: logged, counted in `files` and
  // the errors, and the run aborts once the error limits are reached.
  void Failed(KEL_FileTask* task, uint32_t retryCount, uint32_t retryTimeOut,
              std::atomic<uint32_t>* files);
  // Ends the run as aborted with `code`.
  void Abort(uint32_t code);

  // The run's end, first step: every running worker takes a cancel task
  // (or sees its stop event) and is stopped, and the workers go. A cancel
  // task that finds the queue full is reported as `cancelFailure` (none:
  // quietly) and the rest see their stop events.
  template <class Worker>
  void StopWorkers(std::vector<std::unique_ptr<Worker>>* workers, const char* cancelFailure) {
    m_cancelTasks.clear();
    for (auto& worker : *workers) {
      if (worker->GetStatus() != 11) continue;
      auto cancel = std::make_unique<KEL_FileTask>(KEL_FileTaskKind::kCancel);
      if (!m_parts.workers->PutData(cancel.get())) {
        if (cancelFailure) KEL_REPORT(KEL_LEVEL_ERROR, "%s", cancelFailure);
        break;
      }
      m_cancelTasks.push_back(std::move(cancel));
    }
    for (auto& worker : *workers) {
      if (worker->GetStatus() != 10) worker->Stop();
    }
    workers->clear();
  }
  // Second step, once the walk has stopped: the tasks still queued go back
  // to the free queue (the queues hold pointers only; the tasks are the
  // engine's), and the cancel tasks go.
  void DrainQueues();

  // The retry list: files whose try failed and that wait for another.
  size_t GetPendingCount();
  // A free task filled from the first waiting file once it is due: 1 with
  // *out set; else 0 (no free task within a step, or none due: the task
  // goes back and the pump waits a second on the stop event).
  int NextRetry(KEL_FileTask** out);
  // The run's end: every file still waiting is taken off the list and
  // counted failed, with its last failure in the process log.
  void FailPending();
  void ClearPending();

 private:
  void AddPending(tagKEL_PENDING_FILE record);

  KEL_WritePumpParts m_parts;
  std::vector<std::unique_ptr<KEL_FileTask>> m_cancelTasks;  // one per worker at the end
  std::mutex m_pendingMutex;  // guards m_pending
  std::deque<tagKEL_PENDING_FILE> m_pending;
};
