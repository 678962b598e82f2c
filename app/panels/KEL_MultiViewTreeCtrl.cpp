/*
 * Reads sub-folder names on a separate thread, with one queue for requests and one for replies.
 * GetDirInfo queues a request, ThreadFunc fills in its names and moves the same object to the
 * reply queue, and GetReply hands it to the caller. StartProcess has to come first, and
 * StopProcess waits for the thread to end. m_cancel cuts short the walk in progress, while m_sent
 * and m_processed tell Flush whether a read is still outstanding.
 */
#include "app/panels/KEL_MultiViewTreeCtrl.h"

#include <algorithm>
#include <chrono>

#include "platform/dir/KEL_ParseDir.h"
#include "platform/report/KEL_Report.h"

namespace {

std::mutex g_hookMutex;
KEL_MultiViewTreeCtrl::ReadHook g_readHook;
std::atomic<uint32_t> g_waitStepMs{1000};

// Ends a folder walk that was told to stop.
constexpr uint32_t kAborted = 116;

}  // namespace

void KEL_MultiViewTreeCtrl::SetReadHook(ReadHook hook) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  g_readHook = std::move(hook);
}

// 0 selects the default of 1000, since a step of 0 would make StopProcess poll without pause and
// Flush give up at once.
void KEL_MultiViewTreeCtrl::SetWaitStepMs(uint32_t ms) { g_waitStepMs = ms ? ms : 1000; }

KEL_MultiViewTreeCtrl::KEL_MultiViewTreeCtrl() : KEL_ThreadObj(0) {}

KEL_MultiViewTreeCtrl::~KEL_MultiViewTreeCtrl() {
  StopProcess();
  ClearAll();
}

void KEL_MultiViewTreeCtrl::Push(Queue* queue, std::unique_ptr<KEL_MultiViewTreeReq> item) {
  {
    std::lock_guard<std::mutex> lock(queue->mutex);
    queue->items.push_back(std::move(item));
  }
  // Notifying after the lock is released spares the woken thread from blocking on the mutex.
  queue->ready.notify_one();
}

std::unique_ptr<KEL_MultiViewTreeReq> KEL_MultiViewTreeCtrl::Pop(Queue* queue, uint32_t ms,
                                                                int* taken) {
  std::unique_lock<std::mutex> lock(queue->mutex);
  // The condition is tested before waiting, so an item already queued is returned even when ms is
  // 0, and a spurious wake-up does not end the wait early.
  if (!queue->ready.wait_for(lock, std::chrono::milliseconds(ms),
                             [queue] { return !queue->items.empty(); })) {
    return nullptr;
  }
  std::unique_ptr<KEL_MultiViewTreeReq> item = std::move(queue->items.front());
  queue->items.pop_front();
  // Counted under the queue's lock, so IsIdle cannot see a request that has left the queue but is
  // not yet in flight.
  if (taken) ++*taken;
  return item;
}

void KEL_MultiViewTreeCtrl::Clear(Queue* queue) {
  // Declared before the lock and so destroyed after it: the items are freed with the mutex already
  // released.
  std::deque<std::unique_ptr<KEL_MultiViewTreeReq>> gone;
  std::lock_guard<std::mutex> lock(queue->mutex);
  gone.swap(queue->items);
}

size_t KEL_MultiViewTreeCtrl::GetPendingRequests() {
  std::lock_guard<std::mutex> lock(m_requests.mutex);
  return m_requests.items.size();
}

int KEL_MultiViewTreeCtrl::IsIdle() {
  std::lock_guard<std::mutex> lock(m_requests.mutex);
  return m_requests.items.empty() && m_inFlight == 0 ? 1 : 0;
}

int KEL_MultiViewTreeCtrl::StartProcess() {
  if (m_state == kRunning) return 1;
  ClearAll();
  m_cancel = false;
  m_state = kRunning;
  if (!Lock()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_MultiViewTreeCtrl::StartProcess: cannot start process thread");
    m_state = kStartFailed;
    return 0;
  }
  return 1;
}

int KEL_MultiViewTreeCtrl::StopProcess() {
  if (m_state != kRunning) return 1;
  GetStopEvent()->Set();
  m_cancel = true;  // a walk in progress ends at its next entry
  bool reported = false;
  // There is no overall time limit: the loop goes on for as long as Wait returns 15, and the
  // warning is reported only once.
  while (Wait(g_waitStepMs.load()) == 15) {
    if (!reported) {
      KEL_REPORT(KEL_LEVEL_WARNING,
                 "KEL_MultiViewTreeCtrl::StopProcess: a folder read does not end (a slow or hung "
                 "mount?); waiting for it");
      reported = true;
    }
  }
  Unlock("KEL_MultiViewTreeCtrl::StopProcess");
  m_cancel = false;
  m_state = kStopped;
  return 1;
}

int KEL_MultiViewTreeCtrl::ClearAll() {
  if (m_state == kRunning) StopProcess();
  Clear(&m_requests);
  Clear(&m_replies);
  return 1;
}

int KEL_MultiViewTreeCtrl::GetDirInfo(const std::string& path, uint32_t pathId, uint64_t rowKey) {
  if (m_state != kRunning) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_MultiViewTreeCtrl::GetDirInfo: update thread is not active");
    return 0;
  }
  auto request = std::make_unique<KEL_MultiViewTreeReq>();
  request->Path = path;
  request->PathId = pathId;
  request->RowKey = rowKey;
  request->Kind = KEL_MultiViewTreeReq::kRead;
  Push(&m_requests, std::move(request));
  ++m_sent;
  return 1;
}

int KEL_MultiViewTreeCtrl::SendFlushRequest() {
  if (m_state != kRunning) return 0;
  auto marker = std::make_unique<KEL_MultiViewTreeReq>();
  marker->Kind = KEL_MultiViewTreeReq::kFlush;
  Push(&m_requests, std::move(marker));
  return 1;
}

int KEL_MultiViewTreeCtrl::GetReply(std::unique_ptr<KEL_MultiViewTreeReq>* reply, uint32_t ms) {
  std::unique_ptr<KEL_MultiViewTreeReq> item = Pop(&m_replies, ms);
  if (!item) return 0;
  *reply = std::move(item);
  return 1;
}

int KEL_MultiViewTreeCtrl::Flush() {
  {
    std::scoped_lock lock(m_requests.mutex, m_replies.mutex);
    // A folder being read is in neither queue, and only the counts reveal it, for instance 5 sent
    // and 4 processed.
    if (m_requests.items.empty() && m_replies.items.empty() && m_sent == m_processed) return 1;
  }
  Clear(&m_requests);
  Clear(&m_replies);
  // Requests are answered in order, so with the queue emptied only the current read can come
  // before the marker. Cancelling shortens that read, and its reply is thrown away in the loop
  // below.
  m_cancel = true;
  if (!SendFlushRequest()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_MultiViewTreeCtrl::Flush: cannot send flush request");
    m_cancel = false;
    return 0;
  }
  for (;;) {
    std::unique_ptr<KEL_MultiViewTreeReq> reply = Pop(&m_replies, g_waitStepMs.load());
    if (!reply) {
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_MultiViewTreeCtrl::Flush: flush request timeout");
      m_cancel = false;
      return 0;
    }
    if (reply->Kind == KEL_MultiViewTreeReq::kFlush) {
      m_cancel = false;
      // Cleared requests were counted as sent but will not be processed. With 5 sent, 2 read and 3
      // cleared, the counts would stay unequal and later flushes could not take the short way out.
      m_sent = 0;
      m_processed = 0;
      return 1;
    }
  }
}

uint32_t KEL_MultiViewTreeCtrl::ThreadFunc() {
  KEL_Event* stop = GetStopEvent();
  while (stop->GetState() == 0) {
    // The short wait lets an idle thread look at the stop event about every 50 ms.
    std::unique_ptr<KEL_MultiViewTreeReq> request = Pop(&m_requests, 50, &m_inFlight);
    if (!request) continue;
    const bool read = request->Kind == KEL_MultiViewTreeReq::kRead;
    if (read) {
      ReadDirectory(request.get());
    } else {
      request->Status = KEL_MultiViewTreeReq::kDone;
    }
    Push(&m_replies, std::move(request));
    // Counted once its reply is queued, so that a flush that sees the counts
    // equal finds every reply already in the queue.
    if (read) ++m_processed;
    {
      std::lock_guard<std::mutex> lock(m_requests.mutex);
      --m_inFlight;
    }
  }
  return 1;
}

void KEL_MultiViewTreeCtrl::ReadDirectory(KEL_MultiViewTreeReq* request) {
  ReadHook hook;
  {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    // Copied under the lock but called after it is released, so a hook that takes long does not
    // block SetReadHook.
    hook = g_readHook;
  }
  if (hook) hook(request->Path);
  auto visitor = KEL_DirVisitorOf(
      [&](const tagKEL_DIR_ENTRY& entry, unsigned long /*depth*/, uint32_t* error) {
        return OnDirEntry(entry, error, request);
      });
  uint32_t error = 0;
  const int read =
      KEL_ParseDirEx(request->Path.c_str(), "*", KEL_PARSE_DIRS_ONLY, 0, &error, visitor);
  // A failed walk may leave some names in the request; the status tells the receiver not to use
  // them.
  request->Status = read ? KEL_MultiViewTreeReq::kDone : KEL_MultiViewTreeReq::kFailed;
  // The kernel hands names out in no useful order; the tree shows them as
  // a person expects to find them.
  std::sort(request->Names.begin(), request->Names.end());
}

int KEL_MultiViewTreeCtrl::OnDirEntry(const tagKEL_DIR_ENTRY& entry, uint32_t* error,
                                      KEL_MultiViewTreeReq* request) {
  // Checked once per entry, so a cancelled walk ends when the next entry arrives and not in the
  // middle of a system call that hangs.
  if (GetStopEvent()->GetState() != 0 || m_cancel.load()) {
    *error = kAborted;
    return 0;
  }
  // Hidden folders stay hidden, as in the folder listing.
  if (entry.name[0] == '.') return 1;
  request->Names.emplace_back(entry.name);
  return 1;
}
