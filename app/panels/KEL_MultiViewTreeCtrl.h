#pragma once
// The directory worker of the Computer panel: a thread that lists folders
// one level deep (sub-folders only, names starting with "." left out, in
// byte order) so that the panel never reads a disk on the GUI thread.
//
// Requests and replies are KEL_MultiViewTreeReq records that travel through
// two first-in first-out queues; a request comes back as its own reply. A
// request names its row by the row's path id, its path and a row key that
// the panel never hands out twice, never by a pointer: whatever happened to
// the panel's rows meanwhile, the panel looks the row up when the reply
// arrives and drops replies whose row is gone.
//
// Flush discards every pending request and reply and waits (up to 1000 ms
// per reply) for a marker queued behind them, so that after a successful
// flush no reply of an earlier request can arrive. StopProcess waits for the
// thread in bounded steps and, when a read blocked on a hung mount keeps it
// past the first step, reports that once and waits on until it ends: no
// worker is ever left running on its own.
//
// Threads: every public function on the GUI thread; ThreadFunc and the read
// on the worker.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sync/KEL_ThreadObj.h"

struct KEL_MultiViewTreeReq {
  enum : int { kRead = 0, kFlush = 1 };
  enum : int { kFailed = 0, kDone = 1, kPending = 10 };

  std::string Path;       // folder to read; empty for a flush marker
  uint32_t PathId = 0;    // the row's path id when it asked
  uint64_t RowKey = 0;    // the row that asked (0 for a flush marker)
  std::vector<std::string> Names;  // sub-folder names in the order the read gave them
  int Kind = kRead;
  int Status = kPending;
};

class KEL_MultiViewTreeCtrl : public KEL_ThreadObj {
 public:
  enum : int { kStartFailed = 0, kStopped = 1, kBuilt = 10, kRunning = 11 };

  KEL_MultiViewTreeCtrl();
  ~KEL_MultiViewTreeCtrl() override;

  // Starts the thread (1 when it runs, also when it ran already).
  int StartProcess();
  // Stops the thread (see above). 1.
  int StopProcess();
  // Stops the thread when it runs and deletes every queued request and reply.
  int ClearAll();
  // Queues a read of `path` for the row (`pathId`, `rowKey`). 0 with a report
  // when the worker does not run.
  int GetDirInfo(const std::string& path, uint32_t pathId, uint64_t rowKey);
  // See above. 1 when the marker came back, 0 (reported) when a wait for it
  // timed out.
  int Flush();
  int SendFlushRequest();
  // The oldest reply, waiting up to `ms`. 0 when none came.
  int GetReply(std::unique_ptr<KEL_MultiViewTreeReq>* reply, uint32_t ms);

  int GetState() const { return m_state; }
  uint32_t GetRequestsSent() const { return m_sent.load(); }
  uint32_t GetRequestsProcessed() const { return m_processed.load(); }
  size_t GetPendingRequests();
  // 1 when no request waits and none is being read (tests wait for it).
  int IsIdle();

  uint32_t ThreadFunc() override;

  // For tests: called on the worker with each path before it is read (a
  // hook that blocks plays a read stuck on a hung mount). Empty: none.
  using ReadHook = std::function<void(const std::string& path)>;
  static void SetReadHook(ReadHook hook);
  // For tests: the wait of a flush for each reply and of StopProcess per
  // step, in ms (1000 unless set).
  static void SetWaitStepMs(uint32_t ms);

 private:
  struct Queue {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::unique_ptr<KEL_MultiViewTreeReq>> items;
  };
  static void Push(Queue* queue, std::unique_ptr<KEL_MultiViewTreeReq> item);
  static std::unique_ptr<KEL_MultiViewTreeReq> Pop(Queue* queue, uint32_t ms,
                                                   int* taken = nullptr);
  static void Clear(Queue* queue);
  void ReadDirectory(KEL_MultiViewTreeReq* request);
  // One entry of the folder `request` reads: its name kept, unless hidden.
  int OnDirEntry(const struct tagKEL_DIR_ENTRY& entry, uint32_t* error,
                 KEL_MultiViewTreeReq* request);

  int m_state = kBuilt;
  std::atomic<uint32_t> m_sent{0};
  std::atomic<uint32_t> m_processed{0};
  std::atomic<bool> m_cancel{false};
  int m_inFlight = 0;  // requests taken by the worker and not yet answered; under m_requests.mutex
  Queue m_requests;
  Queue m_replies;
};
