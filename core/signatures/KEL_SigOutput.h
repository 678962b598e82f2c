#pragma once
// The last stage of a verification run: on its own thread it takes the
// files the digest workers checked again, decides which changed, records
// or writes them, counts, and hands each task back to the free queue.
//
// A file changed when it can no longer be read, when it was signed empty
// and now has content or is gone, or when its new digest differs from the
// stored one in any byte or in length. Both outputs apply this same rule.
//
// The change list (kept by the log output) holds at most the newest 999
// changes while the counters count them all; it outlives the run and is
// what the verification task saves as its state. Change ids are a running
// number and are not stored.
//
// Threads: the comparison loop alone writes the counters and the list while
// the run lasts; other threads read the counters at any time and the list
// only after Stop.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include "core/signatures/KEL_SigChange.h"
#include "core/signatures/KEL_SigStorage.h"

class KEL_ConfigObj;
class KEL_StringStor;

class KEL_SigOutput : public KEL_ThreadObj {
 public:
  static constexpr uint32_t kChangeLimit = 1000;

  explicit KEL_SigOutput(KEL_SigRunContext* manager);
  ~KEL_SigOutput() override = default;

  void SetInputQueue(KEL_SigTaskQueue* queue) { m_inputQueue = queue; }
  void SetOutputQueue(KEL_SigTaskQueue* queue) { m_outputQueue = queue; }

  // The comparison loop: each checked task is judged, a change is handed
  // to RecordChange and counted, a failed task counted as an error file,
  // and the task goes back to the free queue. 0 when RecordChange failed.
  uint32_t ThreadFunc() override;
  virtual int Init(KEL_ConfigObj* params) = 0;
  virtual int Close() = 0;
  virtual int Start() = 0;
  // Stops the thread when it runs. 1.
  virtual int Stop();
  // Called once every file was checked: Close then keeps what was written
  // (an output that writes a file drops it otherwise, as a stopped run's).
  void MarkComplete() { m_complete = 1; }
  uint32_t GetProcessedFiles() const { return m_processedFiles.load(std::memory_order_relaxed); }
  uint32_t GetChangedFiles() const { return m_changedFiles.load(std::memory_order_relaxed); }
  uint64_t GetChangedSpace() const { return m_changedSpace.load(std::memory_order_relaxed); }

  // Appends a change for the task (type 1 when no digest could be made);
  // past the limit the oldest change goes. 1, or 0 when no record could be
  // made (reported; the change is then counted but not listed).
  int AddChange(KEL_FileTask* task);
  // The list as a count line and one line per change, oldest first:
  // "<type> <size> <escaped path>". 0 when a line cannot be written.
  int SaveChanges(KEL_StringStor* store) const;
  // Replaces the list with the one stored; changes are numbered from 0. No
  // limit applies. 0 when fewer lines than the count follow.
  int LoadChanges(KEL_StringStor* store);
  void ClearChanges();
  size_t GetChangeCount() const { return m_changes.size(); }
  // The change at `index`, oldest first, or none.
  const KEL_SigChange* GetChange(size_t index) const;

 protected:
  // Whether the checked task is a change; a file signed empty that is gone
  // becomes a task without digest (kind 5). Only for tasks of status 1.
  static int IsChanged(KEL_FileTask* task);
  // Keeps one change; 0 ends the loop (the output can keep no more).
  virtual int RecordChange(KEL_FileTask* task) = 0;
  int IsThreadRunning() { return Wait(0) == KEL_WAIT_TIMEOUT; }
  void AppendChange(std::unique_ptr<KEL_SigChange> change);

  KEL_SigTaskQueue* m_inputQueue = nullptr;
  KEL_SigTaskQueue* m_outputQueue = nullptr;
  uint32_t m_changeLimit = kChangeLimit;
  std::deque<std::unique_ptr<KEL_SigChange>> m_changes;
  int32_t m_nextChangeId = 0;
  KEL_SigRunContext* m_manager;
  std::atomic<uint32_t> m_processedFiles{0};
  std::atomic<uint32_t> m_changedFiles{0};
  std::atomic<uint64_t> m_changedSpace{0};
  int m_complete = 0;
};
